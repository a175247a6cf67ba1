#include "core/frequency_measurement.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/due_wait.h"

namespace core {

namespace {

// Stretch of the wait between two progress calls.
constexpr long double kProgressStepSeconds = 0.1L;

bool Reaches(int64_t tick, long double frequency, long double origin, long double seconds)
{
    return static_cast<long double>(tick) / frequency - origin >= seconds;
}

} // namespace

platform::Counter& PerformanceCounterFor(platform::Counter& counter)
{
    static platform::MonotonicRawCounter monotonicRaw;
    if (counter.Name() == "TSC")
        return monotonicRaw;
    return counter;
}

platform::Counter& SystemRateCounterFor(platform::Counter& counter)
{
    static platform::MonotonicCounter monotonic;
    if (counter.Name() == "TSC" || counter.Name() == "CLOCK_MONOTONIC_RAW")
        return monotonic;
    return counter;
}

CounterPair ReadCounterPair(platform::Counter& counter, platform::Counter& reference)
{
    CounterPair best;
    int64_t bestWidth = -1;
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int64_t a = counter.Ticks();
        const int64_t r = reference.Ticks();
        const int64_t b = counter.Ticks();
        if (bestWidth < 0 || b - a < bestWidth) {
            bestWidth = b - a;
            best.counterTicks = static_cast<long double>(a) + static_cast<long double>(b - a) / 2;
            best.referenceTicks = r;
        }
    }
    return best;
}

long double RateBetween(const CounterPair& from, const CounterPair& to, int64_t referenceTicksPerSecond)
{
    const long double seconds =
        static_cast<long double>(to.referenceTicks - from.referenceTicks) / static_cast<long double>(referenceTicksPerSecond);
    if (!(seconds > 0))
        return 0;
    return (to.counterTicks - from.counterTicks) / seconds;
}

int64_t FirstTickReaching(long double frequency, long double origin, long double seconds)
{
    constexpr long double kLargest = static_cast<long double>(std::numeric_limits<int64_t>::max() / 4);
    long double guess = std::floor((origin + seconds) * frequency);
    if (!(guess < kLargest))  // also NaN: a due time that never comes
        return std::numeric_limits<int64_t>::max() / 4;
    if (guess < 0)
        guess = 0;
    auto tick = static_cast<int64_t>(guess);
    // The product is within a tick or two of the answer; settle it with the
    // reading test itself.
    while (!Reaches(tick, frequency, origin, seconds))
        ++tick;
    while (tick > 0 && Reaches(tick - 1, frequency, origin, seconds))
        --tick;
    return tick;
}

FrequencyMeasurement MeasureCounterFrequency(platform::Counter& counter,
                                             platform::Counter& performance,
                                             long double duration, long double guess,
                                             const FrequencyProgress& progress)
{
    if (!std::isfinite(guess) || guess <= 0)
        guess = static_cast<long double>(counter.TicksPerSecond());
    FrequencyMeasurement result;
    result.performanceFrequency = static_cast<long double>(performance.TicksPerSecond());

    // Each end is the tightest of a few brackets (ReadCounterPair): a turn
    // of the scheduler or of the virtual machine inside one bracket would
    // put its length, microseconds, into a measurement of a fraction of a
    // second, ppm off.
    const CounterPair first = ReadCounterPair(counter, performance);
    const long double start = first.counterTicks / guess;
    const int64_t q1 = first.referenceTicks;

    // The wait, in stretches so a window can be told between them. Only the
    // counter's reading at its end matters, not how the time in between
    // is spent.
    int64_t due = FirstTickReaching(guess, start, duration);
    if (progress) {
        long double nominal = static_cast<long double>(counter.TicksPerSecond());
        long double total = static_cast<long double>(due - counter.Ticks()) / nominal;
        int64_t step = static_cast<int64_t>(kProgressStepSeconds * nominal);
        if (step < 1)
            step = 1;
        progress(0.0L, total);
        for (int64_t now = counter.Ticks(); now < due;) {
            int64_t next = due - now > step ? now + step : due;
            now = platform::WaitForDue(counter, next);
            long double left = static_cast<long double>(due > now ? due - now : 0) / nominal;
            progress(total - left, total);
        }
    } else {
        platform::WaitForDue(counter, due);
    }

    const CounterPair last = ReadCounterPair(counter, performance);
    const long double end = last.counterTicks / guess;
    const int64_t q2 = last.referenceTicks;

    long double baseSeconds = static_cast<long double>(q2) / result.performanceFrequency -
                              static_cast<long double>(q1) / result.performanceFrequency;
    if (!(baseSeconds > 0)) {
        result.frequency = guess;
        return result;
    }
    result.frequency = (end - start) * guess / baseSeconds;
    return result;
}

} // namespace core
