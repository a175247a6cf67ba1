#pragma once
// The program's tick counter: the time base behind the program clock, the
// line stamps of the read-outs and every due-time wait.
//
// Three sources stand behind one interface:
//  - the processor's time-stamp counter, used only while the kernel keeps
//    its own time by it (its clocksource is `tsc`): a kernel that found the
//    TSC unfit (unsynchronised across processors, stopped or stepped by a
//    suspend or a virtual machine's pause) has said so by taking another;
//  - CLOCK_MONOTONIC_RAW as a 1 GHz counter (what the Windows performance
//    counter with its frequency query was to the program);
//  - a virtual counter for tests, whose time moves only when told to (or
//    when a due-time wait jumps it forward).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

class Counter {
public:
    virtual ~Counter() = default;

    // The counter now, in ticks. Monotonic, never negative.
    virtual int64_t Ticks() = 0;
    // Ticks per second; constant for the life of the counter.
    virtual int64_t TicksPerSecond() const = 0;
    // "TSC", "CLOCK_MONOTONIC_RAW" or "virtual".
    virtual std::string Name() const = 0;

    // Waits until the counter reaches `due` and returns the counter read when
    // the wait ended (at or after `due`; at once when `due` has passed).
    // Real counters sleep, then spin (see platform/due_wait.h); the virtual
    // counter jumps its time to `due`.
    virtual int64_t WaitUntil(int64_t due);
    // The same with the spin before `due` no longer than `spinNanoseconds`
    // (real counters; the virtual counter jumps as above), running `prime`
    // (when given) once shortly before `due` (see platform/due_wait.h).
    virtual int64_t WaitUntilSpinning(int64_t due, int64_t spinNanoseconds,
                                      const std::function<void()>* prime = nullptr);
};

// The processor's time-stamp counter: lfence, then rdtsc. Its rate is
// measured once, at construction, against CLOCK_MONOTONIC_RAW (~20 ms).
class TscCounter final : public Counter {
public:
    TscCounter();
    int64_t Ticks() override;
    int64_t TicksPerSecond() const override { return ticksPerSecond_; }
    std::string Name() const override { return "TSC"; }

private:
    int64_t ticksPerSecond_;
};

// CLOCK_MONOTONIC_RAW in nanoseconds: a 1 GHz counter.
class MonotonicRawCounter final : public Counter {
public:
    int64_t Ticks() override;
    int64_t TicksPerSecond() const override { return 1'000'000'000; }
    std::string Name() const override { return "CLOCK_MONOTONIC_RAW"; }
};

// CLOCK_MONOTONIC in nanoseconds: a 1 GHz counter that runs at the rate of
// the system clock as its time daemon disciplines it (slewed, never
// stepped). The program clock follows its rate (see TimeDate).
class MonotonicCounter final : public Counter {
public:
    int64_t Ticks() override;
    int64_t TicksPerSecond() const override { return 1'000'000'000; }
    std::string Name() const override { return "CLOCK_MONOTONIC"; }
};

// A counter for tests: starts at 0 with 10 MHz unless told otherwise; time
// moves by Advance/Set, by an optional step on every read (so a loop that
// polls the counter ends), and by waits, which jump to the due instant.
// Safe to read from several threads.
class VirtualCounter final : public Counter {
public:
    explicit VirtualCounter(int64_t ticksPerSecond = 10'000'000, int64_t start = 0);

    int64_t Ticks() override;
    int64_t TicksPerSecond() const override { return ticksPerSecond_; }
    std::string Name() const override { return "virtual"; }
    int64_t WaitUntil(int64_t due) override;
    int64_t WaitUntilSpinning(int64_t due, int64_t, const std::function<void()>* prime) override
    {
        if (prime != nullptr && *prime && Ticks() < due) (*prime)();
        return WaitUntil(due);
    }

    void SetTicksPerSecond(int64_t ticksPerSecond) { ticksPerSecond_ = ticksPerSecond; }
    void Set(int64_t ticks) { now_.store(ticks); }
    void Advance(int64_t ticks) { now_.fetch_add(ticks); }
    void AdvanceSeconds(long double seconds);
    // Every Ticks() call adds this many ticks after reading (default 0).
    void SetStepPerRead(int64_t ticks) { step_.store(ticks); }
    // Reads the time without the step of a read.
    int64_t Peek() const { return now_.load(); }
    // How many waits have jumped (or found their due time passed).
    int WaitCount() const { return waits_.load(); }

private:
    std::atomic<int64_t> now_;
    std::atomic<int64_t> step_{0};
    std::atomic<int> waits_{0};
    int64_t ticksPerSecond_;
};

// True when CPUID reports an invariant TSC (leaf 0x80000007, EDX bit 8).
bool HasInvariantTsc();

// Where the kernel names the clocksource it keeps time by.
inline constexpr const char* kKernelClocksourceFile =
    "/sys/devices/system/clocksource/clocksource0/current_clocksource";

// The clocksource the file at `path` names ("tsc", "kvm-clock", ...); ""
// when it cannot be read.
std::string KernelClocksource(const std::string& path = kKernelClocksourceFile);

// The counter of this machine and why it is that one.
struct CounterChoice {
    std::unique_ptr<Counter> counter;
    // "Counter: TSC, the kernel keeps its time by tsc" and the like.
    std::string why;
};

// The counter the kernel trusts: the TSC while the clocksource named in the
// file at `clocksourcePath` is `tsc`, else (another clocksource, or none to
// read) CLOCK_MONOTONIC_RAW, which the kernel keeps continuous whatever its
// clocksource does.
CounterChoice ChooseSystemCounter(const std::string& clocksourcePath = kKernelClocksourceFile);
std::unique_ptr<Counter> MakeSystemCounter();

// CLOCK_MONOTONIC_RAW as one counter for the whole program: what a clock
// counts once the kernel gave up its TSC while the program ran.
Counter& MonotonicRawSystemCounter();

// Puts MonotonicRawSystemCounter in place of the process-wide system counter
// when that is the TSC and no other counter was put in its place; true when
// it did.
bool LeaveTscForMonotonicRaw();

// Why the process-wide counter is the one it is: ChooseSystemCounter's text
// for the system counter (built now when it was not yet), else the name of
// the counter put in its place.
std::string CurrentCounterWhy();

// The process-wide counter the program uses. Built by MakeSystemCounter on
// first use; a test (or the program) may put another in its place. The
// counter passed stays owned by the caller and must outlive its use;
// nullptr goes back to the system counter.
Counter& CurrentCounter();
void SetCurrentCounter(Counter* counter);

// Puts a counter in place for one scope and restores the previous one.
class ScopedCounter {
public:
    explicit ScopedCounter(Counter& counter);
    ~ScopedCounter();
    ScopedCounter(const ScopedCounter&) = delete;
    ScopedCounter& operator=(const ScopedCounter&) = delete;

private:
    Counter* previous_;
};

// Conversions between ticks and seconds of a counter.
long double TicksToSeconds(const Counter& counter, int64_t ticks);
int64_t SecondsToTicks(const Counter& counter, long double seconds);

} // namespace platform
