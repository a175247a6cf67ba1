// The drift-scan read-out loop on the simulated camera in fast mode (no
// line waits: the program clock runs on the virtual counter), for 765- and
// 4096-pixel lines, to FITS and ST-x files, with the line display off and
// on. Prints lines per second and the per-line cost of each step (read,
// stamp, convert, write, display, other) in nanoseconds.
//
// Beside each FITS run, the same lines (read back from the file the scan
// wrote) are written row by row with cfitsio (fits_write_img per row) to a
// file in the same folder, and the ratio of our loop's rows per second
// without the camera read (what cfitsio is given: rows ready in memory) to
// cfitsio's is printed: ratio_vs_cfitsio.
//
// Goals on an idle machine: without display at least 2.5 times cfitsio's
// rows per second for 765-pixel FITS lines and 4 times for 4096-pixel ones;
// with display at least 5,000 lines per second.

#include <benchmark/benchmark.h>

#include <fitsio.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/acquisition_frame.h"
#include "bench/bench_support.h"
#include "app/drift_scan.h"
#include "app/time_stamp_files.h"
#include "camera/ccd_info.h"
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
// Lines 2 ms apart on the virtual clock: a scan at the machine's limit,
// where the size of a write, not the half second between flushes, decides
// how often the gathered lines go to the file.
constexpr double kSecondsPerLine = 0.002;
// A camera that digitises even a 4096-pixel line well within those 2 ms (a
// scan whose line time the camera cannot read is refused before it starts).
constexpr double kPixelRate = 1e7;

// The steps are timed on the processor's counter: reading it costs a
// fraction of a clock_gettime, and the loop reads it six times a line, time
// that counts as the loop's own and that cfitsio's rows do not pay.
platform::TscCounter& ProfileCounter()
{
    static platform::TscCounter counter;
    return counter;
}

struct ScanResult {
    double seconds = 0;
    TDriftScanProfile profile;
    std::string file;
    long headerSpace = 0;
    // Why the scan stored fewer lines than asked ("" when it stored all).
    std::string fault;
};

std::string BenchFolder()
{
    return bench_support::BenchFolder("tarvelo_drift_bench_");
}

ScanResult RunScan(int width, bool fits, bool display)
{
    platform::VirtualCounter virtualCounter(10'000'000);
    platform::ScopedCounter scopedCounter(virtualCounter);
    platform::FakePriorities priorities;
    platform::ScopedPriorities scopedPriorities(priorities);
    platform::FakeSystemClock system;
    bench_support::QuietImageRun quiet(BenchFolder());
    bench_support::LinkSimCamera(width, kChipRows, driver::TimeMode::Fast, kPixelRate);

    core::TimeDate clock(virtualCounter, system);
    clock.SetToUT();
    TSetting settings;
    bench_support::SetDriftScan(settings, BenchFolder(), "bench", width, kChipRows, kLines, kSecondsPerLine);
    settings.UseFit = fits ? 1 : 0;
    settings.EnableBreak = 1;
    bench_support::SetUnattendedRun(settings, display);

    bench_support::DriftScanRig rig(settings, clock, width > 765 ? sbig::kCameraStL : sbig::kCameraSt7);
    TDriftScan& scan = rig.scan;
    TViewLine viewLine;
    TControlImage image;
    image.SetImageSize(1920, 1080);
    image.WindowHeight = 1000;
    if (display) {
        scan.ViewLine = &viewLine;
        scan.ControlImage = &image;
        scan.DisplayHeight = 1000;
    }
    ScanResult result;
    result.profile.Counter = &ProfileCounter();
    scan.Profile = &result.profile;

    const auto start = std::chrono::steady_clock::now();
    scan.TakeZivorOrodImage_Button6Click();
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.file = rig.frame.CurrentImageName;
    result.headerSpace = rig.frame.HeaderSpace;
    if (settings.NrOfLinesStored != kLines) {
        result.seconds = -1;
        result.fault = "the scan stored " + std::to_string(settings.NrOfLinesStored) + " of " +
                       std::to_string(kLines) + " lines: " + (scan.LastFault.empty() ? scan.LastResult : scan.LastFault);
    }
    return result;
}

