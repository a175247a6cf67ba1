#pragma once
// Measuring the rate of the program's tick counter against a second counter
// of known rate (what the Windows performance counter was to the program:
// CLOCK_MONOTONIC_RAW here). Shared by the program clock and the GPS
// part's counter record.

#include <functional>

#include "platform/counter.h"

namespace core {

// The counter to measure `counter` against: CLOCK_MONOTONIC_RAW when
// `counter` is the TSC, else `counter` itself (CLOCK_MONOTONIC_RAW and the
// virtual counter are their own time base).
platform::Counter& PerformanceCounterFor(platform::Counter& counter);

// Told how far the wait of a measurement has come, in seconds of the wait.
using FrequencyProgress = std::function<void(long double secondsDone, long double secondsTotal)>;

struct FrequencyMeasurement {
    long double frequency = 0.0L;             // ticks of `counter` per second
    long double performanceFrequency = 0.0L;  // ticks per second of the base
};

// Reads the counter, the base counter and the counter again (the mean of the
// two readings stands for the moment of the base reading; the tightest of a
// few such brackets, see ReadCounterPair), waits until the
// counter shows `duration` more seconds at the guessed frequency, brackets a
// second base reading the same way and returns the counter ticks between the
// two moments divided by the base seconds between them. The wait sleeps and
// then spins; `progress` (when set) is called between stretches of it. A
// guess that is not finite and positive is replaced by the counter's own
// nominal rate; when no base time passed the guess comes back.
FrequencyMeasurement MeasureCounterFrequency(platform::Counter& counter,
                                             platform::Counter& performance,
                                             long double duration, long double guess,
                                             const FrequencyProgress& progress = {});

// The counter whose rate is the synchronised system clock's: CLOCK_MONOTONIC
// for the machine's counters (the TSC, CLOCK_MONOTONIC_RAW), else (the
// virtual counter) the counter itself.
platform::Counter& SystemRateCounterFor(platform::Counter& counter);

// One moment read on two counters: `counter` read just before and just
// after one reading of `reference`, their mean standing for its moment; the
// tightest of a few tries, so a preemption between the readings does not
// count.
struct CounterPair {
    long double counterTicks = 0;
    int64_t referenceTicks = 0;
};
CounterPair ReadCounterPair(platform::Counter& counter, platform::Counter& reference);

// Ticks of the counter per second of the reference between two pairs; 0
// when no reference time passed.
long double RateBetween(const CounterPair& from, const CounterPair& to, int64_t referenceTicksPerSecond);

// The first tick at which ticks / frequency - origin >= seconds, computed
// with the same long double arithmetic the clock applies to its readings, so
// the reading a wait ends on always passes the clock's own test.
int64_t FirstTickReaching(long double frequency, long double origin, long double seconds);

} // namespace core
