// Frames per second of the focus mode's frame cycle on the simulated camera
// in fast mode, as the program runs continuous frames: each frame is read on
// the program's read-out thread (app/frame_reader.h: exposure start and
// end, the top lines dumped, one READOUT_LINE per row), and its end is
// handed to the main thread's event loop. There it is handed over to the
// shown buffer, the next frame's read is started, and the frame has its
// levels found, its palette picture stretched into the control image and
// the window's paint step done (offscreen) while the next is read; then its
// pixels are dropped from the caches, for the read after next. Cases:
// the full 765 x 510 frame at zoom 1 and 2, a 100 x 100 sub-frame at zoom 4,
// and the turbo loop's frame (shutter open, no exposure commands, the rest
// of the chip dumped after the frame; the program's turbo loop does not
// even wait for the main thread between its reads). The cost split is
// printed per frame: read_ms (on the read-out thread), draw_ms (levels
// included), paint_ms (the drop from the caches included), and levels_ms
// measured on its own.
//
// Yardstick in the same run: the bare read of the same frame through the
// driver entry point (the same driver commands, the lines into a buffer), on
// the same read-out thread with nothing else running, in turn with the
// frames (five of each per iteration). ratio_vs_bare_read is live-view
// frames per second over bare-read frames per second. Goal on an idle
// machine: at least 0.8 at every zoom (the full frame at zoom 1 and 2, the
// sub-frame at zoom 4, the turbo frame).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <functional>

#include <vector>

#include "app/frame_reader.h"
#include "bench/bench_support.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "liveview/control_image_window.h"
#include "liveview/focus_image.h"
#include "liveview/planet_frame.h"
#include "platform/counter.h"
#include "platform/main_thread_qt.h"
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
    // The frames are read on the program's read-out thread, which hands
    // their ends to this thread's event loop (it becomes the main thread).
    new platform::MainThreadWakerQt(QCoreApplication::instance());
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
    // The read on the program's read-out thread (app/frame_reader.h), its
    // end handed to this thread's event loop as the program has it.
    double readSeconds = 0;
    bool handed = false;
    const auto startRead = [&](const std::function<void()>& read) {
        handed = false;
        const bool started = StartFrameRead(
            [&, read] {
                const auto r0 = Clock::now();
                read();
                readSeconds = Seconds(r0, Clock::now());
            },
            [&] { handed = true; });
        if (!started) std::abort();
    };
    const auto waitHanded = [&] {
        while (!handed) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    };
    const auto bareRead = [&] {
        startRead([&] { BareRead(f, height, turbo, bare); });
        waitHanded();
        return readSeconds;
    };

    // One cycle first: buffers, fonts and the event loop's first turn.
    f.SetupFromSettings(s, PlanetModeFrame);
    if (turbo) {
        f.StartExposure();
        f.EndExposure();
    }
    startRead(readFrame);
    waitHanded();
    TMyImage shown;
    f.HandOver(shown);
    shown.Draw(0, 20, &form->Image(), nullptr, zoom, zoom);
    paintPicture();
    bareRead();

    // Each iteration: kFrames frames as continuous frames run them, then as
    // many bare reads. The first frame's read fills the pipe; from its hand
    // over on, every frame's cycle is timed: the next frame's setup and the
    // start of its read, this frame drawn and painted meanwhile, and the
    // wait until the next is handed over.
    constexpr int kFrames = 5;
    double cycle = 0, read = 0, draw = 0, paint = 0, levels = 0, bareSeconds = 0;
    for (auto _ : state) {
        if (!turbo) f.SetupFromSettings(s, PlanetModeFrame);
        startRead(readFrame);
        waitHanded();
        f.HandOver(shown);
        const auto c0 = Clock::now();
        for (int k = 0; k < kFrames; ++k) {
            if (!turbo) f.SetupFromSettings(s, PlanetModeFrame);
            startRead(readFrame);
            const auto t1 = Clock::now();
            shown.Draw(0, 20, &form->Image(), nullptr, zoom, zoom);
            const auto t2 = Clock::now();
            paintPicture();
            shown.DropFromCaches();
            const auto t3 = Clock::now();
            waitHanded();
            f.HandOver(shown);
            read += readSeconds;
            draw += Seconds(t1, t2);
            paint += Seconds(t2, t3);
        }
        cycle += Seconds(c0, Clock::now());
        const auto l0 = Clock::now();
        shown.ComputeLevels();
        levels += Seconds(l0, Clock::now());
        for (int k = 0; k < kFrames; ++k) bareSeconds += bareRead();
        if (core::StopFlag) {
            state.SkipWithError("the frame was not read");
            break;
        }
    }
    const double frames = static_cast<double>(state.iterations()) * kFrames;
    const double live = frames / cycle;
    state.counters["frames_per_second"] = live;
    state.counters["bare_read_frames_per_second"] = frames / bareSeconds;
    state.counters["read_ms"] = 1e3 * read / frames;
    state.counters["draw_ms"] = 1e3 * draw / frames;
    state.counters["paint_ms"] = 1e3 * paint / frames;
    state.counters["levels_ms"] = 1e3 * levels / static_cast<double>(state.iterations());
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
    ->Iterations(bench_support::SmokeOr(100, 2))
    ->Unit(benchmark::kMillisecond);

} // namespace