// Rows per second cfitsio writes of the same lines, one fits_write_img per row.
double CfitsioRowsPerSecond(const ScanResult& scan, int width)
{
    std::vector<std::uint16_t> rows(static_cast<std::size_t>(width) * kLines);
    if (FILE* in = std::fopen(scan.file.c_str(), "rb")) {
        std::fseek(in, scan.headerSpace, SEEK_SET);
        const std::size_t got = std::fread(rows.data(), 2, rows.size(), in);
        std::fclose(in);
        // Back to the program's form (the file holds FITS rows).
        for (std::size_t i = 0; i < got; ++i) {
            const std::uint16_t v = rows[i];
            rows[i] = static_cast<std::uint16_t>(((v >> 8) | (v << 8)) ^ 0x8000u);
        }
    }
    const std::string name = "!" + BenchFolder() + "cfitsio_rows.fits";
    fitsfile* file = nullptr;
    int status = 0;
    long axes[2] = {width, kLines};
    const auto start = std::chrono::steady_clock::now();
    fits_create_file(&file, name.c_str(), &status);
    fits_create_img(file, USHORT_IMG, 2, axes, &status);
    for (int r = 0; r < kLines && status == 0; ++r)
        fits_write_img(file, TUSHORT, 1 + static_cast<LONGLONG>(r) * width, width,
                       rows.data() + static_cast<std::size_t>(r) * width, &status);
    fits_close_file(file, &status);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::remove(name.c_str() + 1);
    return status == 0 ? kLines / seconds : -1;
}

void DriftLoop(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const bool fits = state.range(1) != 0;
    const bool display = state.range(2) != 0;
    ScanResult total;
    double cfitsio = 0;
    int runs = 0;
    for (auto _ : state) {
        ScanResult r = RunScan(width, fits, display);
        if (r.seconds < 0) {
            state.SkipWithError(r.fault.c_str());
            return;
        }
        total.seconds += r.seconds;
        const TDriftScanProfile& p = r.profile;
        total.profile.Read += p.Read;
        total.profile.Stamp += p.Stamp;
        total.profile.Convert += p.Convert;
        total.profile.Write += p.Write;
        total.profile.Display += p.Display;
        total.profile.Other += p.Other;
        total.profile.Journal += p.Journal;
        total.profile.Post += p.Post;
        total.profile.Lines += p.Lines;
        state.PauseTiming();
        if (fits) cfitsio += CfitsioRowsPerSecond(r, width);
        std::remove(r.file.c_str());
        state.ResumeTiming();
        ++runs;
    }
    const double lines = static_cast<double>(total.profile.Lines);
    const double nsPerTick = 1e9 / static_cast<double>(ProfileCounter().TicksPerSecond());
    auto ns = [&](std::int64_t ticks) { return static_cast<double>(ticks) * nsPerTick / lines; };
    state.counters["lines_per_second"] = lines / total.seconds;
    state.counters["read_ns"] = ns(total.profile.Read);
    state.counters["stamp_ns"] = ns(total.profile.Stamp);
    state.counters["convert_ns"] = ns(total.profile.Convert);
    state.counters["write_ns"] = ns(total.profile.Write);
    state.counters["display_ns"] = ns(total.profile.Display);
    state.counters["other_ns"] = ns(total.profile.Other);
    state.counters["journal_ns"] = ns(total.profile.Journal);
    state.counters["post_ns"] = ns(total.profile.Post);
    // The loop without the camera's read: what the rows cost us once read.
    const double withoutRead = ns(total.profile.Stamp) + ns(total.profile.Convert) + ns(total.profile.Write) +
                               ns(total.profile.Display) + ns(total.profile.Other) + ns(total.profile.Journal) +
                               ns(total.profile.Post);
    state.counters["lines_per_second_without_read"] = 1e9 / withoutRead;
    if (fits && runs > 0) {
        state.counters["cfitsio_rows_per_second"] = cfitsio / runs;
        state.counters["ratio_vs_cfitsio"] = (1e9 / withoutRead) / (cfitsio / runs);
    }
}

// width, FITS (1) or ST-x (0), display on (1) or off (0)
BENCHMARK(DriftLoop)
    ->ArgNames({"width", "fits", "display"})
    ->ArgsProduct({{765, 4096}, {1, 0}, {0, 1}})
    ->Iterations(bench_support::SmokeOr(3, 1))
    ->Unit(benchmark::kMillisecond);

} // namespace
