#include "platform/due_wait.h"

#include <ctime>

#include <gtest/gtest.h>

namespace platform {
namespace {

int64_t ThreadCpuNanoseconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return int64_t(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

TEST(DueWait, RealCountersReturnAtOrAfterTheDueTick)
{
    MonotonicRawCounter raw;
    auto system = MakeSystemCounter();
    for (Counter* counter : {static_cast<Counter*>(&raw), system.get()}) {
        SCOPED_TRACE(counter->Name());
        int64_t due = counter->Ticks() + SecondsToTicks(*counter, 0.005L);
        int64_t stamp = WaitForDue(*counter, due);
        EXPECT_GE(stamp, due);
        EXPECT_GE(counter->Ticks(), stamp);
    }
}

TEST(DueWait, PassedDueReturnsTheCounterNow)
{
    MonotonicRawCounter counter;
    int64_t before = counter.Ticks();
    int64_t stamp = WaitForDue(counter, before - 1'000'000'000);
    EXPECT_GE(stamp, before);
}

TEST(DueWait, SleepsRatherThanSpinsThroughALongWait)
{
    MonotonicRawCounter counter;
    int64_t cpu0 = ThreadCpuNanoseconds();
    int64_t due = counter.Ticks() + 150'000'000;
    EXPECT_GE(WaitForDue(counter, due), due);
    // A spin through the whole wait would cost ~150 ms of processor time.
    EXPECT_LT(ThreadCpuNanoseconds() - cpu0, 75'000'000);
}

TEST(DueWait, VirtualCounterJumpsWithoutWaiting)
{
    VirtualCounter counter(1'000'000, 0);
    ScopedCounter scoped(counter);
    // An hour of virtual time passes at once.
    EXPECT_EQ(WaitForDue(3'600'000'000), 3'600'000'000);
    EXPECT_EQ(WaitSeconds(counter, 0.25L), 3'600'250'000);
    EXPECT_EQ(counter.Ticks(), 3'600'250'000);
    EXPECT_EQ(counter.WaitCount(), 2);
}

} // namespace
} // namespace platform
