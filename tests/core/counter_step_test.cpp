// A counter that steps while the kernel's clocks go on (a TSC across a
// suspend or a virtual machine's pause): the program clock notices it,
// keeps the system clock's time, records itself unsynchronised and no wait
// of it waits for the step.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

namespace {

constexpr int64_t kRate = 1'000'000;        // the counter: 1 us ticks
constexpr int64_t kNanosecondsPerTick = 1000;
constexpr long double kDayNanoseconds = 86400e9L;

// The kernel's monotonic clock (1 GHz, virtual) and a counter that runs on
// it at kRate until it steps, once, by `stepTicks` at the kernel's
// `stepAt`. The system clock shows the true time the kernel's clock counts.
// Waits jump the kernel's clock to the counter's due reading; a wait that
// would jump more than a day is the hang this counter exists to find.
class SteppingCounter final : public platform::Counter {
public:
    explicit SteppingCounter(platform::FakeSystemClock& system) : system_(system) { start_ = system.Now(); }

    int64_t Ticks() override
    {
        const int64_t ns = kernel.Peek();
        if (stepAt_ >= 0 && ns >= stepAt_) {
            offset_ += stepTicks_;
            stepAt_ = -1;
        }
        timespec now = start_;
        const int64_t total = int64_t(now.tv_nsec) + ns;
        now.tv_sec += time_t(total / 1'000'000'000);
        now.tv_nsec = long(total % 1'000'000'000);
        system_.SetNow(now);
        return ns / kNanosecondsPerTick + offset_;
    }
    int64_t TicksPerSecond() const override { return kRate; }
    std::string Name() const override { return "virtual"; }
    int64_t WaitUntil(int64_t due) override
    {
        const int64_t now = Ticks();
        if (due > now) {
            const int64_t jump = (due - now) * kNanosecondsPerTick;
            if (jump > int64_t(kDayNanoseconds)) throw std::runtime_error("a wait trusted a due instant a day away");
            kernel.Advance(jump);
        }
        return Ticks();
    }
    int64_t WaitUntilSpinning(int64_t due, int64_t, const std::function<void()>* prime) override
    {
        if (prime != nullptr && *prime && Ticks() < due) (*prime)();
        return WaitUntil(due);
    }

    void StepAt(long double kernelSeconds, long double stepSeconds)
    {
        stepAt_ = int64_t(std::llround(kernelSeconds * 1e9L));
        stepTicks_ = int64_t(std::llround(stepSeconds * kRate));
    }
    long double KernelSeconds() const { return static_cast<long double>(kernel.Peek()) / 1e9L; }

    platform::VirtualCounter kernel{1'000'000'000};

private:
    platform::FakeSystemClock& system_;
    timespec start_{};
    int64_t offset_ = 100'000 * kRate;  // a counter that ran before the kernel's clock began
    int64_t stepAt_ = -1;
    int64_t stepTicks_ = 0;
};

core::ClockSetting SntpSetting()
{
    core::ClockSetting s;
    s.Source = core::TimeSource::Sntp;
    s.Synchronised = true;
    s.Stratum = 2;
    s.RootDispersion = 300e-6L;
    return s;
}

class CounterStep : public ::testing::Test {
protected:
    CounterStep() : notifierScope(notifier)
    {
        core::InterpreterActive = 0;
        system.SetLocalNow(test_support::Calendar(2026, 12, 17, 0, 50, 0), 0);
        system.SetSynchronisation({true, 0.001L});
    }

    // The true time (the system clock's, UT) less the clock's, seconds.
    long double ErrorNow(core::TimeDate& clock)
    {
        const timespec now = system.Now();
        const long double trueJd = 2440587.5L + (static_cast<long double>(now.tv_sec) + now.tv_nsec / 1e9L) / 86400.0L;
        return (trueJd - clock.GetJulianDay()) * 86400.0L;
    }

    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
};

// Back and forward by about 12 h 52 min, during a scan's line waits, a wait
// of seconds, an SNTP set and an idle rate follow: no wait waits for the
// step, the clock keeps the system clock's time, its record turns from
// SNTP to an unsynchronised system clock, and the scan's note names the line.
TEST_F(CounterStep, IsNoticedInEveryWaitAndSetAndTheClockKeepsTheSystemTime)
{
    enum class During { Scan, Wait, SntpSet, RateFollow };
    struct Row {
        const char* name;
        During during;
        long double step;
    };
    const Row rows[] = {
        {"scan, back", During::Scan, -46300.25L},   {"scan, forward", During::Scan, 46300.25L},
        {"wait, back", During::Wait, -46300.25L},   {"wait, forward", During::Wait, 46300.25L},
        {"SNTP set, back", During::SntpSet, -46300.25L}, {"SNTP set, forward", During::SntpSet, 46300.25L},
        {"rate follow, back", During::RateFollow, -46300.25L},
        {"rate follow, forward", During::RateFollow, 46300.25L},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SteppingCounter counter(system);
        counter.kernel.Set(1000'000'000'000);  // the machine up for 1000 s
        core::TimeDate clock(counter, system);
        clock.SetRateReference(counter.kernel);
        // Set by SNTP a moment before: the record the step must end.
        ASSERT_TRUE(clock.SetFromSource(0, 300e-6L, false, SntpSetting()).set);
        ASSERT_TRUE(clock.Setting().Synchronised);
        const long double kernelStart = counter.KernelSeconds();

        switch (row.during) {
        case During::Scan: {
            // 600 lines of 0.75 s; the step between lines 249 and 250.
            constexpr long double kLine = 0.75L;
            clock.StartRunWithInterval(kLine);
            counter.StepAt(kernelStart + 249.5L * kLine, row.step);
            EXPECT_NO_THROW(for (int line = 0; line < 600; ++line) clock.WaitNextLine(1));
            EXPECT_NEAR(static_cast<double>(counter.KernelSeconds() - kernelStart), 600 * 0.75, 0.01);
            ASSERT_EQ(clock.StampCount, 600);
            for (int i = 1; i < clock.StampCount; ++i)
                ASSERT_NEAR(clock.LineStamps[i] - clock.LineStamps[i - 1], 0.75, 0.001) << "line " << i + 1;
            EXPECT_NE(clock.CounterStepNote().find("at line 250:"), std::string::npos) << clock.CounterStepNote();
            EXPECT_NE(clock.CounterStepNote().find("stepped by"), std::string::npos) << clock.CounterStepNote();
            break;
        }
        case During::Wait:
            counter.StepAt(kernelStart + 250, row.step);
            EXPECT_NO_THROW(clock.WaitSeconds(600));
            EXPECT_NEAR(static_cast<double>(counter.KernelSeconds() - kernelStart), 600, 0.3);
            break;
        case During::SntpSet: {
            counter.StepAt(kernelStart + 10, row.step);
            counter.kernel.AdvanceSeconds(10.5L);
            // The offset the exchange measured across the step is the step's.
            const auto set = clock.SetFromSource(-row.step, 300e-6L, true, SntpSetting());
            EXPECT_FALSE(set.set);
            EXPECT_NE(set.why.find("stepped"), std::string::npos) << set.why;
            break;
        }
        case During::RateFollow:
            counter.StepAt(kernelStart + 10, row.step);
            counter.kernel.AdvanceSeconds(10.5L);
            clock.FollowSystemRate();
            break;
        }
        EXPECT_EQ(clock.GetCounterStepCount(), 1);
        EXPECT_LT(std::fabs(static_cast<double>(ErrorNow(clock))), 0.001);
        EXPECT_EQ(clock.Setting().Source, core::TimeSource::SystemClock);
        EXPECT_FALSE(clock.Setting().SynchronisedAt(clock.GetUTDateTime()));
        // Later checks find a counter in step again.
        counter.kernel.AdvanceSeconds(5);
        clock.FollowSystemRate();
        EXPECT_EQ(clock.GetCounterStepCount(), 1);
        EXPECT_LT(std::fabs(static_cast<double>(ErrorNow(clock))), 0.001);
    }
}

// A counter in step, checked each second for an hour, is never taken for
// a stepped one; a counter that runs 5000 ppm off the kernel's clock is.
TEST_F(CounterStep, ARateBeyondTheLimitIsAStepAndOneWithinIsNot)
{
    SteppingCounter counter(system);
    core::TimeDate clock(counter, system);
    clock.SetRateReference(counter.kernel);
    for (int second = 0; second < 3600; ++second) {
        counter.kernel.AdvanceSeconds(1);
        clock.FollowSystemRate();
    }
    EXPECT_EQ(clock.GetCounterStepCount(), 0);
    // 5 ms a second more on the counter than on the kernel's clock.
    for (int second = 0; second < 3; ++second) {
        counter.kernel.AdvanceSeconds(1);
        counter.StepAt(counter.KernelSeconds(), 0.005L);
        clock.FollowSystemRate();
    }
    EXPECT_EQ(clock.GetCounterStepCount(), 3);
    EXPECT_LT(std::fabs(static_cast<double>(ErrorNow(clock))), 0.001);
}

}  // namespace

namespace {

// A counter that calls itself the TSC (virtual time underneath).
class NamedTsc final : public platform::Counter {
public:
    int64_t Ticks() override { return ticks.Ticks(); }
    int64_t TicksPerSecond() const override { return ticks.TicksPerSecond(); }
    std::string Name() const override { return "TSC"; }
    int64_t WaitUntil(int64_t due) override { return ticks.WaitUntil(due); }
    int64_t WaitUntilSpinning(int64_t due, int64_t spin, const std::function<void()>* prime) override
    {
        return ticks.WaitUntilSpinning(due, spin, prime);
    }
    platform::VirtualCounter ticks{kRate, 5000 * kRate};
};

// The kernel gives up its TSC while the program runs (its clocksource turns
// from tsc to another): the clock leaves the TSC for CLOCK_MONOTONIC_RAW at
// the next rate follow, its time going on without a step; the program's
// own counter stays where a test put it.
TEST_F(CounterStep, AClockLeavesTheTscWhenTheKernelDoes)
{
    const std::string file = ::testing::TempDir() + "/current_clocksource_follow";
    const auto write = [&](const char* name) {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(name, f);
        std::fclose(f);
    };
    NamedTsc tsc;
    core::TimeDate clock(tsc, system);
    clock.SetClocksourceFile(file);
    write("tsc\n");
    EXPECT_FALSE(clock.FollowKernelClocksource());
    clock.FollowSystemRate();
    EXPECT_EQ(clock.GetCounter().Name(), "TSC");

    tsc.ticks.AdvanceSeconds(30);
    write("hpet\n");
    const long double before = clock.GetJulianDay();
    clock.FollowSystemRate();
    const long double after = clock.GetJulianDay();
    EXPECT_EQ(clock.GetCounter().Name(), "CLOCK_MONOTONIC_RAW");
    EXPECT_EQ(&clock.GetCounter(), &platform::MonotonicRawSystemCounter());
    EXPECT_NE(&platform::CurrentCounter(), &platform::MonotonicRawSystemCounter());
    // Continuous: what passed between the two readings, a busy machine's
    // fraction of a second at most.
    EXPECT_GE(static_cast<double>((after - before) * 86400.0L), 0.0);
    EXPECT_LT(static_cast<double>((after - before) * 86400.0L), 0.5);
    EXPECT_FALSE(clock.FollowKernelClocksource());
    std::remove(file.c_str());
}

}  // namespace
