// Fast search and fast focus on the simulated camera in fast mode: the
// search finds a bright star's column, the focus window is placed around it
// (clamped to the chip), each line's profile is cut around its brightest
// pixel, and the read-out ends by the ESC button, by the Esc key without
// break, or by a driver error, giving everything back.

#include "tests/driver/sim_test_support.h"
#include "tests/app/drift_scan_fixture.h"

#include <QtCore/qnamespace.h>

#include "app/esc_watcher.h"
#include "app/fast_focus_image.h"
#include "camera/driver_commands.h"
#include "camera/temperature.h"
#include "driver/sim_driver.h"

namespace {

constexpr int kStarX = 300;

class FastFocusImageTest : public DriftScanFixture {
protected:
    void SetUp() override
    {
        DriftScanFixture::SetUp();
        // A quiet sky with one bright star; the telescope follows it.
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.sky.focalLengthMm = 3000;
        camera.sky.starDensity = 0;
        camera.sky.jitterArcsec = 0;
        camera.noise.hotPixels = 0;
        driver_test::HoldPointing(camera.mount);
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        Link();
        driver::CurrentSimDriver().Camera(0).AddStarAtChip(0, kStarX, 20, 2.0);

        settings->ReadOutTimeSpeckle = 0.002L;
        settings->NumberOfLinesSpeckle = 1000;
        settings->HeightSubArray = 7;
        settings->ExposureTimePerSubArray = 0.5L;
        search = std::make_unique<TSetting>(*settings);
        focus = std::make_unique<TSetting>(*settings);
        search->PlanetaryModePixelStart = 0;
        search->PlanetaryModePixelLength = kWidth;
        focus->PlanetaryModePixelLength = 40;
        image = std::make_unique<TFastFocusImage>(*focus, *search, *settings, *clock, info, *frame, stamps);
        image->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
        image->Window.AnalyseProfile = [this](const int* p) {
            profiles.emplace_back(p, p + 20);
            return 1;
        };
        image->Hooks.ProcessMessages = [this] {
            if (int(profiles.size()) >= stopAfter) core::StopFlag = 1;
        };
    }
    void TearDown() override
    {
        image.reset();
        DriftScanFixture::TearDown();
    }

