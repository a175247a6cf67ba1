// The hidden "Guiding" menu of the main window, offscreen, on the simulated
// camera with the painted test star ("Use Virtual TestCamera": the
// calibration's waits are skipped): "Init Guiding" calibrates and hands the
// matrix to GParam, "Start Guiding" runs cycles on Timer10, "Stop Guiding"
// ends them.

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/frame_reader.h"
#include "app/guide_menu.h"
#include "app/main_window.h"
#include "app/program.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "liveview/guide1.h"
#include "platform/notifier.h"
#include "platform/screen_saver.h"
#include "platform/shell.h"
#include "tests/app/program_fixture.h"

namespace {

class GuidingMenuWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        platform::InstallShell(&shell_);
        core::InterpreterActive = 0;
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        CameraFound = 0;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {driver::CameraConfig{}};
        driver::ConfigureSimulation(config);
        core::SetCommandLine(std::vector<std::string>{"tarvelo", "vaxor"});
        windows_ = std::make_unique<ProgramWindows>();
        main_ = &windows_->Main();
        Sett1->DeviceType = sbig::kDeviceUsb;
        main_->show();
        main_->Timer1Timer();
        main_->Timer2Timer();
        Sett1->ImagingOrTrackingCCD_Guiding = 1;
        Sett1->ExposureTimePerSubArray_Guiding = 0.01L;
        Sett1->WriteLogFiles_Guiding = 1;
    }
    void TearDown() override
    {
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallShell(nullptr);
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    QAction* Item(const char* name) { return main_->findChild<QAction*>(name); }

    // The guider's frames are read on the read-out thread: what follows
    // them comes once the read has ended and was shown.
    static void FramesRead()
    {
        QElapsedTimer waited;
        waited.start();
        while (FrameReadRunning() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_FALSE(FrameReadRunning());
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::RecordingShell shell_;
    std::unique_ptr<ProgramWindows> windows_;
    TForm_CCD_control* main_ = nullptr;
};

} // namespace

TEST_F(GuidingMenuWindow, InitStartAndStopGuidingThroughTheMenu)
{
    ASSERT_EQ(CameraFound, 1);
    ASSERT_NE(Guide, nullptr);
    ASSERT_TRUE(Item("Guiding1Action")->isVisible());
    QTimer* timer10 = main_->findChild<QTimer*>("Timer10");
    ASSERT_NE(timer10, nullptr);
    EXPECT_EQ(timer10->interval(), 4000);

    Item("UseVirtualTestCamera1")->trigger();
    EXPECT_EQ(Guide->SubFrame.Simulate, 1);
    EXPECT_TRUE(Item("UseVirtualTestCamera1")->isChecked());

    const std::string before = Sett1->GParam.GetText();
    Item("InitGuiding1")->trigger();
    ASSERT_NO_FATAL_FAILURE(FramesRead());
    ASSERT_EQ(Guide->Calibrated, 1);
    EXPECT_EQ(Sett1->GParam.GetText(), Guide->GuideMatrix.GetText());
    EXPECT_NE(Sett1->GParam.GetText(), before);

    Item("StartGuiding1")->trigger();
    EXPECT_TRUE(timer10->isActive());
    EXPECT_EQ(timer10->interval(), 3000);
    EXPECT_TRUE(Item("StartGuiding1")->isChecked());
    EXPECT_FALSE(main_->findChild<QLabel*>("Label23")->isHidden());
    const size_t cycles = Guide->PulseLog.size();
    for (int i = 0; i < 3; ++i) {
        main_->GuideMenu().Timer10Timer();
        // A tick while the cycle reads does nothing.
        main_->GuideMenu().Timer10Timer();
        ASSERT_NO_FATAL_FAILURE(FramesRead());
    }
    EXPECT_EQ(Guide->PulseLog.size(), cycles + 3);

    Item("StopGuiding1")->trigger();
    EXPECT_FALSE(timer10->isActive());
    EXPECT_FALSE(Item("StartGuiding1")->isChecked());
    EXPECT_TRUE(main_->findChild<QLabel*>("Label23")->isHidden());

    // A stop (Esc) while the timer runs ends guiding at the next tick.
    Item("StartGuiding2")->trigger();
    EXPECT_EQ(timer10->interval(), 3000);
    core::StopFlag = 1;
    main_->GuideMenu().Timer10Timer();
    ASSERT_NO_FATAL_FAILURE(FramesRead());
    EXPECT_FALSE(timer10->isActive());
    EXPECT_EQ(Guide->PulseLog.size(), cycles + 3);
}
