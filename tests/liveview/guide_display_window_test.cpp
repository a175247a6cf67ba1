// The guider's images and status line in the control-image window on the
// offscreen platform. The window's picture stays in
// test-output/guide_display/control.png for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <memory>

#include "liveview/control_image_window.h"
#include "liveview/guide_display_qt.h"
#include "liveview/sub_frame_g.h"
#include "tests/test_support.h"

namespace {

class GuideDisplayWindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "guide_display_window_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};

} // namespace

TEST_F(GuideDisplayWindowTest, GuideImageAndStatusLineAppearInTheControlImage)
{
    auto window = std::make_unique<TForm_Image>();
    window->showMinimized();
    TSubFrameG frame;
    ConnectGuideDisplay(frame, *window);

    // A 30 x 30 frame with a star in the middle.
    frame.SetWidth_Height(30, 30);
    for (int r = 0; r < 30; ++r)
        for (int c = 0; c < 30; ++c) {
            const int d2 = (r - 15) * (r - 15) + (c - 15) * (c - 15);
            frame.Image[size_t(r) * 30 + size_t(c)] = static_cast<std::uint16_t>(100 + 20000 / (1 + d2));
        }
    frame.ShownImage = &frame.Image;
    frame.ShownWidth = 30;
    frame.ShownHeight = 30;
    frame.SetDisplayPosition(2, 30);
    frame.StatusText1 = "Guide x,y 95 80          .";
    frame.Display();

    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->isMinimized());
    const QImage picture = window->ControlImageCopy();
    ASSERT_FALSE(picture.isNull());
    picture.save(QString::fromStdString(test_support::FreshOutputFolder("guide_display") + "control.png"));
    EXPECT_EQ(picture.pixelIndex(2, 30), 253);               // the frame
    EXPECT_EQ(picture.pixelIndex(2 + 1 + 30, 30 + 1 + 30), 249);  // the star's peak
    // The status line: some light pixels in the rows 5 below the drawing.
    int lit = 0;
    for (int y = 30 + 62 + 5; y < 30 + 62 + 25; ++y)
        for (int x = 2; x < 200; ++x)
            lit += picture.pixelIndex(x, y) == 249;
    EXPECT_GT(lit, 20);

    // A text in the middle of the window's height.
    frame.ShowText("Taking Dark Frame, long exposure       . ", 0, 0);
    const QImage withText = window->ControlImageCopy();
    const int middle = std::max(2, window->height() / 2);
    lit = 0;
    for (int y = middle; y < middle + 15; ++y)
        for (int x = 1; x < 200; ++x)
            lit += withText.pixelIndex(x, y) == 249;
    EXPECT_GT(lit, 20);

    DisconnectGuideDisplay(frame);
    EXPECT_EQ(frame.ControlImage, nullptr);
}
