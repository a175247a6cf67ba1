// What the program clock was last set from, for every way of setting it.
// Each operation that sets the clock (a time source, the system clock, a
// typed time, a change of the minutes ahead) leaves one record naming its
// source, whether it is a sync and its bound; a change that keeps UT keeps
// the record it found. The time server's answer serves exactly that record:
// leap indicator, stratum, reference identifier and time, and a root
// dispersion that grows with the record's age until a sync grown past its
// limit is served as none. The image files and the time and date window
// take its text at their moment.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/change_time_and_date.h"
#include "core/clock_setting.h"
#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "tests/timesync/served_answer.h"
#include "timesync/gps_time.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_client.h"

namespace {

using core::TimeSource;

constexpr int64_t kRate = 1'024'000;
// The synchronised system clock's own bound, as the kernel gives it.
constexpr long double kSystemBound = 0.002L;
// The SNTP set every row starts from.
constexpr long double kSntpBound = 0.0005L;

core::ClockSetting SntpSetting()
{
    core::ClockSetting s;
    s.Source = TimeSource::Sntp;
    s.Synchronised = true;
    s.Stratum = 2;
    s.ReferenceId = 0x7F000001u;
    s.RootDelay = 0.001L;
    s.RootDispersion = kSntpBound;
    return s;
}

using test_support::Served;

class ClockSettingTest : public ::testing::Test {
protected:
    ClockSettingTest() : useCounter_(counter), useSystem_(system), notifierScope_(notifier)
    {
        system.SetLocalNow(test_support::Calendar(2025, 6, 1, 12, 0, 0), 0);
        counter.Set(100 * kRate);
    }

    // A clock taken from the system clock and then set by an SNTP cycle.
    void Start(bool systemSynchronised)
    {
        system.SetSynchronisation({systemSynchronised, kSystemBound});
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(kRate, core::RateOrigin::Measured);
        clock->InitFromSystemTimer();
        clock->SetFromSource(0.003L, kSntpBound, false, SntpSetting());
        gps.ProgramClock = clock.get();
    }

    // An acquisition of 10 pulse seconds whose mean edge is now, whose GPS
    // time is the clock's + `ahead` seconds and whose own rate is `rate`.
    void Acquired(long double ahead, long double rate = kRate)
    {
        const long double edge = static_cast<long double>(counter.Peek());
        const long double at = (clock->GetJulianDay() - core::TimeUtility::JulianDay(2005, 1, 1, 0, 0, 0)) * 86400.0L + ahead;
        gps.GPSNew.Statistics.ResultClock = core::MyRDTSC_DateTime(edge, core::MyTimeDate(at, 3), at - edge / rate, rate, 0);
        gps.GPSNew.DataReady = 1;
        gps.GPSNew.LastSampleCount = 10;
        gps.GPSDataReady = 1;
        gps.GPSFrequency = kRate;
        gps.PPS_Kind = 1;
    }

