/*
 * Checks the conversions between calendar dates, Julian days and seconds since 2005-01-01, and the
 * MyTimeDate values and ISO texts built on those seconds. The Julian day functions are held
 * against a table and then against a day-by-day walk over the switch from the Julian to the
 * Gregorian calendar. The seconds are in turn held against the Julian days. The text tests look at
 * rounding, where seconds that would show as 60 must carry into the minute and, if need be, up to
 * the year.
 */
#include "core/my_time_date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using core::MyTimeDate;
using core::TimeUtility;

namespace {

// A calendar moment and the Julian day it must give. Julian days begin at noon, so a date at
// midnight ends in .5 and one at noon is whole.
struct CalendarCase {
    int year, month, day, hour, minute;
    long double seconds;
    long double jd;
};

// Julian days from the astronomical almanac tradition (Meeus, chapter 7)
// and astropy; the Julian calendar holds before 1582-10-15.
const std::vector<CalendarCase> JulianDayTable = {
    {2000, 1, 1, 12, 0, 0, 2451545.0L},
    {1999, 1, 1, 0, 0, 0, 2451179.5L},
    {1987, 1, 27, 0, 0, 0, 2446822.5L},
    {1987, 6, 19, 12, 0, 0, 2446966.0L},
    {1988, 1, 27, 0, 0, 0, 2447187.5L},
    {1988, 6, 19, 12, 0, 0, 2447332.0L},
    {1900, 1, 1, 0, 0, 0, 2415020.5L},
    {1900, 2, 28, 0, 0, 0, 2415078.5L},
    {1900, 3, 1, 0, 0, 0, 2415079.5L},  // 1900 has no leap day
    {2000, 2, 29, 0, 0, 0, 2451603.5L},
    {2000, 3, 1, 0, 0, 0, 2451604.5L},
    {2004, 2, 29, 0, 0, 0, 2453064.5L},
    {2100, 2, 28, 0, 0, 0, 2488127.5L},
    {2100, 3, 1, 0, 0, 0, 2488128.5L},
    {1600, 1, 1, 0, 0, 0, 2305447.5L},
    {1600, 12, 31, 0, 0, 0, 2305812.5L},
    {1582, 10, 15, 0, 0, 0, 2299160.5L},  // first Gregorian day ...
    {1582, 10, 4, 0, 0, 0, 2299159.5L},   // ... follows the last Julian one
    {837, 4, 10, 7, 12, 0, 2026871.8L},
    {-1000, 2, 29, 0, 0, 0, 1355866.5L},  // a Julian leap day
    {-1000, 7, 12, 12, 0, 0, 1356001.0L},
    {-4712, 1, 1, 12, 0, 0, 0.0L},
    {2009, 4, 26, 12, 0, 0, 2454948.0L},
};

// Folds the time into one number, so that 07:11:59.99999 and 07:12:00 compare as nearly equal
// although hour, minute and second all differ.
long double SecondsOfDay(int hour, int minute, long double seconds)
{
    return hour * 3600.0L + minute * 60.0L + seconds;
}

// Days in a month by the calendar rules themselves, to hold the conversions
// against: Julian before 1582-10-15, Gregorian after.
int DaysInMonth(int year, int month, bool gregorian)
{
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // By the Julian rule 1500 is a leap year; by the Gregorian one 1900 is not (divisible by 100
    // but not by 400), while 2000 is.
    bool leap = gregorian ? (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) : year % 4 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

} // namespace

TEST(TimeUtilityJulianDay, MatchesTheTableBothWays)
{
    for (const auto& c : JulianDayTable) {
        SCOPED_TRACE(std::to_string(c.year) + "-" + std::to_string(c.month) + "-"
                     + std::to_string(c.day));
        // A tolerance of 1e-9 days is about 0.09 milliseconds.
        EXPECT_NEAR(static_cast<double>(TimeUtility::JulianDay(c.year, c.month, c.day, c.hour,
                                                               c.minute, c.seconds)),
                    static_cast<double>(c.jd), 1e-9);

        int y, mo, d, h, mi;
        long double s;
        TimeUtility::CalendarOfJulianDay(c.jd, y, mo, d, h, mi, s);
        EXPECT_EQ(y, c.year);
        EXPECT_EQ(mo, c.month);
        EXPECT_EQ(d, c.day);
        // No carry: 07:12 may come back as 07:11:59.99999...
        EXPECT_NEAR(static_cast<double>(SecondsOfDay(h, mi, s)),
                    static_cast<double>(SecondsOfDay(c.hour, c.minute, c.seconds)), 1e-4);
    }
}

TEST(TimeUtilityJulianDay, EveryDayFollowsTheDayBeforeAcrossTheCalendarSwitch)
{
    // 1400-01-01 (Julian) to 2500-12-31: each Julian day number gives the day
    // after the one before, with the month lengths and leap rules of its
    // calendar, and converts back to the same Julian day.
    int y, mo, d, h, mi;
    long double s;
    // Midnight at the start of 1400-01-01. The loop begins one day later, at 2232408.5, and needs
    // y, mo and d to hold this date as the day before.
    TimeUtility::CalendarOfJulianDay(2232407.5L, y, mo, d, h, mi, s);
    // Packs the date into one number for a single comparison: 1400, 1, 1 becomes 14000101.
    ASSERT_EQ(y * 10000 + mo * 100 + d, 14000101);
    for (long long n = 2232409; n <= 2634531; ++n) {
        // Day number 2299161 has its midnight at 2299160.5, which is 1582-10-15, the first
        // Gregorian day.
        bool gregorian = n >= 2299161;
        int ey = y, em = mo, ed = d + 1;
        // The one jump in the walk: the ten dates from 5 to 14 October 1582 do not exist. Month
        // lengths alone would expect the 5th here.
        if (y == 1582 && mo == 10 && d == 4) {
            ed = 15;
        } else if (ed > DaysInMonth(y, mo, gregorian)) {
            ed = 1;
            if (++em > 12) {
                em = 1;
                ++ey;
            }
        }
        // The day number belongs to noon, so the day's midnight lies half a day earlier. Halves
        // are exact in binary, which lets the way back be compared without a tolerance.
        long double jd = n - 0.5L;
        TimeUtility::CalendarOfJulianDay(jd, y, mo, d, h, mi, s);
        // ASSERT ends the walk at the first wrong day. Since y, mo and d carry over into the next
        // step, one error would otherwise spread through the roughly 400000 days.
        ASSERT_EQ(y * 10000 + mo * 100 + d, ey * 10000 + em * 100 + ed) << "day number " << n;
        ASSERT_EQ(TimeUtility::JulianDay(y, mo, d, 0, 0, 0), jd) << "day number " << n;
    }
    EXPECT_EQ(y * 10000 + mo * 100 + d, 25001231);
}

TEST(TimeUtilitySecondsSince2005, CountsFrom2005AndAcrossCenturies)
{
    EXPECT_EQ(TimeUtility::SecondsSince2005(2005, 1, 1, 0, 0, 0), 0.0L);
    // 1576 days and 12 hours after the start of 2005: 1576 * 86400 + 43200 = 136209600.
    EXPECT_EQ(TimeUtility::SecondsSince2005(2009, 4, 26, 12, 0, 0), 136209600.0L);
    EXPECT_EQ(TimeUtility::SecondsSince2005(2004, 12, 31, 23, 59, 59), -1.0L);
    // 2100 has no leap day: 1 March follows 28 February.
    EXPECT_EQ(TimeUtility::SecondsSince2005(2100, 3, 1, 0, 0, 0)
                  - TimeUtility::SecondsSince2005(2100, 2, 28, 0, 0, 0),
              86400.0L);
    EXPECT_EQ(TimeUtility::SecondsSince2005(1900, 3, 1, 0, 0, 0)
                  - TimeUtility::SecondsSince2005(1900, 2, 28, 0, 0, 0),
              86400.0L);
    // Seconds agree with the Julian day.
    for (const auto& c : JulianDayTable) {
        // Earlier rows are left out, so the agreement is checked for years that are Gregorian
        // throughout.
        if (c.year < 1583) continue;
        // 2453371.5 is the Julian day of 2005-01-01 at midnight, the zero of the seconds; a day
        // has 86400 of them.
        EXPECT_NEAR(static_cast<double>(TimeUtility::SecondsSince2005(c.year, c.month, c.day,
                                                                       c.hour, c.minute, c.seconds)),
                    static_cast<double>((c.jd - 2453371.5L) * 86400.0L), 1e-3)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(TimeUtilitySecondsSince2005, CalendarOfSecondsIsItsInverseAndKeepsNanoseconds)
{
    struct Case {
        int year, month, day, hour, minute;
        long double seconds;
    };
    const Case cases[] = {
        {2009, 4, 26, 21, 30, 5.123456789L}, {2004, 12, 31, 23, 59, 59.5L},
        {2100, 3, 1, 0, 0, 0.000000001L},   {1901, 1, 1, 12, 0, 30.25L},
        {2000, 2, 29, 6, 7, 8.9L},          {2199, 12, 31, 23, 59, 59.999999L},
    };
    for (const auto& c : cases) {
        // Goes to seconds and back. The whole fields must match exactly, so 59.999999 has to stay
        // in its minute: a millionth of a second is too much to be carried away.
        long double value =
            TimeUtility::SecondsSince2005(c.year, c.month, c.day, c.hour, c.minute, c.seconds);
        int y, mo, d, h, mi;
        long double s;
        TimeUtility::CalendarOfSeconds(value, y, mo, d, h, mi, s);
        EXPECT_EQ((std::vector<int>{y, mo, d, h, mi}),
                  (std::vector<int>{c.year, c.month, c.day, c.hour, c.minute}))
            << c.year << "-" << c.month << "-" << c.day;
        EXPECT_NEAR(static_cast<double>(s), static_cast<double>(c.seconds), 1e-9);
    }
}

TEST(TimeUtilitySecondsSince2005, AlmostFullMinuteCarriesIntoTheNextDay)
{
    int y, mo, d, h, mi;
    long double s;
    // Without a carry this would read 2004-12-31 23:59:59.99999999999. So close to the full
    // minute, the result must be the next minute with seconds near zero, which here also changes
    // day and year.
    TimeUtility::CalendarOfSeconds(-1e-11L, y, mo, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi}), (std::vector<int>{2005, 1, 1, 0, 0}));
    EXPECT_NEAR(static_cast<double>(s), 0.0, 1e-9);
}

TEST(TimeUtilityRound, ExactHalfGoesDownAlsoBelowZero)
{
    struct Case {
        long double x;
        int n;
        long double expected;
    };
    // The halves used, such as 2.5 and 0.125, are exact in binary, so they really test the tie.
    // Down means towards minus infinity: 2.5 gives 2, but -2.5 gives -3.
    const Case cases[] = {
        {2.5L, 0, 2.0L},     {2.5000001L, 0, 3.0L}, {-2.5L, 0, -3.0L}, {-2.4L, 0, -2.0L},
        {0.125L, 2, 0.12L},  {0.1251L, 2, 0.13L},   {-0.125L, 2, -0.13L},
        {59.9996L, 3, 60.0L},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TimeUtility::RoundToDecimals(c.x, c.n), c.expected) << static_cast<double>(c.x);
}

TEST(MyTimeDateText, IsoTextsOfSecondsSince2005)
{
    struct Case {
        long double seconds;
        int decimals;
        const char* text;
    };
    // 34205.25 s is 9:30:05.25, added to noon. At three decimals -0.0004 s is 59.9996, which
    // rounds to 60 and carries into 2005, while -0.0006 s is 59.9994 and stays in 2004 as 59.999.
    const Case cases[] = {
        {0.0L, 3, "2005-01-01T00:00:00.000"},
        {-1.0L, 3, "2004-12-31T23:59:59.000"},
        {136209600.0L + 34205.25L, 3, "2009-04-26T21:30:05.250"},
        {5.4L, 0, "2005-01-01T00:00:05"},
        {-2.5L, 0, "2004-12-31T23:59:57"},  // 57.5 s: the half goes down
        {0.123456L, 5, "2005-01-01T00:00:00.12346"},
        // Seconds that round to 60 carry into the minute, hour and year.
        {59.9996L, 3, "2005-01-01T00:01:00.000"},
        {-0.0004L, 3, "2005-01-01T00:00:00.000"},
        {-0.0006L, 3, "2004-12-31T23:59:59.999"},
        {-0.4L, 0, "2005-01-01T00:00:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MyTimeDate(c.seconds, c.decimals).ToString(), c.text);
    EXPECT_EQ(MyTimeDate(2005, 1, 1, 0, 0, 0).GetSeconds(), 0.0L);
    EXPECT_EQ(MyTimeDate(2005, 1, 1, 0, 0, 0).ToString(), "2005-01-01T00:00:00.000");
}

TEST(MyTimeDateText, IsoTimeKeepsTwoSecondDigitsAndNeverShowsSixty)
{
    TimeUtility u;
    EXPECT_EQ(u.FormatIsoTime(2009, 4, 26, 3, 7, 5.25L), "03:07:05.250");
    EXPECT_EQ(u.FormatIsoTime(2009, 4, 26, 21, 30, 59.9996L), "21:31:00.000");
    // The time text alone wraps to midnight and cannot show that the day changed; the date and
    // time text below moves on to the next year.
    EXPECT_EQ(u.FormatIsoTime(2009, 4, 26, 23, 59, 59.9996L), "00:00:00.000");
    EXPECT_EQ(u.FormatIsoDateTime(2008, 12, 31, 23, 59, 59.9996L), "2009-01-01T00:00:00.000");
    // The carry follows the calendar: 2008 has a leap day, and 4 October 1582 is followed by the
    // 15th.
    EXPECT_EQ(u.FormatIsoDateTime(2008, 2, 28, 23, 59, 59.9999L), "2008-02-29T00:00:00.000");
    EXPECT_EQ(u.FormatIsoDateTime(1582, 10, 4, 23, 59, 59.9999L), "1582-10-15T00:00:00.000");
    u.SetDecimals(9);
    EXPECT_EQ(u.FormatIsoTime(0, 0, 0, 21, 30, 5.123456789L), "21:30:05.123456789");
    u.SetDecimals(0);
    EXPECT_EQ(u.FormatIsoTime(0, 0, 0, 21, 30, 5.4L), "21:30:05");
    // A year below 1000 is filled up to four places with a blank, whereas month, day and time are
    // filled with zeros.
    EXPECT_EQ(u.FormatIsoDateTime(800, 1, 2, 3, 4, 5.0L), " 800-01-02T03:04:05");
}

TEST(MyTimeDateArithmetic, OperatorsWorkOnSecondsAndGiveThreeDecimals)
{
    // Both operands have five decimals, so the three found in the results come from the operators
    // and not from an operand.
    MyTimeDate a(100.0L, 5);
    MyTimeDate b(40.0L, 5);

    MyTimeDate sum = a + b;
    EXPECT_EQ(sum.GetSeconds(), 140.0L);
    EXPECT_EQ(sum.GetDecimals(), 3);
    EXPECT_EQ((a - b).GetSeconds(), 60.0L);
    EXPECT_EQ((a - b).GetDecimals(), 3);
    EXPECT_EQ((a + 0.5L).GetSeconds(), 100.5L);
    EXPECT_EQ((a - 0.5L).GetSeconds(), 99.5L);
    EXPECT_EQ((a * 3.0L).GetSeconds(), 300.0L);
    EXPECT_EQ((a / 8.0L).GetSeconds(), 12.5L);
    EXPECT_EQ((a / 8.0L).GetDecimals(), 3);
    EXPECT_EQ((250.0L - a).GetSeconds(), 150.0L);
    EXPECT_EQ((250.0L - a).GetDecimals(), 3);

    MyTimeDate c;
    c = a;  // assignment and copies keep the decimals
    EXPECT_EQ(c.GetDecimals(), 5);
    EXPECT_EQ(MyTimeDate(a).GetDecimals(), 5);

    // The postfix form returns the old value and then adds one second.
    MyTimeDate before = c++;
    EXPECT_EQ(before.GetSeconds(), 100.0L);
    EXPECT_EQ(c.GetSeconds(), 101.0L);
    c -= 1.5L;
    EXPECT_EQ(c.GetSeconds(), 99.5L);
}

TEST(MyTimeDateCalendar, SetFromCalendarAndGetComponentsRoundTrip)
{
    MyTimeDate t;
    // A default value is the start of 2005 with three decimals.
    EXPECT_EQ(t.GetSeconds(), 0.0L);
    EXPECT_EQ(t.GetDecimals(), 3);
    t.SetFromCalendar(2009, 4, 26, 21, 30, 5.125L);
    int y, mo, d, h, mi;
    long double s;
    t.GetComponents(y, mo, d, h, mi, s);
    EXPECT_EQ((std::vector<int>{y, mo, d, h, mi}), (std::vector<int>{2009, 4, 26, 21, 30}));
    EXPECT_NEAR(static_cast<double>(s), 5.125, 1e-9);
    EXPECT_EQ(t.ToString(), "2009-04-26T21:30:05.125");
}
