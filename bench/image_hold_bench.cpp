// Line pacing of a real-time drift scan (0.05 s lines on the simulated
// camera, read on its own read-out thread as the program reads it, the main
// thread serving the bus meanwhile) while four automation clients read the
// program's state over the session bus in a loop:
// idle, and with every processor busy. Prints the median and the 99th
// percentile of |line interval - line time| in microseconds, and the calls
// answered during the scan.
//
// The read-out thread asks for the Priority window's time-critical thread
// priority, through the program's own path (the drift scan sets the
// settings' imaging priority on its read-out thread): `priority_granted` is
// 1 when the platform gave it (SCHED_FIFO: root, CAP_SYS_NICE or a raised
// RLIMIT_RTPRIO), 0 when it was refused and the thread read at normal
// priority. Busy is measured twice: with the load at normal priority
// (`busy_`), and with the load niced to 19 (`busy_niced_load_`), which any
// user may do to work of their own.
//
// The bus is a dbus-daemon of the benchmark's own on a socket in a
// temporary folder; nothing reaches the user's bus.

#include <benchmark/benchmark.h>

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <atomic>
#include <cmath>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "app/image_run.h"
#include "bench/bench_support.h"
#include "core/program_clock.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/main_thread_qt.h"
#include "platform/system_clock.h"
#include "script/automation_server_qt.h"
#include "script/variants.h"
#include "tests/private_bus.h"
#include "tests/qt_application.h"

namespace {

constexpr int kWidth = 765;
constexpr int kChipRows = 64;
const int kLines = bench_support::SmokeOr(200, 40);
constexpr double kLineTime = 0.05;
constexpr int kClients = 4;

// A status read as a client asks for it: the program clock's time of day.
class StatusTarget final : public AutomationTarget {
public:
    explicit StatusTarget(core::TimeDate& clock) : clock_(clock) {}
    script::Variant EvaluateAString(const script::LineQueue::Step&, const std::string&, const std::string&) override
    {
        ++answered;
        return script::Variant::WideText(clock_.GetTimeStringHundredths());
    }
    void SetVariant(const std::string&, const script::Variant&) override {}
    std::atomic<long> answered{0};

private:
    core::TimeDate& clock_;
};

struct Pacing {
    double median = 0;
    double p99 = 0;
    double calls = 0;
    double granted = 0;
    TDriftScanProfile profile;
};

enum class Load { Idle, Busy, BusyNiced };

// Every processor busy with work of the user's own, niced to 19.
class NicedLoad {
public:
    NicedLoad()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
                volatile std::uint64_t x = 0;
                while (!stop_) x = x + 1;
            });
    }
    ~NicedLoad()
    {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// One scan with the clients calling beside it.
Pacing ScanWithClients(const QString& address, Load load)
{
    bench_support::RealTimeScan run(bench_support::BenchFolder("tarvelo_image_hold_bench_"), "hold", kWidth, kChipRows,
                                    kLines, kLineTime);
    core::TimeDate& clock = run.clock;
    TSetting& settings = run.settings;
    bench_support::DriftScanRig& rig = run.rig;
    TDriftScan& scan = rig.scan;
    scan.Hooks.ProcessMessages = [] { ImageEventTurn(); };
    // The Priority window's setting for the read-out thread.
    settings.UseThreadPriority = true;
    settings.ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";
    // The read-out thread takes the level at its start and tells a refusal
    // where every image's thread tells it.
    std::atomic<bool> refused{false};
    SetReadoutPriorityRefused([&refused](const std::string& why) {
        if (why.find("could not be set") != std::string::npos) refused = true;
    });

    Pacing result;
    scan.Profile = &result.profile;
    StatusTarget target(clock);
    AutomationServerOptions options;
    options.busAddress = address;
    AutomationServer server(target, options);
    if (!server.Start()) return result;

    std::atomic<bool> scanning{true};
    std::atomic<int> ended{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&, i] {
            const QString name = QStringLiteral("client%1").arg(i);
            {
                QDBusConnection bus = QDBusConnection::connectToBus(address, name);
                while (scanning) {
                    QDBusMessage m = QDBusMessage::createMethodCall(
                        QStringLiteral("org.quorvane.Tarvelo"), QStringLiteral("/Tarvelo"),
                        QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("EvaluateAString"));
                    m << QStringLiteral("GetTimeNow");
                    bus.call(m, QDBus::Block, 5000);
                }
            }
            QDBusConnection::disconnectFromBus(name);
            ++ended;
        });
    {
        std::unique_ptr<bench_support::FullLoad> busy;
        std::unique_ptr<NicedLoad> niced;
        if (load == Load::Busy) busy = std::make_unique<bench_support::FullLoad>();
        if (load == Load::BusyNiced) niced = std::make_unique<NicedLoad>();
        // The program's settings and header beside the image's own copy.
        TSetting programSettings(settings);
        TFileInfo programHeader(rig.info);
        // The caller goes on at once; the end comes from the event loop.
        bool scanEnded = false;
        RunImageReadout(programSettings, settings, programHeader, rig.info,
                        [&] { scan.TakeZivorOrodImage_Button6Click(); },
                        [&](const std::string&) { scanEnded = true; });
        while (!scanEnded) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    SetReadoutPriorityRefused({});
    result.calls = static_cast<double>(target.answered.load());
    result.granted = refused ? 0 : 1;
    scanning = false;
    // The clients' last calls are answered as the loop turns.
    while (ended < kClients) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto& t : clients) t.join();
    std::remove(platform::UserPath(rig.frame.CurrentImageName).c_str());

    std::vector<double> errors;
    const auto& stamps = clock.LineStamps;
    const int n = std::min<int>(settings.NrOfLinesStored, static_cast<int>(stamps.size()));
    for (int i = 1; i < n; ++i) errors.push_back(std::fabs(stamps[static_cast<std::size_t>(i)] -
                                                           stamps[static_cast<std::size_t>(i - 1)] - kLineTime) *
                                                 1e6);
    if (errors.empty()) return result;
    std::sort(errors.begin(), errors.end());
    result.median = errors[errors.size() / 2];
    result.p99 = errors[std::min(errors.size() - 1, errors.size() * 99 / 100)];
    return result;
}

void LinePacingBesideStatusCalls(benchmark::State& state)
{
    setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);  // nothing here ever sets the machine's clock
    test_support::App();
    platform::MainThreadWakerQt waker;
    private_bus::PrivateBus bus;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty() || !bus.TryStart(daemon)) {
        state.SkipWithError("dbus-daemon is not installed");
        return;
    }
    Pacing idle, busy, niced;
    for (auto _ : state) {
        idle = ScanWithClients(bus.Address(), Load::Idle);
        busy = ScanWithClients(bus.Address(), Load::Busy);
        niced = ScanWithClients(bus.Address(), Load::BusyNiced);
    }
    state.counters["priority_granted"] = idle.granted;
    for (const auto& [name, p] : {std::pair<const char*, const Pacing&>{"idle", idle}, {"busy", busy},
                                  {"busy_niced_load", niced}}) {
        const std::string n = name;
        state.counters[n + "_median_us"] = p.median;
        state.counters[n + "_p99_us"] = p.p99;
        state.counters[n + "_calls"] = p.calls;
        bench_support::MostPerLineCounters(state, p.profile, n + "_");
    }
}

BENCHMARK(LinePacingBesideStatusCalls)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
