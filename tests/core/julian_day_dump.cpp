// Prints our Julian days and calendar values for the lines given on standard
// input, so that tests/core/julian_day_check.py can hold them against an
// independent implementation. One request per line:
//   date Y M D h m s   -> "jd <TimeUtility> <TCalcTimeDate> <seconds since 2005>"
//                         (s with at most two decimals, the header's hundredths)
//   cal JD             -> "cal Y M D h m s" (TimeUtility::CalendarOfJulianDay)
//                         and "rec Y M D h m s" (TCalcTimeDate::JulianDayToRecord,
//                         seconds with hundredths and the thousandths remainder)
//   secs S             -> "secs Y M D h m s" (TimeUtility::CalendarOfSeconds)

#include <charconv>
#include <cmath>
#include <iostream>
#include <sstream>
#include <string>

#include "core/calc_time_date.h"
#include "core/my_time_date.h"

namespace {

std::string Fixed(long double value, int decimals)
{
    char buf[80];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, res.ptr);
}

long double ParseReal(const std::string& text)
{
    long double value = 0.0L;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

} // namespace

int main()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        if (kind == "date") {
            int y, mo, d, h, mi;
            std::string secondsText;
            in >> y >> mo >> d >> h >> mi >> secondsText;
            long double seconds = ParseReal(secondsText);
            core::CalcTimeDateRecord record;
            record.year = y;
            record.month = mo;
            record.day = d;
            record.hour = h;
            record.minute = mi;
            long long hundredths = std::llround(seconds * 100.0L);
            record.second = static_cast<int>(hundredths / 100);
            record.hundredths = static_cast<int>(hundredths % 100);
            std::cout << "jd " << Fixed(core::TimeUtility::JulianDay(y, mo, d, h, mi, seconds), 10)
                      << ' ' << Fixed(core::TCalcTimeDate::JulianDay(record), 10) << ' '
                      << Fixed(core::TimeUtility::SecondsSince2005(y, mo, d, h, mi, seconds), 6)
                      << '\n';
        } else if (kind == "cal") {
            std::string jdText;
            in >> jdText;
            long double jd = ParseReal(jdText);
            int y, mo, d, h, mi;
            long double s;
            core::TimeUtility::CalendarOfJulianDay(jd, y, mo, d, h, mi, s);
            std::cout << "cal " << y << ' ' << mo << ' ' << d << ' ' << h << ' ' << mi << ' '
                      << Fixed(s, 9) << '\n';
            core::CalcTimeDateRecord r;
            core::TCalcTimeDate::JulianDayToRecord(jd, r);
            long double rs = r.second + r.hundredths * 0.01L + r.thousandthsRemainder * 0.001L;
            std::cout << "rec " << r.year << ' ' << r.month << ' ' << r.day << ' ' << r.hour << ' '
                      << r.minute << ' ' << Fixed(rs, 9) << '\n';
        } else if (kind == "secs") {
            std::string secondsText;
            in >> secondsText;
            int y, mo, d, h, mi;
            long double s;
            core::TimeUtility::CalendarOfSeconds(ParseReal(secondsText), y, mo, d, h, mi, s);
            std::cout << "secs " << y << ' ' << mo << ' ' << d << ' ' << h << ' ' << mi << ' '
                      << Fixed(s, 9) << '\n';
        } else if (!kind.empty()) {
            std::cerr << "unknown request: " << line << '\n';
            return 2;
        }
    }
    return 0;
}
