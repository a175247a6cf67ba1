// How far off our SNTP client and our time server are, against a loopback
// SNTP peer that tells the machine's own time (CLOCK_REALTIME: the kernel's
// receive stamp as its receive time, the clock read right before its
// answer leaves as its transmit time). The true offset between the two
// sides is 0, so every offset measured is an error. Both sides of ours use
// the system clock ("UseRDTSC" off), so the figures are the stamping and
// serving path alone, not a program clock's frequency error.
//
// One run, four phases, each printed as the median and the maximum of
// |offset| in microseconds (and how many answers the scan phase had):
//  - client_idle:   20 cycles of our client against the peer;
//  - client_loaded: the same with every core kept busy by threads of this
//                   program at normal priority;
//  - server_idle:   the peer asks our time server ("Act as a time server")
//                   every 0.1 s, 20 times;
//  - server_scan:   the same every 0.2 s while a real-time drift scan with
//                   0.5 s lines runs on the GUI thread, which lets the event
//                   loop turn once a line.
//
// Goals: client_loaded and server_scan maxima under 1000 us.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/time_stamp_files.h"
#include "bench/bench_support.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "tests/timesync/exact_sntp_peer.h"
#include "tests/timesync/loopback_udp.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_client.h"
#include "timesync/sntp_udp_qt.h"
#include "timesync/udp_receive_stamp.h"

namespace {

using timesync::TNTP1;

constexpr int kWidth = 765;
constexpr int kChipRows = 64;

using exact_sntp_peer::TDateTimeOf;

void App()
{
    static int argc = 1;
    static char name[] = "sntp_stamp_bench";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Every core busy with threads of this program at normal priority.
struct Figures {
    double median = -1;
    double maximum = -1;
    double count = 0;
};

Figures Summary(std::vector<double> offsets)
{
    Figures f;
    f.count = static_cast<double>(offsets.size());
    if (offsets.empty()) return f;
    for (double& o : offsets) o = std::fabs(o);
    std::sort(offsets.begin(), offsets.end());
    f.median = offsets[offsets.size() / 2];
    f.maximum = offsets.back();
    return f;
}

// |offset| of `cycles` cycles of our client against the peer, us.
std::vector<double> ClientOffsets(timesync::TSNTPClient& client, int cycles)
{
    std::vector<double> out;
    for (int i = 0; i < cycles; ++i) {
        client.GetTime();
        QElapsedTimer waited;
        waited.start();
        while (client.CycleRunning() && waited.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (client.OffsetList.Count() > 0) out.push_back(static_cast<double>(client.Offset * 1e6L));
        Pump(20);
    }
    return out;
}

// A real-time drift scan of `lines` lines of 0.5 s on the simulated camera,
// the event loop turning once a line.
bool DriftScan(int lines)
{
    bench_support::RealTimeScan run(bench_support::BenchFolder("tarvelo_sntp_stamp_bench_"), "sntp", kWidth, kChipRows,
                                    lines, 0.5);
    TSetting& settings = run.settings;
    bench_support::DriftScanRig& rig = run.rig;
    TDriftScan& scan = rig.scan;
    scan.Hooks.ProcessMessages = [] { QCoreApplication::processEvents(); };
    scan.TakeZivorOrodImage_Button6Click();
    std::remove(platform::UserPath(rig.frame.CurrentImageName).c_str());
    return settings.NrOfLinesStored == lines;
}

void SntpOffsetErrors(benchmark::State& state)
{
    setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);  // nothing here ever sets the machine's clock
    App();
    const std::string folder = bench_support::BenchFolder("tarvelo_sntp_stamp_bench_");
    exact_sntp_peer::Peer peer;
    platform::MonotonicRawCounter counter;
    platform::LinuxSystemClock system;
    core::TimeDate clock(counter, system);
    clock.SetFrequencyCPU(1'000'000'000);
    clock.InitFromSystemTimer();
    timesync::SntpTimer5 timer5;
    timesync::SntpHooks hooks;
    timer5.Attach(hooks);
    timesync::TSNTPClient client(clock, system, folder, timesync::QtEndpointFactory(), std::move(hooks));
    timer5.SetClient(&client);
    client.UseRDTSC = 0;
    client.SetTimerI = 0;
    client.NMUDP1Active = 1;
    client.Servers.AddHost("127.0.0.1:" + std::to_string(peer.Port()));
    client.Servers.SetCheckedByIndex(0, 1);

    Figures clientIdle, clientLoaded, serverIdle, serverScan;
    bool scanned = true;
    for (auto _ : state) {
        clientIdle = Summary(ClientOffsets(client, bench_support::SmokeOr(20, 3)));
        {
            bench_support::FullLoad load;
            clientLoaded = Summary(ClientOffsets(client, bench_support::SmokeOr(20, 3)));
        }

        // Our time server on a port of its own.
        client.SetServerPort(loopback_udp::FreePort());
        client.SetActAsServer(1);
        Pump(50);
        peer.TakeServerOffsets();
        for (int i = 0; i < 20; ++i) {
            peer.Ask(client.ServerPort);
            Pump(100);
        }
        serverIdle = Summary(peer.TakeServerOffsets());

        std::atomic<bool> scanning{true};
        std::thread asker([&] {
            while (scanning) {
                peer.Ask(client.ServerPort);
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
            }
        });
        scanned = DriftScan(24);
        scanning = false;
        asker.join();
        Pump(100);
        serverScan = Summary(peer.TakeServerOffsets());
        client.SetActAsServer(0);
    }
    if (!scanned) state.SkipWithError("the drift scan did not store every line");
    state.counters["client_idle_median_us"] = clientIdle.median;
    state.counters["client_idle_max_us"] = clientIdle.maximum;
    state.counters["client_loaded_median_us"] = clientLoaded.median;
    state.counters["client_loaded_max_us"] = clientLoaded.maximum;
    state.counters["server_idle_median_us"] = serverIdle.median;
    state.counters["server_idle_max_us"] = serverIdle.maximum;
    state.counters["server_scan_median_us"] = serverScan.median;
    state.counters["server_scan_max_us"] = serverScan.maximum;
    state.counters["server_scan_answers"] = serverScan.count;
    client.FreeUDP();
}

BENCHMARK(SntpOffsetErrors)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

} // namespace
