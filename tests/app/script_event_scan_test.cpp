// A drift scan taken inside a script line, on the simulated camera, with the
// real interpreter window and events window: the enabled events run their
// routines in the program's order (the scan waits for each routine, whose
// waits hold), and the outer script goes on at its next line with its line
// index, busy and quiet flags as before.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <fstream>

#include "app/main_window.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "script/command_table.h"
#include "script/events_window.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/script_host_qt.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// The command layer as far as this test needs it: the scan button's work,
// and a message as the message built-ins give one.
class ScanLayer : public script::CommandExecutor {
public:
    explicit ScanLayer(TForm_CCD_control& window) : window_(window) {}
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        if (name == "TakeZivorOrodImage") {
            // As the program's command layer does: the start returns once
            // the image has named its file.
            window_.ScriptWantsFileName = true;
            window_.TakeZivorOrodImage_Button6Click();
            window_.ScriptWantsFileName = false;
            // As the program's command layer does: the line runs until the
            // image's end, which ends its work.
            const std::uint64_t work = core::CurrentScriptHost().LineWork();
            if (window_.WhenImageEnded(
                    [work](const std::string& failure) { core::CurrentScriptHost().WorkEnded(work, failure); }))
                core::InterpreterBusy = 1;
        }
        if (name == "Message" && InterpreterForm1) InterpreterForm1->Runner().Interpreter().LastMessage = args.at(0);
        return "0";
    }

private:
    TForm_CCD_control& window_;
};

// What a scan run by a command file left: the messages in their order and
// the state the outer script came to rest in.
struct ScanRun {
    std::vector<std::string> messages;
    std::string processed;
    bool imageWritten = false;
    int lineIndex = -1;
    int busy = -1;
    int active = -1;
};

// Takes a drift scan inside the command file `program`, with the events of
// `eventList` (set/event_list.ini) enabled, on the simulated camera.
ScanRun RunScanScript(const std::string& test, const std::string& eventList, const std::vector<std::string>& program,
                      const std::function<void(TSetting&)>& more = {})
{
    App();
    const std::string folder = test_support::FreshOutputFolder(test);
    std::filesystem::create_directories(folder + "config");
    std::filesystem::create_directories(folder + "set");
    std::filesystem::create_directories(folder + "images");
    setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
    std::ofstream(folder + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(folder + "set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    std::ofstream(folder + "set/event_list.ini") << eventList;
    script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
    std::ofstream(folder + "command/command.dat", std::ios::app) << "Message=1\r\n";
    platform::SetProgramFolder(folder);
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    platform::FakeScreenSaver screenSaver;
    platform::InstallScreenSaver(&screenSaver);
    core::SetCommandLine(std::vector<std::string>{"tarvelo"});

    constexpr int kChip = 40, kExtra = 4, kLines = 30;
    driver::CameraConfig camera;
    camera.imagingHeight = kChip;
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);

    ScanRun run;
    {
        TForm_CCD_control window;
        Sett1->DeviceType = sbig::kDeviceUsb;
        window.show();
        window.Timer1Timer();
        window.Timer2Timer();
        EXPECT_EQ(CameraFound, 1);
        ScriptRunner runner(folder);
        TInterpreterForm1 interpreter(runner);
        InterpreterForm1 = &interpreter;
        runner.SetCommandLayer(std::make_unique<ScanLayer>(window));
        TEvent_Form2 events;
        InterpreterScriptHost host(runner, &events);
        core::InstallScriptHost(&host);

        core::SettingsChecked = 1;
        core::StopFlag = 0;
        TSetting& s = *Sett1;
        test_support::SetDriftScanSettings(s, folder + "images", 0.01, kChip, kExtra);
        s.NextFileName = "scan";
        s.UseFit = 1;
        s.NumberOfLinesToRead = kLines + kChip + kExtra;
        if (more) more(s);

        EXPECT_TRUE(core::StringList{program}.SaveToFile(folder + "night.txt"));
        EXPECT_EQ(runner.LoadCommandFile(folder + "night.txt"), 0);
        interpreter.Button13Click();
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
        QElapsedTimer waited;
        waited.start();
        while (runner.RunPending() && waited.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);

        for (int i = 0; i < interpreter.ListBox2->count(); ++i)
            run.messages.push_back(interpreter.ListBox2->item(i)->text().toStdString());
        run.processed = interpreter.Memo1->toPlainText().toStdString();
        run.imageWritten = std::filesystem::exists(folder + "images/scan.fit");
        run.lineIndex = runner.Interpreter().LineIndex;
        run.busy = core::InterpreterBusy;
        run.active = core::InterpreterActive;

        core::InstallScriptHost(nullptr);
        InterpreterForm1 = nullptr;
        core::SettingsChecked = 0;
    }
    platform::InstallScreenSaver(nullptr);
    driver::ResetSimulation();
    core::InterpreterActive = 0;
    return run;
}

TEST(ScriptEventScan, ADriftScanInALineRunsTheEnabledRoutinesAndTheScriptGoesOn)
{
    const ScanRun run = RunScanScript(
        "ScriptEventScan", "StartImage=1\r\nStartZivorOrodImage=1\r\nEndImage=1\r\nEndZivorOrodImage=0\r\n",
        {"nop", "TakeZivorOrodImage", "Message after", "end",                 //
         "StartImage:", "Message StartImage", "end",                          //
         "StartZivorOrodImage:", "Message StartZivorOrodImage", "end",        //
         "EndImage:", "Message EndImage", "end"});
    EXPECT_EQ(run.messages, (std::vector<std::string>{"StartImage", "StartZivorOrodImage", "EndImage", "after"}))
        << run.processed;
    EXPECT_TRUE(run.imageWritten);
    EXPECT_EQ(run.lineIndex, 3) << "the outer script ran on to its own end line";
    EXPECT_EQ(run.busy, 0);
    EXPECT_EQ(run.active, 0) << "neither the file nor its routines set the user's quiet setting";
}

// The scan's start routine waits 3 s, far longer than the scan's lines
// take: the scan reads its lines only after the routine has ended (its end
// routine comes after ROUTINE-END), and the file's next line after the
// scan. Also a scan in focus mode, which names no file: the line that
// waits for the name goes on, so the routine gets its turn.
TEST(ScriptEventScan, TheScanWaitsForItsStartRoutineWhoseWaitHolds)
{
    for (const bool focus : {false, true}) {
        SCOPED_TRACE(focus ? "focus" : "stored");
        const ScanRun run = RunScanScript(
            focus ? "ScriptEventScanRoutineWaitsFocus" : "ScriptEventScanRoutineWaits",
            "StartZivorOrodImage=1\r\nEndZivorOrodImage=1\r\n",
            {"nop", "TakeZivorOrodImage", "Message after", "end",                                              //
             "StartZivorOrodImage:", "Message ROUTINE", "WaitSec_Sync1 3", "Message \"ROUTINE-END\"", "end",  //
             "EndZivorOrodImage:", "Message EndZivorOrodImage", "end"},
            [focus](TSetting& s) { s.Focus = focus ? 1 : 0; });
        EXPECT_EQ(run.messages, (std::vector<std::string>{"ROUTINE", "ROUTINE-END", "EndZivorOrodImage", "after"}))
            << run.processed;
        EXPECT_EQ(run.imageWritten, !focus);
        EXPECT_EQ(run.lineIndex, 3) << "the outer script ran on to its own end line";
        EXPECT_EQ(run.busy, 0);
    }
}

} // namespace
