/*
 * Checks the date and time arithmetic of TCalcTimeDate on texts, on records and on Julian days.
 * Texts are parsed into a CalcTimeDateRecord, which is formatted back or turned into a Julian day
 * and back again; the functions that add seconds rewrite the date and time texts passed to them.
 * Reading errors and rounding warnings go to a callback that the fixture collects in messages,
 * while the last test uses the program's message box. A record also carries minutesAheadUT, its
 * offset from UT, and thousandthsRemainder, what rounding to hundredths left over; both enter the
 * Julian day.
 */
#include "core/calc_time_date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/shared_globals.h"
#include "platform/notifier.h"

using core::CalcTimeDateRecord;
using core::TCalcTimeDate;

namespace {

const std::string ErrorReadingDate = " Error reading Date ";

// The callback writes into messages, which is declared before calc so that it is built first and
// destroyed last.
class CalcTimeDateTest : public ::testing::Test {
protected:
    std::vector<std::string> messages;
    TCalcTimeDate calc{[this](const std::string& text) { messages.push_back(text); }};

    // Starts from a new record each time, so nothing of an earlier parse can show through.
    // Messages are not cleared here; a test that parses several texts does that itself.
    CalcTimeDateRecord Parse(const std::string& date, const std::string& time)
    {
        CalcTimeDateRecord r;
        calc.ParseDateTimeHundredths(r, date, time);
        return r;
    }
};

// Leaves out minutesAheadUT and thousandthsRemainder, which the tests compare on their own because
// they need a tolerance or a separate expectation.
std::vector<int> Fields(const CalcTimeDateRecord& r)
{
    return {r.year, r.month, r.day, r.hour, r.minute, r.second, r.hundredths};
}

CalcTimeDateRecord Record(int year, int month, int day, int hour, int minute, int second,
                          int hundredths)
{
    CalcTimeDateRecord r;
    r.year = year;
    r.month = month;
    r.day = day;
    r.hour = hour;
    r.minute = minute;
    r.second = second;
    r.hundredths = hundredths;
    return r;
}

} // namespace

TEST_F(CalcTimeDateTest, ParsesFieldsByPositionWithTheTwoDigitYearRule)
{
    struct Case {
        const char* date;
        const char* time;
        std::vector<int> fields;  // year, month, day, hour, minute, second, hundredths
        bool error;
    };
    // Fields are cut out by position, not at the separators. In "1/06/01" the month is read from
    // "1/" and the day from "6/", neither a number, so both are 0, while the year still reads 1.
    // Hundredths need the full 11 characters once outer blanks are gone. A text that is too short
    // reports an error but still fills the fields it can.
    const Case cases[] = {
        {"12/06/01", "21:12:01", {2001, 12, 6, 21, 12, 1, 0}, false},
        {"12/06/59", "00:00:00", {2059, 12, 6, 0, 0, 0, 0}, false},
        {"12/06/60", "00:00:00", {1960, 12, 6, 0, 0, 0, 0}, false},
        {"12/06/99", "00:00:00", {1999, 12, 6, 0, 0, 0, 0}, false},
        {"12/06/101", "00:00:00", {2001, 12, 6, 0, 0, 0, 0}, false},
        {"12/06/100", "00:00:00", {2000, 12, 6, 0, 0, 0, 0}, false},
        {"12/06/2009", "00:00:00", {2009, 12, 6, 0, 0, 0, 0}, false},
        {"  04/26/09 ", " 12:00:00.57 ", {2009, 4, 26, 12, 0, 0, 57}, false},
        {"04/26/09", "12:00:00.5", {2009, 4, 26, 12, 0, 0, 0}, false},  // 10 characters
        {"04/26/09", "12:0x:00", {2009, 4, 26, 12, 0, 0, 0}, false},    // no number reads 0
        {"1/06/01", "21:12:01", {2001, 0, 0, 21, 12, 1, 0}, true},
        {"04/26/09", "21:12", {2009, 4, 26, 21, 12, 0, 0}, true},
    };
    for (const auto& c : cases) {
        // The list grows over the whole test, so without this an error of one case would count
        // against the next.
        messages.clear();
        EXPECT_EQ(Fields(Parse(c.date, c.time)), c.fields) << c.date << " " << c.time;
        EXPECT_EQ(messages, c.error ? std::vector<std::string>{ErrorReadingDate}
                                    : std::vector<std::string>{})
            << c.date << " " << c.time;
    }
}

