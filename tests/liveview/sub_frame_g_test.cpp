#include "liveview/sub_frame_g.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/program_clock.h"
#include "platform/system_clock.h"
#include "tests/camera/driver_layer_fixture.h"

namespace {

// The imaging chip of the simulated ST-7 (765 x 510) as the guide chip.
class SubFrameTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
        clock = std::make_unique<core::TimeDate>(counter, system);
        core::MainTimeDate = clock.get();
        core::StopFlag = 0;
        settings->ImagingOrTrackingCCD_Guiding = 0;
        settings->ReadOutMode_Guiding = 0;
        settings->GuideReadoutColumns = 765;
        settings->GuideReadoutRows = 510;
        settings->GuideBinnedRows = 510;
        settings->GuideBinnedDumpExtra = 0;
        settings->EnableBreak = 0;
        frame = std::make_unique<TSubFrameG>();
        frame->SetReadoutParameters(0, 0, 1, 80, 70, 0.1L);
        frame->PrimeReadout();
    }

    void TearDown() override
    {
        frame.reset();
        core::MainTimeDate = nullptr;
        core::StopFlag = 0;
        CameraTest::TearDown();
    }

    int At(int col, int line) const { return frame->Image[size_t(line) * size_t(frame->SubWidth) + size_t(col)]; }

    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TSubFrameG> frame;
};

} // namespace

TEST_F(SubFrameTest, SameSizeKeepsTheBuffers)
{
    frame->SetWidth_Height(30, 40);
    const auto* data = frame->Image.data();
    frame->SetWidth_Height(40, 30);
    EXPECT_EQ(frame->Image.data(), data);
    EXPECT_EQ(frame->SubWidth, 40);
    EXPECT_EQ(frame->SubHeight, 30);
    EXPECT_EQ(frame->Image.size(), 1200u);
}

TEST_F(SubFrameTest, MosaicCoversTheChipAndRestoresTheSubFrame)
{
    // A search tile: the chip width times a quarter of its height.
    frame->SetWidth_Height(765, 128);
    settings->EnableBreak = 1;
    std::vector<int> rows;
    frame->ProcessMessages = [&] { rows.push_back(frame->YStart); };
    frame->YStart = 0;
    frame->TakeLongSearchDark();
    EXPECT_EQ(rows, (std::vector<int>{0, 128, 256, 382}));
    EXPECT_EQ(frame->MosaicActive, 0);
    EXPECT_EQ(frame->YStart, 0);
    EXPECT_EQ(frame->ShownImage, &frame->SearchDarkLong);

    // Stopped after the second tile: the flag and the line are restored
    // all the same, so later frames stay out of the chip buffer.
    frame->SetWidth_Height(30, 30);
    frame->YStart = 70;
    rows.clear();
    frame->ProcessMessages = [&] {
        rows.push_back(frame->YStart);
        if (rows.size() == 2)
            core::StopFlag = 1;
    };
    frame->TakeLongDarkWholeCCD();
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(frame->MosaicActive, 0);
    EXPECT_EQ(frame->YStart, 70);
    EXPECT_EQ(frame->ReadoutLineParams.pixelStart, 80);
}

