// The GPS acquisition on scripted pulse edges and the virtual counter, with
// the sentences of each second written through a real pseudo-terminal.

#include <gtest/gtest.h>

#include "core/file_registry.h"

#include <memory>
#include <string>
#include <vector>

#include "core/my_time_date.h"
#include "core/script_host.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/pps_edge.h"
#include "platform/system_clock.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/gps_acquisition.h"

using platform::ScriptedPpsEdgeSource;
using timesync::GetGPSTime;

namespace {

constexpr int64_t kTps = 10'000'000; // virtual counter rate
constexpr int64_t kOffset = 1'234'567;

long double S2005(int y, int mo, int d, int h, int mi, long double s)
{
    return core::TimeUtility::SecondsSince2005(y, mo, d, h, mi, s);
}

bool Contains(const core::StringList& log, const std::string& line)
{
    return log.IndexOf(line) >= 0;
}

class GpsAcquisition : public ::testing::Test {
protected:
    GpsAcquisition()
        : counter_(kTps, 0), scopedCounter_(counter_), scopedClock_(clock_), scopedSource_(source_)
    {
        // Each read of the counter moves it 0.1 s, so the 0.8 s read window
        // ends after a few reads.
        counter_.SetStepPerRead(kTps / 10);
        SetClock(2025, 6, 1, 11, 59, 58);
        gps_.PortPattern = pty_.PortPath();
        gps_.SetPPSKind(1);
        gps_.SetListBox(&log_);
    }

    void SetClock(int y, int mo, int d, int h, int mi, int s)
    {
        platform::CalendarTime utc;
        utc.year = y;
        utc.month = mo;
        utc.day = d;
        utc.hour = h;
        utc.minute = mi;
        utc.second = s;
        clock_.SetNow(platform::InstantOfUtcFields(utc));
    }

    // An ON edge at second k of the script (counter k s + offset), whose
    // sentences name UT `second`.
    void Edge(int k, long double second, gps_test::ReceiverOptions o = {},
              unsigned status = platform::kPpsCtsOn)
    {
        std::string bytes = gps_test::ReceiverSecond(second, o);
        source_.AddEdge({k * kTps + kOffset, status, [this, bytes] { pty_.SendAndSettle(bytes); }});
    }

    int Acquire(int edges)
    {
        return gps_.Acquire(lastTicks_, timeText_, frequency_, edges);
    }

    platform::VirtualCounter counter_;
    platform::ScopedCounter scopedCounter_;
    platform::FakeSystemClock clock_;
    platform::ScopedSystemClock scopedClock_;
    ScriptedPpsEdgeSource source_;
    platform::ScopedPpsEdgeSource scopedSource_;
    gps_test::PtyPair pty_;
    core::StringList log_;
    GetGPSTime gps_;
    long double lastTicks_ = 0;
    std::string timeText_;
    long double frequency_ = 0;
};

} // namespace

TEST_F(GpsAcquisition, EdgesGiveOneSampleFewerAndExactClock)
{
    const long double t0 = S2005(2025, 6, 1, 12, 0, 0);
    for (int edges : {2, 9}) {
        counter_.Set(0);
        for (int k = 1; k <= edges; ++k)
            Edge(k, t0 + k);
        ASSERT_EQ(Acquire(edges), 0) << edges;
        EXPECT_EQ(gps_.LastSampleCount, edges - 1);
        EXPECT_EQ(gps_.IsDataReady(), 1);
        EXPECT_EQ(frequency_, static_cast<long double>(kTps));
        EXPECT_EQ(lastTicks_, static_cast<long double>(edges * kTps + kOffset));
        const core::MyRDTSC_DateTime& clock = gps_.Statistics.ResultClock;
        EXPECT_EQ(clock.GetFrequency(), static_cast<long double>(kTps));
        for (int k = 1; k <= edges; ++k)
            EXPECT_NEAR(static_cast<double>(clock.TimeAtCounter(k * kTps + kOffset).GetSeconds() -
                                            (t0 + k)),
                        0.0, 1e-6);
        EXPECT_EQ(gps_.HasReceiverWarning(), 0);
        EXPECT_EQ(timeText_, edges == 2 ? "12:00:02.00000" : "12:00:09.00000");
        EXPECT_EQ(source_.Remaining(), 0u);
    }
    EXPECT_TRUE(Contains(log_, " COM Event  CTS_ON "));
    std::vector<timesync::CNPSatInfo> sats;
    EXPECT_EQ(gps_.GetSatellites(sats), 0);
    ASSERT_EQ(sats.size(), 36u);
    EXPECT_EQ(sats[0].PRN, 4);
    EXPECT_EQ(sats[0].UsedInSolution, 1u);
}

