#pragma once
// The 18 significant decimal digits of an extended real, correctly rounded
// (to nearest, ties to even), as integer arithmetic.
//
// Every number the program writes starts from these digits; the library's
// conversion of the extended type goes through the C library's printf and
// costs about a microsecond per value, which the read-out loop pays for
// every line's time stamp. This exact path covers the values stamps and
// settings hold; the others keep the library's conversion.

#include <cstdint>

namespace core {

// 10^n for n from 0 to 19, every power a 64-bit unsigned holds.
constexpr std::uint64_t kPowersOf10[20] = {1ULL,
                                           10ULL,
                                           100ULL,
                                           1000ULL,
                                           10000ULL,
                                           100000ULL,
                                           1000000ULL,
                                           10000000ULL,
                                           100000000ULL,
                                           1000000000ULL,
                                           10000000000ULL,
                                           100000000000ULL,
                                           1000000000000ULL,
                                           10000000000000ULL,
                                           100000000000000ULL,
                                           1000000000000000ULL,
                                           10000000000000000ULL,
                                           100000000000000000ULL,
                                           1000000000000000000ULL,
                                           10000000000000000000ULL};

// For a finite value from just above 1E-2 up to below 1E18: digits in
// [1E17, 1E18) and exponent10 such that value ~ digits x 10^(exponent10 - 18),
// i.e. value = 0.d1d2...d18 x 10^exponent10. False (nothing written) for any
// other value, or where the extended type is not the 64-bit-mantissa form:
// the caller then takes the library's conversion.
bool ExactDecimal18(long double value, std::uint64_t& digits, int& exponent10);

} // namespace core