    platform::VirtualCounter counter{kRate};
    platform::FakeSystemClock system;
    platform::ScopedCounter useCounter_;
    platform::ScopedSystemClock useSystem_;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope_;
    std::unique_ptr<core::TimeDate> clock;
    timesync::GpsTime gps;
};

TEST_F(ClockSettingTest, EveryWayOfSettingTheClockIsRecordedAndServedWithItsSourceAndBound)
{
    struct Row {
        const char* name;
        bool systemSynchronised;
        std::function<void()> set;
        TimeSource source;
        bool synchronised;
        int stratum;
        long double bound;  // at the set
        bool keeps = false;  // the SNTP set 5 s before stays
    };
    const auto typed = [&] {
        core::ChangeTimeAndDate change(*clock);
        core::TypedTime t;
        t.year = 2025, t.month = 6, t.day = 1, t.hour = 13, t.minute = 0, t.second = 0;
        t.minutesAheadUT = 0;
        EXPECT_EQ(change.SetClockFromEdits(t), "");
    };
    // The window's time-zone menu: the zone's minutes go where it puts them.
    const auto zone = [&](int minutes) {
        core::ChangeTimeAndDate change(*clock);
        const core::TimeZoneChoice choice = change.ChooseTimeZone(minutes, false);
        EXPECT_TRUE(choice.minutesAheadUTField ? change.ChangeMinutesAheadUT(choice.text)
                                               : change.ChangeMinutesAheadSystemTimer(choice.text));
    };
    const Row rows[] = {
        // The sets of a time source.
        {"SNTP", false, [] {}, TimeSource::Sntp, true, 2, kSntpBound, true},
        {"GPS", false,
         [&] {
             Acquired(0.25L);
             EXPECT_TRUE(gps.SetTarveloTimerToGPS());
         },
         TimeSource::Gps, true, 1, timesync::GpsTime::kPulseResolution},
        {"GPS with its frequency", false,
         [&] {
             Acquired(0.25L);
             EXPECT_TRUE(gps.SetTarveloTimerAndFRQToGPS());
         },
         TimeSource::Gps, true, 1, timesync::GpsTime::kPulseResolution},
        // The system clock, a sync only while it is one and taken as UT.
        {"the start, system clock unsynchronised", false, [&] { clock->InitFromSystemTimer(); },
         TimeSource::SystemClock, false, 0, 0},
        {"the start, system clock synchronised", true, [&] { clock->InitFromSystemTimer(); },
         TimeSource::SystemClock, true, core::kSystemClockStratum, kSystemBound},
        {"system clock, unsynchronised", false, [&] { clock->SetToSystemTimer(); }, TimeSource::SystemClock, false,
         0, 0},
        {"system clock, synchronised", true, [&] { clock->SetToSystemTimer(); }, TimeSource::SystemClock, true,
         core::kSystemClockStratum, kSystemBound},
        {"system clock taken 30 minutes ahead", true,
         [&] {
             clock->SetToUT();
             clock->SetMinutesAheadSystemTimer(30);
             clock->SetToSystemTimer();
         },
         TimeSource::SystemClock, false, 0, 0},
        // Steps by hand, and changes of the minutes ahead that move UT.
        {"typed time", true, typed, TimeSource::Hand, false, 0, 0},
        {"time date value", true, [&] { clock->SetFromTDateTime(45000.5); }, TimeSource::Hand, false, 0, 0},
        {"two seconds added", true, [&] { clock->AddSeconds(2); }, TimeSource::Hand, false, 0, 0},
        {"Julian day set", true, [&] { clock->SetReferenceJulianDay(clock->GetReferenceJulianDay() + 1e-5L); },
         TimeSource::Hand, false, 0, 0},
        {"seconds since 1900 set", true, [&] { clock->SetFromSecondsSince1900(clock->GetSecondsSince1900() + 3); },
         TimeSource::Hand, false, 0, 0},
        {"time date record set", true,
         [&] {
             core::TimeDateRecord r;
             clock->GetTimeDateRecord(r);
             r.JulianDay = clock->GetJulianDay() + 1e-5L;
             clock->SetTimeDateRecord(r);
         },
         TimeSource::Hand, false, 0, 0},
        {"test offset corrected", true, [&] { clock->CorrectTimeAndFrequency(0.01L, 0, 1); }, TimeSource::Hand,
         false, 0, 0},
        {"minutes ahead UT set", true, [&] { clock->SetMinutesAheadUT(20); }, TimeSource::Hand, false, 0, 0},
        {"minutes ahead UT changed", true, [&] { clock->ChangeMinutesAheadUT(-20); }, TimeSource::Hand, false, 0, 0},
        {"minutes ahead system time changed", true, [&] { clock->ChangeMinutesAheadSystemTimer(30); },
         TimeSource::Hand, false, 0, 0},
        {"time zone that moves UT", true, [&] { zone(60); }, TimeSource::Hand, false, 0, 0},
        // Changes that keep UT keep the SNTP set.
        {"the same minutes ahead UT", true, [&] { clock->ChangeMinutesAheadUT(clock->GetMinutesAheadUT()); },
         TimeSource::Sntp, true, 2, kSntpBound, true},
        {"to UT and back", true,
         [&] {
             clock->SetToUT();
             clock->SetToSystemTime();
         },
         TimeSource::Sntp, true, 2, kSntpBound, true},
        {"minutes ahead system time alone", true, [&] { clock->SetMinutesAheadSystemTimer(30); }, TimeSource::Sntp,
         true, 2, kSntpBound, true},
        {"shown 60 minutes ahead", true, [&] { clock->ShowMinutesAheadUT(60); }, TimeSource::Sntp, true, 2,
         kSntpBound, true},
        {"time zone that keeps UT", true, [&] { zone(0); }, TimeSource::Sntp, true, 2, kSntpBound, true},
        {"time zone that keeps UT, at UT", true,
         [&] {
             clock->SetToUT();
             zone(0);
             clock->SetToSystemTime();
         },
         TimeSource::Sntp, true, 2, kSntpBound, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Start(row.systemSynchronised);
        counter.AdvanceSeconds(5);
        const long double before = clock->GetJulianDay();
        row.set();
        // A change that keeps the set keeps UT to the microsecond.
        if (row.keeps)
            EXPECT_LT(std::fabs(static_cast<double>((clock->GetJulianDay() - before) * 86400.0L)), 1e-6);
        const core::ClockSetting& s = clock->Setting();
        EXPECT_EQ(s.Source, row.source);
        // The record's instant is the set's (GPS: its acquisition's, now).
        const long double age = row.keeps ? 5 : 0;
        const long double bound = row.bound + age * core::ClockSetting::kRateTolerance;
        EXPECT_NEAR(static_cast<double>((clock->GetUTDateTime() - s.ReferenceTime) * 86400.0L), static_cast<double>(age),
                    1e-3);
        const long double now = clock->GetUTDateTime();
        EXPECT_EQ(s.SynchronisedAt(now), row.synchronised);
        timesync::TNTP1 reply = Served(*clock);
        EXPECT_EQ(reply.GetLI(), row.synchronised ? 0 : 3);
        EXPECT_EQ(reply.GetStratum(), row.stratum);
        // The image files and the time and date window give the same record.
        const std::string text = clock->SettingText();
        EXPECT_EQ(text.rfind(std::string(core::TimeSourceName(row.source)) + ", " +
                                 (row.synchronised ? "synchronised" : "not synchronised"), 0),
                  0u)
            << text;
        if (!row.synchronised) {
            EXPECT_EQ(reply.RootDispersion, 0u);
            EXPECT_EQ(reply.ReferenceSec, 0u);
            continue;
        }
        EXPECT_NEAR(static_cast<double>(reply.RootDispersion / 65536.0L), static_cast<double>(bound), 2e-5);
        EXPECT_NEAR(static_cast<double>(timesync::TNTP1::TimestampToTDateTime(reply.ReferenceSec, reply.ReferenceFrac) -
                                        s.ReferenceTime) * 86400.0,
                    0.0, 1e-6);
        // The bound grows with age at the clock's rate tolerance ...
        counter.AdvanceSeconds(1000);
        reply = Served(*clock);
        EXPECT_EQ(reply.GetLI(), 0);
        EXPECT_NEAR(static_cast<double>(reply.RootDispersion / 65536.0L),
                    static_cast<double>(bound + 1000 * core::ClockSetting::kRateTolerance), 2e-5);
        // ... and past its limit the set is no sync any more.
        counter.AdvanceSeconds(core::ClockSetting::kSyncBoundLimit / core::ClockSetting::kRateTolerance);
        reply = Served(*clock);
        EXPECT_FALSE(clock->Setting().SynchronisedAt(clock->GetUTDateTime()));
        EXPECT_EQ(clock->SettingText().rfind(std::string(core::TimeSourceName(row.source)) + ", not synchronised", 0),
                  0u);
        EXPECT_EQ(reply.GetLI(), 3);
        EXPECT_EQ(reply.GetStratum(), 0);
    }
}

// GPS time runs on the program clock: an acquisition found the clock a
// quarter second behind, and so it stays however long after it is asked
// (no rate of its own), while the record of a set from it keeps the
// acquisition's instant, so a set minutes later is served with the bound
// grown by those minutes. A failed acquisition leaves no offset to read.
TEST_F(ClockSettingTest, GpsTimeRunsOnTheProgramClockAndAnOldAcquisitionIsServedAsOld)
{
    Start(false);
    // An acquisition whose own rate would be 193 ppm off.
    Acquired(0.25L, kRate * (1 + 193e-6L));
    for (int i = 0; i < 5; ++i) {
        EXPECT_NEAR(static_cast<double>(gps.GetGPSOffsetTarvelo()), 0.25, 1e-6) << i;
        counter.AdvanceSeconds(30);
    }
    // A change of the clock's rate meanwhile moves neither.
    ASSERT_TRUE(clock->SetFrequencyCPU(kRate * (1 + 100e-6L)));
    counter.AdvanceSeconds(30);
    EXPECT_NEAR(static_cast<double>(gps.GetGPSOffsetTarvelo()), 0.25, 1e-6);

    ASSERT_TRUE(gps.SetTarveloTimerToGPS());
    const long double acquiredAt = clock->GetUTDateTime() - 180.0L / 86400.0L;
    EXPECT_NEAR(static_cast<double>(gps.GetGPSOffsetTarvelo()), 0.0, 1e-6);
    EXPECT_NEAR(static_cast<double>((clock->Setting().ReferenceTime - acquiredAt) * 86400.0L), 0.0, 0.01);
    const timesync::TNTP1 reply = Served(*clock);
    EXPECT_EQ(reply.GetLI(), 0);
    EXPECT_NEAR(static_cast<double>(reply.RootDispersion / 65536.0L),
                static_cast<double>(timesync::GpsTime::kPulseResolution + 180 * core::ClockSetting::kRateTolerance),
                1e-4);

    // The next acquisition fails: its offset is none, not the old one.
    gps.PPS_Kind = 9;
    EXPECT_EQ(gps.AcquireGPSTime(), -1);
    EXPECT_EQ(gps.GetGPSOffsetTarvelo(), 0.0L);
}

}  // namespace
