#pragma once
// Shared set-up of the driver tests: a virtual counter in place, the driver
// configured in fast mode, and small helpers that talk to the entry point.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"

namespace driver_test {

// A camera config that keeps the sky simple: no random stars, no image
// motion, no hot pixels, little noise.
inline driver::CameraConfig QuietCamera(const char* model = "ST-7")
{
    driver::CameraConfig camera;
    camera.model = model;
    // The tests' telescope, whatever the default is: their scales follow it.
    camera.sky.focalLengthMm = 1000.0;
    camera.sky.starDensity = 0.0;
    camera.sky.jitterArcsec = 0.0;
    camera.sky.skyBackground = 0.05;
    camera.noise.hotPixels = 0;
    camera.noise.readNoiseE = 5.0;
    camera.noise.darkAt0C = 0.05;
    return camera;
}

// A mount that follows the sky perfectly: tracking on, no periodic error,
// no drift, so a star stays where it was put.
inline void HoldPointing(driver::MountConfig& mount)
{
    mount.tracking = driver::TrackingMode::On;
    mount.periodicErrorArcsec = 0.0;
    mount.driftRaArcsecPerS = 0.0;
    mount.driftDecArcsecPerS = 0.0;
}

class SimTest : public ::testing::Test {
protected:
    void TearDown() override { driver::ResetSimulation(); }

    void Configure(driver::SimConfig config)
    {
        config.timeMode = driver::TimeMode::Fast;
        driver::ConfigureSimulation(config);
    }
    void ConfigureOne(const driver::CameraConfig& camera)
    {
        driver::SimConfig config;
        config.cameras = {camera};
        Configure(config);
    }
    driver::SimDriver& Driver() { return driver::CurrentSimDriver(); }
    driver::SimCamera& Camera(int index = 0) { return Driver().Camera(index); }

    static short Cmd(short command, void* params = nullptr, void* results = nullptr)
    {
        return SBIGUnivDrvCommand(command, params, results);
    }
    short OpenDevice(uint16_t device, uint32_t ip = 0)
    {
        sbig::OpenDeviceParams open{device, 0, ip};
        return Cmd(sbig::CC_OPEN_DEVICE, &open);
    }
    // Open driver, open device, establish link; returns the link result.
    short Link(uint16_t device = sbig::kDeviceUsb, uint16_t* cameraType = nullptr)
    {
        EXPECT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
        EXPECT_EQ(OpenDevice(device), 0);
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        const short result = Cmd(sbig::CC_ESTABLISH_LINK, &link, &linked);
        if (cameraType)
            *cameraType = linked.cameraType;
        return result;
    }
    short StartExposure(uint16_t ccd, uint32_t hundredths, uint16_t shutter)
    {
        sbig::StartExposureParams start{ccd, 0, hundredths, 0, shutter};
        return Cmd(sbig::CC_START_EXPOSURE, &start);
    }
    short EndExposure(uint16_t ccd) { sbig::EndExposureParams end{ccd}; return Cmd(sbig::CC_END_EXPOSURE, &end); }
    short Shutter(uint16_t command)
    {
        sbig::MiscellaneousControlParams misc{1, command, 0};
        return Cmd(sbig::CC_MISCELLANEOUS_CONTROL, &misc);
    }
    short ReadLine(uint16_t ccd, uint16_t mode, uint16_t start, uint16_t length, uint16_t* out)
    {
        sbig::ReadoutLineParams read{ccd, mode, start, length};
        return Cmd(sbig::CC_READOUT_LINE, &read, out);
    }
    // Reads `lines` lines of `width` pixels into an image.
    std::vector<std::vector<uint16_t>> ReadFrame(uint16_t ccd, int width, int lines, uint16_t mode = 0)
    {
        auto image = std::vector<std::vector<uint16_t>>(size_t(lines), std::vector<uint16_t>(size_t(width)));
        for (auto& line : image)
            EXPECT_EQ(ReadLine(ccd, mode, 0, uint16_t(width), line.data()), 0);
        return image;
    }
    void WaitSeconds(double seconds) { counter_.AdvanceSeconds(seconds); }
    double CounterSeconds() const { return double(counter_.Peek()) / double(counter_.TicksPerSecond()); }
    void WaitUntilSeconds(double seconds)
    {
        counter_.WaitUntil(int64_t(seconds * double(counter_.TicksPerSecond()) + 0.5));
    }

    platform::VirtualCounter counter_{10'000'000, 1'000'000};
    platform::ScopedCounter scoped_{counter_};
};

// Centroid and second moments of the light in an image window, after
// taking off the median level of the window's border.
struct Spot {
    double x = 0, y = 0, sigmaX = 0, sigmaY = 0, total = 0;
};

inline Spot MeasureSpot(const std::vector<std::vector<uint16_t>>& image, int x0, int y0, int x1, int y1)
{
    std::vector<double> border;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (y == y0 || y == y1 || x == x0 || x == x1)
                border.push_back(image[size_t(y)][size_t(x)]);
    std::nth_element(border.begin(), border.begin() + long(border.size() / 2), border.end());
    const double level = border[border.size() / 2];
    Spot spot;
    double sx = 0, sy = 0, sxx = 0, syy = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double w = image[size_t(y)][size_t(x)] - level;
            spot.total += w;
            sx += w * x;
            sy += w * y;
            sxx += w * x * x;
            syy += w * y * y;
        }
    spot.x = sx / spot.total;
    spot.y = sy / spot.total;
    spot.sigmaX = std::sqrt(std::max(0.0, sxx / spot.total - spot.x * spot.x));
    spot.sigmaY = std::sqrt(std::max(0.0, syy / spot.total - spot.y * spot.y));
    return spot;
}

// The brightest pixel of the image (line, column).
inline std::pair<int, int> Brightest(const std::vector<std::vector<uint16_t>>& image)
{
    std::pair<int, int> best{0, 0};
    uint16_t value = 0;
    for (size_t y = 0; y < image.size(); ++y)
        for (size_t x = 0; x < image[y].size(); ++x)
            if (image[y][x] > value) {
                value = image[y][x];
                best = {int(y), int(x)};
            }
    return best;
}

} // namespace driver_test
