#include "app/program.h"

#include "core/help_contexts_qt.h"

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QApplication>
#include <QTimer>
#include <QtGlobal>

#include <csignal>

#include "app/about_form.h"
#include "app/growing_image.h"
#include "app/image_ledger.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "app/multi_camera_image.h"
#include "app/multi_camera_window.h"
#include "app/drift_scan.h"
#include "app/priority_form.h"
#include "app/script_ports.h"
#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"
#include "app/unix_signals.h"
#include "camera/ccd_info_window.h"
#include "camera/cooler_window.h"
#include "camera/driver_info_window.h"
#include "camera/usb_choice_window.h"
#include "core/automation_clients.h"
#include "core/change_time_date_form.h"
#include "core/command_line.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "liveview/control_image_window.h"
#include "liveview/fast_focus_form.h"
#include "platform/notifier.h"
#include "platform/notifier_qt.h"
#include "imagefiles/header_rewrite.h"
#include "platform/paths.h"
#include "platform/shell_qt.h"
#include "script/automation_server_qt.h"
#include "script/automation_switches.h"
#include "script/events_window.h"
#include "script/exe_com.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/script_host_qt.h"
#include "setup/ra_calculator_form.h"
#include "setup/ra_time_list_form.h"
#include "setup/settings_form.h"
#include "setup/settings_informations_form.h"
#include "setup/sim_form.h"
#include "timesync/comm_settings_form.h"
#include "timesync/gps_algorithm_form.h"
#include "timesync/gps_form.h"
#include "liveview/guide1.h"
#include "liveview/guide_display_qt.h"
#include "timesync/sntp_form.h"

ProgramWindows::ProgramWindows()
{
    placement_ = std::make_unique<core::WindowPlacementFilter>();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(placement_.get());
    main_ = std::make_unique<TForm_CCD_control>();
    driverInfo_ = std::make_unique<TForm_Driver_Info1>();
    Form_Driver_Info1 = driverInfo_.get();
    ccdInfo_ = std::make_unique<TForm_CCD_Info>();
    Form_CCD_Info = ccdInfo_.get();
    image_ = std::make_unique<TForm_Image>();
    Form_Image = image_.get();
    Form_Image->SetSettings(Sett1);
    main_->WireControlImage(*Form_Image);
    if (Guide) {
        ConnectGuideDisplay(Guide->SubFrame, *Form_Image);
        // The slew arrows move the telescope through the main window's guider.
        Form_Image->SetGuide(Guide);
    }
    focus_ = std::make_unique<TFocusForm1>();
    settings_ = std::make_unique<TFormSettings>();
    FormSettings = settings_.get();
    timeStamps_ = std::make_unique<TTimeStampForm>(TimeStampData);
    TimeStampForm = timeStamps_.get();
    temperature_ = std::make_unique<TFormTemperature>();
    FormTemperature = temperature_.get();
    informations_ = std::make_unique<TSettings_Informations>();
    Settings_Informations = informations_.get();
    changeTimeDate_ = std::make_unique<TChange_Time_Date>();
    Change_Time_Date = changeTimeDate_.get();
    simulation_ = std::make_unique<TSimForm1>();
    SimForm1 = simulation_.get();
    raTimeList_ = std::make_unique<TTD_Form1>();
    TD_Form1 = raTimeList_.get();
    raCalculator_ = std::make_unique<TTD_Form1B>();
    TD_Form1B = raCalculator_.get();
    multiCamera_ = std::make_unique<TFormMultiCamera>();
    FormMultiCamera = multiCamera_.get();
    multiCamera_->SetLink(&main_->Link());
    // A close of the main window waits for the end of the cameras' image.
    multiCamera_->ImageEnded = [this] {
        if (main_->DriftScan().Hooks.ScanEnded) main_->DriftScan().Hooks.ScanEnded();
    };
    runner_ = std::make_unique<ScriptRunner>();
    interpreter_ = std::make_unique<TInterpreterForm1>(*runner_);
    InterpreterForm1 = interpreter_.get();
    // The application commands of scripts, on this program's windows.
    scriptPorts_ = std::make_unique<TScriptPorts>(*main_);
    script::ExeComPorts ports = scriptPorts_->Ports();
    ports.MultiCamera = multiCamera_.get();
    runner_->SetCommandLayer(std::make_unique<script::TExeCom>(&runner_->Interpreter(), ports));
    priority_ = std::make_unique<TPriorityForm1>();
    PriorityForm1 = priority_.get();
    queryUsb_ = std::make_unique<TFormQueryUSB>(main_.get());
    FormQueryUSB = queryUsb_.get();
    sntp_ = std::make_unique<TSNTPForm1>();
    SNTPForm1 = sntp_.get();
    main_->AttachSntp(SNTPForm1);
    events_ = std::make_unique<TEvent_Form2>();
    Event_Form2 = events_.get();
    commSettings_ = std::make_unique<TCommSettingsForm>();
    CommSettingsForm = commSettings_.get();
    gps_ = std::make_unique<TGPS_Form1>();
    GPS_Form1 = gps_.get();
    about_ = std::make_unique<TAboutForm>();
    AboutForm = about_.get();
    gpsAlgorithm_ = std::make_unique<TForm_GPS_Algorithm>();
    Form_GPS_Algorithm = gpsAlgorithm_.get();
}

