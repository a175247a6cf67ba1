#include "app/main_window.h"

#include <gtest/gtest.h>

#include "tests/event_pump.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/liveview/focus_mode_settings.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <cmath>
#include <functional>
#include <map>
#include <thread>
#include <chrono>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "app/acquisition_frame.h"
#include "app/image_run.h"
#include "app/drift_scan.h"
#include "app/priority.h"
#include "app/standard_image.h"
#include "camera/filters.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "imagefiles/header_rewrite.h"
#include "imagefiles/file_info.h"
#include "liveview/control_image_window.h"
#include "liveview/planet_frame.h"
#include "platform/notifier.h"
#include "platform/counter.h"
#include "platform/file_door.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "setup/settings_form.h"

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
        // A shortcut a first start is asked for stays in the test's folder.
        setenv("XDG_DESKTOP_DIR", (folder_ + "desktop").c_str(), 1);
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
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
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
    // A click that starts an image returns at its start: the image's end
    // (its files, its labels) comes from the event loop and is waited for.
    // A click while an image runs (refused, or a step beside it) is not,
    // nor the timed stare's, whose tests look at it while it exposes.
    void Click(const char* name)
    {
        const bool idle = ImageInProgress == 0;
        window->findChild<QPushButton*>(name)->click();
        if (idle && ImageInProgress != 0 && std::string(name) != "ButtonStandardImage") WaitForTheImageEnd();
    }
    // An image ends on its read-out thread: its end reaches the window
    // from the event loop.
    static void WaitForTheImageEnd() { EXPECT_TRUE(test_support::WaitForTheImageEnd()); }

    std::string folder_;
    platform::RecordingNotifier notifier;
    platform::FakeScreenSaver screenSaver;
    std::unique_ptr<TForm_CCD_control> window;
};

TEST_F(MainWindow, CreatesAndFreesTheSharedObjectsInTheProgramsOrderAndSavesAtTheEnd)
{
    PreparedFolder();
    const std::string clockSettings = Read(folder_ + "set/SettingsTime.ini");
    Start();
    EXPECT_EQ(window->CreationOrder,
              (std::vector<std::string>{"TimerTrace", "InterpreterErrors", "MainTimeDate", "TemperatureClass1",
                                        "FileInfo1", "ExtList", "EscBreak", "Sett1", "SettFastFocus",
                                        "SettFastSearch", "Priority1", "ViewLine", "SharedIniFile", "Filters1",
                                        "Guide"}));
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
    EXPECT_EQ(Priority1, nullptr);
    EXPECT_EQ(FileInfo1, nullptr);
    EXPECT_NE(Read(folder_ + "set/settings.ini").find("Observer=kept at exit"), std::string::npos);
    EXPECT_NE(Read(folder_ + "set/MainTempSett.ini").find("Observer=kept at exit"), std::string::npos);
    // The start-up never loaded the clock settings (Timer1 did not run), so
    // the exit leaves them as they were instead of writing a fresh clock's.
    EXPECT_EQ(Read(folder_ + "set/SettingsTime.ini"), clockSettings);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "set/FilterCFW10.ini"));
    const std::string log = Read(folder_ + "set/ProgramMessage.ini");
    EXPECT_EQ(log.rfind(" Started: ", 0), 0u);
    EXPECT_NE(log.find("\n Exit   : "), std::string::npos);
}

TEST_F(MainWindow, ADamagedSettingsFileIsNamedAtStartKeptAsideAndTheWorkingFileWins)
{
    PreparedFolder();
    std::ofstream(folder_ + "set/MainTempSett.ini") << "Observer=Alice\r\nNumberOfLinesToRead=4000\r\n";
    std::ofstream(folder_ + "set/settings.ini", std::ios::binary) << std::string("\0\0\0\0garbage", 11);
    Start();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    const std::string message = notifier.Texts()[0];
    EXPECT_NE(message.find(folder_ + "set/settings.ini: holds binary data"), std::string::npos) << message;
    EXPECT_NE(message.find("kept as " + folder_ + "set/settings.ini.damaged-"), std::string::npos) << message;
    EXPECT_EQ(Sett1->Observer, "Alice");
    EXPECT_EQ(Sett1->NumberOfLinesToRead, 4000);
    window.reset();
    EXPECT_NE(Read(folder_ + "set/settings.ini").find("Observer=Alice"), std::string::npos);
}

