// Every command of the program's windows, chosen once: each menu item and
// each enabled button of the main window and of every window it has or
// opens (offscreen, the simulated camera linked in its fast mode, every box
// answered with its safe answer, every dialog shown modally taken away).
// The program must still run afterwards, and still end in order.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/drift_scan.h"
#include "app/frame_reader.h"
#include "app/main_window.h"
#include "app/program.h"
#include "app/unix_signals.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "timesync/sntp_form.h"
#include "camera/cooler_window.h"
#include "camera/link_control.h"
#include "core/change_time_date_form.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "liveview/guide1.h"
#include "core/shared_globals.h"
#include "driver/sim_driver.h"
#include "imagefiles/show_fits_form.h"
#include "liveview/control_image_window.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "platform/paths.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

// The commands of one window: its menu items (not the menus themselves)
// and its push buttons.
std::vector<QPointer<QObject>> Commands(QWidget* window)
{
    std::vector<QPointer<QObject>> commands;
    for (QAction* action : window->findChildren<QAction*>())
        if (!action->menu() && !action->isSeparator())
            commands.emplace_back(action);
    for (QPushButton* button : window->findChildren<QPushButton*>())
        commands.emplace_back(button);
    return commands;
}

std::string Name(QObject* command)
{
    QString name = command->objectName();
    if (name.isEmpty()) {
        if (auto* action = qobject_cast<QAction*>(command))
            name = "\"" + action->text() + "\"";
        else if (auto* button = qobject_cast<QPushButton*>(command))
            name = "\"" + button->text() + "\"";
    }
    return name.toStdString();
}

// The main window's commands that take an image.
const QString kImageCommands[] = {"Takedriftscanimage1", "TakepartialTDIimage1", "Button6",
                                  "TakeStandardImage1", "Standardimagesync1", "ButtonStandardImage",
                                  "TakeSubArrayImage1", "Takesubframeimage1", "TakeSpeckleImage1",
                                  "TakeFastScanImage1", "Button49"};

class ProgramSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        // The About box's browser and e-mail buttons, the alarm and the
        // help file are walked too: nothing reaches the desktop.
        platform::InstallShell(&shell_);
        core::InterpreterActive = 0;
        CameraFound = 0;

        // A small chip on a camera without waits: a drift scan the walk
        // starts takes a moment.
        driver::CameraConfig camera;
        camera.imagingHeight = 40;
        camera.wheels = {3};
        camera.wheelsSet = true;
        camera.timing.wheelStepTime = 0.0;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        // "vaxor": the hidden test controls and menus are there to walk too.
        core::SetCommandLine(std::vector<std::string>{"tarvelo", "vaxor"});
        windows_ = std::make_unique<ProgramWindows>();
        TForm_CCD_control& main = windows_->Main();
        Sett1->DeviceType = sbig::kDeviceUsb;
        main.show();
        main.Timer1Timer();
        main.Timer2Timer();

        test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
        Sett1->NumberOfLinesToRead = 40 + 4 + 20;
        // The other image kinds: short exposures of a few small strips.
        Sett1->HeightSubArray = 10;
        Sett1->NrOfFrames = 2;
        Sett1->ExposureTimePerSubArray = 0.01L;
        Sett1->ExposureTimeStandardImage = 0.05L;
        Sett1->NumberOfLinesSpeckle = 25;
        Sett1->ReadOutTimeSpeckle = 0.001L;
        // The guider's items on the painted test star with short frames: its
        // calibrations skip the mount's waits.
        Sett1->ExposureTimePerSubArray_Guiding = 0.01L;
        Guide->SubFrame.Simulate = 1;

        // A dialog shown modally (the USB choice, say) is taken away as
        // soon as the event loop turns inside it.
        QObject::connect(&dialogCloser_, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        dialogCloser_.start(10);
    }
    void TearDown() override
    {
        dialogCloser_.stop();
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        windows_.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallShell(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::RecordingShell shell_;
    // The priority commands change nothing of the test process.
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    QTimer dialogCloser_;
    std::unique_ptr<ProgramWindows> windows_;
};

TEST_F(ProgramSession, EveryCommandOfEveryWindowLeavesTheProgramRunningAndItEndsInOrder)
{
    TForm_CCD_control& main = windows_->Main();
    // The main window first, then every other window of the program, then
    // whatever the commands open on the way.
    std::vector<QPointer<QWidget>> windows = {&main};
    auto join = [&](QWidget* w) {
        if (qobject_cast<QMenu*>(w) || w->objectName().startsWith("qt_"))
            return;
        if (std::none_of(windows.begin(), windows.end(), [w](const QPointer<QWidget>& k) { return k == w; }))
            windows.emplace_back(w);
    };
    for (QWidget* w : QApplication::topLevelWidgets())
        join(w);

    std::set<QObject*> seen;
    std::vector<std::string> chosen;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        if (!windows[i])
            continue;
        const std::string windowName = windows[i]->objectName().toStdString();
        for (const QPointer<QObject>& command : Commands(windows[i])) {
            if (!command || !seen.insert(command.data()).second)
                continue;
            // The main window's Exit ends the walk, below.
            if (command->objectName() == "Exit1")
                continue;
            const std::string name = windowName + " / " + Name(command);
            // The image commands run whole: the settings count as checked
            // and their save dialog names a file of its own.
            core::SettingsChecked = 1;
            core::StopFlag = 0;
            if (std::find(std::begin(kImageCommands), std::end(kImageCommands), command->objectName()) !=
                std::end(kImageCommands))
                notifier_.QueueFile(folder_ + "images/walk" + std::to_string(chosen.size()) + ".fit");
            if (auto* action = qobject_cast<QAction*>(command.data())) {
                if (!action->isEnabled())
                    continue;
                action->trigger();
            } else if (auto* button = qobject_cast<QPushButton*>(command.data())) {
                if (!button->isEnabled())
                    continue;
                button->click();
            }
            chosen.push_back(name);
            QCoreApplication::processEvents();
            // Every image's command returns at its start (a timed standard
            // exposure ends on its timer); a live view's frames and the
            // guider's are read on the read-out thread: the walk goes on
            // once the image has ended and they are shown.
            EXPECT_TRUE(test_support::WaitForTheImageEnd()) << "after " << name;
            for (int turn = 0; turn < 1000 && (ImageInProgress != 0 || FrameReadRunning()); ++turn) {
                QThread::msleep(2);
                QCoreApplication::processEvents();
            }
            ASSERT_NE(Sett1, nullptr) << "after " << name;
            ASSERT_EQ(ImageInProgress, 0) << "after " << name;
            ASSERT_EQ(Form_CCD_control, &main) << "after " << name;
            // The walk must not end the program on its way.
            if (!main.isVisible())
                main.show();
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->isVisible())
                    join(w);
        }
    }
    {
        std::ofstream list(folder_ + "commands.txt");
        for (const std::string& name : chosen)
            list << name << "\n";
        std::ofstream boxes(folder_ + "boxes.txt");
        for (const std::string& text : notifier_.Texts())
            boxes << text << "\n";
    }
    // The program's windows and their commands were all reached, and the
    // image commands took their images while the camera was linked.
    EXPECT_GT(chosen.size(), 150u);
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "images"))
        images += entry.path().extension() == ".fit";
    EXPECT_GE(images, 2);
    for (const char* name : {"Form_CCD_control / Button6", "Form_CCD_control / ControlImage1",
                             "Form_CCD_control / CCDInfo1", "TimeStampForm / Button2",
                             "PriorityForm1 / Button1", "Form_CCD_Info / Button1"})
        EXPECT_NE(std::find(chosen.begin(), chosen.end(), name), chosen.end()) << name;

    // The program still runs: with the driver the test menu closed opened
    // and linked again, a drift scan comes out whole ...
    for (const char* name : {"OpenDriver1", "EstablishLink1"})
        main.findChild<QAction*>(name)->trigger();
    ASSERT_EQ(CameraFound, 1);
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    core::StopFlag = 0;
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
    Sett1->NumberOfLinesToRead = 40 + 4 + 20;
    Sett1->NextFileName = "after_walk";
    Sett1->UseFit = 1;
    Sett1->Observer = "saved at exit";
    notifier_.Clear();
    // The walk ran the interpreter window's commands too: its "Run Command
    // File" makes the program quiet, so later texts of the walk went to the
    // error list instead of boxes.
    core::InterpreterErrors->Clear();
    main.findChild<QPushButton*>("Button6")->click();
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    for (int i = 0; i < core::InterpreterErrors->Count(); ++i)
        ADD_FAILURE() << (*core::InterpreterErrors)[i];
    for (const std::string& text : notifier_.Texts())
        ADD_FAILURE() << text;
    EXPECT_EQ(Sett1->NrOfLinesStored, 20);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "images/after_walk.fit"));

    // ... and Exit ends it in order, whatever windows the walk left open.
    main.findChild<QAction*>("Exit1")->trigger();
    EXPECT_FALSE(main.isVisible());
    windows_.reset();
    const std::string log = test_support::ReadBytes(folder_ + "set/ProgramMessage.ini");
    EXPECT_NE(log.find("\n Exit   : "), std::string::npos);
    EXPECT_NE(test_support::ReadBytes(folder_ + "set/settings.ini").find("Observer=saved at exit"),
              std::string::npos);
}

