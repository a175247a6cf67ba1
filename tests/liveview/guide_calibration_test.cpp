#include "liveview/guide1.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>

#include "core/program_clock.h"
#include "platform/system_clock.h"
#include "tests/camera/driver_layer_fixture.h"

namespace {

// The guider on the simulated ST-7's tracking chip (190 x 162) with the
// painted test star: one pixel (9 um) per 0.1 s of relay time.
class GuideSequenceTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
        clock = std::make_unique<core::TimeDate>(counter, system);
        core::MainTimeDate = clock.get();
        core::StopFlag = 0;
        TSetting& s = *settings;
        s.ImagingOrTrackingCCD_Guiding = 1;
        s.ReadOutMode_Guiding = 0;
        s.GuideReadoutColumns = 190;
        s.GuideReadoutRows = 162;
        s.GuideBinnedRows = 162;
        s.GuideBinnedDumpExtra = 0;
        s.GuidePixelHeightMicrons = 9;
        s.GuidePixelWidthMicrons = 9;
        s.PlanetaryModePixelLength_Guiding = 30;
        s.HeightSubArray_Guiding = 30;
        s.PlanetaryModePixelStart_Guiding = 80;
        s.Y_Start_Pos_Guiding = 60;
        s.ExposureTimePerSubArray_Guiding = 0.1L;
        s.WriteLogFiles_Guiding = 1;
        s.Aggressiveness_Guiding = 50;
        s.MaxMove_Guiding = 1000;
        s.EnableBreak = 1;
        guide = std::make_unique<TGuide1>();
        guide->SubFrame.Simulate = 1;
    }

    void TearDown() override
    {
        guide.reset();
        core::MainTimeDate = nullptr;
        core::StopFlag = 0;
        CameraTest::TearDown();
    }

    const std::vector<driver::RelayPulse>& Relays() { return driver::CurrentSimDriver().Camera(0).RelayLog(); }

    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TGuide1> guide;
};

} // namespace

TEST_F(GuideSequenceTest, CalibrationRecoversTheSimulatedResponseAndGuidingHoldsTheStar)
{
    guide->Calibrate();
    ASSERT_EQ(core::StopFlag, 0);
    ASSERT_EQ(guide->Calibrated, 1);
    // 10 pixels of 9 um per second of relay time on each axis.
    EXPECT_NEAR(static_cast<double>(guide->PlateConstA), 90, 90 * 0.03);
    EXPECT_NEAR(static_cast<double>(guide->PlateConstE), 90, 90 * 0.03);
    EXPECT_NEAR(static_cast<double>(guide->PlateConstB), 0, 2);
    EXPECT_NEAR(static_cast<double>(guide->PlateConstD), 0, 2);
    EXPECT_EQ(guide->GuideMatrix.a, guide->PlateConstA);
    const long double det = guide->PlateConstA * guide->PlateConstE - guide->PlateConstB * guide->PlateConstD;
    EXPECT_NEAR(static_cast<double>(guide->GuideMatrix.ai), static_cast<double>(guide->PlateConstE / det), 1e-12);
    // The painted star has no play.
    EXPECT_NEAR(static_cast<double>(guide->BacklashX), 0, 0.1);
    EXPECT_NEAR(static_cast<double>(guide->BacklashY), 0, 0.1);
    EXPECT_EQ(guide->SubFrame.FilePrefix, "");
    // The five test pulses went out as the table has them.
    int testPulses = 0;
    for (const auto& p : Relays())
        if ((p.tXPlus == 100 && p.tYPlus == 10) || (p.tXPlus == 10 && p.tYPlus == 100))
            ++testPulses;
    EXPECT_EQ(testPulses, 2);

    // Guiding: the test star drifts 2 and 4 pixels per cycle; the guided
    // offset stays within a few pixels where unguided it would be 40 and 80.
    for (int i = 0; i < 20; ++i)
        guide->GuideOnce();
    EXPECT_LT(std::fabs(static_cast<double>(guide->OffsetXUm)), 6 * 9.0);
    EXPECT_LT(std::fabs(static_cast<double>(guide->OffsetYUm)), 10 * 9.0);
    EXPECT_EQ(guide->PulseLog.size(), 20u);

    guide->SaveLogFiles();
    std::ifstream log3(folder + "LogFile3.txt");
    std::string header;
    std::getline(log3, header);
    EXPECT_EQ(header, "Puls out in seconds, x-dir (RA), y-dir(Dec)\r");
    EXPECT_TRUE(guide->PulseLog.empty());
}

TEST_F(GuideSequenceTest, AStarThatNeverMovesEndsTheCalibrationAfterFiftyPulses)
{
    // 0.05 s pulses move the painted star by 5 / 10 = 0 pixels.
    guide->CalibPulse = 0.05L;
    guide->PlateConstA = 7;
    guide->Calibrate();
    int xPulses = 0, yPulses = 0;
    for (const auto& p : Relays()) {
        xPulses += p.tXPlus == 5;
        yPulses += p.tYPlus == 5;
    }
    EXPECT_EQ(xPulses, 50);
    EXPECT_EQ(yPulses, 0);
    EXPECT_EQ(guide->Calibrated, 0);
    EXPECT_EQ(guide->PlateConstA, 7);
    EXPECT_NE(notifier.Texts().back().find("did not move after 50 pulses"), std::string::npos);
    // The last command leaves no relay on.
    const auto& last = Relays().back();
    EXPECT_EQ(last.tXPlus + last.tXMinus + last.tYPlus + last.tYMinus, 0);
}

TEST_F(GuideSequenceTest, AStopDuringGuidingZeroesTheRelays)
{
    guide->PlateConstA = guide->PlateConstE = 90;
    guide->PlateConstB = guide->PlateConstC = guide->PlateConstD = guide->PlateConstF = 0;
    guide->InitVariables();
    guide->TakeDarkFrames();
    guide->SearchGuideStarWithDarks();
    guide->InitGuiding();
    guide->GuideOnce();
    ASSERT_FALSE(Relays().empty());
    EXPECT_NE(Relays().back().tXMinus, 0);  // the drift of +2 pixels is pulled back
    EXPECT_TRUE(guide->PulseMayRun());

    core::StopFlag = 1;
    guide->GuideOnce();
    const auto& last = Relays().back();
    EXPECT_EQ(last.tXPlus + last.tXMinus + last.tYPlus + last.tYMinus, 0);
    EXPECT_FALSE(guide->PulseMayRun());
}