TEST_F(CalcTimeDateTest, ParsingWithoutHundredthsIgnoresThemAndKeepsTheFrame)
{
    CalcTimeDateRecord r;
    // The offset belongs to the caller and must survive parsing. The remainder belongs to the old
    // time, so parsing has to reset it.
    r.minutesAheadUT = 120;
    r.thousandthsRemainder = 3;
    calc.ParseDateTime(r, "04/26/09", "12:00:00.57");
    EXPECT_EQ(Fields(r), (std::vector<int>{2009, 4, 26, 12, 0, 0, 0}));
    EXPECT_EQ(r.minutesAheadUT, 120.0L);
    EXPECT_EQ(r.thousandthsRemainder, 0.0L);
}

// Two digits below 60 mean the 2000s, 60 to 99 the 1900s. The three-digit years here count from
// 1900, so "100" is 2000 and "159" is 2059; four digits stand as they are.
TEST(CalcTimeDateYear, OneRuleForTwoAndThreeDigitYears)
{
    EXPECT_EQ(core::FullYearOfTwoDigits(0), 2000);
    EXPECT_EQ(core::FullYearOfTwoDigits(59), 2059);
    EXPECT_EQ(core::FullYearOfTwoDigits(60), 1960);
    EXPECT_EQ(core::FullYearOfDateText("09"), 2009);
    EXPECT_EQ(core::FullYearOfDateText("100"), 2000);
    EXPECT_EQ(core::FullYearOfDateText("159"), 2059);
    EXPECT_EQ(core::FullYearOfDateText("1999"), 1999);
}

// Without hundredths in the text, 50 leaves the second alone and 51 raises it, carrying as far as
// the year if needed. The text with hundredths is never rounded. Only two year digits are written,
// so 2100 comes out as "00" and would parse as 2000.
TEST(CalcTimeDateFormat, WritesTextsAndRoundsTheSecondOnlyAboveHalf)
{
    struct Case {
        CalcTimeDateRecord record;
        const char* date;
        const char* time;
        const char* timeHundredths;
    };
    const Case cases[] = {
        {Record(2001, 12, 6, 21, 12, 1, 0), "12/06/01", "21:12:01", "21:12:01.00"},
        {Record(2009, 4, 26, 12, 0, 30, 50), "04/26/09", "12:00:30", "12:00:30.50"},
        {Record(2009, 4, 26, 12, 0, 30, 51), "04/26/09", "12:00:31", "12:00:30.51"},
        {Record(1999, 1, 2, 3, 4, 5, 6), "01/02/99", "03:04:05", "03:04:05.06"},
        {Record(2100, 1, 2, 3, 4, 5, 6), "01/02/00", "03:04:05", "03:04:05.06"},
        // The rounded-up second carries on instead of reading 60.
        {Record(2009, 4, 26, 12, 0, 59, 51), "04/26/09", "12:01:00", "12:00:59.51"},
        {Record(2008, 12, 31, 23, 59, 59, 99), "01/01/09", "00:00:00", "23:59:59.99"},
        {Record(2008, 2, 28, 23, 59, 59, 99), "02/29/08", "00:00:00", "23:59:59.99"},
    };
    for (const auto& c : cases) {
        std::string date, time;
        TCalcTimeDate::FormatDateTime(c.record, date, time);
        EXPECT_EQ(date + " " + time, std::string(c.date) + " " + c.time);
        // This call overwrites date as well, so the date has to be compared before it.
        TCalcTimeDate::FormatDateTimeHundredths(c.record, date, time);
        EXPECT_EQ(time, c.timeHundredths);
    }
}

