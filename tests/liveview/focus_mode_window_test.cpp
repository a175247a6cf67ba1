// The focus mode of the control-image window on the simulated camera
// (offscreen): frames one at a time, until break and in the turbo loop, a
// sub-frame dragged around a star, a planetary strip, the zoom and
// contrast boxes, the slewing buttons. The pictures stay in
// test-output/focus_mode/ for a person to look at.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/control_image_window.h"
#include "liveview/focus_mode_settings_form.h"
#include "liveview/guide1.h"
#include "liveview/planet_frame.h"
#include "liveview/rubber_band.h"
#include "liveview/text_out_qt.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/driver/sim_test_support.h"
#include "tests/liveview/focus_mode_settings.h"
#include "tests/test_support.h"

namespace {

constexpr int kStarX = 300, kStarY = 200;

class FocusModeWindowTest : public driver_test::SimTest {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "focus_mode_window_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override
    {
        folder = test_support::OutputFolder("focus_mode");
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        platform::InstallNotifier(&notifier);
        auto camera = driver_test::QuietCamera();
        driver_test::HoldPointing(camera.mount);
        ConfigureOne(camera);
        ASSERT_EQ(Link(), 0);
        Camera().AddStarAtChip(0, kStarX + 0.5, kStarY + 0.5, 9.0);
        Camera().AddStarAtChip(0, 600.5, 400.5, 10.0);
        CCDInfoImaging.readoutInfo[0].width = 765;
        CCDInfoImaging.readoutInfo[0].height = 510;
        LastDriverResult = 0;
        core::StopFlag = 0;

        test_support::SetFocusModeSettings(s, 0, 1.0L);

        form = std::make_unique<TForm_Image>();
        form->SetSettings(&s);
        form->SetFocusSettings(&s);
        form->SizeImageBitmap(800, 560);
        form->resize(800, 560);
        PlanetModeFrame.SetSetting(&s);
        PlanetModeFrame.InitFromSetting();
    }
    void TearDown() override
    {
        form.reset();
        PlanetModeFrame.SetSetting(nullptr);
        platform::InstallNotifier(nullptr);
        core::StopFlag = 0;
        SimTest::TearDown();
    }

