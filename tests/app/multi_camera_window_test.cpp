// "Multi camera mode" on two simulated cameras: what each button does and
// writes into its log, the refusals that leave the log alone, the image
// started from the window and ended ready, and the script
// operations, which write nothing into the log.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/image_run.h"
#include "app/multi_camera_image.h"
#include "app/multi_camera_window.h"
#include "camera/link_control.h"
#include "camera/multi_camera.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/image_hold.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "imagefiles/file_info.h"
#include "platform/counter.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/app/program_fixture.h"
#include "tests/camera/image_running.h"

namespace {

class MultiCameraWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        folder = test_support::PreparedProgramFolder();
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        core::StopFlag = 0;
        ImageInProgress = 0;
        CameraFound = 0;
        system.SetLocalNow(test_support::Calendar(2009, 4, 26, 21, 30, 5), 0);
        clock = std::make_unique<core::TimeDate>(counter, system);
        core::MainTimeDate = clock.get();
        Sett1 = &settings;
        FileInfo1 = &info;
        TemperatureClass1 = &cooler;
        settings.InitialDir = folder + "images";
        settings.CreateNewDir = 0;
        settings.UseFit = 1;
        settings.ExposureTimeStandardImage = 1.0L;
        settings.ViewControlImageNegative = -1;
        settings.EnableBreak = 0;

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig first, second;
        first.devices = second.devices = {"USB"};
        first.serial = "SER0";
        second.serial = "SER1";
        first.imagingWidth = 64;
        first.imagingHeight = 16;
        second.imagingWidth = 80;
        second.imagingHeight = 12;
        first.cooler.ambientC = 20.0;
        second.cooler.ambientC = 0.0;
        config.cameras = {first, second};
        driver::ConfigureSimulation(config);
        SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
        window = std::make_unique<TFormMultiCamera>();
    }
    void TearDown() override
    {
        window.reset();
        driver::ResetSimulation();
        TemperatureClass1 = nullptr;
        FileInfo1 = nullptr;
        Sett1 = nullptr;
        core::MainTimeDate = nullptr;
        core::InterpreterErrors = nullptr;
        ImageInProgress = 0;
    }

    std::vector<std::string> Log() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < window->ListBox1->count(); ++i)
            lines.push_back(window->ListBox1->item(i)->text().toStdString());
        return lines;
    }
    QPushButton* Button(const char* name) { return window->findChild<QPushButton*>(name); }
    void OpenBoth()
    {
        window->Button4Click();
        window->Button1Click();
        window->ListBox1->clear();
    }

    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped{notifier};
    platform::VirtualCounter counter{10'000'000, 1'000'000};
    platform::ScopedCounter scopedCounter{counter};
    platform::FakeSystemClock system;
    core::StringList errors;
    std::string folder;
    std::unique_ptr<core::TimeDate> clock;
    TSetting settings;
    TFileInfo info;
    TTemperatureClass cooler;
    std::unique_ptr<TFormMultiCamera> window;
};

TEST_F(MultiCameraWindowTest, ControlsCarryTheirCaptions)
{
    const std::pair<const char*, const char*> captions[] = {
        {"Button4", "Query USB, add all USB cameras  "}, {"Button3", "Add one Camera"},
        {"Button1", "Get Handles of all Cameras"},        {"Button2", "Show Information"},
        {"Button5", "Change active Camera "},             {"Button9", "Start Image"},
        {"Button10", "Hide"},                             {"Button11", "Help"},
        {"Button7", "Set Temperature Regulation to all "}, {"Button8", "Query Temperature "},
        {"Button6", "Shut down all"},
    };
    for (const auto& [name, caption] : captions) {
        ASSERT_NE(Button(name), nullptr) << name;
        EXPECT_EQ(Button(name)->text().toStdString(), caption);
        EXPECT_TRUE(Button(name)->isEnabled());
    }
    EXPECT_EQ(window->windowTitle().toStdString(), "Multi camera");
    EXPECT_EQ(window->Label1->text().toStdString(), "image in progress ");
    EXPECT_EQ(window->Label2->text().toStdString(), "ready ");
    EXPECT_FALSE(window->Label1->isVisibleTo(window.get()));
}

