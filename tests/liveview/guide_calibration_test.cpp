#include "liveview/guide1.h"

#include <gtest/gtest.h>

#include <algorithm>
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

    // A fresh simulated camera with this sky, noise and the fixture's
    // settings, linked.
    void UseSky(const driver::SkyConfig& sky, const driver::NoiseConfig& noise,
                const driver::TimingConfig& timing = {})
    {
        driver::ResetSimulation();
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.devices = {"USB"};
        camera.sky = sky;
        camera.noise = noise;
        camera.timing = timing;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        Link();
    }

    int LogLinesStartingWith(const std::string& start) const
    {
        int n = 0;
        for (const std::string& line : guide->MessageLog)
            n += line.rfind(start, 0) == 0;
        return n;
    }

    std::vector<std::string> SavedImages() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder + "GuidingImages"))
            if (entry.path().extension() == ".fit")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::vector<std::string> Messages() const { return notifier.Texts(); }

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
    // "Init Guiding" hands the calibrated matrix to the settings.
    EXPECT_TRUE(guide->CopyMatrixToSettings());
    EXPECT_EQ(settings->GParam.GetText(), guide->GuideMatrix.GetText());
    EXPECT_EQ(settings->GParam.ai, guide->GuideMatrix.ai);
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
    const std::string before = settings->GParam.GetText();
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
    EXPECT_FALSE(guide->CopyMatrixToSettings());
    EXPECT_EQ(settings->GParam.GetText(), before);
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

// A sky without stars: the search finds noise (peak below 1.3 x its
// background) and doubles the exposure from 0.5 s to 1, 2 and 4 s, where
// it stops because 4 s is not below 3 s.
TEST_F(GuideSequenceTest, AnEmptySkyDoublesTheSearchExposureUpToFourSeconds)
{
    driver::SkyConfig sky;
    sky.starDensity = 0;
    driver::NoiseConfig noise;
    noise.hotPixels = 0;
    noise.darkAt0C = 0;
    UseSky(sky, noise);
    guide->SubFrame.Simulate = 0;
    settings->ExposureTimePerSubArray_Guiding = 0.5L;
    guide->InitVariables();
    guide->SearchGuideStar();
    EXPECT_EQ(LogLinesStartingWith("GuideStar found at: "), 4);
    EXPECT_EQ(LogLinesStartingWith("Increase Exposure Time to: "), 3);
    EXPECT_EQ(guide->MessageLog.back().rfind("GuideStar found at: ", 0), 0u);
    for (const char* line : {"Increase Exposure Time to: 1.00000", "Increase Exposure Time to: 2.00000",
                             "Increase Exposure Time to: 4.00000"})
        EXPECT_NE(std::find(guide->MessageLog.begin(), guide->MessageLog.end(), line), guide->MessageLog.end())
            << line;
    EXPECT_EQ(guide->SubFrame.Exposure, 4.0L);
    // Back to the guide sub-frame after every search.
    EXPECT_EQ(guide->SubFrame.SubWidth, 30);
    EXPECT_EQ(guide->SubFrame.FlushFirst, 0);
}

// A sky so bright that every pixel saturates: the initialisation halves the
// exposure from 8 ms to 4 and 2 ms and stops there, still saturated.
TEST_F(GuideSequenceTest, ASaturatedStarHalvesTheInitExposureDownToTwoMilliseconds)
{
    driver::SkyConfig sky;
    sky.skyBackground = 2e7;
    // A read-out that takes no time: the short frame holds 1e-5 s of sky.
    driver::TimingConfig timing;
    timing.pixelRate = 1e9;
    timing.skipPixelTime = 0;
    timing.rowShiftTime = 0;
    timing.commandTime = 0;
    UseSky(sky, driver::NoiseConfig{}, timing);
    guide->SubFrame.Simulate = 0;
    settings->ExposureTimePerSubArray_Guiding = 0.008L;
    guide->InitVariables();
    guide->InitGuiding();
    EXPECT_GE(guide->SubFrame.StarPeak, 50001);
    EXPECT_EQ(LogLinesStartingWith("Decrease Exposure Time to: "), 2);
    EXPECT_NE(std::find(guide->MessageLog.begin(), guide->MessageLog.end(), "Decrease Exposure Time to: 0.00200"),
              guide->MessageLog.end());
    EXPECT_EQ(guide->SubFrame.Exposure, 0.002L);
    EXPECT_EQ(LogLinesStartingWith("Init Guiding, Guide Star Pos in pixels "), 3);
}

TEST_F(GuideSequenceTest, FlatFramesOpenTheShutterAndEndTheFlatMode)
{
    guide->InitVariables();
    guide->TakeFlatFrames();
    EXPECT_EQ(ShutterOpen, 1);
    EXPECT_EQ(guide->FlatMode, 0);
    EXPECT_EQ(guide->GuideDarksTaken, 1);
    guide->TakeDarkFrames();
    EXPECT_EQ(ShutterOpen, 0);
}

// The test items: the centroid of the painted star in the fixed sub-frame
// at column 110, line 80 of the tracking chip, and the subtraction series.
TEST_F(GuideSequenceTest, TestItemsMeasureTheFixedSubFrameAndSaveTheirImages)
{
    SetShutter(1);
    guide->SubFrame.SimStarX = 125;
    guide->SubFrame.SimStarY = 95;  // line numbers count from 1: chip rows 93 to 95
    guide->TestCentroid();
    const std::vector<std::string> texts = Messages();
    int centroids = 0;
    for (const std::string& t : texts) {
        if (t.rfind(" Centroid x", 0) != 0)
            continue;
        ++centroids;
        const size_t y = t.find(" y");
        ASSERT_NE(y, std::string::npos) << t;
        // Micrometres of 9 um pixels: column 125, row 94.
        EXPECT_NEAR(std::stod(t.substr(11, y - 11)), 1125.0, 1.0) << t;
        EXPECT_NEAR(std::stod(t.substr(y + 2)), 846.0, 1.0) << t;
    }
    EXPECT_EQ(centroids, 4);  // the 27th to the 30th image
    EXPECT_NE(std::find(texts.begin(), texts.end(), " Max pixel value, position:  x125 y93"), texts.end());
    EXPECT_EQ(SavedImages(), std::vector<std::string>{"000_GuidingImageTest.fit"});

    guide->TestDarkSubtractSeries();
    EXPECT_EQ(SavedImages(),
              (std::vector<std::string>{"000_GuidingImageTest.fit", "001_GI_Raw4.fit", "002_DF4.fit",
                                        "003_GI_DS_A4.fit", "004_DFS4.fit", "005_GI_DS_B4.fit", "006_GIS4.fit",
                                        "007_GI_DS_S__4.fit", "008_GI_S_DS_4.fit", "009_GI_DS_SS4.fit"}));
    EXPECT_EQ(guide->SubFrame.GetSubtractChipDark(), 0);
    EXPECT_EQ(guide->SubFrame.SubtractShortImage, 0);
    EXPECT_EQ(Messages().back(), "Ready");

    guide->TestA();
    EXPECT_EQ(Messages().back(), "Not implemented yet");
    const size_t before = Messages().size();
    guide->Test5();
    EXPECT_EQ(Messages().size(), before);
}