    // The exposure's time passes; Timer1 ends it.
    void EndExposure()
    {
        ASSERT_TRUE(form->Timer1->isActive());
        WaitSeconds(double(s.FModeSett_Exposure) + 0.1);
        form->Timer1Timer();
    }
    std::size_t RubberBandCanvasSize() const { return form->RubberBandCanvas.Shown.size(); }
    std::uint8_t At(int x, int y) const { return form->Image().Pixel(x, y); }
    void Save(const char* name) { ASSERT_TRUE(form->ControlImageCopy().save(QString::fromStdString(folder + name))); }
    void Drag(int x0, int y0, int x1, int y1)
    {
        form->MouseDown(TMyFRect::LeftButton, x0, y0);
        form->MouseMove((x0 + x1) / 2, (y0 + y1) / 2);
        form->MouseMove(x1, y1);
        form->MouseUp();
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    TSetting s;
    std::unique_ptr<TForm_Image> form;
};

TEST_F(FocusModeWindowTest, ThePaintShowsThePictureInItsColoursAndTheWindowsBackgroundBeyondIt)
{
    // A backing picture smaller than the window, rows repeated in pairs (a
    // zoomed frame) beside rows that differ from the one above by a single
    // pixel at either end, and rows with every mark colour in their middle
    // among greys.
    constexpr int kWidth = 300, kHeight = 200;
    form->SizeImageBitmap(kWidth, kHeight);
    form->resize(600, 260);
    TControlImage& canvas = form->Image();
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int index = (y / 2 * 7 + x) % 250;
            if (y % 10 == 5 && (x == 0 || x == kWidth - 1)) index = 251;
            if (y % 10 == 7 && x >= 101 && x < 101 + 6 * 13 && (x - 101) % 13 == 0) index = 250 + (x - 101) / 13;
            canvas.ImageBitmap[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(index);
        }
    const QImage shot = form->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(shot.size(), form->size());
    ASSERT_GT(shot.width(), kWidth);
    const QRgb background = form->palette().window().color().rgb();
    // Below the button bar.
    for (int y = 30; y < 260; ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QRgb expected = x < kWidth && y < kHeight ? ControlImagePalette()[canvas.Pixel(x, y)] : background;
            ASSERT_EQ(shot.pixel(x, y) | 0xFF000000u, expected | 0xFF000000u) << "at " << x << ", " << y;
        }
}

TEST_F(FocusModeWindowTest, OneFrameThenFramesUntilBreak)
{
    // Mode 0: one frame; the timer waits the exposure, at least 1 ms.
    s.FModeSett_Exposure = 2.5L;
    form->Button18Click();
    EXPECT_EQ(form->Timer1->interval(), 2500);
    EXPECT_EQ(form->Busy, 1);
    EXPECT_EQ(form->Label1->text(), "Wait");
    // A Start from the menu while the frame exposes is ignored.
    form->Label1->setText("x");
    form->StartOneImageClick();
    EXPECT_EQ(form->Label1->text(), "x");
    EndExposure();
    EXPECT_EQ(form->Busy, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->ImageCount, 1);
    EXPECT_EQ(form->Label3->text(), "1");
    EXPECT_EQ(form->FModeImage.LinesRead, 510);
    EXPECT_NEAR(form->FModeImage.Image.PeakX, kStarX, 2);
    EXPECT_NEAR(form->FModeImage.Image.PeakY, kStarY, 2);
    // The picture's first pixel is at (0, 20), where the frame
    // conversions take it.
    EXPECT_GE(At(form->FModeImage.Image.PeakX, 20 + form->FModeImage.Image.PeakY), 240);

    // Mode 1: frames follow one another until break.
    s.FModeSett_Exposure = 0.0001L;
    form->StartManyImagesClick();
    EXPECT_EQ(s.FModeSett_Mode, 1);
    EXPECT_EQ(form->Timer1->interval(), 1);
    for (int i = 0; i < 3; ++i) EndExposure();
    EXPECT_EQ(form->ImageCount, 4);
    EXPECT_EQ(form->Busy, 1);
    ASSERT_TRUE(form->Timer1->isActive());

    // Break during the exposure: the shutter closes at once, the timer still
    // ends the exposure, nothing is read, the last picture is drawn again
    // and no new frame starts.
    const QImage before = form->ControlImageCopy();
    form->Button2Click();
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_FALSE(Camera().ShutterOpen());
    EndExposure();
    EXPECT_EQ(form->FModeImage.LinesRead, 1);
    EXPECT_EQ(form->Busy, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->ControlImageCopy(), before);
    EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts().front();
}

TEST_F(FocusModeWindowTest, ContinuousFramesOnTheReadoutThreadDrawEachFrameWhileTheNextIsRead)
{
    // The read-out thread's part of each frame is kept here and run when
    // the test says; `atOnce` runs it as soon as it is handed over, that is
    // before the frame before it has been drawn.
    struct Handed {
        std::function<void()> read, shown;
        int drawnBefore;
    };
    std::vector<Handed> handed;
    bool atOnce = false;
    form->Hooks.ReadFrame = [&](std::function<void()> read, std::function<void()> shown) {
        if (atOnce) read();
        handed.push_back({atOnce ? nullptr : std::move(read), std::move(shown), form->ImageCount});
        return true;
    };
    s.FModeSett_Mode = 1;
    s.FModeSett_Exposure = 0.0001L;
    s.FModeTextOut = 1;
    s.FModeSett_Mark_Vert_Binn = 25;
    s.FModeSett_Mark_Vert_Binn_draw = 1;
    form->Button18Click();
    ASSERT_EQ(handed.size(), 1u);
    handed[0].read();

    // A star appears after the first frame was read: the next frame, read
    // in whole before the first is drawn, has it and the first must not.
    constexpr int kNewX = 120, kNewY = 420;
    Camera().AddStarAtChip(0, kNewX + 0.5, kNewY + 0.5, 7.0);
    atOnce = true;
    handed[0].shown();
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1].drawnBefore, 0) << "the next frame starts before this one is drawn";
    EXPECT_EQ(form->ImageCount, 1);
    EXPECT_EQ(form->Busy, 1);
    EXPECT_EQ(form->Label1->text(), "Wait");
    EXPECT_EQ(form->Label3->text(), " ");
    EXPECT_GE(At(kStarX, 20 + kStarY), 240);
    EXPECT_LT(At(kNewX, 20 + kNewY), 100);
    // The frame read meanwhile kept the marks and shares it was set up with.
    EXPECT_EQ(form->FModeImage.Image.LineSpacing, 25);
    EXPECT_EQ(form->FModeImage.Image.MarkPeak, 1);
    EXPECT_EQ(form->FModeImage.Image.DarkPerCent, s.FModePerCentDarks);

