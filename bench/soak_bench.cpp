// An unattended night in miniature: the program's own windows (offscreen,
// every box answered on stderr as a run nobody watches answers it) started
// with a command file on the command line, a loop of 200 drift scans of
// 2,000 lines on the simulated camera in its fast mode (the line waits jump
// a virtual counter). Reports the resident set size (VmRSS) before the
// first image, once the 20th is on disk and after the 200th, and the growth
// over the last 180.
//
// Goal: growth_after_20_kb below 2,048 (2 MB): what a night holds per image
// or per line is bounded, so memory stays flat however long it runs.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/image_run.h"
#include "app/main_window.h"
#include "app/program.h"
#include "bench/bench_support.h"
#include "core/command_line.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "script/interpreter_window.h"
#include "script/script_host_qt.h"
#include "tests/app/prepared_folder.h"

namespace {

const int kWarmImages = bench_support::SmokeOr(20, 2);
const int kImages = bench_support::SmokeOr(200, 4);
const int kLinesPerImage = bench_support::SmokeOr(2000, 200);

QApplication& App()
{
    static int argc = 1;
    static char name[] = "soak_bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("TARVELO_SYSTEM_CLOCK", "dry", 0);
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

long ResidentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// A program folder that has been set up before: no first-start question,
// a clock that need not measure the counter, no GPS port, no time servers.
std::string PreparedFolder()
{
    const std::string folder = bench_support::BenchFolder("tarvelo_soak_bench_");
    test_support::PrepareProgramFolderAt(folder);
    return folder;
}

// The command file of `images` drift scans, as a night's file has it.
std::string NightFile(const std::string& folder, int images)
{
    const std::string path = folder + "night.txt";
    core::StringList lines{std::vector<std::string>{
        "SettingsChange UseFit 1", "SettingsChange SelectedLines_Time 1",
        "SettingsChange NumberOfLinesToRead " + std::to_string(kLinesPerImage),
        "SettingsChange SelectedSecPerLineFixed 1", "SettingsChange SecPerLine 0.01",
        "SettingsChange StoreFirstLines 1", "SettingsChange ReadLastLines 0", "SetAutoGrabNumberOfImages 1",
        "SetLightFrame", "var i = 0", "var image = \"\"", "while < i " + std::to_string(images), "{", "++ i",
        "image = TakeZivorOrodImage", "}", "end"}};
    lines.SaveToFile(path);
    return path;
}

int ImagesIn(const std::string& folder)
{
    int count = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder + "images"))
        if (entry.path().extension() == ".fit") ++count;
    return count;
}

void UnattendedNight(benchmark::State& state)
{
    App();
    for (auto _ : state) {
        const std::string folder = PreparedFolder();
        platform::VirtualCounter counter(1'000'000'000, 1'000'000);
        platform::ScopedCounter scopedCounter(counter);
        platform::StderrNotifier notifier;
        platform::ScopedNotifier scopedNotifier(notifier);
        platform::FakeScreenSaver screenSaver;
        platform::InstallScreenSaver(&screenSaver);
        // Started as a night is started: the command file on the command
        // line, run by the main window once the camera is linked.
        core::SetCommandLine(std::vector<std::string>{"tarvelo", "LoadCommandFile", NightFile(folder, kImages)});
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {driver::CameraConfig{}};
        driver::ConfigureSimulation(config);

        long start = 0, warm = 0, end = 0;
        int images = 0;
        {
            auto windows = std::make_unique<ProgramWindows>();
            TForm_CCD_control& main = windows->Main();
            InterpreterScriptHost scriptHost(windows->Runner(), &windows->Events());
            core::InstallScriptHost(&scriptHost);
            main.show();
            main.Timer1Timer();
            QCoreApplication::processEvents();
            // The event loop turns between the lines of every scan: there
            // the resident size is taken once the 20th image is on disk.
            QTimer sampler;
            QObject::connect(&sampler, &QTimer::timeout, [&] {
                if (warm == 0 && ImagesIn(folder) >= kWarmImages) warm = ResidentKb();
            });
            sampler.start(20);
            start = ResidentKb();
            main.Timer2Timer();
            // Each image is read on its own thread and the file's lines run
            // from the event loop: it turns until the night's last image has
            // ended (within a generous bound).
            QElapsedTimer night;
            night.start();
            while (night.elapsed() < 20 * 60 * 1000 &&
                   (ImagesIn(folder) < kImages || ImageReadoutRunning() || ImageInProgress != 0))
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            sampler.stop();
            images = ImagesIn(folder);
            end = ResidentKb();
            core::InstallScriptHost(nullptr);
        }
        platform::InstallScreenSaver(nullptr);
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        std::filesystem::remove_all(folder + "images");
        std::filesystem::create_directories(folder + "images");

        if (images != kImages || warm == 0) {
            state.SkipWithError(("the night wrote " + std::to_string(images) + " images, " +
                                 std::to_string(kImages) + " asked for")
                                    .c_str());
            return;
        }
        state.counters["images"] = images;
        state.counters["lines_per_image"] = kLinesPerImage;
        state.counters["rss_start_kb"] = static_cast<double>(start);
        state.counters["rss_after_20_kb"] = static_cast<double>(warm);
        state.counters["rss_end_kb"] = static_cast<double>(end);
        state.counters["growth_after_20_kb"] = static_cast<double>(end - warm);
        state.counters["growth_per_image_b"] = static_cast<double>(end - warm) * 1024.0 / (kImages - kWarmImages);
    }
}

BENCHMARK(UnattendedNight)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