TEST_F(MainWindow, ADamagedSettingsFileNeverReplacesTheBackupAndTheExitSavesTheValuesInUse)
{
    PreparedFolder();
    std::ofstream(folder_ + "set/MainTempSett.ini") << "Observer=Alice\r\nNumberOfLinesToRead=4000\r\n";
    const std::string backup = "Observer=Bob\r\nNumberOfLinesToRead=300\r\n";
    std::ofstream(folder_ + "set/settings.bak.ini", std::ios::binary) << backup;
    // Random bytes, as a crash or a bad disk leaves them.
    std::string garbage;
    for (int i = 0; i < 600; ++i)
        garbage += char((i * 97 + 13) % 256);
    std::ofstream(folder_ + "set/settings.ini", std::ios::binary) << garbage;
    Start();
    window.reset();

    EXPECT_EQ(Read(folder_ + "set/settings.bak.ini"), backup);
    const std::string saved = Read(folder_ + "set/settings.ini");
    EXPECT_NE(saved.find("Observer=Alice"), std::string::npos);
    EXPECT_NE(saved.find("NumberOfLinesToRead=4000"), std::string::npos);
    // The damaged bytes are not lost: the copy the start kept aside holds them.
    int copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder_ + "set"))
        if (entry.path().filename().string().rfind("settings.ini.damaged-", 0) == 0) {
            ++copies;
            EXPECT_EQ(Read(entry.path().string()), garbage);
        }
    EXPECT_EQ(copies, 1);
}

TEST_F(MainWindow, StartupTimersLinkTheSimulatedCamera)
{
    PreparedFolder();
    Start();
    window->show();
    EXPECT_EQ(window->StartupTimerStarted, 1);
    EXPECT_TRUE(window->findChild<QTimer*>("Timer1")->isActive());
    window->FormActivate();  // a second activation starts nothing new
    // Calls from other programs wait for this: the camera is linked by then.
    std::string linkedAtFinish;
    window->StartupFinished = [&] { linkedAtFinish = Panel(1, 1).toStdString(); };
    window->Timer1Timer();
    EXPECT_EQ(linkedAtFinish, " Camera found: ST-7");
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

    // The filter menu reaches the wheel; the filter is known once the
    // wheel has arrived.
    window->findChild<QAction*>("Green3")->trigger();
    EXPECT_TRUE(event_pump::PumpUntil([&] { return Panel(2, 4) == QString("Green"); }));
    EXPECT_EQ(Panel(2, 4), "Green");
    EXPECT_EQ(Sett1->FilterCFW, "Green");

    const QImage shot = window->grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const std::string png = std::string(TARVELO_TEST_OUTPUT) + "/MainWindow.StartupTimersLinkTheSimulatedCamera/main_window.png";
    EXPECT_TRUE(shot.save(QString::fromStdString(png)));
    EXPECT_TRUE(std::filesystem::exists(png));

    window->close();
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_CLOSE_DRIVER), 1);
    PlanetModeFrame.SetSetting(nullptr);
}

// Nobody answers the program's boxes (an unattended run): the link with
// several USB cameras shows no USB window that would wait for ever; the
// camera the settings name is linked and stderr says why no choice was made.
TEST_F(MainWindow, NobodyToChooseAUsbCameraLinksTheOneTheSettingsName)
{
    driver::CameraConfig first;
    first.devices = {"USB"};
    driver::CameraConfig second = first;
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    config.cameras = {first, second};
    driver::ConfigureSimulation(config);
    PreparedFolder();
    Start();
    Sett1->DeviceType = sbig::kDeviceUsb;
    Sett1->MultiUSB = 123;
    platform::StderrNotifier nobody;
    platform::ScopedNotifier scoped(nobody);
    // A USB window that shows is closed at once and noted.
    bool shown = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            shown = true;
            modal->reject();
        }
    });
    watch.start(20);
    window->show();
    window->Timer1Timer();
    EXPECT_FALSE(shown);
    EXPECT_EQ(Sett1->DeviceType, sbig::kDeviceUsb);
    EXPECT_EQ(CameraFound, 1);
    window->close();
    PlanetModeFrame.SetSetting(nullptr);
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
    notifier.QueueAnswer(platform::IDNO);  // no desktop shortcut
    notifier.QueueAnswer(platform::IDYES);
    Start();
    EXPECT_EQ(window->FirstStart, 1);
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" Tarvelo is started the first time, the Settings will be set to default ",
                                        " Do you want to create a shortcut on the desktop ? ",
                                        " Are you using an USB camera ? "}));
    EXPECT_EQ(Sett1->DeviceType, 0x7F00);
    // Linux answers as the 95/98/Me line: the port address 0x378.
    EXPECT_EQ(Sett1->OpSys, 0);
    EXPECT_EQ(Sett1->PortBaseAddress, 888);
    EXPECT_EQ(Sett1->PortBaseAddressNumber, 2);
    for (const char* file : {"t1.ini", "set/settings.ini", "set/SettingsTime.ini", "set/ProgramMessage.ini"})
        EXPECT_TRUE(std::filesystem::exists(folder_ + file)) << file;
    // The guiding list's hints, as delivered with the program.
    const std::string hints = Read(std::string(TARVELO_SOURCE_DIR) + "/data/set_guide_hint.ini");
    EXPECT_NE(hints.find("ReadOutMode="), std::string::npos);
    EXPECT_EQ(Read(folder_ + "set/set_guide_hint.ini"), hints);
    // The seed of time servers a first SNTP start takes its list from.
    EXPECT_EQ(Read(folder_ + "setsntp/NTPServersBak.ini"),
              Read(std::string(TARVELO_SOURCE_DIR) + "/data/setsntp/NTPServersBak.ini"));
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