TEST_F(GpsAcquisition, OffEdgesAndMissedPulsesDoNotCount)
{
    const long double t0 = S2005(2025, 6, 1, 12, 0, 0);
    // ON at 1 s, OFF at 1.95 s, ON at 2 s, (pulse at 3 s missed), ON at 4 s.
    Edge(1, t0 + 1);
    source_.AddEdge({kTps + kTps * 95 / 100 + kOffset, 0, nullptr});
    Edge(2, t0 + 2);
    Edge(4, t0 + 4);
    ASSERT_EQ(Acquire(3), 0);
    EXPECT_EQ(gps_.LastSampleCount, 2);
    // Ticks over the missed pulse are divided by the two seconds they span.
    EXPECT_EQ(frequency_, static_cast<long double>(kTps));
    EXPECT_EQ(gps_.GetStdDevFrequency(), 0.0L);
}

TEST_F(GpsAcquisition, LineThatStaysLowTimesOutAfterTwoSeconds)
{
    core::MyRDTSC_DateTime before(0, core::MyTimeDate(1.0L, 3), 1.0L, 5e6L, 0);
    gps_.Statistics.ResultClock = before;
    ASSERT_EQ(Acquire(5), -1);
    EXPECT_TRUE(Contains(log_, "Time Out, no Com Event "));
    EXPECT_TRUE(Contains(log_, " Stopped "));
    EXPECT_GE(counter_.Peek(), 2 * kTps);
    EXPECT_LT(counter_.Peek(), 3 * kTps);
    EXPECT_EQ(gps_.IsDataReady(), 0);
    EXPECT_EQ(gps_.Statistics.ResultClock.GetFrequency(), 5e6L);
    EXPECT_EQ(gps_.SerialPort.ptr, nullptr);
}

// The end of the program stops an acquisition at once: between edges (the
// wait for the next one looks every tenth of a second), with the seconds
// had so far used; and before the first edge, long before the time-out.
TEST_F(GpsAcquisition, TheProgramsEndStopsTheAcquisition)
{
    const long double t0 = S2005(2025, 6, 1, 12, 0, 0);
    for (int k = 1; k <= 9; ++k) {
        Edge(k, t0 + k);
        // The signal comes half a second after the third second.
        if (k == 3)
            source_.AddEdge({3 * kTps + kTps / 2 + kOffset, 0, [] { core::SetSessionEnding(true); }});
    }
    EXPECT_EQ(Acquire(9), 0);
    core::SetSessionEnding(false);
    EXPECT_TRUE(gps_.LastRunPartial);
    EXPECT_EQ(gps_.LastAcceptedEdges, 3);
    EXPECT_EQ(source_.Remaining(), 6u) << "no later edge was waited for";
    EXPECT_TRUE(Contains(log_, "Stopped: the program ends"));

}

TEST_F(GpsAcquisition, TheProgramsEndStopsAnAcquisitionBeforeItsFirstEdge)
{
    core::SetSessionEnding(true);
    EXPECT_EQ(Acquire(5), -1);
    core::SetSessionEnding(false);
    EXPECT_LT(counter_.Peek(), kTps) << "not the two seconds of the time-out";
    EXPECT_TRUE(Contains(log_, "Stopped: the program ends"));
    EXPECT_EQ(gps_.SerialPort.ptr, nullptr);
}

TEST_F(GpsAcquisition, OneEdgeOrNoSentenceTimeGivesNoClock)
{
    struct Case {
        const char* name;
        int edges;
        gps_test::ReceiverOptions options;
    };
    gps_test::ReceiverOptions noTime;
    noTime.noTime = true;
    for (const Case& c : {Case{"one edge", 1, {}}, Case{"no sentence time", 4, noTime}}) {
        counter_.Set(0);
        for (int k = 1; k <= c.edges; ++k)
            Edge(k, S2005(2025, 6, 1, 12, 0, k), c.options);
        EXPECT_EQ(Acquire(c.edges), -1) << c.name;
        EXPECT_EQ(gps_.LastSampleCount, 0) << c.name;
        EXPECT_EQ(gps_.IsDataReady(), 0) << c.name;
        EXPECT_EQ(gps_.Statistics.ResultClock.GetFrequency(), 0.0L) << c.name;
    }
}

TEST_F(GpsAcquisition, InvalidFixKeepsTheWarning)
{
    const long double t0 = S2005(2025, 6, 1, 12, 0, 0);
    gps_test::ReceiverOptions invalid;
    invalid.valid = false;
    Edge(1, t0 + 1);
    Edge(2, t0 + 2, invalid);
    Edge(3, t0 + 3);
    ASSERT_EQ(Acquire(3), 0);
    EXPECT_EQ(gps_.HasReceiverWarning(), 1);
}

