/*
 * Checks the tick counters behind the program's timing, both those that follow the machine and the
 * virtual one that a test moves by hand. The choice of system counter is tested with files that
 * imitate the kernel's clocksource entry, and its rate by comparison with CLOCK_MONOTONIC_RAW over
 * a short sleep. The virtual counter is checked for exact tick values, since nothing but calls on
 * it changes its time. The last tests cover the process-wide current counter, which can be
 * replaced and restored, and the conversion between ticks and seconds.
 */
#include "platform/counter.h"

#include <cstdio>
#include <ctime>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Elapsed seconds of a counter and of CLOCK_MONOTONIC_RAW over one sleep.
void ElapsedOverSleep(Counter& counter, long double& counterSeconds, long double& rawSeconds)
{
    MonotonicRawCounter raw;
    // Both counters are read in the same order before and after the sleep, so their intervals are
    // nearly the same. The ratio therefore does not depend on how long the 30 ms sleep really
    // takes.
    int64_t c0 = counter.Ticks();
    int64_t r0 = raw.Ticks();
    timespec pause{0, 30'000'000};
    nanosleep(&pause, nullptr);
    counterSeconds = TicksToSeconds(counter, counter.Ticks() - c0);
    rawSeconds = TicksToSeconds(raw, raw.Ticks() - r0);
}

TEST(SystemCounter, IsTheTscOnlyWhileTheKernelKeepsItsTimeByIt)
{
    auto counter = MakeSystemCounter();
    EXPECT_EQ(counter->Name(), KernelClocksource() == "tsc" ? "TSC" : "CLOCK_MONOTONIC_RAW");
    // The kernel's own file, where the machine has it, is read.
    if (std::ifstream(kKernelClocksourceFile).good()) EXPECT_NE(KernelClocksource(), "");
}

