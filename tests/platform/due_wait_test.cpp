#include "platform/due_wait.h"

#include <atomic>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>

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

TEST(DueWait, ThePrimeRunsOnceBeforeTheStampAndNeverForAPassedDueTick)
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
        // The prime runs once, before the stamp is read: in the last
        // stretch, or, for a real wait woken past the due tick (a starved
        // machine), right after the wake-up. A real wait that began past
        // the due tick (held up for 5 ms before it) runs none.
        EXPECT_LE(runs, 1);
        if (&counter == &virt) {
            EXPECT_EQ(runs, 1);
            EXPECT_LT(primedAt, due);
        }
        if (runs == 1) EXPECT_LE(primedAt, stamp);
        // The virtual counter primes before its jump; a real one in the
        // last stretch or later.
        if (&counter == &raw && runs == 1) EXPECT_GE(primedAt, due - kDuePrimeLeadNanoseconds);

        runs = 0;
        WaitForDue(counter, counter.Ticks() - 1, kDueWaitSpinNanoseconds, prime);
        EXPECT_EQ(runs, 0);
    }
}

// The stop every wait takes: a wait of any length ends soon after the stop,
// before its due tick; the bound allows a loaded machine (the promise is
// a fifth of a second).
TEST(DueWait, TheStopEndsAWaitOfAnyLengthAndOnlyAWaitThatTakesIt)
{
    struct Case {
        const char* name;
        bool endAsked;  // else the image's stop
        long double seconds;
    };
    const Case cases[] = {
        {"end asked, 60 s", true, 60.0L},
        {"image stop, 60 s", false, 60.0L},
        {"end asked, 1000 s", true, 1000.0L},
        {"image stop, 1000 s", false, 1000.0L},
    };
    MonotonicRawCounter raw;
    auto system = MakeSystemCounter();
    for (Counter* counter : {static_cast<Counter*>(&raw), system.get()}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(counter->Name()) + ": " + c.name);
            std::atomic<int> imageStop{0};
            std::atomic<bool> began{false};
            const int64_t due = counter->Ticks() + SecondsToTicks(*counter, c.seconds);
            int64_t stamp = 0;
            std::thread waiter([&] {
                WaitStopScope scope(&imageStop);
                began = true;
                stamp = WaitForDue(*counter, due);
            });
            while (!began)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            const auto stopped = std::chrono::steady_clock::now();
            if (c.endAsked)
                SetEndAsked(true);
            else
                imageStop = 1;
            waiter.join();
            const auto took = std::chrono::steady_clock::now() - stopped;
            SetEndAsked(false);
            EXPECT_LT(stamp, due);
            EXPECT_LT(took, std::chrono::seconds(5));
        }
    }

    // Outside a scope the end asked changes no wait: a clock measurement
    // runs to its end.
    SetEndAsked(true);
    const int64_t due = raw.Ticks() + SecondsToTicks(raw, 0.12L);
    EXPECT_GE(WaitForDue(raw, due), due);
    EXPECT_FALSE(WaitStopped());
    // Inside one a stop already there ends the wait at once, and the
    // stoppable form takes it by itself.
    {
        WaitStopScope scope;
        EXPECT_TRUE(WaitStopped());
        const int64_t far = raw.Ticks() + SecondsToTicks(raw, 1000.0L);
        EXPECT_LT(WaitForDue(raw, far), far);
    }
    const int64_t far = raw.Ticks() + SecondsToTicks(raw, 1000.0L);
    EXPECT_LT(WaitForDueOrStop(raw, far), far);
    SetEndAsked(false);
    // A scope ends with its block: the thread's next wait is whole again.
    std::atomic<int> imageStop{1};
    {
        WaitStopScope scope(&imageStop);
        EXPECT_TRUE(WaitStopped());
    }
    EXPECT_FALSE(WaitStopped());
}

} // namespace
} // namespace platform
