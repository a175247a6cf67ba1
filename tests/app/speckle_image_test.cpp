// The speckle image on the simulated camera in fast mode: the frame
// geometry, one stamp per line on the line grid, when lines reach the file,
// and the ends the image gets.

#include "tests/app/drift_scan_fixture.h"

#include "imagefiles/header_rewrite.h"
#include "app/speckle_image.h"
#include "camera/driver_commands.h"
#include "camera/temperature.h"

namespace {

// Runs whole speckle images on the simulated camera and checks their frames, line stamps, file
// size, progress and end events. SetUp prepares the same series for each test, 3000 lines in
// frames of 10, and a test changes only the settings it is about before the click. The click
// returns once the series has ended, so what happens meanwhile is seen through the hooks, whose
// captured values are checked afterwards. RunScriptEvent collects the events that Count searches,
// and Rows works out the stored lines from the file size.
class SpeckleImageTest : public DriftScanFixture {
protected:
    void SetUp() override
    {
        DriftScanFixture::SetUp();
        settings->UseFit = 0;
        settings->ReadoutRows = kChipRows;
        settings->NumberOfLinesSpeckle = 3000;
        settings->HeightSubArray = 10;
        settings->ExposureTimePerSubArray = 0.5L;
        settings->ReadOutTimeSpeckle = 0.03125L;
        settings->MemStore = 1;
        settings->PlanetaryModePixelLength = 100;
        image = std::make_unique<TSpeckleImage>(*settings, *clock, info, *frame, stamps);
        image->CameraType = sbig::kCameraSt7;
        image->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
    }
    void TearDown() override
    {
        // The image was built on the fixture's settings, clock and frame, so it goes before the
        // base class tears those down.
        image.reset();
        DriftScanFixture::TearDown();
    }
    // A row is 100 pixels of two bytes behind a 2048-byte header, so this holds only while
    // PlanetaryModePixelLength stays at 100.
    long Rows() const { return (FileSize(ImageName()) - 2048) / (2 * 100); }
    int Count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }

    std::unique_ptr<TSpeckleImage> image;
};

TEST_F(SpeckleImageTest, FramesOfTenLinesWithPausesAndOneStampPerLine)
{
    for (int memStore : {1, 0}) {
        settings->MemStore = memStore;
        image->TakeSpeckleImage1Click();
        // 0.5 s per frame is 16 line periods of 0.03125 s; the step to the next frame's first line
        // is one of them, which leaves 15 to wait. The cycle is then 300 * (10 + 15) = 7500 lines.
        EXPECT_EQ(image->SpeckleWaitLines, 15);
        EXPECT_EQ(image->SpeckleFrames, 300);
        EXPECT_EQ(image->SpeckleCycleLines, 7500);
        EXPECT_EQ(stamps.ExtraLinesPerFrame, 15);
        EXPECT_EQ(stamps.LinesPerFrame, 10);
        EXPECT_EQ(settings->NumberOfLinesReadSpeckle, 3000) << memStore;
        EXPECT_EQ(Rows(), 3000) << memStore;
        // Also 3000 on the second pass, so the stamps start afresh with each image. A wrong count
        // must stop the test here, before the loop indexes the stamps.
        ASSERT_EQ(clock->StampCount, 3000);
        // One period apart inside a frame, W + 1 periods between frames.
        for (int i = 1; i < 3000; ++i) {
            // Every tenth index is the first line of a new frame: 16 * 0.03125 = 0.5 s, the time
            // asked per frame.
            const double step = (i % 10 == 0) ? 16 * 0.03125 : 0.03125;
            ASSERT_NEAR(clock->LineStamps[i] - clock->LineStamps[i - 1], step, 1e-6) << i;
        }
        EXPECT_EQ(image->LastResult, "    Image complete 3000 Lines stored ");
        EXPECT_EQ(settings->KindOfImage, 6);
    }
    EXPECT_EQ(Count("EndSpeckleImage"), 2);
}