// The clocksource file as the kernel writes it (or none at all): the TSC
// only for `tsc`, and the choice says why in words that name the source.
TEST(SystemCounter, FollowsTheClocksourceTheKernelNames)
{
    const std::string folder = ::testing::TempDir();
    struct Row {
        const char* name;
        const char* content;  // nullptr: no file
        const char* counter;
        const char* why;
    };
    // The name must match as a whole, with or without a line end: tsc-early begins with tsc and
    // still selects the raw clock.
    const Row rows[] = {
        {"tsc", "tsc\n", "TSC", "Counter: TSC, the kernel keeps its time by tsc"},
        {"kvm-clock", "kvm-clock\n", "CLOCK_MONOTONIC_RAW",
         "Counter: CLOCK_MONOTONIC_RAW, the kernel keeps its time by kvm-clock, not by tsc: the TSC is not trusted"},
        {"hpet without a line end", "hpet", "CLOCK_MONOTONIC_RAW",
         "Counter: CLOCK_MONOTONIC_RAW, the kernel keeps its time by hpet, not by tsc: the TSC is not trusted"},
        {"tsc-early, the boot's", "tsc-early\n", "CLOCK_MONOTONIC_RAW",
         "Counter: CLOCK_MONOTONIC_RAW, the kernel keeps its time by tsc-early, not by tsc: the TSC is not trusted"},
        {"no file", nullptr, "CLOCK_MONOTONIC_RAW", "Counter: CLOCK_MONOTONIC_RAW, the kernel's clocksource cannot be read from "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = folder + "/current_clocksource_" + std::to_string(&row - rows);
        // A file left by an earlier run would otherwise be found in the row that needs none.
        std::remove(path.c_str());
        // The stream closes at the end of this block, so the text is on file before
        // ChooseSystemCounter reads it.
        if (row.content != nullptr) {
            std::ofstream out(path);
            out << row.content;
        }
        const CounterChoice choice = ChooseSystemCounter(path);
        ASSERT_NE(choice.counter, nullptr);
        EXPECT_EQ(choice.counter->Name(), row.counter);
        // Without a file the reason ends with the path that was tried, which is known only at run
        // time and so is appended here.
        EXPECT_EQ(choice.why, row.content != nullptr ? std::string(row.why) : std::string(row.why) + path);
        const int64_t a = choice.counter->Ticks();
        EXPECT_GE(choice.counter->Ticks(), a);
        std::remove(path.c_str());
    }
}

TEST(SystemCounter, RunsForwardAtTheRateItStates)
{
    auto counter = MakeSystemCounter();
    EXPECT_GE(counter->TicksPerSecond(), 1'000'000);
    EXPECT_LE(counter->TicksPerSecond(), 100'000'000'000);

    int64_t previous = counter->Ticks();
    for (int i = 0; i < 100000; ++i) {
        int64_t now = counter->Ticks();
        // Equal readings are allowed, because two reads may fall within one tick; only a step back
        // fails.
        ASSERT_GE(now, previous);
        previous = now;
    }

    long double counterSeconds = 0, rawSeconds = 0;
    ElapsedOverSleep(*counter, counterSeconds, rawSeconds);
    // A wrong rate shows as a ratio far from 1; the bound is loose so a busy
    // machine cannot trip it.
    EXPECT_NEAR(double(counterSeconds / rawSeconds), 1.0, 0.2);
}

// The counter's ticks are the clock's nanoseconds from the same origin. The clock is read first,
// so the ticks may not be smaller, and they must follow within one second.
TEST(SystemCounter, MonotonicRawIsAGigahertzCounter)
{
    MonotonicRawCounter counter;
    EXPECT_EQ(counter.TicksPerSecond(), 1'000'000'000);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    int64_t ns = int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
    int64_t ticks = counter.Ticks();
    EXPECT_GE(ticks, ns);
    EXPECT_LT(ticks - ns, 1'000'000'000);
}

TEST(VirtualCounter, MovesOnlyWhenTold)
{
    VirtualCounter counter(1000, 50);
    EXPECT_EQ(counter.Ticks(), 50);
    EXPECT_EQ(counter.Ticks(), 50);
    counter.Advance(25);
    EXPECT_EQ(counter.Ticks(), 75);
    // At 1000 ticks per second, 1.5 s adds 1500 to the 75 already there. Set, below, may also move
    // the time back.
    counter.AdvanceSeconds(1.5L);
    EXPECT_EQ(counter.Ticks(), 1575);
    counter.Set(7);
    EXPECT_EQ(counter.Ticks(), 7);
    counter.SetTicksPerSecond(2000);
    EXPECT_EQ(counter.TicksPerSecond(), 2000);
}

TEST(VirtualCounter, StepPerReadLetsAPollingLoopEnd)
{
    VirtualCounter counter(1000);
    // A read returns the present value and then adds the step, so the first read still gives 0.
    // Peek shows the value without adding.
    counter.SetStepPerRead(3);
    EXPECT_EQ(counter.Ticks(), 0);
    EXPECT_EQ(counter.Ticks(), 3);
    EXPECT_EQ(counter.Peek(), 6);
    int reads = 0;
    while (counter.Ticks() < 100)
        ++reads;
    // The loop reads 6, 9 and so on up to 99, which is 32 values below 100; the next read gives
    // 102 and ends it.
    EXPECT_EQ(reads, 32);
}

TEST(VirtualCounter, WaitJumpsToTheDueInstantAndNeverBack)
{
    VirtualCounter counter(10'000'000, 1000);
    EXPECT_EQ(counter.WaitUntil(5'000'000'000), 5'000'000'000);
    EXPECT_EQ(counter.Ticks(), 5'000'000'000);
    // A due instant already passed leaves the time where it is.
    EXPECT_EQ(counter.WaitUntil(10), 5'000'000'000);
    EXPECT_EQ(counter.Ticks(), 5'000'000'000);
    // The wait for a past instant returned at once but is counted as well.
    EXPECT_EQ(counter.WaitCount(), 2);
}

// Scopes nest: each one restores the counter that was current when it began, not the system
// counter directly.
TEST(CurrentCounter, CanBeReplacedForAScope)
{
    Counter& system = CurrentCounter();
    VirtualCounter virtualCounter(1000, 42);
    {
        ScopedCounter scoped(virtualCounter);
        EXPECT_EQ(&CurrentCounter(), &virtualCounter);
        EXPECT_EQ(CurrentCounter().Ticks(), 42);
        VirtualCounter inner(1000, 7);
        {
            ScopedCounter nested(inner);
            EXPECT_EQ(&CurrentCounter(), &inner);
        }
        EXPECT_EQ(&CurrentCounter(), &virtualCounter);
    }
    EXPECT_EQ(&CurrentCounter(), &system);
    SetCurrentCounter(&virtualCounter);
    EXPECT_EQ(&CurrentCounter(), &virtualCounter);
    // Passing null brings the system counter back. It must happen before virtualCounter goes out
    // of scope, or the current counter would point to a destroyed object.
    SetCurrentCounter(nullptr);
    EXPECT_EQ(&CurrentCounter(), &system);
}

TEST(CounterConversions, TicksAndSeconds)
{
    // At 3 GHz, 2.5 s is 7.5 billion ticks, more than 32 bits can hold. Negative times keep their
    // sign.
    VirtualCounter counter(3'000'000'000);
    EXPECT_EQ(SecondsToTicks(counter, 2.5L), 7'500'000'000);
    EXPECT_EQ(SecondsToTicks(counter, -1.0L), -3'000'000'000);
    EXPECT_DOUBLE_EQ(double(TicksToSeconds(counter, 1'500'000'000)), 0.5);
}

} // namespace
} // namespace platform
