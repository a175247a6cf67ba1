// Sidereal time, precession and the right ascension at a standing
// telescope's axis against time.

#include <cmath>

#include "file_info_fixture.h"

namespace {

TEST(SiderealTime, MeeusExamples) {
    EXPECT_NEAR(static_cast<double>(TFileInfo::GreenwichSiderealTime(2451545.0L)), 280.46061837,
                1e-9);
    // 1987-04-10 0h UT: 13h 10m 46.3668s.
    EXPECT_NEAR(static_cast<double>(TFileInfo::GreenwichSiderealTime(2446895.5L)),
                (13 + 10 / 60.0 + 46.3668 / 3600) * 15, 1e-6);
    EXPECT_NEAR(static_cast<double>(TFileInfo::GreenwichSiderealTime(2446895.5L)), 197.693195,
                1e-6);
    // Far before J2000 the result is still in [0, 360).
    const long double old = TFileInfo::GreenwichSiderealTime(2000000.3L);
    EXPECT_GE(old, 0);
    EXPECT_LT(old, 360);
    EXPECT_EQ(TFileInfo::JulianCenturies(2451545.0L + 36525.0L), 1);
}

TEST(ArcTan2Deg, Quadrants) {
    EXPECT_EQ(TFileInfo::ArcTan2Deg(0, 0), 0);
    EXPECT_EQ(TFileInfo::ArcTan2Deg(0, 1), 0);
    EXPECT_EQ(TFileInfo::ArcTan2Deg(0, -1), 180);
    EXPECT_EQ(TFileInfo::ArcTan2Deg(2, 0), 90);
    EXPECT_EQ(TFileInfo::ArcTan2Deg(-2, 0), -90);
    EXPECT_NEAR(static_cast<double>(TFileInfo::ArcTan2Deg(-1, -1)), -135, 1e-15);
}

TEST_F(FileInfoTest, PrecessionThereAndBack) {
    long double ra = 123.456L, dec = -33.3L;
    info.Precess(0, 0, ra, dec);
    EXPECT_NEAR(static_cast<double>(ra), 123.456, 1e-14);
    EXPECT_NEAR(static_cast<double>(dec), -33.3, 1e-14);

    const long double t = 0.25L;
    info.Precess(0, t, ra, dec);
    EXPECT_GT(std::fabs(static_cast<double>(ra - 123.456L)), 0.1);
    info.Precess(t, 0, ra, dec);
    EXPECT_NEAR(static_cast<double>(ra), 123.456, 1e-9);
    EXPECT_NEAR(static_cast<double>(dec), -33.3, 1e-9);

    // A negative right ascension stays negative.
    ra = -10;
    dec = 10;
    info.Precess(0, 0.1L, ra, dec);
    EXPECT_NEAR(static_cast<double>(ra), -10, 0.2);
}

TEST_F(FileInfoTest, PrecessFromJ2000ToADate) {
    // Meeus example 21.b without proper motion: theta Persei from J2000 to
    // 2028-11-13.19 (ERFA's IAU 1976 matrix gives 41.547214371, 49.348483110).
    long double ra = 41.054063L, dec = 49.227750L;
    info.PrecessFromJ2000(ra, "04:33:36.00", "11/13/28", dec);
    EXPECT_NEAR(static_cast<double>(ra), 41.547214371, 1e-8);
    EXPECT_NEAR(static_cast<double>(dec), 49.348483110, 1e-8);
}

TEST_F(FileInfoTest, RightAscensionAgainstTime) {
    info.SetDeclination(20);
    long double dec = 0;
    EXPECT_NEAR(static_cast<double>(info.GetRAAtDateTime(370, "21:00:00.00", "12/06/01",
                                                         "21:00:00.00", "12/06/01", dec, 0, 0)),
                10, 1e-9);
    EXPECT_NEAR(static_cast<double>(dec), 20, 1e-9);

    // One sidereal day later the same right ascension stands there again.
    const long double ra = info.GetRAAtDateTime(100, "00:00:00.00", "01/01/09", "23:56:04.09",
                                                "01/01/09", dec, 0, 0);
    EXPECT_NEAR(static_cast<double>(ra), 100, 0.001);

    // The frames: a time one hour ahead of UT is the same instant as UT.
    const long double utc = info.GetRAAtDateTime(100, "00:00:00.00", "01/01/09", "02:00:00.00",
                                                 "01/01/09", dec, 0, 0);
    const long double local = info.GetRAAtDateTime(100, "01:00:00.00", "01/01/09", "03:00:00.00",
                                                   "01/01/09", dec, 60, 60);
    EXPECT_NEAR(static_cast<double>(local), static_cast<double>(utc), 1e-9);
    EXPECT_NEAR(static_cast<double>(utc), 100 + 2 * 15.041, 0.01);

    // An unknown right ascension stays unknown.
    EXPECT_EQ(info.GetRAAtDateTime(1000, "00:00:00.00", "01/01/09", "02:00:00.00", "01/01/09",
                                   dec, 0, 0),
              1000);
}

TEST_F(FileInfoTest, DateTimeOfRightAscension) {
    info.SetDeclination(20);
    std::string time, date;
    info.GetDateTimeOfRA(100, 100, "21:00:00.00", "12/06/01", "21:00:00.00", "12/06/01", time,
                         date, 0, 0);
    EXPECT_EQ(date, "12/06/01");
    EXPECT_EQ(time, "21:00:00.00");

    // 15 degrees later is one sidereal hour later; a start after it moves
    // the answer to the next sidereal day.
    info.GetDateTimeOfRA(115, 100, "21:00:00.00", "12/06/01", "21:00:00.00", "12/06/01", time,
                         date, 0, 0);
    EXPECT_EQ(date, "12/06/01");
    EXPECT_EQ(time.substr(0, 7), "21:59:5");
    info.GetDateTimeOfRA(115, 100, "21:00:00.00", "12/06/01", "23:00:00.00", "12/06/01", time,
                         date, 0, 0);
    EXPECT_EQ(date, "12/07/01");
    EXPECT_EQ(time.substr(0, 7), "21:55:5");
}

TEST_F(FileInfoTest, DateTimeOfRightAscensionAcrossZeroHours) {
    // The sidereal time passes 360 degrees between the reference moment and
    // the answer; the comparison the short way round still settles on it.
    info.SetDeclination(0);
    std::string time, date;
    info.GetDateTimeOfRA(5, 350, "00:00:00.00", "01/01/09", "00:00:00.00", "01/01/09", time, date,
                         0, 0);
    long double dec = 0;
    const long double ra = info.GetRAAtDateTime(350, "00:00:00.00", "01/01/09", time, date, dec, 0, 0);
    EXPECT_NEAR(static_cast<double>(ra), 5, 0.001) << date << " " << time;
    EXPECT_EQ(date, "01/01/09");
    EXPECT_EQ(time.substr(0, 4), "00:5");  // about an hour later
}

TEST_F(FileInfoTest, RightAscensionFromTheReference) {
    info.SetDate("12/06/01");
    info.SetTimeObs("21:00:00.00");
    info.SetHeight(1000);
    info.SetValue("CCDHeight", "1000");
    info.SetDeclination(20);
    info.SetRADecFromReference(123.4L, "21:00:00.00", "12/06/01", 0, 0);
    EXPECT_NEAR(info.GetRightAscension(), 123.4, 1e-9);
    EXPECT_NEAR(info.GetDeclination(), 20, 1e-9);

    // An image an hour later sees the sky an hour turned on; the middle
    // line lies (H - C) / 2 lines further on.
    info.SetValue("CCDHeight", "512");
    info.SetSecondsPerLine(0.1);
    info.SetTimeObs("22:00:00.00");
    info.SetRADecFromReference(123.4L, "21:00:00.00", "12/06/01", 0, 0);
    const double drift = 244 * 0.1 / 3600 * 15.04108444;
    EXPECT_NEAR(info.GetRightAscension(), 123.4 + 15.0411 + drift, 0.002);
}

} // namespace