TEST_F(CalcTimeDateTest, ParseThenFormatGivesTheSameTexts)
{
    for (const char* time : {"21:12:01.00", "00:00:00.99", "23:59:59.50"}) {
        std::string date = "12/06/01", text = time;
        CalcTimeDateRecord r;
        calc.ParseDateTimeHundredths(r, date, text);
        TCalcTimeDate::FormatDateTimeHundredths(r, date, text);
        EXPECT_EQ(date + " " + text, std::string("12/06/01 ") + time);
    }
}

TEST(CalcTimeDateJulianDay, JulianDaysBothWays)
{
    struct Case {
        CalcTimeDateRecord record;
        long double jd;
    };
    // A Julian day starts at noon, so midnight ends in .5. 1900 and 2100 are no leap years but
    // 2000 is. In the last case 21:30:05.12 lies 34205.12 seconds after noon.
    const Case cases[] = {
        {Record(2000, 1, 1, 12, 0, 0, 0), 2451545.0L},
        {Record(2000, 2, 29, 0, 0, 0, 0), 2451603.5L},
        {Record(1900, 2, 28, 0, 0, 0, 0), 2415078.5L},
        {Record(1900, 3, 1, 0, 0, 0, 0), 2415079.5L},
        {Record(2100, 3, 1, 0, 0, 0, 0), 2488128.5L},
        {Record(1582, 10, 15, 0, 0, 0, 0), 2299160.5L},
        {Record(1582, 10, 4, 0, 0, 0, 0), 2299159.5L},
        // Every hour of 1582-10-04 is still Julian calendar.
        {Record(1582, 10, 4, 12, 0, 0, 0), 2299160.0L},
        {Record(2008, 12, 31, 23, 59, 30, 0), 2454832.5L - 30.0L / 86400.0L},
        {Record(2009, 4, 26, 21, 30, 5, 12), 2454948.0L + (34205.12L / 86400.0L)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.record.year) + "-" + std::to_string(c.record.month) + "-"
                     + std::to_string(c.record.day));
        // 1e-9 day is about 0.09 milliseconds, roughly two steps of a double at this size.
        EXPECT_NEAR(static_cast<double>(TCalcTimeDate::JulianDay(c.record)),
                    static_cast<double>(c.jd), 1e-9);
        CalcTimeDateRecord back;
        TCalcTimeDate::JulianDayToRecord(c.jd, back);
        EXPECT_EQ(Fields(back), Fields(c.record));
        // The remainder is in thousandths of a second. One step of a double near 2.45 million days
        // is already about 0.04 of them, so this tolerance needs a long double wider than double.
        EXPECT_NEAR(static_cast<double>(back.thousandthsRemainder), 0.0, 1e-4);
    }
    // 4 October 1582 of the Julian calendar is followed directly by 15 October of the Gregorian
    // one, so the two midnights are one day apart.
    EXPECT_EQ(TCalcTimeDate::JulianDay(Record(1582, 10, 15, 0, 0, 0, 0))
                  - TCalcTimeDate::JulianDay(Record(1582, 10, 4, 0, 0, 0, 0)),
              1.0L);
}

TEST(CalcTimeDateJulianDay, MinutesAheadOfUTShiftTheFrame)
{
    CalcTimeDateRecord local = Record(2000, 1, 1, 13, 0, 0, 0);
    // The offset is subtracted on the way to the Julian day: 13:00 less 60 minutes is noon UT.
    local.minutesAheadUT = 60;
    EXPECT_EQ(TCalcTimeDate::JulianDay(local), 2451545.0L);

    CalcTimeDateRecord target;
    // The offset must be set before the call, which reads it from the target and adds it: noon UT
    // less 90 minutes is 10:30.
    target.minutesAheadUT = -90;
    TCalcTimeDate::JulianDayToRecord(2451545.0L, target);
    EXPECT_EQ(Fields(target), (std::vector<int>{2000, 1, 1, 10, 30, 0, 0}));
    EXPECT_EQ(target.minutesAheadUT, -90.0L);
}

