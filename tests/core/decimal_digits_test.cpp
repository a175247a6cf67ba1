#include "core/decimal_digits.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>

#include <gtest/gtest.h>

using core::ExactDecimal18;

namespace {

// The library's conversion, the reference: 18 significant digits.
std::string Reference(long double value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 17);
    return std::string(buf, res.ptr);
}

std::string Exact(long double value)
{
    std::uint64_t digits = 0;
    int exponent10 = 0;
    if (!ExactDecimal18(value, digits, exponent10)) return "refused";
    const std::string d = std::to_string(digits);
    const int e = exponent10 - 1;
    char exponent[16];
    std::snprintf(exponent, sizeof exponent, "e%c%02d", e < 0 ? '-' : '+', std::abs(e));
    return d.substr(0, 1) + "." + d.substr(1) + exponent;
}

TEST(ExactDecimal18, AgreesWithTheLibraryOverTheWholeRange)
{
    // Random 64-bit mantissas over every binary exponent of the range the
    // exact path takes: each value's digits and exponent must match.
    std::mt19937_64 random(20261214);
    int compared = 0;
    for (int e2 = -6; e2 <= 60; ++e2) {
        for (int i = 0; i < 3000; ++i) {
            const std::uint64_t m = random() | (1ULL << 63);
            const long double value = std::ldexp(static_cast<long double>(m), e2 - 64);
            if (value < 1e-2L || value >= 1e18L) continue;
            ASSERT_EQ(Exact(value), Reference(value)) << "mantissa " << m << " exponent " << e2;
            ++compared;
        }
    }
    EXPECT_GT(compared, 150000);
}

TEST(ExactDecimal18, RoundsTiesToEvenAndCarriesIntoTheNextPower)
{
    const long double cases[] = {
        // 17 integer digits and a quarter: the 18th digit is followed by an exact 5
        12345678901234567.25L, 12345678901234567.75L, 12345678901234566.25L, 99999999999999999.75L,
        // decimal powers and their neighbours, where the first guess of the exponent is off
        0.015L, 0.1L, 1.0L, 10.0L, 1e17L, std::nextafter(1e17L, 0.0L), std::nextafter(1.0L, 0.0L),
        std::nextafter(1e3L, 2e3L), 999999999999999999.0L / 1e18L,
        // time stamps: seconds of a night, the line interval
        0.1646L, 43200.123456789012L, 86399.999999999999L, 3.0L / 7.0L};
    for (long double value : cases)
        EXPECT_EQ(Exact(value), Reference(value)) << static_cast<double>(value);
}

TEST(ExactDecimal18, LeavesValuesOutsideItsRangeToTheLibrary)
{
    for (long double value : {0.0L, 9.9e-3L, -1.0L, 1e18L, 1e300L, static_cast<long double>(NAN),
                              static_cast<long double>(INFINITY)})
        EXPECT_EQ(Exact(value), "refused") << static_cast<double>(value);
}

} // namespace
