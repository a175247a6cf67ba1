#pragma once
// The simulated camera the benchmarks read from: fast mode (no waits), the
// default sky, one camera on USB, opened and linked.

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

} // namespace bench_support
