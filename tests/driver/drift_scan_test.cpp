// Drift scans through the driver in fast mode: the telescope stands still,
// the sky drifts along the columns at the sidereal rate, and lines are read
// at a chosen period.

#include "driver/ccd_sim.h"
#include "tests/driver/sim_test_support.h"

namespace {

using driver_test::SimTest;

constexpr int kWidth = 765;
constexpr int kHeight = 510;
// ST-7 pixels of 9 um behind 1000 mm: arcsec per pixel, and the line
// period at which the charge keeps pace with the sky at declination 0.
const double kScale = 9e-3 / 1000.0 * 206264.80624709636;
const double kMatchedPeriod = kScale / 15.041;

class DriftScanTest : public SimTest {
protected:
    // Starts the read-out as the program does: a short exposure ended at
    // once clears the chip, one line is read and dropped, the shutter opens.
    void BeginScan()
    {
        ASSERT_EQ(Link(), 0);
        ASSERT_EQ(StartExposure(0, 12, sbig::kShutterLeave), 0);
        ASSERT_EQ(EndExposure(sbig::kEndSkipDelay), 0);
        std::vector<uint16_t> line(kWidth);
        ASSERT_EQ(ReadLine(0, 0, 0, kWidth, line.data()), 0);
        ASSERT_EQ(Shutter(sbig::kShutterOpen), 0);
    }

    std::vector<std::vector<uint16_t>> Scan(double period, int lines)
    {
        auto image = std::vector<std::vector<uint16_t>>(size_t(lines), std::vector<uint16_t>(kWidth));
        const double start = CounterSeconds();
        for (int i = 0; i < lines; ++i) {
            WaitUntilSeconds(start + (i + 1) * period);
            EXPECT_EQ(ReadLine(0, 0, 0, kWidth, image[size_t(i)].data()), 0);
        }
        return image;
    }