TEST_F(MultiCameraWindowTest, QueryOpenInformationAndTemperaturesAreLogged)
{
    window->Button4Click();
    window->Button1Click();
    window->Button2Click();
    notifier.QueueInput("on");
    notifier.QueueInput("-5.5");
    window->Button7Click();
    window->Button8Click();
    const std::vector<std::string> expected = {
        " USB qurryed ",
        " Handles received ",
        " ---------------------------",
        " Show Information ",
        "Number of Cameras found:2",
        " Information related to cameras added by \" QuerryUSB, add all USB cameras  \" ",
        "  Camera:0",
        "  Type Nr:" + std::to_string(window->Cameras().GetCamera(0).UsbInfo.cameraType),
        "  Name:SBIG ST-7 Dual CCD Camera",
        "  serialNumber:SER0",
        "  Camera:1",
        "  Type Nr:" + std::to_string(window->Cameras().GetCamera(1).UsbInfo.cameraType),
        "  Name:SBIG ST-7 Dual CCD Camera",
        "  serialNumber:SER1",
        " Temperature regulation for all cameras set to: on -5.5",
        "Number of Cameras found:2",
    };
    const auto log = Log();
    ASSERT_EQ(log.size(), expected.size() + 6);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(log[i], expected[i]) << i;
    EXPECT_EQ(log[16], "  Camera:0");
    EXPECT_TRUE(log[17].starts_with("  CCD temperature: "));
    EXPECT_TRUE(log[18].starts_with("  Power: "));
    EXPECT_EQ(log[19], "  Camera:1");
    // The two cameras stand in different ambient air.
    EXPECT_NE(log[17], log[20]);
    EXPECT_EQ(window->Cameras().GetCamera(1).Cooler.RegulationMode(), sbig::kRegulationOn);
}

TEST_F(MultiCameraWindowTest, AddingByHandTakesTheTextsAsTheyAre)
{
    struct Case {
        const char* device;
        const char* base;
        uint16_t expectedDevice;
        uint16_t expectedBase;
    };
    for (const Case c : {Case{"eth", "", 0x7F01, 0}, Case{"USB1", "0", 0, 0}, Case{"lpt2", "888", 2, 888}}) {
        notifier.QueueInput(c.device);
        notifier.QueueInput(c.base);
        notifier.QueueInput("192.168.0.7");
        window->Button3Click();
        const OneCamera& camera = window->Cameras().GetCamera(window->Cameras().CameraCount() - 1);
        EXPECT_EQ(camera.Device.deviceType, c.expectedDevice) << c.device;
        EXPECT_EQ(camera.Device.lptBaseAddress, c.expectedBase) << c.device;
        EXPECT_EQ(camera.Device.ipAddress, 0xC0A80007u) << c.device;
        EXPECT_EQ(Log().back(), std::string("Camera added: ") + c.device + " " + c.base + " 192.168.0.7");
    }
}

TEST_F(MultiCameraWindowTest, RefusedAnswersLeaveTheLogAndTheDriverAlone)
{
    // The default "0" on an empty set.
    window->Button5Click();
    EXPECT_TRUE(Log().empty());
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_EQ(notifier.Texts().back(), "List index out of bounds (0)");

    OpenBoth();
    const auto sent = driver::CurrentSimDriver().Reached().size();
    notifier.QueueInput("one");
    window->Button5Click();
    notifier.QueueInput("on");
    notifier.QueueInput("cold");
    window->Button7Click();
    EXPECT_TRUE(Log().empty());
    EXPECT_EQ(driver::CurrentSimDriver().Reached().size(), sent);

    notifier.QueueInput("1");
    window->Button5Click();
    EXPECT_EQ(Log().back(), " Active camera changed to: 1");
    EXPECT_EQ(driver::CurrentSimDriver().CurrentHandle(), window->Cameras().GetCamera(1).Handle);
}

