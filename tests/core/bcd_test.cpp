/*
 * Checks that BcdToDouble weights each four-bit group by its decimal place, the lowest two being
 * hundredths: 0x0433 gives 4.33, and 0x000F gives 0.15.
 */
#include "core/bcd.h"

#include <gtest/gtest.h>

namespace {

TEST(BcdTest, DecodesDigitsWithTwoDecimals)
{
    const struct {
        std::uint32_t bcd;
        double value;
    } cases[] = {
        {0x0, 0.0},
        {0x0433, 4.33},
        {0x0900, 9.0},
        {0x0740, 7.4},
        {0x12345678, 123456.78},
        {0x99999999, 999999.99},
        {0x000F, 0.15},  // a group above 9 counts with its value
        {0x00A0, 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(core::BcdToDouble(c.bcd), c.value) << std::hex << c.bcd;
}

} // namespace
