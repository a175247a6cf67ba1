// Drift geometry: the differential trailing at the top and bottom of a line
// and the trails of the trailing simulation, with the refusal of parameters
// that would divide by zero.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "setup/drift_geometry.h"

namespace {

// Converts degrees to radians and doubles as a preset for top, because none of the expected
// trailings comes near it.
constexpr long double kPi = 3.141592653589793L;

// Angles are kept in degrees for reading and turned into radians at the call; top and bottom are
// expected values rounded to four decimals.
struct DriftCase {
    long double degrees;
    long double top, bottom;
};

TEST(CalcDriftTopBottom, GivesTheTrailingOfBothEdgesForAFullST7Line)
{
    // At 0 degrees top must become 0 although it starts at pi, so that case also shows that the
    // output is really written.
    for (const DriftCase c : {DriftCase{30, 1.3604L, 1.3532L}, DriftCase{20, 0.8568L, 0.8539L}, DriftCase{0, 0, 0}}) {
        long double top = kPi, bottom = 0;
        CalcDriftTopBottom(765, 512, 0.009L, 0.009L, 750, c.degrees * kPi / 180, top, bottom);
        // Half a unit of the fourth decimal, the precision of the expected values.
        EXPECT_NEAR(static_cast<double>(top), static_cast<double>(c.top), 5e-5) << c.degrees;
        EXPECT_NEAR(static_cast<double>(bottom), static_cast<double>(c.bottom), 5e-5) << c.degrees;
    }
}

TEST(CalcDriftTopBottom, KeepsThePresetsWhenTheCentreDoesNotDrift)
{
    // No rows, or no pixel height: the centre drift is 0 and there is no ratio.
    for (const auto& [rows, pixelHeight] : {std::pair{0.0L, 0.009L}, std::pair{512.0L, 0.0L}}) {
        long double top = kPi, bottom = 0;
        CalcDriftTopBottom(765, rows, 0.009L, pixelHeight, 750, 30 * kPi / 180, top, bottom);
        // Compared exactly, without a tolerance: the outputs have to be left alone, not recomputed
        // to something close.
        EXPECT_EQ(top, kPi);
        EXPECT_EQ(bottom, 0);
    }
}

TEST(CalcHourAngleAndDec, TheCentreIsTheOriginAndDeclination)
{
    long double a = 1, d = 0;
    // Mind the order: the declination 0.5 goes in before the hour angle origin 0.25, while the
    // hour angle comes out first. Pixel 0, 0 is the centre, so both come back unchanged.
    CalcHourAngleAndDec(0, 0, 0.009L, 0.009L, 750, 0.5L, 0.25L, a, d);
    EXPECT_NEAR(static_cast<double>(a), 0.25, 1e-15);
    EXPECT_NEAR(static_cast<double>(d), 0.5, 1e-15);
}

TEST(TrailingSimulation, DefaultsAreThoseOfTheSimulationWindow)
{
    const TTrailParams p = DefaultTrailParams();
    // The default is built with the short pi 3.14159 and compared exactly, so putting kPi here
    // would make the check fail.
    EXPECT_EQ(p.Declination, 30 * 3.14159L / 180);
    EXPECT_EQ(p.FocalLength, 751);
    EXPECT_EQ(p.W, 765);
    EXPECT_EQ(p.H, 510);
    EXPECT_EQ(p.Scaling, 40);
    EXPECT_EQ(p.XPixelSize, 0.009L);
    EXPECT_NEAR(static_cast<double>(SimRadToDeg(SimDegToRad(20))), 20.0, 1e-12);
    // An empty text means the parameters are accepted; otherwise the text names the refused one.
    EXPECT_EQ(CheckTrailParams(p), "");
}

TEST(TrailingSimulation, TheDefaultTrailsBowAsTheSkyDrifts)
{
    const TTrailParams p = DefaultTrailParams();
    const auto specs = TrailSpecs(p.W);
    ASSERT_EQ(specs.size(), 5u);
    EXPECT_STREQ(specs[0].Box, "south");
    // The columns run from W itself, 765, down to 0; the middle one is 765 / 2 with the fraction
    // dropped, 382.
    EXPECT_EQ(specs[0].Column, 765);
    EXPECT_EQ(specs[2].Column, 382);
    EXPECT_STREQ(specs[4].Box, "north");

    const TTrail south = ComputeTrail(p, specs[0].Column, specs[0].Offset);
    // One point per row, so H = 510 gives 510 points. The assertion stops the test before front(),
    // back() and [255] could touch an empty vector.
    ASSERT_EQ(south.Points.size(), 510u);
    EXPECT_NEAR(static_cast<double>(south.Points.front().U), 1.173, 0.001);
    EXPECT_NEAR(static_cast<double>(south.Points.back().U), -0.170, 0.001);
    EXPECT_NEAR(static_cast<double>(south.Points.front().V), 2.277, 0.001);
    EXPECT_NEAR(static_cast<double>(south.Points.back().V), 2.277, 0.003);  // the last row is one short of symmetric
    // Row 255 is half of 510 and the top of the bow: V climbs from 2.277 to 2.500 and falls back.
    EXPECT_NEAR(static_cast<double>(south.Points[255].V), 2.500, 0.001);
    EXPECT_FALSE(south.North);

    const TTrail north = ComputeTrail(p, specs[4].Column, specs[4].Offset);
    // U runs the other way than in the south, rising from -0.177 to 1.174 where the southern trail
    // falls from 1.173 to -0.170.
    EXPECT_NEAR(static_cast<double>(north.Points.front().U), -0.177, 0.001);
    EXPECT_NEAR(static_cast<double>(north.Points.back().U), 1.174, 0.001);
    EXPECT_TRUE(north.North);
    EXPECT_EQ(north.ColumnLabel, "Column 0");

    const TTrail middle = ComputeTrail(p, specs[2].Column, specs[2].Offset);
    EXPECT_EQ(middle.Xc, 383);
    // Between about 0.499 and 0.501: the middle column nearly keeps pace.
    const auto [low, high] = std::minmax_element(middle.Points.begin(), middle.Points.end(),
                                                 [](const auto& a, const auto& b) { return a.U < b.U; });
    // The extremes are searched over the whole trail, so a bulge between the ends would show as
    // well.
    EXPECT_NEAR(static_cast<double>(low->U), 0.499, 0.0005);
    EXPECT_NEAR(static_cast<double>(high->U), 0.501, 0.0005);
    EXPECT_EQ(middle.ColumnLabel, "Column 382");
}

TEST(TrailingSimulation, ParametersThatWouldDivideByZeroAreRefusedByName)
{
    // spoil changes one field of good parameters, and name is the label that the refusal must
    // contain.
    struct Case {
        void (*spoil)(TTrailParams&);
        const char* name;
    };
    const Case cases[] = {
        {[](TTrailParams& p) { p.H = 0; }, "Y Pixel number"},
        {[](TTrailParams& p) { p.W = 0; }, "X Pixel number"},
        {[](TTrailParams& p) { p.YPixelSize = 0; }, "Y-Pixel Size"},
        {[](TTrailParams& p) { p.XPixelSize = 0; }, "X-Pixel Size"},
        {[](TTrailParams& p) { p.FocalLength = 0; }, "Focal Length"},
        {[](TTrailParams& p) { p.FocalLength = NAN; }, "Focal Length"},
        {[](TTrailParams& p) { p.H = 1e12; }, "Y Pixel number"},
    };
    // NAN is in the table because it does not compare equal to 0, and 1e12 because a trail has one
    // point per row and would need that many.
    for (const Case& c : cases) {
        // Fresh defaults for each case, so that the refusal can only come from the one spoilt
        // field.
        TTrailParams p = DefaultTrailParams();
        c.spoil(p);
        const std::string refusal = CheckTrailParams(p);
        EXPECT_NE(refusal.find(c.name), std::string::npos) << refusal;
        // ComputeTrail gives no points for refused parameters, even when the caller has not asked
        // CheckTrailParams.
        EXPECT_TRUE(ComputeTrail(p, 0, 0).Points.empty()) << c.name;
    }
}

TEST(TrailingSimulation, TheHiddenButtonTellsTopAndBottom)
{
    TTrailParams p = DefaultTrailParams();
    // CheckTrailParams refuses this height, yet the text is still formed, with zeros in eight
    // decimals.
    p.H = 0;
    EXPECT_EQ(DriftTopBottomText(p), " Drift Top: 0.00000000 Drift Bottom: 0.00000000");
}

} // namespace