    // Its turn: the second frame is drawn, with the new star and the row
    // marks, and a third is under way.
    atOnce = false;
    handed[1].shown();
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(form->ImageCount, 2);
    EXPECT_GE(At(kNewX, 20 + kNewY), 240);
    EXPECT_EQ(At(10, 20 + 50), 255);

    // Break before the third frame is read: the last whole frame is drawn
    // again, nothing follows.
    const QImage before = form->ControlImageCopy();
    form->Button2Click();
    handed[2].read();
    EXPECT_FALSE(form->FModeImage.WholeFrame);
    handed[2].shown();
    EXPECT_EQ(handed.size(), 3u);
    EXPECT_EQ(form->ImageCount, 3);
    EXPECT_EQ(form->Busy, 0);
    EXPECT_EQ(form->ControlImageCopy(), before);
    EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts().front();
}

TEST_F(FocusModeWindowTest, FocusModeCommandGoesThroughTheSettingsDialogToFrames)
{
    // The dialog is modal: answered with 2 x 2 binning, "auto, use
    // Shutter" and 0.5 s, then OK.
    bool answered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<TForm_Settings_Focus_Mode*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        TForm_Settings_Focus_Mode::SetItemIndex(dialog->RadioGroup2, 1);
        TForm_Settings_Focus_Mode::SetItemIndex(dialog->RadioGroup3, 1);
        dialog->Edit1->setText("0.5");
        dialog->Button1->click();
        answered = true;
    });
    bool fifo = false;
    ASSERT_TRUE(form->FocusModeCommand(s, [&] { fifo = true; }, nullptr));
    EXPECT_TRUE(answered);
    EXPECT_TRUE(fifo);
    EXPECT_EQ(s.FModeSett_Binn, 1);
    EXPECT_EQ(PlanetModeFrame.GetFocusWidth(), 382);
    EXPECT_EQ(form->ShowStartButton, 1);
    EXPECT_TRUE(form->Button18->isVisible());
    EXPECT_EQ(form->Timer1->interval(), 500);
    for (int i = 0; i < 2; ++i) EndExposure();
    EXPECT_EQ(form->ImageCount, 2);
    EXPECT_EQ(form->FModeImage.Image.Width, 382);
    EXPECT_NEAR(form->FModeImage.Image.PeakX, kStarX / 2, 2);
    form->Button2Click();
    EndExposure();
    EXPECT_EQ(form->Busy, 0);

    // Cancel starts nothing.
    QTimer::singleShot(0, [] {
        if (auto* dialog = qobject_cast<TForm_Settings_Focus_Mode*>(QApplication::activeModalWidget()))
            dialog->Button2->click();
    });
    EXPECT_FALSE(form->FocusModeCommand(s, nullptr, nullptr));
    EXPECT_FALSE(form->Timer1->isActive());
}

TEST_F(FocusModeWindowTest, AnImageTakesTheCameraFromTheFocusMode)
{
    bool imageRuns = false;
    form->Hooks.ImageRunning = [&] { return imageRuns; };
    s.FModeSett_Mode = 1;
    form->Button18Click();
    ASSERT_TRUE(form->Timer1->isActive());
    // An image starts while the frame exposes: the frame is given up when
    // its timer comes, and no next frame starts.
    imageRuns = true;
    WaitSeconds(1.1);
    form->Timer1Timer();
    EXPECT_EQ(form->Busy, 0);
    EXPECT_EQ(form->ImageCount, 0);
    EXPECT_FALSE(form->Timer1->isActive());
    // A start while the image runs is refused and says why.
    form->Button18Click();
    form->StartTurboModeClick();
    EXPECT_FALSE(form->Timer1->isActive());
    EXPECT_EQ(form->Busy, 0);
    EXPECT_EQ(notifier.Texts().size(), 2u);
    imageRuns = false;
    form->Button18Click();
    EndExposure();
    EXPECT_EQ(form->ImageCount, 1);
}

