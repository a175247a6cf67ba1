// Time of every image line, right ascension of lines, declination of
// columns, and the headers of cut-out parts.

#include <cmath>
#include <numbers>

#include "file_info_fixture.h"

namespace {

// Common start for the line times: 0.2 s per line and 1 s of exposure, so one exposure spans five
// lines.
class LineTimes : public FileInfoTest {
protected:
    void SetUp() override {
        // The base SetUp has to be called explicitly, as this override replaces it.
        FileInfoTest::SetUp();
        info.SetDate("12/06/01");
        // Also sets Time to 21:12:01, from which the functions without "Obs" in their names count.
        info.SetTimeObs("21:12:01.15");
        info.SetSecondsPerLine(0.2);
        info.SetExposureSeconds(1.0L);
    }
};

TEST_F(LineTimes, MidExposureTimesOfLines) {
    std::string date, time;
    info.GetLineMidExposureDateTimeObs(date, time, 0);
    EXPECT_EQ(date, "12/06/01");
    EXPECT_EQ(time, "21:12:00.65");
    info.GetLineMidExposureDateTimeObs(date, time, 10);
    EXPECT_EQ(time, "21:12:02.65");
    info.GetLineMidExposureDateTime(date, time, 10);
    EXPECT_EQ(time, "21:12:02");  // from Time 21:12:01: 1 + 1.5 s, half goes down

    // e / s = 2.5 counts as 2 lines: line 1 is at its own start.
    info.SetExposureSeconds(0.5L);
    info.GetLineMidExposureDateTimeObs(date, time, 1);
    EXPECT_EQ(time, "21:12:01.15");
}

TEST_F(LineTimes, WithoutLineTimeEveryLineIsAtTheStart) {
    // Both sources of the line time have to be emptied, since the note steps in when Shiftime is
    // zero. The half exposure is then not taken off either.
    info.SetValue("Shiftime", "0");
    info.SetNote("no line time");
    std::string date, time;
    info.GetLineMidExposureDateTimeObs(date, time, 500);
    EXPECT_EQ(time, "21:12:01.15");
}

TEST_F(LineTimes, LineTimesCarryOverMidnight) {
    info.SetTimeObs("23:59:59.15");
    std::string date, time;
    // Ten lines are 2 s, so 59.15 s becomes 1.15 s of the next day.
    info.GetLineDateTimeObs(date, time, 10);
    EXPECT_EQ(date, "12/07/01");
    EXPECT_EQ(time, "00:00:01.15");
    // Lines before the first are allowed: line -5 is 1 s before Time, which is 23:59:59.
    info.GetLineDateTime(date, time, -5);
    EXPECT_EQ(date, "12/06/01");
    EXPECT_EQ(time, "23:59:58");
}

TEST_F(FileInfoTest, RightAscensionOfLinesAndDeclinationOfColumns) {
    info.SetRightAscension(100);
    info.SetSecondsPerLine(1);
    info.SetHeight(1000);
    EXPECT_NEAR(static_cast<double>(info.GetRightAscensionOfLine(0)), 97.910960494444, 1e-11);
    EXPECT_NEAR(static_cast<double>(info.GetRightAscensionOfFirstLine()), 97.910960494444, 1e-11);
    EXPECT_EQ(info.GetRightAscensionOfLine(500), 100);

    info.SetHeight(2865);
    // The middle is half the height even when that falls between two lines: 2865 / 2 = 1432.5.
    EXPECT_NEAR(static_cast<double>(info.GetRightAscensionOfLine(1432.5L)), 100, 1e-12);

    info.SetDeclination(30);
    info.SetWidth(765);
    info.SetFocalLength(100);
    info.SetXPixelSize(0.009);
    EXPECT_NEAR(static_cast<double>(info.GetDeclinationOfColumn(382.5L)), 30, 1e-12);
    // 2540 is the focal length of 100 inches in millimetres, matching the pixel size in
    // millimetres. The declination falls as the column number rises.
    const double expected = 30 - std::atan(100 * 0.009 / 2540) * 180 / std::numbers::pi;
    EXPECT_NEAR(static_cast<double>(info.GetDeclinationOfColumn(482.5L)), expected, 1e-12);
}

// 1000 has to come through every conversion unchanged; with the drift added it would look like a
// real position.
TEST_F(FileInfoTest, UnknownPositionStaysUnknownForEveryLine) {
    info.SetRightAscension(1000);
    info.SetSecondsPerLine(1);
    EXPECT_EQ(info.GetRightAscensionOfLine(0), 1000);
    EXPECT_EQ(info.GetRightAscensionOfLine(5000), 1000);
    info.SetRightAscensionOfFirstLine(1000);
    EXPECT_EQ(info.GetValue("Right_ascension"), "1000.0000000000");
    info.SetDeclination(1000);
    EXPECT_EQ(info.GetDeclinationOfColumn(0), 1000);
}

TEST_F(FileInfoTest, FirstLineRightAscension) {
    info.SetSecondsPerLine(1);
    info.SetHeight(1000);
    info.SetRightAscensionOfFirstLine(359.9L);
    // Line 0 lies on the other side of 0h from the middle line: the line
    // value is not normalised.
    EXPECT_NEAR(static_cast<double>(info.GetRightAscensionOfLine(0)), -0.1, 1e-9);
    // The header value is normalised: 359.9 + 2.089 - 360 = 1.989.
    EXPECT_NEAR(info.GetRightAscension(), 359.9 + 500 * 15.04108444 / 3600 - 360, 1e-9);
}

TEST_F(FileInfoTest, CopyPartTakesTheLinesRange) {
    info.SetHeight(2865);
    info.SetRampStart(509);
    info.SetRampEnd(0);
    info.SetRightAscension(100);
    info.SetSecondsPerLine(0.2);
    info.SetTimeObs("21:12:01.15");
    TFileInfo part;
    CopyPartFileInfo(info, 510, 1000, part);
    EXPECT_EQ(part.GetHeight(), 490);
    EXPECT_EQ(part.GetRampStart(), 0);
    EXPECT_EQ(part.GetRampEnd(), 0);
    // The header text is rounded more coarsely than the long double line value, hence the wider
    // tolerance.
    EXPECT_NEAR(part.GetRightAscension(), static_cast<double>(info.GetRightAscensionOfLine(755)),
                5e-8);
    EXPECT_EQ(part.GetTimeObs(), "21:13:43.15");  // 510 lines of 0.2 s later
    EXPECT_EQ(part.GetTime(), "21:13:43");
    EXPECT_TRUE(notifier.Texts().empty());

    // A reversed range is reported and copied anyway; in place works too.
    CopyPartFileInfo(info, 100, 50, info);
    EXPECT_EQ(info.GetHeight(), -50);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" begin>ende in CopyPartFileInfo"});
}

TEST_F(FileInfoTest, CopyRectTakesLinesAndColumns) {
    info.SetHeight(2865);
    info.SetWidth(765);
    info.SetRampStart(509);
    info.SetRampEnd(0);
    info.SetRightAscension(100);
    info.SetDeclination(20);
    info.SetFocalLength(100);
    info.SetXPixelSize(0.009);
    info.SetSecondsPerLine(1);
    TFileInfo rect;
    CopyRectFileInfo(info, 300, 500, 50, 700, rect);
    EXPECT_EQ(rect.GetHeight(), 200);
    EXPECT_EQ(rect.GetWidth(), 250);
    EXPECT_EQ(rect.GetRampStart(), 9);
    EXPECT_EQ(rect.GetRampEnd(), 0);
    EXPECT_NEAR(rect.GetRightAscension(), static_cast<double>(info.GetRightAscensionOfLine(600)),
                5e-8);
    EXPECT_NEAR(rect.GetDeclination(), static_cast<double>(info.GetDeclinationOfColumn(175)),
                5e-8);
    // 500 lines of 1 s are 8 min 20 s after the built-in start time 21:12:01.15.
    EXPECT_EQ(rect.GetTimeObs(), "21:20:21.15");  // line 500
}

} // namespace
