// Fast focus end to end on the program's own windows: "Fast Focus" of the
// Camera menu shows the Focus Form, its "Start" finds the simulated bright
// star's column and reads the focus window line after line; the FWHM shown
// agrees with the simulated star's and grows when the simulated focuser
// moves away from best focus; "ESC" ends the read-out with its message.
// A picture of the window stays in build/test-output/fast_focus/.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <string>

#include "app/fast_focus_image.h"
#include "app/frame_reader.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/program.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sim_driver.h"
#include "liveview/fast_focus_form.h"
#include "platform/notifier.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "tests/driver/sim_test_support.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

constexpr int kStarX = 300;
constexpr int kStarY = 60;
constexpr double kFocalLengthMm = 3000;
constexpr double kSeeingArcsec = 2.5;

class FastFocusWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"tarvelo"});

        // One bright star on a quiet sky; the telescope follows it.
        driver::CameraConfig camera;
        camera.imagingHeight = 100;
        camera.sky.focalLengthMm = kFocalLengthMm;
        camera.sky.seeingFwhmArcsec = kSeeingArcsec;
        camera.sky.starDensity = 0;
        camera.sky.jitterArcsec = 0;
        camera.noise.hotPixels = 0;
        driver_test::HoldPointing(camera.mount);
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        windows_ = std::make_unique<ProgramWindows>();
        main_ = &windows_->Main();
        main_->show();
        main_->Timer1Timer();
        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 100, 4);
        for (TSetting* s : {SettFastSearch, SettFastFocus}) {
            *s = *Sett1;
            s->ReadOutTimeSpeckle = 0.002L;
            s->NumberOfLinesSpeckle = 100000;
        }
        SettFastFocus->PlanetaryModePixelLength = 40;
        core::SettingsChecked = 1;
        driver::CurrentSimDriver().Camera(0).AddStarAtChip(0, kStarX, kStarY, 2.0);
    }
    void TearDown() override
    {
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    std::unique_ptr<ProgramWindows> windows_;
    TForm_CCD_control* main_ = nullptr;
};

TEST_F(FastFocusWindow, StartFindsTheStarShowsItsFwhmFollowsTheFocuserAndEscEndsIt)
{
    QAction* item = main_->findChild<QAction*>("FastFocus1");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text().toStdString(), "Fast Focus");
    item->trigger();
    ASSERT_NE(FocusForm1, nullptr);
    ASSERT_TRUE(FocusForm1->isVisible());
    EXPECT_EQ(FocusForm1->windowTitle().toStdString(), "Focus Form");
    EXPECT_EQ(FocusForm1->Display().Initialized, 1);
    auto* start = FocusForm1->findChild<QPushButton*>("Button10");
    auto* esc = FocusForm1->findChild<QPushButton*>("Button11");
    ASSERT_TRUE(start && esc);
    EXPECT_EQ(start->text().toStdString(), "Start");
    EXPECT_EQ(esc->text().toStdString(), "ESC");

    // The star as the simulation draws it: seeing over the pixel scale.
    const double starFwhmPx = kSeeingArcsec / (206264.806 * 9e-3 / kFocalLengthMm);
    // The window shows the average FWHM of the lines read since its last
    // showing, four times a second of the counter. The lines come at their
    // pace (2 ms), never faster, however busy the machine: a value is read
    // after 300 lines at best focus, and again 500 lines after the defocus
    // (several showings of defocused lines alone).
    double atBest = 0, defocused = 0;
    int phase = 0, defocusedAt = 0;
    const TFastFocusImage& focus = main_->FastFocusImage();
    QTimer watcher;
    QObject::connect(&watcher, &QTimer::timeout, FocusForm1, [&] {
        const double value = FocusForm1->Display().FWHMNumber->Value();
        if (phase == 0 && focus.RunningLineCount >= 300) {
            atBest = value;
            FocusForm1->grab().save(QString::fromStdString(test_support::OutputFolder("fast_focus") + "focus_window.png"));
            driver::CurrentSimDriver().Camera(0).SetFocusOffset(400);
            defocusedAt = focus.RunningLineCount;
            phase = 1;
        } else if (phase == 1 && focus.RunningLineCount >= defocusedAt + 500) {
            defocused = value;
            phase = 2;
            watcher.stop();
            esc->click();
        }
    });
    watcher.start(2);
    // However the run goes, it ends.
    QTimer::singleShot(60000, FocusForm1, [&] { core::StopFlag = 1; });
    start->click();
    // The lines are read on the read-out thread; the window shows them from
    // its event loop until the read-out has ended.
    QElapsedTimer waited;
    waited.start();
    while ((ImageInProgress != 0 || FrameReadRunning()) && waited.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    EXPECT_EQ(phase, 2) << "the read-out ended before 800 focus lines";
    const TFastFocusImage& image = main_->FastFocusImage();
    EXPECT_NEAR(image.Search.BrightestColumn, kStarX, 1);
    EXPECT_EQ(SettFastFocus->PlanetaryModePixelStart, image.Search.BrightestColumn - 20);
    EXPECT_NEAR(atBest, starFwhmPx, 0.15 * starFwhmPx) << "star FWHM " << starFwhmPx << " px";
    std::printf("FWHM at best focus %.2f px (star %.2f px), defocused %.2f px\n", atBest, starFwhmPx, defocused);
    // 400 steps of 0.01": sqrt(2.5^2 + 4^2) arcseconds.
    EXPECT_GT(defocused, 1.4 * atBest);
    EXPECT_GT(image.RunningLineCount, 100);
    const auto texts = notifier_.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), " Image stopped, Planetary mode start:  " +
                                std::to_string(SettFastFocus->PlanetaryModePixelStart) +
                                " length 40 from pixels 765");
    EXPECT_EQ(ImageInProgress, 0);
}

TEST_F(FastFocusWindow, FastFocusWithoutCheckedSettingsOpensTheSettings)
{
    core::SettingsChecked = 0;
    main_->findChild<QAction*>("FastFocus1")->trigger();
    EXPECT_FALSE(FocusForm1->isVisible());
    ASSERT_FALSE(notifier_.Texts().empty());
    EXPECT_EQ(notifier_.Texts().front(), "        Check Settings First     \n\n then start image again \n ");
}

} // namespace