TEST_F(MainWindow, AClosingAskedForDuringTheFocusTurboLoopStopsTheLoopAndThenEnds)
{
    PreparedFolder();
    Start();
    window->show();
    window->Timer1Timer();
    std::unique_ptr<TForm_Image> focus(Form_Image = new TForm_Image);
    Form_Image->SetSettings(Sett1);
    Form_Image->SetFocusSettings(Sett1);
    Form_Image->SizeImageBitmap(800, 560);
    test_support::SetFocusModeSettings(*Sett1, 2, 0.02L);
    PlanetModeFrame.SetSetting(Sett1);
    PlanetModeFrame.InitFromSetting();
    // The close is asked for once the loop has shown two frames, however
    // long a frame takes on a busy machine (a loop that never gets there
    // is closed after half a minute, and fails below).
    bool stillOpen = false;
    QElapsedTimer sinceStart;
    sinceStart.start();
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, window.get(), [&] {
        if (Form_Image->ImageCount < 2 && sinceStart.elapsed() < 30000) return;
        closer.stop();
        window->close();
        stillOpen = window->isVisible();
    });
    closer.start(5);
    // Without the stop the loop would turn forever: the close only ends the
    // program's own event loop.
    Form_Image->StartTurboModeClick();
    EXPECT_GT(Form_Image->ImageCount, 1);
    EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts().front();
    EXPECT_TRUE(stillOpen);
    EXPECT_EQ(Form_Image->Busy, 0);
    QElapsedTimer closing;
    closing.start();
    while (window->isVisible() && closing.elapsed() < 30000) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_CLOSE_DRIVER), 1);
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
    // The start brings the delivered help pages into the program folder.
    PreparedFolder();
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
        {"Help menu", [&] { window->findChild<QAction*>("Help2")->trigger(); }, "Tarvelo help"},
        {"Help button", [&] { Click("Button23"); }, "Tarvelo help"},
        {"F1", [&] {
             QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
             QApplication::sendEvent(window.get(), &f1);
         }, "Tarvelo help"},
        // F1 on the highlighted "Settings &Computer" opens the computer form's own Help topic.
        {"F1 on a menu item", [&] {
             QAction* item = window->findChild<QAction*>("SettingsComputer1");
             QMenu* menu = nullptr;
             for (QMenu* m : window->findChildren<QMenu*>())
                 if (m->actions().contains(item))
                     menu = m;
             ASSERT_NE(menu, nullptr);
             item->setEnabled(true);  // a menu highlights only enabled items
             menu->popup(QPoint(0, 0));
             menu->setActiveAction(item);
             QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
             QApplication::sendEvent(menu, &f1);
             menu->close();
         }, "Settings computer"},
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

// ---- drift scans through the main window ------------------------------------------

// Seconds of the day of an ISO time "YYYY-MM-DDThh:mm:ss.sss" (from the 'T').
double DaySeconds(const std::string& iso)
{
    const auto t = iso.find('T');
    if (t == std::string::npos || iso.size() < t + 9)
        return -1;
    return std::stod(iso.substr(t + 1, 2)) * 3600 + std::stod(iso.substr(t + 4, 2)) * 60 + std::stod(iso.substr(t + 7));
}

// The text of a FITS header card's string value ("" when missing).
std::string FitsString(const std::string& bytes, const std::string& key)
{
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
        const std::string card = bytes.substr(at, 80);
        if (card.rfind(key, 0) != 0 || card[8] != '=')
            continue;
        const auto open = card.find('\'');
        const auto close = card.find('\'', open + 1);
        return open == std::string::npos || close == std::string::npos ? "" : card.substr(open + 1, close - open - 1);
    }
    return "";
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// The main window with the simulated camera linked by its start-up, and a
// short drift scan set up: a chip of 40 rows and 4 extra lines, 60 lines of
// image proper at 10 ms per line, names from NextFileName (quiet).
class MainWindowDriftScan : public MainWindow {
protected:
    static constexpr int kChip = 40;
    static constexpr int kExtra = 4;
    static constexpr int kLines = 60;
    static constexpr double kSecPerLine = 0.01;

    void SetUp() override
    {
        MainWindow::SetUp();
        driver::CameraConfig camera;
        camera.imagingHeight = kChip;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        PreparedFolder();
        Start();
        Sett1->DeviceType = sbig::kDeviceUsb;
        window->show();
        window->Timer1Timer();
        window->Timer2Timer();
        ASSERT_EQ(CameraFound, 1);

        core::InterpreterActive = 1;
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        std::filesystem::create_directories(folder_ + "images");
        TSetting& s = *Sett1;
        test_support::SetDriftScanSettings(s, folder_ + "images", kSecPerLine, kChip, kExtra);
        s.NextFileName = "scan";
        s.UseFit = 1;
        s.NumberOfLinesToRead = kLines + kChip + kExtra;
        core::InterpreterErrors->Clear();
    }
    void TearDown() override
    {
        delete Form_Image;
        Form_Image = nullptr;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        MainWindow::TearDown();
    }

