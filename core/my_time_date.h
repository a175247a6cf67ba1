#pragma once
// Time values of the clock and the GPS part: calendar dates against Julian
// days and against seconds since 2005-01-01 00:00, and the ISO-style texts
// of them.
//
// The seconds count in whatever time scale the calendar values were given
// in (UT from the GPS receiver, local time from the PC clock); nothing here
// converts between zones. All arithmetic is done in long double, the
// program's extended type.

#include <string>

namespace core {

// Calendar conversions and texts. Holds only the number of decimals that the
// seconds of its texts get.
class TimeUtility {
public:
    TimeUtility() = default;
    explicit TimeUtility(int decimals) : decimals_(decimals) {}

    void SetDecimals(int n) { decimals_ = n; }
    int GetDecimals() const { return decimals_; }

    // Julian day of a calendar date and time (Meeus). Dates before
    // 1582-10-15 are in the Julian calendar, from that day on Gregorian.
    static long double JulianDay(int year, int month, int day, int hour, int minute,
                                 long double seconds);
    // The inverse of JulianDay. The seconds are not rounded and not carried,
    // so a time a hair below a whole minute comes back as 59.99999...
    static void CalendarOfJulianDay(long double jd, int& year, int& month, int& day,
                                    int& hour, int& minute, long double& seconds);

    // Seconds since 2005-01-01 00:00 of a date and time in the Gregorian
    // calendar (also before 1582), with its century leap-day rule, so 2100
    // has no 29 February.
    static long double SecondsSince2005(int year, int month, int day, int hour, int minute,
                                        long double seconds);
    // The inverse of SecondsSince2005. Seconds within 1e-10 of a full minute
    // are carried into the minute (and on into hour and date); the seconds
    // may then be a tiny negative number.
    static void CalendarOfSeconds(long double seconds, int& year, int& month, int& day,
                                  int& hour, int& minute, long double& secondsOut);

    // "YYYY-MM-DDThh:mm:ss.sss" with this object's decimals; the year is
    // padded with blanks to four characters. Seconds that round up to 60 are
    // carried into the minute (and further), so the seconds field always
    // reads 00..59 with two integer digits.
    std::string FormatIsoDateTime(int year, int month, int day, int hour, int minute,
                                  long double seconds) const;
    // "hh:mm:ss.sss" with this object's decimals; the date arguments only
    // serve the carry of seconds that round up to 60.
    std::string FormatIsoTime(int year, int month, int day, int hour, int minute,
                              long double seconds) const;

    // x rounded to n decimals; an exact half goes down, also for negative
    // numbers (2.5 -> 2, -2.5 -> -3).
    static long double RoundToDecimals(long double x, int n);

    // The whole-day part of the conversions, in integers so that no month
    // or century boundary depends on how a constant rounds. The day number
    // is the Julian day of the date's noon (the Julian day of 0h is the day
    // number - 0.5). With `gregorian` false the date is read in the Julian
    // calendar.
    static long long DayNumberOfDate(int year, int month, int day, bool gregorian);
    // The inverse: Julian calendar below day number 2299161 (1582-10-15),
    // Gregorian from there on, or Gregorian throughout when asked.
    static void DateOfDayNumber(long long dayNumber, int& year, int& month, int& day,
                                bool gregorianThroughout = false);

private:
    int decimals_ = 3;
};

// A time value: seconds since 2005-01-01 00:00 (negative before), with the
// number of decimals of its text.
class MyTimeDate : public TimeUtility {
public:
    MyTimeDate() = default;
    explicit MyTimeDate(long double seconds) : seconds_(seconds) {}
    MyTimeDate(long double seconds, int decimals) : TimeUtility(decimals), seconds_(seconds) {}
    MyTimeDate(int year, int month, int day, int hour, int minute, long double seconds);
    MyTimeDate(const MyTimeDate&) = default;
    // Copies seconds and decimals.
    MyTimeDate& operator=(const MyTimeDate&) = default;

    void SetFromCalendar(int year, int month, int day, int hour, int minute,
                         long double seconds);
    void GetComponents(int& year, int& month, int& day, int& hour, int& minute,
                       long double& seconds) const;
    // "YYYY-MM-DDThh:mm:ss.sss" with the value's decimals.
    std::string ToString() const;
    long double GetSeconds() const { return seconds_; }

    MyTimeDate& operator-=(long double seconds);
    // Adds one second; returns the value before.
    MyTimeDate operator++(int);

    // Each two-operand operator gives a new value with 3 decimals, whatever
    // the decimals of its operands.
    MyTimeDate operator+(const MyTimeDate& other) const;
    MyTimeDate operator-(const MyTimeDate& other) const;
    MyTimeDate operator+(long double seconds) const;
    MyTimeDate operator-(long double seconds) const;
    MyTimeDate operator*(long double factor) const;
    MyTimeDate operator/(long double divisor) const;

private:
    long double seconds_ = 0.0L;
};

// A number of seconds minus a value's seconds (3 decimals).
MyTimeDate operator-(long double seconds, const MyTimeDate& value);

} // namespace core