TEST_F(FocusModeWindowTest, FramePictureShowsPeakValueTicksStripAndRowMarks)
{
    s.FModeTextOut = 1;
    s.FModeSett_MarkPlanet = 1;
    s.PlanetaryModeYesNo = 1;
    s.PlanetaryModePixelStart = 250;
    s.PlanetaryModePixelLength = 100;
    s.FModeSett_Mark_Vert_Binn = 25;
    s.FModeSett_Mark_Vert_Binn_draw = 1;
    form->Button18Click();
    EndExposure();
    Save("frame.png");

    const TMyImage& image = form->FModeImage.Image;
    const int px = image.PeakX, py = image.PeakY;
    ASSERT_NEAR(px, kStarX, 2);
    for (int d = 5; d <= 8; ++d) {
        EXPECT_EQ(At(px + d, 20 + py), 254) << d;
        EXPECT_EQ(At(px - d, 20 + py), 254) << d;
        EXPECT_EQ(At(px, 20 + py + d), 254) << d;
        EXPECT_EQ(At(px, 20 + py - d), 254) << d;
    }
    for (int row : {1, 30, 499}) {
        const int expected = row % 25 == 0 ? 255 : 253;
        EXPECT_EQ(At(250, 20 + row), expected) << row;
        EXPECT_EQ(At(350, 20 + row), expected) << row;
    }
    EXPECT_EQ(At(10, 20 + 50), 255);
    EXPECT_NE(At(10, 20 + 51), 255);

    // The peak value at the overlay's place (100, 40): white with dark text.
    int white = 0, dark = 0;
    for (int y = 40; y < 40 + form->PeakText->TextBitmap.height(); ++y)
        for (int x = 100; x < 100 + form->PeakText->TextBitmap.width(); ++x) {
            white += At(x, y) == 249;
            dark += At(x, y) < 100;
        }
    EXPECT_GT(white, dark);
    EXPECT_GT(dark, 5);
}

TEST_F(FocusModeWindowTest, SubFrameDraggedAroundTheStarShowsItWhereTheChipHasIt)
{
    form->Button18Click();
    EndExposure();
    // Around the star at chip (300, 200): window (280, 190) to (330, 250).
    Drag(280, 190, 330, 250);
    ASSERT_EQ(RubberBandCanvasSize(), 1u);
    form->FocusSubFrameClick();
    EXPECT_EQ(RubberBandCanvasSize(), 0u);
    EXPECT_EQ(form->ClearRequest, 1);
    EXPECT_EQ(PlanetModeFrame.GetFocusLeft(), 280);
    EXPECT_EQ(PlanetModeFrame.GetFocusTop(), 170);
    EXPECT_EQ(PlanetModeFrame.GetFocusWidth(), 50);
    EXPECT_EQ(PlanetModeFrame.GetFocusHeight(), 60);

    s.FModeZoom = 4.0L;
    form->Button18Click();
    EndExposure();
    Save("subframe.png");
    const TMyImage& image = form->FModeImage.Image;
    EXPECT_EQ(image.Width, 50);
    EXPECT_EQ(image.Height, 60);
    EXPECT_NEAR(image.PeakX, kStarX - 280, 2);
    EXPECT_NEAR(image.PeakY, kStarY - 170, 2);
    EXPECT_GE(At(4 * image.PeakX + 1, 20 + 4 * image.PeakY + 1), 240);
    // Cleared before the frame: nothing of the whole chip beyond 4 x 50.
    EXPECT_EQ(At(4 * 50 + 5, 300), 0);
}

TEST_F(FocusModeWindowTest, StripDraggedOnThePictureSetsThePlanetaryMode)
{
    form->Button18Click();
    EndExposure();
    Drag(250, 100, 350, 150);
    form->PlanetaryModeClick();
    EXPECT_EQ(s.PlanetaryModePixelStart, 250);
    EXPECT_EQ(s.PlanetaryModePixelLength, 100);
    EXPECT_EQ(s.PlanetaryModeYesNo, 1);
    EXPECT_EQ(RubberBandCanvasSize(), 0u);

    // Dragged leftward it is the same strip; a click is none.
    Drag(350, 150, 260, 100);
    form->PlanetaryModeClick();
    EXPECT_EQ(s.PlanetaryModePixelStart, 260);
    EXPECT_EQ(s.PlanetaryModePixelLength, 90);
    Drag(300, 100, 300, 100);
    form->PlanetaryModeClick();
    EXPECT_EQ(s.PlanetaryModePixelLength, 90);
    EXPECT_EQ(notifier.Texts().size(), 1u);
}