    // Runs `step` at the first turn of the event loop inside the scan.
    // Runs `step` on the main thread once the scan reads its lines (its
    // file made, its read-out under way on its own thread).
    void DuringTheScan(std::function<void()> step)
    {
        const std::int64_t before = driver::CommandsServed(sbig::CC_READOUT_LINE);
        auto* timer = new QTimer(window.get());
        timer->setInterval(1);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, before, step = std::move(step)] {
            if (!ImageReadoutRunning() || driver::CommandsServed(sbig::CC_READOUT_LINE) < before + 2) return;
            timer->stop();
            timer->deleteLater();
            step();
        });
        timer->start();
    }

    bool ErrorListHas(const std::string& part) const
    {
        for (int i = 0; i < core::InterpreterErrors->Count(); ++i)
            if ((*core::InterpreterErrors)[i].find(part) != std::string::npos)
                return true;
        return false;
    }
    std::string Image(const char* ext) const { return folder_ + "images/scan" + ext; }
};

TEST_F(MainWindowDriftScan, TheButtonTakesAnImageWithHeaderSettingsAndTimeStampFilesBesideIt)
{
    Form_Image = new TForm_Image;
    Sett1->ViewControlImageNegative = 0;
    // The progress label as the event loop sees it at each turn of the scan.
    std::vector<std::string> progress;
    QTimer watch;
    watch.setInterval(0);
    QObject::connect(&watch, &QTimer::timeout, [&] { progress.push_back(Label("LabelProgress")); });
    watch.start();
    Click("Button6");
    watch.stop();

    EXPECT_EQ(Sett1->NrOfLinesStored, kLines);
    EXPECT_EQ(window->DriftScan().LastResult.rfind(" Image complete ", 0), 0u) << window->DriftScan().LastResult;
    EXPECT_EQ(window->AcquisitionFrame().CurrentImageName, Image(".fit"));
    const std::string fits = Read(Image(".fit"));
    ASSERT_FALSE(fits.empty());
    EXPECT_EQ(fits.size() % 2880, 0u);
    EXPECT_NE(fits.find("NAXIS2  =                   60"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(Image(".ini")));
    const std::vector<std::string> raw = Lines(Read(Image(".tsf")));
    ASSERT_EQ(raw.size(), 4u + kLines);
    EXPECT_EQ(raw[1], "NumberOfLines=60");
    const std::vector<std::string> iso = Lines(Read(Image(".tsf.txt")));
    ASSERT_EQ(iso.size(), std::size_t(kLines));

    // The ISO times are the moments of the stored lines: the first one
    // follows the header's start by the extra lines and one line (the
    // header's start stands at the end of the ramp, minus the extra lines),
    // not by the ramp's 44 lines less.
    const double start = DaySeconds(FitsString(fits, "DATE-OBS"));
    ASSERT_GE(start, 0);
    double gap = DaySeconds(iso[0]) - start - (kExtra + 1) * kSecPerLine;
    gap -= 86400 * std::round(gap / 86400);
    EXPECT_LT(std::abs(gap), 0.1) << iso[0] << " " << FitsString(fits, "DATE-OBS");
    // The header's comment says exactly that, with this image's number of
    // extra lines, and it holds for the last line as for the first.
    EXPECT_NE(fits.find("COMMENT ,DATE-OBS/TIME-OBS: start of scan proper - " + std::to_string(kExtra) +
                        "*SHIFTIME, UT to 0.01 s"),
              std::string::npos);
    EXPECT_NE(fits.find("COMMENT ,file line n (0 first) was due at DATE-OBS+(" + std::to_string(kExtra + 1) +
                        "+n)*SHIFTIME UT, see .tsf"),
              std::string::npos);
    EXPECT_EQ(fits.find("the first line of the image file"), std::string::npos);
    gap = DaySeconds(iso.back()) - start - (kExtra + kLines) * kSecPerLine;
    gap -= 86400 * std::round(gap / 86400);
    EXPECT_LT(std::abs(gap), 0.1) << iso.back() << " " << FitsString(fits, "DATE-OBS");

    // The live display and the progress: lines read of lines to read.
    EXPECT_EQ(Form_Image->Label1->text(), "Ready");
    const std::string toRead = std::to_string(kLines + kChip + kExtra);
    // The label followed the read-out: lines read midway were shown.
    const bool midway = std::any_of(progress.begin(), progress.end(), [&](const std::string& shown) {
        const int read = std::atoi(shown.c_str());
        return read > 0 && read < kLines + kChip + kExtra && shown.find(" of " + toRead + " lines read, ") != std::string::npos;
    });
    EXPECT_TRUE(midway);
    // The progress went with the image's end.
    EXPECT_EQ(Label("LabelProgress"), "");
}

// A scan stopped midway takes its progress text along: nothing of it stays
// after its end, nor during the standard exposure that follows.
TEST_F(MainWindowDriftScan, AStoppedScanLeavesNoProgressForTheNextImage)
{
    core::InterpreterActive = 0;
    notifier.QueueFile(Image(".fit"));
    std::string shownAtStop;
    QTimer stopper;
    stopper.setInterval(0);
    QObject::connect(&stopper, &QTimer::timeout, [&] {
        if (Label("LabelProgress").empty())
            return;
        shownAtStop = Label("LabelProgress");
        stopper.stop();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &esc);
    });
    stopper.start();
    Click("Button6");
    stopper.stop();
    ASSERT_NE(shownAtStop.find(" lines read, "), std::string::npos);
    EXPECT_EQ(window->DriftScan().LastResult.rfind(" Image stopped ", 0), 0u) << window->DriftScan().LastResult;
    // The box says how far the scan came of the lines it was to read.
    EXPECT_NE(window->DriftScan().LastResult.find(" of " + std::to_string(Sett1->NumberOfLinesToRead) + " Lines read"),
              std::string::npos)
        << window->DriftScan().LastResult;
    EXPECT_EQ(Label("LabelProgress"), "");

    core::StopFlag = 0;
    core::InterpreterActive = 1;
    Sett1->ReadoutRows = kChip;
    Sett1->ExposureTimeStandardImage = 30;
    Sett1->UseFit = 0;
    Sett1->NextFileName = "stare";
    Click("ButtonStandardImage");
    EXPECT_EQ(Label("Label3"), " Standard image is in progress ");
    EXPECT_EQ(Label("LabelProgress"), "");
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &esc);
    WaitForTheImageEnd();
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(Label("LabelProgress"), "");
}

