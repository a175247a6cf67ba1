// The clock's record never claims less error than the clock has. After an
// SNTP set every road that changes the clock's rate or its counter (a rate
// set by hand, a calibration, the kernel leaving the TSC, a counter step, a
// counter drifting off the kernel's clock) is followed for a minute of
// the clock's own rate follow, and at each second what the time server
// serves (leap indicator, stratum, root dispersion) and what an image
// writes (TimeSource=) are held against the clock's true error. A GPS or
// SNTP measurement counted on a counter the clock has since left is
// dropped by name.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/clock_setting.h"
#include "core/my_time_date.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "tests/timesync/served_answer.h"
#include "timesync/gps_time.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_client.h"

namespace {

constexpr int64_t kRate = 1'000'000;  // the counter: 1 us ticks
constexpr long double kSntpBound = 300e-6L;

// The kernel's monotonic clock (1 GHz, virtual) is the truth; the counter
// runs on it at kRate, `ppm` faster over the kernel's [from, to) seconds,
// and steps once by `stepTicks` at `stepAt`. Every read shows the true time
// on the fake system clock. A counter named "TSC" lets the clock leave it.
class WanderingCounter final : public platform::Counter {
public:
    WanderingCounter(platform::FakeSystemClock& system, std::string name)
        : system_(system), name_(std::move(name))
    {
        start_ = system.Now();
    }

