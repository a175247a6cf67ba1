#include "app/main_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "camera/filters.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: a QApplication torn down among the static objects at
    // exit would outlive parts of Qt it still needs.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Read(const std::string& path)
{
    std::string bytes;
    core::LoadBytes(path, bytes);
    return bytes;
}

class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder_ = std::string(TARVELO_TEST_OUTPUT) + "/MainWindow." + info->name() + "/";
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_ + "config");
        setenv("XDG_CONFIG_HOME", (folder_ + "config").c_str(), 1);
        platform::SetProgramFolder(folder_);
        platform::InstallNotifier(&notifier);
        screenSaver.SetDelaySeconds(300);
        platform::InstallScreenSaver(&screenSaver);
        core::InterpreterActive = 0;
        CameraFound = 0;

        driver::CameraConfig camera;
        camera.devices = {"LPT1", "USB"};
        camera.wheels = {3};
        camera.wheelsSet = true;
        camera.timing.wheelStepTime = 0.0;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
    }
    void TearDown() override
    {
        window.reset();
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    // A program folder that has been set up before (no first-start
    // question), with a clock that need not measure the CPU again.
    void PreparedFolder()
    {
        std::filesystem::create_directories(folder_ + "set");
        std::ofstream(folder_ + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(folder_ + "set/SettingsTime.ini")
            << "FrequencyCPU=1000000000\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    }
    void Start(std::vector<std::string> arguments = {"tarvelo"})
    {
        core::SetCommandLine(arguments);
        window = std::make_unique<TForm_CCD_control>();
    }
    QString Panel(int bar, int panel)
    {
        auto* label = window->findChild<QLabel*>(QString("StatusBar%1Panel%2").arg(bar).arg(panel));
        return label ? label->text() : QString("<none>");
    }

    std::string Label(const char* name) { return window->findChild<QLabel*>(name)->text().toStdString(); }
    void Click(const char* name) { window->findChild<QPushButton*>(name)->click(); }

    std::string folder_;
    platform::RecordingNotifier notifier;
    platform::FakeScreenSaver screenSaver;
    std::unique_ptr<TForm_CCD_control> window;
};

TEST_F(MainWindow, CreatesAndFreesTheSharedObjectsInTheProgramsOrderAndSavesAtTheEnd)
{
    PreparedFolder();
    Start();
    EXPECT_EQ(window->CreationOrder,
              (std::vector<std::string>{"TimerTrace", "InterpreterErrors", "MainTimeDate", "TemperatureClass1",
                                        "FileInfo1", "ExtList", "Sett1", "SettFastFocus", "SettFastSearch",
                                        "SharedIniFile", "Filters1"}));
    EXPECT_EQ(window->CreationIncomplete, 0);
    EXPECT_EQ(Panel(1, 0), "Driver not found");
    EXPECT_EQ(Panel(1, 1), "Camera not found");
    EXPECT_EQ(Panel(2, 0), "  Filter:");
    EXPECT_EQ(Panel(2, 4), "None");
    EXPECT_EQ(window->windowTitle(), "Tarvelo");
    Sett1->Observer = "kept at exit";

    TForm_CCD_control* w = window.release();
    delete w;
    EXPECT_EQ(Sett1, nullptr);
    EXPECT_EQ(core::MainTimeDate, nullptr);
    EXPECT_EQ(Filters1, nullptr);
    EXPECT_EQ(FileInfo1, nullptr);
    EXPECT_NE(Read(folder_ + "set/settings.ini").find("Observer=kept at exit"), std::string::npos);
    EXPECT_NE(Read(folder_ + "set/MainTempSett.ini").find("Observer=kept at exit"), std::string::npos);
    EXPECT_NE(Read(folder_ + "set/SettingsTime.ini").find("FrequencyCPU="), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "set/FilterCFW10.ini"));
    const std::string log = Read(folder_ + "set/ProgramMessage.ini");
    EXPECT_EQ(log.rfind(" Started: ", 0), 0u);
    EXPECT_NE(log.find("\n Exit   : "), std::string::npos);
}

TEST_F(MainWindow, StartupTimersLinkTheSimulatedCamera)
{
    PreparedFolder();
    Start();
    window->show();
    EXPECT_EQ(window->StartupTimerStarted, 1);
    EXPECT_TRUE(window->findChild<QTimer*>("Timer1")->isActive());
    window->FormActivate();  // a second activation starts nothing new
    window->Timer1Timer();
    EXPECT_FALSE(window->findChild<QTimer*>("Timer1")->isActive());
    EXPECT_EQ(Panel(1, 0), "Driver open");
    EXPECT_EQ(Panel(1, 1), " Camera found: ST-7");
    EXPECT_EQ(Panel(1, 2), "CCD-Info read");
    EXPECT_FALSE(window->findChild<QLabel*>("Label12")->isVisible());
    EXPECT_TRUE(window->findChild<QTimer*>("Timer2")->isActive());
    window->Timer2Timer();
    window->Timer2Timer();
    EXPECT_EQ(window->StartupScriptDone, 1);
    ASSERT_EQ(core::TimerTrace->Count(), 3);
    EXPECT_EQ((*core::TimerTrace)[0].rfind("TForm_CCD_control::Timer1Timer(TObject *Sender)", 0), 0u);
    EXPECT_EQ((*core::TimerTrace)[2].rfind("TForm_CCD_control::Timer2Timer(TObject *Sender)", 0), 0u);
    EXPECT_TRUE(notifier.Calls().empty());

    // The filter menu reaches the wheel.
    window->findChild<QAction*>("Green3")->trigger();
    EXPECT_EQ(Panel(2, 4), "Green");
    EXPECT_EQ(Sett1->FilterCFW, "Green");

    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const std::string png = std::string(TARVELO_TEST_OUTPUT) + "/MainWindow.StartupTimersLinkTheSimulatedCamera/main_window.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(png)));
    EXPECT_TRUE(std::filesystem::exists(png));

    window->close();
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_CLOSE_DRIVER), 1);
}

