// The fast-scan and speckle read-outs on the simulated camera in fast mode
// (no line waits: the program clock runs on the virtual counter), with the
// image kept in memory (MemStore) or written as it comes, the line display
// off and on, for 100- and 765-pixel lines. Prints lines per second and the
// per-line cost of each step (read, stamp and wait, store/write, display,
// other) in nanoseconds.
//
// Beside each run, in the same process on the same camera, a yardstick: a
// bare loop of READOUT_LINE, one counter read and a copy into a
// preallocated array, for the same number of lines, the camera's time
// moving on by the line period per line as in the image's loop. ratio_vs_yardstick is
// our lines per second (the whole image: start, loop, end) over the
// yardstick's; loop_ratio_vs_yardstick the same for the line loop alone.
//
// Goals at 765 pixels, display off: fast scan with MemStore at least 0.8
// times the yardstick; speckle without MemStore at least 0.5 times.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/acquisition_frame.h"
#include "app/fast_scan_image.h"
#include "app/speckle_image.h"
#include "app/time_stamp_files.h"
#include "bench/bench_support.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "camera/link_control.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "liveview/view_line.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/priority.h"
#include "platform/system_clock.h"

namespace {

const int kLines = bench_support::SmokeOr(20000, 500);
constexpr int kChipRows = 64;

std::string BenchFolder()
{
    return bench_support::BenchFolder("tarvelo_kinds_bench_");
}

struct RunResult {
    double seconds = -1;
    double yardstickSeconds = -1;
    TDriftScanProfile profile;
};

// The yardstick: READOUT_LINE, a counter read and a copy, kLines times.
// The camera's time moves on by one line period per line, as it does in
// the image's loop (the line wait jumps the virtual counter), so both read
// the same simulated charge.
double Yardstick(int width, platform::Counter& counter, platform::VirtualCounter& time, long double period)
{
    sbig::ReadoutLineParams params{};
    params.ccd = 0;
    params.readoutMode = 0;
    params.pixelStart = 0;
    params.pixelLength = static_cast<std::uint16_t>(width);
    std::vector<std::uint16_t> line(4100);
    std::vector<std::uint16_t> store(static_cast<std::size_t>(width) * kLines);
    std::vector<std::int64_t> stamps(kLines);
    // Light on the chip as in the image (the sky is simulated per line).
    SetShutter(sbig::kShutterOpen);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) {
        time.AdvanceSeconds(period);
        SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &params, line.data());
        stamps[static_cast<std::size_t>(i)] = counter.Ticks();
        std::memcpy(store.data() + static_cast<std::size_t>(i) * width, line.data(), 2 * static_cast<std::size_t>(width));
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(store.data());
    benchmark::DoNotOptimize(stamps.data());
    return seconds;
}

