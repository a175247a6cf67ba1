#include "core/bcd.h"

namespace core {

double BcdToDouble(std::uint32_t bcd)
{
    // Sum in hundredths as an integer first, so 123456.78 comes out as the
    // nearest double to that decimal and not as a sum of rounded powers.
    std::uint64_t hundredths = 0;
    std::uint64_t weight = 1;
    for (int group = 0; group < 8; ++group) {
        hundredths += ((bcd >> (4 * group)) & 0xFu) * weight;
        weight *= 10;
    }
    return static_cast<double>(hundredths) / 100.0;
}

} // namespace core
