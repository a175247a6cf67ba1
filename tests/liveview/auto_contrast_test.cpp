// The running-histogram stretch of the live line display.

#include <gtest/gtest.h>

#include <vector>

#include "liveview/auto_contrast.h"

namespace {

// Feeds small made-up lines to the contrast object and checks the levels it derives from a
// histogram of the last lines received. The constructor takes the line width, the number of lines
// in the window and the dark and light shares in per cent. AddLine updates the counts and levels,
// and GetValue then maps a 16-bit value to a display level from 0 to 248. Since the windows are
// tiny, each expected level can be worked out by hand from the pixel counts.
std::vector<std::uint16_t> Line(int width, std::uint16_t value)
{
    return std::vector<std::uint16_t>(static_cast<std::size_t>(width), value);
}

TEST(AutoContrastTest, PerCentsAboveOneHundredTogetherAreScaledToNinetyPerCent)
{
    // 70 + 50 = 120 is over 100, so both are scaled to a sum of 100 and then by 1/1.1: about 53.03
    // and 37.88, together 90.909. The ratio between them is kept.
    const struct {
        long double dark, light, expectDark, expectLight;
    } cases[] = {
        {70, 50, 70 * 100.0L / 120 * 0.90909090909090909L, 50 * 100.0L / 120 * 0.90909090909090909L},
        {60, 40, 60, 40},  // exactly 100 stays
        {5, 4, 5, 4},
    };
    for (const auto& c : cases) {
        myautocontrast ac(30, 50, c.dark, c.light);
        EXPECT_NEAR(static_cast<double>(ac.GetPerCentDark()), static_cast<double>(c.expectDark), 1e-12);
        EXPECT_NEAR(static_cast<double>(ac.GetPerCentLight()), static_cast<double>(c.expectLight), 1e-12);
    }
    myautocontrast ac(100, 50, 70, 50);
    EXPECT_NEAR(static_cast<double>(ac.GetPerCentDark() + ac.GetPerCentLight()), 90.909090909, 1e-8);
    EXPECT_EQ(ac.GetPixelCount(), 5000);
}

TEST(AutoContrastTest, WarmUpCountsOnlyTheLinesReceived)
{
    myautocontrast ac(100, 50, 5.0L, 4.0L);
    // One line of values 1000..1099: 5 % dark is 5 pixels, 4 % light is 4.
    std::vector<std::uint16_t> line(100);
    for (int i = 0; i < 100; ++i) line[i] = static_cast<std::uint16_t>(1000 + i);
    ac.AddLine(line.data(), 100);
    EXPECT_EQ(ac.GetLinesAdded(), 1u);
    EXPECT_EQ(ac.GetDarkCount(), 5);
    EXPECT_EQ(ac.GetLightCount(), 4);
    // The 49 zero lines of the initial fill do not pull the dark level to 0.
    EXPECT_EQ(ac.GetLow(), 1005);
    EXPECT_EQ(ac.GetHigh(), 1095);
}

TEST(AutoContrastTest, ConstantImageMapsItsValueToBlackAndAnythingAboveToWhite)
{
    myautocontrast ac(30, 50, 5.0L, 4.0L);
    const auto line = Line(30, 1234);
    // Sixty lines overfill the window of 50, so nothing of its initial fill is left and old lines
    // have been replaced too.
    for (int i = 0; i < 60; ++i) ac.AddLine(line.data(), 30);
    EXPECT_EQ(ac.GetLow(), 1234);
    EXPECT_EQ(ac.GetHigh(), 1234);
    EXPECT_EQ(ac.GetValue(1234), 0);
    EXPECT_EQ(ac.GetValue(1235), 248);
    EXPECT_EQ(ac.GetValue(100), 0);
}

TEST(AutoContrastTest, ShortLineThrowsAndLongLineUsesItsFirstValues)
{
    myautocontrast ac(30, 5, 5.0L, 4.0L);
    const auto shortLine = Line(29, 500);
    try {
        ac.AddLine(shortLine.data(), 29);
        FAIL() << "no exception";
    } catch (const My_myautocontrast_Error& e) {
        EXPECT_STREQ(e.what(), "My_autocontrast_Error");
        EXPECT_EQ(e.Text, "Error:  myautocontrast::AddLine, linewidth < Width ");
    }
    // The short line is refused before it is counted, and its error text can still be read from
    // the object afterwards.
    EXPECT_EQ(ac.GetLinesAdded(), 0u);
    EXPECT_EQ(ac.GetErrorText(), "Error:  myautocontrast::AddLine, linewidth < Width ");

    std::vector<std::uint16_t> longLine(40, 500);
    // These lie beyond the width of 30; if they were read, the maximum would be 60000.
    for (int i = 30; i < 40; ++i) longLine[i] = 60000;
    ac.AddLine(longLine.data(), 40);
    EXPECT_EQ(ac.GetMaxValue(), 500);
}

TEST(AutoContrastTest, MaxValueStaysAfterTheBrightLineLeavesTheWindow)
{
    myautocontrast ac(10, 3, 5.0L, 4.0L);
    const auto bright = Line(10, 40000);
    const auto dark = Line(10, 100);
    ac.AddLine(bright.data(), 10);
    // Five lines push the bright one out of the window of three. High follows the window down to
    // 100, while the maximum covers all lines received.
    for (int i = 0; i < 5; ++i) ac.AddLine(dark.data(), 10);
    EXPECT_EQ(ac.GetMaxValue(), 40000);
    EXPECT_EQ(ac.GetHigh(), 100);
}

TEST(AutoContrastTest, HighBelowLowIsSwappedAndOtherModesKeepTheLevels)
{
    myautocontrast ac(10, 3, 5.0L, 4.0L);
    // With this mode AddLine leaves the levels at the full range, 0 to 65535.
    ac.SetMode(7);
    const auto line = Line(10, 3000);
    ac.AddLine(line.data(), 10);
    EXPECT_EQ(ac.GetLow(), 0);
    EXPECT_EQ(ac.GetHigh(), 65535);
    EXPECT_EQ(ac.GetValue(65535), 248);

    // A dark share of the whole window leaves Low at the top, above High.
    myautocontrast swapped(10, 1, 100.0L, 0.0L);
    swapped.AddLine(line.data(), 10);
    EXPECT_EQ(swapped.GetLow(), 65535);
    EXPECT_EQ(swapped.GetHigh(), 3000);
    // GetValue is what swaps the levels, so the getters show them reversed before this call and in
    // order after it. With 3000 now the low level, the value 3000 maps to 0.
    EXPECT_EQ(swapped.GetValue(3000), 0);
    EXPECT_EQ(swapped.GetLow(), 3000);
    EXPECT_EQ(swapped.GetHigh(), 65535);
}

TEST(AutoContrastTest, WholeWindowSharesStayInsideTheTables)
{
    // 100 % dark (the light side 0): nothing exceeds the whole window.
    myautocontrast dark(20, 4, 100.0L, 0.0L);
    std::vector<std::uint16_t> line(20);
    // Values 65530 to 65535 reach the end of the 16-bit range, where a search running one step too
    // far would leave the tables.
    for (int i = 0; i < 20; ++i) line[i] = static_cast<std::uint16_t>(65530 + i % 6);
    for (int i = 0; i < 6; ++i) dark.AddLine(line.data(), 20);
    EXPECT_EQ(dark.GetLow(), 65535);

    myautocontrast light(20, 4, 0.0L, 100.0L);
    for (int i = 0; i < 6; ++i) light.AddLine(line.data(), 20);
    // No value has more than all 80 pixels of the window at or above it, so the search from the
    // top ends at 0.
    EXPECT_EQ(light.GetHigh(), 0);
    EXPECT_GE(light.GetValue(65535), 0);
}

TEST(AutoContrastTest, TopBinCountsItsLastValuesInTheLightSearch)
{
    // A nearly saturated window: the light level is found among 65520..65535.
    myautocontrast ac(100, 2, 0.0L, 4.0L);
    // Half of the 200 pixels are 65535 and the light share is 8 pixels, so the topmost value alone
    // exceeds it.
    std::vector<std::uint16_t> line(100, 65535);
    for (int i = 0; i < 50; ++i) line[i] = 65525;
    ac.AddLine(line.data(), 100);
    ac.AddLine(line.data(), 100);
    EXPECT_EQ(ac.GetHigh(), 65535);
}

TEST(AutoContrastTest, EqualisationSpreadsAFlatHistogramOverTheLevels)
{
    myautocontrast ac(249, 1, 5.0L, 4.0L);
    ac.SetMode(1);
    std::vector<std::uint16_t> line(249);
    // 249 different values, one pixel each, match the 249 levels 0 to 248, so each value lies one
    // level above the one before: 1100 gives 100.
    for (int i = 0; i < 249; ++i) line[i] = static_cast<std::uint16_t>(1000 + i);
    ac.AddLine(line.data(), 249);
    EXPECT_EQ(ac.GetValue(1000), 0);
    EXPECT_EQ(ac.GetValue(1001), 1);
    EXPECT_EQ(ac.GetValue(1100), 100);
    EXPECT_EQ(ac.GetValue(60000), 248);
    // A value holding many pixels raises the level by one step only.
    for (int v = 1; v < 1000; ++v) EXPECT_EQ(ac.GetValue(static_cast<std::uint16_t>(v)), 0);
}

} // namespace
