// Relay pulses move the mount, and the star on the tracking CCD moves with
// it in the direction the optics turn it and by guide rate x pulse time.

#include <cmath>

#include "tests/driver/sim_test_support.h"

namespace {

using driver_test::SimTest;

constexpr double kRadian = 206264.80624709636;
constexpr double kGuideRate = 7.5;

// The tracking CCD of the ST-7: 190 x 162 pixels of 13.5 x 16.0 um.
const double kScaleX = 13.5e-3 / 1000.0 * kRadian;
const double kScaleY = 16.0e-3 / 1000.0 * kRadian;

class GuidingTest : public SimTest {
protected:
    void Start(double rotationDeg, bool mirror, double declinationDeg = 0.0)
    {
        auto camera = driver_test::QuietCamera();
        camera.sky.declinationDeg = declinationDeg;
        camera.sky.rotationDeg = rotationDeg;
        camera.sky.mirror = mirror;
        driver_test::HoldPointing(camera.mount);
        camera.mount.guideRateArcsecPerS = kGuideRate;
        ConfigureOne(camera);
        ASSERT_EQ(Link(), 0);
        Camera().AddStarAtChip(1, 95.0, 81.0, 10.0);
    }

    driver_test::Spot TrackingFrame()
    {
        EXPECT_EQ(StartExposure(1, 50, sbig::kShutterOpen), 0);
        WaitSeconds(0.5);
        EXPECT_EQ(EndExposure(1), 0);
        const auto image = ReadFrame(1, 190, 162);
        const auto [line, column] = driver_test::Brightest(image);
        return driver_test::MeasureSpot(image, column - 6, line - 6, column + 6, line + 6);
    }

