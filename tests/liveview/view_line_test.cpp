// The live line display: variant choice, rows, zoom, markers and the
// conversions, drawn into the plain control image.

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/view_line.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

// A drawing test changes the settings first, calls Start, and then lets counter choose the line
// that ViewControlImage draws from the buffer of line. Drawn rows begin at image row 21. Column 0
// and the column after the last pixel hold the markers, so pixel i of an unzoomed line lies at
// column i + 1.
class ViewLineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const std::string folder = test_support::OutputFolder("view_line");
        std::filesystem::create_directories(folder + "set");
        // The program folder is set before TSetting is constructed, so that paths it takes from
        // there lie in the test's output folder.
        platform::SetProgramFolder(folder);
        settings = std::make_unique<TSetting>();
        settings->PlanetaryModePixelLength = kWidth;
        settings->KindOfImage = 1;
        // With -1 the kind of image decides: KindOfImage 1 without a manual range gives variant 3,
        // or 13 when zoomed.
        settings->KindControlImage = -1;
        settings->SetBackRangeManually = 0;
        settings->ViewControlImageNegative = 0;
        settings->ExtendedRangeControlImage = 1.0L;
        settings->AutoGrabNumberOfImages = 1;
        settings->AutoGrabNumberOfImagesAreTaken = 0;
        image.SetImageSize(200, 400);
        line.assign(kWidth, 700);
    }

    void Start(int height, double zoomH = 1.0, double zoomV = 1.0)
    {
        // PrepareLineBitmaps gets its own copy, so Init receives the requested zoomH whatever
        // becomes of the argument.
        double zoom = zoomH;
        image.PrepareLineBitmaps(settings->PlanetaryModePixelLength, zoom);
        view.Init(*settings, image, line.data(), &counter, height, 1, zoomH, zoomV);
    }

    static constexpr int kWidth = 10;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    std::unique_ptr<TSetting> settings;
    TControlImage image;
    std::vector<std::uint16_t> line;
    // The view gets the address of this counter, so a test moves to another line just by assigning
    // to it after Start.
    std::atomic<std::int32_t> counter{0};
    // Declared last and therefore destroyed first, before the line buffer and the counter to which
    // Init gave it pointers.
    TViewLine view;
};

// A manual range comes first and gives 0. Otherwise a control kind other than -1 is itself the
// variant, with 20 limited to 17, and -1 leaves the choice to mode and kind. Zoom adds 10 where a
// zoomed variant exists: kind 7 gives 1 or 11, but kind 0 stays at 3 when zoomed.
TEST(ViewLineChoice, VariantByKindOfImageControlKindAndZoom)
{
    struct Case {
        int mode, kind, control, manual;
        bool zoomed;
        int expected;
    };
    const Case cases[] = {
        {1, 7, -1, 0, false, 1},   {1, 7, -1, 0, true, 11},  {1, 5, -1, 0, false, 2},
        {1, 6, -1, 0, true, 12},   {1, 1, -1, 0, false, 3},  {1, 1, -1, 0, true, 13},
        {1, 4, -1, 0, false, 5},   {1, 11, -1, 0, true, 15}, {1, 10, -1, 0, false, 3},
        {1, 0, -1, 0, true, 3},    {1, 9, -1, 0, false, 3},  {2, 1, -1, 0, false, 4},
        {1, 1, 4, 0, true, 3},     // "No Auto" zoomed is 14, which becomes 3
        {1, 1, 6, 0, false, 6},    {1, 4, 6, 0, true, 16},   {1, 1, 0, 0, false, 0},
        {1, 1, 9, 0, false, 9},    {1, 1, 20, 0, false, 17}, // clamped
        {1, 1, -1, 1, false, 0},   {1, 7, 6, 1, true, 10},   // manual wins
    };
    for (const auto& c : cases)
        EXPECT_EQ(TViewLine::ChooseDrawingVariant(c.mode, c.kind, c.control, c.manual, c.zoomed), c.expected)
            << "mode " << c.mode << " kind " << c.kind << " control " << c.control << " manual " << c.manual
            << " zoomed " << c.zoomed;
}

