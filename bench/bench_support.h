#pragma once
// The simulated camera the benchmarks read from: fast mode (no waits), the
// default sky, one camera on USB, opened and linked.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>

#include "app/acquisition_frame.h"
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
#include "platform/notifier.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "platform/system_clock.h"

namespace bench_support {

// A smoke run (TARVELO_BENCH_SMOKE set in the environment, as `make test`
// runs every benchmark): one short pass that shows the benchmark still runs
// to its figures. Its figures are not measurements.
inline bool SmokeRun()
{
    static const bool smoke = [] {
        const char* value = std::getenv("TARVELO_BENCH_SMOKE");
        return value != nullptr && *value != '\0' && std::string(value) != "0";
    }();
    return smoke;
}

// `full` in a measuring run, `smoke` in a smoke run (lines, runs, seconds).
template <class T>
inline T SmokeOr(T full, T smoke)
{
    return SmokeRun() ? smoke : full;
}

// Every processor busy for the life of the object (a spinning thread each).
class FullLoad {
public:
    FullLoad()
    {
        const unsigned n = std::max(1u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i)
            threads_.emplace_back([this] {
                volatile std::uint64_t x = 0;
                while (!stop_) x = x + 1;
            });
    }
    ~FullLoad()
    {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }
    FullLoad(const FullLoad&) = delete;
    FullLoad& operator=(const FullLoad&) = delete;

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Lines of `width` pixels (a wide chip model beyond 765); chipRows 0 keeps
// the model's height. Fast mode by default (no waits); in real time the
// camera digitises `pixelRate` pixels a second (0: the model's rate).
inline void LinkSimCamera(int width, int chipRows = 0, driver::TimeMode mode = driver::TimeMode::Fast,
                          double pixelRate = 0)
{
    driver::SimConfig config;
    config.timeMode = mode;
    driver::CameraConfig camera;  // the default sky: seeded stars, noise, hot pixels
    if (width > 765) {
        camera.model = "ST-L-6303";
        camera.imagingWidth = width;
    }
    if (chipRows > 0)
        camera.imagingHeight = chipRows;
    if (pixelRate > 0)
        camera.timing.pixelRate = pixelRate;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);
    SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
    sbig::OpenDeviceParams open{sbig::kDeviceUsb, 0, 0};
    SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked);
    CameraFound = 1;
    DummyCamera = 0;
}

inline void LinkFastSimCamera(int width, int chipRows = 0) { LinkSimCamera(width, chipRows); }

// One image nobody watches: boxes recorded, not shown; the program folder
// is `folder`; the settings count as checked. The simulation ends with it.
class QuietImageRun {
public:
    explicit QuietImageRun(const std::string& folder) : scoped_(notifier_)
    {
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 1;
        core::InterpreterErrors = &errors_;
        core::SettingsChecked = 1;
    }
    ~QuietImageRun()
    {
        driver::ResetSimulation();
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
    }
    QuietImageRun(const QuietImageRun&) = delete;
    QuietImageRun& operator=(const QuietImageRun&) = delete;

private:
    platform::RecordingNotifier notifier_;
    platform::ScopedNotifier scoped_;
    core::StringList errors_;
};

// A drift scan of `lines` lines of `width` pixels from the first column,
// first lines stored, no last lines, light, into `folder`images/`name`.
inline void SetDriftScan(TSetting& s, const std::string& folder, const std::string& name, int width, int chipRows,
                         int lines, double secondsPerLine)
{
    s.InitialDir = folder + "images";
    s.CreateNewDir = 0;
    s.NextFileName = name;
    s.AutoGrabNumberOfImages = 1;
    s.Focus = 0;
    s.PlanetaryModePixelStart = 0;
    s.PlanetaryModePixelLength = width;
    s.ReadoutColumns = static_cast<std::uint16_t>(width);
    s.SecPerLine = secondsPerLine;
    s.NumberOfLinesToRead = lines;
    s.StoreFirstLines = 1;
    s.ReadLastLines = 0;
    s.MaxTimeStampData = lines + 10;
    s.BinnedCCDRows = chipRows;
    s.BinnedDumpExtra = 4;
    s.DarkOrLight = 1;
    s.Interline = false;
}

