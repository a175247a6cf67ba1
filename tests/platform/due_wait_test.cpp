#include "platform/due_wait.h"

#include <ctime>
#include <functional>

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

TEST(DueWait, ThePrimeRunsOnceJustBeforeTheDueTickAndNeverForAPassedOne)
{
    struct Case {
        const char* name;
        Counter* counter;
    };
    MonotonicRawCounter raw;
    VirtualCounter virt(1'000'000'000, 0);
    for (const Case& c : {Case{"raw", &raw}, Case{"virtual", &virt}}) {
        SCOPED_TRACE(c.name);
        Counter& counter = *c.counter;
        int runs = 0;
        int64_t primedAt = 0;
        const std::function<void()> prime = [&] {
            ++runs;
            primedAt = counter.Ticks();
        };
        const int64_t due = counter.Ticks() + 5'000'000;
        const int64_t stamp = WaitForDue(counter, due, kDueWaitSpinNanoseconds, prime);
        EXPECT_GE(stamp, due);
        // A real wait woken past the due tick (a starved machine) has no
        // time left for the prime and skips it.
        if (&counter == &virt || runs == 1) {
            EXPECT_EQ(runs, 1);
            EXPECT_LT(primedAt, due);
        }
        // The virtual counter primes before its jump; a real one in the
        // last stretch.
        if (&counter == &raw && runs == 1) EXPECT_GE(primedAt, due - kDuePrimeLeadNanoseconds);
        EXPECT_LE(runs, 1);

        runs = 0;
        WaitForDue(counter, counter.Ticks() - 1, kDueWaitSpinNanoseconds, prime);
        EXPECT_EQ(runs, 0);
    }
}

} // namespace
} // namespace platform
