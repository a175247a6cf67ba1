#include "core/decimal_digits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace core {

namespace {

constexpr std::uint64_t kLow = 100000000000000000ULL;   // 1E17
constexpr std::uint64_t kHigh = 1000000000000000000ULL; // 1E18

// floor(m x 2^-shift x 10^scale) and whether the exact rest rounds it up
// (to nearest, ties to even); 0 <= scale <= 19, shift in 1..127.
bool Scaled(std::uint64_t m, int shift, int scale, std::uint64_t& floor, bool& up)
{
    if (scale < 0 || scale > 19 || shift < 1 || shift > 127) return false;
    const unsigned __int128 product = static_cast<unsigned __int128>(m) * kPowersOf10[scale];
    const unsigned __int128 q = product >> shift;
    const unsigned __int128 rest = product - (q << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (q >= kHigh * static_cast<unsigned __int128>(10)) return false;
    floor = static_cast<std::uint64_t>(q);
    up = rest > half || (rest == half && (q & 1) != 0);
    return true;
}

} // namespace

bool ExactDecimal18(long double value, std::uint64_t& digits, int& exponent10)
{
    if constexpr (std::numeric_limits<long double>::digits != 64 || std::numeric_limits<long double>::radix != 2)
        return false;
    if (!(value >= 1e-2L && value < 1e18L)) return false;
    std::uint64_t m = 0;
    int e2 = 0; // value = m x 2^(e2 - 64), m with its top bit set
#if defined(__x86_64__) || defined(__i386__)
    // The x87 extended format: 64 mantissa bits with the integer bit
    // explicit, then sign and a 15-bit exponent biased by 16383.
    std::uint16_t top = 0;
    std::memcpy(&m, &value, sizeof m);
    std::memcpy(&top, reinterpret_cast<const unsigned char*>(&value) + 8, sizeof top);
    e2 = (top & 0x7FFF) - 16383 + 1;
#else
    const long double fraction = std::frexp(value, &e2); // fraction in [0.5, 1)
    m = static_cast<std::uint64_t>(std::ldexp(fraction, 64)); // exact: 64 mantissa bits
#endif
    const int shift = 64 - e2; // value = m x 2^-shift
    // First guess of the decimal exponent, floor((e2 - 1) x log10 2); the
    // result's size corrects it.
    int k = std::max(((e2 - 1) * 78913) >> 18, -2);
    for (int attempt = 0; attempt < 3; ++attempt) {
        // The decimal exponent is right when the unrounded digits are 18;
        // rounding may then still carry into a nineteenth.
        std::uint64_t q = 0;
        bool up = false;
        if (!Scaled(m, shift, 17 - k, q, up)) return false;
        if (q >= kHigh) {
            ++k;
        } else if (q < kLow) {
            --k;
        } else {
            q += up ? 1 : 0;
            digits = q == kHigh ? kLow : q;
            exponent10 = q == kHigh ? k + 2 : k + 1;
            return true;
        }
    }
    return false;
}

} // namespace core
