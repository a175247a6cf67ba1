// The GPS acquisition end to end through a real pseudo-terminal pair on the
// real counter: a writer paces each second's sentences on the counter, the
// arrival of each burst is the edge (kind 5). And the real edge waiter on
// a port without modem lines: a clear failure, no hang.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/pps_edge.h"
#include "tests/timesync/pty_acquisition.h"
#include "tests/timesync/simulated_gps_receiver.h"
#include "timesync/gps_acquisition.h"
#include "timesync/gps_time.h"

using timesync::GetGPSTime;

// The acquisition through a real pty pairs each burst with its second and
// measures the counter's rate. How close the rate and the times come
// depends on how punctually a busy machine wakes the writer and the reader;
// that figure is bench/gps_pty_bench's. Here only the pairing is judged:
// every second is paired, and a second missed or paired with the wrong time
// is a whole second off and moves the rate by a ninth. The bounds are half
// of those faults. A reader that a machine with every core busy wakes
// late may find two seconds' bursts in one read; that second is left out,
// never paired with the wrong time, so most seconds, not all, are paired.
TEST(GpsPty, BurstsThroughAPtyGiveTheCounterRateAndTheTimesSent)
{
    const int edges = 10;
    const long double counterHz = static_cast<long double>(platform::CurrentCounter().TicksPerSecond());
    const gps_test::PtyAcquisition a = gps_test::AcquireThroughAPty(edges);

    ASSERT_EQ(a.result, 0) << a.log;
    EXPECT_LE(a.samples, edges - 1);
    EXPECT_GE(a.samples, edges - 4) << a.log;
    EXPECT_LT(std::fabs(a.frequency / counterHz - 1.0L), 1.0L / 18) << a.log;
    EXPECT_LT(a.maxError, 0.5L) << a.errors;

    std::filesystem::path dir = std::filesystem::path(TARVELO_TEST_OUTPUT) / "gps_pty";
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "acquisition.txt", std::ios::binary);
    out << "edges=" << edges << "\n"
        << "samples=" << a.samples << "\n"
        << "frequency_hz=" << core::FormatGeneral(a.frequency) << "\n"
        << "counter_hz=" << core::FormatGeneral(counterHz) << "\n"
        << "max_time_error_s=" << core::FormatGeneral(a.maxError) << "\n"
        << "time_errors_s=" << a.errors << "\n"
        << "max_writer_late_s=" << core::FormatGeneral(a.maxLate) << "\n";
    std::ofstream(dir / "log.txt", std::ios::binary) << a.log;
}

TEST(GpsPty, ModemLineWaiterOnAPtyFailsClearly)
{
    gps_test::PtyPair pty;
    core::StringList log;
    GetGPSTime gps;
    gps.PortPattern = pty.PortPath();
    gps.SetPPSKind(1); // CTS: a pty has no such line
    gps.SetListBox(&log);
    long double lastTicks = 0, frequency = 0;
    std::string text;
    EXPECT_EQ(gps.Acquire(lastTicks, text, frequency, 3), -1);
    EXPECT_GE(log.IndexOf("Error Modem Status"), 0);
    EXPECT_GE(log.IndexOf("TIOCMIWAIT failed: Inappropriate ioctl for device"), 0);
    EXPECT_EQ(gps.SerialPort.ptr, nullptr);

    // The waiter itself, stopped while blocked: poll on a silent port.
    {
        std::string error;
        timesync::CSerialPort port(pty.PortPath());
        ASSERT_EQ(port.GetError(), 0);
        platform::LinuxPpsEdgeSource source;
        auto waiter = source.Open(port.Handle(), 5, error);
        ASSERT_NE(waiter, nullptr);
        platform::Counter& counter = platform::CurrentCounter();
        auto r = waiter->Wait(counter.Ticks() + counter.TicksPerSecond() / 20);
        EXPECT_EQ(r.status, platform::PpsWaitResult::Status::TimeOut);
        // Destroyed while its thread still polls: it must end.
        waiter.reset();
        std::string none;
        EXPECT_EQ(source.Open(port.Handle(), 6, none), nullptr);
        EXPECT_FALSE(none.empty());
    }
}

