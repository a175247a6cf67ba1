#pragma once
// The camera driver reports versions, gains and pixel sizes as BCD words:
// eight 4-bit decimal digits, the lowest one hundredths, then tenths,
// units, tens and so on.

#include <cstdint>

namespace core {

// 0x0433 -> 4.33, 0x0900 -> 9.0, 0x12345678 -> 123456.78. A group above 9
// counts with its value, as the driver's readers always did.
double BcdToDouble(std::uint32_t bcd);

} // namespace core