// The raw stamps' file gives the line time the header gives, also where
// the lines came slower than asked (asked as fast as the camera reads).
TEST_F(SpeckleImageTest, TheStampFileGivesTheHeadersLineTime)
{
    settings->NumberOfLinesSpeckle = 200;
    for (const long double asked : {0.03125L, 0.0L}) {
        SCOPED_TRACE(static_cast<double>(asked));
        settings->ReadOutTimeSpeckle = asked;
        image->TakeSpeckleImage1Click();
        TFileInfo written;
        written.SetQuiet(1);
        ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
        const std::string tsf = test_support::ReadBytes(ImageName().substr(0, ImageName().size() - 4) + ".tsf");
        // The value begins at character 9, right behind this prefix, so the prefix has to be
        // certain before stod reads from there.
        ASSERT_EQ(tsf.rfind("Shiftime=", 0), 0u) << tsf.substr(0, 40);
        EXPECT_NEAR(std::stod(tsf.substr(9, 20)), written.GetSecondsPerLine(), 1e-9);
        EXPECT_GT(std::stod(tsf.substr(9, 20)), 0);
        // The measured line time must not replace the setting, or the next image would ask for a
        // different speed.
        EXPECT_EQ(settings->ReadOutTimeSpeckle, asked);
    }
}

// A series of frames and pauses shows its progress in the main window as a
// drift scan does: lines stored of the series' lines, and the seconds left,
// counting down through the pauses too.
TEST_F(SpeckleImageTest, TheSeriesShowsItsProgress)
{
    struct Step {
        int read;
        int toRead;
        double left;
    };
    std::vector<Step> steps;
    image->Hooks.Progress = [&](int read, int toRead, double left) { steps.push_back({read, toRead, left}); };
    image->TakeSpeckleImage1Click();
    ASSERT_EQ(steps.size(), 7500u);  // every line of the cycle, read or paused
    for (std::size_t i = 1; i < steps.size(); ++i) {
        // Equal counts are allowed because a paused line stores nothing, while the time left must
        // still fall at each step.
        ASSERT_GE(steps[i].read, steps[i - 1].read) << i;
        ASSERT_LT(steps[i].left, steps[i - 1].left) << i;
        ASSERT_EQ(steps[i].toRead, 3000) << i;
    }
    EXPECT_EQ(steps.front().read, 1);
    // The first report comes after one of the 7500 cycle lines, so 7499 periods remain, about
    // 234.3 s.
    EXPECT_NEAR(steps.front().left, 7499 * 0.03125, 1e-9);
    EXPECT_EQ(steps.back().read, 3000);
    EXPECT_EQ(steps.back().left, 0.0);
}

TEST_F(SpeckleImageTest, WithoutPausesEachLineIsWrittenAtOnce)
{
    settings->MemStore = 0;
    settings->NumberOfLinesSpeckle = 40;
    // 0.05 / 0.03125 is 1.6 periods, and with one taken by the step to the next line no whole
    // period is left to wait.
    settings->ExposureTimePerSubArray = 0.05L;  // below two line periods
    std::vector<long> rows;
    // The file grows beside its name until its end.
    image->Hooks.ProcessMessages = [&] { rows.push_back(FileSize(GrowingFileName(ImageName()))); };
    image->TakeSpeckleImage1Click();
    EXPECT_EQ(image->SpeckleWaitLines, 0);
    ASSERT_EQ(rows.size(), 40u);
    // Turn i comes before line i is written: turn 0 sees the bare header, turn 3 sees 2048 + 600
    // bytes.
    for (size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i], long(2048 + 200 * i)) << i;
    EXPECT_EQ(Rows(), 40);
}

TEST_F(SpeckleImageTest, WithPausesEachFrameIsWrittenInThePauseAfterIt)
{
    settings->MemStore = 0;
    settings->NumberOfLinesSpeckle = 30;
    std::vector<long> rows;
    image->Hooks.ProcessMessages = [&] { rows.push_back(FileSize(GrowingFileName(ImageName()))); };
    image->TakeSpeckleImage1Click();
    // One turn per line read and none in the pauses, so the index below is the line's number
    // counted from 0.
    ASSERT_EQ(rows.size(), 30u);
    EXPECT_EQ(rows[9], 2048);
    EXPECT_EQ(rows[10], 2048 + 10 * 200);
    // The last frame is still unwritten at the last line's turn; the pause after it brings the
    // file to 30 rows.
    EXPECT_EQ(rows[29], 2048 + 20 * 200);
    EXPECT_EQ(Rows(), 30);
}