    void Pulse(uint16_t xPlus, uint16_t xMinus, uint16_t yPlus, uint16_t yMinus)
    {
        sbig::ActivateRelayParams relay{xPlus, xMinus, yPlus, yMinus};
        ASSERT_EQ(Cmd(sbig::CC_ACTIVATE_RELAY, &relay), 0);
        WaitSeconds((std::max({xPlus, xMinus, yPlus, yMinus}) + 20) / 100.0);
    }
};

TEST_F(GuidingTest, PulsesMoveTheStarOnTheTrackingCcd)
{
    struct Case {
        double rotation;
        bool mirror;
        uint16_t xPlus, xMinus, yPlus, yMinus;
        double dx, dy;  // expected move in pixels
    };
    const double ra = 2.0 * kGuideRate, dec = 1.0 * kGuideRate;  // 2 s and 1 s pulses
    const Case cases[] = {
        {0, false, 200, 0, 0, 0, 0, -ra / kScaleY},
        {0, false, 0, 200, 0, 0, 0, ra / kScaleY},
        {0, false, 0, 0, 100, 0, -dec / kScaleX, 0},
        {0, true, 0, 0, 100, 0, dec / kScaleX, 0},
        {90, false, 200, 0, 0, 0, -ra / kScaleX, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rotation << " " << c.mirror << " " << c.xPlus << c.xMinus << c.yPlus
                                        << c.yMinus);
        Start(c.rotation, c.mirror);
        const auto before = TrackingFrame();
        Pulse(c.xPlus, c.xMinus, c.yPlus, c.yMinus);
        const auto after = TrackingFrame();
        EXPECT_NEAR(after.x - before.x, c.dx, 0.1);
        EXPECT_NEAR(after.y - before.y, c.dy, 0.1);
        ASSERT_EQ(Camera().RelayLog().size(), 1u);
        driver::ResetSimulation();
    }
}

// The RA axis turns at the guide rate; on the sky that is the rate x
// cos(declination): at 60 degrees half of it. Declination pulses keep theirs.
TEST_F(GuidingTest, RightAscensionPulsesShrinkWithTheDeclination)
{
    Start(0, false, 60.0);
    Pulse(200, 0, 0, 0);
    Camera().Update();
    EXPECT_NEAR(Camera().Mount().Xi(), 2.0 * kGuideRate * 0.5, 1e-9);
    Pulse(0, 0, 100, 0);
    Camera().Update();
    EXPECT_NEAR(Camera().Mount().Eta(), kGuideRate, 1e-9);
}

TEST_F(GuidingTest, DeclinationReversalLosesTheBacklash)
{
    Start(0, false);
    const double backlash = Driver().Config().cameras[0].mount.decBacklashArcsec;
    ASSERT_GT(backlash, 0.0);
    Pulse(0, 0, 100, 0);
    Camera().Update();
    EXPECT_NEAR(Camera().Mount().Eta(), kGuideRate, 1e-9);
    Pulse(0, 0, 0, 100);
    Camera().Update();
    EXPECT_NEAR(Camera().Mount().Eta(), backlash, 1e-9);
}

TEST_F(GuidingTest, StandingStillTheSkyDriftsAtTheSiderealRate)
{
    auto camera = driver_test::QuietCamera();
    camera.mount.tracking = driver::TrackingMode::Off;
    camera.sky.declinationDeg = 60.0;
    ConfigureOne(camera);
    ASSERT_EQ(Link(), 0);
    WaitSeconds(100.0);
    Camera().Update();
    EXPECT_NEAR(Camera().Mount().Xi(), 100.0 * 15.041 * 0.5, 0.01);
    EXPECT_NEAR(Camera().Mount().Eta(), 0.0, 1e-12);
}


// A guide frame is read from a chip whose shutter stays open (a drift scan
// goes on meanwhile): DUMP_LINES skips the rows below the sub-frame while a
// star near the register keeps shining. Its light of those shifts lies as a
// faint streak along its column, as on a CCD whose rows move on under it;
// it never gathers into one row, which a guide frame would take for a star
// of its own.
TEST_F(GuidingTest, LightDuringADumpStreaksAlongTheColumn)
{
    Start(0, false);
    Camera().AddStarAtChip(1, 40.0, 12.0, 7.0);
    ASSERT_EQ(Shutter(sbig::kShutterOpen), 0);
    sbig::DumpLinesParams clear{1, 0, 162};
    ASSERT_EQ(Cmd(sbig::CC_DUMP_LINES, &clear), 0);
    sbig::DumpLinesParams skip{1, 0, 100};
    ASSERT_EQ(Cmd(sbig::CC_DUMP_LINES, &skip), 0);
    // The sub-frame of chip rows 100 to 129 under the dump's streak; from
    // its 13th row on the star's light of every line read adds to it.
    const auto frame = ReadFrame(1, 190, 30);
    std::vector<double> column;
    for (const auto& line : frame)
        column.push_back(double(line[39]) + line[40] + line[41] - 3 * 100.0);
    std::vector<double> read(column.begin() + 14, column.end());
    std::nth_element(read.begin(), read.begin() + long(read.size() / 2), read.end());
    const double trail = read[read.size() / 2];
    ASSERT_GT(trail, 100.0);
    for (size_t row = 0; row < column.size(); ++row)
        EXPECT_LT(column[row], 1.5 * trail) << "row " << row << " of the sub-frame";
}

// A night of guide pulses (or strobed fast scans) never grows the mount's
// record without end: it keeps at most kRelayLogCapacity pulses, the newest,
// oldest first.
TEST(MountRelayLog, KeepsAtMostItsCapacityOfTheNewestPulses)
{
    driver::MountSim mount(driver::MountConfig{}, 0.0, 1, 0.0);
    const size_t capacity = driver::MountSim::kRelayLogCapacity;
    const size_t sent = 3 * capacity + 10;
    for (size_t i = 0; i < sent; ++i)
        mount.Relay(sbig::ActivateRelayParams{1, 0, 0, 0}, double(i));
    const auto& log = mount.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_LE(log.size(), capacity);
    EXPECT_GE(log.size(), capacity / 2);
    EXPECT_EQ(log.back().seconds, double(sent - 1));
    EXPECT_EQ(log.front().seconds, double(sent - log.size()));
}

} // namespace