ProgramWindows::~ProgramWindows()
{
    // The windows that only minimise when closed end here, with the others.
    Form_GPS_Algorithm = nullptr;
    gpsAlgorithm_.reset();
    AboutForm = nullptr;
    about_.reset();
    // The GPS window writes its settings file as it goes.
    GPS_Form1 = nullptr;
    gps_.reset();
    CommSettingsForm = nullptr;
    commSettings_.reset();
    // The events window writes the event list back as it goes.
    Event_Form2 = nullptr;
    events_.reset();
    main_->AttachSntp(nullptr);
    SNTPForm1 = nullptr;
    sntp_.reset();
    FormQueryUSB = nullptr;
    queryUsb_.reset();
    PriorityForm1 = nullptr;
    priority_.reset();
    InterpreterForm1 = nullptr;
    interpreter_.reset();
    runner_.reset();
    scriptPorts_.reset();
    FormMultiCamera = nullptr;
    multiCamera_.reset();
    TD_Form1B = nullptr;
    raCalculator_.reset();
    TD_Form1 = nullptr;
    raTimeList_.reset();
    SimForm1 = nullptr;
    simulation_.reset();
    Change_Time_Date = nullptr;
    changeTimeDate_.reset();
    Settings_Informations = nullptr;
    informations_.reset();
    FormTemperature = nullptr;
    temperature_.reset();
    TimeStampForm = nullptr;
    timeStamps_.reset();
    FormSettings = nullptr;
    settings_.reset();
    if (Guide)
        DisconnectGuideDisplay(Guide->SubFrame);
    focus_.reset();
    Form_Image = nullptr;
    image_.reset();
    Form_CCD_Info = nullptr;
    ccdInfo_.reset();
    Form_Driver_Info1 = nullptr;
    driverInfo_.reset();
    main_.reset();
}

namespace {

bool Set(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0';
}

// Nobody answers the program's boxes: TARVELO_UNATTENDED says so (and "0"
// says someone does), else no display does. The platform's name is no
// sign of it: window tests run offscreen and answer their boxes themselves.
bool Unattended()
{
    if (Set("TARVELO_UNATTENDED"))
        return std::string(std::getenv("TARVELO_UNATTENDED")) != "0";
    return !Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// True when the command line names a command file after "LoadCommandFile",
// as the main window's start-up runs it.
bool CommandFileNamed(int argc, char* argv[])
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "LoadCommandFile")
            return true;
    return false;
}