TEST_F(GpsAcquisition, MidnightIsATimeAndTimeOnlySecondsRollTheDate)
{
    // The system clock read just before midnight; GGA alone names the
    // seconds 23:59:58 .. 00:00:02.
    SetClock(2024, 12, 31, 23, 59, 57);
    gps_test::ReceiverOptions timeOnly;
    timeOnly.timeOnly = true;
    const long double t0 = S2005(2024, 12, 31, 23, 59, 57);
    for (int k = 1; k <= 5; ++k)
        Edge(k, t0 + k, timeOnly);
    ASSERT_EQ(Acquire(5), 0);
    EXPECT_EQ(gps_.LastSampleCount, 4);
    const core::MyRDTSC_DateTime& clock = gps_.Statistics.ResultClock;
    EXPECT_NEAR(static_cast<double>(clock.TimeAtCounter(3 * kTps + kOffset).GetSeconds() -
                                    S2005(2025, 1, 1, 0, 0, 0)),
                0.0, 1e-6);
    EXPECT_EQ(timeText_, "00:00:02.00000");
}

TEST_F(GpsAcquisition, RefusedKindsAndNestedRuns)
{
    gps_.SetPPSKind(7);
    EXPECT_EQ(Acquire(3), -1);
    EXPECT_TRUE(Contains(log_, "Error PPS kind 7 (0..5)"));
    EXPECT_EQ(source_.OpenCount(), 0);
    // The kinds refused are those the settings file's key refuses: one
    // range for the file, the window's script command and the acquisition.
    const core::RegisteredKey* kind =
        core::FindRegisteredKey(*core::RegisteredFileNamed("setGetGPSTime.ini"), "Items", "PPS_Kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_EQ(kind->minimum, 0);
    EXPECT_EQ(kind->maximum, 5);
    for (const int refused : {-1, 6}) {
        gps_.SetPPSKind(static_cast<signed char>(refused));
        EXPECT_EQ(Acquire(3), -1);
        EXPECT_TRUE(Contains(log_, "Error PPS kind " + std::to_string(refused) + " (0..5)")) << refused;
    }

    gps_.SetPPSKind(1);
    gps_.PortPattern = "/dev/tarvelo-no-such-port{n}";
    EXPECT_EQ(Acquire(3), -1);
    // The device and the system's reason, not a bare error number.
    EXPECT_TRUE(Contains(log_, "Error creating SerialPort /dev/tarvelo-no-such-port1: No such file or directory"))
        << log_.Text();

    gps_.PortPattern = pty_.PortPath();
    const long double t0 = S2005(2025, 6, 1, 12, 0, 0);
    log_.Clear();
    int nested = 0;
    bool copyHasPort = true;
    bool copyRuns = false;
    // While the run waits at its second edge, another run of the same
    // acquisition and one of a copy are asked for.
    for (int k = 1; k <= 3; ++k) {
        const std::string bytes = gps_test::ReceiverSecond(t0 + k);
        source_.AddEdge({k * kTps + kOffset, platform::kPpsCtsOn, [&, bytes, k] {
                             pty_.SendAndSettle(bytes);
                             if (k != 2)
                                 return;
                             long double ticks = 0, f = 0;
                             std::string text;
                             nested = gps_.Acquire(ticks, text, f, 2);
                             GetGPSTime copy = gps_;
                             copyHasPort = copy.SerialPort.ptr != nullptr;
                             copy.PortPattern = "/dev/tarvelo-no-such-port";
                             copyRuns = copy.Acquire(ticks, text, f, 2) == -1 && copy.LastSampleCount == 0 &&
                                        log_.IndexOf("Error creating SerialPort /dev/tarvelo-no-such-port: No "
                                                     "such file or directory") >= 0;
                         }});
    }
    EXPECT_EQ(Acquire(3), 0);
    EXPECT_EQ(nested, -1);
    EXPECT_FALSE(copyHasPort);
    EXPECT_TRUE(copyRuns); // a copy is not taken for a running acquisition
}

TEST(GpsAcquisitionLog, LinesSplitAtDollarAndHundredCharacters)
{
    core::StringList log;
    GetGPSTime gps;
    gps.Log("x"); // no list: nothing, no crash
    gps.SetListBox(&log);
    gps.Log(std::string(250, 'a'));
    ASSERT_EQ(log.Count(), 3);
    EXPECT_EQ(log[0].size(), 100u);
    EXPECT_EQ(log[2].size(), 50u);

    log.Clear();
    gps.Log("junk$GPRMC,1*00\r\n$GPGGA,2*00\r\n");
    ASSERT_EQ(log.Count(), 3);
    EXPECT_EQ(log[0], "junk");
    EXPECT_EQ(log[1], "$GPRMC,1*00\r\n");

    log.Clear();
    std::string many;
    for (int i = 0; i < 2000; ++i)
        many += "$GPZDA";
    gps.Log(many);
    EXPECT_GT(log.Count(), 400);
    EXPECT_LT(log.Count(), 1000);
    EXPECT_EQ(timesync::DeviceOfPort("/dev/ttyS{n-1}", 1), "/dev/ttyS0");
    EXPECT_EQ(timesync::DeviceOfPort("/dev/ttyUSB{n-1}", 3), "/dev/ttyUSB2");
    EXPECT_EQ(timesync::DeviceOfPort("/tmp/gps{n}", 4), "/tmp/gps4");
    gps.SetPort(12);
    EXPECT_EQ(gps.PortName, "COM12");
}
