#include "core/clock_setting.h"

#include "core/my_time_date.h"
#include "core/number_format.h"

namespace core {

namespace {

// Julian day of TDateTime 0 (1899-12-30 0h).
constexpr long double kJulianDayOfTDateTimeZero = 2415018.5L;

}  // namespace

const char* TimeSourceName(TimeSource source)
{
    switch (source) {
    case TimeSource::SystemClock: return "system clock";
    case TimeSource::Hand: return "hand";
    case TimeSource::Sntp: return "SNTP";
    case TimeSource::Gps: return "GPS";
    }
    return "unknown";
}

ClockSetting SystemClockSettingOf(bool synchronised, long double maxError, long double now)
{
    ClockSetting s;
    s.Source = TimeSource::SystemClock;
    s.ReferenceTime = now;
    if (synchronised) {
        s.Synchronised = true;
        s.Stratum = kSystemClockStratum;
        s.ReferenceId = kLocalDaemonReferenceId;
        s.RootDispersion = maxError;
    }
    return s;
}

std::string ClockSetting::Text(long double now) const
{
    int y, mo, d, h, mi;
    long double s;
    TimeUtility::CalendarOfJulianDay(ReferenceTime + kJulianDayOfTDateTimeZero, y, mo, d, h, mi, s);
    return std::string(TimeSourceName(Source)) + ", " +
           (SynchronisedAt(now) ? "synchronised" : "not synchronised") + ", bound " +
           FormatFixed(DispersionAt(now), 12, 6) + " s, set " + TimeUtility(3).FormatIsoDateTime(y, mo, d, h, mi, s);
}

}  // namespace core