// Writes what new lines the error lists got to stderr, so a run nobody
// watches leaves its problems where they can be read.
class ErrorEcho {
public:
    // The text that stopped the command file: its last line on stderr says
    // it, so the lists do not say it again.
    void Skip(const std::string& text) { skip_ = Trimmed(text); }
    bool Shown(const std::string& text) const
    {
        // A run that went past its last line ended normally: no error.
        if (script::IsEndOfCommandFileReport(text))
            return false;
        return skip_.empty() || Trimmed(text) != skip_;
    }
    void Echo(const core::StringList* list, int& seen, const char* label)
    {
        if (list == nullptr)
            return;
        if (list->Count() < seen)
            seen = 0;  // the list was cleared (a new command file)
        for (; seen < list->Count(); ++seen)
            if (Shown((*list)[seen]))
                std::fprintf(stderr, "%s: %s\n", label, (*list)[seen].c_str());
        std::fflush(stderr);
    }
    // The error list keeps only its newest entries, so its new ones are
    // counted by what was added, not by the list's length.
    void EchoErrors()
    {
        const core::StringList* list = core::InterpreterErrors;
        const long long added = core::InterpreterErrorsAdded();
        if (list == nullptr || added == errorsAdded_)
            return;
        const long long fresh = std::min<long long>(added - errorsAdded_, list->Count());
        for (int i = list->Count() - static_cast<int>(fresh); i < list->Count(); ++i)
            if (Shown((*list)[i]))
                std::fprintf(stderr, "Tarvelo: %s\n", (*list)[i].c_str());
        std::fflush(stderr);
        errorsAdded_ = added;
    }
    void Poll(script::TInter1& engine)
    {
        // The boxes the quiet flag kept away: notes and questions as well as
        // errors, so they are not all called errors.
        EchoErrors();
        Echo(&engine.Errors, scriptSeen_, "Script error");
    }

private:
    long long errorsAdded_ = 0;
    int scriptSeen_ = 0;
    std::string skip_;
};

std::string SignalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return "SIGTERM";
    case SIGINT:
        return "SIGINT";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "signal " + std::to_string(signal);
    }
}

// Qt's own notes that say nothing to the user of a run without a screen
// (what the offscreen platform cannot do to a window: pass size hints on,
// raise it) are dropped; the rest go where they always went.
QtMessageHandler previousMessageHandler = nullptr;
void QuietPlatformNotes(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String("This plugin does not support ")))
        return;
    if (previousMessageHandler)
        previousMessageHandler(type, context, message);
    else
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

} // namespace