struct HiddenCase {
    std::vector<std::string> arguments;
    bool hidden;
};

class HiddenMode : public MainWindow, public ::testing::WithParamInterface<HiddenCase> {};

TEST_P(HiddenMode, VaxorShowsTheTestControlsAndIsLogged)
{
    PreparedFolder();
    Start(GetParam().arguments);
    const bool on = GetParam().hidden;
    EXPECT_EQ(window->HiddenMode(), on);
    for (const char* name : {"Button14", "Button34", "Button42", "Button50", "Button53"})
        EXPECT_EQ(window->findChild<QPushButton*>(name)->isVisibleTo(window.get()), on) << name;
    EXPECT_EQ(window->findChild<QAction*>("Test1Action")->isVisible(), on);
    EXPECT_EQ(window->findChild<QAction*>("Openmanycameras1")->isVisible(), on);
    EXPECT_EQ(Read(folder_ + "set/ProgramMessage.ini").find("\n    vaxor \n") != std::string::npos, on);
}

INSTANTIATE_TEST_SUITE_P(Switch, HiddenMode,
                         ::testing::Values(HiddenCase{{"tarvelo", "vaxor"}, true},
                                           HiddenCase{{"vaxor"}, true},
                                           HiddenCase{{"tarvelo", "VAXOR"}, false},
                                           HiddenCase{{"tarvelo"}, false}));

TEST_F(MainWindow, LoadCommandFileAsTheLastWordIsIgnored)
{
    PreparedFolder();
    Start({"tarvelo", "LoadCommandFile"});
    EXPECT_EQ(core::InterpreterActive, 0);
    window->Timer2Timer();
    EXPECT_EQ(Read(folder_ + "set/ProgramMessage.ini").find("Load command file"), std::string::npos);
    window.reset();

    Start({"tarvelo", "LoadCommandFile", "a.txt", "LoadCommandFile", "b.txt"});
    EXPECT_EQ(core::InterpreterActive, 1);
    window->Timer2Timer();
    const std::string log = Read(folder_ + "set/ProgramMessage.ini");
    EXPECT_NE(log.find(" Load command file and start interpreter: b.txt\n"), std::string::npos);
    EXPECT_EQ(log.find("a.txt"), std::string::npos);
    EXPECT_NE(log.find(" No command interpreter present, command file not run: b.txt\n"), std::string::npos);
}

TEST_F(MainWindow, FirstStartCreatesTheProgramFolderAndAsksForUsb)
{
    notifier.QueueAnswer(platform::IDYES);
    Start();
    EXPECT_EQ(window->FirstStart, 1);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Are you using an USB camera ? "});
    EXPECT_EQ(Sett1->DeviceType, 0x7F00);
    EXPECT_EQ(Sett1->PortBaseAddress, 0);
    EXPECT_EQ(Sett1->PortBaseAddressNumber, -1);
    for (const char* file : {"t1.ini", "set/settings.ini", "set/SettingsTime.ini", "set/ProgramMessage.ini"})
        EXPECT_TRUE(std::filesystem::exists(folder_ + file)) << file;
    window.reset();

    notifier.Clear();
    Start();
    EXPECT_EQ(window->FirstStart, 0);
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(Sett1->DeviceType, 0x7F00);  // the answer was kept
}

TEST_F(MainWindow, ScreenSaverIsShownSwitchedAndGivenBackAtExit)
{
    PreparedFolder();
    Start();
    EXPECT_EQ(window->ScreenSaverWasActive, 1);
    EXPECT_EQ(Label("Label10"), "Screensaver is active");
    EXPECT_EQ(Label("Label11"), "Screensaver delay time = 300");

    Click("Button27");
    EXPECT_EQ(Label("Label10"), "Screensaver is turned off");
    Click("Button28");
    EXPECT_EQ(Label("Label10"), "Screensaver is active");
    Click("Button27");
    EXPECT_EQ(window->ShowScreenSaverState(), 0);

    window.reset();
    EXPECT_EQ(screenSaver.Calls(), (std::vector<std::string>{"Inhibit", "UnInhibit", "Inhibit", "UnInhibit"}));
}

