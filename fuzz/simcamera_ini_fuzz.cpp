// The simulation's configuration reader (set/simcamera.ini) on any bytes: it
// must neither crash nor hand the simulation values outside their ranges.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver/camera_models.h"
#include "driver/sbig_driver.h"
#include "driver/sim_config.h"
#include "driver/star_field.h"

namespace {

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> errors;
    const driver::SimConfig config = driver::ParseSimConfig(text, &errors);

    Check(!config.cameras.empty());
    for (const auto& camera : config.cameras) {
        Check(driver::FindCameraModel(camera.model) != nullptr);
        Check(camera.sky.focalLengthMm >= 10.0 && camera.sky.focalLengthMm <= 100000.0);
        Check(camera.sky.starDensity >= 0.0 && camera.sky.starDensity <= driver::kMaxStarDensity);
        Check(camera.sky.seeingFwhmArcsec >= 0.05 && std::isfinite(camera.sky.seeingFwhmArcsec));
        Check(camera.timing.pixelRate >= 1.0 && std::isfinite(camera.timing.pixelRate));
        Check(camera.noise.hotPixels >= 0 && camera.noise.hotPixels <= 10000);
        Check(camera.imagingWidth == 0 || (camera.imagingWidth >= 16 && camera.imagingWidth <= sbig::kMaxLinePixels));
        Check(camera.imagingHeight == 0 || (camera.imagingHeight >= 16 && camera.imagingHeight <= sbig::kMaxLinePixels));
        Check(camera.serial.size() <= 9);
    }
    for (const auto& fault : config.faults)
        Check(fault.call >= 1 && fault.count >= 1 && fault.delaySeconds >= 0.0);
    for (const auto& error : errors)
        Check(error.size() < 1000);

    // The first camera's sky over a small field: what the file asks for
    // must fit in memory.
    driver::StarField field(config.cameras.front().sky, config.seed);
    std::vector<driver::Star> stars;
    field.StarsIn(0.0, 600.0, 0.0, 600.0, stars);
    return 0;
}
