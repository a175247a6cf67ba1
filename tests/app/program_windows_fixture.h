#pragma once
// The whole program's windows on the simulated camera, as the tests that
// open every window meet them: the main window shown and its first timer
// turns done, a modal box taken away as soon as it shows, and the list of
// the main window's commands that open a window of their own.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/program.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/priority.h"
#include "platform/screen_saver.h"
#include "platform/shell.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace test_support {

// The main window's commands that open a window of their own (the About
// box, modal, is not among them).
inline constexpr const char* kWindowCommands[] = {
    "CCDInfo1",          "DriverInfo1",       "N27",
    "MenuItemSettingsTemperatuer1",            "FileInfo1MenuItem",
    "Fitsfileheader1",   "ControlImage1",     "TimeStampFile1",
    "Priority2",         "Settings1",         "SettingsInformations1",
    "SettingsComputer1", "ChangeTimeandDate1", "SettimebySNTPinternetserver1",
    "SettimebyGPSreceiver1", "Commandfileinterpreter1", "N18",
    "Help2",             "Openmanycameras1",
};

class ProgramWindowsTest : public ::testing::Test {
protected:
    // The program's command line (the hidden test mode adds its word).
    virtual std::vector<std::string> CommandLine() const { return {"tarvelo"}; }

    void SetUp() override
    {
        App();
        folder_ = PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        platform::InstallScreenSaver(&screenSaver_);
        platform::InstallShell(&shell_);
        core::InterpreterActive = 0;
        CameraFound = 0;
        SimulateOneCamera(40);
        core::SetCommandLine(CommandLine());
        windows_ = std::make_unique<ProgramWindows>();
        TForm_CCD_control& main = windows_->Main();
        Sett1->DeviceType = sbig::kDeviceUsb;
        main.show();
        main.Timer1Timer();
        main.Timer2Timer();
        // A modal box (About, the USB choice) is taken away as soon as it shows.
        QObject::connect(&dialogCloser_, &QTimer::timeout, [] {
            if (QWidget* modal = QApplication::activeModalWidget())
                modal->close();
        });
        dialogCloser_.start(10);
    }
    void TearDown() override
    {
        dialogCloser_.stop();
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
    platform::FakePriorities priorities_;
    platform::ScopedPriorities usePriorities_{priorities_};
    QTimer dialogCloser_;
    std::unique_ptr<ProgramWindows> windows_;
};

} // namespace test_support
