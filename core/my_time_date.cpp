#include "core/my_time_date.h"

#include <cmath>
#include <string>

#include "core/number_format.h"

namespace core {

namespace {

// Day number of 2005-01-01, the origin of the seconds (its 0h is Julian day
// 2453371.5).
constexpr long long DayNumber2005 = 2453372;
// First Gregorian day, 1582-10-15.
constexpr long long FirstGregorianDayNumber = 2299161;

long long FloorDiv(long long a, long long b)
{
    long long q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

long double PowerOfTen(int n)
{
    long double p = 1.0L;
    for (int i = 0; i < n; ++i) p *= 10.0L;
    for (int i = 0; i > n; --i) p /= 10.0L;
    return p;
}

// Whether a calendar date counts as Gregorian in JulianDay: from
// 1582-10-15 on, judged on the year and month after the January/February
// shift as the conversion has always done.
bool IsGregorianDate(int year, int month, int day)
{
    bool janFeb = month == 1 || month == 2;
    int shiftedYear = janFeb ? year - 1 : year;
    int shiftedMonth = janFeb ? month + 12 : month;
    if (shiftedYear != 1582) return shiftedYear > 1582;
    if (shiftedMonth != 10) return shiftedMonth > 10;
    return day >= 15;
}

std::string PadLeft(std::string text, std::size_t width, char fill)
{
    if (text.size() < width) text.insert(0, width - text.size(), fill);
    return text;
}

std::string TwoDigits(int value) { return PadLeft(std::to_string(value), 2, '0'); }

// Seconds already rounded to `decimals`, fixed-point, always with two integer
// digits ("05.250"), no decimal point with 0 decimals.
std::string SecondsText(long double rounded, int decimals)
{
    std::string text = FormatFixed(rounded, 18, decimals < 0 ? 0 : decimals);
    if (rounded < 10.0L) text.insert(0, 1, '0');
    return text;
}

// Rounds the seconds to the decimals of a text and carries a full minute on
// into minute, hour and date, so that no text ever shows 60 seconds.
long double RoundAndCarry(int& year, int& month, int& day, int& hour, int& minute,
                          long double seconds, int decimals)
{
    long double rounded = TimeUtility::RoundToDecimals(seconds, decimals < 0 ? 0 : decimals);
    rounded += 0.0L;  // a tiny negative rest rounds to -0; write it as 0
    if (rounded >= 60.0L) {
        rounded -= 60.0L;
        ++minute;
    }
    if (minute >= 60) {
        minute -= 60;
        ++hour;
    }
    if (hour >= 24) {
        hour -= 24;
        bool gregorian = IsGregorianDate(year, month, day);
        long long next = TimeUtility::DayNumberOfDate(year, month, day, gregorian) + 1;
        TimeUtility::DateOfDayNumber(next, year, month, day);
    }
    return rounded;
}

} // namespace

long long TimeUtility::DayNumberOfDate(int year, int month, int day, bool gregorian)
{
    long long y = year;
    long long m = month;
    if (m == 1 || m == 2) {
        y -= 1;
        m += 12;
    }
    long long b = 0;
    if (gregorian) {
        long long a = FloorDiv(y, 100);
        b = 2 - a + FloorDiv(a, 4);
    }
    // floor(365.25 (y + 4716)) + floor(30.6 (m + 1)) + day + b - 1524.5,
    // plus one half for the noon of the day.
    return FloorDiv(1461 * (y + 4716), 4) + FloorDiv(306 * (m + 1), 10) + day + b - 1524;
}

void TimeUtility::DateOfDayNumber(long long z, int& year, int& month, int& day,
                                  bool gregorianThroughout)
{
    long long a = z;
    if (gregorianThroughout || z >= FirstGregorianDayNumber) {
        // alpha = floor((z - 1867216.25) / 36524.25)
        long long alpha = FloorDiv(4 * z - 7468865, 146097);
        a = z + 1 + alpha - FloorDiv(alpha, 4);
    }
    long long b = a + 1524;
    long long c = FloorDiv(20 * b - 2442, 7305);  // floor((b - 122.1) / 365.25)
    long long d = FloorDiv(1461 * c, 4);          // floor(365.25 c)
    // floor((b - d) / 30.6001): the small excess over 30.6 keeps the last day
    // of March, August and January (b - d = 153, 306, 459) in its own month.
    long long e = FloorDiv(10000 * (b - d), 306001);
    day = static_cast<int>(b - d - FloorDiv(306 * e, 10));
    month = static_cast<int>(e < 14 ? e - 1 : e - 13);
    year = static_cast<int>(month > 2 ? c - 4716 : c - 4715);
}

long double TimeUtility::JulianDay(int year, int month, int day, int hour, int minute,
                                   long double seconds)
{
    bool gregorian = IsGregorianDate(year, month, day);
    long long dayNumber = DayNumberOfDate(year, month, day, gregorian);
    long double dayFraction = hour / 24.0L + minute / 1440.0L + seconds / 86400.0L;
    return (static_cast<long double>(dayNumber) - 0.5L) + dayFraction;
}

void TimeUtility::CalendarOfJulianDay(long double jd, int& year, int& month, int& day,
                                      int& hour, int& minute, long double& seconds)
{
    long double j = jd + 0.5L;
    long double z = std::floor(j);
    long double rest = j - z;
    DateOfDayNumber(static_cast<long long>(z), year, month, day);
    rest *= 24.0L;
    hour = static_cast<int>(rest);
    rest = (rest - hour) * 60.0L;
    minute = static_cast<int>(rest);
    seconds = (rest - minute) * 60.0L;
}

long double TimeUtility::SecondsSince2005(int year, int month, int day, int hour, int minute,
                                          long double seconds)
{
    // Whole days and the time of day are kept apart until the end so that
    // the fraction of a second keeps its precision far from 2005.
    long long days = DayNumberOfDate(year, month, day, true) - DayNumber2005;
    long double timeOfDay = hour * 3600.0L + minute * 60.0L + seconds;
    return static_cast<long double>(days) * 86400.0L + timeOfDay;
}

void TimeUtility::CalendarOfSeconds(long double value, int& year, int& month, int& day,
                                    int& hour, int& minute, long double& seconds)
{
    long double wholeDays = std::floor(value / 86400.0L);
    long double rest = value - wholeDays * 86400.0L;
    if (rest >= 86400.0L) {
        rest -= 86400.0L;
        wholeDays += 1.0L;
    } else if (rest < 0.0L) {
        rest += 86400.0L;
        wholeDays -= 1.0L;
    }
    long long dayNumber = static_cast<long long>(wholeDays) + DayNumber2005;

    hour = static_cast<int>(rest / 3600.0L);
    rest -= hour * 3600.0L;
    minute = static_cast<int>(rest / 60.0L);
    seconds = rest - minute * 60.0L;
    // A time a hair below a full minute counts as that minute.
    if (seconds >= 59.9999999999L) {
        ++minute;
        seconds -= 60.0L;
    }
    if (minute >= 60) {
        ++hour;
        minute -= 60;
    }
    if (hour >= 24) {
        hour -= 24;
        ++dayNumber;
    }
    DateOfDayNumber(dayNumber, year, month, day, true);
}

long double TimeUtility::RoundToDecimals(long double x, int n)
{
    long double p = PowerOfTen(n);
    long double y = x * p;
    long double below = std::floor(y);
    long double r = (y - below > 0.5L) ? std::ceil(y) : below;
    return r / p;
}

std::string TimeUtility::FormatIsoDateTime(int year, int month, int day, int hour, int minute,
                                           long double seconds) const
{
    long double s = RoundAndCarry(year, month, day, hour, minute, seconds, decimals_);
    return PadLeft(std::to_string(year), 4, ' ') + "-" + TwoDigits(month) + "-" + TwoDigits(day)
           + "T" + TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + SecondsText(s, decimals_);
}

std::string TimeUtility::FormatIsoTime(int year, int month, int day, int hour, int minute,
                                       long double seconds) const
{
    long double s = RoundAndCarry(year, month, day, hour, minute, seconds, decimals_);
    return TwoDigits(hour) + ":" + TwoDigits(minute) + ":" + SecondsText(s, decimals_);
}

MyTimeDate::MyTimeDate(int year, int month, int day, int hour, int minute, long double seconds)
    : seconds_(SecondsSince2005(year, month, day, hour, minute, seconds))
{
}

void MyTimeDate::SetFromCalendar(int year, int month, int day, int hour, int minute,
                                 long double seconds)
{
    seconds_ = SecondsSince2005(year, month, day, hour, minute, seconds);
}

void MyTimeDate::GetComponents(int& year, int& month, int& day, int& hour, int& minute,
                               long double& seconds) const
{
    CalendarOfSeconds(seconds_, year, month, day, hour, minute, seconds);
}

std::string MyTimeDate::ToString() const
{
    int year, month, day, hour, minute;
    long double seconds;
    GetComponents(year, month, day, hour, minute, seconds);
    return FormatIsoDateTime(year, month, day, hour, minute, seconds);
}

MyTimeDate& MyTimeDate::operator-=(long double seconds)
{
    seconds_ -= seconds;
    return *this;
}

MyTimeDate MyTimeDate::operator++(int)
{
    MyTimeDate before = *this;
    seconds_ += 1.0L;
    return before;
}

MyTimeDate MyTimeDate::operator+(const MyTimeDate& other) const
{
    return MyTimeDate(seconds_ + other.seconds_);
}

MyTimeDate MyTimeDate::operator-(const MyTimeDate& other) const
{
    return MyTimeDate(seconds_ - other.seconds_);
}

MyTimeDate MyTimeDate::operator+(long double seconds) const { return MyTimeDate(seconds_ + seconds); }

MyTimeDate MyTimeDate::operator-(long double seconds) const { return MyTimeDate(seconds_ - seconds); }

MyTimeDate MyTimeDate::operator*(long double factor) const { return MyTimeDate(seconds_ * factor); }

MyTimeDate MyTimeDate::operator/(long double divisor) const
{
    return MyTimeDate(seconds_ / divisor);
}

MyTimeDate operator-(long double seconds, const MyTimeDate& value)
{
    return MyTimeDate(seconds - value.GetSeconds());
}

} // namespace core
