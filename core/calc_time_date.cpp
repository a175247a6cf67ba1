#include "core/calc_time_date.h"

#include <cmath>
#include <string_view>
#include <utility>

#include "core/messages.h"
#include "core/my_time_date.h"
#include "core/number_format.h"

namespace core {

namespace {

const char* const ErrorReadingDate = " Error reading Date ";
const char* const RoundingWarning =
    " Possible rounding error, uning AddSeconds2, control Date and Time sec1   ";

std::string_view Trimmed(std::string_view text)
{
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The characters at `pos` (0-based) of a text taken by position; what lies
// beyond the end is simply missing.
std::string_view Field(std::string_view text, std::size_t pos, std::size_t count)
{
    if (pos >= text.size()) return {};
    return text.substr(pos, count);
}

// A field as a number; a field that is no number (or negative) reads 0.
int FieldValue(std::string_view field)
{
    int value = TextToIntDef(field, 0);
    return value < 0 ? 0 : value;
}

std::string TwoDigits(int value)
{
    std::string text = std::to_string(value);
    if (value >= 0 && value < 10) text.insert(0, 1, '0');
    return text;
}

// The header's dates keep the year in two digits.
int TwoDigitYear(int year) { return ((year % 100) + 100) % 100; }

std::string DateText(const CalcTimeDateRecord& r)
{
    return TwoDigits(r.month) + "/" + TwoDigits(r.day) + "/" + TwoDigits(TwoDigitYear(r.year));
}

// Gregorian from 1582-10-05 on, as the header dates always counted; the
// whole day decides, so every hour of 1582-10-04 stays in the Julian
// calendar.
bool CountsAsGregorian(const CalcTimeDateRecord& r)
{
    if (r.year != 1582) return r.year > 1582;
    if (r.month != 10) return r.month > 10;
    return r.day > 4;
}

void NextDay(CalcTimeDateRecord& r)
{
    long long dayNumber = TimeUtility::DayNumberOfDate(r.year, r.month, r.day, CountsAsGregorian(r));
    TimeUtility::DateOfDayNumber(dayNumber + 1, r.year, r.month, r.day);
}

// "hh:mm:ss" with the second rounded up for hundredths above 50. The carry
// goes on into minute and hour so that no text shows 60 seconds; into the
// date only for a time of day (an hour of 24 or more written by AddSeconds2
// stays within its day). Returns the hour written.
int WholeSecondTexts(CalcTimeDateRecord r, std::string& date, std::string& time,
                     bool carryIntoDate)
{
    bool timeOfDay = r.hour < 24;
    if (r.hundredths > 50) ++r.second;
    if (r.second >= 60) {
        r.second -= 60;
        ++r.minute;
    }
    if (r.minute >= 60) {
        r.minute -= 60;
        ++r.hour;
    }
    if (carryIntoDate && timeOfDay && r.hour >= 24) {
        r.hour -= 24;
        NextDay(r);
    }
    date = DateText(r);
    time = TwoDigits(r.hour) + ":" + TwoDigits(r.minute) + ":" + TwoDigits(r.second);
    return r.hour;
}

void DefaultSink(const std::string& text) { ShowMessage(text); }

} // namespace

int FullYearOfTwoDigits(int year) { return year < 60 ? year + 2000 : year + 1900; }

int FullYearOfDateText(std::string_view yearText)
{
    yearText = Trimmed(yearText);
    int year = FieldValue(yearText);
    if (yearText.size() >= 4) return year;
    // Three digits were written as years since 1900; 100 stands for 2000.
    if (year == 100) year = 0;
    return FullYearOfTwoDigits(year);
}

TCalcTimeDate::TCalcTimeDate() : sink_(DefaultSink) {}

TCalcTimeDate::TCalcTimeDate(MessageSink sink) : sink_(std::move(sink)) {}

void TCalcTimeDate::SetMessageSink(MessageSink sink) { sink_ = std::move(sink); }

void TCalcTimeDate::Show(const std::string& text) const
{
    if (sink_) sink_(text);
}

void TCalcTimeDate::ParseDate(CalcTimeDateRecord& record, const std::string& date)
{
    std::string_view d = Trimmed(date);
    if (d.size() < 8) Show(ErrorReadingDate);
    record.month = FieldValue(Field(d, 0, 2));
    record.day = FieldValue(Field(d, 3, 2));
    std::string_view yearText = d.size() > 8 ? Field(d, 6, std::string_view::npos) : Field(d, 6, 2);
    record.year = FullYearOfDateText(yearText);
}

std::string TCalcTimeDate::ParseTime(CalcTimeDateRecord& record, const std::string& time)
{
    std::string_view t = Trimmed(time);
    if (t.size() < 7) Show(ErrorReadingDate);
    record.hour = FieldValue(Field(t, 0, 2));
    record.minute = FieldValue(Field(t, 3, 2));
    record.second = FieldValue(Field(t, 6, 2));
    record.hundredths = 0;
    record.thousandthsRemainder = 0.0L;
    return std::string(t);
}

void TCalcTimeDate::ParseDateTime(CalcTimeDateRecord& record, const std::string& date,
                                  const std::string& time)
{
    ParseDate(record, date);
    ParseTime(record, time);
}

void TCalcTimeDate::ParseDateTimeHundredths(CalcTimeDateRecord& record, const std::string& date,
                                            const std::string& time)
{
    ParseDate(record, date);
    std::string t = ParseTime(record, time);
    if (t.size() >= 11) record.hundredths = FieldValue(Field(t, 9, 2));
}

void TCalcTimeDate::FormatDateTime(const CalcTimeDateRecord& record, std::string& date,
                                   std::string& time)
{
    WholeSecondTexts(record, date, time, true);
}

void TCalcTimeDate::FormatDateTimeHundredths(const CalcTimeDateRecord& record, std::string& date,
                                             std::string& time)
{
    date = DateText(record);
    time = TwoDigits(record.hour) + ":" + TwoDigits(record.minute) + ":"
           + TwoDigits(record.second) + "." + TwoDigits(record.hundredths);
}

long double TCalcTimeDate::DayFraction(const CalcTimeDateRecord& r)
{
    long double remainder = r.thousandthsRemainder;
    if (!(remainder > -10.1L && remainder < 10.1L)) remainder = 0.0L;
    return r.hour / 24.0L + r.minute / 1440.0L + r.second / 86400.0L + r.hundredths / 8640000.0L
           + remainder / 86400000.0L;
}

long double TCalcTimeDate::JulianDay(CalcTimeDateRecord record)
{
    long long dayNumber = TimeUtility::DayNumberOfDate(record.year, record.month, record.day,
                                                       CountsAsGregorian(record));
    return (static_cast<long double>(dayNumber) - 0.5L) + DayFraction(record)
           - record.minutesAheadUT / 1440.0L;
}

long double TCalcTimeDate::JulianDayOfText(const std::string& date, const std::string& time)
{
    CalcTimeDateRecord record;
    ParseDateTimeHundredths(record, date, time);
    return JulianDay(record);
}

void TCalcTimeDate::JulianDayToRecord(long double jd, CalcTimeDateRecord& record)
{
    long double j = jd + record.minutesAheadUT / 1440.0L + 0.5L;
    long double z = std::floor(j);
    TimeOfDayToRecord(j - z, record);
    long long dayNumber = static_cast<long long>(z);
    if (record.hour >= 24) {
        // Rounded up to the next midnight.
        record.hour -= 24;
        ++dayNumber;
    }
    TimeUtility::DateOfDayNumber(dayNumber, record.year, record.month, record.day);
}

// The time to the nearest hundredth (a remainder of exactly 5 thousandths
// goes down), the rest kept in the record. A rounding up carries on into
// second, minute and hour, so a time a hair below a full minute reads as
// that minute rather than .99 of the second before; a day rounded up to its
// end shows hour 24, which JulianDayToRecord turns into the next date.
void TCalcTimeDate::TimeOfDayToRecord(long double x, CalcTimeDateRecord& r)
{
    long double total = x * 8640000.0L;  // hundredths of the day
    long double whole = std::floor(total);
    long double e = (total - whole) * 10.0L;
    r.thousandthsRemainder = e;
    if (e > 5.0L) {
        whole += 1.0L;
        r.thousandthsRemainder = e - 10.0L;
    }
    long long n = static_cast<long long>(whole);
    r.hour = static_cast<int>(n / 360000);
    n %= 360000;
    r.minute = static_cast<int>(n / 6000);
    n %= 6000;
    r.second = static_cast<int>(n / 100);
    r.hundredths = static_cast<int>(n % 100);
}

long double TCalcTimeDate::SecondsOfDay(const CalcTimeDateRecord& r)
{
    return r.hour * 3600.0L + r.minute * 60.0L + r.second + r.hundredths * 0.01L;
}

void TCalcTimeDate::SplitSecondsOfDay(long double seconds, CalcTimeDateRecord& r)
{
    if (!(seconds >= 0.0L)) {
        // Before midnight: the time of the day before (and 0 for no number).
        seconds = std::isfinite(seconds) ? std::fmod(seconds, 86400.0L) + 86400.0L : 0.0L;
        if (seconds >= 86400.0L) seconds = 0.0L;
    }
    if (seconds > 9.0e15L) seconds = 9.0e15L;
    // Whole hundredths, with a hair of tolerance so that a sum such as
    // 43200 + 0.13 that lands just below .13 still reads .13.
    long long n = static_cast<long long>(std::floor(seconds * 100.0L + 1e-6L));
    r.hour = static_cast<int>(n / 360000);
    n %= 360000;
    r.minute = static_cast<int>(n / 6000);
    n %= 6000;
    r.second = static_cast<int>(n / 100);
    r.hundredths = static_cast<int>(n % 100);
}

int TCalcTimeDate::AddSeconds(std::string& date, std::string& time, long double seconds)
{
    CalcTimeDateRecord r;
    ParseDateTime(r, date, time);
    JulianDayToRecord(JulianDay(r) + seconds / 86400.0L, r);
    FormatDateTime(r, date, time);
    return r.second;
}

int TCalcTimeDate::AddSecondsHundredths(std::string& date, std::string& time, long double seconds)
{
    CalcTimeDateRecord r;
    ParseDateTimeHundredths(r, date, time);
    JulianDayToRecord(JulianDay(r) + seconds / 86400.0L, r);
    FormatDateTimeHundredths(r, date, time);
    return r.second;
}

int TCalcTimeDate::AddSecondsWithinDay(std::string& date, std::string& time, long double seconds,
                                       bool& pastMidnight)
{
    CalcTimeDateRecord r;
    ParseDateTime(r, date, time);
    SplitSecondsOfDay(SecondsOfDay(r) + seconds, r);
    pastMidnight = WholeSecondTexts(r, date, time, false) >= 24;
    return r.second;
}

int TCalcTimeDate::AddSeconds2(std::string& date, std::string& time, long double seconds)
{
    bool pastMidnight = false;
    return AddSecondsWithinDay(date, time, seconds, pastMidnight);
}

// The Julian-day way can lose a hundredth to rounding, the within-the-day way
// cannot pass midnight. Their seconds normally agree; when they do not, the
// within-the-day time is taken unless it has run past midnight, and the
// user is told to check the result.
void TCalcTimeDate::AddSecondsChecked(std::string& date, std::string& time, long double seconds)
{
    std::string date1 = date, time1 = time;
    std::string date2 = date, time2 = time;
    int s1 = AddSeconds(date1, time1, seconds);
    bool pastMidnight = false;
    int s2 = AddSecondsWithinDay(date2, time2, seconds, pastMidnight);
    date = date1;
    if (s1 == s2) {
        time = time1;
        return;
    }
    std::string message = RoundingWarning + FormatInt(s1) + "  sec2 " + FormatInt(s2);
    if (pastMidnight) {
        time = time1;
        message += " h> 23 ";
    } else {
        time = time2;
    }
    Show(message);
}

} // namespace core
