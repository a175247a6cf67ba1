// Two simulated USB cameras of different chips and ambient air, end to end.
// WindowSession: the program's windows made as the program makes them, on
// the program folder test-output/multi_camera/home/; "Multi camera mode"
// queries, opens, regulates and queries the cameras, then "Start Image"
// takes a FITS image of both into test-output/multi_camera/images/, and
// window.png shows the window's log. CommandFile: the built program runs a
// command file headless that does the same into
// test-output/multi_camera/script/images/. multi_camera_check.py checks the
// images with fitsverify and astropy.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/image_run.h"
#include "app/main_window.h"
#include "app/multi_camera_window.h"
#include "app/program.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/e2e/child_process.h"

namespace {

struct Chip {
    int width;
    int rows;
    double ambient;
    const char* serial;
};
constexpr Chip kChips[2] = {{200, 40, 20.0, "SER0"}, {160, 30, 8.0, "SER1"}};

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tarvelo";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Output() { return std::string(TARVELO_TEST_OUTPUT) + "/multi_camera/"; }

// The simulated cameras as set/simcamera.ini gives them: a short read-out
// (small chips, a fast A/D), a sky with stars, no hot pixels.
std::string SimCameraIni()
{
    std::string text = "[Simulation]\r\nSeed=7\r\nTimeMode=RealTime\r\n";
    for (int i = 0; i < 2; ++i) {
        const Chip& c = kChips[i];
        text += "[Camera" + std::to_string(i + 1) + "]\r\nModel=ST-7\r\nDevices=USB\r\nSerial=" + c.serial +
                "\r\nWidth=" + std::to_string(c.width) + "\r\nHeight=" + std::to_string(c.rows) +
                "\r\nAmbient=" + std::to_string(int(c.ambient)) +
                "\r\nPixelRate=2000000\r\nFocalLength=2000\r\nStarDensity=150000\r\nHotPixels=0\r\n";
    }
    return text;
}

void PrepareHome(const std::string& home)
{
    std::filesystem::create_directories(home + "set");
    std::filesystem::create_directories(home + "config");
    std::ofstream(home + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(home + "set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond()
        << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    std::ofstream(home + "set/simcamera.ini", std::ios::binary) << SimCameraIni();
}

// fitsverify, astropy and the sky on each camera's image; "" when all hold.
std::string CheckImages(const std::string& images, const std::string& name, const std::string& report)
{
    std::string command = std::string(TARVELO_PYTHON3_EXE) + " " + TARVELO_MULTI_CAMERA_CHECK + " " +
                          TARVELO_FITSVERIFY_EXE;
    for (int i = 0; i < 2; ++i)
        command += " '" + images + std::to_string(i) + "/" + name + ":" + std::to_string(kChips[i].width) + ":" +
                   std::to_string(kChips[i].rows) + ":" + kChips[i].serial + "'";
    command += " > '" + report + "' 2>&1";
    const int status = std::system(command.c_str());
    return status == 0 ? std::string() : Read(report) + " (status " + std::to_string(status) + ")";
}

// What every run leaves: each camera's image with its settings file,
// set/lastfile.ini naming camera 1's image, and no empty file of the name
// beside the cameras' folders (it marks the name only while the image runs).
void ExpectFiles(const std::string& home, const std::string& images, const std::string& name)
{
    EXPECT_FALSE(std::filesystem::exists(images + name));
    for (int i = 0; i < 2; ++i) {
        const std::string stem = images + std::to_string(i) + "/" + name.substr(0, name.rfind('.'));
        EXPECT_TRUE(std::filesystem::exists(stem + ".fit")) << stem;
        EXPECT_TRUE(std::filesystem::exists(stem + ".ini")) << stem;
    }
    EXPECT_EQ(Read(home + "set/lastfile.ini"), images + "1/" + name + std::string(1, '\0'));
}

TEST(MultiCameraEndToEnd, WindowSession)
{
    App();
    std::filesystem::remove_all(Output() + "home");
    std::filesystem::remove_all(Output() + "images");
    const std::string home = Output() + "home/";
    const std::string images = Output() + "images/";
    PrepareHome(home);
    std::filesystem::create_directories(images);
    setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
    platform::SetProgramFolder(home);
    core::SetCommandLine(std::vector<std::string>{"tarvelo"});
    driver::ResetSimulation();  // the driver reads home/set/simcamera.ini
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped(notifier);
    core::InterpreterActive = 0;
    CameraFound = 0;

    auto windows = std::make_unique<ProgramWindows>();
    TForm_CCD_control& main = windows->Main();
    Sett1->DeviceType = sbig::kDeviceUsb;
    main.show();
    // The start-up's timers, run now (each stops itself).
    main.Timer1Timer();
    main.Timer2Timer();
    ASSERT_EQ(CameraFound, 1);  // the single-camera link stands at first
    TSetting& s = *Sett1;
    s.UseFit = 1;
    s.SaveAlwaysIniFile = 1;
    s.InitialDir = Output() + "images";
    s.CreateNewDir = 0;
    s.ExposureTimeStandardImage = 1.0L;
    s.DarkOrLight = 1;
    s.PlanetaryModeYesNo = 0;
    s.ReadOutMode = 0;
    s.ImagingOrTrackingCCD = 0;
    s.EnableBreak = 0;
    s.ViewControlImageNegative = 0;
    s.FreezeCooler = 1;
    s.CopyFiles = 0;
    s.AutoGrabNumberOfImages = 1;

    main.findChild<QAction*>("N27")->trigger();
    ASSERT_NE(FormMultiCamera, nullptr);
    ASSERT_TRUE(FormMultiCamera->isVisible());
    auto click = [](const char* name) { FormMultiCamera->findChild<QPushButton*>(name)->click(); };
    click("Button4");
    click("Button1");
    EXPECT_EQ(CameraFound, 0);  // the set has taken over
    click("Button2");
    notifier.QueueInput("on");
    notifier.QueueInput("-5.0");
    click("Button7");
    click("Button8");
    notifier.QueueFile(images + "m57.fit");
    click("Button9");
    // The window goes on at once: the image is taken on its read-out thread.
    ASSERT_TRUE(ImageReadoutRunning());
    // Closing the program now waits for the end of the cameras' image.
    main.close();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(main.CloseAfterImage());
    for (int i = 0; i < 600 && !FormMultiCamera->Label2->isVisible(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(50);
    }
    ASSERT_TRUE(FormMultiCamera->Label2->isVisible());
    EXPECT_FALSE(main.isVisible());  // the close followed the image's end
    QCoreApplication::processEvents();
    FormMultiCamera->grab().save(QString::fromStdString(Output() + "window.png"));

    std::vector<std::string> log;
    for (int i = 0; i < FormMultiCamera->ListBox1->count(); ++i)
        log.push_back(FormMultiCamera->ListBox1->item(i)->text().toStdString());
    ASSERT_GE(log.size(), 20u);
    EXPECT_EQ(log[0], " USB qurryed ");
    EXPECT_EQ(log[1], " Handles received ");
    EXPECT_EQ(log[4], "Number of Cameras found:2");
    EXPECT_EQ(log[9], "  serialNumber:SER0");
    EXPECT_EQ(log[14], " Temperature regulation for all cameras set to: on -5.0");
    EXPECT_EQ(log.back(), "Image started");
    for (const auto& text : notifier.Texts())
        EXPECT_EQ(text.find(" Error :  "), std::string::npos) << text;

    ExpectFiles(home, images, "m57.fit");
    windows.reset();
    driver::ResetSimulation();
    EXPECT_EQ(CheckImages(images, "m57.fit", Output() + "check.txt"), "");
}

TEST(MultiCameraEndToEnd, CommandFile)
{
    const std::string root = Output() + "script/";
    std::filesystem::remove_all(root);
    const std::string home = root + "home/";
    const std::string images = root + "images/";
    PrepareHome(home);
    std::ofstream(root + "cameras.txt") << "// two cameras, one image of both\r\n"
                                           "SettingsChange UseFit 1\r\n"
                                           "SettingsChange SaveAlwaysIniFile 1\r\n"
                                           "SettingsChange \"CreateNewDir\" 0\r\n"
                                           "SettingsChange PlanetaryModeYesNo 0\r\n"
                                           "SetInitialDir \"" + root + "images\"\r\n"
                                           "SetFileNameNextImage m58\r\n"
                                           "SetExposureTimeStandardImage 1\r\n"
                                           "SetLightFrame\r\n"
                                           "QuerryUSB\r\n"
                                           "GetHandels\r\n"
                                           "SetTempRegMultiCameras on -5\r\n"
                                           "var image = TakeMultiCameraImage\r\n"
                                           "ShutDownAll\r\n"
                                           "ShowTestMessage1 image\r\n"
                                           "ExitProgram\r\n";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("TARVELO_UNATTENDED", "1", 1);
        setenv("XDG_CONFIG_HOME", (home + "config").c_str(), 1);
        if (!freopen((root + "stderr.txt").c_str(), "w", stderr) || !freopen((root + "stdout.txt").c_str(), "w", stdout))
            _exit(126);
        std::vector<std::string> args = {TARVELO_EXE, "--home", home, "LoadCommandFile", root + "cameras.txt"};
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    const int status = test_support::WaitForChildExit(pid, 1800);
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    ASSERT_EQ(status, 0) << Read(root + "stderr.txt");
    const std::string err = Read(root + "stderr.txt");
    EXPECT_EQ(err.find("Script error"), std::string::npos) << err;
    // The start-up's single-camera link on the default device finds no
    // camera; the set's own steps report nothing.
    for (const char* step : {"search for USB cameras", "Trying to", "open the device", "ReadStandardImage"})
        EXPECT_EQ(err.find(step), std::string::npos) << step << "\n" << err;
    // The line's answer names the cameras' files, one per camera folder.
    EXPECT_NE(err.find(images + "0/m58.fit , " + images + "1/m58.fit"), std::string::npos) << err;
    ExpectFiles(home, images, "m58.fit");
    EXPECT_EQ(CheckImages(images, "m58.fit", root + "check.txt"), "");
}

} // namespace
