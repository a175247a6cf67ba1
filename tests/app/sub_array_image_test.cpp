// The sub-array image on the simulated camera in fast mode: the shifts,
// their stamps from 0, the read-out and every way the image ends.

#include "tests/app/drift_scan_fixture.h"

#include "app/sub_array_image.h"
#include "camera/driver_commands.h"
#include "core/script_host.h"

namespace {

class SubArrayImageTest : public DriftScanFixture {
protected:
    static constexpr int kRows = 510;

    void SetUp() override
    {
        DriftScanFixture::SetUp();
        driver::ResetSimulation();
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.imagingHeight = kRows;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        Link();
        settings->UseFit = 0;
        settings->ReadoutRows = kRows;
        settings->HeightSubArray = 32;
        settings->ExposureTimePerSubArray = 0.05L;
        image = std::make_unique<TSubArrayImage>(*settings, *clock, info, *frame, stamps);
        image->CameraType = sbig::kCameraSt7;
        image->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
    }
    void TearDown() override
    {
        image.reset();
        DriftScanFixture::TearDown();
    }
    long Rows() const { return (FileSize(ImageName()) - 2048) / (2 * kWidth); }
    int Count(const std::string& event) const { return int(std::count(events.begin(), events.end(), event)); }

    std::unique_ptr<TSubArrayImage> image;
};

TEST_F(SubArrayImageTest, ShiftsFillTheChipAndEachStampPairBracketsAStrip)
{
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(image->Shifts, 23);
    EXPECT_EQ(Calls(sbig::CC_DUMP_LINES), 23);
    ASSERT_EQ(clock->StampCount, 46);
    EXPECT_EQ(clock->GetLineCount(), 46.0L);
    EXPECT_EQ(clock->LineStamps[0], 0.0);
    for (int i = 0; i < 23; ++i)
        EXPECT_NEAR(clock->LineStamps[2 * i + 1] - clock->LineStamps[2 * i], 0.05, 1e-3) << i;
    EXPECT_EQ(settings->NumberOfLines_AreRead_SubArray, kRows);
    EXPECT_EQ(Rows(), kRows);
    EXPECT_EQ(image->LastResult, "    Image complete 510 Lines stored ");
    EXPECT_EQ(image->StoppedAt, "");
    // The image ends at its last stamp (within the hundredth the texts
    // show), after its start.
    EXPECT_NEAR(clock->GetLastStampTime() - clock->GetRunStart(), clock->LineStamps[45], 0.01);
    EXPECT_GT(settings->DateTimeEndImage, settings->DateTimeStartImage);
    EXPECT_EQ(events, (std::vector<std::string>{"StartImage", "StartSubArrayImage", "EndImage", "EndSubArrayImage"}));
    EXPECT_TRUE(Exists(ImageName().substr(0, ImageName().size() - 4) + ".tsf"));
    EXPECT_EQ(priorities.Requests.back(), "default");
}

// A stop from outside during the shifting (a signal ending the session)
// ends the exposure as the stare's Stop button does: no further shift, and
// the whole sub-array with what it gathered is read and stored at once.
TEST_F(SubArrayImageTest, AStopDuringTheShiftingKeepsTheWholeSubArray)
{
    settings->ExposureTimePerSubArray = 0.5L;
    int turns = 0;
    image->Hooks.ProcessMessages = [&] {
        if (++turns == 15) core::StopFlag = 1;
    };
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(Calls(sbig::CC_DUMP_LINES), 1);
    EXPECT_EQ(clock->StampCount, 2);
    EXPECT_EQ(Rows(), kRows);
    EXPECT_EQ(settings->NumberOfLines_AreRead_SubArray, kRows);
    EXPECT_EQ(image->LastResult, " Image stopped, 510 Lines stored ");
    EXPECT_EQ(Count("EndSubArrayImage"), 1);
    // The header gives the time the stopped strip was exposed (five slices
    // of the second strip), not the time asked for; the setting stays.
    EXPECT_NEAR(static_cast<double>(info.GetExposureSeconds()), 0.25, 0.06);
    EXPECT_EQ(settings->ExposureTimePerSubArray, 0.5L);
}

// A camera that refuses the exposure that clears the chip leaves a first
// strip of more than its time: the sub-array is read, and is not whole.
TEST_F(SubArrayImageTest, AChipTheCameraDidNotClearIsNoWholeImage)
{
    FailAt(sbig::CC_START_EXPOSURE, 1);
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(Rows(), kRows);
    EXPECT_NE(image->StoppedAt.find("the camera did not start the exposure"), std::string::npos) << image->StoppedAt;
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(image->StoppedAt, "");
}

// A signal while the sub-array is read: the read goes on to the chip's end
// and the image is whole; Esc or a stop button still end it where it is.
TEST_F(SubArrayImageTest, ASignalDuringTheReadOutReadsTheChipToItsEnd)
{
    settings->EnableBreak = 1;
    for (const bool bySignal : {true, false}) {
        SCOPED_TRACE(bySignal ? "signal" : "stop");
        events.clear();
        const int64_t before = Calls(sbig::CC_READOUT_LINE);
        int turns = 0;
        // The turns come between the read's lines once the shifts are done.
        image->Hooks.ProcessMessages = [&] {
            if (Calls(sbig::CC_READOUT_LINE) > before + 1 + 100 && ++turns == 1) {
                core::SetSessionEnding(bySignal);
                core::StopFlag = 1;
            }
        };
        image->TakeSubArrayImage1Click();
        core::SetSessionEnding(false);
        EXPECT_EQ(Count("EndSubArrayImage"), 1);
        EXPECT_EQ(ImageInProgress, 0);
        if (bySignal) {
            EXPECT_EQ(Rows(), kRows);
            EXPECT_EQ(image->StoppedAt, "");
            EXPECT_EQ(image->LastResult, " Image stopped, 510 Lines stored ");
        } else {
            EXPECT_LT(Rows(), kRows);
            EXPECT_EQ(image->StoppedAt.rfind("stopped at " + std::to_string(Rows()) + " of ", 0), 0u)
                << image->StoppedAt;
        }
        core::StopFlag = 0;
    }
}

TEST_F(SubArrayImageTest, CameraTypesSixAndEightShiftAndReadTwice)
{
    for (int type : {6, 8}) {
        image->CameraType = type;
        image->TakeSubArrayImage1Click();
        EXPECT_EQ(image->Shifts, 38) << type;
        EXPECT_EQ(settings->NumberOfLines_AreRead_SubArray, 1020) << type;
        EXPECT_EQ(clock->StampCount, 76) << type;
    }
}

TEST_F(SubArrayImageTest, DarkImageKeepsTheShutterClosed)
{
    settings->DarkOrLight = 0;
    image->TakeSubArrayImage1Click();
    EXPECT_FALSE(driver::CurrentSimDriver().Camera(0).ShutterOpen());
    EXPECT_EQ(ShutterOpen, 0);
}

TEST_F(SubArrayImageTest, HeightZeroIsRefusedBeforeAnyFile)
{
    settings->HeightSubArray = 0;
    image->TakeSubArrayImage1Click();
    EXPECT_TRUE(frame->CurrentImageName.empty());
    EXPECT_TRUE(ErrorListHas("Height of the sub array is 0"));
}

TEST_F(SubArrayImageTest, SeriesLoopsAndADriverErrorEndsItWithTheLinesRead)
{
    settings->AutoGrabNumberOfImages = 3;
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 3);
    EXPECT_EQ(Count("EndSubArrayImage"), 3);

    events.clear();
    // The second image's 100th line fails (one dropped line per image).
    FailAt(sbig::CC_READOUT_LINE, 1 + kRows + 1 + 100);
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 1);
    EXPECT_EQ(Count("EndSubArrayImage"), 2);
    EXPECT_EQ(settings->NumberOfLines_AreRead_SubArray, 99);
    EXPECT_EQ(Rows(), 99);
    EXPECT_EQ(image->LastResult, " Image stopped, 99 Lines stored ");
    // Named as cut, with the lines it was to read.
    EXPECT_EQ(image->StoppedAt,
              "stopped at 99 of " + std::to_string(settings->NumberOfLinesToRead_SubArray) +
                  " lines: driver error 8 (Receive Timeout) at line 100");
}

TEST_F(SubArrayImageTest, EndReadoutErrorGivesTheFanBackAndEndsOnce)
{
    settings->FanOff = 1;
    FailAt(sbig::CC_END_READOUT, 1);
    image->TakeSubArrayImage1Click();
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    EXPECT_EQ(image->ImagesEnded, 1);
    EXPECT_EQ(Count("EndSubArrayImage"), 1);
    EXPECT_EQ(image->LastResult, " Image stopped, 510 Lines stored ");
}

} // namespace
