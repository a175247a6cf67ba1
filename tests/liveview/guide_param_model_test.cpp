// The numbers of the guiding-parameter form without its window.

#include "liveview/guide_param_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "core/settings.h"
#include "tests/test_support.h"

namespace {

// EXPECT_NEAR works in double, so the model's long double results are narrowed here explicitly
// before they are compared.
double D(long double v)
{
    return static_cast<double>(v);
}

// Opens the file in binary so that no platform turns CR LF into LF before the check. A line
// without its CR is reported but still returned, so the caller's comparison also runs. A file that
// cannot be opened gives an empty vector and no failure here; the callers' checks on the content
// catch that.
std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        EXPECT_FALSE(line.empty() || line.back() != '\r') << "CR LF expected: " << line;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

} // namespace

TEST(GuideParamModelTest, OpticsGiveScaleAndRates)
{
    TGuideParamModel m;
    EXPECT_EQ(m.Calculate(), "");
    EXPECT_NEAR(D(m.ArcsecPerPixel), 2.475, 0.0005);
    EXPECT_NEAR(D(m.ArcsecPerUm), 0.2750, 0.00005);
    EXPECT_NEAR(D(m.UmPerSec), 54.69, 0.005);
    // Angle 0, not mirrored: A = E = 54.69, B = D = 0.
    EXPECT_NEAR(D(m.A), 54.69, 0.005);
    EXPECT_NEAR(D(m.E), 54.69, 0.005);
    EXPECT_EQ(m.B, 0);
    EXPECT_EQ(m.D, 0);
    // With B = D = 0 the inverse's Ai is simply 1 / A.
    EXPECT_NEAR(D(m.Ai * m.A), 1, 1e-15);

    // The inputs are plain fields, so nothing follows a change until Calculate runs again.
    // Mirroring reverses the declination column B, E; B is 0 at this angle, so only E shows it.
    m.Mirror = 1;
    m.Calculate();
    EXPECT_NEAR(D(m.E), -54.69, 0.005);
    EXPECT_NEAR(D(m.A), 54.69, 0.005);

    // A quarter turn moves both rates off the diagonal. The cosine of 90 degrees is not exactly 0
    // in floating point, hence a tolerance instead of equality.
    m.Mirror = 0;
    m.Angle = 90;
    m.Calculate();
    EXPECT_NEAR(D(m.A), 0, 1e-12);
    EXPECT_NEAR(D(m.E), 0, 1e-12);
    EXPECT_NEAR(D(m.B), -D(m.Vdec), 1e-12);
    EXPECT_NEAR(D(m.D), D(m.Vra), 1e-12);

    // At 60 degrees the RA rate on the chip is half the declination rate.
    m.Angle = 0;
    // cos 60 = 0.5 shortens the RA rate only, while the slew speed of 0.5 halves both: Vdec is
    // about 27.35 and Vra about 13.67 um per second.
    m.Declination = 60;
    m.SlewSpeed = 0.5L;
    m.Calculate();
    EXPECT_NEAR(D(m.Vra / m.Vdec), 0.5, 1e-12);
    EXPECT_NEAR(D(m.Vdec), 54.69 / 2, 0.005);
}

// Calculate only reports a singular matrix, whereas UseMatrix refuses it and keeps the matrix
// accepted before.
TEST(GuideParamModelTest, ASingularMatrixIsShownButNeverUsedForGuiding)
{
    TGuideParamModel m;
    m.Calculate();
    ASSERT_EQ(m.UseMatrix(2, m.A, m.B, m.D, m.E), "");
    const std::string kept = m.GuideParam.GetText();

    m.SlewSpeed = 0;  // no motion at all: A = B = D = E = 0
    EXPECT_EQ(m.Calculate(), TGuideParamModel::kSingularText);
    // Det reads 0.001 here although the products of the zero elements give 0.
    EXPECT_NEAR(D(m.Det), 0.001, 1e-15);
    const std::string refused = m.UseMatrix(2, m.A, m.B, m.D, m.E);
    // rfind from position 0 is a prefix test, so the refusal may carry further text after the
    // singular message.
    EXPECT_EQ(refused.rfind(TGuideParamModel::kSingularText, 0), 0u);
    EXPECT_EQ(m.GuideParam.GetText(), kept);
    EXPECT_EQ(m.UseMode, 2);

    TSetting settings;
    const std::string before = settings.GParam.GetText();
    TGuideParamModel none;
    none.StoreToSetting(settings);  // nothing chosen: GParam as it was
    EXPECT_EQ(settings.GParam.GetText(), before);
    // The failed Calculate and the refused UseMatrix do not reach the settings: what is stored is
    // the matrix accepted at the start.
    m.StoreToSetting(settings);
    EXPECT_EQ(settings.GParam.GetText(), kept);
}

