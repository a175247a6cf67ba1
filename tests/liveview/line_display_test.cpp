// 2,000 lines of a drift scan of the simulated camera, read through the
// driver entry point, shown by the line display in the control-image
// window on the offscreen platform. The control image is left in
// test-output/line_display/control.png for a person to look at.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <filesystem>
#include <memory>

#include "core/settings.h"
#include "liveview/control_image_window.h"
#include "liveview/view_line.h"
#include "platform/paths.h"
#include "tests/driver/sim_test_support.h"
#include "tests/test_support.h"

namespace {

constexpr int kWidth = 765;
constexpr int kLines = 2000;

class LineDisplayTest : public driver_test::SimTest {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "line_display_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

TEST_F(LineDisplayTest, TwoThousandSimulatedLinesBuildTheControlImage)
{
    const std::string folder = test_support::OutputFolder("line_display");
    std::filesystem::create_directories(folder + "set");
    platform::SetProgramFolder(folder);
    TSetting settings;
    settings.PlanetaryModePixelLength = kWidth;
    settings.KindOfImage = 1;
    settings.KindControlImage = -1;
    settings.SetBackRangeManually = 0;
    settings.ViewControlImageNegative = 0;
    settings.ExtendedRangeControlImage = 1.0L;
    settings.AutoGrabNumberOfImages = 1;

    auto camera = driver::CameraConfig{};
    ConfigureOne(camera);
    ASSERT_EQ(Link(), 0);
    ASSERT_EQ(StartExposure(0, 12, sbig::kShutterLeave), 0);
    ASSERT_EQ(EndExposure(sbig::kEndSkipDelay), 0);
    std::vector<std::uint16_t> lineBuffer(4100);
    ASSERT_EQ(ReadLine(0, 0, 0, kWidth, lineBuffer.data()), 0);
    ASSERT_EQ(Shutter(sbig::kShutterOpen), 0);

    auto form = std::make_unique<TForm_Image>();
    form->SetSettings(&settings);
    form->resize(kWidth + 20, kLines + 71);
    form->SizeImageBitmap(kWidth + 20, kLines + 71);
    form->Zoom = 1.0;
    form->Button1Click();
    form->Button4Click();
    form->show();
    ASSERT_EQ(static_cast<int>(form->Image().bitmap1.size()), kWidth + 6);

    std::atomic<std::int32_t> runningLineCount{0};
    TViewLine view;
    view.Init(settings, form->Image(), lineBuffer.data(), &runningLineCount, form->height(), 1, 1.0, 1.0);
    ASSERT_EQ(view.GetDrawingVariant(), 3);
    ASSERT_EQ(view.GetDisplayRows(), form->height() - 50);
    view.DrawSeparatorLine();

    // The ST-7's 9 um pixels behind 1000 mm at the equator.
    const double period = 9e-3 / 1000.0 * 206264.80624709636 / 15.041;
    const double start = CounterSeconds();
    for (int i = 0; i < kLines; ++i) {
        WaitUntilSeconds(start + (i + 1) * period);
        ASSERT_EQ(ReadLine(0, 0, 0, kWidth, lineBuffer.data()), 0);
        runningLineCount = i + 1;
        view.ViewControlImage();
    }
    view.DrawSeparatorLine();
    EXPECT_TRUE(view.GetFitErrorText().empty());

    const QImage control = form->ControlImageCopy();
    ASSERT_EQ(control.format(), QImage::Format_Indexed8);
    ASSERT_TRUE(control.save(QString::fromStdString(folder + "control.png")));

    // Every line row carries both edge markers; stars reach white.
    int white = 0;
    for (int row = 1; row <= kLines; ++row) {
        const int y = row % view.GetDisplayRows() + 21;
        ASSERT_EQ(control.pixelIndex(0, y), 254) << row;
        ASSERT_EQ(control.pixelIndex(kWidth + 1, y), 254) << row;
        for (int x = 1; x <= kWidth; ++x)
            if (control.pixelIndex(x, y) == 249) ++white;
    }
    EXPECT_GT(white, 20);
    // Most of the sky stays dark grey under the self-adjusting background.
    int dark = 0;
    for (int x = 1; x <= kWidth; ++x)
        if (control.pixelIndex(x, kLines / 2 + 21) < 60) ++dark;
    EXPECT_GT(dark, kWidth / 2);

    // The window paints the backing image with the palette.
    const QImage shown = form->grab().toImage();
    EXPECT_EQ(shown.pixelColor(0, 100 + 21), QColor(1, 254, 1));
}

// The window keeps the colours it painted between paints; every paint
// shows the backing image as it stands now, rows changed since included.
TEST_F(LineDisplayTest, EveryPaintShowsTheBackingImageAsItStands)
{
    auto form = std::make_unique<TForm_Image>();
    form->resize(120, 90);
    form->SizeImageBitmap(120, 90);
    TControlImage& image = form->Image();
    const auto expectShown = [&](const char* when) {
        const QImage shown = form->grab().toImage();
        // Below the button bar, every pixel is its index's palette colour.
        for (int y = 30; y < 90; ++y)
            for (int x = 0; x < 120; ++x)
                ASSERT_EQ(shown.pixel(x, y), ControlImagePalette()[image.Pixel(x, y)])
                    << when << " at " << x << "," << y;
    };
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            image.ImageBitmap[static_cast<std::size_t>(y) * 120 + x] = static_cast<std::uint8_t>((x + 3 * y) % 256);
    expectShown("first paint");

    // A few rows change and are invalidated, as a new line does; then rows
    // change that nobody invalidated before the next whole paint.
    std::fill_n(image.ImageBitmap.begin() + 40 * 120, 3 * 120, std::uint8_t{255});
    if (image.Invalidate) image.Invalidate(40, 3);
    expectShown("after three rows");
    std::fill_n(image.ImageBitmap.begin() + 70 * 120, 120, std::uint8_t{17});
    expectShown("after an uninvalidated row");
}

} // namespace