TEST_F(MainWindow, WithoutAScreenSaverServiceTheLabelsSaySoAndTheStartGoesOn)
{
    PreparedFolder();
    screenSaver.SetProblem(platform::kNoSessionBus);
    screenSaver.SetDelaySeconds(std::nullopt);
    Start();
    EXPECT_EQ(Label("Label10"), "Screensaver: no session bus");
    EXPECT_EQ(Label("Label11"), "Screensaver delay time = unknown");
    Click("Button27");
    EXPECT_EQ(Label("Label10"), "Screensaver: no session bus");
    window->show();
    window->Timer1Timer();
    EXPECT_EQ(Panel(1, 0), "Driver open");
    window.reset();
    EXPECT_TRUE(screenSaver.Calls().empty());
    EXPECT_TRUE(notifier.Calls().empty());
}

// The clock measures the CPU frequency while it loads its settings (here on
// a virtual counter, so the seconds of the measurement pass at once).
class ClockMeasurement : public MainWindow {
protected:
    void SetUp() override
    {
        MainWindow::SetUp();
        std::filesystem::create_directories(folder_ + "set");
        std::ofstream(folder_ + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(folder_ + "set/SettingsTime.ini")
            << "FrequencyCPU=10000000\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=0\r\n";
        Start();
        window->show();
        // A zero timer runs whenever the window lets events through.
        QObject::connect(&sampler, &QTimer::timeout, [this] {
            if (window->MeasuringClock())
                samplesWhileMeasuring.push_back(window->findChild<QLabel*>("Label12")->isVisible());
        });
        sampler.start(0);
    }
    void TearDown() override
    {
        sampler.stop();
        window.reset();  // the clock reads the virtual counter to the end
        MainWindow::TearDown();
    }

    platform::VirtualCounter counter;
    platform::ScopedCounter useCounter{counter};
    QTimer sampler;
    std::vector<bool> samplesWhileMeasuring;
};

TEST_F(ClockMeasurement, TheWindowShowsTheWaitLabelAndPaintsWhileTheClockMeasures)
{
    window->Timer1Timer();
    ASSERT_GT(samplesWhileMeasuring.size(), 10u);
    EXPECT_TRUE(std::all_of(samplesWhileMeasuring.begin(), samplesWhileMeasuring.end(), [](bool v) { return v; }));
    EXPECT_FALSE(window->MeasuringClock());
    EXPECT_EQ(Panel(1, 1), " Camera found: ST-7");
    EXPECT_FALSE(window->findChild<QLabel*>("Label12")->isVisible());
}

TEST_F(ClockMeasurement, AClosingAskedForDuringTheMeasurementWaitsForItsEnd)
{
    bool stillOpen = false;
    QTimer::singleShot(0, window.get(), [&] {
        window->close();
        stillOpen = window->isVisible();
    });
    window->Timer1Timer();
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(window->isVisible());
    // The start-up ends there: the driver is not opened for a program that is ending.
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_OPEN_DRIVER), 0);
}

TEST_F(MainWindow, HelpCommandsAndF1OpenTheHelpWindow)
{
    PreparedFolder();
    std::filesystem::create_directories(folder_ + "help/tarvl1");
    std::filesystem::create_directories(folder_ + "help/script");
    std::ofstream(folder_ + "help/tarvl1/index.htm") << "<html><head><title>Tarvelo index</title></head></html>";
    std::ofstream(folder_ + "help/script/TarveloScript.htm") << "<html><head><title>TarveloScript</title></head></html>";
    Start();
    auto helpWindow = [] () -> QWidget* {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "HelpWindow" && w->isVisible())
                return w;
        return nullptr;
    };
    auto closeHelp = [&] {
        if (QWidget* w = helpWindow())
            w->close();
    };

    struct Way {
        const char* name;
        std::function<void()> ask;
        QString title;
    };
    const Way ways[] = {
        {"Help menu", [&] { window->findChild<QAction*>("Help2")->trigger(); }, "Tarvelo index"},
        {"Help button", [&] { Click("Button23"); }, "Tarvelo index"},
        {"F1", [&] { emit window->findChild<QShortcut*>("HelpShortcut")->activated(); }, "Tarvelo index"},
        {"script help", [&] { window->findChild<QAction*>("HelpTarveloScript1")->trigger(); }, "TarveloScript"},
    };
    for (const Way& way : ways) {
        closeHelp();
        way.ask();
        QWidget* shown = helpWindow();
        ASSERT_NE(shown, nullptr) << way.name;
        EXPECT_EQ(shown->windowTitle(), way.title) << way.name;
    }
    bool callHelp = true;
    EXPECT_TRUE(window->ApplicationHelp(0, 1531, callHelp));
    EXPECT_FALSE(callHelp);
    closeHelp();
}

} // namespace
