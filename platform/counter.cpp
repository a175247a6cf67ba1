/*
 * Supplies the program's time stamps and converts ticks to seconds and back. The system counter is
 * chosen once, on first use: the TSC if the kernel itself runs on it and its rate could be
 * measured, otherwise CLOCK_MONOTONIC_RAW. A counter placed in the atomic slot takes precedence,
 * and CurrentCounter looks there on each call. Ticks mean something only with the rate of the
 * counter that gave them, so stamps from before and after a change must not be mixed.
 */
#include "platform/counter.h"

#include <cmath>
#include <ctime>

#include <cpuid.h>
#include <x86intrin.h>

#include "platform/current_slot.h"
#include "platform/file_door.h"

namespace platform {

namespace {

int64_t MonotonicRawNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

inline int64_t ReadTsc()
{
    // lfence keeps rdtsc from being executed ahead of earlier loads, so the
    // stamp belongs to the point where the program reads it.
    _mm_lfence();
    return int64_t(__rdtsc());
}

// Brackets one CLOCK_MONOTONIC_RAW read between two TSC reads and returns
// both, taking the mean of the TSC pair so the reads stand at one instant.
void ReadPair(int64_t& tsc, int64_t& ns)
{
    int64_t a = ReadTsc();
    ns = MonotonicRawNanoseconds();
    int64_t b = ReadTsc();
    // Adding half the difference avoids the sum a + b, which could overflow.
    tsc = a + (b - a) / 2;
}

int64_t MeasureTscRate()
{
    int64_t tsc0 = 0, ns0 = 0, tsc1 = 0, ns1 = 0;
    ReadPair(tsc0, ns0);
    timespec pause{0, 20'000'000};
    // An interrupted sleep writes the remaining time back into pause, so the loop sleeps only the
    // rest.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, &pause) != 0) {
    }
    ReadPair(tsc1, ns1);
    // Divides by the time that really passed, so oversleeping does no harm: 60,000,000 ticks in
    // 20,000,000 ns give 3,000,000,000 per second.
    long double rate = (long double)(tsc1 - tsc0) * 1e9L / (long double)(ns1 - ns0);
    return int64_t(std::llround(rate));
}

// Read on every stamp, so no lock (the slot is an atomic pointer), and the
// system counter built once.
CurrentSlot<Counter> currentCounter;

const CounterChoice& SystemChoice()
{
    static const CounterChoice choice = ChooseSystemCounter();
    return choice;
}

Counter& SystemCounter() { return *SystemChoice().counter; }

} // namespace

TscCounter::TscCounter() : ticksPerSecond_(MeasureTscRate()) {}

int64_t TscCounter::Ticks() { return ReadTsc(); }

int64_t MonotonicRawCounter::Ticks() { return MonotonicRawNanoseconds(); }

int64_t MonotonicCounter::Ticks()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

VirtualCounter::VirtualCounter(int64_t ticksPerSecond, int64_t start)
    : now_(start), ticksPerSecond_(ticksPerSecond)
{
}

// Returns the time before the step is added: from 100 with a step of 5, successive reads give 100,
// 105, 110.
int64_t VirtualCounter::Ticks() { return now_.fetch_add(step_.load()); }

void VirtualCounter::AdvanceSeconds(long double seconds)
{
    now_.fetch_add(int64_t(std::llround(seconds * (long double)ticksPerSecond_)));
}

int64_t VirtualCounter::WaitUntil(int64_t due)
{
    waits_.fetch_add(1);
    int64_t now = now_.load();
    // Moves the time forward to due, never back. A failed exchange reloads now, so the loop also
    // ends when another thread has already passed due. From 50, a due of 80 returns 80 and a due
    // of 30 returns 50.
    while (now < due && !now_.compare_exchange_weak(now, due)) {
    }
    return now < due ? due : now;
}

bool HasInvariantTsc()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // The highest extended leaf is asked for first, because leaf 0x80000007 means nothing on a
    // processor that lacks it. Bit 8 of its EDX reports the invariant TSC.
    if (__get_cpuid_max(0x80000000, nullptr) < 0x80000007)
        return false;
    if (!__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx))
        return false;
    return (edx & (1u << 8)) != 0;
}

std::string KernelClocksource(const std::string& path)
{
    std::string name;
    // An empty name stands for a failed read as well as a blank first line; ChooseSystemCounter
    // treats both as unreadable.
    if (ReadFileHead(path, name, 256) != FileRead::Read)
        return "";
    name = name.substr(0, name.find_first_of("\r\n"));
    while (!name.empty() && name.back() == ' ')
        name.pop_back();
    return name;
}

CounterChoice ChooseSystemCounter(const std::string& clocksourcePath)
{
    CounterChoice choice;
    const std::string source = KernelClocksource(clocksourcePath);
    if (source == "tsc") {
        auto tsc = std::make_unique<TscCounter>();
        // A rate of 0 would make TicksToSeconds divide by zero.
        if (tsc->TicksPerSecond() > 0) {
            choice.counter = std::move(tsc);
            choice.why = "Counter: TSC, the kernel keeps its time by tsc";
            return choice;
        }
        choice.why = "Counter: CLOCK_MONOTONIC_RAW, the TSC's rate could not be measured";
    } else if (source.empty()) {
        choice.why = "Counter: CLOCK_MONOTONIC_RAW, the kernel's clocksource cannot be read from " + clocksourcePath;
    } else {
        choice.why = "Counter: CLOCK_MONOTONIC_RAW, the kernel keeps its time by " + source +
                     ", not by tsc: the TSC is not trusted";
    }
    choice.counter = std::make_unique<MonotonicRawCounter>();
    return choice;
}

std::unique_ptr<Counter> MakeSystemCounter() { return ChooseSystemCounter().counter; }

Counter& MonotonicRawSystemCounter()
{
    static MonotonicRawCounter counter;
    return counter;
}

bool LeaveTscForMonotonicRaw()
{
    // An installed counter is left alone, so a second call returns false too. The slot is tested
    // first, which avoids building the system counter needlessly.
    if (currentCounter.Get() != nullptr || SystemCounter().Name() != "TSC")
        return false;
    currentCounter.Set(&MonotonicRawSystemCounter());
    return true;
}

std::string CurrentCounterWhy()
{
    Counter* installed = currentCounter.Get();
    return installed ? "Counter: " + installed->Name() + ", put in place of the system counter" : SystemChoice().why;
}

Counter& CurrentCounter()
{
    Counter* installed = currentCounter.Get();
    return installed ? *installed : SystemCounter();
}

// A null pointer brings the system counter back. The slot holds a bare pointer, so the counter
// must live for as long as it is installed.
void SetCurrentCounter(Counter* counter) { currentCounter.Set(counter); }

// Remembers what was installed, null included, so nested scopes restore correctly if they end in
// reverse order.
ScopedCounter::ScopedCounter(Counter& counter) : previous_(currentCounter.Exchange(&counter)) {}

ScopedCounter::~ScopedCounter() { SetCurrentCounter(previous_); }

long double TicksToSeconds(const Counter& counter, int64_t ticks)
{
    return (long double)ticks / (long double)counter.TicksPerSecond();
}

int64_t SecondsToTicks(const Counter& counter, long double seconds)
{
    // Rounds to the nearest tick instead of cutting off: 0.0016 s at 1000 ticks per second gives
    // 2, not 1.
    return int64_t(std::llround(seconds * (long double)counter.TicksPerSecond()));
}

} // namespace platform
