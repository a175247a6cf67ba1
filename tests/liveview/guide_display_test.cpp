// The guider's drawing into the control image's bytes, its texts and the
// arming of the Esc watcher, without a window.

#include "liveview/sub_frame_g.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liveview/view_line.h"

namespace {

struct DrawnText {
    std::string text;
    int x, y;
};

class GuideDisplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        image.SetImageSize(200, 120);
        image.WindowHeight = 300;
        image.Invalidate = [this](int y, int rows) { invalidated.push_back({y, rows}); };
        frame.ControlImage = &image;
        frame.ShowControlWindow = [this] { ++windowShown; };
        frame.DrawText = [this](const std::string& text, int x, int y) { texts.push_back({text, x, y}); };
        // A 3 x 2 image: 100 is the minimum, 349 the maximum.
        frame.SetWidth_Height(3, 2);
        frame.Image = {100, 349, 200, 100, 100, 349};
        frame.ShownImage = &frame.Image;
        frame.ShownWidth = 3;
        frame.ShownHeight = 2;
        frame.SetDisplayPosition(10, 20);
    }

    TSubFrameG frame;
    TControlImage image;
    std::vector<std::pair<int, int>> invalidated;
    std::vector<DrawnText> texts;
    int windowShown = 0;
};

} // namespace

TEST_F(GuideDisplayTest, DrawsTheImageTwiceEnlargedInAFrameWithItsStatusLine)
{
    frame.StatusText1 = "Guide x,y 95 80          .";
    frame.StatusText2 = "Slew X+ until mount moves          .";
    frame.Display();

    // (2 x 3 + 2) x (2 x 2 + 2) pixels at (10, 20).
    EXPECT_EQ(frame.DisplayBitmapWidth, 8);
    EXPECT_EQ(frame.DisplayBitmapHeight, 6);
    for (int x = 10; x < 18; ++x) {
        EXPECT_EQ(image.Pixel(x, 20), 253);
        EXPECT_EQ(image.Pixel(x, 25), 253);
    }
    for (int y = 20; y < 26; ++y) {
        EXPECT_EQ(image.Pixel(10, y), 253);
        EXPECT_EQ(image.Pixel(17, y), 253);
    }
    // Levels: (value - 100) / (249 / 249), every pixel a 2 x 2 block.
    const struct { int col, row, level; } pixels[] = {{0, 0, 0}, {1, 0, 249}, {2, 0, 100}, {2, 1, 249}};
    for (const auto& p : pixels)
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                EXPECT_EQ(image.Pixel(11 + 2 * p.col + dx, 21 + 2 * p.row + dy), p.level) << p.col << "," << p.row;
    EXPECT_EQ(image.Pixel(9, 20), 0);  // nothing outside the drawing
    ASSERT_FALSE(invalidated.empty());
    EXPECT_EQ(invalidated.back(), std::make_pair(20, 6));
    EXPECT_EQ(windowShown, 1);

    // Both status texts 5 pixels below the drawing; the first is then blanked.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Guide x,y 95 80          . Slew X+ until mount moves          .");
    EXPECT_EQ(texts[0].x, 10);
    EXPECT_EQ(texts[0].y, 31);
    EXPECT_EQ(frame.StatusText1, std::string(40, ' '));
    EXPECT_EQ(frame.StatusText2, "Slew X+ until mount moves          .");
}

TEST_F(GuideDisplayTest, AFlatImageAndAnImageLargerThanTheControlImage)
{
    // Minimum = maximum: the scale 0.01 keeps every level at 0.
    frame.Image = {500, 500, 500, 500, 500, 500};
    frame.Display();
    EXPECT_EQ(image.Pixel(11, 21), 0);

    // The whole chip drawn near the corner is clipped, not written past the bytes.
    std::vector<std::uint16_t> chip(190 * 162, 1000);
    frame.ShownImage = &chip;
    frame.ShownWidth = 190;
    frame.ShownHeight = 162;
    frame.SetDisplayPosition(150, 100);
    frame.Display();
    EXPECT_EQ(image.Pixel(150, 100), 253);
    EXPECT_EQ(image.Pixel(199, 119), 249);  // levels from Image: 1000 is above its maximum
    EXPECT_EQ(invalidated.back(), std::make_pair(100, 20));
}

TEST_F(GuideDisplayTest, DrawDirectDrawsWithoutRaisingTheWindowOrWritingText)
{
    frame.SetDrawDirectOnScreen(1);
    frame.StatusText1 = "kept";
    frame.Display();
    EXPECT_EQ(image.Pixel(10, 20), 253);
    EXPECT_EQ(windowShown, 0);
    EXPECT_TRUE(texts.empty());
    EXPECT_EQ(frame.StatusText1, "kept");
}

TEST_F(GuideDisplayTest, ShowTextPlacesTheTextWithTenBlanks)
{
    frame.ShowText("Taking Dark Frame, long exposure       . ", 0, 0);
    frame.ShowText("at a place", 40, 10);
    image.WindowHeight = 3;
    frame.ShowText("low window", 0, 7);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "Taking Dark Frame, long exposure       . " + std::string(10, ' '));
    EXPECT_EQ(texts[0].x, 1);
    EXPECT_EQ(texts[0].y, 150);
    EXPECT_EQ(texts[1].x, 40);
    EXPECT_EQ(texts[1].y, 10);
    EXPECT_EQ(texts[2].y, 2);
    EXPECT_EQ(windowShown, 3);
}

TEST_F(GuideDisplayTest, EscWatcherIsArmedOnlyWhenTheMainWindowIsReady)
{
    bool ready = false;
    int armed = 0;
    frame.ReadyForImage = [&] { return ready; };
    frame.ArmEscWatcher = [&] { ++armed; };
    frame.ArmEscBreak();
    EXPECT_EQ(armed, 0);
    ready = true;
    frame.ArmEscBreak();
    EXPECT_EQ(armed, 1);
}
