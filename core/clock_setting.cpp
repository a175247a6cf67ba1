/*
 * Builds the record of a clock set from the system clock and turns such records into text. Text
 * takes the verdict and the bound at the asked time, but the date from the record's own instant.
 * GrownSettingText ages a finished text without its record, so it relies on the exact wording Text
 * writes.
 */
#include "core/clock_setting.h"

#include "core/my_time_date.h"
#include "core/number_format.h"

#include <optional>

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
    // Without a sync, maxError is dropped and Stratum stays 0, so SynchronisedAt is false whatever
    // the time.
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

std::string GrownSettingText(const std::string& text, long double seconds)
{
    static const std::string kBound = ", bound ";
    static const std::string kSynchronised = ", synchronised,";
    const std::size_t at = text.find(kBound);
    if (at == std::string::npos)
        return text;
    const std::size_t from = at + kBound.size();
    const std::size_t to = text.find(" s", from);
    if (to == std::string::npos)
        return text;
    const std::optional<long double> bound = TextToFloat(text.substr(from, to - from));
    if (!bound)
        return text;
    // A negative age adds nothing. An hour adds 3600 * 15e-6 = 0.054 s, so 0.960000 becomes
    // 1.014000, past the limit.
    const long double grown = *bound + (seconds > 0 ? seconds * ClockSetting::kRateTolerance : 0.0L);
    std::string out = text.substr(0, from) + FormatFixed(grown, 12, 6) + text.substr(to);
    const std::size_t sync = out.find(kSynchronised);
    // The leading comma and space keep "not synchronised" from matching, so a lost sync is not
    // negated twice. Position at still holds in out, as only text behind it was replaced.
    if (grown > ClockSetting::kSyncBoundLimit && sync != std::string::npos && sync < at)
        out.replace(sync, kSynchronised.size(), ", not synchronised,");
    return out;
}

}  // namespace core
