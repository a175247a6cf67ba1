// Every source of a new rate for the program clock (the script's
// SetFrequencyCPU through the time/date window, an SNTP calibration, a GPS
// rate, the once-a-minute rate follow, the settings file) takes it as a new
// anchor at the instant of the change: the time goes on across the change
// (within 10 us, beside the change's own correction), and a 60 s wait that
// runs through the change, the clock's own and the script's, ends within
// 10 ms of its time.
//
// The counter runs kRate true ticks a second; the clock starts 50 ppm off,
// as a short start-up measurement may leave it, and each source brings it to
// the true rate half-way through the wait.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "core/change_time_and_date.h"
#include "core/my_time_date.h"
#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "script/script_wait.h"
#include "tests/test_support.h"
#include "timesync/gps_time.h"

namespace {

constexpr int64_t kRate = 10'000'000;
constexpr long double kWrong = kRate * (1 + 50e-6L);
constexpr long double kWait = 60;

// The virtual counter with a step that runs once, when a wait passes its
// instant; the system clock's rate counter (1 GHz) moves along with it.
class SteppedCounter final : public platform::Counter {
public:
    int64_t Ticks() override { return ticks_.Ticks(); }
    int64_t TicksPerSecond() const override { return kRate; }
    std::string Name() const override { return "virtual"; }
    int64_t WaitUntil(int64_t due) override
    {
        if (step_ && due >= stepAt_ && ticks_.Peek() < stepAt_) {
            Move(stepAt_);
            auto step = std::move(step_);
            step_ = {};
            step();
        }
        Move(std::max(due, ticks_.Peek()));
        return ticks_.Peek();
    }
    int64_t WaitUntilSpinning(int64_t due, int64_t, const std::function<void()>*) override { return WaitUntil(due); }

