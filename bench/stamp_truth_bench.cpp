// How close a drift scan's line stamps sit to the instants the lines left
// the chip. A real-time drift scan on the simulated camera (real counter,
// real waits) at 10 ms and 2 ms per line; each stored line's stamp is set
// beside the simulation's record of that line's shift (LineTruthRecord).
//
// The distance truth - stamp is the read's constant latency (the command
// time of READOUT_LINE and the row shift) plus whatever came between the end
// of the line wait and the read. A stamp whose command went out more than
// a few microseconds after it is moved to the command's reading, so what
// is left is the step from that reading into the camera. Printed: its
// median, and the spread around the median (p50, p99, p99.9 and maximum of
// |distance - median|) in microseconds. Beside it, how late each stamp is against the ideal line
// grid (the wake-up lateness of the line wait), same percentiles.
//
// Four cases per line period: idle or with every core kept busy by threads
// of this program at normal priority, each with and without the
// time-critical thread priority (SCHED_FIFO). `fifo_granted` says whether
// the system granted it.
//
// Goals: idle, spread p99 <= 5 us and p99.9 <= 20 us; under full load with
// the time-critical priority granted, p99.9 <= 20 us and maximum <= 100 us.
// Under full load without it the figures are reported only.
//
// Beside each case, the machine's own holds: for a second before the scan,
// a thread spins on the counter and counts the jumps of 4 us or more between
// two readings, the times it was held off its core with nothing else of
// this program running (machine_holds_per_s, machine_hold_p50_us and _max_us).
// A virtual machine's host can hold it at a steady beat, some 20-40 us every
// millisecond; such a beat drifts slowly against the line instants, and
// while it crosses them a hold falls between a line's command and the
// camera's start of it for a run of lines (the spread), or just before the
// due instant (the lateness). A miss of the spread goal beside a beat like
// that is the machine's, not the scan's.

#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/time_stamp_files.h"
#include "bench/bench_support.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_camera.h"
#include "driver/sim_driver.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/priority.h"
#include "platform/system_clock.h"