TEST_F(SpeckleImageTest, LineCountNoMultipleOfTheFrameEndsCompleteWithTheLinesStored)
{
    settings->NumberOfLinesSpeckle = 25;
    image->TakeSpeckleImage1Click();
    // Only whole frames are taken: 25 / 10 gives 2 frames, and the 5 lines left over are not read.
    EXPECT_EQ(settings->NumberOfLinesReadSpeckle, 20);
    EXPECT_EQ(Rows(), 20);
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), 20);
    EXPECT_EQ(image->LastResult, "    Image complete 20 Lines stored ");
    EXPECT_EQ(Count("EndSpeckleImage"), 1);
}

TEST_F(SpeckleImageTest, AStopEndsAtTheNextPauseAndASeriesEndsWithIt)
{
    settings->AutoGrabNumberOfImages = 3;
    settings->NumberOfLinesSpeckle = 100;
    int turns = 0;
    image->Hooks.ProcessMessages = [&] {
        // Turn 15 falls in the middle of the second frame, which is still read to its end, hence
        // 20 lines and not 15.
        if (++turns == 15) core::StopFlag = 1;
    };
    image->TakeSpeckleImage1Click();
    EXPECT_EQ(settings->NumberOfLinesReadSpeckle, 20);
    EXPECT_EQ(image->LastResult, " Image stopped, 20 Lines stored ");
    EXPECT_EQ(image->StoppedAt, "stopped at 20 of 100 lines: stopped on request (Esc, a stop button or a signal)");
    EXPECT_EQ(Count("EndSpeckleImage"), 1);
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 0);

    events.clear();
    image->Hooks.ProcessMessages = nullptr;
    // StopFlag is not reset by the test, so three ends also show that the earlier stop does not
    // carry over into a new series.
    image->TakeSpeckleImage1Click();
    EXPECT_EQ(Count("EndSpeckleImage"), 3);
}

TEST_F(SpeckleImageTest, HeightZeroIsRefusedAndEndReadoutErrorsGiveEverythingBack)
{
    settings->HeightSubArray = 0;
    image->TakeSpeckleImage1Click();
    EXPECT_TRUE(frame->CurrentImageName.empty());
    EXPECT_TRUE(ErrorListHas("Height of the sub array is 0"));

    settings->HeightSubArray = 10;
    settings->NumberOfLinesSpeckle = 30;
    settings->FreezeCooler = 1;
    settings->FanOff = 1;
    TTemperatureClass cooler;
    image->Cooler = &cooler;
    FailAt(sbig::CC_END_READOUT, 1);
    image->TakeSpeckleImage1Click();
    EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationUnfreeze);
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    // The events were not cleared after the refused click, so a count of 1 also shows that a
    // refusal raises no end event.
    EXPECT_EQ(Count("EndSpeckleImage"), 1);
    EXPECT_EQ(image->LastResult, " Image stopped, 30 Lines stored ");
    EXPECT_EQ(priorities.Requests.back(), "default");
}

TEST_F(SpeckleImageTest, DriverErrorKeepsTheLinesOfTheFrameAndTheirStamps)
{
    settings->MemStore = 0;
    settings->NumberOfLinesSpeckle = 30;
    // The 16th read-out call fails; of the 15 before it 14 became stored lines. That is one whole
    // frame and 4 lines of the next, written although that frame never reached its pause.
    FailAt(sbig::CC_READOUT_LINE, 1 + 15);
    image->TakeSpeckleImage1Click();
    EXPECT_EQ(Rows(), 14);
    EXPECT_EQ(clock->StampCount, 14);
    EXPECT_EQ(image->LastResult, " Image stopped, 14 Lines stored ");
}

} // namespace