    void Move(int64_t ticks)
    {
        ticks_.Set(ticks);
        systemRate.Set(ticks * (1'000'000'000 / kRate));
    }
    void AdvanceSeconds(long double seconds) { Move(ticks_.Peek() + std::llround(seconds * kRate)); }
    void StepAt(int64_t ticks, std::function<void()> step)
    {
        stepAt_ = ticks;
        step_ = std::move(step);
    }
    int64_t Peek() const { return ticks_.Peek(); }
    long double TrueSeconds() const { return static_cast<long double>(ticks_.Peek()) / kRate; }

    platform::VirtualCounter systemRate{1'000'000'000};

private:
    platform::VirtualCounter ticks_{kRate};
    int64_t stepAt_ = 0;
    std::function<void()> step_;
};

// The script's wait loop on the stepped counter: each turn is a wait.
class CounterWaitLoop final : public script::WaitLoop {
public:
    explicit CounterWaitLoop(SteppedCounter& counter) : counter_(counter) {}
    bool Turn(long double seconds) override
    {
        counter_.WaitUntil(counter_.Peek() + std::max<int64_t>(1, std::llround(seconds * kRate)));
        return true;
    }

private:
    SteppedCounter& counter_;
};

// A set by a time server of the second stratum, 100 us good.
core::ClockSetting SntpSetting()
{
    core::ClockSetting s;
    s.Source = core::TimeSource::Sntp;
    s.Synchronised = true;
    s.Stratum = 3;
    s.RootDispersion = 100e-6L;
    return s;
}

long double JulianDayOfSeconds2005(long double seconds)
{
    return core::TimeUtility::JulianDay(2005, 1, 1, 0, 0, 0) + seconds / 86400.0L;
}

class ClockRateSources : public ::testing::Test {
protected:
    ClockRateSources() : useCounter_(counter), useSystem_(system), notifierScope_(notifier)
    {
        system.SetLocalNow(test_support::Calendar(2025, 6, 1, 12, 0, 0), 0);
        system.SetSynchronisation({true, 0.001L});
        counter.Move(1000 * kRate);
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(kWrong, core::RateOrigin::Measured);
        clock->SetRateReference(counter.systemRate);
        // The true time: the clock's now, counted on at the counter's rate.
        trueStart_ = clock->GetJulianDay();
        trueTicks_ = counter.Peek();
    }

    // Seconds the true time is ahead of the clock.
    long double Offset() const
    {
        const long double trueNow =
            trueStart_ + static_cast<long double>(counter.Peek() - trueTicks_) / kRate / 86400.0L;
        return (trueNow - clock->GetJulianDay()) * 86400.0L;
    }

    SteppedCounter counter;
    platform::FakeSystemClock system;
    platform::ScopedCounter useCounter_;
    platform::ScopedSystemClock useSystem_;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope_;
    std::unique_ptr<core::TimeDate> clock;
    long double trueStart_ = 0;
    int64_t trueTicks_ = 0;
};

TEST_F(ClockRateSources, EveryRateSourceKeepsTheTimeAndTheWaitsEndAtTheirTime)
{
    const std::string settings = test_support::FreshOutputFolder("clock_rate_sources") + "/SettingsTime.ini";
    timesync::GpsTime gps;
    gps.ProgramClock = clock.get();
    struct Source {
        const char* name;
        // Before the wait: what the source needs (an earlier set, a minute
        // of the system clock's rate, a file).
        std::function<void()> prepare;
        // At the change: the rate taken; returns the time step the change
        // itself means (an offset a set corrects), seconds.
        std::function<long double()> change;
    };
    const Source sources[] = {
        {"script SetFrequencyCPU", [] {},
         [&] {
             core::ChangeTimeAndDate change(*clock);
             EXPECT_TRUE(change.SetFrequencyCPU(std::to_string(kRate)));
             return 0.0L;
         }},
        {"SNTP calibration",
         [&] {
             clock->SetFromSource(Offset(), 100e-6L, true, SntpSetting());
             counter.AdvanceSeconds(600);
         },
         [&] {
             const long double offset = Offset();
             const core::TimeDate::SourceRate r = clock->SetFromSource(offset, 100e-6L, true, SntpSetting());
             EXPECT_TRUE(r.taken) << r.why;
             return offset;
         }},
        {"GPS rate", [] {},
         [&] {
             // An acquisition of 200 pulse samples on the true time, its
             // mean edge now.
             const long double at = (trueStart_ - JulianDayOfSeconds2005(0)) * 86400.0L -
                                    static_cast<long double>(trueTicks_) / kRate;
             const long double edge = static_cast<long double>(counter.Peek());
             gps.GPSNew.Statistics.ResultClock =
                 core::MyRDTSC_DateTime(edge, core::MyTimeDate(at + edge / kRate, 3), at, kRate, 0);
             gps.GPSNew.DataReady = 1;
             gps.GPSNew.LastSampleCount = 200;
             gps.GPSDataReady = 1;
             gps.GPSFrequency = kRate;
             const long double offset = Offset();
             EXPECT_TRUE(gps.SetTarveloTimerAndFRQToGPS());
             return offset;
         }},
        {"rate follow", [&] { counter.AdvanceSeconds(61); },
         [&] {
             EXPECT_TRUE(clock->FollowSystemRate());
             return 0.0L;
         }},
        {"settings file",
         [&] {
             std::ofstream(settings) << "FrequencyCPU=" << kRate << "\r\nMinutesAheadSystemTimer=0\r\n"
                                     << "MinutesAheadUT=0\r\nIsAtUT=0\r\nDifftimeWait=0.1\r\nDLSaving=0\r\n"
                                     << "AlwaysSameFrequency=1\r\nSystemClockFollowsProgramClock=0\r\n";
         },
         [&] {
             // The load sets the clock from the system clock: here it shows
             // the true time, so that set is the load's own correction.
             const long double offset = Offset();
             const long double unix = (clock->GetJulianDay() + offset / 86400.0L - 2440587.5L) * 86400.0L;
             const long double whole = std::floor(unix);
             system.SetNow({static_cast<time_t>(whole), static_cast<long>(std::llround((unix - whole) * 1e9L))});
             clock->LoadSettings(settings);
             return offset;
         }},
    };
    struct Wait {
        const char* name;
        std::function<void()> run;
    };
    const Wait waits[] = {
        {"the clock's WaitSeconds", [&] { clock->WaitSeconds(static_cast<double>(kWait)); }},
        {"the script's wait",
         [&] {
             const long double end = clock->GetCounterSeconds() + kWait;
             CounterWaitLoop loop(counter);
             script::InstallWaitLoop(&loop);
             EXPECT_TRUE(script::WaitUntilDue([&] { return end - clock->GetCounterSeconds(); }));
             script::InstallWaitLoop(nullptr);
         }},
    };
    for (const Source& source : sources) {
        for (const Wait& wait : waits) {
            SCOPED_TRACE(std::string(source.name) + ", " + wait.name);
            clock = std::make_unique<core::TimeDate>(counter, system);
            clock->SetFrequencyCPU(kWrong, core::RateOrigin::Measured);
            clock->SetRateReference(counter.systemRate);
            clock->SetAlwaysSameFrequency(0);
            gps.ProgramClock = clock.get();
            trueStart_ = clock->GetJulianDay();
            trueTicks_ = counter.Peek();
            source.prepare();

            long double jumped = -1;
            const long double startSeconds = clock->GetCounterSeconds();
            const int64_t startTicks = counter.Peek();
            counter.StepAt(startTicks + 30 * kRate, [&] {
                const long double before = clock->GetJulianDay();
                const long double correction = source.change();
                EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU()), static_cast<double>(kRate), 1.0);
                jumped = (clock->GetJulianDay() - before) * 86400.0L - correction;
            });
            wait.run();
            EXPECT_LT(std::fabs(static_cast<double>(jumped)), 10e-6) << "step " << static_cast<double>(jumped);
            const long double programSeconds = clock->GetCounterSeconds() - startSeconds;
            const long double trueSeconds = static_cast<long double>(counter.Peek() - startTicks) / kRate;
            EXPECT_GE(programSeconds, kWait);
            EXPECT_LT(static_cast<double>(programSeconds - kWait), 0.010);
            EXPECT_LT(std::fabs(static_cast<double>(trueSeconds - kWait)), 0.010);
        }
    }
}

} // namespace