// The shutter label follows the shutter the scan's read-out thread moves:
// open while the scan's stars come in, closed after its end.
TEST_F(MainWindowDriftScan, TheShutterLabelShowsTheShutterWhileTheScanRuns)
{
    Sett1->DarkOrLight = 1;
    ASSERT_EQ(Label("Label2"), "Shutter is closed");
    std::string shownDuringTheScan;
    QTimer watcher;
    watcher.setInterval(0);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        // Amid the stored lines (the end closes the shutter before the
        // image lets go).
        const int line = window->DriftScan().RunningLineCount;
        if (shownDuringTheScan.empty() && ImageInProgress != 0 && line > kChip + kExtra + 5 &&
            line < kChip + kExtra + kLines - 5)
            shownDuringTheScan = Label("Label2");
    });
    watcher.start();
    Click("Button6");
    watcher.stop();
    EXPECT_EQ(shownDuringTheScan, "Shutter is open");
    EXPECT_EQ(Label("Label2"), "Shutter is closed");
}

TEST_F(MainWindowDriftScan, ASecondStartWhileAScanRunsIsRefusedWithItsMessage)
{
    int inProgress = 0;
    DuringTheScan([&] {
        inProgress = ImageInProgress;
        Sett1->NextFileName = "second";
        Click("Button6");
        window->findChild<QAction*>("TakepartialTDIimage1")->trigger();
    });
    Click("Button6");
    EXPECT_EQ(inProgress, 1);
    EXPECT_TRUE(ErrorListHas(kImageRunningText));
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(Sett1->NrOfLinesStored, kLines);
    EXPECT_FALSE(std::filesystem::exists(folder_ + "images/second.fit"));
    EXPECT_EQ(Sett1->PartialTDI, 0);
}

// A user who reads each box a while before pressing its OK: a box that holds
// its caller (a modal one) holds it that long; one shown without waiting
// does not. File dialogs answer with the queued names at once.
class SlowReader final : public platform::Notifier {
public:
    static constexpr auto kReading = std::chrono::seconds(3);
    std::vector<std::string> texts;
    std::deque<std::string> files;

    void Message(const std::string& text, const std::string&, platform::DialogKind) override
    {
        texts.push_back(text);
        std::this_thread::sleep_for(kReading);
    }
    void Notice(const std::string& text, const std::string&, platform::DialogKind) override { texts.push_back(text); }
    int Question(const std::string& text, const std::string&, platform::DialogButtons buttons,
                 platform::DialogKind) override
    {
        texts.push_back(text);
        std::this_thread::sleep_for(kReading);
        return platform::SafeAnswer(buttons);
    }
    platform::InputAnswer Input(const std::string&, const std::string& prompt, const std::string& value) override
    {
        texts.push_back(prompt);
        return {false, value};
    }
    platform::FileDialogAnswer OpenFile(const platform::FileDialogRequest&) override { return {}; }
    platform::FileDialogAnswer SaveFile(const platform::FileDialogRequest&) override
    {
        if (files.empty())
            return {};
        platform::FileDialogAnswer answer{true, files.front()};
        files.pop_front();
        return answer;
    }
    platform::FileDialogAnswer SelectFolder(const std::string&, const std::string&) override { return {}; }
    int Count(const std::string& text) const { return int(std::count(texts.begin(), texts.end(), text)); }
};