// While an image is being taken every step that would change the cameras
// is refused before its questions, the notice naming it, and its log line
// says so; a step the driver refuses (an image owns the camera) is logged as
// refused too, never as done. The script's operations fail with that text.
TEST_F(MultiCameraWindowTest, RefusedStepsAreLoggedAsRefusedNamingTheStep)
{
    OpenBoth();
    const short handle = driver::CurrentSimDriver().CurrentHandle();
    const int regulation = window->Cameras().GetCamera(1).Cooler.RegulationMode();
    const auto before = window->Cameras().CameraCount();
    const auto sent = driver::CurrentSimDriver().Reached().size();
    int swept = 0;
    {
        camera_test::ImageRunning image;
        // Every step of the window's table that changes the cameras or
        // their set.
        for (const TFormMultiCamera::Step& step : TFormMultiCamera::Steps()) {
            if (!step.changesCameras) continue;
            SCOPED_TRACE(step.control);
            ++swept;
            window->ListBox1->clear();
            notifier.Clear();
            Button(step.control)->click();
            const std::string name = TFormMultiCamera::StepName(step);
            EXPECT_EQ(Log(), std::vector<std::string>{" " + name + " refused: an image is being taken "});
            EXPECT_EQ(notifier.Texts(), std::vector<std::string>{core::ImageBeingTakenNotice(name)});
        }
        EXPECT_EQ(driver::CurrentSimDriver().Reached().size(), sent);
        EXPECT_EQ(window->Cameras().CameraCount(), before);
        // The image's hold refuses the script's operations as well.
        EXPECT_THROW(window->ChangeCamera(1), std::runtime_error);
        EXPECT_THROW(window->SetTempRegulation(true, -5), std::runtime_error);
        EXPECT_THROW(window->ShutDownAll(), std::runtime_error);
        EXPECT_THROW(window->QueryUSB(), std::runtime_error);
        EXPECT_THROW(window->AddCamera("usb", 0, ""), std::runtime_error);
        EXPECT_EQ(driver::CurrentSimDriver().Reached().size(), sent);
        EXPECT_EQ(window->Cameras().CameraCount(), before);
    }
    EXPECT_GE(swept, 6);
    // Without the hold's word, the driver itself refuses: still no "changed".
    window->ListBox1->clear();
    notifier.Clear();
    platform::SetCameraOwned(true);
    notifier.QueueInput("1");
    window->Button5Click();
    platform::SetCameraOwned(false);
    EXPECT_EQ(Log(), std::vector<std::string>{" Change active Camera to 1 refused: an image holds the camera "});
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_EQ(notifier.Texts().back(), core::ImageBeingTakenNotice("Change active Camera"));

    EXPECT_EQ(driver::CurrentSimDriver().CurrentHandle(), handle);
    EXPECT_EQ(window->Cameras().GetCamera(1).Cooler.RegulationMode(), regulation);

    // A start while another image runs says so in the log, not "Image started".
    window->ListBox1->clear();
    ImageInProgress = 1;
    Button("Button9")->click();
    ImageInProgress = 0;
    EXPECT_EQ(Log(), std::vector<std::string>{" Start Image refused: an image is being taken "});
}

// "Query Temperature " logs what each camera answered now; a camera it
// could not ask (not opened, or an image holds the driver) is logged as not
// read, saying why, never with a value no camera gave.
TEST_F(MultiCameraWindowTest, QueryTemperatureLogsNoValueForACameraNotAsked)
{
    window->Button4Click();
    window->ListBox1->clear();
    window->Button8Click();
    EXPECT_EQ(Log(), (std::vector<std::string>{
                         "Number of Cameras found:2",
                         "  Camera:0",
                         "  CCD temperature: not read: the camera is not opened",
                         "  Power: not read: the camera is not opened",
                         "  Camera:1",
                         "  CCD temperature: not read: the camera is not opened",
                         "  Power: not read: the camera is not opened",
                     }));
    window->Button1Click();
    window->ListBox1->clear();
    // The driver refuses the switch to a camera: an image owns it.
    platform::SetCameraOwned(true);
    window->Button8Click();
    platform::SetCameraOwned(false);
    const auto log = Log();
    ASSERT_EQ(log.size(), 7u);
    for (int line : {2, 3, 5, 6})
        EXPECT_NE(log[line].find(": not read: refused: an image holds the camera"), std::string::npos) << log[line];
}

// The text of a cut image wraps in the window rather than widening it.
TEST_F(MultiCameraWindowTest, ALongResultWrapsWithinTheWindow)
{
    window->show();
    const int width = window->width();
    window->Label2->setText(QString(" Image ") + QString(300, 'x') + " is not whole (stopped at 4 of 16 lines) ");
    window->Label2->setVisible(true);
    QApplication::processEvents();
    EXPECT_LE(window->width(), width);
    EXPECT_LE(window->minimumSizeHint().width(), width);
}

TEST_F(MultiCameraWindowTest, OnInAnotherCaseSwitchesTheRegulationOff)
{
    OpenBoth();
    notifier.QueueInput("On");
    notifier.QueueInput("-3");
    window->Button7Click();
    EXPECT_EQ(window->Cameras().GetCamera(0).Cooler.RegulationMode(), sbig::kRegulationOff);
    EXPECT_EQ(Log().back(), " Temperature regulation for all cameras set to: On -3");
}