// The rows are the window height less 50, so 350 gives 300 and 51 gives 1. When nothing is left,
// as at 50 or 0, the result is 10 and not 0, which keeps a row number modulo the rows defined.
TEST(ViewLineChoice, DisplayRowsFromTheWindowHeight)
{
    EXPECT_EQ(TViewLine::DisplayRowsFor(51), 1);
    EXPECT_EQ(TViewLine::DisplayRowsFor(50), 10);
    EXPECT_EQ(TViewLine::DisplayRowsFor(0), 10);
    EXPECT_EQ(TViewLine::DisplayRowsFor(350), 300);
}

TEST_F(ViewLineTest, NothingIsDrawnBeforeInit)
{
    // The line bitmap has room for a line, so the missing Init is what must keep the image empty.
    image.bitmap1.assign(20, 0);
    view.ViewControlImage();
    view.DrawSeparatorLine();
    for (auto p : image.ImageBitmap) ASSERT_EQ(p, 0);
}

TEST_F(ViewLineTest, DriftScanLineIsDrawnAtItsRowWithEdgeMarkersAndWrapsAround)
{
    Start(350);  // 300 rows
    ASSERT_EQ(view.GetDrawingVariant(), 3);
    counter = 5;
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(0, 26), 254);
    EXPECT_EQ(image.Pixel(1, 26), 100);  // 700 - background 600, one ADU per level
    EXPECT_EQ(image.Pixel(kWidth, 26), 100);
    EXPECT_EQ(image.Pixel(kWidth + 1, 26), 254);
    EXPECT_EQ(image.CursorY, 5 + 23);

    counter = 300;
    // Assigning the same number of elements keeps the vector's storage, so the pointer handed to
    // Init in Start stays valid.
    line.assign(kWidth, 650);
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(0, 21), 254);  // the top again
}

TEST_F(ViewLineTest, StandardImageLinesBeyondTheWindowAreNotDrawn)
{
    settings->KindOfImage = 4;
    Start(350);
    ASSERT_EQ(view.GetDrawingVariant(), 5);
    counter = 300;
    view.ViewControlImage();
    for (auto p : image.ImageBitmap) ASSERT_EQ(p, 0);
    counter = 299;
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(0, 299 + 21), 254);
}

TEST_F(ViewLineTest, ZoomWritesEveryPixelTwiceOnTwoRows)
{
    // A value of 600 equals the starting background and gives level 0, so the 610 in front stands
    // out as level 10 in columns 1 and 2.
    line.assign(kWidth, 600);
    line[0] = 610;
    Start(60, 2.0, 2.0);  // 10 rows
    ASSERT_EQ(view.GetDrawingVariant(), 13);
    counter = 3;
    view.ViewControlImage();
    const int y0 = (3 * 2) % 10 + 21;
    for (int y : {y0, y0 + 1}) {
        EXPECT_EQ(image.Pixel(0, y), 254);
        EXPECT_EQ(image.Pixel(1, y), 10);
        EXPECT_EQ(image.Pixel(2, y), 10);
        EXPECT_EQ(image.Pixel(3, y), 0);
        EXPECT_EQ(image.Pixel(2 * kWidth + 1, y), 254);
    }
    EXPECT_EQ(image.Pixel(0, y0 + 2), 0);
    counter = 6;  // 12 mod 10: wraps to row 2
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(0, 2 + 21), 254);
}

// One level is a tenth of an ADU here: 1001 lies 1 above the background and gives 10, while 1030
// would give 300 and stops at 249. That limit keeps picture levels below the marker values 252 to
// 254.
TEST_F(ViewLineTest, ManualRangeOfOneGivesAScaleOfOneTenth)
{
    settings->SetBackRangeManually = 1;
    settings->BackGround = 1000;
    settings->Range = 1;
    line.assign(kWidth, 1001);
    line[1] = 1030;
    Start(350);
    ASSERT_EQ(view.GetDrawingVariant(), 0);
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(1, 21), 10);
    EXPECT_EQ(image.Pixel(2, 21), 249);  // clamped
}