TEST_F(MainWindowDriftScan, EveryImageStartDuringAScanIsRefusedWithoutTouchingTheScanOrHoldingItsReadOut)
{
    // An observer at the window: boxes shown and answered, names from the
    // save dialog, and a standard image's start still in the header model.
    core::InterpreterActive = 0;
    FileInfo1->SetDate("12/06/01");
    FileInfo1->SetTimeObs("21:12:01.15");
    Form_Image = new TForm_Image;
    SlowReader user;
    user.files = {Image(".fit")};
    platform::InstallNotifier(&user);

    // Every image kind's start, from its button or its menu item.
    const char* const starts[] = {
        "Button6",           "Takedriftscanimage1", "TakepartialTDIimage1", "ButtonStandardImage",
        "TakeStandardImage1", "Standardimagesync1", "TakeFastScanImage1",   "Button49",
        "TakeSpeckleImage1", "TakeSubArrayImage1",  "Takesubframeimage1",   "FastFocus1",
        "FocusMode1",
    };
    // A window that waits for its answer (a settings box) is closed after
    // a while, as the user would.
    int heldWindows = 0;
    QTimer closer;
    closer.setInterval(500);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        if (QWidget* held = QApplication::activeModalWidget()) {
            ++heldWindows;
            held->close();
        }
    });
    closer.start();
    // The starts come amid the stored lines (past the ramp of the chip's
    // lines and the extra lines), where a held read-out shows in the stamps.
    std::vector<std::string> missing;
    bool started = false;
    QTimer midway;
    midway.setInterval(0);
    QObject::connect(&midway, &QTimer::timeout, [&] {
        if (started || window->DriftScan().RunningLineCount < kChip + kExtra + 10)
            return;
        started = true;
        for (const char* name : starts) {
            if (auto* button = window->findChild<QPushButton*>(name))
                button->click();
            else if (auto* item = window->findChild<QAction*>(name); item && item->isEnabled())
                item->trigger();
            else
                missing.push_back(name);
        }
    });
    midway.start();
    Click("Button6");
    midway.stop();
    closer.stop();
    platform::InstallNotifier(&notifier);

    ASSERT_TRUE(started);
    EXPECT_TRUE(missing.empty()) << missing.front();
    EXPECT_EQ(heldWindows, 0);
    EXPECT_EQ(user.Count(kImageRunningText), int(std::size(starts)));
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(window->DriftScan().LastResult.rfind(" Image complete ", 0), 0u) << window->DriftScan().LastResult;
    EXPECT_EQ(window->AcquisitionFrame().CurrentImageName, Image(".fit"));

    // The scan's files are complete, each under the scan's own name.
    EXPECT_EQ(Sett1->NrOfLinesStored, kLines);
    const std::string fits = Read(Image(".fit"));
    EXPECT_EQ(fits.size() % 2880, 0u);
    EXPECT_NE(fits.find("NAXIS2  =                   60"), std::string::npos);
    EXPECT_EQ(Lines(Read(Image(".tsf"))).size(), 4u + kLines);
    const std::vector<std::string> iso = Lines(Read(Image(".tsf.txt")));
    ASSERT_EQ(iso.size(), std::size_t(kLines));
    EXPECT_NE(Read(Image(".ini")).find("NumberOfLinesToRead="), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(Image(".tsf.journal")));
    for (const char* nameless : {"images/.tsf", "images/.ini", "images/.tsf.txt", ".tsf", ".ini"})
        EXPECT_FALSE(std::filesystem::exists(folder_ + nameless)) << nameless;

    // Its own start: the first stored line follows DATE-OBS by the extra
    // lines and one line.
    const double start = DaySeconds(FitsString(fits, "DATE-OBS"));
    double gap = DaySeconds(iso[0]) - start - (kExtra + 1) * kSecPerLine;
    gap -= 86400 * std::round(gap / 86400);
    EXPECT_LT(std::abs(gap), 0.1) << iso[0] << " " << FitsString(fits, "DATE-OBS");

    // No line waited for a box: a read-out held while the sky drifts on
    // trails the stars. The lines come 10 ms apart; a box held them seconds.
    double longest = 0;
    for (std::size_t i = 1; i < iso.size(); ++i) {
        double step = DaySeconds(iso[i]) - DaySeconds(iso[i - 1]);
        step -= 86400 * std::round(step / 86400);
        longest = std::max(longest, step);
    }
    EXPECT_LT(longest, 1.5) << "the read-out stood still for " << longest << " s";
}