TEST_F(FocusModeWindowTest, TurboLoopReadsFramesUntilBreak)
{
    s.FModeSett_Mode = 2;
    s.FModeSett_Exposure = 0.2L;
    int lines = 0;
    form->FModeImage.ProcessMessages = [&] {
        if (++lines == 3 * 510) form->Button2Click();
    };
    form->Button18Click();
    EXPECT_EQ(form->Busy, 0);
    EXPECT_EQ(form->ImageCount, 3);
    EXPECT_EQ(form->Label1->text(), " ");
    EXPECT_EQ(form->Label3->text(), "3");
    Save("turbo.png");
    EXPECT_NEAR(form->FModeImage.Image.PeakX, kStarX, 2);
    EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts().front();
}

TEST_F(FocusModeWindowTest, ZoomAndContrastBoxesTakeOnlyWhatAPictureCanHave)
{
    struct Case {
        const char* answer;
        long double zoom;  // FModeZoom afterwards
        bool message;
    };
    const Case cases[] = {
        {"2.5", 2.5L, false}, {"0", 2.5L, true}, {"-1", 2.5L, true}, {"25", 2.5L, true},
        {"abc", 2.5L, true},  {"0.05", 0.05L, false},
    };
    for (const Case& c : cases) {
        notifier.Clear();
        notifier.QueueInput(c.answer);
        form->ZoomFaktorChangeClick();
        EXPECT_EQ(s.FModeZoom, c.zoom) << c.answer;
        EXPECT_EQ(PlanetModeFrame.GetZoomX(), c.zoom) << c.answer;
        EXPECT_EQ(notifier.Texts().size(), c.message ? 2u : 1u) << c.answer;
        EXPECT_EQ(notifier.Calls().front().caption, "Zoom Factor");
    }
    notifier.QueueInput("abc");
    form->LightPerCentClick();
    EXPECT_EQ(form->FModeImage.Image.LightPerCent, 3);
    EXPECT_EQ(s.FModePerCentLights, 3);
    notifier.QueueInput("12");
    form->BackgroundPerCentClick();
    EXPECT_EQ(s.FModePerCentDarks, 12);
    EXPECT_EQ(notifier.Calls().back().caption, "Autocontrast");
}

TEST_F(FocusModeWindowTest, SlewArrowsMoveTheTelescopeThroughTheGuider)
{
    TGuide1 guide;
    form->SetGuide(&guide);
    form->Button8Click();
    EXPECT_FALSE(form->Button9->isHidden());
    form->Panel1DragDrop(100, 200);
    EXPECT_EQ(form->Button10->pos(), form->Panel1->geometry().bottomRight() + QPoint(1, 1));
    EXPECT_EQ(form->Button12->y(), 200);
    EXPECT_EQ(form->Button17->x(), form->Button11->x());
    EXPECT_EQ(form->Button17->y(), form->Button13->y());

    notifier.QueueInput("3");
    form->Button9Click();
    EXPECT_EQ(form->SlewAmount, 3.0L);
    EXPECT_EQ(form->Button9->text(), "3");
    form->Button11->click();  // "-->": 3 pixels in x
    ASSERT_FALSE(guide.MessageLog.empty());
    EXPECT_NE(guide.MessageLog.back().find("Goto pixel diff: x,y 3.000"), std::string::npos);

    // Seconds: a pulse without the backlash, the flag given back.
    form->SlewSeconds1->trigger();
    EXPECT_FALSE(form->SlewPixels1->isChecked());
    guide.RegardBacklash = 1;
    form->Button13->click();
    EXPECT_EQ(guide.RegardBacklash, 1);
    EXPECT_TRUE(guide.PulseMayRun());
    form->Button7Click();
    EXPECT_FALSE(guide.PulseMayRun());
}

} // namespace

