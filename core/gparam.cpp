/*
 * Turns the guiding matrix into its settings text and back, and derives the determinant and
 * inverse from it. SetText and SetMatrix store the four values first and then, while
 * computeInverse is set, call Invert, which reads them from the members.
 */
#include "core/gparam.h"

#include <array>
#include <cmath>
#include <optional>
#include <string_view>

#include "core/number_format.h"

namespace {

// The number form of one matrix value in the settings file.
std::string FormatValue(long double value)
{
    return core::FormatFixed(value, 16, 9);
}

} // namespace

std::string TGParam::GetText() const
{
    return FormatValue(a) + ";" + FormatValue(b) + ";" + FormatValue(c) + ";" + FormatValue(d);
}

int TGParam::SetText(const std::string& text)
{
    // Parsed values wait here until all four parts have been read, so a bad last part cannot leave
    // a half-changed matrix.
    std::array<long double, 4> values{};
    std::string_view rest = text;
    for (int i = 0; i < 4; ++i) {
        std::string_view part = rest;
        if (i < 3) {
            size_t semicolon = rest.find(';');
            if (semicolon == std::string_view::npos)
                return -1;  // a missing ';' leaves an empty part: no number
            // The fourth part is the whole remainder, so "1;0;0;1;5" hands "1;5" to TextToFloat as
            // d.
            part = rest.substr(0, semicolon);
            rest = rest.substr(semicolon + 1);
        }
        std::optional<long double> value = core::TextToFloat(part);
        if (!value)
            return -1;
        values[i] = *value;
    }
    a = values[0];
    b = values[1];
    c = values[2];
    d = values[3];
    if (computeInverse)
        return Invert();
    return 0;
}

int TGParam::Invert()
{
    det = a * d - b * c;
    // The new a to d are already stored here, so after a failure ai to di still belong to an
    // earlier matrix.
    if (det == 0 || !std::isfinite(det)) {
        singular = 1;
        return 1;
    }
    // For a = 2, b = c = 0, d = 4, det is 8, giving ai = 4/8 = 0.5 and di = 2/8 = 0.25.
    ai = d / det;
    bi = -b / det;
    ci = -c / det;
    di = a / det;
    return 0;
}

void TGParam::SetMatrix(long double a_, long double b_, long double c_, long double d_)
{
    // Invert's result is dropped here, so a caller must look at det; singular may still be set
    // from an earlier matrix.
    a = a_;
    b = b_;
    c = c_;
    d = d_;
    if (computeInverse)
        Invert();
}

void TGParam::GetMatrix(long double& a_, long double& b_, long double& c_, long double& d_) const
{
    a_ = a;
    b_ = b;
    c_ = c;
    d_ = d;
}
