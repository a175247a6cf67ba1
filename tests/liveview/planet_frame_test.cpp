// The focus and planetary frames from a dragged rectangle, the strip's
// marks, and the rubber band's strokes.

#include <gtest/gtest.h>

#include "camera/ccd_info.h"
#include "core/settings.h"
#include "liveview/planet_frame.h"
#include "liveview/rubber_band.h"
#include "platform/notifier.h"

namespace {

class PlanetFrameTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::InstallNotifier(&notifier);
        CCDInfoImaging.readoutInfo[0].width = 765;
        CCDInfoImaging.readoutInfo[0].height = 510;
        CCDInfoTracking.readoutInfo[0].width = 192;
        CCDInfoTracking.readoutInfo[0].height = 165;
        s.FModeSett_CCD = 0;
        s.FModeSett_Binn = 1;  // 2 x 2
        s.ReadOutMode = 0;
        s.FModeZoom = 2.0L;
        s.PlanetaryModePixelStart = 7;
        s.PlanetaryModePixelLength = 9;
        s.PlanetaryModeYesNo = 0;
        rect.SetCanvas(&canvas);
        frame.SetSetting(&s);
        frame.SetRect(&rect);
        frame.InitFromSetting();
    }
    void TearDown() override { platform::InstallNotifier(nullptr); }
    void Drag(int x0, int y0, int x1, int y1)
    {
        rect.Begin(TMyFRect::LeftButton, x0, y0);
        rect.Track(x1, y1);
        rect.EndTracking();
    }

    platform::RecordingNotifier notifier;
    TSetting s;
    TFRectCanvas canvas;
    TMyFRect rect;
    TChangePlanetMode frame;
};

TEST_F(PlanetFrameTest, FocusBinningTwoOnTheWholeChip)
{
    EXPECT_EQ(frame.GetFocusWidth(), 382);
    EXPECT_EQ(frame.GetFocusHeight(), 255);
    EXPECT_EQ(frame.GetFocusLeft(), 0);
    EXPECT_EQ(frame.GetFocusTop(), 0);
    EXPECT_EQ(frame.DisplayOffsetY, 20);
    EXPECT_EQ(frame.GetZoomX(), 2.0L);

    // The remote head keeps the sizes of the last initialisation.
    s.FModeSett_CCD = 1;
    frame.InitFromSetting();
    EXPECT_EQ(frame.GetFocusWidth(), 96);
    s.FModeSett_CCD = 2;
    s.FModeSett_Binn = 0;
    frame.InitFromSetting();
    EXPECT_EQ(frame.GetFocusWidth(), 96);
    EXPECT_EQ(frame.GetFocusHeight(), 82);
    EXPECT_EQ(frame.GetChipWidth(), 192);
    EXPECT_EQ(frame.FocusFrame.BinX, 1);
}

TEST_F(PlanetFrameTest, ZoomTwoRectangleBecomesSubFrameAndStrip)
{
    Drag(40, 60, 140, 100);
    ASSERT_TRUE(frame.FocusFromRect());
    EXPECT_EQ(frame.GetFocusLeft(), 20);
    EXPECT_EQ(frame.GetFocusTop(), 20);
    EXPECT_EQ(frame.GetFocusWidth(), 50);
    EXPECT_EQ(frame.GetFocusHeight(), 20);

    frame.InitFromSetting();
    ASSERT_TRUE(frame.PlanetFromRect());
    frame.StoreToSetting();
    EXPECT_EQ(s.PlanetaryModePixelStart, 40);
    EXPECT_EQ(s.PlanetaryModePixelLength, 100);
    EXPECT_EQ(s.PlanetaryModeYesNo, 1);

    // The same strip at main binning 2 (mode 1) is half as many pixels, and
    // shown back on the focus picture it marks columns 20 and 70.
    s.ReadOutMode = 1;
    frame.InitFromSetting();
    ASSERT_TRUE(frame.PlanetFromRect());
    EXPECT_EQ(frame.GetPlanetLeft(), 20);
    EXPECT_EQ(frame.GetPlanetWidth(), 50);
    frame.MarkerFromPlanet();
    EXPECT_EQ(frame.MarkerFrame.Left, 20);
    EXPECT_EQ(frame.MarkerFrame.Width, 50);
}