// The most one line of a profiled drift scan spent in each step after its
// wait, in microseconds, as counters named `prefix`most_<step>_us: a step
// that made the next line late stands out (the wait itself is the line's
// lateness, which the benchmarks measure against the grid).
inline void MostPerLineCounters(benchmark::State& state, const TDriftScanProfile& profile, const std::string& prefix)
{
    const platform::Counter& counter = profile.Counter != nullptr ? *profile.Counter : platform::CurrentCounter();
    const double usPerTick = 1e6 / static_cast<double>(counter.TicksPerSecond());
    const TDriftScanProfile::Steps& most = profile.Most;
    const std::pair<const char*, std::int64_t> steps[] = {
        {"read", most.Read},       {"journal", most.Journal}, {"write", most.Write}, {"convert", most.Convert},
        {"post", most.Post},       {"display", most.Display}, {"other", most.Other}};
    for (const auto& [name, ticks] : steps)
        state.counters[prefix + "most_" + name + "_us"] = static_cast<double>(ticks) * usPerTick;
}

// A drift scan on `settings` and `clock` of a camera of `cameraType`, with
// the frame and files it writes to: the file information quiet, script
// events going nowhere.
struct DriftScanRig {
    DriftScanRig(TSetting& settings, core::TimeDate& clock, int cameraType)
        : frame(settings, clock, info, extList), scan(settings, clock, info, frame, stamps)
    {
        info.SetQuiet(1);
        scan.CameraType = cameraType;
        scan.Hooks.RunScriptEvent = [](const std::string&) {};
    }
    DriftScanRig(const DriftScanRig&) = delete;
    DriftScanRig& operator=(const DriftScanRig&) = delete;

    TFileInfo info;
    TExtList extList;
    TAcquisitionFrame frame;
    TTimeStampFiles stamps;
    TDriftScan scan;
};

// The benchmark program's own folder, "<temp>/<prefix><pid>/" with set/ and
// images/, made on first use and removed when the program ends. One prefix
// per program: the folder is made once.
inline std::string BenchFolder(const std::string& prefix)
{
    // The folder goes with the object that names it, among the statics at
    // exit (a handler registered while the name was being made would run
    // after the name itself was gone, and remove nothing).
    struct OwnedFolder {
        std::string path;
        ~OwnedFolder()
        {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    };
    static const OwnedFolder folder = [&prefix] {
        std::string f = std::filesystem::temp_directory_path().string() + "/" + prefix +
                        std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(f + "set");
        std::filesystem::create_directories(f + "images");
        return OwnedFolder{f};
    }();
    return folder.path;
}

// Settings of an image nobody watches: the control image only with
// `display`, cooler, fan and priorities left alone, nothing saved beside the
// image, the camera on USB.
inline void SetUnattendedRun(TSetting& s, bool display)
{
    s.ViewControlImageNegative = display ? 0 : -1;
    s.FreezeCooler = 0;
    s.FanOff = 0;
    s.UseThreadPriority = false;
    s.UsePriorityClass = false;
    s.SaveAlwaysIniFile = 0;
    s.SaveAlwaysTimeStampData = 0;
    s.CopyFiles = 0;
    s.DeviceType = sbig::kDeviceUsb;
}

// A real-time drift scan to FITS on the simulated camera and the machine's
// counter, nobody watching: `lines` lines of `secondsPerLine`, `chipRows`
// rows of `width` pixels, named `name` in `folder`images/. The simulation
// ends with it.
struct RealTimeScan {
    RealTimeScan(const std::string& folder, const std::string& name, int width, int chipRows, int lines,
                 double secondsPerLine)
        : quiet(folder), linked((LinkSimCamera(width, chipRows, driver::TimeMode::RealTime), true)),
          clock(platform::CurrentCounter(), system), rig(Prepared(folder, name, width, chipRows, lines, secondsPerLine))
    {
    }
    RealTimeScan(const RealTimeScan&) = delete;
    RealTimeScan& operator=(const RealTimeScan&) = delete;

    platform::FakeSystemClock system;
    QuietImageRun quiet;
    bool linked;
    core::TimeDate clock;
    TSetting settings;
    DriftScanRig rig;

private:
    DriftScanRig Prepared(const std::string& folder, const std::string& name, int width, int chipRows, int lines,
                          double secondsPerLine);
};

inline DriftScanRig RealTimeScan::Prepared(const std::string& folder, const std::string& name, int width,
                                           int chipRows, int lines, double secondsPerLine)
{
    clock.SetToUT();
    SetDriftScan(settings, folder, name, width, chipRows, lines, secondsPerLine);
    settings.UseFit = 1;
    settings.EnableBreak = 1;
    SetUnattendedRun(settings, false);
    return DriftScanRig(settings, clock, sbig::kCameraSt7);
}

} // namespace bench_support