int RunProgram(int argc, char* argv[], const ProgramHooks& hooks)
{
    // A signal in the program's first moment (before the application object
    // or the windows exist) is kept and ends the session in order, as one
    // that comes later does.
    CatchEndingSignals();
    // A file-size limit (ulimit -f) makes a write that passes it fail with
    // EFBIG, as a full disk does, instead of killing the program with the
    // image's lines and side files unfinished.
    std::signal(SIGXFSZ, SIG_IGN);
    platform::InitProgramFolder(argc, argv);
    core::SetCommandLine(argc, argv);
    if (const auto status = script::HandleAutomationSwitches(argc, argv)) {
        ReleaseEndingSignals();
        return *status;
    }

    previousMessageHandler = qInstallMessageHandler(QuietPlatformNotes);
    struct RestoreHandler {
        ~RestoreHandler() { qInstallMessageHandler(previousMessageHandler); }
    } restoreHandler;
    QApplication app(argc, argv);
    // Numbers in files and scripts always use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Tarvelo");

    platform::QtNotifier notifier;
    notifier.SetHelpHandler([](int context) { core::ShowHelpForContext(context, QApplication::activeWindow()); });
    // Nobody watching: every box (the first-start question, a script's test
    // message) is written to stderr and gets its safe answer.
    const bool unattended = Unattended();
    platform::StderrNotifier stderrNotifier;
    platform::InstallNotifier(unattended ? static_cast<platform::Notifier*>(&stderrNotifier) : &notifier);
    // The night's observer reads stdout: one line per image, as each ends.
    ImageLedger().NameOnStdout(unattended);
    platform::QtShell shell;
    platform::ScopedShell scopedShell(shell);
    UnixSignalWatcher signalWatcher;
    core::SetClientEndRequest("");
    core::SetClientLineBrokenOff(false);
    // The settings files the end could not save.
    std::vector<std::string> exitSaveFailures;
    // A line stopped the unattended command file: why, for the last line.
    bool stopped = false;
    std::string stopReason;
    // The unattended command file came to rest (its end, or a line that
    // stopped it); a signal before that stopped it.
    bool runEnded = false;
    const bool commandFileRun = unattended && CommandFileNamed(argc, argv);
    int failedLines = 0;
    std::string firstFailure;
    std::string signalLine = "before line 1";

    int result = 0;
    {
        ProgramWindows windows;
        TForm_CCD_control& window = windows.Main();
        window.ExitSaveFailed = [&exitSaveFailures](const std::string& text) {
            // The signal's early save and the end's save may fail alike.
            if (std::find(exitSaveFailures.begin(), exitSaveFailures.end(), text) == exitSaveFailures.end())
                exitSaveFailures.push_back(text);
        };
        // The settings are saved as soon as a signal is taken; an end that
        // must be forced before names the files it leaves unsaved.
        signalWatcher.SetSaveAtSignal([&window] { return window.SaveSettingsFiles(); });
        UnixSignalWatcher::SetSettingsFiles(window.SettingsFilePaths());
        notifier.SetParent(&window);
        // A header rewrite cut by a kill is finished by a start in this
        // folder only.
        SetHeaderRewriteFolder(platform::ProgramFolder());
        // Scans a killed session never ended are recovered and named in the
        // log, right after the start.
        ReportUnfinishedImage();
        InterpreterScriptHost scriptHost(windows.Runner(), &windows.Events());
        core::InstallScriptHost(&scriptHost);
        signalWatcher.SetWindow(&window);
        // The start-up's clock measurement runs before the camera, a script
        // or an image: a signal then need not wait seconds for it. Unless an
        // unattended command file waits to run: its run ends in order after
        // the measurement, so the status says the file was stopped.
        signalWatcher.SetNothingToFinish([&window, commandFileRun] {
            return !commandFileRun && window.MeasuringClock() && !window.StartupDone && ImageInProgress == 0;
        });
        // Claimed now that the script runner exists: the bus holds a
        // client's first call until then.
        AutomationSession automation(windows.Runner(), core::CommandLine(),
                                     [&] { return signalWatcher.QuitRequested(); });
        // The name is on the bus before the camera is linked: a client's
        // early call waits for the start-up rather than getting its gaps.
        automation.HoldCallsUntilStarted();
        window.StartupFinished = [&automation, &window] {
            automation.ProgramStarted();
            // The clock settings are the end's to save from now on.
            UnixSignalWatcher::SetSettingsFiles(window.SettingsFilePaths());
        };
        // The unattended command file's end is the program's: nobody is
        // there to answer whether connected clients may lose it.
        automation.SetNobodyToAsk(unattended && CommandFileNamed(argc, argv));
        // A signal during creation ends the session without entering the
        // loop; the destruction below still saves and logs the exit.
        if (!signalWatcher.QuitRequested()) {
            window.show();
            if (hooks.running)
                QTimer::singleShot(0, &window, [&] { hooks.running(window); });
            ErrorEcho echo;
            QTimer echoTimer;
            if (unattended) {
                QObject::connect(&echoTimer, &QTimer::timeout, &window,
                                 [&] { echo.Poll(windows.Runner().Interpreter()); });
                echoTimer.start(200);
            }
            // An unattended command file that comes to rest ends the program
            // as its close does (an image in progress is waited for, the
            // camera closed): nobody is there to end it, and a cron job or
            // another program waits for the status. Closed after the line
            // that ended the run has returned, and after the start-up's
            // event routine.
            bool closeQueued = false;
            if (commandFileRun) {
                windows.Runner().RunEnded = [&](const ScriptRunner::RunEnd& end) {
                    runEnded = true;
                    if (end.stopped && !stopped) {
                        stopped = true;
                        stopReason = end.reason;
                        echo.Skip(end.reason);
                    }
                    if (closeQueued)
                        return;
                    closeQueued = true;
                    QTimer::singleShot(0, &window, [&window] { window.Exit1Click(); });
                };
            }
            result = app.exec();
            windows.Runner().RunEnded = nullptr;
            if (unattended)
                echo.Poll(windows.Runner().Interpreter());
            const script::TInter1& engine = windows.Runner().Interpreter();
            failedLines = engine.FailedLines;
            firstFailure = engine.FirstLineFailure;
            // The line that ran when the signal came: no line starts after it.
            if (engine.LineStarted >= 0)
                signalLine = "in line " + std::to_string(engine.LineStarted + 1) +
                             (engine.FileName.empty() ? std::string() : " of " + engine.FileName);
        }
        window.StartupFinished = nullptr;
        // From here the windows are freed: a signal now only answers a box
        // the destruction shows (a failed save, say).
        signalWatcher.SetWindow(nullptr);
        signalWatcher.SetNothingToFinish({});
        signalWatcher.SetSaveAtSignal({});
        core::InstallScriptHost(nullptr);
    }
    // The windows' end has saved the settings (a failure is named below).
    UnixSignalWatcher::SetSettingsFiles({});
    platform::InstallNotifier(nullptr);
    // One line per image file of the night, each saying whether it is
    // whole: the ledger knows every file named and how each ended, whatever
    // its kind (a series, a set of cameras).
    int imagesCut = 0;
    std::string firstCut;
    if (unattended) {
        // Each image ended was named as it ended; the rest now.
        const std::vector<TLedgerImage> images = ImageLedger().PrintRest();
        for (const TLedgerImage& image : images)
            if (!image.Stopped.empty() && imagesCut++ == 0)
                firstCut = image.File + " (" + image.Stopped + ")";
    }
    for (const std::string& failure : exitSaveFailures) {
        std::fprintf(stderr, "%s\n", Trimmed(failure).c_str());
        std::fflush(stderr);
        if (commandFileRun && result == 0)
            result = 1;
    }
    const int signal = signalWatcher.Signal();
    if (commandFileRun && signal == 0 && !runEnded && !stopped && !core::ClientEndRequest().empty()) {
        // A client's line ended the program before the file's end: the
        // night did not do all its file asked for.
        stopped = true;
        stopReason = core::ClientEndRequest() + (signalLine.empty() ? "" : " " + signalLine);
    }
    if (commandFileRun && signal != 0 && !runEnded) {
        // The signal stopped the file before its end: the status says so as
        // a shell says it of a program a signal ended.
        std::fprintf(stderr, "Command file stopped: %s %s\n", SignalName(signal).c_str(), signalLine.c_str());
        std::fflush(stderr);
        return 128 + signal;
    }
    if (signal != 0 && core::ClientLineBrokenOff()) {
        // The signal broke a client's line off before its work had ended:
        // the session did not do all it was asked for, whoever asked.
        return 128 + signal;
    }
    if (!stopped && commandFileRun && failedLines > 0) {
        // The language went on after its failed lines; the night did not do
        // all it was asked for.
        std::fprintf(stderr, "Command file ended with %d failed line%s, the first: %s\n", failedLines,
                     failedLines == 1 ? "" : "s", Trimmed(firstFailure).c_str());
        std::fflush(stderr);
        if (result == 0)
            result = 1;
    }
    if (!stopped && commandFileRun && failedLines == 0 && imagesCut > 0) {
        // An exposure that ended after its line had returned: its image is
        // not whole, so the night is not.
        std::fprintf(stderr, "Command file ended with %d image%s not whole, the first: %s\n", imagesCut,
                     imagesCut == 1 ? "" : "s", firstCut.c_str());
        std::fflush(stderr);
        if (result == 0)
            result = 1;
    }
    if (stopped) {
        // The last line on stderr says which line stopped the file and why;
        // the status says it went wrong.
        std::fprintf(stderr, "Command file stopped: %s\n", Trimmed(stopReason).c_str());
        std::fflush(stderr);
        if (result == 0)
            result = 1;
    }
    return result;
}