// "auto, use Shutter" frames of the default sky: the shutter is closed for
// the read, so light gathers only during the exposure. Without dark current
// every band of rows has one level and a star's column is sky below the
// star; what an uncooled chip shows instead (brighter rows toward the
// bottom, hot pixels streaking) is the dark current gathered while the
// frame is read, not light.
TEST_F(FocusModeWindowTest, ShutterFramesGatherLightOnlyWhileExposing)
{
    driver::CameraConfig camera;
    camera.model = "ST-7";
    camera.noise.darkAt0C = 0.0;
    camera.noise.hotPixels = 0;
    camera.sky.starDensity = 0.0;
    driver_test::HoldPointing(camera.mount);
    ConfigureOne(camera);
    ASSERT_EQ(Link(), 0);
    Camera().AddStarAtChip(0, kStarX + 0.5, 100.5, 7.0);
    test_support::SetFocusModeSettings(s, 1, 0.5L);
    form->Button18Click();
    for (int frame = 0; frame < 2; ++frame) EndExposure();
    form->Button2Click();
    EndExposure();
    Save("shutter_frames.png");

    const TMyImage& image = form->FModeImage.Image;
    ASSERT_EQ(image.Height, 510);
    const auto median = [&](int column0, int column1, int row0, int row1) {
        std::vector<std::uint16_t> values;
        for (int r = row0; r < row1; ++r)
            for (int c = column0; c < column1; ++c) values.push_back(image.GetPixel(c, r));
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return double(values[values.size() / 2]);
    };
    const double top = median(0, 765, 0, 60), bottom = median(0, 765, 450, 510);
    EXPECT_NEAR(bottom, top, 1.0);
    ASSERT_NEAR(image.PeakX, kStarX, 3);
    ASSERT_NEAR(image.PeakY, 100, 3);
    EXPECT_GT(image.PeakValue, top + 100);
    EXPECT_NEAR(median(image.PeakX - 1, image.PeakX + 2, 300, 510), top, 2.0);
}

// The start mark stands until the first picture: where the picture is
// smaller than the mark, none of it is left beside the picture.
TEST_F(FocusModeWindowTest, TheFirstPictureTakesTheStartMarkAway)
{
    form->Button18Click();
    const TControlImage& canvas = form->Image();
    const auto redOutsideThePicture = [&] {
        int red = 0;
        for (int y = 0; y < canvas.ImageHeight; ++y)
            for (int x = 0; x < canvas.ImageWidth; ++x)
                red += (y < 20 || y >= 20 + 510 || x >= 765) && At(x, y) == 255;
        return red;
    };
    ASSERT_GT(redOutsideThePicture(), 0);
    EndExposure();
    EXPECT_EQ(redOutsideThePicture(), 0);

    // The turbo loop's mark as well.
    form->Button4Click();
    int lines = 0;
    form->FModeImage.ProcessMessages = [&] {
        if (++lines == 510) form->Button2Click();
    };
    form->StartTurboModeClick();
    EXPECT_EQ(form->ImageCount, 2);
    EXPECT_EQ(redOutsideThePicture(), 0);
}

// What the window shows, not only what it holds: the start mark beside and
// below the first picture leaves the screen with that picture, though the
// picture repaints only its own rows. The screen as it stands goes to
// test-output/windows/focus_start_mark.png.
TEST_F(FocusModeWindowTest, TheStartMarkLeavesTheScreenWithTheFirstPicture)
{
    form->show();
    QApplication::processEvents();
    const auto redOutsideThePicture = [&](const char* picture) {
        QApplication::processEvents();
        const QImage screen = form->screen()->grabWindow(form->winId()).toImage();
        if (picture != nullptr) screen.save(QString::fromStdString(test_support::OutputFolder("windows") + picture));
        const QRgb red = qRgb(238, 1, 1);
        int count = 0;
        for (int y = 0; y < std::min(screen.height(), form->Image().ImageHeight); ++y)
            for (int x = 0; x < std::min(screen.width(), form->Image().ImageWidth); ++x)
                count += (y < 20 || y >= 20 + 510 || x >= 765) && (screen.pixel(x, y) & 0xFFFFFF) == (red & 0xFFFFFF);
        return count;
    };
    form->Button18Click();
    ASSERT_GT(redOutsideThePicture(nullptr), 0);
    EndExposure();
    EXPECT_EQ(redOutsideThePicture("focus_start_mark.png"), 0);
}

// The help page describes the window as it is: every button the focus mode
// shows and every item of the picture's menu and the slew amount's menu.
TEST_F(FocusModeWindowTest, TheHelpPageNamesWhatTheWindowOffers)
{
    const std::string page =
        test_support::ReadBytes(std::string(TARVELO_SOURCE_DIR) + "/data/help/tarvl1/imageC.htm");
    ASSERT_FALSE(page.empty());
    const auto unescaped = [](QString text) {
        return text.trimmed().replace("<", "&lt;").replace(">", "&gt;").toStdString();
    };
    for (QPushButton* button : {form->Button18, form->Button2, form->Button6, form->Button4, form->Button3,
                                form->Button5, form->Button8, form->Button7})
        EXPECT_NE(page.find(unescaped(button->text())), std::string::npos) << button->text().toStdString();
    for (QMenu* menu : {form->PopupMenu3, form->PopupMenu2})
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                EXPECT_NE(page.find(unescaped(action->text())), std::string::npos) << action->text().toStdString();
}
