/*
 * Turns tick counts into calendar times with a stored frequency and start, and pushes that time
 * into the system clock. Setting the clock reads the counter, converts the reading through
 * TimeAtCounter, shifts it and hands calendar fields to the platform clock. The conversion needs a
 * positive, finite frequency; measuring one returns it without changing the object, so the caller
 * has to pass it to SetFrequency first.
 */
#include "core/rdtsc_datetime.h"

#include <cmath>

#include "core/frequency_measurement.h"
#include "platform/counter.h"

namespace core {

namespace {

// Seconds from 1970-01-01 to 2005-01-01 00:00, the origin of MyTimeDate.
constexpr long double kUnixSecondsAt2005 = 1104537600.0L;

} // namespace

MyRDTSC_DateTime::MyRDTSC_DateTime() = default;

MyRDTSC_DateTime::MyRDTSC_DateTime(long double counter, const MyTimeDate& time, long double start,
                                   long double frequency, int minutesAheadUT)
    : counter_(counter), time_(time), start_(start), frequency_(frequency),
      minutesAheadUT_(minutesAheadUT)
{
}

long double MyRDTSC_DateTime::ReadCounter()
{
    return static_cast<long double>(platform::CurrentCounter().Ticks());
}

long double MyRDTSC_DateTime::CounterSecondsAt(long double frequency)
{
    return ReadCounter() / frequency;
}

MyTimeDate MyRDTSC_DateTime::TimeAtCounter(long double ticks) const
{
    // A record whose frequency was never set would give an infinite time.
    if (!std::isfinite(frequency_) || frequency_ <= 0)
        return MyTimeDate(start_, 3);
    // The start is turned into ticks before the one division: 2000 ticks at 1000 Hz with start 5
    // give (2000 + 5000) / 1000 = 7 s.
    return MyTimeDate((ticks + start_ * frequency_) / frequency_, 3);
}

MyTimeDate MyRDTSC_DateTime::GetSystemTimerTime()
{
    platform::CalendarTime local = platform::CurrentSystemClock().LocalTime();
    // The integer division drops everything below a hundredth, without rounding: 987654321 ns
    // gives 98, so 0.98 s.
    long double seconds = local.second + (local.nanosecond / 10'000'000) * 0.01L;
    return MyTimeDate(local.year, local.month, local.day, local.hour, local.minute, seconds);
}

platform::ClockSetResult MyRDTSC_DateTime::SetSystemTimer(int minutesAheadUT, int setTime,
                                                          int setDate, long double offsetSeconds,
                                                          platform::ClockSetRequest request)
{
    if (!setTime && !setDate)
        return {platform::ClockSetStatus::Skipped, {}};
    // The shift uses the minutes passed in, not the stored minutesAheadUT_: 1000 s with offset 0.5
    // and 60 minutes gives 4600.5 s.
    long double t = TimeAtCounter(ReadCounter()).GetSeconds() + offsetSeconds +
                    minutesAheadUT * 60.0L;
    // The local fields of that time, split at full resolution (the seconds
    // count in local time, so they are read as if they were UTC).
    long double unixSeconds = kUnixSecondsAt2005 + t;
    platform::CalendarTime wanted = platform::UtcFieldsOfSeconds(unixSeconds);

    platform::SystemClock& clock = platform::CurrentSystemClock();
    // With both flags set the clock is not read; otherwise one reading supplies all the kept
    // fields, so they belong to the same moment.
    if (!setTime || !setDate) {
        platform::CalendarTime shown = clock.LocalTime();
        if (!setDate) {
            wanted.year = shown.year;
            wanted.month = shown.month;
            wanted.day = shown.day;
        } else {
            wanted.hour = shown.hour;
            wanted.minute = shown.minute;
            wanted.second = shown.second;
            wanted.nanosecond = shown.nanosecond;
        }
    }
    return clock.SetLocal(wanted, request);
}

long double MyRDTSC_DateTime::MeasureFrequency()
{
    // The inner, shorter run is evaluated first, and its result is the starting frequency of the
    // longer one.
    return MeasureFrequencyOver(0.2L, MeasureFrequencyOver(0.01L, 866000000.0L));
}

long double MyRDTSC_DateTime::MeasureFrequencyOver(long double duration,
                                                   long double startFrequency)
{
    platform::Counter& counter = platform::CurrentCounter();
    return MeasureCounterFrequency(counter, PerformanceCounterFor(counter), duration,
                                         startFrequency)
        .frequency;
}

} // namespace core