namespace {

const int kLines = bench_support::SmokeOr(2000, 200);
constexpr int kChipRows = 64;
constexpr int kWidth = 765;

std::string BenchFolder()
{
    return bench_support::BenchFolder("tarvelo_stamp_truth_bench_");
}

// Whether this process may run a thread under SCHED_FIFO (tried on a
// thread of its own, so nothing here keeps it).
bool FifoGranted()
{
    bool granted = false;
    std::thread probe([&granted] {
        sched_param param{};
        param.sched_priority = 1;
        granted = pthread_setschedparam(pthread_self(), SCHED_FIFO, &param) == 0;
    });
    probe.join();
    return granted;
}

// One busy thread per core at normal priority: arithmetic and a little
// memory traffic, so the scan competes for cores and caches alike.
class Load {
public:
    explicit Load(bool on)
    {
        if (!on) return;
        const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned c = 0; c < cores; ++c)
            threads_.emplace_back([this] {
                std::vector<double> buffer(1 << 16, 1.0);
                double x = 1.0;
                std::size_t i = 0;
                while (!stop_.load(std::memory_order_relaxed)) {
                    x = x * 1.0000001 + buffer[i];
                    buffer[i] = x * 1e-9;
                    i = (i + 4099) & (buffer.size() - 1);
                }
                sink_ += x;
            });
    }
    ~Load()
    {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> sink_{0};
    std::vector<std::thread> threads_;
};

struct Percentiles {
    double p50 = 0, p99 = 0, p999 = 0, max = 0;
};

Percentiles Of(std::vector<double> v)
{
    Percentiles p;
    if (v.empty()) return p;
    std::sort(v.begin(), v.end());
    auto at = [&v](double q) { return v[std::min(v.size() - 1, static_cast<std::size_t>(q * (v.size() - 1) + 0.5))]; };
    p.p50 = at(0.5);
    p.p99 = at(0.99);
    p.p999 = at(0.999);
    p.max = v.back();
    return p;
}

struct MachineHolds {
    double perSecond = 0;
    double p50 = 0;
    double max = 0;
};

MachineHolds MeasureMachineHolds(platform::Counter& counter, double seconds)
{
    const int64_t hz = counter.TicksPerSecond();
    const int64_t hold = hz / 250'000;  // 4 us
    std::vector<double> lengths;
    int64_t before = counter.Ticks();
    const int64_t end = before + static_cast<int64_t>(seconds * static_cast<double>(hz));
    while (before < end) {
        const int64_t now = counter.Ticks();
        if (now - before >= hold)
            lengths.push_back(static_cast<double>(now - before) * 1e6 / static_cast<double>(hz));
        before = now;
    }
    MachineHolds holds;
    holds.perSecond = static_cast<double>(lengths.size()) / seconds;
    if (!lengths.empty()) {
        std::sort(lengths.begin(), lengths.end());
        holds.p50 = lengths[lengths.size() / 2];
        holds.max = lengths.back();
    }
    return holds;
}

struct Run {
    std::vector<double> distance;  // truth - stamp, us
    std::vector<double> lateness;  // stamp - grid, us
    TDriftScanProfile profile;
    bool ok = false;
};

Run ScanAndCompare(double secondsPerLine, bool fifo)
{
    platform::Counter& counter = platform::CurrentCounter();
    platform::LinuxPriorities priorities;
    platform::ScopedPriorities scopedPriorities(priorities);
    platform::FakeSystemClock system;
    bench_support::QuietImageRun quiet(BenchFolder());
    // A camera that digitises a 765-pixel line in under a millisecond, so
    // the 2 ms line period is the scan's and not the camera's.
    bench_support::LinkSimCamera(kWidth, kChipRows, driver::TimeMode::RealTime, 1e6);

    core::TimeDate clock(counter, system);
    clock.SetToUT();
    TSetting settings;
    bench_support::SetDriftScan(settings, BenchFolder(), "truth", kWidth, kChipRows, kLines, secondsPerLine);
    settings.UseFit = 1;
    settings.EnableBreak = 0;
    bench_support::SetUnattendedRun(settings, false);
    settings.UseThreadPriority = fifo;
    settings.ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";

    bench_support::DriftScanRig rig(settings, clock, sbig::kCameraSt7);
    TDriftScan& scan = rig.scan;

    driver::SimCamera& camera = driver::CurrentSimDriver().Camera(0);
    camera.ClearLineTruth();
    Run run;
    scan.Profile = &run.profile;
    scan.TakeZivorOrodImage_Button6Click();

    const int count = std::min(clock.StampCount, static_cast<int>(clock.LineStamps.size()));
    const long double origin = clock.GetRunStart() + clock.GetStampOffset();
    // The clock's seconds of a counter reading: its seconds now less the
    // ticks since, at its rate.
    const long double hz = clock.GetFrequencyCPU();
    const int64_t nowTicks = clock.GetCounter().Ticks();
    const long double nowSeconds = clock.GetCounterSeconds();
    std::vector<long double> truth;
    for (const driver::LineTruthRecord& r : camera.LineTruth())
        if (r.ccd == 0) truth.push_back(nowSeconds - static_cast<long double>(nowTicks - r.ticks) / hz - origin);
    // Each stamp ends the wait just before its line's read: its line is the
    // first shift at or after it.
    std::size_t k = 0;
    for (int i = 0; i < count; ++i) {
        const long double stamp = clock.LineStamps[static_cast<std::size_t>(i)];
        while (k < truth.size() && truth[k] < stamp) ++k;
        if (k == truth.size()) break;
        run.distance.push_back(static_cast<double>((truth[k] - stamp) * 1e6L));
        run.lateness.push_back(static_cast<double>((stamp - (i + 1) * static_cast<long double>(secondsPerLine)) * 1e6L));
        ++k;
    }
    run.ok = settings.NrOfLinesStored == kLines && static_cast<int>(run.distance.size()) == count;

    std::remove(platform::UserPath(rig.frame.CurrentImageName).c_str());
    return run;
}

void StampTruth(benchmark::State& state)
{
    const double secondsPerLine = static_cast<double>(state.range(0)) / 1000.0;
    const bool loaded = state.range(1) != 0;
    const bool fifo = state.range(2) != 0;
    const bool granted = FifoGranted();
    if (fifo && !granted) {
        state.SkipWithError("SCHED_FIFO is not granted here");
        return;
    }
    Run run;
    MachineHolds holds;
    for (auto _ : state) {
        // The machine's holds before the load starts: in a loaded case they
        // would otherwise count the load's threads taking the core.
        holds = MeasureMachineHolds(platform::CurrentCounter(), bench_support::SmokeOr(1.0, 0.1));
        Load load(loaded);
        run = ScanAndCompare(secondsPerLine, fifo);
    }
    if (!run.ok || run.distance.empty()) {
        state.SkipWithError("the scan did not store and stamp every line");
        return;
    }
    const Percentiles d = Of(run.distance);
    const double median = d.p50;
    std::vector<double> spread;
    spread.reserve(run.distance.size());
    for (double x : run.distance) spread.push_back(std::fabs(x - median));
    const Percentiles s = Of(spread);
    const Percentiles late = Of(run.lateness);
    state.counters["lines"] = static_cast<double>(run.distance.size());
    state.counters["fifo_granted"] = granted ? 1 : 0;
    state.counters["median_latency_us"] = median;
    state.counters["spread_p50_us"] = s.p50;
    state.counters["spread_p99_us"] = s.p99;
    state.counters["spread_p999_us"] = s.p999;
    state.counters["spread_max_us"] = s.max;
    state.counters["late_p50_us"] = late.p50;
    state.counters["late_p99_us"] = late.p99;
    state.counters["late_p999_us"] = late.p999;
    state.counters["late_max_us"] = late.max;
    state.counters["machine_holds_per_s"] = holds.perSecond;
    state.counters["machine_hold_p50_us"] = holds.p50;
    state.counters["machine_hold_max_us"] = holds.max;
    bench_support::MostPerLineCounters(state, run.profile, "");
}

// line period in ms, full load on (1) or off (0), time-critical priority (1) or not (0)
BENCHMARK(StampTruth)
    ->ArgNames({"ms_per_line", "load", "fifo"})
    ->ArgsProduct({{10, 2}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kSecond);

} // namespace