TEST_F(MainWindowDriftScan, TheHeaderWrittenAtAScansStartHoldsThatScansStart)
{
    // The header model still holds the image before's start.
    FileInfo1->SetDate("12/06/01");
    FileInfo1->SetTimeObs("21:12:01.15");
    std::string startHeader;
    // Read where the file grows until the end names it.
    DuringTheScan([&] { startHeader = Read(GrowingFileName(Image(".fit"))); });
    Click("Button6");
    ASSERT_FALSE(startHeader.empty());
    // What a kill during the scan leaves: the header of the scan's start.
    const std::string atStart = FitsString(startHeader, "DATE-OBS");
    const std::string atEnd = FitsString(Read(Image(".fit")), "DATE-OBS");
    ASSERT_GE(atEnd.size(), 10u);
    EXPECT_EQ(atStart.substr(0, 10), atEnd.substr(0, 10)) << atStart << " " << atEnd;
    double gap = DaySeconds(atEnd) - DaySeconds(atStart);
    gap -= 86400 * std::round(gap / 86400);
    EXPECT_LT(std::abs(gap), 30) << atStart << " " << atEnd;
}

TEST_F(MainWindowDriftScan, ClosingDuringAScanSaysSoOnceWithHowToEndItAndEscEndsIt)
{
    core::InterpreterActive = 0;
    notifier.QueueFile(Image(".fit"));
    DuringTheScan([&] {
        window->close();
        window->close();
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(window.get(), &esc);
    });
    Click("Button6");
    int said = 0;
    for (const std::string& text : notifier.Texts())
        if (text.find("An image is being taken") != std::string::npos) {
            ++said;
            EXPECT_NE(text.find("Esc"), std::string::npos) << text;
        }
    EXPECT_EQ(said, 1);
    // Esc ended the scan; its file was completed, and then the program ended.
    EXPECT_EQ(window->DriftScan().LastResult.rfind(" Image stopped ", 0), 0u) << window->DriftScan().LastResult;
    EXPECT_TRUE(std::filesystem::exists(Image(".fit")));
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_CLOSE_DRIVER), 1);
}

TEST_F(MainWindowDriftScan, ClosingDuringAScanWaitsUntilTheFileIsComplete)
{
    bool visibleAfterRequest = false;
    bool deferred = false;
    DuringTheScan([&] {
        window->close();
        visibleAfterRequest = window->isVisible();
        deferred = window->CloseAfterImage();
    });
    Click("Button6");
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_TRUE(deferred);
    // Closed after the image: the file holds every line, with its header and stamps.
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->CloseAfterImage());
    EXPECT_EQ(Sett1->NrOfLinesStored, kLines);
    const std::string fits = Read(Image(".fit"));
    EXPECT_NE(fits.find("NAXIS2  =                   60"), std::string::npos);
    EXPECT_EQ(Lines(Read(Image(".tsf"))).size(), 4u + kLines);
    EXPECT_EQ(driver::CurrentSimDriver().CallCount(sbig::CC_CLOSE_DRIVER), 1);
}

TEST_F(MainWindowDriftScan, GuidingOnForDriftScanTogglesItsMarkAndTheSetting)
{
    core::InterpreterActive = 0;
    core::StopFlag = 1;
    QAction* item = window->findChild<QAction*>("GuidingOnForZivorOrod1");
    item->trigger();
    EXPECT_TRUE(item->isChecked());
    EXPECT_EQ(Sett1->GuideDuringZivorOrod, 1);
    EXPECT_EQ(core::StopFlag, 0);
    ASSERT_EQ(notifier.Calls().size(), 1u);
    EXPECT_EQ(notifier.Calls()[0].text, "Guiding for Drift Scan should be Initialized before");
    // The low-level twin leaves StopFlag alone.
    core::StopFlag = 1;
    window->findChild<QAction*>("GuidingonforZivorOrod2")->trigger();
    EXPECT_FALSE(item->isChecked());
    EXPECT_EQ(Sett1->GuideDuringZivorOrod, 0);
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(notifier.Calls().size(), 1u);
}

TEST_F(MainWindowDriftScan, AnImageBeforeTheSettingsWereCheckedOpensThemAndAStartAfterwardsRuns)
{
    FormSettings = new TFormSettings;
    core::InterpreterActive = 0;
    core::SettingsChecked = 0;
    Click("Button6");
    EXPECT_EQ(notifier.Texts().at(0), "        Check Settings First     \n\n then start image again \n ");
    EXPECT_TRUE(FormSettings->isVisible());
    EXPECT_FALSE(std::filesystem::exists(Image(".fit")));

    // "Settings" (the button, and its menu twin) counts as checked.
    FormSettings->hide();
    core::SettingsChecked = 0;
    window->findChild<QAction*>("Settings1")->trigger();
    EXPECT_EQ(core::SettingsChecked, 1);
    core::SettingsChecked = 0;
    Click("Button8");
    EXPECT_EQ(core::SettingsChecked, 1);
    EXPECT_TRUE(FormSettings->isVisible());
    // Without a script running, the image's name comes from the save dialog.
    notifier.QueueFile(Image(".fit"));
    Click("Button6");
    EXPECT_EQ(Sett1->NrOfLinesStored, kLines);
    EXPECT_TRUE(std::filesystem::exists(Image(".fit")));
    delete FormSettings;
    FormSettings = nullptr;
}