// The adjustments work on the Cal values in place and build on each other, so the order of the
// calls below decides the numbers.
TEST(GuideParamModelTest, AdjustmentsOfTheCalibration)
{
    TGuideParamModel m;
    m.SetCalibrationParameters([] {
        TGParam g;
        g.SetMatrix(30, 2, -3, 20);
        return g;
    }());
    // The RA column A, D scales with cos 60 / cos 10 = 0.5 / 0.9848 = 0.5077, so A goes from 30 to
    // about 15.23. The declination column B, E stays.
    EXPECT_EQ(m.AdjustByDeclination(10, 60), "");
    EXPECT_NEAR(D(m.CalA), 30 * 0.5077, 0.002);
    EXPECT_NEAR(D(m.CalD / -3), 0.50771, 0.00001);
    EXPECT_EQ(m.CalB, 2);
    EXPECT_EQ(m.CalE, 20);

    // Loads the matrix afresh, because the declination step has already changed A and D.
    m.SetCalibrationParameters([] {
        TGParam g;
        g.SetMatrix(30, 2, -3, 20);
        return g;
    }());
    // The factor is new over old focal length, 1500 / 750 = 2, which turns 30, 2, -3, 20 into 60,
    // 4, -6, 40.
    EXPECT_EQ(m.AdjustByRatio(750, 1500), "");
    EXPECT_EQ(m.CalA, 60);
    EXPECT_EQ(m.CalE, 40);
    m.AdjustMirror();
    EXPECT_EQ(m.CalB, -4);
    EXPECT_EQ(m.CalE, -40);
    // The turn is the difference of the two angles, 90 degrees. Before it A = 60 and D = -6, so A'
    // = 6 and D' = 60.
    m.AdjustByOrientation(10, 100);
    EXPECT_NEAR(D(m.CalA), 6, 1e-12);  // rotated by 90: A' = -D
    EXPECT_NEAR(D(m.CalD), 60, 1e-12);

    // Divisions by zero are refused and change nothing.
    const long double a = m.CalA;
    // The first argument is the divisor: a ratio from 0, or the cosine of a declination of 90 or
    // -90 degrees.
    EXPECT_NE(m.AdjustByRatio(0, 1), "");
    EXPECT_NE(m.AdjustByDeclination(90, 10), "");
    EXPECT_NE(m.AdjustByDeclination(-90, 10), "");
    EXPECT_EQ(m.CalA, a);
}

TEST(GuideParamModelTest, OrientationTablesBothWays)
{
    const struct {
        int angle, mirror;
        const char *top, *bottom, *left, *right;
    } rows[] = {
        {0, 0, "North", "South", "East", "West"},   {90, 0, "East", "West", "South", "North"},
        {180, 0, "South", "North", "West", "East"}, {270, 0, "West", "East", "North", "South"},
        {0, 1, "South", "North", "East", "West"},   {90, 1, "East", "West", "North", "South"},
        {180, 1, "North", "South", "West", "East"}, {270, 1, "West", "East", "South", "North"},
    };
    for (const auto& r : rows) {
        std::string top, bottom, left, right;
        ASSERT_TRUE(TGuideParamModel::BoxesFromAngle(r.angle, r.mirror, top, bottom, left, right));
        EXPECT_EQ(top + bottom + left + right, std::string(r.top) + r.bottom + r.left + r.right) << r.angle;
        // Start values that no row contains, so a call that returns true without setting them
        // fails. Left and top suffice to find both angle and mirror; right and bottom are their
        // opposites.
        long double angle = -1;
        std::int32_t mirror = -1;
        ASSERT_TRUE(TGuideParamModel::OrientationFromBoxes(r.left, r.top, angle, mirror));
        EXPECT_EQ(angle, r.angle);
        EXPECT_EQ(mirror, r.mirror);
    }
    // Mirrored 360 reads like mirrored 0.
    std::string top, bottom, left, right;
    ASSERT_TRUE(TGuideParamModel::BoxesFromAngle(360, 1, top, bottom, left, right));
    EXPECT_EQ(top + "," + bottom + "," + left + "," + right, "South,North,East,West");
    // The boxes name whole axes, so an angle between the quarter turns has no entry.
    EXPECT_FALSE(TGuideParamModel::BoxesFromAngle(45, 0, top, bottom, left, right));
    // Left East, top East: no orientation (the form colours the boxes yellow).
    long double angle = 33;
    std::int32_t mirror = 0;
    EXPECT_FALSE(TGuideParamModel::OrientationFromBoxes("East", "East", angle, mirror));
    EXPECT_EQ(angle, 33);
    EXPECT_TRUE(TGuideParamModel::SameAxis("East", "West"));
    EXPECT_FALSE(TGuideParamModel::SameAxis("East", "North"));
    EXPECT_EQ(TGuideParamModel::Opposite("North"), "South");
    EXPECT_EQ(TGuideParamModel::Opposite("East"), "West");
}

