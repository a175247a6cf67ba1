// The time texts of the program clock: header dates and times, fine times,
// the run-start numbers, the date directory name, the weekday and the texts
// of the system clock.

#include <cmath>
#include <cstdint>

#include "core/number_format.h"
#include "core/program_clock.h"

namespace core {

namespace {

std::string TwoDigits(int value)
{
    std::string text = FormatInt(value);
    return text.size() == 1 ? "0" + text : text;
}

// The two-digit year of the texts: the decimal year without its first two
// characters, which for 1000..9999 is the year modulo 100; other years are
// kept well-formed the same way.
std::string TwoDigitYear(int year) { return TwoDigits(((year % 100) + 100) % 100); }

const char* const kWeekdayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};

// hh:mm:ss.ddd of a time of day given in seconds, truncated to `decimals`
// decimals like every other display text of the clock. A nudge far below
// the last digit keeps a value that stands for an exact time but came out a
// hair below it (the Julian day resolves about 20 ns) from showing the
// digit below.
std::string FineTimeOfDay(long double secondsOfDay, int decimals)
{
    if (decimals > 9)
        decimals = 9;
    int64_t perSecond = 1;
    for (int i = 0; i < decimals; ++i)
        perSecond *= 10;
    long double unit = 1.0L / static_cast<long double>(perSecond);
    long double nudge = unit / 10 < 5e-8L ? unit / 10 : 5e-8L;
    auto units = static_cast<int64_t>(std::floor((secondsOfDay + nudge) * perSecond));
    int64_t dayUnits = 86400 * perSecond;
    if (units >= dayUnits)
        units = dayUnits - 1;
    if (units < 0)
        units = 0;
    int64_t whole = units / perSecond;
    int64_t fraction = units % perSecond;
    std::string digits = FormatInt(fraction);
    digits.insert(0, static_cast<std::size_t>(decimals) - digits.size(), '0');
    return TwoDigits(static_cast<int>(whole / 3600)) + ":" +
           TwoDigits(static_cast<int>(whole / 60 % 60)) + ":" +
           TwoDigits(static_cast<int>(whole % 60)) + "." + digits;
}

} // namespace

// ---- formats of a record ---------------------------------------------------------

void TimeDate::FormatRecordTexts(const TimeDateRecord& record, std::string& date,
                                 std::string& time)
{
    date = TwoDigits(record.Month) + "/" + TwoDigits(record.Day) + "/" + TwoDigitYear(record.Year);
    time = TwoDigits(record.Hour) + ":" + TwoDigits(record.Minute) + ":" + TwoDigits(record.Second);
}

void TimeDate::FormatRecordTextsHundredths(const TimeDateRecord& record, std::string& date,
                                           std::string& time)
{
    FormatRecordTexts(record, date, time);
    time += "." + TwoDigits(record.Hundredths);
}

std::string TimeDate::FormatDirectoryName(const TimeDateRecord& record)
{
    return TwoDigitYear(record.Year) + TwoDigits(record.Month) + TwoDigits(record.Day) +
           (record.Hour < 12 ? "a" : "p");
}

// ---- texts of a counter reading and of now -------------------------------------------

long double TimeDate::TextsAtCounter(const TimeDateRecord& reference, long double counterSeconds,
                                     std::string& date, std::string& time)
{
    long double jd = (counterSeconds - reference.CounterSeconds) / 86400.0L + reference.JulianDay;
    TimeDateRecord record;
    RecordOfJulianDay(jd, record);
    FormatRecordTexts(record, date, time);
    return jd;
}

long double TimeDate::TextsAtCounterHundredths(const TimeDateRecord& reference,
                                               long double counterSeconds, std::string& date,
                                               std::string& time)
{
    long double jd = (counterSeconds - reference.CounterSeconds) / 86400.0L + reference.JulianDay;
    TimeDateRecord record;
    RecordOfJulianDay(jd, record);
    FormatRecordTextsHundredths(record, date, time);
    return jd;
}

long double TimeDate::TextsNow(const TimeDateRecord& reference, std::string& date,
                               std::string& time)
{
    return TextsAtCounter(reference, GetCounterSeconds(), date, time);
}

long double TimeDate::TextsNowHundredths(const TimeDateRecord& reference, std::string& date,
                                         std::string& time)
{
    return TextsAtCounterHundredths(reference, GetCounterSeconds(), date, time);
}