TEST_F(MainWindowDriftScan, StandardExposureShowsItsControlsAndTheEscKeyPressesCancel)
{
    Sett1->ReadoutRows = kChip;
    Sett1->ExposureTimeStandardImage = 30;
    Sett1->UseFit = 0;
    Sett1->NextFileName = "stare";
    // Where every button stands before: the large red label moves none.
    QCoreApplication::processEvents();
    std::map<QPushButton*, QRect> before;
    for (QPushButton* button : window->findChildren<QPushButton*>())
        before[button] = button->geometry();
    Click("ButtonStandardImage");
    // The exposure runs on the read-out thread, which ends it on its time.
    EXPECT_TRUE(window->StandardImage().Timer4Enabled);
    EXPECT_TRUE(ImageReadoutRunning());
    auto* timer4 = window->findChild<QTimer*>("Timer4");
    ASSERT_NE(timer4, nullptr);
    EXPECT_FALSE(timer4->isActive());
    EXPECT_EQ(Label("Label3"), " Standard image is in progress ");
    QCoreApplication::processEvents();
    for (const auto& [button, geometry] : before)
        EXPECT_EQ(button->geometry(), geometry) << button->objectName().toStdString();
    QLabel* progress = window->findChild<QLabel*>("Label3");
    EXPECT_GE(progress->width(), progress->sizeHint().width());  // shown whole
    EXPECT_FALSE(window->findChild<QPushButton*>("Button16")->isHidden());
    EXPECT_FALSE(window->findChild<QPushButton*>("Button29")->isHidden());

    // Esc on the window presses the cancel button: the exposure stops now,
    // the whole chip is read and the image reported as stopped.
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(window.get(), &esc);
    WaitForTheImageEnd();
    EXPECT_FALSE(window->StandardImage().Timer4Enabled);
    EXPECT_EQ(Sett1->NumberOfLines_AreRead_Standard, kChip);
    EXPECT_EQ(window->StandardImage().LastResult, "    Image stopped 40 Lines stored ");
    EXPECT_EQ(Label("Label3"), "-");
    EXPECT_TRUE(window->findChild<QPushButton*>("Button16")->isHidden());
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_TRUE(std::filesystem::exists(folder_ + "images/stare.st7") ||
                std::filesystem::exists(folder_ + "images/stare.st8"));

    // Without a standard exposure, "Esc" only stops.
    QCoreApplication::sendEvent(window.get(), &esc);
    EXPECT_EQ(core::StopFlag, 1);
}

TEST_F(MainWindow, AStartClearsWhatCutOffSavesLeftBesideTheSettings)
{
    PreparedFolder();
    std::filesystem::create_directories(folder_ + "setsntp");
    {
        TSetting saved;
        saved.Observer = "Alice";
        ASSERT_EQ(saved.SaveSettings(), 1);
    }
    const std::string settings = Read(folder_ + "set/settings.ini");
    // Saves a kill cut off: part of a settings file under a save's
    // temporary name, of programs long gone (this one's number too).
    const std::vector<std::string> left = {
        folder_ + "set/.settings.ini.tmp4194000_0", folder_ + "set/.MainTempSett.ini.tmp4194000_1",
        folder_ + "setsntp/.Settings1.ini.tmp77_3", folder_ + ".t1.ini.tmp" + std::to_string(::getpid()) + "_5"};
    for (const std::string& path : left)
        std::ofstream(path, std::ios::binary) << settings.substr(0, settings.size() / 2);
    // A save running now (another program's, or this one's on another
    // thread) holds its temporary file; other names are no save's.
    const std::string running = folder_ + "set/.SettingsTime.ini.tmp" + std::to_string(::getpid()) + "_900";
    std::ofstream(running) << "FrequencyCPU=1";
    const int held = platform::OpenFile(running, O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> others = {folder_ + "set/.notes.tmp", folder_ + "set/settings.ini.tmp5_1",
                                             folder_ + "set/.settings.ini.tmp5_", folder_ + "set/.settings.ini.tmpx_1"};
    for (const std::string& path : others)
        std::ofstream(path) << "kept";

    Start();

    for (const std::string& path : left)
        EXPECT_FALSE(std::filesystem::exists(path)) << path;
    EXPECT_TRUE(std::filesystem::exists(running));
    for (const std::string& path : others)
        EXPECT_EQ(Read(path), "kept") << path;
    // The settings stood whole all along: taken, nothing named.
    EXPECT_EQ(Sett1->Observer, "Alice");
    EXPECT_EQ(Read(folder_ + "set/settings.ini"), settings);
    for (const std::string& text : notifier.Texts())
        EXPECT_EQ(text.find("Damaged settings files"), std::string::npos) << text;
    ::close(held);
}