TEST_F(SubFrameTest, SimulatedStarFollowsExposureShutterAndRelays)
{
    frame->Simulate = 1;
    // Line numbers count from the dump: line r of the sub-frame is
    // YStart + r + 1, so the star line 80 is row 9; column 95 is column 15.
    const struct { long double exposure; int peak, side; } cases[] = {{0.005L, 100, 50}, {0.1L, 20000, 10000}};
    for (const auto& c : cases) {
        frame->Exposure = c.exposure;
        ShutterOpen = 1;
        frame->TakeImage();
        for (int r : {8, 9, 10}) {
            EXPECT_EQ(At(15, r), c.peak) << r;
            EXPECT_EQ(At(14, r), c.side) << r;
            EXPECT_EQ(At(16, r), c.side) << r;
        }
    }
    ShutterOpen = 0;
    frame->TakeImage();
    EXPECT_NE(At(15, 9), 20000);

    // At the first column of the line only the centre and its right side.
    ShutterOpen = 1;
    frame->SimStarX = 80;
    frame->TakeImage();
    EXPECT_EQ(At(0, 9), 20000);
    EXPECT_EQ(At(1, 9), 10000);

    // Relay time moves it one pixel per 0.1 s, never left of column 0.
    frame->MoveSimulatedStar(50, 0, 0, 30);
    EXPECT_EQ(frame->SimStarX, 85);
    EXPECT_EQ(frame->SimStarY, 77);
    frame->MoveSimulatedStar(0, 2000, 0, 0);
    EXPECT_EQ(frame->SimStarX, 0);

    // The centroid of the simulated star: column 95, line 79 of the chip.
    frame->SimStarX = 95;
    frame->SimStarY = 80;
    frame->TakeImage();
    long double xUm, yUm, xPx, yPx;
    frame->MeasureStar(xUm, yUm, xPx, yPx);
    EXPECT_NEAR(static_cast<double>(xPx), 95.0, 0.05);
    EXPECT_NEAR(static_cast<double>(yPx), 79.0, 0.05);
    EXPECT_NEAR(static_cast<double>(xUm), 95.0 * 9, 0.5);
    EXPECT_EQ(frame->StarPeak, 20000);
}

TEST_F(SubFrameTest, DarkScalingTreatsTheShortDarkAsBias)
{
    const size_t n = frame->ChipDarkLongRaw.size();
    for (size_t i = 0; i < n; ++i) {
        frame->ChipShortDark[i] = static_cast<std::uint16_t>(100 + i % 7);
        frame->ChipDarkLongRaw[i] = static_cast<std::uint16_t>(100 + i % 7 + i % 300);
    }
    frame->ChipDarkLongRaw[3] = 50;  // below the bias: bias only
    frame->RefExposure = 1.0L;
    frame->SetExposure(1.0L);
    for (size_t i = 0; i < n; ++i) {
        if (i == 3)
            EXPECT_EQ(frame->ChipDarkLong[i], frame->ChipShortDark[i]);
        else
            ASSERT_EQ(frame->ChipDarkLong[i], frame->ChipDarkLongRaw[i]) << i;
    }
    frame->SetExposure(0.5L);
    EXPECT_EQ(frame->Exposure, 0.5L);
    // Thermal parts 5 and 7 at half the exposure: 2.5 -> 2, 3.5 -> 4.
    EXPECT_EQ(frame->ChipDarkLong[5], 100 + 5 % 7 + 2);
    EXPECT_EQ(frame->ChipDarkLong[7], 100 + 7 % 7 + 4);
    frame->SetExposure(1000.0L);
    EXPECT_EQ(frame->ChipDarkLong[299], 65535);
}

TEST_F(SubFrameTest, StarSearchFindsTheBrightestAndCopesWithAnEmptyWindow)
{
    frame->GetDarkFrameWholeCCD();
    std::fill(frame->SearchLight.begin(), frame->SearchLight.end(), 0);
    frame->StarBackground = 77;
    frame->StarPeak = 0;
    frame->FindBrightestStar();
    EXPECT_EQ(frame->StarBackground, 0);
    EXPECT_EQ(frame->StarPeak, 0);

    frame->SearchLight[size_t(100) * 765 + 50] = 3000;
    frame->SearchLight[size_t(60) * 765 + 40] = 1000;
    frame->SearchLight[size_t(20) * 765 + 40] = 9000;  // outside the rows
    frame->FindBrightestStar();
    EXPECT_EQ(frame->StarX, 50);
    EXPECT_EQ(frame->StarY, 100);
    EXPECT_EQ(frame->StarPeak, 3000);
    EXPECT_EQ(frame->StarBackground, 2000);
}