RunResult Run(bool fastScan, int width, bool memStore, bool display)
{
    platform::VirtualCounter virtualCounter(10'000'000);
    platform::ScopedCounter scopedCounter(virtualCounter);
    platform::MonotonicRawCounter realCounter;
    platform::FakePriorities priorities;
    platform::ScopedPriorities scopedPriorities(priorities);
    platform::FakeSystemClock system;
    bench_support::QuietImageRun quiet(BenchFolder());
    bench_support::LinkFastSimCamera(765, kChipRows);

    core::TimeDate clock(virtualCounter, system);
    clock.SetToUT();
    TSetting s;
    s.InitialDir = BenchFolder() + "images";
    s.CreateNewDir = 0;
    s.UseFit = 1;
    s.NextFileName = "bench";
    s.AutoGrabNumberOfImages = 1;
    s.Focus = 0;
    s.PlanetaryModePixelStart = 0;
    s.PlanetaryModePixelLength = width;
    s.ReadoutColumns = 765;
    s.ReadoutRows = kChipRows;
    s.SecPerLine = 0.1;
    s.NumberOfLinesSpeckle = kLines;
    s.ReadOutTimeSpeckle = 0.001L;
    s.HeightSubArray = 10;
    s.ExposureTimePerSubArray = 0.0025L;  // one pause line after each frame
    s.MemStore = memStore ? 1 : 0;
    s.MaxTimeStampData = kLines + 10;
    s.DarkOrLight = 1;
    s.Interline = false;
    s.EnableBreak = 0;
    s.UseEscBreak = 0;
    s.NoBreakAtFastScan = 1;
    s.StrobeFastScan = 0;
    s.StartDelay = 0;
    s.StartIndicationPulse = 0;
    s.Observer = "bench";
    bench_support::SetUnattendedRun(s, display);

    TFileInfo info;
    info.SetQuiet(1);
    TExtList extList;
    TAcquisitionFrame frame(s, clock, info, extList);
    TTimeStampFiles stamps;
    TFastScanImage fast(s, clock, info, frame, stamps);
    TSpeckleImage speckle(s, clock, info, frame, stamps);
    TImageKind& kind = fastScan ? static_cast<TImageKind&>(fast) : static_cast<TImageKind&>(speckle);
    kind.CameraType = sbig::kCameraSt7;
    kind.Hooks.RunScriptEvent = [](const std::string&) {};
    TViewLine viewLine;
    TControlImage image;
    image.SetImageSize(1920, 1080);
    image.WindowHeight = 1000;
    if (display) {
        kind.ViewLine = &viewLine;
        kind.ControlImage = &image;
        kind.DisplayHeight = 1000;
    }
    RunResult result;
    result.profile.Counter = &realCounter;
    kind.Profile = &result.profile;

    const auto start = std::chrono::steady_clock::now();
    if (fastScan)
        fast.TakeFastScanImage1Click();
    else
        speckle.TakeSpeckleImage1Click();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (s.NumberOfLinesReadSpeckle != kLines) result.seconds = -1;
    std::remove(frame.CurrentImageName.c_str());
    result.yardstickSeconds = Yardstick(width, realCounter, virtualCounter, s.ReadOutTimeSpeckle);
    return result;
}

void ImageKindLoop(benchmark::State& state)
{
    const bool fastScan = state.range(0) != 0;
    const int width = static_cast<int>(state.range(1));
    const bool memStore = state.range(2) != 0;
    const bool display = state.range(3) != 0;
    double seconds = 0, yardstick = 0;
    TDriftScanProfile total;
    for (auto _ : state) {
        RunResult r = Run(fastScan, width, memStore, display);
        if (r.seconds < 0) {
            state.SkipWithError("the image did not store every line");
            return;
        }
        seconds += r.seconds;
        yardstick += r.yardstickSeconds;
        total.Read += r.profile.Read;
        total.Stamp += r.profile.Stamp;
        total.Write += r.profile.Write;
        total.Display += r.profile.Display;
        total.Other += r.profile.Other;
        total.Lines += r.profile.Lines;
    }
    const double lines = static_cast<double>(total.Lines);
    // The profile counts on CLOCK_MONOTONIC_RAW: ticks are nanoseconds.
    auto ns = [&](std::int64_t ticks) { return static_cast<double>(ticks) / lines; };
    const double ours = lines / seconds;
    const double theirs = lines / yardstick;
    state.counters["lines_per_second"] = ours;
    state.counters["yardstick_lines_per_second"] = theirs;
    state.counters["ratio_vs_yardstick"] = ours / theirs;
    state.counters["read_ns"] = ns(total.Read);
    state.counters["stamp_wait_ns"] = ns(total.Stamp);
    state.counters["store_write_ns"] = ns(total.Write);
    state.counters["display_ns"] = ns(total.Display);
    state.counters["other_ns"] = ns(total.Other);
    // The line loop alone, without the image's start and end (file, buffer,
    // the one write of a memory image, header and files).
    const double loop = ns(total.Read) + ns(total.Stamp) + ns(total.Write) + ns(total.Display) + ns(total.Other);
    state.counters["loop_lines_per_second"] = 1e9 / loop;
    state.counters["loop_ratio_vs_yardstick"] = (1e9 / loop) / theirs;
}

// fast scan (1) or speckle (0), width, MemStore, display
BENCHMARK(ImageKindLoop)
    ->ArgNames({"fastscan", "width", "memstore", "display"})
    ->ArgsProduct({{1, 0}, {100, 765}, {1, 0}, {0, 1}})
    ->Iterations(bench_support::SmokeOr(3, 1))
    ->Unit(benchmark::kMillisecond);

} // namespace