    // A star entering at the top edge, scanned through the whole chip.
    driver_test::Spot ScanOneStar(double period, int window)
    {
        auto camera = driver_test::QuietCamera();
        camera.sky.seeingFwhmArcsec = 4.0;
        ConfigureOne(camera);
        BeginScan();
        Camera().AddStarAtChip(0, 300.5, kHeight + 12.0, 12.5);
        const auto image = Scan(period, kHeight + 120);
        const auto [line, column] = driver_test::Brightest(image);
        EXPECT_NEAR(column, 300, 2);
        EXPECT_GT(line, window);
        EXPECT_LT(line, int(image.size()) - window - 1);
        return driver_test::MeasureSpot(image, column - 6, line - window, column + 6, line + window);
    }
};

TEST_F(DriftScanTest, StarStaysRoundWhenTheLinePeriodMatchesTheDrift)
{
    const auto spot = ScanOneStar(kMatchedPeriod, 6);
    const double fwhmAlong = 2.3548 * spot.sigmaY, fwhmAcross = 2.3548 * spot.sigmaX;
    EXPECT_NEAR(fwhmAlong / fwhmAcross, 1.0, 0.15);
    // The seeing of 4 arcsec is about 2.2 pixels.
    EXPECT_NEAR(fwhmAcross, 4.0 / kScale, 0.6);
}

TEST_F(DriftScanTest, StarSmearsWhenTheLinePeriodIsTwentyPercentOff)
{
    const auto spot = ScanOneStar(kMatchedPeriod * 1.2, 50);
    EXPECT_GT(spot.sigmaY, 5.0 * spot.sigmaX);
}

TEST_F(DriftScanTest, StarAppearsWhenItsChargeReachesTheRegister)
{
    auto camera = driver_test::QuietCamera();
    ConfigureOne(camera);
    BeginScan();
    Camera().AddStarAtChip(0, 100.5, 200.5, 11.0);
    const auto image = Scan(kMatchedPeriod, 260);
    // Row 200 is read with the 201st line after the star stood on it.
    EXPECT_NEAR(driver_test::Brightest(image).first, 200, 1);
}

TEST_F(DriftScanTest, SameSeedGivesTheSamePixels)
{
    auto runOnce = [&](uint64_t seed) {
        driver::SimConfig config;
        config.seed = seed;
        config.cameras.emplace_back();
        platform::VirtualCounter counter(10'000'000, 5'000'000);
        platform::ScopedCounter scoped(counter);
        Configure(config);
        BeginScan();
        auto image = Scan(kMatchedPeriod, 80);
        driver::ResetSimulation();
        return image;
    };
    const auto first = runOnce(7);
    const auto second = runOnce(7);
    const auto other = runOnce(8);
    EXPECT_EQ(first, second);
    EXPECT_NE(first, other);
}

// Wide registers change how fast the pixels are worked out, never their
// values: each setup reads the same pixels with them and with the plain
// steps (stars smeared and drawn often, at the chip's edges and corners,
// binned and unbinned).
TEST_F(DriftScanTest, WideRegistersGiveThePixelsOfThePlainSteps)
{
    if (!driver::CcdSim::WideArithmeticInUse())
        GTEST_SKIP() << "this processor has no wide registers";
    struct Setup {
        const char* name;
        int chipWidth;       // 0: the model's
        double starDensity;  // below 0: the default sky's
        uint16_t mode;
        int start;           // first binned pixel read
        int width;           // binned pixels read per line
        driver::PsfShape psf = driver::PsfShape::Gaussian;
    };
    const Setup setups[] = {
        {"default sky", 0, -1.0, 0, 0, kWidth},
        {"dense sky on a 13 pixel chip", 13, 50000.0, 0, 0, 13},
        {"dense sky, pixels 117 to 417", 0, 20000.0, 0, 117, 301},
        {"dense sky binned 2x2", 0, 20000.0, 1, 0, kWidth / 2},
        {"dense sky binned 3x3", 0, 20000.0, 2, 0, kWidth / 3},
        {"Moffat stars", 0, -1.0, 0, 0, kWidth, driver::PsfShape::Moffat},
    };
    struct PlainSteps {
        ~PlainSteps() { driver::CcdSim::SetWideArithmetic(true); }
    };
    auto scan = [&](const Setup& setup, bool wide) {
        PlainSteps restore;
        driver::CcdSim::SetWideArithmetic(wide);
        driver::SimConfig config;
        config.seed = 3;
        driver::CameraConfig camera;
        camera.imagingWidth = setup.chipWidth;
        if (setup.starDensity >= 0.0)
            camera.sky.starDensity = setup.starDensity;
        camera.sky.psf = setup.psf;
        config.cameras = {camera};
        platform::VirtualCounter counter(10'000'000, 5'000'000);
        platform::ScopedCounter scoped(counter);
        Configure(config);
        EXPECT_EQ(Link(), 0);
        EXPECT_EQ(Shutter(sbig::kShutterOpen), 0);
        // A period off the drift: the stars smear and are drawn every few
        // lines.
        const double period = 0.8 * kMatchedPeriod;
        auto image = std::vector<std::vector<uint16_t>>(300, std::vector<uint16_t>(size_t(setup.width)));
        for (size_t i = 0; i < image.size(); ++i) {
            counter.WaitUntil(5'000'000 + int64_t(double(i + 1) * period * 1e7));
            EXPECT_EQ(ReadLine(0, setup.mode, uint16_t(setup.start), uint16_t(setup.width), image[i].data()), 0);
        }
        driver::ResetSimulation();
        return image;
    };
    for (const Setup& setup : setups) {
        const auto wide = scan(setup, true);
        const auto plain = scan(setup, false);
        EXPECT_TRUE(wide == plain) << setup.name;
        // Light reached the lines: the comparison is of stars, not of an
        // empty chip.
        uint16_t brightest = 0;
        for (const auto& line : wide)
            brightest = std::max(brightest, *std::max_element(line.begin(), line.end()));
        EXPECT_GT(brightest, 1000) << setup.name;
    }
}

TEST_F(DriftScanTest, HotPixelStreaksAlongTheScan)
{
    auto camera = driver_test::QuietCamera();
    camera.noise.hotPixels = 1;
    camera.noise.hotPixelRateAt0C = 2000.0;
    ConfigureOne(camera);
    BeginScan();
    const auto image = Scan(kMatchedPeriod, kHeight + 40);
    // Past the first chip height every line has crossed the hot pixel.
    const auto [line, column] = driver_test::Brightest(image);
    int lit = 0;
    for (int i = kHeight + 5; i < kHeight + 40; ++i)
        lit += image[size_t(i)][size_t(column)] > image[size_t(i)][size_t(column == 0 ? 1 : column - 1)] + 20;
    EXPECT_EQ(lit, 35);
}

} // namespace

namespace {

// An interline CCD keeps moving charge under its masks: a drift scan
// collects light only with the driver's TDI mode on.
class InterlineScanTest : public driver_test::SimTest {
protected:
    uint16_t PeakOfScan(bool tdi)
    {
        auto camera = driver_test::QuietCamera("ST-237");
        ConfigureOne(camera);
        EXPECT_EQ(Link(), 0);
        sbig::SetDriverControlParams control{sbig::kControlTdiModeEnable, 0, tdi ? 1u : 0u};
        EXPECT_EQ(Cmd(sbig::CC_SET_DRIVER_CONTROL, &control), 0);
        EXPECT_EQ(StartExposure(0, 12, sbig::kShutterLeave), 0);
        EXPECT_EQ(EndExposure(sbig::kEndSkipDelay), 0);
        EXPECT_EQ(Shutter(sbig::kShutterOpen), 0);
        Camera().AddStarAtChip(0, 320.5, 100.5, 9.0);
        // 7.4 um pixels behind 1000 mm drift by one pixel in this period.
        const double period = 7.4e-3 / 1000.0 * 206264.80624709636 / 15.041;
        const double start = CounterSeconds();
        uint16_t peak = 0;
        std::vector<uint16_t> line(640);
        for (int i = 0; i < 150; ++i) {
            WaitUntilSeconds(start + (i + 1) * period);
            EXPECT_EQ(ReadLine(0, 0, 0, 640, line.data()), 0);
            peak = std::max(peak, *std::max_element(line.begin(), line.end()));
        }
        return peak;
    }
};

TEST_F(InterlineScanTest, CollectsLightOnlyInTdiMode)
{
    EXPECT_LT(PeakOfScan(false), 200);
    EXPECT_GT(PeakOfScan(true), 2000);
}

} // namespace