TEST_F(SubFrameTest, TheSubFrameStaysOnTheChip)
{
    // A star at the chip's corner: the rectangle stops at the edges.
    frame->StarX = 2;
    frame->StarY = 505;
    frame->CentreOnStar();
    EXPECT_EQ(frame->PixelStart, 0);
    EXPECT_EQ(frame->YStart, 480);
    frame->StarX = 764;
    frame->StarY = 3;
    frame->CentreOnStar();
    EXPECT_EQ(frame->PixelStart, 735);
    EXPECT_EQ(frame->YStart, 0);
    // Halves go to even: 100.5 - 15 = 85.5 -> 86.
    frame->StarX = 100.5L;
    frame->StarY = 40;
    frame->CentreOnStar();
    EXPECT_EQ(frame->PixelStart, 86);

    // A sub-frame larger than the chip shrinks to it; its exposure with the
    // dark subtracted stays inside the buffers and reads every line.
    frame->SetWidth_Height(1000, 600);
    frame->BuildDriverParameters();
    EXPECT_EQ(frame->SubWidth, 765);
    EXPECT_EQ(frame->SubHeight, 510);
    EXPECT_EQ(frame->PixelStart, 0);
    EXPECT_EQ(frame->YStart, 0);
    frame->SubtractChipDark = 1;
    frame->Exposure = 0.01L;
    frame->TakeImage();
    EXPECT_EQ(core::StopFlag, 0);
}

TEST_F(SubFrameTest, NewChipSizeGivesZeroedBuffersAndReportsIt)
{
    int resized = 0;
    frame->ChipBuffersResized = [&] { ++resized; };
    EXPECT_TRUE(frame->GetDarkFrameWholeCCD());  // 765 x 510 from the first 30780
    frame->ChipDarkLong[0] = 5;
    EXPECT_FALSE(frame->GetDarkFrameWholeCCD());
    settings->GuideReadoutColumns = 100;
    settings->GuideReadoutRows = 50;
    EXPECT_TRUE(frame->GetDarkFrameWholeCCD());
    EXPECT_EQ(resized, 2);
    EXPECT_EQ(frame->ChipPixels, 5000);
    EXPECT_EQ(frame->ChipDarkLong.size(), 5000u);
    EXPECT_EQ(frame->ChipDarkLong[0], 0);
}

TEST_F(SubFrameTest, TestImagesAreNumberedAndReplacedWhole)
{
    frame->SetWidth_Height(60, 60);  // 7200 bytes of pixels: five blocks in all
    frame->TakeImage();
    frame->FileNumber = 7;
    const std::string first = frame->SaveFits("GI_DF_L.fit");
    EXPECT_EQ(first, folder + "GuidingImages/007_GI_DF_L.fit");
    frame->FileNumber = 1234;
    frame->FilePrefix = "C_";
    EXPECT_EQ(frame->SaveFits("GI_LF_S_G.fit"), folder + "GuidingImages/1234_C_GI_LF_S_G.fit");
    EXPECT_EQ(frame->FileNumber, 1235);

    // A larger image of that name before: the new file is only the new one.
    frame->FileNumber = 7;
    frame->FilePrefix = "";
    frame->SetWidth_Height(10, 10);
    frame->TakeImage();
    frame->SaveFits("GI_DF_L.fit");
    const std::string bytes = test_support::ReadBytes(first);
    EXPECT_EQ(test_support::ReadBytes(folder + "GuidingImages/1234_C_GI_LF_S_G.fit").size(), 5u * 2880);
    // Two header blocks and one of pixels.
    EXPECT_EQ(bytes.size(), 3u * 2880);
    EXPECT_NE(bytes.find("NAXIS1  =                   10"), std::string::npos);
    // The frame's own UT, never the zero date.
    EXPECT_EQ(bytes.find("0000-00-00"), std::string::npos);
    EXPECT_NE(bytes.find("DATE-OBS= '20"), std::string::npos);

    // The number survives the object.
    frame.reset();
    TSubFrameG next;
    EXPECT_EQ(next.FileNumber, 8);
}