TEST(CalcTimeDateJulianDay, ThousandthsRemainderKeepsTheInstant)
{
    CalcTimeDateRecord r;
    TCalcTimeDate::TimeOfDayToRecord(43200.1268L / 86400.0L, r);  // 12:00:00.1268
    EXPECT_EQ(Fields(r), (std::vector<int>{0, 0, 0, 12, 0, 0, 13}));
    // 126.8 thousandths round to 13 hundredths, that is 130, leaving -3.2. DayFraction adds this
    // back, so rounding the fields loses no time.
    EXPECT_NEAR(static_cast<double>(r.thousandthsRemainder), -3.2, 1e-4);
    EXPECT_NEAR(static_cast<double>(TCalcTimeDate::DayFraction(r) * 86400.0L), 43200.1268, 1e-7);

    // Rounding up carries into the minute (and on), never stopping at .99.
    TCalcTimeDate::TimeOfDayToRecord((43259.0L + 0.9968L) / 86400.0L, r);
    // 43259 seconds is 12:00:59, and 996.8 thousandths round up to a whole second, which carries
    // into the minute.
    EXPECT_EQ(Fields(r), (std::vector<int>{0, 0, 0, 12, 1, 0, 0}));
    EXPECT_NEAR(static_cast<double>(r.thousandthsRemainder), -3.2, 1e-4);

    // A hair below midnight is the next day's 00:00:00.00.
    r = CalcTimeDateRecord();
    TCalcTimeDate::JulianDayToRecord(2451544.5L - 1e-9L, r);
    EXPECT_EQ(Fields(r), (std::vector<int>{2000, 1, 1, 0, 0, 0, 0}));

    // A remainder outside +-10.1 thousandths does not count.
    r = Record(2000, 1, 1, 0, 0, 1, 0);
    r.thousandthsRemainder = 20;
    EXPECT_EQ(TCalcTimeDate::DayFraction(r), 1.0L / 86400.0L);
}

TEST_F(CalcTimeDateTest, JulianDayOfTextReadsHundredthsAndIgnoresTheFrame)
{
    // Were this offset used, the results below would come out an hour early.
    calc.Record().minutesAheadUT = 60;
    EXPECT_EQ(calc.JulianDayOfText("01/01/00", "12:00:00"), 2451545.0L);
    // The tolerance is smaller than one step of a double at this size, so both sides must round to
    // the same double.
    EXPECT_NEAR(static_cast<double>(calc.JulianDayOfText("01/01/00", "12:00:00.50")),
                2451545.0 + 0.5 / 86400.0, 1e-10);
    EXPECT_TRUE(messages.empty());
}

// AddSeconds goes through the Julian day, so date and time move together. It returns the second of
// the new time, such as 15 for 23:59:30 plus 45.
TEST_F(CalcTimeDateTest, AddSecondsCarriesOverMidnightMonthAndYearEnd)
{
    struct Case {
        const char* date;
        const char* time;
        long double seconds;
        const char* newDate;
        const char* newTime;
        int second;
    };
    const Case cases[] = {
        {"12/31/08", "23:59:30", 45, "01/01/09", "00:00:15", 15},
        {"01/01/09", "00:00:15", -45, "12/31/08", "23:59:30", 30},
        {"02/28/08", "23:59:59", 1, "02/29/08", "00:00:00", 0},
        {"02/28/09", "23:59:59", 1, "03/01/09", "00:00:00", 0},
        {"04/30/09", "12:00:00", 86400 * 2, "05/02/09", "12:00:00", 0},
        {"12/31/99", "23:00:00", 7200, "01/01/00", "01:00:00", 0},
    };
    for (const auto& c : cases) {
        // Fresh copies, because the call writes its result over both texts.
        std::string date = c.date, time = c.time;
        EXPECT_EQ(calc.AddSeconds(date, time, c.seconds), c.second) << c.date << " " << c.time;
        EXPECT_EQ(date + " " + time, std::string(c.newDate) + " " + c.newTime);
    }
}

