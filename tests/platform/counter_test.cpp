#include "platform/counter.h"

#include <ctime>

#include <gtest/gtest.h>

namespace platform {
namespace {

// Elapsed seconds of a counter and of CLOCK_MONOTONIC_RAW over one sleep.
void ElapsedOverSleep(Counter& counter, long double& counterSeconds, long double& rawSeconds)
{
    MonotonicRawCounter raw;
    int64_t c0 = counter.Ticks();
    int64_t r0 = raw.Ticks();
    timespec pause{0, 30'000'000};
    nanosleep(&pause, nullptr);
    counterSeconds = TicksToSeconds(counter, counter.Ticks() - c0);
    rawSeconds = TicksToSeconds(raw, raw.Ticks() - r0);
}

TEST(SystemCounter, IsTheTscWhenInvariantElseMonotonicRaw)
{
    auto counter = MakeSystemCounter();
    EXPECT_EQ(counter->Name(), HasInvariantTsc() ? "TSC" : "CLOCK_MONOTONIC_RAW");
}

TEST(SystemCounter, RunsForwardAtTheRateItStates)
{
    auto counter = MakeSystemCounter();
    EXPECT_GE(counter->TicksPerSecond(), 1'000'000);
    EXPECT_LE(counter->TicksPerSecond(), 100'000'000'000);

    int64_t previous = counter->Ticks();
    for (int i = 0; i < 100000; ++i) {
        int64_t now = counter->Ticks();
        ASSERT_GE(now, previous);
        previous = now;
    }

    long double counterSeconds = 0, rawSeconds = 0;
    ElapsedOverSleep(*counter, counterSeconds, rawSeconds);
    // A wrong rate shows as a ratio far from 1; the bound is loose so a busy
    // machine cannot trip it.
    EXPECT_NEAR(double(counterSeconds / rawSeconds), 1.0, 0.2);
}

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
    counter.SetStepPerRead(3);
    EXPECT_EQ(counter.Ticks(), 0);
    EXPECT_EQ(counter.Ticks(), 3);
    EXPECT_EQ(counter.Peek(), 6);
    int reads = 0;
    while (counter.Ticks() < 100)
        ++reads;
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
    EXPECT_EQ(counter.WaitCount(), 2);
}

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
    SetCurrentCounter(nullptr);
    EXPECT_EQ(&CurrentCounter(), &system);
}

TEST(CounterConversions, TicksAndSeconds)
{
    VirtualCounter counter(3'000'000'000);
    EXPECT_EQ(SecondsToTicks(counter, 2.5L), 7'500'000'000);
    EXPECT_EQ(SecondsToTicks(counter, -1.0L), -3'000'000'000);
    EXPECT_DOUBLE_EQ(double(TicksToSeconds(counter, 1'500'000'000)), 0.5);
}

} // namespace
} // namespace platform