    int64_t Ticks() override
    {
        const int64_t ns = kernel.Peek();
        timespec now = start_;
        const int64_t total = int64_t(now.tv_nsec) + ns;
        now.tv_sec += time_t(total / 1'000'000'000);
        now.tv_nsec = long(total % 1'000'000'000);
        system_.SetNow(now);
        const long double seconds = static_cast<long double>(ns) / 1e9L;
        const long double drifted = std::clamp(seconds, from, to) - from;
        long double ticks = 50'000.0L * kRate + seconds * kRate + drifted * ppm * 1e-6L * kRate;
        if (stepAt >= 0 && seconds >= stepAt)
            ticks += stepSeconds * kRate;
        return static_cast<int64_t>(std::llround(ticks));
    }
    int64_t TicksPerSecond() const override { return kRate; }
    std::string Name() const override { return name_; }
    int64_t WaitUntil(int64_t due) override
    {
        while (Ticks() < due)
            kernel.Advance(1000);
        return Ticks();
    }
    long double KernelSeconds() const { return static_cast<long double>(kernel.Peek()) / 1e9L; }

    platform::VirtualCounter kernel{1'000'000'000, 1'000'000'000'000};
    long double ppm = 0, from = 0, to = 0;
    long double stepAt = -1, stepSeconds = 0;

private:
    platform::FakeSystemClock& system_;
    timespec start_{};
    std::string name_;
};

core::ClockSetting SntpSetting()
{
    core::ClockSetting s;
    s.Source = core::TimeSource::Sntp;
    s.Synchronised = true;
    s.Stratum = 2;
    s.ReferenceId = 0x7F000001u;
    s.RootDispersion = kSntpBound;
    return s;
}

using test_support::Served;

class ClockRecord : public ::testing::Test {
protected:
    ClockRecord() : notifierScope(notifier)
    {
        core::InterpreterActive = 0;
        system.SetLocalNow(test_support::Calendar(2026, 12, 18, 1, 0, 0), 0);
        system.SetSynchronisation({true, 0.001L});
    }

    // The true time less the clock's, seconds.
    long double ErrorNow(core::TimeDate& clock)
    {
        const timespec now = system.Now();
        const long double trueJd = 2440587.5L + (static_cast<long double>(now.tv_sec) + now.tv_nsec / 1e9L) / 86400.0L;
        return (trueJd - clock.GetJulianDay()) * 86400.0L;
    }

    // A clock that has followed the kernel's rate for two minutes, then
    // was set by SNTP to the true time.
    void Start(core::TimeDate& clock, WanderingCounter& counter)
    {
        clock.SetRateReference(counter.kernel);
        Seconds(clock, counter, 120);
        ASSERT_TRUE(clock.SetFromSource(ErrorNow(clock), kSntpBound, false, SntpSetting()).set);
        ASSERT_EQ(Served(clock).GetLI(), 0);
    }

    // `n` seconds of the main window's rate follow.
    void Seconds(core::TimeDate& clock, WanderingCounter& counter, int n, const std::function<void()>& each = {})
    {
        for (int i = 0; i < n; ++i) {
            counter.kernel.AdvanceSeconds(1);
            clock.FollowSystemRate();
            if (each)
                each();
        }
    }

    // What is served and written claims no less error than the clock has.
    void Honest(core::TimeDate& clock, const std::string& where)
    {
        const timesync::TNTP1 served = Served(clock);
        const long double now = clock.GetUTDateTime();
        const std::string text = clock.SettingText();
        const bool synchronised = served.GetLI() == 0;
        ASSERT_EQ(synchronised, text.find(", synchronised,") != std::string::npos) << where << ": " << text;
        if (!synchronised) {
            ASSERT_EQ(served.GetLI(), 3) << where;
            ASSERT_EQ(served.GetStratum(), 0) << where;
            return;
        }
        const long double bound = clock.Setting().DispersionAt(now) + clock.Setting().RootDelay / 2;
        ASSERT_LE(std::fabs(ErrorNow(clock)), bound) << where << ": " << text;
        ASSERT_GE(served.GetStratum(), 1) << where;
        // The served root dispersion (1/65536 s) covers the error as well.
        ASSERT_GE(static_cast<long double>(served.RootDispersion) / 65536.0L + 1 / 65536.0L, std::fabs(ErrorNow(clock)))
            << where;
    }

    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
};

// Every road that changes the rate or the counter, then a minute: served
// and written agree, never claim less error than there is, and a road
// that voids the sync ends it at once.
TEST_F(ClockRecord, EveryChangeOfRateOrCounterEndsOrRedatesTheSync)
{
    struct Row {
        std::string name;
        std::function<void(core::TimeDate&, WanderingCounter&)> road;
        bool syncEnds;
        int stepFound;  // 1 a step is found, 0 none, -1 either (a drift at the edge)
    };
    std::vector<Row> rows = {
        {"hand rate 500 ppm off",
         [](core::TimeDate& c, WanderingCounter&) { ASSERT_TRUE(c.SetFrequencyCPU(c.GetFrequencyCPU() * 1.0005L)); },
         true, 0},
        {"hand rate 1 ppm off",
         [](core::TimeDate& c, WanderingCounter&) { ASSERT_TRUE(c.SetFrequencyCPU(c.GetFrequencyCPU() * 1.000001L)); },
         true, 0},
        {"calibration from two sets",
         [this](core::TimeDate& c, WanderingCounter& k) {
             Seconds(c, k, 1200);
             const auto set = c.SetFromSource(ErrorNow(c), kSntpBound, true, SntpSetting());
             ASSERT_TRUE(set.set);
             ASSERT_TRUE(set.taken) << set.why;
         },
         false, 0},
        {"a step of the counter",
         [](core::TimeDate&, WanderingCounter& k) {
             k.stepAt = k.KernelSeconds() + 0.5L;
             k.stepSeconds = 2;
         },
         true, 1},
    };
    // Drifts about the check's limit, held from a second to a minute: found
    // once what it ran off beyond the limit passes the readings' tolerance.
    const long double limitPpm = core::TimeDate::kCounterRateLimit * 1e6L;
    const long double tolerance = core::TimeDate::kCounterReadTolerance * 1e6L;
    const auto found = [&](long double ppm, long double seconds) {
        if ((ppm - limitPpm) * (seconds - 1) > 1.5L * tolerance)
            return 1;
        return (ppm - limitPpm) * (seconds + 1) < tolerance ? 0 : -1;
    };
    for (long double ppm : {limitPpm / 5, limitPpm * 0.8L, limitPpm * 1.2L, limitPpm * 2.4L, limitPpm * 4})
        for (long double seconds : {1.0L, 5.0L, 20.0L, 60.0L})
            for (int sign : {1, -1})
                rows.push_back({"drift " + std::to_string(std::llround(sign * ppm)) + " ppm for " + std::to_string(std::llround(seconds)) + " s",
                                [ppm, seconds, sign](core::TimeDate&, WanderingCounter& k) {
                                    k.ppm = sign * ppm;
                                    k.from = k.KernelSeconds() + 0.25L;
                                    k.to = k.from + seconds;
                                },
                                found(ppm, seconds) == 1, found(ppm, seconds)});

    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        WanderingCounter counter(system, "virtual");
        core::TimeDate clock(counter, system);
        Start(clock, counter);
        const int stepsBefore = clock.GetCounterStepCount();
        row.road(clock, counter);
        if (HasFatalFailure())
            return;
        int second = 0;
        Seconds(clock, counter, 1, [&] { Honest(clock, "second " + std::to_string(++second)); });
        if (HasFatalFailure())
            return;
        if (row.stepFound == 0)
            EXPECT_EQ(Served(clock).GetLI() == 3, row.syncEnds) << clock.SettingText();
        Seconds(clock, counter, 90, [&] { Honest(clock, "second " + std::to_string(++second)); });
        if (HasFatalFailure())
            return;
        // The counter runs true again: its checks pass and an SNTP set
        // takes the clock back to the true time, synchronised.
        const int steps = clock.GetCounterStepCount();
        Seconds(clock, counter, 30);
        EXPECT_EQ(clock.GetCounterStepCount(), steps) << clock.CounterStepNote();
        if (row.stepFound >= 0)
            EXPECT_EQ(steps > stepsBefore, row.stepFound == 1) << clock.CounterStepNote();
        if (row.stepFound == 1)
            EXPECT_EQ(Served(clock).GetLI(), 3);
        const auto set = clock.SetFromSource(ErrorNow(clock), kSntpBound, false, SntpSetting());
        EXPECT_TRUE(set.set) << set.why;
        EXPECT_EQ(Served(clock).GetLI(), 0);
        EXPECT_LT(std::fabs(static_cast<double>(ErrorNow(clock))), 1e-5);
    }
}

// The kernel gives up the TSC: the clock's record held at the TSC's rate
// ends, and what the clock measured on the TSC is dropped by name.
TEST_F(ClockRecord, ALeftCounterEndsTheSyncAndDropsItsMeasurements)
{
    const std::string file = ::testing::TempDir() + "/current_clocksource_record";
    const auto write = [&](const char* name) {
        FILE* f = std::fopen(file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(name, f);
        std::fclose(f);
    };
    write("tsc\n");
    WanderingCounter counter(system, "TSC");
    core::TimeDate clock(counter, system);
    clock.SetClocksourceFile(file);
    Start(clock, counter);
    const uint64_t epoch = clock.CounterEpoch();
    write("hpet\n");
    clock.FollowSystemRate();
    std::remove(file.c_str());
    ASSERT_EQ(clock.GetCounter().Name(), "CLOCK_MONOTONIC_RAW");
    EXPECT_NE(clock.CounterEpoch(), epoch);
    const timesync::TNTP1 served = Served(clock);
    EXPECT_EQ(served.GetLI(), 3);
    EXPECT_EQ(served.GetStratum(), 0);
    EXPECT_NE(clock.SettingText().find("SNTP, not synchronised"), std::string::npos) << clock.SettingText();
    // An SNTP exchange made on the TSC is no measurement of this counter.
    const auto set = clock.SetFromSource(0.001L, kSntpBound, false, SntpSetting(), epoch);
    EXPECT_FALSE(set.set);
    EXPECT_NE(set.why.find("counted on another counter"), std::string::npos) << set.why;
    clock.NoteSource(SntpSetting(), epoch);
    EXPECT_FALSE(clock.Setting().Synchronised);
    // One made now is.
    EXPECT_TRUE(clock.SetFromSource(0.001L, kSntpBound, false, SntpSetting(), clock.CounterEpoch()).set);
    EXPECT_EQ(Served(clock).GetLI(), 0);
}

// A GPS acquisition whose edges are ticks of a counter the clock has left
// sets no clock: the set fails naming why and the acquisition is gone.
TEST_F(ClockRecord, AGpsAcquisitionOnAnotherCounterIsDropped)
{
    for (const bool programClock : {true, false}) {
        SCOPED_TRACE(programClock ? "program clock" : "system clock");
        WanderingCounter counter(system, "virtual");
        platform::ScopedCounter useCounter(counter);
        core::TimeDate clock(counter, system);
        Start(clock, counter);
        timesync::GpsTime gps;
        gps.ProgramClock = &clock;
        ASSERT_TRUE(gps.BeginAcquisition(timesync::GpsTime::AcquireFor::Script));
        const long double edge = static_cast<long double>(counter.Ticks());
        const long double at =
            (clock.GetJulianDay() - core::TimeUtility::JulianDay(2005, 1, 1, 0, 0, 0)) * 86400.0L + ErrorNow(clock);
        gps.GPSNew.Statistics.ResultClock = core::MyRDTSC_DateTime(edge, core::MyTimeDate(at, 3), at - edge / kRate, kRate, 0);
        gps.GPSNew.DataReady = 1;
        gps.GPSNew.LastSampleCount = 10;
        gps.GPSFrequency = kRate;
        gps.PPS_Kind = 1;
        std::string edit1;
        ASSERT_EQ(gps.EndAcquisition(timesync::GpsTime::AcquireFor::Script, 0, edge, "", edit1), 0);
        // The counter steps 12.5 h back; the clock notices it.
        counter.stepAt = counter.KernelSeconds() + 0.5L;
        counter.stepSeconds = -45000;
        Seconds(clock, counter, 2);
        ASSERT_EQ(clock.GetCounterStepCount(), 1);
        const core::ClockSetting before = clock.Setting();
        EXPECT_FALSE(programClock ? gps.SetTarveloTimerToGPS() : gps.SetSystemTimerToGPS());
        EXPECT_EQ(gps.GPSDataReady, 0);
        ASSERT_GT(gps.Status.Count(), 0);
        EXPECT_NE(gps.Status[gps.Status.Count() - 1].find("counted on another counter"), std::string::npos)
            << gps.Status[gps.Status.Count() - 1];
        EXPECT_EQ(clock.Setting().Source, before.Source);
        EXPECT_LT(std::fabs(static_cast<double>(ErrorNow(clock))), 0.001);
        EXPECT_EQ(Served(clock).GetLI(), 3);
    }
}

}  // namespace

namespace {

// A record's text grown by a span, as a recovered image writes it: the
// bound the record would give at the span's end, and no sync past the
// limit; the text of no record stays as it is.
TEST(GrownSettingText, GivesTheBoundTheRecordGivesLater)
{
    core::ClockSetting s = SntpSetting();
    s.ReferenceTime = 46000.25L;
    for (const long double seconds : {0.0L, 1.0L, 3600.0L, 60000.0L, 200000.0L}) {
        SCOPED_TRACE(static_cast<double>(seconds));
        const long double start = s.ReferenceTime + 10 / 86400.0L;
        EXPECT_EQ(core::GrownSettingText(s.Text(start), seconds), s.Text(start + seconds / 86400.0L));
    }
    EXPECT_EQ(core::GrownSettingText("what an older program wrote", 100), "what an older program wrote");
}

}  // namespace
