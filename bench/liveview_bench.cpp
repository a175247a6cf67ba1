// Frames per second of the focus mode's frame cycle on the simulated camera
// in fast mode: exposure start and end, the read-out of the frame (the
// top lines dumped, one READOUT_LINE per row with the window's turn of the
// event loop), levels, the palette picture stretched into the control image
// and the window's paint step (offscreen). Cases: the full 765 x 510 frame
// at zoom 1 and 2, a 100 x 100 sub-frame at zoom 4, and the turbo loop's
// frame (shutter open, no exposure commands, the rest of the chip dumped
// after the frame). The cost split is printed per frame: read_ms, draw_ms
// (levels included), paint_ms, and levels_ms measured on its own.
//
// Yardstick in the same run: the bare read of the same frame through the
// driver entry point (the same driver commands, the lines into a buffer).
// ratio_vs_bare_read is live-view frames per second over bare-read frames
// per second. Goal on an idle machine: at least 0.8 at every zoom (the full
// frame at zoom 1 and 2, the sub-frame at zoom 4, the turbo frame).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bench/bench_support.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "liveview/control_image_window.h"
#include "liveview/planet_frame.h"
#include "platform/counter.h"
#include "platform/paths.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void EnsureApplication()
{
    if (QApplication::instance()) return;
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "liveview_bench";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

// The bare read of the frame through the entry point: the driver commands
// the focus mode sends, nothing else. The turbo frame has no exposure
// commands and dumps the rest of the chip after its lines.
double BareRead(const TFModeImage& blocks, int height, bool turbo, std::vector<std::uint16_t>& buffer)
{
    const auto start = Clock::now();
    if (!turbo) {
        sbig::StartExposureParams startBlock = blocks.StartBlock;
        sbig::EndExposureParams end = blocks.EndExposureBlock;
        SBIGUnivDrvCommand(sbig::CC_START_EXPOSURE, &startBlock, nullptr);
        SBIGUnivDrvCommand(sbig::CC_END_EXPOSURE, &end, nullptr);
    }
    sbig::DumpLinesParams dump = blocks.DumpTopBlock;
    if (dump.lineLength > 0) SBIGUnivDrvCommand(sbig::CC_DUMP_LINES, &dump, nullptr);
    sbig::ReadoutLineParams read = blocks.ReadoutBlock;
    for (int i = 0; i < height; ++i)
        SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &read, buffer.data() + static_cast<std::size_t>(i) * read.pixelLength);
    if (turbo) {
        sbig::DumpLinesParams rest = blocks.DumpChipBlock;
        const int lines = rest.lineLength - blocks.DumpTopBlock.lineLength - height;
        rest.lineLength = static_cast<std::uint16_t>(std::max(lines, 0));
        if (rest.lineLength > 0) SBIGUnivDrvCommand(sbig::CC_DUMP_LINES, &rest, nullptr);
    } else {
        sbig::EndReadoutParams endRead = blocks.EndReadoutBlock;
        SBIGUnivDrvCommand(sbig::CC_END_READOUT, &endRead, nullptr);
    }
    benchmark::DoNotOptimize(buffer.data());
    return Seconds(start, Clock::now());
}