TEST_F(CalcTimeDateTest, AddSecondsHundredthsRoundsToTheNearestHundredth)
{
    struct Case {
        const char* date;
        const char* time;
        long double seconds;
        const char* newDate;
        const char* newTime;
    };
    const Case cases[] = {
        {"04/26/09", "12:00:00.00", 0.126L, "04/26/09", "12:00:00.13"},
        {"04/26/09", "12:00:00.00", 0.124L, "04/26/09", "12:00:00.12"},
        {"01/01/09", "00:00:00.00", -0.01L, "12/31/08", "23:59:59.99"},
        {"12/31/08", "23:59:59.99", 0.01L, "01/01/09", "00:00:00.00"},
        {"04/26/09", "21:30:05.12", 86400.0L * 365, "04/26/10", "21:30:05.12"},
        {"12/31/99", "23:00:00.00", 7200, "01/01/00", "01:00:00.00"},
    };
    for (const auto& c : cases) {
        std::string date = c.date, time = c.time;
        calc.AddSecondsHundredths(date, time, c.seconds);
        EXPECT_EQ(date + " " + time, std::string(c.newDate) + " " + c.newTime)
            << c.date << " " << c.time << " + " << static_cast<double>(c.seconds);
    }
}

TEST_F(CalcTimeDateTest, AddSeconds2StaysWithinTheDay)
{
    std::string date = "12/31/08", time = "23:59:30";
    // 23:59:30 plus 45 is second 86415 of the day. It is written as hour 24 with the old date,
    // since this way never carries into the next day.
    EXPECT_EQ(calc.AddSeconds2(date, time, 45), 15);
    EXPECT_EQ(date + " " + time, "12/31/08 24:00:15");

    date = "12/31/08", time = "12:00:00";
    // The text has no hundredths, so 51 of them round it up to the next second.
    calc.AddSeconds2(date, time, 0.51L);
    EXPECT_EQ(time, "12:00:01");

    // Before midnight it shows the time of the day before, date unchanged.
    date = "01/01/09", time = "00:00:10";
    EXPECT_EQ(calc.AddSeconds2(date, time, -20), 50);
    EXPECT_EQ(date + " " + time, "01/01/09 23:59:50");
}

TEST_F(CalcTimeDateTest, AddSecondsCheckedTakesTheJulianDayWayWhenBothAgree)
{
    std::string date = "12/31/08", time = "23:59:30";
    // The two ways are compared by their second only. Both give 15 here, so there is no warning
    // and the Julian-day result stands, although AddSeconds2 alone would write 24:00:15 under the
    // old date.
    calc.AddSecondsChecked(date, time, 45);
    EXPECT_EQ(date + " " + time, "01/01/09 00:00:15");
    EXPECT_TRUE(messages.empty());
}

TEST_F(CalcTimeDateTest, AddSecondsCheckedWarnsWhenTheSecondsDiffer)
{
    // 0.999 s: the Julian-day way rounds up to the next second, the
    // within-the-day way keeps .99 (and its text rounds it up).
    std::string date = "04/26/09", time = "12:00:00";
    calc.AddSecondsChecked(date, time, 0.999L);
    EXPECT_EQ(date + " " + time, "04/26/09 12:00:01");
    // sec1 is the second of the Julian-day way and sec2 that of AddSeconds2. The whole text is
    // compared, blanks included.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            " Possible rounding error, uning AddSeconds2, control Date and Time "
                            "sec1   1  sec2 0"}));

    // Past midnight the Julian-day way wins.
    messages.clear();
    date = "04/26/09", time = "00:00:00";
    calc.AddSecondsChecked(date, time, 86400.999L);
    EXPECT_EQ(date + " " + time, "04/27/09 00:00:01");
    // The sum passes hour 23 within the old day, which adds the "h> 23" ending to the warning.
    EXPECT_EQ(messages, (std::vector<std::string>{
                            " Possible rounding error, uning AddSeconds2, control Date and Time "
                            "sec1   1  sec2 0 h> 23 "}));
}

TEST(CalcTimeDateMessages, GoToTheProgramsMessageBox)
{
    platform::RecordingNotifier notifier;
    // Has to stand before the message is raised, and after notifier, so that it is undone while
    // the recorder still exists.
    platform::ScopedNotifier scoped(notifier);
    // With the interpreter active, messages may go to the error list and not to the message box.
    core::InterpreterActive = 0;
    TCalcTimeDate calc;
    calc.JulianDayOfText("1/06/01", "12:00:00");
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{ErrorReadingDate});
}
