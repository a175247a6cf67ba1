// The sub-frame image on the simulated camera in fast mode: frames of a
// band, two stamps per frame, what the settings file and the message get.

#include "tests/app/drift_scan_fixture.h"

#include "app/sub_frame_image.h"
#include "camera/driver_commands.h"
#include "camera/temperature.h"

namespace {

class SubFrameImageTest : public DriftScanFixture {
protected:
    void SetUp() override
    {
        DriftScanFixture::SetUp();
        settings->UseFit = 0;
        settings->ReadoutRows = kChipRows;
        settings->NrOfFrames = 3;
        settings->HeightSubArray = 10;
        settings->Y_Start_Pos = 5;
        settings->ExposureTimePerSubArray = 0.2L;
        settings->NumberOfLinesToRead = 1000;
        image = std::make_unique<TSubFrameImage>(*settings, *clock, info, *frame, stamps);
        image->CameraType = sbig::kCameraSt7;
        image->Hooks.RunScriptEvent = [this](const std::string& e) { events.push_back(e); };
    }
    void TearDown() override
    {
        image.reset();
        DriftScanFixture::TearDown();
    }
    long Rows() const { return (FileSize(ImageName()) - 2048) / (2 * kWidth); }

    std::unique_ptr<TSubFrameImage> image;
};

TEST_F(SubFrameImageTest, ThreeFramesOfTenLinesWithTwoStampsEach)
{
    image->Takesubframeimage1Click();
    EXPECT_EQ(settings->NrOfLinesStored, 30);
    EXPECT_EQ(Rows(), 30);
    EXPECT_EQ(settings->KindOfImage, 11);
    ASSERT_EQ(clock->StampCount, 6);
    EXPECT_EQ(clock->GetLineCount(), 5.0L);
    EXPECT_NEAR(clock->LineStamps[0], 0.0, 0.05);
    for (int f = 0; f < 3; ++f) {
        // Each exposure lasts its set time between its two stamps.
        EXPECT_NEAR(clock->LineStamps[2 * f + 1] - clock->LineStamps[2 * f], 0.2, 1e-3) << f;
        if (f > 0) {
            EXPECT_GT(clock->LineStamps[2 * f], clock->LineStamps[2 * f - 1]);
        }
    }
    // The settings file counts the lines stored, not the band's row counter.
    EXPECT_EQ(settings->NumberOfLines_AreRead, 30);
    EXPECT_EQ(settings->NumberOfLines_AreRead_FirstLines, 30);
    EXPECT_EQ(image->RunningLineCount, 0);
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), 30);
    EXPECT_EQ(image->LastResult, " Ready  \n30 Lines stored \n");
    EXPECT_TRUE(Exists(ImageName().substr(0, ImageName().size() - 4) + ".tsf"));
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(priorities.Requests.back(), "default");
}

TEST_F(SubFrameImageTest, FocusReportsNoLinesWithTheNote)
{
    settings->Focus = 1;
    image->TakeSubFrameImage();
    EXPECT_EQ(image->LastResult,
              " Ready  \n0 Lines stored \n\n\n CheckBox \" Focus \" is checked, image is not stored !!!\n");
}

TEST_F(SubFrameImageTest, BandHeightZeroIsRefusedBeforeAnyFile)
{
    settings->HeightSubArray = 0;
    image->TakeSubFrameImage();
    EXPECT_TRUE(frame->CurrentImageName.empty());
    EXPECT_TRUE(ErrorListHas("Height of the sub array is 0"));
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(SubFrameImageTest, EndReadoutErrorStillGivesBackTheCoolerAndEndsOnce)
{
    settings->FreezeCooler = 1;
    TTemperatureClass cooler;
    image->Cooler = &cooler;
    FailAt(sbig::CC_END_READOUT, 1);
    image->TakeSubFrameImage();
    EXPECT_EQ(cooler.RegulationMode(), sbig::kRegulationUnfreeze);
    EXPECT_EQ(image->ImagesEnded, 1);
    EXPECT_EQ(Rows(), 30);
}

// Esc amid the frames: the result says the image was stopped and how many
// of its frames it holds whole, never "Ready".
TEST_F(SubFrameImageTest, AStoppedImageSaysSoWithItsWholeFrames)
{
    settings->NrOfFrames = 100;
    settings->EnableBreak = 1;
    int turns = 0;
    image->Hooks.ProcessMessages = [&] {
        if (++turns == 88 * 10 + 8) core::StopFlag = 1;  // Esc in frame 89
    };
    image->TakeSubFrameImage();
    EXPECT_EQ(settings->NrOfLinesStored, 888);
    EXPECT_EQ(Rows(), 888);
    EXPECT_EQ(image->LastResult, " Image stopped after 88 of 100 frames  \n888 Lines stored \n");
}

TEST_F(SubFrameImageTest, DriverErrorKeepsTheLinesReadSoFar)
{
    // The first READOUT_LINE is the dropped line after the clearing exposure.
    FailAt(sbig::CC_READOUT_LINE, 1 + 15);
    image->TakeSubFrameImage();
    EXPECT_EQ(settings->NrOfLinesStored, 14);
    EXPECT_EQ(Rows(), 14);
    EXPECT_EQ(clock->StampCount, 4);
    EXPECT_EQ(image->ImagesEnded, 1);
}

} // namespace
