// The focus frame's picture (levels, grey scale, marks, stretch) and its
// driver blocks, and the frame read from the simulated camera.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/focus_image.h"
#include "liveview/planet_frame.h"
#include "liveview/view_line.h"
#include "platform/notifier.h"
#include "tests/driver/sim_test_support.h"

namespace {

// A frame of the given values, row after row.
TMyImage Frame(int w, int h, const std::vector<std::uint16_t>& values)
{
    TMyImage image;
    image.SetSize(w, h);
    std::copy(values.begin(), values.end(), image.Data());
    return image;
}

TEST(FocusImageTest, PaletteHasTheGreysAndTheSixMarkColours)
{
    const auto& p = ControlImagePalette();
    EXPECT_EQ(p[0], 0xFF000000u);
    EXPECT_EQ(p[249], 0xFFF9F9F9u);
    const std::uint32_t marks[] = {0xFFFA01FA, 0xFF01FBFB, 0xFFFCFC01, 0xFF0101FD, 0xFF01FE01, 0xFFEE0101};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(p[250 + i], marks[i]) << 250 + i;
}

TEST(FocusImageTest, DarkLevelIsTheFirstValueAboveThePerCentOfPixels)
{
    // 100 pixels, values 0..99: 3 % dark is 3 pixels, so the level is the
    // first value with more than 3 pixels at or below it, 3; 3 % light
    // counts down from 99 and stops at 96.
    std::vector<std::uint16_t> values(100);
    for (int i = 0; i < 100; ++i) values[i] = static_cast<std::uint16_t>(i);
    TMyImage image = Frame(10, 10, values);
    image.ComputeLevels();
    EXPECT_EQ(image.LowLevel, 3);
    EXPECT_EQ(image.HighLevel, 96);
    EXPECT_EQ(image.PeakValue, 99);
    EXPECT_EQ(image.PeakX, 9);
    EXPECT_EQ(image.PeakY, 9);

    // The first pixel of the maximum wins; an all-black frame keeps the
    // previous position.
    values.assign(100, 5);
    values[23] = values[57] = 900;
    image = Frame(10, 10, values);
    image.ComputeLevels();
    EXPECT_EQ(std::make_pair(image.PeakX, image.PeakY), std::make_pair(3, 2));
    std::fill(image.Data(), image.Data() + 100, 0);
    image.ComputeLevels();
    EXPECT_EQ(image.PeakValue, 0);
    EXPECT_EQ(std::make_pair(image.PeakX, image.PeakY), std::make_pair(3, 2));
}

TEST(FocusImageTest, LevelsCountEveryPixelOfEachFrameWhateverTheWidth)
{
    // Frames one after another in one image, of odd and even widths, runs of
    // one value, a peak in the last column, and a later frame with a lower
    // peak (no count of the frame before may stay). The levels must be those
    // of the frame's own sorted values.
    struct Case {
        int w, h;
        std::uint16_t top;
    };
    const Case cases[] = {{7, 5, 60000}, {1, 9, 40}, {8, 4, 65535}, {3, 3, 12}, {765, 2, 3000}, {2, 1, 7}};
    TMyImage image;
    image.DarkPerCent = 10;
    image.LightPerCent = 10;
    unsigned seed = 1;
    for (const Case& c : cases) {
        image.SetSize(c.w, c.h);
        const int n = c.w * c.h;
        std::vector<std::uint16_t> values(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Pairs of equal neighbours, and a few values at the top.
            values[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>(i % 3 == 1 ? values[static_cast<std::size_t>(i - 1)] : (seed >> 8) % (c.top / 2 + 1));
        }
        values[static_cast<std::size_t>(n - 1)] = c.top;
        std::copy(values.begin(), values.end(), image.Data());
        image.ComputeLevels();

        std::vector<std::uint16_t> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        const long double share = n * 10 * 0.01L;
        // The first value with more than the share at or below it, and the
        // first from the top with more than the share at or above it.
        int low = -1, high = -1;
        for (int i = 0; i < n && low < 0; ++i)
            if (i + 1 > share && (i + 1 == n || sorted[static_cast<std::size_t>(i + 1)] != sorted[static_cast<std::size_t>(i)]))
                low = sorted[static_cast<std::size_t>(i)];
        for (int i = n - 1; i >= 0 && high < 0; --i)
            if (n - i > share && (i == 0 || sorted[static_cast<std::size_t>(i - 1)] != sorted[static_cast<std::size_t>(i)]))
                high = sorted[static_cast<std::size_t>(i)];
        EXPECT_EQ(image.LowLevel, low) << c.w << " x " << c.h;
        EXPECT_EQ(image.HighLevel, high) << c.w << " x " << c.h;
        EXPECT_EQ(image.PeakValue, c.top) << c.w << " x " << c.h;
        const auto first = std::find(values.begin(), values.end(), c.top) - values.begin();
        EXPECT_EQ(std::make_pair(image.PeakX, image.PeakY), std::make_pair(static_cast<int>(first % c.w), static_cast<int>(first / c.w)))
            << c.w << " x " << c.h;
    }
}

TEST(FocusImageTest, PixelsDroppedFromTheCachesStayAsTheyWere)
{
    // Sizes that end inside a cache line, one pixel, a full frame, and an
    // image shrunk below its buffer; an empty image is left alone.
    TMyImage image;
    image.DropFromCaches();
    for (const auto& [w, h] : {std::pair{1, 1}, {33, 3}, {765, 510}, {5, 7}}) {
        image.SetSize(w, h);
        std::vector<std::uint16_t> values(static_cast<std::size_t>(w) * h);
        for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        std::copy(values.begin(), values.end(), image.Data());
        image.DropFromCaches();
        EXPECT_TRUE(std::equal(values.begin(), values.end(), image.Data())) << w << " x " << h;
    }
}

TEST(FocusImageTest, GreyScaleStretchesBetweenTheLevelsAndEqualLevelsShowUnscaled)
{
    TControlImage canvas;
    canvas.SetImageSize(40, 40);
    // A flat frame at 1000 with a few brighter pixels: both levels 1000,
    // so the picture shows value - 1000 clamped to 0..249.
    std::vector<std::uint16_t> values(100, 1000);
    values[1] = 1100;
    values[2] = 1400;
    TMyImage flat = Frame(10, 10, values);
    flat.Draw(0, 20, &canvas, nullptr, 1.0L, 1.0L);
    EXPECT_EQ(flat.LowLevel, 1000);
    EXPECT_EQ(flat.HighLevel, 1000);
    EXPECT_EQ(canvas.Pixel(0, 20), 0);
    EXPECT_EQ(canvas.Pixel(1, 20), 100);
    EXPECT_EQ(canvas.Pixel(2, 20), 249);

    // A ramp 0..99 maps its levels 3 and 96 to 0 and 249.
    for (int i = 0; i < 100; ++i) values[i] = static_cast<std::uint16_t>(i);
    TMyImage ramp = Frame(10, 10, values);
    ramp.Draw(0, 0, &canvas, nullptr, 1.0L, 1.0L);
    EXPECT_EQ(canvas.Pixel(3, 0), 0);
    EXPECT_EQ(canvas.Pixel(7, 9), 249);               // 97, above the light level
    EXPECT_EQ(canvas.Pixel(9, 4), int((49 - 3) / (93 / 249.0L)));  // 49
}

// Every value of the frame shows as (value - low) / ((high - low) / 249)
// clamped to 0..249, whatever the levels: a ramp with a bright tail, levels
// swapped by large per cents (a falling stretch), and equal levels.
TEST(FocusImageTest, EveryValueUpToThePeakShowsItsStretchedGrey)
{
    struct Case {
        long double dark, light;
        std::uint16_t step;
    };
    for (const Case c : {Case{3, 5, 97}, Case{90, 90, 13}, Case{0, 0, 0}}) {
        std::vector<std::uint16_t> values(64 * 10);
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = static_cast<std::uint16_t>(c.step == 0 ? 500 + (i == 7) * 300 : i * c.step);
        TMyImage image = Frame(64, 10, values);
        image.DarkPerCent = c.dark;
        image.LightPerCent = c.light;
        TControlImage canvas;
        canvas.SetImageSize(64, 10);
        image.Draw(0, 0, &canvas, nullptr, 1.0L, 1.0L);
        const long double s = (image.HighLevel - image.LowLevel) * 0.00401606425702811245L;
        for (std::size_t i = 0; i < values.size(); ++i) {
            long double v = values[i] - image.LowLevel;
            if (std::fabs(s) > 0.001L) v = v / s;
            const int grey = static_cast<int>(std::clamp<long double>(v, 0, 249));
            ASSERT_EQ(canvas.Pixel(static_cast<int>(i % 64), static_cast<int>(i / 64)), grey)
                << "value " << values[i] << " levels " << image.LowLevel << ".." << image.HighLevel;
        }
    }
}

TEST(FocusImageTest, PeakTicksLieFiveToEightPixelsOutAndStopAtTheEdges)
{
    TControlImage canvas;
    canvas.SetImageSize(30, 30);
    std::vector<std::uint16_t> values(20 * 20, 100);
    values[3 * 20 + 10] = 5000;  // peak at column 10, row 3
    TMyImage image = Frame(20, 20, values);
    image.MarkPeak = 1;
    image.Draw(0, 0, &canvas, nullptr, 1.0L, 1.0L);
    for (int d = 0; d <= 10; ++d) {
        const bool tick = d >= 5 && d <= 8;
        EXPECT_EQ(canvas.Pixel(10 + d, 3) == 254, tick) << "right " << d;
        EXPECT_EQ(canvas.Pixel(10 - d, 3) == 254, tick && 10 - d >= 0) << "left " << d;
        EXPECT_EQ(canvas.Pixel(10, 3 + d) == 254, tick) << "down " << d;
    }
    // Row 3 has no room above it: no tick falls outside, none wraps.
    for (int r = 0; r < 3; ++r) EXPECT_NE(canvas.Pixel(10, r), 254);
    int ticks = 0;
    for (std::uint8_t v : image.PaletteBitmap) ticks += v == 254;
    EXPECT_EQ(ticks, 4 + 4 + 4);  // right, left (columns 2..5), down
}

TEST(FocusImageTest, RowMarksAreRedOverColumnMarksButUnderPeakTicks)
{
    TControlImage canvas;
    canvas.SetImageSize(30, 30);
    std::vector<std::uint16_t> values(20 * 20, 100);
    values[10 * 20 + 10] = 5000;
    TMyImage image = Frame(20, 20, values);
    image.SetLineSpacing(4);
    image.SetMarkColumns(1);
    image.SetMarkStart(2);
    image.SetMarkLength(5);
    image.MarkPeak = 1;
    image.Draw(0, 0, &canvas, nullptr, 1.0L, 1.0L);
    for (int r = 0; r < 20; ++r) {
        const int expected = r % 4 == 0 ? 255 : 253;
        if (r != 10) EXPECT_EQ(canvas.Pixel(2, r), expected) << r;  // (2, 10) is a peak tick
        EXPECT_EQ(canvas.Pixel(7, r), expected) << r;
        EXPECT_EQ(canvas.Pixel(3, r) == 255, r % 4 == 0) << r;
    }
    // Column 10, rows 16 (a tick on a red row) and 4 (above the peak).
    EXPECT_EQ(canvas.Pixel(10, 16), 254);
    EXPECT_EQ(canvas.Pixel(10, 4), 254);
    EXPECT_EQ(canvas.Pixel(14, 8), 255);
}

TEST(FocusImageTest, ZoomStretchesNearestNeighbourIntoTheTruncatedRectangle)
{
    TControlImage canvas;
    canvas.SetImageSize(40, 60);
    TMyImage image = Frame(3, 2, {0, 1000, 0, 1000, 0, 1000});
    image.LightPerCent = 0;
    image.DarkPerCent = 0;
    image.Draw(1, 20, &canvas, nullptr, 2.5L, 2.5L);  // 7 x 5 pixels
    EXPECT_EQ(canvas.Pixel(1, 20), 0);
    EXPECT_EQ(canvas.Pixel(3, 20), 0);    // target column 2: source 2 x 3 / 7 = 0
    EXPECT_GT(canvas.Pixel(4, 20), 240);  // target column 3: source 1
    EXPECT_GT(canvas.Pixel(7, 24), 240);  // last row (source 1), last column (source 2 -> 1000)
    EXPECT_EQ(canvas.Pixel(8, 20), 0);    // beyond the 7 columns: untouched
    EXPECT_EQ(canvas.Pixel(1, 25), 0);
}

TEST(FocusImageTest, AWholeZoomShowsEverySourcePixelAsItsBlockWhereverTheCanvasClipsIt)
{
    // A 37 x 4 ramp of distinct indices (wider than two runs of 16 source
    // pixels, which are stretched together); target (tx, ty) shows source
    // ((tx - x) / zoom, (ty - y) / zoom), and nothing outside the canvas or
    // the stretched rectangle changes.
    struct Case {
        const char* name;
        int zoom, x, y, canvasWidth;
    };
    const Case cases[] = {
        {"zoom 2 from the left edge", 2, 0, 20, 80},
        {"zoom 4 shifted right", 4, 3, 20, 160},
        {"zoom 2 clipped on the left", 2, -3, 20, 80},
        {"zoom 4 clipped on the right", 4, 2, 20, 100},
        {"zoom 2 clipped on the right", 2, 0, 20, 50},
        {"zoom 2 clipped inside a block", 2, 1, 20, 12},
    };
    constexpr int kW = 37;
    std::vector<std::uint16_t> values(kW * 4);
    for (int i = 0; i < kW * 4; ++i) values[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(100 * i);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TControlImage canvas;
        canvas.SetImageSize(c.canvasWidth, 60);
        canvas.Clear();
        TMyImage image = Frame(kW, 4, values);
        image.LightPerCent = 0;
        image.DarkPerCent = 0;
        image.MarkPeak = 0;
        image.Draw(c.x, c.y, &canvas, nullptr, c.zoom, c.zoom);
        for (int ty = 0; ty < 60; ++ty)
            for (int tx = 0; tx < c.canvasWidth; ++tx) {
                const int sx = tx - c.x, sy = ty - c.y;
                const bool inside = sx >= 0 && sy >= 0 && sx < kW * c.zoom && sy < 4 * c.zoom;
                const int expected =
                    inside ? image.PaletteBitmap[static_cast<std::size_t>(sy / c.zoom * kW + sx / c.zoom)] : 0;
                ASSERT_EQ(canvas.Pixel(tx, ty), expected) << "at " << tx << ", " << ty;
            }
    }
}

TEST(FocusImageTest, BlocksComeFromTheSettingsAndTheFocusFrame)
{
    TSetting s;
    s.FModeSett_CCD = 0;
    s.FModeSett_Binn = 1;
    s.FModeSett_Exposure = 0.015L;
    s.FModeTextOut = 1;
    s.ImagingCCDDumpExtra = 4;
    s.FModeZoom = 1.0L;
    CCDInfoImaging.readoutInfo[0].width = 765;
    CCDInfoImaging.readoutInfo[0].height = 510;
    TChangePlanetMode frame;
    frame.SetSetting(&s);
    frame.InitFromSetting();

    TFModeImage f;
    f.SetupFromSettings(s, frame);
    EXPECT_EQ(f.StartBlock.exposureTime, 1u);  // 0.015 s is one hundredth
    EXPECT_EQ(f.StartBlock.openShutter, 1);
    EXPECT_EQ(f.ReadoutBlock.readoutMode, 1);
    EXPECT_EQ(f.ReadoutBlock.pixelLength, 382);
    EXPECT_EQ(f.DumpChipBlock.lineLength, 255 + 2);
    EXPECT_EQ(f.Image.Width, 382);
    EXPECT_EQ(f.Image.Height, 255);
    EXPECT_EQ(f.Image.MarkPeak, 1);

    s.FModeSett_Exposure = 0.009L;
    f.SetupFromSettings(s, frame);
    EXPECT_EQ(f.StartBlock.exposureTime, 0u);
    s.FModeSett_Exposure = -2;
    f.SetupFromSettings(s, frame);
    EXPECT_EQ(f.StartBlock.exposureTime, 0u);

    // A smaller frame keeps the larger buffer.
    frame.SetFocusWidth(100);
    frame.SetFocusHeight(50);
    f.SetupFromSettings(s, frame);
    EXPECT_EQ(f.Image.PixelCount, 5000);
    EXPECT_EQ(f.Image.Capacity, 382 * 255);
}

TEST(FocusImageTest, TimerIntervalIsTheExposureInMillisecondsAtLeastOne)
{
    EXPECT_EQ(FocusTimerInterval(2.5L), 2500);
    EXPECT_EQ(FocusTimerInterval(0.0005L), 1);
    EXPECT_EQ(FocusTimerInterval(0), 1);
    EXPECT_EQ(FocusTimerInterval(1e12L), 2147483647);
}

class FocusReadTest : public driver_test::SimTest {
protected:
    void SetUp() override
    {
        platform::InstallNotifier(&notifier);
        auto camera = driver_test::QuietCamera();
        camera.mount.tracking = driver::TrackingMode::On;
        camera.mount.periodicErrorArcsec = 0.0;
        ConfigureOne(camera);
        ASSERT_EQ(Link(), 0);
        Camera().AddStarAtChip(0, 300.5, 200.5, 8.0);
        s.FModeSett_CCD = 0;
        s.FModeSett_Binn = 0;
        s.FModeSett_Exposure = 0.5L;
        CCDInfoImaging.readoutInfo[0].width = 765;
        CCDInfoImaging.readoutInfo[0].height = 510;
        frame.SetSetting(&s);
        frame.InitFromSetting();
        LastDriverResult = 0;
        core::StopFlag = 0;
    }
    void TearDown() override
    {
        platform::InstallNotifier(nullptr);
        SimTest::TearDown();
    }
    void Expose()
    {
        f.SetupFromSettings(s, frame);
        f.StartExposure();
        WaitSeconds(0.6);
        f.EndExposure();
    }
    // Rows 180..229, columns 280..339 read: the star at (300, 200) is at
    // (20, 20).
    void ReadAroundTheStar()
    {
        frame.SetFocusLeft(280);
        frame.SetFocusWidth(60);
        frame.SetFocusTop(180);
        frame.SetFocusHeight(50);
        Expose();
        f.ReadImage();
        f.EndReadOut();
    }

    platform::RecordingNotifier notifier;
    TSetting s;
    TChangePlanetMode frame;
    TFModeImage f;
};

TEST_F(FocusReadTest, SubFrameShowsTheChipRowsItNames)
{
    ReadAroundTheStar();
    EXPECT_EQ(f.LinesRead, 50);
    f.Image.ComputeLevels();
    EXPECT_NEAR(f.Image.PeakX, 20, 2);
    EXPECT_NEAR(f.Image.PeakY, 20, 2);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(FocusReadTest, AFrameHandedOverKeepsItsPixelsWhileTheNextIsReadWithItsMarks)
{
    // A sub-frame around the star, so the next frame's pixels differ.
    ReadAroundTheStar();
    ASSERT_TRUE(f.WholeFrame);
    f.Image.SetMarkColumns(1);
    f.Image.SetMarkStart(7);
    f.Image.SetMarkLength(9);
    f.Image.SetLineSpacing(4);
    f.Image.MarkPeak = 1;
    f.Image.DarkPerCent = 1.5L;
    f.Image.LightPerCent = 0.25L;
    int asked = 0;
    f.Image.CanAllocate = [&asked](std::size_t) { return ++asked > 0; };
    const std::uint16_t* first = f.Image.Data();
    const std::uint16_t star = f.Image.GetPixel(20, 20);

    TMyImage shown;
    f.HandOver(shown);
    // The frame read is now the shown one; the next goes to a buffer of its
    // own of the same size, with the same marks and shares.
    EXPECT_EQ(shown.Data(), first);
    EXPECT_EQ(shown.GetPixel(20, 20), star);
    ASSERT_NE(f.Image.Data(), nullptr);
    EXPECT_NE(f.Image.Data(), first);
    EXPECT_EQ(f.Image.Width, 60);
    EXPECT_EQ(f.Image.Height, 50);
    EXPECT_EQ(asked, 1) << "the allocation hook stays with the buffer read into";
    EXPECT_FALSE(shown.CanAllocate);
    EXPECT_EQ(f.Image.MarkColumns, 1);
    EXPECT_EQ(f.Image.MarkStart, 7);
    EXPECT_EQ(f.Image.MarkLength, 9);
    EXPECT_EQ(f.Image.LineSpacing, 4);
    EXPECT_EQ(f.Image.MarkPeak, 1);
    EXPECT_EQ(f.Image.DarkPerCent, 1.5L);
    EXPECT_EQ(f.Image.LightPerCent, 0.25L);

    // The star leaves the next frame: the shown frame still has it.
    frame.SetFocusLeft(400);
    Expose();
    f.ReadImage();
    f.EndReadOut();
    EXPECT_LT(f.Image.GetPixel(20, 20), star / 2);
    EXPECT_EQ(shown.GetPixel(20, 20), star);
    // Handed back, the buffers trade places again without a new one.
    f.HandOver(shown);
    EXPECT_EQ(f.Image.Data(), first);
    EXPECT_EQ(asked, 1);
    // A stopped read is not a whole frame.
    Expose();
    core::StopFlag = 1;
    f.ReadImage();
    EXPECT_FALSE(f.WholeFrame);
    core::StopFlag = 0;
}

TEST_F(FocusReadTest, NoBufferSkipsTheFrameAndStopsTheSequence)
{
    f.Image.CanAllocate = [](std::size_t) { return false; };
    Expose();
    EXPECT_EQ(f.Image.Data(), nullptr);
    EXPECT_EQ(f.Image.Width, 0);
    f.ReadImage();
    EXPECT_EQ(core::StopFlag, 1);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_NE(notifier.Texts()[0].find("No memory for the focus frame"), std::string::npos);
}

TEST_F(FocusReadTest, BreakStopsTheReadOutBeforeItsFirstLine)
{
    Expose();
    core::StopFlag = 1;
    f.ReadImage();
    EXPECT_EQ(f.LinesRead, 1);
    // A driver error ends the frame with the read-out's context.
    core::StopFlag = 0;
    Expose();
    f.ReadoutBlock.pixelLength = 5000;
    f.ReadImage();
    EXPECT_EQ(core::StopFlag, 1);
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_NE(notifier.Texts().back().find(" In TFModeImage::ReadImage() "), std::string::npos);
    EXPECT_NE(LastDriverResult, 0);
}

} // namespace
