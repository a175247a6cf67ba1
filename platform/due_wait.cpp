#include "platform/due_wait.h"

#include <cerrno>
#include <ctime>

#include <immintrin.h>

namespace platform {

namespace {

timespec AddNanoseconds(timespec t, int64_t ns)
{
    int64_t total = int64_t(t.tv_nsec) + ns % 1'000'000'000;
    t.tv_sec += time_t(ns / 1'000'000'000 + total / 1'000'000'000);
    total %= 1'000'000'000;
    if (total < 0) {
        total += 1'000'000'000;
        t.tv_sec -= 1;
    }
    t.tv_nsec = long(total);
    return t;
}

std::atomic<bool> endAsked{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// The stop the calling thread's waits take: none outside a scope.
thread_local bool takesStop = false;
thread_local const std::atomic<int>* threadImageStop = nullptr;

} // namespace

void SetEndAsked(bool asked) { endAsked.store(asked, std::memory_order_relaxed); }

bool EndAsked() { return endAsked.load(std::memory_order_relaxed); }

WaitStopScope::WaitStopScope(const std::atomic<int>* imageStop) : active_(takesStop), imageStop_(threadImageStop)
{
    takesStop = true;
    if (imageStop != nullptr)
        threadImageStop = imageStop;
}

WaitStopScope::~WaitStopScope()
{
    takesStop = active_;
    threadImageStop = imageStop_;
}

bool WaitStopped()
{
    if (!takesStop)
        return false;
    return EndAsked() || (threadImageStop != nullptr && threadImageStop->load(std::memory_order_relaxed) != 0);
}

int64_t Counter::WaitUntil(int64_t due) { return SleepThenSpin(*this, due); }

int64_t Counter::WaitUntilSpinning(int64_t due, int64_t spinNanoseconds, const std::function<void()>* prime)
{
    return SleepThenSpin(*this, due, spinNanoseconds, prime);
}

int64_t SleepThenSpin(Counter& counter, int64_t due, int64_t spinNanoseconds, const std::function<void()>* prime)
{
    int64_t now = counter.Ticks();
    if (now >= due)
        return now;
    // A counter that went back (a TSC across a pause of the machine) puts
    // the due instant farther than the wait was long: the wait ends on that
    // reading and its caller, who knows the time, decides anew.
    const int64_t length = due - now;

    // Sleep on CLOCK_MONOTONIC (CLOCK_MONOTONIC_RAW cannot be slept on) to
    // an absolute instant, so a signal that wakes us early resumes towards
    // the same end. The instant comes from the counter's remaining ticks;
    // a measured rate (TSC) is not exact, so a long wait leaves a slack of
    // 1/1000 and sleeps again from a fresh reading. A wait that takes the
    // stop sleeps in slices and looks at the stop before each, so the stop
    // ends it at once however far its due instant lies.
    const bool stoppable = takesStop;
    for (;;) {
        long double remaining =
            (long double)(due - now) * 1e9L / (long double)counter.TicksPerSecond();
        int64_t sleepNs = int64_t(remaining - remaining / 1000) - spinNanoseconds;
        if (sleepNs < 50'000)
            break;
        if (stoppable) {
            if (WaitStopped())
                return now;
            sleepNs = sleepNs < kStopCheckNanoseconds ? sleepNs : kStopCheckNanoseconds;
        }
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        timespec wake = AddNanoseconds(start, sleepNs);
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr) == EINTR) {
            if (stoppable && WaitStopped())
                return counter.Ticks();
        }
        now = counter.Ticks();
        if (now >= due && prime != nullptr && *prime) {
            // Woken past the due tick (a busy machine): the prime still
            // runs, and the stamp is the reading after it, so what follows
            // the stamp runs warm and at its usual distance from it. The
            // wait is late by its wake-up already; the prime adds
            // microseconds.
            (*prime)();
            return counter.Ticks();
        }
        if (now >= due || due - now > length)
            return now;
    }

    if (prime != nullptr && *prime) {
        const int64_t lead = counter.TicksPerSecond() / (1'000'000'000 / kDuePrimeLeadNanoseconds);
        while ((now = counter.Ticks()) < due - lead && due - now <= length)
            _mm_pause();
        if (due - now <= length) {
            (*prime)();
            // Past the due tick already (the thread was held up): the stamp
            // is the reading after the prime, as after a late wake-up.
            if (now >= due)
                return counter.Ticks();
        }
    }

    // The last stretch: spin on the counter itself, so the stamp is the
    // first reading at or after the due tick.
    while ((now = counter.Ticks()) < due && due - now <= length)
        _mm_pause();
    return now;
}

int64_t WaitForDue(Counter& counter, int64_t due) { return counter.WaitUntil(due); }

int64_t WaitForDue(Counter& counter, int64_t due, int64_t spinNanoseconds)
{
    return counter.WaitUntilSpinning(due, spinNanoseconds);
}

int64_t WaitForDue(Counter& counter, int64_t due, int64_t spinNanoseconds, const std::function<void()>& prime)
{
    return counter.WaitUntilSpinning(due, spinNanoseconds, &prime);
}

int64_t WaitForDueOrStop(Counter& counter, int64_t due)
{
    WaitStopScope stop;
    return counter.WaitUntil(due);
}

int64_t WaitForDue(int64_t due) { return WaitForDue(CurrentCounter(), due); }

int64_t WaitSeconds(Counter& counter, long double seconds)
{
    int64_t start = counter.Ticks();
    return counter.WaitUntil(start + SecondsToTicks(counter, seconds));
}

} // namespace platform
