// The bright star of the simulation's configuration: a star of the given
// magnitude stands where the configured imaging-CCD pixel looks, and with
// the telescope following it, it stays there while the chip is read out
// line after line.

#include "tests/driver/sim_test_support.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

class BrightStar : public driver_test::SimTest {
protected:
    // The column of the brightest pixel and its value over `lines` lines
    // read back to back (the star's charge trails through them).
    std::pair<int, int> Brightest(int lines)
    {
        EXPECT_EQ(StartExposure(0, 1, sbig::kShutterOpen), 0);
        EXPECT_EQ(EndExposure(0), 0);
        EXPECT_EQ(Shutter(sbig::kShutterOpen), 0);
        std::vector<uint16_t> line(765);
        int column = -1, value = 0;
        for (int i = 0; i < lines; ++i) {
            WaitSeconds(0.002);
            EXPECT_EQ(ReadLine(0, 0, 0, 765, line.data()), 0);
            const auto top = std::max_element(line.begin(), line.end());
            if (*top > value) {
                value = *top;
                column = int(top - line.begin());
            }
        }
        return {column, value};
    }
};

TEST_F(BrightStar, ConfiguredStarStandsAtItsPixelAndNoneByDefault)
{
    std::vector<std::string> errors;
    driver::SimConfig config = driver::ParseSimConfig(
        "[Camera1]\nModel=ST-7\nFocalLength=3000\nStarDensity=0\nTracking=On\nHotPixels=0\n"
        "BrightStarX=410\nBrightStarY=50\nBrightStarMagnitude=3\n",
        &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    ASSERT_EQ(config.cameras.size(), 1u);
    EXPECT_EQ(config.cameras[0].sky.brightStarMagnitude, 3.0);
    Configure(config);
    ASSERT_EQ(Link(), 0);
    const auto [column, value] = Brightest(120);
    EXPECT_NEAR(column, 410, 1);
    EXPECT_GT(value, 1000);

    driver::CameraConfig quiet = driver_test::QuietCamera();
    EXPECT_LT(quiet.sky.brightStarX, 0);
    quiet.mount.tracking = driver::TrackingMode::On;
    ConfigureOne(quiet);
    ASSERT_EQ(Link(), 0);
    EXPECT_LT(Brightest(120).second, 1000);
}

} // namespace
