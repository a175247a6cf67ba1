#pragma once
// The date and time texts of image headers: a date "mm/dd/yy" (month first)
// and a time "hh:mm:ss" or "hh:mm:ss.hh". TCalcTimeDate parses them into a
// broken-down record, turns records into Julian days and back, adds seconds
// to a date and time given as texts and writes the texts back.

#include <functional>
#include <string>
#include <string_view>

namespace core {

// The broken-down date and time; all zero after Clear.
struct CalcTimeDateRecord {
    int day = 0;         // day of month
    int month = 0;       // 1..12
    int year = 0;        // full year, e.g. 2009
    int hour = 0;        // 0..23 (more after SplitSecondsOfDay of a sum past midnight)
    int minute = 0;      // 0..59
    int second = 0;      // 0..59
    int hundredths = 0;  // 0..99
    // The time frame of the fields, in minutes ahead of UT: JulianDay
    // subtracts it / 1440, JulianDayToRecord adds the target record's value /
    // 1440. Parsing leaves it as it is.
    long double minutesAheadUT = 0.0L;
    // The part of the time below the hundredths, in thousandths of a second
    // (between -5 and 5), so that a record converted back from a Julian day
    // gives the same instant; 0 after parsing.
    long double thousandthsRemainder = 0.0L;

    void Clear() { *this = CalcTimeDateRecord(); }
};

// The one rule for two-digit years: below 60 is 20yy, from 60 on 19yy.
int FullYearOfTwoDigits(int year);
// The year of a date text by that rule. A stored three-digit year counts
// from 1900 ("101" is 2001), with "100" read as 2000; a four-digit year is
// taken as it stands; a year that is no number reads as 0, i.e. 2000.
int FullYearOfDateText(std::string_view yearText);

class TCalcTimeDate {
public:
    // Where the calculator's messages (" Error reading Date " and the
    // rounding warning of AddSecondsChecked) go; the program's message box
    // by default.
    using MessageSink = std::function<void(const std::string&)>;

    TCalcTimeDate();
    explicit TCalcTimeDate(MessageSink sink);

    CalcTimeDateRecord& Record() { return record_; }
    const CalcTimeDateRecord& Record() const { return record_; }
    void SetMessageSink(MessageSink sink);

    // Date "mm/dd/yy" and time "hh:mm:ss"; missing or malformed fields read 0,
    // a short date or time text also shows " Error reading Date ". The
    // minutes ahead of UT of `record` are left as they are.
    void ParseDateTime(CalcTimeDateRecord& record, const std::string& date,
                       const std::string& time);
    // The same, with a time "hh:mm:ss" or "hh:mm:ss.hh".
    void ParseDateTimeHundredths(CalcTimeDateRecord& record, const std::string& date,
                                 const std::string& time);

    // "mm/dd/yy" and "hh:mm:ss"; hundredths above 50 round the second up,
    // carried on into minute, hour and date (an exact half goes down).
    static void FormatDateTime(const CalcTimeDateRecord& record, std::string& date,
                               std::string& time);
    // "mm/dd/yy" and "hh:mm:ss.hh", no rounding.
    static void FormatDateTimeHundredths(const CalcTimeDateRecord& record, std::string& date,
                                         std::string& time);

    static long double DayFraction(const CalcTimeDateRecord& record);
    // Julian day of the record, minus its minutes ahead of UT / 1440 (Meeus).
    // Gregorian from 1582-10-05 on.
    static long double JulianDay(CalcTimeDateRecord record);
    // Julian day of a date and a time text (with or without hundredths).
    long double JulianDayOfText(const std::string& date, const std::string& time);
    // Fills date and time of `record` with the Julian day seen in the
    // record's own minutes ahead of UT.
    static void JulianDayToRecord(long double jd, CalcTimeDateRecord& record);
    // The time-of-day half of JulianDayToRecord, x the fraction of a day:
    // the nearest hundredth, carried on up to the hour (24 at the very end
    // of a day), the rest in the thousandths remainder.
    static void TimeOfDayToRecord(long double x, CalcTimeDateRecord& record);

    static long double SecondsOfDay(const CalcTimeDateRecord& record);
    // Splits seconds of a day into hour, minute, second and hundredths; the
    // hour is not limited to 23 and the date is not touched. Negative
    // seconds count back from the end of the day.
    static void SplitSecondsOfDay(long double seconds, CalcTimeDateRecord& record);

    // The adders replace the texts by the result and return the
    // second-of-minute of the new time, before the text's rounding.
    // Through the Julian day: date and time carry over midnight, month and
    // year ends.
    int AddSeconds(std::string& date, std::string& time, long double seconds);
    int AddSecondsHundredths(std::string& date, std::string& time, long double seconds);
    // Within the day: the date stays, a sum past midnight shows hour 24 or
    // more.
    int AddSeconds2(std::string& date, std::string& time, long double seconds);
    // Adds both ways and keeps AddSeconds' texts unless the two seconds
    // differ; see the implementation for the rule and its message.
    void AddSecondsChecked(std::string& date, std::string& time, long double seconds);

private:
    void ParseDate(CalcTimeDateRecord& record, const std::string& date);
    std::string ParseTime(CalcTimeDateRecord& record, const std::string& time);
    void Show(const std::string& text) const;
    int AddSecondsWithinDay(std::string& date, std::string& time, long double seconds,
                            bool& pastMidnight);

    CalcTimeDateRecord record_;
    MessageSink sink_;
};

} // namespace core
