// The priority names and values, the requests they make of the platform,
// and the Linux priorities on a thread of this test (restored before it
// ends; no other process is touched).

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "app/priority.h"
#include "core/settings.h"
#include "platform/priority.h"

namespace {

// Checks priority handling at three depths: the static tables that turn names into numbers and
// back, TPriority on top of a fake platform, and LinuxPriorities on a real thread. In the middle
// tests a name goes from TSetting through SetImagingPriority and TPriority to the fake, whose
// Requests list keeps what was asked as text, in order. Each of those tests builds its own fake
// first, because TPriority is constructed on it.
struct NameValue {
    const char* name;
    int value;
};

TEST(PriorityTable, NamesAndValuesBothWays)
{
    const NameValue classes[] = {{"NORMAL_PRIORITY_CLASS", 32}, {"IDLE_PRIORITY_CLASS", 64},
                                 {"HIGH_PRIORITY_CLASS", 128}, {"REALTIME_PRIORITY_CLASS", 256}};
    for (const auto& c : classes) {
        EXPECT_EQ(TPriority::PriorityClassValue(c.name), c.value);
        EXPECT_EQ(TPriority::PriorityClassName(c.value), c.name);
    }
    const NameValue threads[] = {{"THREAD_PRIORITY_IDLE", -15},        {"THREAD_PRIORITY_LOWEST", -2},
                                 {"THREAD_PRIORITY_BELOW_NORMAL", -1}, {"THREAD_PRIORITY_NORMAL", 0},
                                 {"THREAD_PRIORITY_ABOVE_NORMAL", 1},  {"THREAD_PRIORITY_HIGHEST", 2},
                                 {"THREAD_PRIORITY_TIME_CRITICAL", 15}};
    for (const auto& t : threads) {
        EXPECT_EQ(TPriority::ThreadPriorityValue(t.name), t.value);
        EXPECT_EQ(TPriority::ThreadPriorityName(t.value), t.name);
    }
    // Exact and case-sensitive.
    EXPECT_EQ(TPriority::PriorityClassValue("normal_priority_class"), -999);
    // The trailing blank alone makes the name unknown: nothing is trimmed. The answer -999 lies
    // outside the values of both tables, so it cannot be taken for a priority.
    EXPECT_EQ(TPriority::ThreadPriorityValue("THREAD_PRIORITY_NORMAL "), -999);
    // 33 lies between 32 and 64, and 3 below between 2 and 15: a value is not rounded to its
    // nearest neighbour.
    EXPECT_EQ(TPriority::PriorityClassName(33), "Error");
    EXPECT_EQ(TPriority::ThreadPriorityName(3), "Error");
}

TEST(Priority, UnknownNameSetsNothing)
{
    platform::FakePriorities fake;
    TPriority priority(fake);
    EXPECT_FALSE(priority.SetPriorityClassByName("HIGH_PRIORITY_CLAS"));
    // A beginning of THREAD_PRIORITY_HIGHEST is not enough to match it.
    EXPECT_FALSE(priority.SetThreadPriorityByName("THREAD_PRIORITY_HIGH"));
    EXPECT_TRUE(fake.Requests.empty());
    // The text comes from the later of the two failed calls and quotes the rejected name.
    EXPECT_NE(priority.LastRefusal().find("THREAD_PRIORITY_HIGH"), std::string::npos);
}

TEST(Priority, ImagingPriorityFromTheSettingsAndBackToDefault)
{
    platform::FakePriorities fake;
    TPriority priority(fake);
    TSetting settings;
    settings.UseThreadPriority = true;
    settings.ThreadPriority = "THREAD_PRIORITY_HIGHEST";
    settings.UsePriorityClass = true;
    settings.PriorityClass = "HIGH_PRIORITY_CLASS";
    EXPECT_EQ(SetImagingPriority(settings, priority), 1);
    EXPECT_EQ(priority.GetThreadPriority(), 2);
    EXPECT_EQ(priority.GetPriorityClass(), 128);

    EXPECT_TRUE(priority.SetDefault());
    EXPECT_EQ(priority.GetThreadPriority(), 0);
    EXPECT_EQ(priority.GetPriorityClass(), 32);
    // The thread is asked for before the process, and SetDefault makes one request for both. The
    // fake notes the platform's own levels: thread value 2 appears as 5 and class value 128 as 2.
    EXPECT_EQ(fake.Requests, (std::vector<std::string>{"thread 5", "process 2", "default"}));
}

TEST(Priority, RefusalIsToldAndOnlyTheGrantedPartCounts)
{
    platform::FakePriorities fake;
    fake.RefuseProcess(platform::ProcessPriority::Realtime);
    TPriority priority(fake);
    TSetting settings;
    settings.UseThreadPriority = true;
    settings.ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";
    settings.UsePriorityClass = true;
    settings.PriorityClass = "REALTIME_PRIORITY_CLASS";
    std::string refusals;
    // The result is 0 although the thread part was granted: 1 needs both parts.
    EXPECT_EQ(SetImagingPriority(settings, priority, &refusals), 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix.
    EXPECT_EQ(refusals.rfind(" The priority could not be set: ", 0), 0u);
    EXPECT_EQ(priority.GetPriorityClass(), 32);
    EXPECT_EQ(priority.GetThreadPriority(), 15);

    // The "drift scan" preset: nothing is asked for.
    settings.UseThreadPriority = false;
    settings.UsePriorityClass = false;
    // Without this the requests of the first half would still be listed and fail the check below.
    fake.Requests.clear();
    EXPECT_EQ(SetImagingPriority(settings, priority), 0);
    EXPECT_TRUE(fake.Requests.empty());
}

// On a thread of its own, so the test's other threads keep their priority.
TEST(LinuxPriorities, TimeCriticalThreadAndBackToWhatWasFound)
{
    std::thread([] {
        platform::LinuxPriorities linux;
        // On Linux, 0 means the calling thread here, and the nice value is likewise kept per
        // thread, hence the thread id below.
        const int policy = sched_getscheduler(0);
        const int tid = static_cast<int>(syscall(SYS_gettid));
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
        // Whether real-time scheduling is granted depends on the rights of the test process, so
        // either branch may pass.
        if (linux.SetThreadPriority(platform::ThreadPriority::TimeCritical)) {
            EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO);
            EXPECT_EQ(linux.GetThreadPriority(), platform::ThreadPriority::TimeCritical);
        } else {
            // Refused: told why, and nothing changed.
            EXPECT_EQ(linux.LastError().rfind(" The priority could not be set: ", 0), 0u);
            EXPECT_EQ(sched_getscheduler(0), policy);
        }
        // Normal must succeed after a grant and after a refusal alike, and it means the policy and
        // nice value recorded above, not fixed ones.
        EXPECT_TRUE(linux.SetThreadPriority(platform::ThreadPriority::Normal));
        EXPECT_EQ(sched_getscheduler(0), policy);
        EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), nice);
    }).join();
}

} // namespace
