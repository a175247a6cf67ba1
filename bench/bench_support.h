#pragma once
// The simulated camera the benchmarks read from: fast mode (no waits), the
// default sky, one camera on USB, opened and linked.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"

namespace bench_support {

// Lines of `width` pixels (a wide chip model beyond 765); chipRows 0 keeps
// the model's height.
inline void LinkFastSimCamera(int width, int chipRows = 0)
{
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    driver::CameraConfig camera;  // the default sky: seeded stars, noise, hot pixels
    if (width > 765) {
        camera.model = "ST-L-6303";
        camera.imagingWidth = width;
    }
    if (chipRows > 0)
        camera.imagingHeight = chipRows;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);
    SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
    sbig::OpenDeviceParams open{sbig::kDeviceUsb, 0, 0};
    SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked);
}

// The benchmark program's own folder, "<temp>/<prefix><pid>/" with set/ and
// images/, made on first use and removed when the program ends. One prefix
// per program: the folder is made once.
inline std::string BenchFolder(const std::string& prefix)
{
    static const std::string folder = [&prefix] {
        std::string f = std::filesystem::temp_directory_path().string() + "/" + prefix +
                        std::to_string(::getpid()) + "/";
        std::filesystem::create_directories(f + "set");
        std::filesystem::create_directories(f + "images");
        std::atexit([] { std::filesystem::remove_all(folder); });
        return f;
    }();
    return folder;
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

} // namespace bench_support
