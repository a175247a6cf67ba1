#pragma once
// TGParam: the guiding parameters, a 2 x 2 matrix [[a, b], [c, d]] with its
// inverse and determinant. Every settings object carries one and keeps it
// under the key GParam in the text form "a;b;c;d".

#include <cstdint>
#include <string>

class TGParam {
public:
    // The matrix.
    long double a = 0, b = 0, c = 0, d = 0;
    // Its inverse.
    long double ai = 0, bi = 0, ci = 0, di = 0;
    // a*d - b*c as last computed.
    long double det = 0;
    // When set, SetText recomputes the inverse.
    std::int32_t computeInverse = 1;
    // Set by an inversion that met a zero determinant.
    std::int32_t singular = 0;

    // The four matrix values, each fixed-point with 9 decimals and at most
    // 16 significant digits, joined by ';':
    // "1.000000000;0.000000000;0.000000000;1.000000000" for the identity.
    std::string GetText() const;

    // Reads the text form: up to the first ';' is a, then b and c the same
    // way, everything after the third ';' is d. When a part is not a number
    // (also the empty part of a missing ';') nothing changes and the result
    // is -1; the settings reader then keeps the constants and reports the key.
    // Otherwise the four values are stored and the result is that of Invert
    // when computeInverse is set, else 0.
    int SetText(const std::string& text);

    // Stores det = a*d - b*c; when it is not 0 computes the inverse and
    // returns 0. A zero determinant sets the sticky flag singular, leaves the
    // inverse as it was and returns 1. A determinant that is not finite (a
    // value too large or not a number) counts as singular as well: its
    // "inverse" would be zeros or NaNs that steer the mount nowhere.
    int Invert();

    // Stores the matrix; with computeInverse set also inverts it.
    void SetMatrix(long double a_, long double b_, long double c_, long double d_);
    void GetMatrix(long double& a_, long double& b_, long double& c_, long double& d_) const;
};