TEST_F(PlanetFrameTest, RectanglesAreCutAtTheChipEdges)
{
    // Past the right edge: cut at column 382 of the focus frame, 765 of the chip.
    Drag(700, 30, 900, 50);
    ASSERT_TRUE(frame.FocusFromRect());
    EXPECT_EQ(frame.GetFocusLeft(), 350);
    EXPECT_EQ(frame.GetFocusWidth(), 32);
    frame.InitFromSetting();
    ASSERT_TRUE(frame.PlanetFromRect());
    EXPECT_EQ(frame.GetPlanetLeft(), 700);
    EXPECT_EQ(frame.GetPlanetWidth(), 65);

    // Starting left of the picture's first pixel: starts at column 0.
    frame.InitFromSetting();
    frame.SetDisplayOffsetX(10);
    Drag(2, 40, 42, 60);
    ASSERT_TRUE(frame.FocusFromRect());
    EXPECT_EQ(frame.GetFocusLeft(), 0);
    EXPECT_EQ(frame.GetFocusWidth(), 20);
}

TEST_F(PlanetFrameTest, DraggedBackwardsIsNormalisedAndTooNarrowIsRefused)
{
    // Dragged up and left from (140, 100) to (40, 60): the same rectangle.
    Drag(140, 100, 40, 60);
    EXPECT_EQ(rect.GetWidth(), -100);
    ASSERT_TRUE(frame.PlanetFromRect());
    frame.StoreToSetting();
    EXPECT_EQ(s.PlanetaryModePixelStart, 40);
    EXPECT_EQ(s.PlanetaryModePixelLength, 100);
    ASSERT_TRUE(frame.FocusFromRect());
    EXPECT_EQ(frame.GetFocusWidth(), 50);

    // A click without a drag is no strip: refused, settings as they were.
    frame.InitFromSetting();
    s.PlanetaryModeYesNo = 0;
    Drag(80, 80, 80, 80);
    EXPECT_FALSE(frame.PlanetFromRect());
    EXPECT_EQ(s.PlanetaryModePixelLength, 100);
    EXPECT_EQ(frame.GetPlanetWidth(), 100);
    EXPECT_FALSE(frame.FocusFromRect());
    EXPECT_EQ(frame.GetFocusWidth(), 382);
    EXPECT_EQ(notifier.Texts().size(), 2u);
}

TEST_F(PlanetFrameTest, ZoomThatIsNoPositiveNumberIsIgnored)
{
    frame.SetZoomX(0);
    frame.SetZoomY(-1);
    EXPECT_EQ(frame.GetZoomX(), 2.0L);
    EXPECT_EQ(frame.GetZoomY(), 2.0L);
}

TEST(RubberBandTest, StrokesDrawnTwiceEraseAndASecondPressErasesTheFirst)
{
    TFRectCanvas canvas;
    TMyFRect rect;
    rect.SetCanvas(&canvas);
    rect.Begin(TMyFRect::LeftButton, 100, 100);
    rect.Track(70, 90);
    rect.Track(50, 80);
    rect.EndTracking();
    EXPECT_EQ(rect.GetWidth(), -50);
    EXPECT_EQ(rect.GetHeight(), -20);
    ASSERT_EQ(canvas.Shown.size(), 1u);
    EXPECT_EQ(canvas.Shown[0], (TFRect{100, 100, 50, 80}));
    EXPECT_EQ(rect.Tracking, 0);
    EXPECT_EQ(rect.Drawn, 1);

    rect.Begin(TMyFRect::LeftButton, 10, 10);
    EXPECT_TRUE(canvas.Shown.empty());
    rect.Track(20, 30);
    EXPECT_EQ(canvas.Shown, (std::vector<TFRect>{{10, 10, 20, 30}}));
    rect.Erase();
    EXPECT_TRUE(canvas.Shown.empty());

    // Another button does not start a rectangle; without a canvas the
    // strokes raise the error flag.
    rect.Begin(2, 5, 5);
    EXPECT_EQ(rect.Tracking, 0);
    rect.SetCanvas(nullptr);
    rect.Begin(TMyFRect::LeftButton, 5, 5);
    rect.Track(9, 9);
    EXPECT_EQ(rect.Error, 1);
}

} // namespace
