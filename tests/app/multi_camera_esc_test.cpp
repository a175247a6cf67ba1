// The image of all cameras, started from its window in a whole program
// session and cut by Esc pressed at the main window amid its read-out: the
// window does not say "ready" as after a whole image, each camera's file
// holds the lines read, and no empty file is left beside them.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>

#include "app/image_run.h"
#include "app/main_window.h"
#include "app/multi_camera_window.h"
#include "app/program.h"
#include "camera/link_control.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/screen_saver.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRows = 1000;
constexpr int kWidth = 64;

class MultiCameraEsc : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        core::InterpreterActive = 0;
        // Two cameras read in real time, so the read-out lasts while Esc
        // is pressed.
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::RealTime;
        driver::CameraConfig first, second;
        first.devices = second.devices = {"USB"};
        first.serial = "SER0";
        second.serial = "SER1";
        first.imagingWidth = second.imagingWidth = kWidth;
        first.imagingHeight = second.imagingHeight = kRows;
        config.cameras = {first, second};
        driver::ConfigureSimulation(config);
        windows_ = std::make_unique<ProgramWindows>();
        windows_->Main().show();
        windows_->Main().Timer1Timer();
        Sett1->InitialDir = folder_ + "images";
        Sett1->CreateNewDir = 0;
        Sett1->UseFit = 1;
        Sett1->ExposureTimeStandardImage = 0.1L;
        Sett1->ViewControlImageNegative = -1;
        Sett1->EnableBreak = 0;
        core::SettingsChecked = 1;
        core::StopFlag = 0;
    }
    void TearDown() override
    {
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        test_support::ResetProgramFlags();
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    std::unique_ptr<ProgramWindows> windows_;
};

TEST_F(MultiCameraEsc, ACutImageSaysSoAndLeavesNoEmptyFile)
{
    TFormMultiCamera& window = *FormMultiCamera;
    window.Button4Click();
    window.Button1Click();

    // Esc once the first camera's chip is being read (an Esc during the
    // exposures ends them, and every chip is read whole).
    const std::string first = folder_ + "images/0/cut.fit";
    const std::int64_t linesBefore = driver::CommandsServed(sbig::CC_READOUT_LINE);
    bool pressed = false;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (pressed || ImageInProgress == 0 || driver::CommandsServed(sbig::CC_READOUT_LINE) < linesBefore + 20) return;
        pressed = true;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&windows_->Main(), &press);
        QCoreApplication::sendEvent(&windows_->Main(), &release);
    });
    watch.start();
    notifier_.QueueFile(folder_ + "images/cut.fit");
    window.Button9Click();
    QElapsedTimer waited;
    waited.start();
    while (!pressed && waited.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    watch.stop();
    ASSERT_TRUE(pressed) << "the image ended before Esc";

    const std::string shown = window.Label2->text().toStdString();
    EXPECT_NE(shown, "ready ");
    EXPECT_NE(shown.find("stopped at"), std::string::npos) << shown;
    EXPECT_LT(fs::file_size(first), 2880u + std::uintmax_t(kRows) * kWidth * 2u);
    for (const std::string& file : {first, folder_ + "images/1/cut.fit"}) EXPECT_TRUE(fs::exists(file)) << file;
    for (const auto& entry : fs::recursive_directory_iterator(folder_ + "images"))
        if (entry.is_regular_file() && entry.path().extension() == ".fit")
            EXPECT_GT(entry.file_size(), 0u) << entry.path().string() << " is left empty";
}

} // namespace
