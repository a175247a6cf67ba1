// What the GPS window does with GPS time, without the window: its settings
// file, the clocks it sets, the offsets and texts it shows, the auto mode's
// judgement, and the acquisitions it runs on a simulated receiver (a
// pseudo-terminal with scripted pulse edges on the virtual counter).

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>

#include "core/ini_file.h"
#include "core/my_time_date.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "platform/pps_edge.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/gps_time.h"

using timesync::GpsTime;

namespace {

constexpr int64_t kTps = 10'000'000;

long double S2005(int y, int mo, int d, int h, int mi, long double s)
{
    return core::TimeUtility::SecondsSince2005(y, mo, d, h, mi, s);
}

timespec Utc(int h, int mi, int s, long nanoseconds = 0)
{
    platform::CalendarTime t;
    t.year = 2025;
    t.month = 6;
    t.day = 1;
    t.hour = h;
    t.minute = mi;
    t.second = s;
    timespec ts = platform::InstantOfUtcFields(t);
    ts.tv_nsec = nanoseconds;
    return ts;
}

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class GpsTimeModel : public ::testing::Test {
protected:
    GpsTimeModel() : counter_(kTps, 0), useCounter_(counter_), useClock_(clock_)
    {
        clock_.SetNow(Utc(11, 59, 58));
    }

    // A GPS clock that reads `seconds` (since 2005) at counter 0, as a
    // successful acquisition leaves it.
    void GpsClockReads(long double seconds)
    {
        gps_.GPSNew.Statistics.ResultClock =
            core::MyRDTSC_DateTime(0, core::MyTimeDate(seconds, 3), seconds, kTps, 0);
        gps_.GPSNew.DataReady = 1;
        gps_.GPSDataReady = 1;
        gps_.GPSFrequency = kTps;
    }

    platform::VirtualCounter counter_;
    platform::ScopedCounter useCounter_;
    platform::FakeSystemClock clock_;
    platform::ScopedSystemClock useClock_;
    GpsTime gps_;
};

TEST_F(GpsTimeModel, SettingsFileGivesDefaultsForMissingKeysReadsCommasAndIsRewrittenWhole)
{
    const std::string folder = test_support::FreshOutputFolder("gps_time_settings");
    const std::string path = folder + "setGetGPSTime.ini";
    std::ofstream(path) << "[Items]\r\nPort=3\r\nBaud=57600\r\nAddOffset=0,5\r\nmaxOffset=12.5\r\n"
                           "dataMustBeValid=7\r\nSuspectStd_dev=x\r\nCalc_Mode__Time1=0\r\n";
    gps_.ReadSettingsFile(path);
    EXPECT_EQ(gps_.Port, 3);
    EXPECT_EQ(gps_.Baud, 57600);
    EXPECT_EQ(gps_.AddOffset, 0.5L);
    EXPECT_EQ(gps_.maxOffset, 12.5L);
    EXPECT_EQ(gps_.dataMustBeValid, 1);
    EXPECT_EQ(gps_.Frequency.SigmaFactor, 2.0L);
    EXPECT_EQ(gps_.Time.Method, 0);
    // The keys that are missing.
    EXPECT_EQ(gps_.PPS_Kind, 1);
    EXPECT_EQ(gps_.WaitSeconds, 9);
    EXPECT_EQ(gps_.minSatUsedNumber, 3);
    EXPECT_EQ(gps_.Frequency.Percent, 10.0L);
    EXPECT_EQ(gps_.Frequency.Method, 2);
    EXPECT_EQ(gps_.PortDevicePattern, "/dev/ttyS{n-1}");

    gps_.AddOffset = -0.125L;
    ASSERT_TRUE(gps_.WriteSettingsFile());
    core::IniFile written(path);
    const std::vector<std::string> keys = written.ReadSection("Items");
    const std::vector<std::string> expected = {
        "Port", "Baud", "AddOffset", "maxOffset", "dataMustBeValid", "SuspectStd_dev", "Calc_Mode__Time1",
        "PPS_Kind", "WaitSeconds", "MinutesAheadUT", "minSatUsedNumber", "setSystemTimer", "setTarveloTimer",
        "setFrequency", "CalcHerzWinsorizedMean_PerCent", "RemoveSuspectValues_Frq", "Trace_Frq",
        "Calc_Mode_Frq1", "CalcWinsorizedMean_PerCent_Time", "SuspectStd_dev_Time", "RemoveSuspectValues_Time",
        "Trace_Time", "PortDevicePattern"};
    EXPECT_EQ(keys, expected);
    EXPECT_EQ(written.ReadString("Items", "AddOffset", ""), "-0.125");
    EXPECT_EQ(written.ReadString("Items", "SuspectStd_dev", ""), "2");
    EXPECT_EQ(written.ReadString("Items", "dataMustBeValid", ""), "1");
}

TEST_F(GpsTimeModel, SystemClockIsSetToGpsTimePlusOffsetInUtcWhateverTheZoneAndMinutesAhead)
{
    // At UT the window's minutes ahead UT is 0 while the zone is an hour
    // ahead; at system time it is the zone's 60. Neither may move the UTC
    // instant the clock is set to.
    struct Case {
        int zoneMinutes;
        int minutesAheadUT;
    };
    for (Case c : {Case{0, 0}, Case{60, 0}, Case{60, 60}, Case{-300, -300}}) {
        clock_.SetZoneOffsetMinutes(c.zoneMinutes);
        gps_.MinutesAheadUT = c.minutesAheadUT;
        gps_.AddOffset = 0.5L;
        EXPECT_FALSE(gps_.SetSystemTimerToGPS()) << "no GPS data yet";
        EXPECT_TRUE(clock_.Records().empty());
        GpsClockReads(S2005(2025, 6, 1, 12, 0, 0));
        ASSERT_TRUE(gps_.SetSystemTimerToGPS());
        ASSERT_EQ(clock_.Records().size(), 1u);
        const timespec set = clock_.Records().back().utc;
        EXPECT_EQ(set.tv_sec, Utc(12, 0, 0).tv_sec) << c.zoneMinutes << " " << c.minutesAheadUT;
        EXPECT_EQ(set.tv_nsec, 500'000'000) << c.zoneMinutes;
        EXPECT_EQ(clock_.Records().back().request, platform::ClockSetRequest::Explicit);
        // Fresh for the next case.
        gps_ = GpsTime();
        clock_ = platform::FakeSystemClock();
        clock_.SetNow(Utc(11, 59, 58));
    }
}

TEST_F(GpsTimeModel, RefusedSystemClockIsReportedInTheStatusList)
{
    GpsClockReads(S2005(2025, 6, 1, 12, 0, 0));
    clock_.RefuseWith("Operation not permitted");
    EXPECT_FALSE(gps_.SetSystemTimerToGPS());
    EXPECT_EQ(gps_.Status.Lines().back(), " Can not set the system timer: Operation not permitted ");
}

TEST_F(GpsTimeModel, ProgramClockTakesGpsTimeAndFrequencyOnlyOnceThereIsData)
{
    core::TimeDate programClock(counter_, clock_);
    TSetting settings;
    counter_.Set(0);  // the clock's frequency measurement moved it
    gps_.ProgramClock = &programClock;
    gps_.MainSettings = &settings;
    const long double before = programClock.GetJulianDay();
    for (bool frequency : {false, true}) {
        EXPECT_FALSE(frequency ? gps_.SetTarveloTimerAndFRQToGPS() : gps_.SetTarveloTimerToGPS());
        EXPECT_EQ(gps_.Status.Lines().back(), " Can not set Tarvelo Timer, get GPS Time first ");
        EXPECT_EQ(programClock.GetJulianDay(), before);
    }

    GpsClockReads(S2005(2025, 6, 1, 12, 0, 0));
    gps_.GPSFrequency = 9'999'000.0L;
    gps_.AddOffset = 0.25L;
    ASSERT_TRUE(gps_.SetTarveloTimerToGPS());
    EXPECT_EQ(programClock.GetFrequencyCPU(), static_cast<long double>(kTps));
    EXPECT_NEAR(static_cast<double>(gps_.GetGPSOffsetTarvelo()), -0.25, 1e-6);
    EXPECT_EQ(programClock.GetMinutesAheadUT(), 0.0L);

    // No rate from an acquisition whose seconds cannot give it to 1 ppm
    // (here none are known): the time is set, the frequency stays, and the
    // status says why.
    ASSERT_TRUE(gps_.SetTarveloTimerAndFRQToGPS());
    EXPECT_EQ(programClock.GetFrequencyCPU(), static_cast<long double>(kTps));
    EXPECT_NE(gps_.Status.Lines().back().find("the frequency was kept, no rate calibrated"), std::string::npos)
        << gps_.Status.Lines().back();
    // 200 pulses: two edges' 50 us over 199 s are 0.5 ppm.
    gps_.GPSNew.LastSampleCount = 200;
    ASSERT_TRUE(gps_.SetTarveloTimerAndFRQToGPS());
    EXPECT_EQ(programClock.GetFrequencyCPU(), 9'999'000.0L);
    EXPECT_EQ(settings.FrequencyCPU_Current, 9'999'000.0L);
    EXPECT_EQ(gps_.TarveloTimeText(), "2025-06-01T12:00:00.250");
}

TEST_F(GpsTimeModel, TimeTextsAndOffsetsAtSystemTime)
{
    EXPECT_EQ(gps_.TimeText(1), "press: \"Get GPS-Time!\" first");
    std::string multi = "kept";
    EXPECT_EQ(gps_.OffsetsText(multi), " ");
    EXPECT_EQ(multi, "kept");

    // System clock 11:59:58 UTC in a zone an hour ahead; GPS 12:00:00.
    clock_.SetZoneOffsetMinutes(60);
    GpsClockReads(S2005(2025, 6, 1, 12, 0, 0));
    const struct {
        int kind;
        std::string text;
    } cases[] = {
        {1, "Time GPS            2025-06-01T12:00:00.000"},
        {2, " System Timer       2025-06-01T12:59:58.000"},
        {3, " System Timer to UT 2025-06-01T11:59:58.000"},
        {4, " Offset: GPS - System =         2.00000"},
        {6, " TimeTarvelo        "},
        {5, "Time GPS            2025-06-01T12:00:00.000 \n System Timer       2025-06-01T12:59:58.000 \n"
            " System Timer to UT 2025-06-01T11:59:58.000 \n Offset: GPS - System =         2.00000 \n"
            " TimeTarvelo        "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gps_.TimeText(c.kind), c.text) << c.kind;

    EXPECT_EQ(gps_.OffsetsText(multi), " Offset: GPS-Tarvelo   = 0.00000 GPS-SystemT   = 2.00000");
    EXPECT_EQ(multi, " Offset:\n GPS-Tarvelo   = 0.00000\n GPS-SystemT   = 2.00000\n\n");
    // With an earlier GPS clock the internal offset joins.
    gps_.GPSOld = gps_.GPSNew;
    gps_.GPSOld.Statistics.ResultClock =
        core::MyRDTSC_DateTime(0, core::MyTimeDate(0, 3), S2005(2025, 6, 1, 11, 59, 59.75L), kTps, 0);
    EXPECT_EQ(gps_.OffsetsText(multi),
              " Offset: GPS-Tarvelo   = 0.00000 GPS-SystemT   = 2.00000 Intern: GPSNew-GPSOld = 0.250000000");
}

TEST_F(GpsTimeModel, AutoModeSetsTheClocksOnlyWithinItsLimits)
{
    // GPS 12:00:00 against a system clock `behind` seconds earlier.
    struct Case {
        bool warning;
        unsigned char mustBeValid;
        int behind;
        int satellites;
        bool pass;
    };
    const Case cases[] = {
        {false, 1, 20, 3, true},   // |offset| equal to the limit passes
        {false, 1, -20, 3, true},
        {false, 1, 21, 3, false},
        {false, 1, 0, 2, false},   // a satellite fewer than asked
        {true, 1, 0, 5, false},    // a warning when the data must be valid
        {true, 0, 0, 5, true},
    };
    for (const Case& c : cases) {
        GpsTime gps;
        gps.GPSNew.Statistics.ResultClock = core::MyRDTSC_DateTime(
            0, core::MyTimeDate(0, 3), S2005(2025, 6, 1, 12, 0, 0), kTps, 0);
        gps.GPSNew.DataReady = 1;
        gps.GPSNew.ReceiverWarning = c.warning;
        for (int i = 0; i < c.satellites; ++i)
            gps.GPSNew.Parser.GSASatsInSolution[i] = static_cast<uint16_t>(i + 1);
        gps.dataMustBeValid = c.mustBeValid;
        clock_.SetNow({Utc(12, 0, 0).tv_sec - c.behind, 0});
        const timesync::GpsAutoCheck check = gps.CheckAuto();
        EXPECT_EQ(check.pass, c.pass) << c.behind << " " << c.satellites << " " << c.warning;
        EXPECT_EQ(check.offset, static_cast<long double>(c.behind));
        EXPECT_EQ(check.satellites, c.satellites);
    }
    timesync::GpsAutoCheck ok{true, false, 1.5L, 8};
    EXPECT_EQ(GpsTime::AutoSuccessLines(ok),
              (std::vector<std::string>{" Timer(s) set ", "Data valid", "Sats used: 8", "Offset: 1.500000"}));
}

TEST_F(GpsTimeModel, AZeroOffsetToTheProgramClockFallsBackToTheSystemClocks)
{
    core::TimeDate programClock(counter_, clock_);
    counter_.Set(0);
    gps_.ProgramClock = &programClock;
    GpsClockReads(S2005(2025, 6, 1, 12, 0, 0));
    ASSERT_TRUE(gps_.SetTarveloTimerToGPS());
    ASSERT_EQ(gps_.GetGPSOffsetTarvelo(), 0.0L);
    clock_.SetNow(Utc(11, 59, 55));
    EXPECT_EQ(gps_.CheckAuto().offset, 5.0L);
    // At system time in a zone an hour ahead the fallback is still against
    // UTC, not off by the zone.
    clock_.SetZoneOffsetMinutes(60);
    gps_.MinutesAheadUT = 0;
    EXPECT_EQ(gps_.CheckAuto().offset, 5.0L);
}

TEST_F(GpsTimeModel, SatellitesUsedAreTheLargerOfTheSolutionListAndTheSatelliteTable)
{
    gps_.GPSNew.Parser.GSASatsInSolution[0] = 4;
    gps_.GPSNew.Parser.GSASatsInSolution[7] = 9;
    EXPECT_EQ(gps_.CountSatellitesUsed(), 2);
    for (int i = 0; i < 3; ++i)
        gps_.GPSNew.Parser.GSVSatInfo[i].UsedInSolution = 1;
    EXPECT_EQ(gps_.CountSatellitesUsed(), 3);
}

// ---- acquisitions on the simulated receiver ---------------------------------

class GpsTimeAcquisition : public GpsTimeModel {
protected:
    GpsTimeAcquisition() : useSource_(source_)
    {
        counter_.SetStepPerRead(kTps / 10);
        gps_.PortDevicePattern = pty_.PortPath();
        gps_.WaitSeconds = 3;
    }
    // `edges` pulses from counter second k on, naming UT 12:00:k; `atEdge`
    // runs at each, while the acquisition waits for it.
    void Pulses(int from, int edges, std::function<void()> atEdge = {})
    {
        for (int k = from; k < from + edges; ++k) {
            std::string bytes = gps_test::ReceiverSecond(S2005(2025, 6, 1, 12, 0, k));
            source_.AddEdge({k * kTps, platform::kPpsCtsOn, [this, bytes, atEdge] {
                                 pty_.SendAndSettle(bytes);
                                 if (atEdge)
                                     atEdge();
                             }});
        }
    }

    platform::ScriptedPpsEdgeSource source_;
    platform::ScopedPpsEdgeSource useSource_;
    gps_test::PtyPair pty_;
};

TEST_F(GpsTimeAcquisition, TheInternalOffsetLineComesOnlyAfterAnEarlierSuccess)
{
    auto internLines = [&] {
        int n = 0;
        for (const std::string& line : gps_.Status.Lines())
            n += line.rfind(" Intern Offset GPSTimeNew - GPSTimeOld = ", 0) == 0;
        return n;
    };
    std::string edit1;
    Pulses(1, 3);
    ASSERT_EQ(gps_.AcquireWithLog(edit1), 0);
    EXPECT_EQ(internLines(), 0);
    EXPECT_EQ(edit1.rfind("rdtsc count 30000000  Time 12:00:03.00000 Herz 10000000", 0), 0u) << edit1;
    EXPECT_EQ(gps_.GPSOld.IsDataReady(), 0);

    Pulses(5, 3);
    ASSERT_EQ(gps_.AcquireWithLog(edit1), 0);
    EXPECT_EQ(internLines(), 1);
    EXPECT_EQ(gps_.GPSOld.IsDataReady(), 1);
}

TEST_F(GpsTimeAcquisition, ASecondAcquisitionWhileOneRunsIsRefusedAndTheFirstGoesOn)
{
    std::vector<int> nested;
    Pulses(1, 3, [&] {
        std::string edit1;
        nested.push_back(gps_.AcquireGPSTime());
        nested.push_back(gps_.AcquireWithLog(edit1));
    });
    std::string edit1;
    EXPECT_EQ(gps_.AcquireWithLog(edit1), 0);
    ASSERT_EQ(nested.size(), 6u);
    for (int r : nested)
        EXPECT_EQ(r, -1);
    int refusals = 0;
    for (const std::string& line : gps_.Status.Lines())
        refusals += line == GpsTime::kAcquisitionRunning;
    EXPECT_EQ(refusals, 6);
    EXPECT_EQ(gps_.GPSDataReady, 1);
}

// Acquisitions that must set nothing: one that stopped short of its
// seconds, one whose sentences have no checksum, and a failed one after a
// good one (a set uses only the acquisition just made). Each fails, leaves
// no data to set from, and the program clock keeps its time.
TEST_F(GpsTimeAcquisition, BadAcquisitionsSetNothing)
{
    const auto withoutChecksums = [](std::string bytes) {
        for (std::size_t star; (star = bytes.find('*')) != std::string::npos;)
            bytes.erase(star, 3);
        return bytes;
    };
    struct Case {
        const char* name;
        std::function<void(int from)> feed;  // pulses from counter second `from` on
        bool goodFirst;
    };
    const Case cases[] = {
        {"partial feed: 2 of 3 seconds", [&](int from) { Pulses(from, 2); }, false},
        {"no checksums",
         [&](int from) {
             for (int k = from; k < from + 3; ++k) {
                 std::string bytes = withoutChecksums(gps_test::ReceiverSecond(S2005(2025, 6, 1, 12, 0, k)));
                 source_.AddEdge({k * kTps, platform::kPpsCtsOn, [this, bytes] { pty_.SendAndSettle(bytes); }});
             }
         },
         false},
        {"a failed acquisition after a good one", [](int) {}, true},
    };
    core::TimeDate programClock(counter_, clock_);
    gps_.ProgramClock = &programClock;
    for (const Case& c : cases) {
        gps_.Status.Clear();
        if (c.goodFirst) {
            Pulses(static_cast<int>(counter_.Peek() / kTps) + 1, 3);
            ASSERT_EQ(gps_.AcquireGPSTime(), 0) << c.name;
        }
        c.feed(static_cast<int>(counter_.Peek() / kTps) + 1);
        const long double reference = programClock.GetReferenceJulianDay();
        std::string report;
        EXPECT_EQ(gps_.AcquireGPSTime(&report), -1) << c.name;
        EXPECT_EQ(gps_.GPSDataReady, 0) << c.name;
        EXPECT_FALSE(gps_.SetTarveloTimerToGPS()) << c.name;
        EXPECT_FALSE(gps_.SetTarveloTimerAndFRQToGPS()) << c.name;
        EXPECT_FALSE(gps_.SetSystemTimerToGPS()) << c.name;
        EXPECT_EQ(gps_.Status.Lines().back(), GpsTime::kNoDataForProgramClock) << c.name;
        EXPECT_EQ(programClock.GetReferenceJulianDay(), reference) << c.name;
    }
}

TEST_F(GpsTimeAcquisition, AFailedScriptAcquisitionKeepsTheClockAndTheDataState)
{
    // No pulse at all: the first pass times out.
    EXPECT_EQ(gps_.AcquireGPSTime(), -1);
    EXPECT_EQ(gps_.GPSDataReady, 0);
    Pulses(3, 3);
    EXPECT_EQ(gps_.AcquireGPSTime(), 0);
    EXPECT_EQ(gps_.GPSDataReady, 1);
    EXPECT_EQ(gps_.GPSFrequency, static_cast<long double>(kTps));
}

} // namespace

// The status list is a ring of its last lines: the acquisitions log every
// sentence and the auto mode runs all night.
TEST(GpsTimeStatus, TheStatusListKeepsItsLastLines)
{
    timesync::GpsTime gps;
    const int many = GpsTime::kStatusLines + GpsTime::kStatusSlack;
    for (int i = 0; i < many; ++i)
        gps.Status.Add("line " + std::to_string(i));
    EXPECT_FALSE(gps.BoundStatus());
    gps.Status.Add("newest");
    EXPECT_TRUE(gps.BoundStatus());
    ASSERT_EQ(gps.Status.Count(), GpsTime::kStatusLines);
    EXPECT_EQ(gps.Status[GpsTime::kStatusLines - 1], "newest");
    EXPECT_EQ(gps.Status[0], "line " + std::to_string(many + 1 - GpsTime::kStatusLines));
}