TEST(GuideParamModelTest, ExampleAndParameterFilesLineByLine)
{
    TGuideParamModel m;
    m.Calculate();
    const std::string folder = test_support::FreshOutputFolder("guide_param_model");
    ASSERT_TRUE(TGuideParamModel::WriteLines(folder + "Guiding/Example1.txt", m.ExampleLines()));
    ASSERT_TRUE(TGuideParamModel::WriteLines(folder + "Guiding/Parameter_Sett1.txt", m.ParameterLines()));
    const std::vector<std::string> example = ReadLines(folder + "Guiding/Example1.txt");
    // A 9 um offset needs 9 / 54.691 = 0.165 s of slew, written with a minus sign. The blanks at
    // the line ends count in the comparison, and a zero must appear as 0.000, not -0.000.
    const std::vector<std::string> expected = {
        "XX = difference in um in x direction (in  the image) ",
        "YY = difference in um in y direction (in  the image)(Top=0) ",
        "slew in RA,sec  = XX*Ai + YY * Bi ",
        "slew in Dec,sec = XX*Di + YY * Ei  ",
        " ",
        "assume 9 um difference in x direction in the image: ",
        "slew in RA,sec  -0.165",
        "slew in Dec,sec 0.000",
        " ",
        "assume 9 um difference in y direction in the image: ",
        "slew in RA,sec  0.000",
        "slew in Dec,sec -0.165",
        " ",
        " ",
        "assume slew 1 sec in RA  ",
        " Reaction in um in the image in x direction: 54.691",
        " Reaction in um in the image in y direction: 0.000",
        " ",
        "assume slew 1 sec in Dec  ",
        " Reaction in um in the image in x direction: 0.000",
        " Reaction in um in the image in y direction: 54.691",
        " ",
    };
    EXPECT_EQ(example, expected);

    const std::vector<std::string> parameters = ReadLines(folder + "Guiding/Parameter_Sett1.txt");
    // Fatal on a wrong count, since the checks below index into the vector.
    ASSERT_EQ(parameters.size(), 19u);
    EXPECT_EQ(parameters[0], "Paramter calculated: ");
    EXPECT_EQ(parameters[1], "A 54.691 B 0.000");
    EXPECT_EQ(parameters[4], "Ai 0.018 Bi 0.000");
    EXPECT_EQ(parameters[7], " focal length: 750.000");
    EXPECT_EQ(parameters[11], " No mirror image ");
    EXPECT_EQ(parameters[13], "Sec per line at sidereal rate: 0.165");
    EXPECT_EQ(parameters[15], " um per sec at sidereal rate at Dec 0.0  :54.691");
    // Equals the sidereal line above because the slew speed is 1 and the declination 0.
    EXPECT_EQ(parameters[16], " um per sec at slew speed 1.0 at Dec 0.0  :54.691");
}

TEST(GuideParamModelTest, SettingsInAndOut)
{
    TSetting settings;
    settings.FocalLength = 1200;
    settings.Declination = 30;
    settings.PixelWidthMicrons = 6.8;
    settings.SlewSpeedGuiding = 0.5;
    settings.mirrorNorthSouth = 1;
    settings.Rota = 270;
    TGuideParamModel m;
    m.LoadFromSetting(settings);
    EXPECT_EQ(m.FocalLength, 1200);
    EXPECT_EQ(m.Angle, 270);
    EXPECT_EQ(m.Mirror, 1);
    m.FocalLength = 900;
    // The order matters: Calculate fills A to E from the new focal length, UseMatrix copies them
    // to GuideParam, and StoreToSetting hands that on. Without an accepted matrix GParam would
    // keep its old value.
    m.Calculate();
    ASSERT_EQ(m.UseMatrix(2, m.A, m.B, m.D, m.E), "");
    m.StoreToSetting(settings);
    EXPECT_EQ(settings.FocalLength, 900);
    EXPECT_EQ(settings.Rota, 270);
    EXPECT_EQ(settings.GParam.GetText(), m.GuideParam.GetText());
}