TEST_F(MultiCameraWindowTest, ACancelledSaveDialogGivesTheButtonBackAtOnce)
{
    OpenBoth();
    notifier.QueueFile("", false);
    window->Button9Click();
    EXPECT_TRUE(Button("Button9")->isEnabled());
    EXPECT_EQ(Log(), std::vector<std::string>{"Image started"});
    EXPECT_EQ(ImageInProgress, 0);
}

// Without an event loop (no read-out thread) the image is taken at once,
// on the settings of its start; the window ends ready.
TEST_F(MultiCameraWindowTest, StartImageTakesTheImageAndEndsReady)
{
    OpenBoth();
    int ended = 0;
    window->ImageEnded = [&] { ++ended; };
    notifier.QueueFile(folder + "images/m42.fit");
    window->Button9Click();
    EXPECT_EQ(Log(), std::vector<std::string>{"Image started"});
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(Button("Button9")->isEnabled());
    EXPECT_FALSE(window->Label1->isVisibleTo(window.get()));
    EXPECT_TRUE(window->Label2->isVisibleTo(window.get()));
    EXPECT_TRUE(std::filesystem::exists(folder + "images/0/m42.fit"));
    EXPECT_TRUE(std::filesystem::exists(folder + "images/1/m42.fit"));
    EXPECT_EQ(ImageInProgress, 0);
    // What the image itself set comes back to the program's settings.
    EXPECT_EQ(settings.KindOfImage, 4);
}

// A set whose image was cut (here by a read error of the camera: an Esc
// ends the read the same way) does not say "ready" like a whole one.
TEST_F(MultiCameraWindowTest, ACutImageSaysSoWhereAWholeOneSaysReady)
{
    OpenBoth();
    driver::FaultRule rule;
    rule.command = sbig::CC_READOUT_LINE;
    rule.call = 5;
    rule.error = sbig::CE_TX_TIMEOUT;
    driver::CurrentSimDriver().AddFault(rule);
    notifier.QueueFile(folder + "images/cut.fit");
    window->Button9Click();
    EXPECT_TRUE(window->Label2->isVisibleTo(window.get()));
    const std::string shown = window->Label2->text().toStdString();
    EXPECT_NE(shown, "ready ");
    EXPECT_NE(shown.find("stopped at 4 of"), std::string::npos) << shown;
    EXPECT_FALSE(std::filesystem::exists(folder + "images/cut.fit"));
}

TEST_F(MultiCameraWindowTest, ScriptOperationsWriteNothingIntoTheLog)
{
    window->QueryUSB();
    window->AddCamera("usb2", 0, "10.0.0.1");
    // The third camera is the second one again, whose device another
    // handle has: the line fails saying which camera and why.
    try {
        window->OpenAllCameras();
        ADD_FAILURE() << "a camera that could not be opened read as opened";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "GetHandels failed: camera 2: the driver answered SHARE_ERROR ");
    }
    EXPECT_THROW(window->ChangeCamera(7), std::out_of_range);
    window->ChangeCamera(1);
    window->SetTempRegulation(true, -7.5);
    // The window's own boxes read a set point as the script's check does.
    EXPECT_EQ(SetPointOfText("-7,5"), -7.5);
    EXPECT_THROW(SetPointOfText("nan"), std::invalid_argument);
    settings.NextFileName = "script";
    {
        // As a script line's, whose image asks nothing.
        const core::TImageCallerScope script({true, true});
        EXPECT_EQ(window->TakeImage(), 0);
    }
    // The answer names each camera's file, not the pattern of their names.
    const std::string files = window->ImageFileName();
    EXPECT_NE(files.find(folder + "images/0/script.fit"), std::string::npos) << files;
    EXPECT_EQ(files.find(folder + "images/script.fit"), std::string::npos) << files;
    EXPECT_EQ(core::InterpreterActive, 0);
    window->ShutDownAll();
    EXPECT_TRUE(Log().empty());
    ASSERT_EQ(window->Cameras().CameraCount(), 3);
    EXPECT_EQ(window->Cameras().GetCamera(2).Device.deviceType, sbig::kDeviceUsb2);
}

TEST_F(MultiCameraWindowTest, ATakeWhoseFilesCannotBeMadeReadsNothing)
{
    OpenBoth();
    test_support::WriteBytes(folder + "images/1", "a file where a folder must go");
    const auto reads = driver::CurrentSimDriver().CallCount(sbig::CC_READOUT_LINE);
    EXPECT_EQ(window->TakeImage(), 1);
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_READOUT_LINE), reads);
}

} // namespace