void FocusFrameCycle(benchmark::State& state)
{
    const int width = static_cast<int>(state.range(0));
    const int height = static_cast<int>(state.range(1));
    const long double zoom = static_cast<long double>(state.range(2));
    const bool turbo = state.range(3) != 0;
    EnsureApplication();
    platform::SetProgramFolder(bench_support::BenchFolder("tarvelo_liveview_bench_"));
    platform::VirtualCounter counter(10'000'000);
    platform::ScopedCounter scoped(counter);
    bench_support::LinkFastSimCamera(765);
    CCDInfoImaging.readoutInfo[0].width = 765;
    CCDInfoImaging.readoutInfo[0].height = 510;
    LastDriverResult = 0;
    core::StopFlag = 0;

    TSetting s;
    s.FModeSett_CCD = 0;
    s.FModeSett_Binn = 0;
    s.FModeSett_Exposure = 0.01L;
    s.FModeZoom = zoom;
    s.FModeTextOut = 1;
    s.FModePerCentDarks = 3;
    s.FModePerCentLights = 0.1L;
    PlanetModeFrame.SetSetting(&s);
    PlanetModeFrame.InitFromSetting();
    if (width < 765) {
        PlanetModeFrame.SetFocusLeft((765 - width) / 2);
        PlanetModeFrame.SetFocusTop((510 - height) / 2);
        PlanetModeFrame.SetFocusWidth(width);
        PlanetModeFrame.SetFocusHeight(height);
    }
    auto form = std::make_unique<TForm_Image>();
    form->SetFocusSettings(&s);
    const int shownW = static_cast<int>(width * zoom), shownH = static_cast<int>(height * zoom) + 20;
    form->SizeImageBitmap(shownW, shownH);
    form->resize(shownW, shownH);
    QImage target(shownW, shownH, QImage::Format_RGB32);
    TFModeImage& f = form->FModeImage;
    std::vector<std::uint16_t> bare(static_cast<std::size_t>(width) * height);

    // The window's paint step for the picture (the button bar is not
    // repainted by a new frame).
    const QRegion picture(0, 20, shownW, shownH - 20);
    const auto paintPicture = [&] { form->render(&target, QPoint(), picture, QWidget::DrawWindowBackground); };
    // The frame's read as the focus mode does it: a timed frame exposes
    // and ends its read-out, the turbo loop reads on to the chip's end with
    // the shutter open.
    const auto readFrame = [&] {
        if (!turbo) {
            f.StartExposure();
            f.EndExposure();
        }
        f.ReadImage(turbo);
        if (!turbo) f.EndReadOut();
    };
    // One cycle first: buffers, fonts and the event loop's first turn.
    f.SetupFromSettings(s, PlanetModeFrame);
    if (turbo) {
        f.StartExposure();
        f.EndExposure();
    }
    readFrame();
    f.Image.Draw(0, 20, &form->Image(), nullptr, zoom, zoom);
    paintPicture();
    BareRead(f, height, turbo, bare);

    double read = 0, draw = 0, paint = 0, levels = 0, bareSeconds = 0;
    for (auto _ : state) {
        f.SetupFromSettings(s, PlanetModeFrame);
        auto t0 = Clock::now();
        readFrame();
        auto t1 = Clock::now();
        f.Image.Draw(0, 20, &form->Image(), nullptr, zoom, zoom);
        auto t2 = Clock::now();
        paintPicture();
        auto t3 = Clock::now();
        read += Seconds(t0, t1);
        draw += Seconds(t1, t2);
        paint += Seconds(t2, t3);
        const auto l0 = Clock::now();
        f.Image.ComputeLevels();
        levels += Seconds(l0, Clock::now());
        bareSeconds += BareRead(f, height, turbo, bare);
        if (core::StopFlag) {
            state.SkipWithError("the frame was not read");
            break;
        }
    }
    const double frames = static_cast<double>(state.iterations());
    const double live = frames / (read + draw + paint);
    state.counters["frames_per_second"] = live;
    state.counters["bare_read_frames_per_second"] = frames / bareSeconds;
    state.counters["read_ms"] = 1e3 * read / frames;
    state.counters["draw_ms"] = 1e3 * draw / frames;
    state.counters["paint_ms"] = 1e3 * paint / frames;
    state.counters["levels_ms"] = 1e3 * levels / frames;
    state.counters["ratio_vs_bare_read"] = live / (frames / bareSeconds);
    if (turbo) f.EndReadOut();
    form.reset();
    PlanetModeFrame.SetSetting(nullptr);
    driver::ResetSimulation();
}

// width, height, zoom, turbo
BENCHMARK(FocusFrameCycle)
    ->ArgNames({"width", "height", "zoom", "turbo"})
    ->Args({765, 510, 1, 0})
    ->Args({765, 510, 2, 0})
    ->Args({100, 100, 4, 0})
    ->Args({765, 510, 1, 1})
    ->Iterations(bench_support::SmokeOr(20, 2))
    ->Unit(benchmark::kMillisecond);

} // namespace
