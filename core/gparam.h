#pragma once
// TGParam: the guiding parameters, a 2 x 2 matrix [[a, b], [c, d]] with its
// inverse and determinant. Every settings object carries one and keeps it
// under the key GParam in the text form "a;b;c;d".
//
// The inversion belongs to the autoguider; until it joins, the recompute
// step leaves the inverse alone and reports success.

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

    // The recompute step: 0 when the inverse was computed, 1 for a singular
    // matrix. Stand-in until the autoguider: changes nothing, returns 0.
    int Invert();
};