// The header viewer's and the control image's commands show their windows.
TEST_F(ProgramSession, WindowCommandsShowTheirWindows)
{
    TForm_CCD_control& main = windows_->Main();
    // The FITS header viewer has its window.
    EXPECT_TRUE(main.findChild<QPushButton*>("Button32")->isEnabled());
    main.findChild<QAction*>("Fitsfileheader1")->trigger();
    ASSERT_NE(ShowFitsForm, nullptr);
    EXPECT_TRUE(ShowFitsForm->isVisible());
    // The control image has its window: its commands show it.
    main.findChild<QAction*>("ControlImage1")->trigger();
    EXPECT_TRUE(main.findChild<QPushButton*>("Button25")->isEnabled());
    ASSERT_NE(Form_Image, nullptr);
    EXPECT_TRUE(Form_Image->isVisible());
    EXPECT_TRUE(main.isVisible());
}

// SIGTERM while a long drift scan runs: the scan stops as Esc stops it,
// its file keeps the lines read, and the session ends right after, with
// every later box answered safely.
TEST_F(ProgramSession, ASignalDuringAScanStopsItKeepsItsLinesAndEndsTheSession)
{
    TForm_CCD_control& main = windows_->Main();
    UnixSignalWatcher watcher(&main);
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    core::StopFlag = 0;
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
    constexpr int kAsked = 5000;
    Sett1->NumberOfLinesToRead = 40 + 4 + kAsked;
    Sett1->NextFileName = "stopped";
    Sett1->UseFit = 1;

    // The signal comes once the scan has stored some lines.
    QTimer signalAfterLines;
    QObject::connect(&signalAfterLines, &QTimer::timeout, [&] {
        if (main.DriftScan().RunningLineCount >= 150) {
            signalAfterLines.stop();
            std::raise(SIGTERM);
        }
    });
    signalAfterLines.start(0);
    // The click returns at the scan's start; the signal, the scan's end and
    // the session's end come from the event loop.
    main.findChild<QPushButton*>("Button6")->click();
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    signalAfterLines.stop();

    EXPECT_TRUE(watcher.QuitRequested());
    EXPECT_FALSE(main.isVisible());
    EXPECT_EQ(ImageInProgress, 0);
    const int stored = Sett1->NrOfLinesStored;
    EXPECT_GT(stored, 0);
    EXPECT_LT(stored, kAsked);
    const std::string fits = test_support::ReadBytes(folder_ + "images/stopped.fit");
    char naxis2[81];
    std::snprintf(naxis2, sizeof naxis2, "NAXIS2  = %20d", stored);
    EXPECT_NE(fits.find(naxis2), std::string::npos) << naxis2;
    // Nobody is there to answer a box from here on.
    EXPECT_NE(&platform::CurrentNotifier(), &notifier_);
}

// The cooler and the time/date windows: created with the others, opened
// by their commands, their timers stopped when the main window is activated.
TEST_F(ProgramSession, TemperatureAndTimeWindowsOpenAndTheMainWindowStopsTheirTimers)
{
    TForm_CCD_control& main = windows_->Main();
    ASSERT_NE(FormTemperature, nullptr);
    ASSERT_NE(Change_Time_Date, nullptr);
    main.findChild<QAction*>("MenuItemSettingsTemperatuer1")->trigger();
    main.findChild<QPushButton*>("ButtonTimeDate")->click();
    EXPECT_TRUE(FormTemperature->isVisible());
    EXPECT_TRUE(Change_Time_Date->isVisible());
    EXPECT_TRUE(FormTemperature->Timer1->isActive());
    EXPECT_TRUE(Change_Time_Date->Timer1->isActive());
    main.FormActivate();
    EXPECT_FALSE(FormTemperature->Timer1->isActive());
    EXPECT_FALSE(Change_Time_Date->Timer1->isActive());
    FormTemperature->close();
    EXPECT_TRUE(FormTemperature->isMinimized());
}

} // namespace

namespace {

// The SNTP window is one of the program's windows: made with them, the drift
// scan's SNTP steps reach it, and the end writes its settings and frees it.
TEST_F(ProgramSession, TheSntpWindowComesAndGoesWithTheProgramsWindows)
{
    ASSERT_NE(SNTPForm1, nullptr);
    EXPECT_EQ(windows_->Main().DriftScan().Sntp != nullptr, true);
    EXPECT_FALSE(SNTPForm1->isVisible());
    EXPECT_EQ(SNTPForm1->Client().Servers.Count(), 0);  // the tests' own empty list
    // "Exit after calling servers" ends the program by its main window.
    windows_->Main().show();
    ASSERT_TRUE(SNTPForm1->Terminate);
    SNTPForm1->Terminate();
    EXPECT_FALSE(windows_->Main().isVisible());
    windows_.reset();
    EXPECT_EQ(SNTPForm1, nullptr);
    EXPECT_NE(test_support::ReadBytes(folder_ + "setsntp/Settings1.ini").find("TarveloWriteOffsetFileAtLine=10000"),
              std::string::npos);
}

} // namespace