std::string TimeDate::GetDateTimeString()
{
    std::string date, time;
    TextsNow(Reference, date, time);
    return date + "   " + time;
}

std::string TimeDate::GetDateString()
{
    std::string date, time;
    TextsNow(Reference, date, time);
    return date;
}

std::string TimeDate::GetTimeString()
{
    std::string date, time;
    TextsNow(Reference, date, time);
    return time;
}

std::string TimeDate::GetTimeStringHundredths()
{
    std::string date, time;
    TextsNowHundredths(Reference, date, time);
    return time;
}

std::string TimeDate::DateStringAt(long double counterSeconds)
{
    std::string date, time;
    TextsAtCounter(Reference, counterSeconds, date, time);
    return date;
}

std::string TimeDate::TimeStringAt(long double counterSeconds)
{
    std::string date, time;
    TextsAtCounter(Reference, counterSeconds, date, time);
    return time;
}

std::string TimeDate::TimeStringHundredthsAt(long double counterSeconds)
{
    std::string date, time;
    TextsAtCounterHundredths(Reference, counterSeconds, date, time);
    return time;
}

std::string TimeDate::FineTextAtCounter(long double counterSeconds)
{
    if (Decimals <= 2)
        return TimeStringHundredthsAt(counterSeconds);
    // More decimals: the same display time as the date text beside it (not
    // UT), with two-digit seconds like the hundredths text.
    long double x = JulianDayAtCounter(counterSeconds) + Reference.MinutesAheadUT / 1440.0L + 0.5L;
    long double secondsOfDay = (x - std::floor(x)) * 86400.0L;
    return FineTimeOfDay(secondsOfDay, Decimals);
}

// ---- UT texts --------------------------------------------------------------------

std::string TimeDate::IsoStringAt(long double jd)
{
    Converter.SetDecimals(Decimals);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double seconds = 0;
    TimeUtility::CalendarOfJulianDay(jd, year, month, day, hour, minute, seconds);
    return Converter.FormatIsoTime(year, month, day, hour, minute, seconds);
}

std::string TimeDate::RunSecondsToIsoString(long double seconds)
{
    long double jd =
        (seconds + RunStart - Reference.CounterSeconds) / 86400.0L + Reference.JulianDay;
    Converter.SetDecimals(Decimals);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double secs = 0;
    TimeUtility::CalendarOfJulianDay(jd, year, month, day, hour, minute, secs);
    return Converter.FormatIsoDateTime(year, month, day, hour, minute, secs);
}

std::string TimeDate::TimeNumbersAt(long double jd)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double seconds = 0;
    TimeUtility::CalendarOfJulianDay(jd, year, month, day, hour, minute, seconds);
    return FormatInt(hour) + " " + FormatInt(minute) + " " +
           FormatGeneral(seconds, 15);
}

std::string TimeDate::DateNumbersAt(long double jd)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double seconds = 0;
    TimeUtility::CalendarOfJulianDay(jd, year, month, day, hour, minute, seconds);
    return FormatInt(year) + " " + FormatInt(month) + " " + FormatInt(day);
}

std::string TimeDate::GetDateDirectoryName()
{
    TimeDateRecord record;
    GetTimeDateRecord(record);
    return FormatDirectoryName(record);
}

std::string TimeDate::GetWeekdayName()
{
    long double w = std::floor(std::fmod(GetJulianDay() + 1.5L, 7.0L));
    if (w >= 0 && w <= 6)
        return kWeekdayNames[static_cast<int>(w)];
    return "Unknown Day";
}

// ---- texts of the system clock -------------------------------------------------------

std::string TimeDate::GetSystemDateText()
{
    platform::CalendarTime local = systemClock_->LocalTime();
    return FormatInt(local.month) + "/" + FormatInt(local.day) + "/" +
           FormatInt(local.year);
}

std::string TimeDate::GetSystemTimeTextRounded()
{
    platform::CalendarTime local = systemClock_->LocalTime();
    int hundredths = local.nanosecond / 10'000'000;
    int second = local.second;
    if (hundredths >= 20 && second < 59)
        second += 1;
    return FormatInt(local.hour) + ":" + FormatInt(local.minute) + ":" +
           FormatInt(second);
}

} // namespace core