// A receiver that sends only RMC, GGA and ZDA (no GSA, no GSV): the auto
// mode counts GGA's satellites in use, passes, and when it does not pass
// says why.
TEST(GpsPty, AnRmcGgaZdaReceiverCountsTheSatellitesOfGga)
{
    platform::Counter& counter = platform::CurrentCounter();
    const int64_t tps = counter.TicksPerSecond();
    gps_test::ReceiverOptions options;
    options.noSatellites = true;
    timesync::GpsTime gps;
    int result = -1;
    for (int attempt = 0; attempt < 3 && result != 0; ++attempt) {
        gps_test::PtyPair pty;
        gps.PortDevicePattern = pty.PortPath();
        gps.PPS_Kind = 5;
        gps.WaitSeconds = 4;
        const int64_t first = counter.Ticks() + tps / 2;
        const long double t0 = static_cast<long double>(std::time(nullptr) + 1) - 1104537600.0L;
        std::thread writer([&] {
            for (int k = 0; k < 4; ++k) {
                counter.WaitUntil(first + k * tps);
                pty.Send(gps_test::ReceiverSecond(t0 + k, options));
            }
        });
        result = gps.AcquireGPSTime();
        writer.join();
    }
    ASSERT_EQ(result, 0);
    EXPECT_EQ(gps.CountSatellitesUsed(), 8);  // GGA field 7: "08"
    gps.maxOffset = 20;
    gps.minSatUsedNumber = 3;
    const timesync::GpsAutoCheck check = gps.CheckAuto();
    EXPECT_EQ(check.satellites, 8);
    EXPECT_TRUE(check.pass) << gps.AutoRefusalText(check);

    gps.minSatUsedNumber = 9;
    const timesync::GpsAutoCheck fewer = gps.CheckAuto();
    EXPECT_FALSE(fewer.pass);
    EXPECT_EQ(gps.AutoRefusalText(fewer), " Timer(s) not set: sats used 8, fewer than 9 ");
}

// The receiver is lost in the middle of an acquisition on byte edges: the
// log says so (not "Error Modem Status") and the seconds read before it
// went are used.
TEST(GpsPty, AReceiverLostMidwayKeepsTheSecondsReadBefore)
{
    platform::Counter& counter = platform::CurrentCounter();
    const int64_t tps = counter.TicksPerSecond();
    int result = -1;
    std::string log;
    int samples = 0;
    for (int attempt = 0; attempt < 3 && (result != 0 || samples < 2); ++attempt) {
        gps_test::PtyPair pty;
        core::StringList lines;
        GetGPSTime gps;
        gps.PortPattern = pty.PortPath();
        gps.SetPPSKind(5);
        gps.SetListBox(&lines);
        const int64_t first = counter.Ticks() + tps / 2;
        const long double t0 = core::TimeUtility::SecondsSince2005(2025, 6, 1, 12, 0, 0);
        std::thread writer = gps_test::LoseReceiverAfter(pty, counter, first, t0);
        long double lastTicks = 0, frequency = 0;
        std::string text;
        result = gps.Acquire(lastTicks, text, frequency, 10);
        writer.join();
        samples = gps.LastSampleCount;
        lines.SetLineBreak("\n");
        log = lines.Text();
    }
    EXPECT_EQ(result, 0) << log;
    EXPECT_GE(samples, 2) << log;
    EXPECT_NE(log.find("Error reading the port, the receiver is lost"), std::string::npos) << log;
    EXPECT_EQ(log.find("Error Modem Status"), std::string::npos) << log;
    EXPECT_NE(log.find("samples read before are used"), std::string::npos) << log;
}