    std::unique_ptr<TSetting> search, focus;
    std::unique_ptr<TFastFocusImage> image;
    std::vector<std::vector<int>> profiles;
    int stopAfter = 50;
};

TEST_F(FastFocusImageTest, SearchFindsTheStarAndFocusReadsProfilesAroundItUntilStopped)
{
    core::InterpreterActive = 0;
    image->FastSearchAndFocus();

    EXPECT_NEAR(image->Search.BrightestColumn, kStarX, 1);
    EXPECT_NEAR(image->Search.BrightestColumnFraction, double(kStarX) / kWidth, 1.5 / kWidth);
    const int start = focus->PlanetaryModePixelStart;
    EXPECT_EQ(start, int(kWidth * image->Search.BrightestColumnFraction - 20));
    // The search read every row and one more.
    EXPECT_EQ(image->Search.RunningLineCount, kChipRows + 1);

    // ESC comes while the loop turns before a line: that line is still read.
    ASSERT_EQ(int(profiles.size()), stopAfter + 1);
    // Once the rows that passed the star reach the register (the star
    // stands 20 rows up), the brightest pixel of each line is the
    // profile's eleventh value.
    for (size_t line = 25; line < profiles.size(); ++line) {
        const auto& p = profiles[line];
        EXPECT_EQ(std::max_element(p.begin(), p.end()) - p.begin(), 10) << line;
        EXPECT_GT(p[10], 1000) << line;
    }
    EXPECT_EQ(image->RunningLineCount, stopAfter + 1);
    EXPECT_EQ(focus->NumberOfLinesReadSpeckle, stopAfter + 1);
    EXPECT_EQ(image->LastResult, " Image stopped, Planetary mode start:  " + std::to_string(start) +
                                     " length 40 from pixels 765");
    EXPECT_EQ(events, (std::vector<std::string>{"StartFastSearchImage", "EndFastSearchImage", "StartFastFocusImage",
                                                "EndFastFocusImage"}));
    // The kinds and the two keys the read-outs replace for their run.
    EXPECT_EQ(search->KindOfImage, 8);
    EXPECT_EQ(focus->KindOfImage, 9);
    EXPECT_EQ(stamps.KindOfImage, 9);
    for (TSetting* s : {search.get(), focus.get()}) {
        EXPECT_EQ(s->HeightSubArray, 7);
        EXPECT_EQ(s->ExposureTimePerSubArray, 0.5L);
    }
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_TRUE(ImageName().empty());
    EXPECT_EQ(priorities.Requests.back(), "default");
}

TEST_F(FastFocusImageTest, FocusWindowLiesAroundTheBrightestColumnInsideTheChip)
{
    const struct {
        int searchStart, column, width, length, focusStart;
    } cases[] = {
        {100, 100, 800, 40, 180},  // fraction 0.25: 800 x 0.25 - 20
        {0, 795, 800, 40, 760},    // would pass the right edge: ends at the last column
        {0, 5, 800, 40, 0},        // less than half a window from the first column
        {0, 400, 800, 41, 380},    // the half length truncated first
    };
    for (const auto& c : cases) {
        search->PlanetaryModePixelStart = c.searchStart;
        search->PlanetaryModePixelLength = c.width - c.searchStart;
        search->ReadoutColumns = uint16_t(c.width);
        focus->ReadoutColumns = uint16_t(c.width);
        focus->PlanetaryModePixelLength = c.length;
        image->Search.ColumnSums.fill(0);
        image->Search.ColumnSums[size_t(c.column)] = 5;
        image->Search.ColumnSums[size_t(c.column) + 1] = 5;  // equal maxima: the first wins
        image->Search.FindBrightestColumn();
        EXPECT_EQ(image->Search.BrightestColumn, c.column);
        image->PlaceFocusWindow();
        EXPECT_EQ(focus->PlanetaryModePixelStart, c.focusStart) << c.column;
    }
}

TEST_F(FastFocusImageTest, ProfileCentreStaysTenInsideEitherEndAndTakesTheFirstOfEqualMaxima)
{
    focus->PlanetaryModePixelLength = 40;
    focus->KindOfImage = 9;
    // Fixes the line width as a read-out start does, then cuts lines by hand.
    stopAfter = 0;
    image->StartFastFocus();
    const struct {
        std::vector<int> peaks;
        int firstIndex;
    } cases[] = {{{3}, 0}, {{0}, 0}, {{38}, 20}, {{39}, 20}, {{25, 30}, 15}, {{12}, 2}};
    for (const auto& c : cases) {
        image->LineBuffer.fill(0);
        for (int i = 0; i < 40; ++i) image->LineBuffer[size_t(i)] = uint16_t(100 + i);
        for (int at : c.peaks) image->LineBuffer[size_t(at)] = 5000;
        image->ExtractFocusProfile();
        EXPECT_EQ(image->FocusProfile[0], image->LineBuffer[size_t(c.firstIndex)]) << c.peaks[0];
        EXPECT_EQ(image->FocusProfile[19], image->LineBuffer[size_t(c.firstIndex + 19)]) << c.peaks[0];
    }
}

TEST_F(FastFocusImageTest, FocusWindowShorterThanTwentyIsRefusedBeforeAnyLine)
{
    focus->PlanetaryModePixelLength = 12;
    image->FastSearchAndFocus();
    EXPECT_TRUE(profiles.empty());
    EXPECT_TRUE(ErrorListHas(" Number of Pixels for one line is 12, fast focus needs at least 20"));
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(FastFocusImageTest, WithoutBreakTheEscKeyEndsTheFocusReadOut)
{
    focus->EnableBreak = search->EnableBreak = 0;
    focus->UseEscBreak = 0;  // the watcher listens all the same
    TEscBreak esc;
    esc.PollInput = nullptr;
    image->EscBreak = &esc;
    image->Hooks.ProcessMessages = [] { FAIL() << "no message loop without break"; };
    image->Window.AnalyseProfile = [&](const int* p) {
        profiles.emplace_back(p, p + 20);
        if (profiles.size() == 30) esc.NoteKey(Qt::Key_Escape, true);
        return 1;
    };
    image->FastSearchAndFocus();
    EXPECT_EQ(profiles.size(), 30u);
    EXPECT_EQ(core::StopFlag, 1);
}

TEST_F(FastFocusImageTest, DriverErrorsEndTheRunAndGiveCoolerAndFanBack)
{
    focus->FreezeCooler = search->FreezeCooler = 1;
    focus->FanOff = search->FanOff = 1;
    TTemperatureClass cooler;
    image->Cooler = &cooler;

    // In the search: no focus read-out follows.
    FailAt(sbig::CC_READOUT_LINE, 10);
    image->FastSearchAndFocus();
    EXPECT_TRUE(profiles.empty());
    EXPECT_EQ(events, (std::vector<std::string>{"StartFastSearchImage", "EndFastSearchImage"}));
    EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationUnfreeze);
    EXPECT_EQ(MiscControlParams.fanEnable, 1);

    // In the focus read-out, and at its end.
    events.clear();
    driver::CurrentSimDriver().ClearFaults();
    FailAt(sbig::CC_READOUT_LINE, kChipRows + 1 + 5);
    FailAt(sbig::CC_END_READOUT, 2);
    image->FastSearchAndFocus();
    EXPECT_EQ(profiles.size(), 4u);
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(events.size(), 4u);
    EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationUnfreeze);
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    EXPECT_NE(image->LastFault.find("driver error"), std::string::npos);
}

} // namespace