// The marker value is 254 less the offset, so two images taken out of five give 252 at both edges.
TEST_F(ViewLineTest, SeriesImagesCarryTheirMarkerColour)
{
    settings->KindOfImage = 4;
    settings->AutoGrabNumberOfImages = 5;
    settings->AutoGrabNumberOfImagesAreTaken = 2;
    Start(350);
    view.ViewControlImage();
    EXPECT_EQ(view.GetMarkerOffset(), 2);
    EXPECT_EQ(image.Pixel(0, 21), 252);
    EXPECT_EQ(image.Pixel(kWidth + 1, 21), 252);
}

// Levels are mirrored within 0 to 249: 600 gives level 0 and shows as 249, 5000 is clamped to 249
// and shows as 0.
TEST_F(ViewLineTest, NegativeTurnsLevelsAroundButNotTheMarkers)
{
    settings->ViewControlImageNegative = 1;
    line.assign(kWidth, 600);
    line[1] = 5000;
    Start(350);
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(1, 21), 249);
    EXPECT_EQ(image.Pixel(2, 21), 0);
    EXPECT_EQ(image.Pixel(0, 21), 254);
}

TEST_F(ViewLineTest, LineTooWideIsReportedOncePerImageWithoutABox)
{
    std::vector<std::string> reports;
    view.OnFitError = [&](const std::string& text) { reports.push_back(text); };
    Start(350);
    // A line needs its ten pixels plus two markers, 12 in all. The bitmap is cut to 11 only after
    // Start, because Start prepares the line bitmaps itself.
    image.bitmap1.assign(kWidth + 1, 0);  // one pixel short
    // The shared counter is the loop variable, so each pass is a new line: five are counted as not
    // drawn, but only the first is reported.
    for (counter = 0; counter < 5; ++counter) view.ViewControlImage();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0], " Error in ViewControlImage3(),xmax>Form_Image->bitmap1->Width");
    EXPECT_EQ(view.GetLinesNotDrawn(), 5);
    EXPECT_TRUE(notifier.Calls().empty());
    for (auto p : image.ImageBitmap) ASSERT_EQ(p, 0);
}

TEST_F(ViewLineTest, ExtendedRangeOfZeroIsTakenAsOne)
{
    settings->ExtendedRangeControlImage = 0.0L;
    Start(350);
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(1, 21), 100);
}

TEST_F(ViewLineTest, SelfAdjustingBackgroundFollowsARisingMinimum)
{
    line.assign(kWidth, 2000);
    Start(350);
    // At first 2000 lies 1400 above the background of 600, far past the top level. Repeated lines
    // let the background catch up.
    for (counter = 0; counter < 200; ++counter) view.ViewControlImage();
    // The background has climbed toward the line level, so the level drops.
    EXPECT_GT(view.GetBackground(), 1500);
    // The loop leaves counter at 200, so the last line drawn is 199.
    EXPECT_LT(image.Pixel(1, 199 + 21), 249);
}

// With counter still 0 the separator goes to row 20, just above the first image row. It covers
// columns 0 to kWidth - 2, nine pixels here.
TEST_F(ViewLineTest, SeparatorLineAtTheTopBeforeTheFirstLine)
{
    Start(350);
    view.DrawSeparatorLine(253);
    EXPECT_EQ(image.Pixel(0, 20), 253);
    EXPECT_EQ(image.Pixel(kWidth - 2, 20), 253);
    EXPECT_EQ(image.Pixel(kWidth - 1, 20), 0);
}

TEST_F(ViewLineTest, RunningHistogramVariantStretchesTheLine)
{
    settings->KindControlImage = 6;
    settings->Auto1Algo = 0;
    // A ramp from 1000 to 1900 gives the histogram a spread to stretch: the lowest value must
    // become 0, and 1800, at column 9, must come out above 200.
    for (int i = 0; i < kWidth; ++i) line[i] = static_cast<std::uint16_t>(1000 + 100 * i);
    Start(350);
    ASSERT_EQ(view.GetDrawingVariant(), 6);
    view.ViewControlImage();
    EXPECT_EQ(image.Pixel(1, 21), 0);
    EXPECT_GT(image.Pixel(kWidth - 1, 21), 200);
}

} // namespace
