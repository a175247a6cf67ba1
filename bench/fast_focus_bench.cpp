// The fast-focus window's work per read-out line, on profiles recorded from
// the simulated camera (a bright star the telescope follows, 40-pixel lines,
// the profile cut around each line's brightest pixel as the read-out does):
//   FastFocusAnalyseProfile  the window's AnalyseProfile: the spline work and
//                            the one display it updates, drawn into the
//                            window's picture (a QImage), the displays taking
//                            turns at one profile per millisecond;
//   FastFocusSplineOnly      the spline work alone (data, coefficients,
//                            centroid, second moment, FWHM).
// Both print profiles per second. The yardstick, measured in the same run:
// the simulated camera in real time reading the focus window's 40-pixel
// lines back to back, the camera's own line rate. ratio_vs_camera is our
// profiles per second over the camera's lines per second.
//
// Goal: AnalyseProfile at least 10 times the camera's line rate (it takes
// less than a tenth of a line's time on the GUI thread).

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "bench/bench_support.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "liveview/canvas_qt.h"
#include "liveview/fast_focus.h"
#include "liveview/spline.h"
#include "platform/paths.h"

namespace {

constexpr int kLineLength = 40;
constexpr int kRecorded = 512;

driver::CameraConfig StarCamera(driver::SimConfig& config, driver::TimeMode mode)
{
    config.timeMode = mode;
    driver::CameraConfig camera;
    camera.sky.focalLengthMm = 3000;
    camera.mount.tracking = driver::TrackingMode::On;
    return camera;
}

void Link(const driver::SimConfig& config)
{
    driver::ConfigureSimulation(config);
    SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
    sbig::OpenDeviceParams open{sbig::kDeviceUsb, 0, 0};
    SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked);
}

void ClearChipWithShutterOpen()
{
    sbig::StartExposureParams start{0, 0, 1, 0, sbig::kShutterOpen};
    SBIGUnivDrvCommand(sbig::CC_START_EXPOSURE, &start, nullptr);
    sbig::EndExposureParams end{0};
    SBIGUnivDrvCommand(sbig::CC_END_EXPOSURE, &end, nullptr);
    sbig::MiscellaneousControlParams misc{1, sbig::kShutterOpen, 0};
    SBIGUnivDrvCommand(sbig::CC_MISCELLANEOUS_CONTROL, &misc, nullptr);
}

// Profiles of the read-out, recorded once from the camera in fast mode.
const std::vector<std::vector<int>>& Profiles()
{
    static const std::vector<std::vector<int>> profiles = [] {
        driver::SimConfig config;
        config.cameras = {StarCamera(config, driver::TimeMode::Fast)};
        Link(config);
        driver::CurrentSimDriver().Camera(0).AddStarAtChip(0, 300, 60, 2.0);
        ClearChipWithShutterOpen();
        sbig::ReadoutLineParams read{0, 0, 280, kLineLength};
        std::vector<uint16_t> line(kLineLength);
        std::vector<std::vector<int>> out;
        for (int i = 0; i < kRecorded + 80; ++i) {
            SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &read, line.data());
            if (i < 80) continue;  // the rows below the star
            const int c = std::clamp(int(std::max_element(line.begin(), line.end()) - line.begin()), 10,
                                     kLineLength - 10);
            out.emplace_back(line.begin() + c - 10, line.begin() + c + 10);
        }
        driver::ResetSimulation();
        return out;
    }();
    return profiles;
}

// The camera in real time reading 40-pixel lines back to back: lines per
// second.
double CameraLinesPerSecond()
{
    static const double rate = [] {
        driver::SimConfig config;
        config.cameras = {StarCamera(config, driver::TimeMode::RealTime)};
        Link(config);
        ClearChipWithShutterOpen();
        sbig::ReadoutLineParams read{0, 0, 280, kLineLength};
        std::vector<uint16_t> line(kLineLength);
        constexpr int kLines = 400;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < kLines; ++i) SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &read, line.data());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        driver::ResetSimulation();
        return kLines / seconds;
    }();
    return rate;
}

QGuiApplication& Gui()
{
    static int argc = 1;
    static char name[] = "fast_focus_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    return *app;
}

void Report(benchmark::State& state, double seconds, std::int64_t profiles)
{
    const double ours = double(profiles) / seconds;
    const double camera = CameraLinesPerSecond();
    state.counters["profiles_per_second"] = ours;
    state.counters["camera_lines_per_second"] = camera;
    state.counters["ratio_vs_camera"] = ours / camera;
}

void FastFocusAnalyseProfile(benchmark::State& state)
{
    Gui();
    const auto& profiles = Profiles();
    CameraLinesPerSecond();
    platform::SetProgramFolder(bench_support::BenchFolder("tarvelo_fast_focus_bench_"));
    TImageCanvas canvas;
    canvas.Resize(1024, 740, kClBtnFace);
    TFastFocusDisplay display(&canvas);
    display.ClientWidth = 1024;
    display.ClientHeight = 740;
    long double now = 0;
    display.CounterSeconds = [&now] { return now += 0.001L; };
    display.Init();
    std::int64_t done = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        display.AnalyseProfile(profiles[size_t(done % kRecorded)].data());
        ++done;
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), done);
}
BENCHMARK(FastFocusAnalyseProfile)->Unit(benchmark::kMicrosecond);

void FastFocusSplineOnly(benchmark::State& state)
{
    const auto& profiles = Profiles();
    CameraLinesPerSecond();
    TSpline1 spline;
    std::int64_t done = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const auto& p = profiles[size_t(done % kRecorded)];
        spline.SetDataInt(20, p.data());
        spline.ComputeCoefficients();
        benchmark::DoNotOptimize(spline.SecondMoment(spline.Centroid()));
        benchmark::DoNotOptimize(spline.FwhmAroundDataPeak());
        ++done;
    }
    Report(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count(), done);
}
BENCHMARK(FastFocusSplineOnly)->Unit(benchmark::kMicrosecond);

} // namespace
