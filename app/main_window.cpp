// The main window's life: construction, the creation of the shared objects
// in the program's order, activation and the start-up timers, closing, and
// the freeing at the end. Its other parts live in main_window_*.cpp.

#include "app/main_window.h"
#include "app/main_window_internal.h"

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/frame_reader.h"
#include "app/image_run.h"
#include "app/esc_watcher.h"
#include "app/first_start.h"
#include "setup/installer.h"
#include "app/priority.h"
#include "app/time_stamp_files.h"
#include "app/standard_image.h"
#include "app/fast_scan_image.h"
#include "app/fast_focus_image.h"
#include "app/speckle_image.h"
#include "app/sub_array_image.h"
#include "app/sub_frame_image.h"
#include "app/guide_menu.h"
#include "liveview/guide_param_form.h"
#include "app/sntp_image_link.h"
#include "core/caller.h"
#include "core/automation_clients.h"
#include "camera/camera_setting_info.h"
#include "camera/ccd_info.h"
#include "camera/cooler_window.h"
#include "camera/driver_commands.h"
#include "camera/driver_journal.h"
#include "camera/filter_wheel.h"
#include "camera/filters.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/change_time_date_form.h"
#include "core/command_line.h"
#include "core/file_registry.h"
#include "core/message_log.h"
#include "platform/main_thread.h"
#include "platform/main_thread_qt.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "app/script_waits.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/shared_ini_file.h"
#include "core/whole_file.h"
#include "core/string_list.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "liveview/control_image_window.h"
#include "liveview/view_line.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "platform/screen_saver_qt.h"
#include "setup/settings_model.h"

TForm_CCD_control* Form_CCD_control = nullptr;

namespace {

using main_window_internal::ClockTime;

// The timers of the window: name and interval in ms (all start disabled).
struct TimerDef {
    const char* name;
    int interval;
};
constexpr TimerDef kTimers[] = {
    {"Timer1", 2500}, {"Timer2", 1100}, {"Timer4", 110},
    {"Timer6", 5000}, {"Timer7", 10000}, {"Timer8", 1000}, {"Timer9", 20000}, {"Timer10", 4000},
};

// The controls only the hidden test mode shows.
constexpr const char* kHiddenControls[] = {
    "Button14", "Button15", "ButtonEndExposureTest", "Button19", "Button2", "Button3",
    "ButtonShowAllErrorStrings", "ButtonGetErrorString", "Button34", "Button35", "Button36", "Button42", "Button43",
    "Button44", "Button50", "Button51", "Button52", "Button53", "Label24",
};
constexpr const char* kHiddenMenus[] = {"Openmanycameras1", "Test1", "Guiding1"};

constexpr const char* kTimer1Trace = "TForm_CCD_control::Timer1Timer(TObject *Sender)";
constexpr const char* kTimer2Trace = "TForm_CCD_control::Timer2Timer(TObject *Sender)";

constexpr const char* kCloseAfterImageText =
    " An image is being taken: Tarvelo ends when it has ended and its file is complete. \n"
    " Press Esc to end the image now. ";

} // namespace

// ---- construction -------------------------------------------------------------

TForm_CCD_control::TForm_CCD_control(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("Form_CCD_control");
    setWindowTitle("Tarvelo");
    Form_CCD_control = this;

    link_ = std::make_unique<TCameraLink>(*this);
    link_->CameraModelName = [](unsigned type) { return CameraModelName(type); };
    wheels_ = std::make_unique<TFilterWheelControl>(*this);
    journal_ = std::make_unique<TDriverJournal>(*this, *link_);
    screenSaver_ = platform::InstalledScreenSaver();
    if (!screenSaver_) {
        ownScreenSaver_ = std::make_unique<platform::DBusScreenSaver>();
        screenSaver_ = ownScreenSaver_.get();
    }

    BuildTimers();
    BuildMenus();
    BuildControls();
    resize(900, 600);

    FormCreate();
}

TForm_CCD_control::~TForm_CCD_control()
{
    SetShutterListener(nullptr);
    FormDestroy();
    SetReadoutPriorityRefused(nullptr);
    if (Form_CCD_control == this)
        Form_CCD_control = nullptr;
}

void TForm_CCD_control::BuildTimers()
{
    for (const TimerDef& def : kTimers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(def.name);
        timer->setInterval(def.interval);
        timers_[def.name] = timer;
    }
    connect(timers_["Timer1"], &QTimer::timeout, this, &TForm_CCD_control::Timer1Timer);
    connect(timers_["Timer2"], &QTimer::timeout, this, &TForm_CCD_control::Timer2Timer);
    connect(timers_["Timer7"], &QTimer::timeout, this, [this] { wheels_->Timer7Timer(); });
    connect(timers_["Timer4"], &QTimer::timeout, this, &TForm_CCD_control::Timer4Timer);
    connect(timers_["Timer8"], &QTimer::timeout, this, &TForm_CCD_control::Timer8Timer);
    connect(timers_["Timer9"], &QTimer::timeout, this, &TForm_CCD_control::Timer9Timer);
    waits_ = std::make_unique<TScriptWaits>(*timers_["Timer6"],
                                            [this](const std::string& text, bool visible) {
                                                SetLabelText("Label14", text);
                                                SetControlVisible("Label14", visible);
                                            });
}

// ---- creation -------------------------------------------------------------------

void TForm_CCD_control::CreateSharedObjects()
{
    core::InterpreterErrors = new core::StringList;
    CreationOrder.push_back("InterpreterErrors");

    FirstStart = IsFirstStart() ? 1 : 0;

    core::MainTimeDate = new core::TimeDate;
    // Local time stands in its day until the settings file's zone is applied.
    core::MainTimeDate->SetZonePending(true);
    CreationOrder.push_back("MainTimeDate");
    core::MainTimeDate->SetMeasureProgress([this](long double, long double) { ClockMeasureProgress(); });
    // While an image is read its lines take their times from this clock: a
    // step by hand, script, automation call, SNTP or GPS is refused then, as
    // a second image start is.
    core::MainTimeDate->SetStepHold([] { return ImageInProgress != 0; }, kImageRunningText);
    // Work that waited for an image's end goes on from the event loop, not
    // nested in the image's handler.
    // An image is read on a thread of its own; what it hands to the windows
    // runs here, from the event loop, in the order it was handed over.
    mainThreadWaker_ = std::make_unique<platform::MainThreadWakerQt>();
    core::SetAfterImagePoster([](std::function<void()> work) {
        if (QCoreApplication::instance() != nullptr)
            QTimer::singleShot(0, QCoreApplication::instance(), std::move(work));
        else
            work();
    });
    // The program clock takes the counter's rate against the synchronised
    // system clock (never during an image), so it keeps with the system
    // clock for hours, not minutes; asked every second, it decides when.
    auto* rateTimer = new QTimer(this);
    rateTimer->setObjectName("RateTimer");
    rateTimer->setInterval(1'000);
    connect(rateTimer, &QTimer::timeout, this, [] {
        if (core::MainTimeDate != nullptr) core::MainTimeDate->FollowSystemRate();
    });
    rateTimer->start();
    // Until the installer exists, the start puts the missing files of the
    // program folder in place itself.
    std::string installFailure;
    if (InstallProgramFolder(core::MainTimeDate->GetFrequencyCPU(), &installFailure) == 0) {
        // The program's own words, then what actually failed and why.
        const std::string text =
            "Error, some files could not be loaded, check the files in the tarvelo directory , unpack "
            "tarvelo.zip again ,  \n tarvl1.chm must be in c:tarvelohelp, the *.ini files must be in "
            "c:tarveloset \n " + installFailure;
        if (!core::Quiet())
            core::ShowMessage(text);
        core::AddInterpreterError(text);
    }
    // The installer builds the program folder's layout and, on a first
    // start, writes the defaults the settings objects below load.
    Installer = new TInstallTarvelo;
    Installer->DeliveredDir = DeliveredFolder();
    if (Installer->Install() == 0) {
        const std::string text =
            "Error, some files could not be loaded, check the files in the tarvelo directory , unpack "
            "tarvelo.zip again ,  \n tarvl1.chm must be in c:tarvelohelp, the *.ini files must be in "
            "c:tarveloset ";
        if (!core::Quiet())
            core::ShowMessage(text);
        core::AddInterpreterError(text);
    }
    TemperatureClass1 = new TTemperatureClass;
    CreationOrder.push_back("TemperatureClass1");
    FileInfo1 = new TFileInfo;
    CreationOrder.push_back("FileInfo1");
    ExtList = new TExtList;
    CreationOrder.push_back("ExtList");
    escBreak_ = std::make_unique<TEscBreak>();
    CreationOrder.push_back("EscBreak");

    core::MainTimeDate->InitFromSystemTimer();

    Sett1 = new TSetting;
    CreationOrder.push_back("Sett1");
    SettFastFocus = new TSetting;
    CreationOrder.push_back("SettFastFocus");
    SettFastSearch = new TSetting;
    CreationOrder.push_back("SettFastSearch");

    core::MainTimeDate->SetDecimals(Sett1->NrOfDigitsSec);

    Priority1 = new TPriority;
    CreationOrder.push_back("Priority1");
    viewLine_ = std::make_unique<TViewLine>();
    CreationOrder.push_back("ViewLine");
    SharedIniFile = new TMyIniFile;
    CreationOrder.push_back("SharedIniFile");
    SharedIniFile->WriteProgramDir("Tarvelo");

    Filters1 = new TFilters;
    CreationOrder.push_back("Filters1");
    wheels_->SetStartupMenuState();
}

void TForm_CCD_control::FirstStartQuestions()
{
    // Linux answers as the 95/98/Me line (no driver interrupt level).
    Installer->DetectWindowsNT();
    Sett1->PortBaseAddress = Installer->WindowsNT ? 0 : 888;
    Sett1->PortBaseAddressNumber = Installer->WindowsNT ? -1 : 2;
    if (platform::CurrentNotifier().Question(" Are you using an USB camera ? ", "Tarvelo",
                                             platform::DialogButtons::YesNo,
                                             platform::DialogKind::Confirmation) == platform::IDYES)
        Sett1->DeviceType = sbig::kDeviceUsb;
}

void TForm_CCD_control::FormCreate()
{
    CreationIncomplete = 1;
    core::TimerTrace = new core::StringList;
    CreationOrder.push_back("TimerTrace");
    move(5, 5);
    ScreenSaverWasActive = ShowScreenSaverState();
    core::SettingsChecked = 0;
    ShutterOpen = 0;
    // The label follows the shutter while an image's read-out thread moves
    // it: a scan's open shutter shows as open while its stars come in.
    SetShutterListener([window = QPointer<TForm_CCD_control>(this)](int state) {
        platform::PostToMain([window, state] {
            if (window) window->SetLabelText("Label2", ShutterStateText(state));
        });
    });

    // "LoadCommandFile" followed by a file name; as the last word it does not count.
    for (int i = 1; i <= core::ParamCount() - 1; ++i)
        if (core::ParamStr(i) == "LoadCommandFile")
            core::InterpreterActive = 1;

    SetControlVisible("Label12", true);

    // A save cut off by a kill left its temporary file beside the settings
    // it did not replace; no save of a running program holds it.
    for (const std::string& folder : core::ProgramFileFolders())
        core::ClearCutOffSaves(folder);

    try {
        CreateSharedObjects();
    } catch (const std::exception&) {
        core::ShowMessage("Errror allocating Memory or loading files in FormCreate in CCD_control");
        std::exit(1);
    }
    InstallCameraSettingInfo();
    // Reading the camera information marks the current image header with the
    // camera type and as not compressed.
    SetCameraTypeHeaderHook([](int cameraType) {
        if (FileInfo1) {
            FileInfo1->SetCameraType(cameraType);
            FileInfo1->SetCompressed(0);
        }
    });
    // The chip's derived values follow every reading of the camera information.
    SetCameraInfoReadHook([] {
        if (Sett1) RecomputeDerivedValues(*Sett1, FileInfo1);
    });

    // The first-start question is asked even while the quiet flag is set.
    if (FirstStart)
        FirstStartQuestions();

    Sett1->LoadFromExeDirFile("set\\MainTempSett.ini");
    SettFastSearch->LoadFromExeDirFile("set\\SearchTempSett.ini");
    SettFastFocus->LoadFromExeDirFile("set\\FocusTempSett.ini");
    // Damaged settings files are named once, after all of them are loaded
    // and before anything is saved over them.
    ReportSettingsLoadProblems({Sett1, SettFastSearch, SettFastFocus});

    SetLabelText("Label7", ShownImageFolder(*Sett1));
    core::WriteProgramMessage(" Started: " + core::MainTimeDate->GetDateTimeString());
    // Which counter the clock counts and why: a machine whose kernel found
    // its TSC unfit shows here that the program does not count it either.
    core::WriteProgramMessage(" " + platform::CurrentCounterWhy() + " ");
    SetPanelText(2, 4, Sett1->Filter);

    ShowHiddenMode();
    BuildGuider();
    BuildImageObjects();
    CreationIncomplete = 0;
}

void TForm_CCD_control::ShowHiddenMode()
{
    hiddenMode_ = core::IsCommandLineParam("vaxor") == 1;
    for (const char* name : kHiddenControls)
        SetControlVisible(name, hiddenMode_);
    for (const char* name : kHiddenMenus)
        if (auto it = actions_.find(name); it != actions_.end())
            it->second->setVisible(hiddenMode_);
    if (hiddenMode_)
        core::WriteProgramMessage("    vaxor ");
}

// ---- activation and the start-up timers ----------------------------------------

bool TForm_CCD_control::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(e);
}

void TForm_CCD_control::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A platform without a window manager (offscreen, a bare X server) may
    // never activate the window; being shown counts as the first activation.
    if (!StartupTimerStarted)
        FormActivate();
}

void TForm_CCD_control::FormActivate()
{
    if (!Sett1 || !core::MainTimeDate)
        return;
    SettFastSearch->SetFromTimeDate(*core::MainTimeDate);
    SettFastFocus->SetFromTimeDate(*core::MainTimeDate);
    Sett1->SetFromTimeDate(*core::MainTimeDate);
    SetLabelText("Label7", ShownImageFolder(*Sett1));
    SetLabelText("Label2", ShutterStateText(ShutterOpen));
    SetControlVisible("Button18", Sett1->CreateNewDir == 0);
    SetControlVisible("Label13", core::InterpreterActive != 0);
    CheckBoxDisableInterpreter->setVisible(core::InterpreterActive != 0);
    // The cooler's status refresh and the clock display run only while
    // their own windows are active.
    if (FormTemperature)
        FormTemperature->Timer1->stop();
    if (Change_Time_Date)
        Change_Time_Date->Timer1->stop();
    if (!StartupTimerStarted) {
        StartupTimerStarted = 1;
        timers_["Timer1"]->start();
    }
}

void TForm_CCD_control::Timer1Timer()
{
    if (CreationIncomplete) {
        core::ShowMessage("error Form is created");
        return;
    }
    timers_["Timer1"]->stop();
    core::AddTimerTrace(kTimer1Trace, ClockTime());
    SetBusyCursor(true);

    if (!StartupDone) {
        SetControlVisible("Label12", true);
        // Loading the clock settings may measure the CPU frequency for
        // seconds: the window goes on painting meanwhile (ClockMeasureProgress)
        // and a close asked for then waits until the measurement is done.
        measuringClock_ = true;
        core::MainTimeDate->LoadSettings(core::SettingsTimeFileName());
        measuringClock_ = false;
        if (closeDeferred_) {
            SetBusyCursor(false);
            close();
            return;
        }
        core::MainTimeDate->SetLineInterval(0.1L);
        SettFastSearch->SetFromTimeDate(*core::MainTimeDate);
        SettFastFocus->SetFromTimeDate(*core::MainTimeDate);
        Sett1->SetFromTimeDate(*core::MainTimeDate);
        Sett1->NextFileName = "";
        // State 1: the FITS header of the current image was not read from a file.
        if (FileInfo1)
            FileInfo1->FitsFileInfo.State = 1;
        else
            core::ShowMessage(" error FileInfo1 or FileInfo1->FitsFileInfo == NULL");
        StartupDone = 1;
    }
    link_->StartupDriverAndLink();
    if (StartupFinished)
        StartupFinished();

    SetBusyCursor(false);
    if (!StartupScriptDone)
        timers_["Timer2"]->start();
}

void TForm_CCD_control::Timer2Timer()
{
    core::AddTimerTrace(kTimer2Trace, ClockTime());
    timers_["Timer2"]->stop();
    if (CameraFound)
        link_->DisableFifo();
    if (StartupScriptDone)
        return;
    StartupScriptDone = 1;

    std::string commandFile;
    for (int i = 2; i <= core::ParamCount(); ++i)
        if (core::ParamStr(i - 1) == "LoadCommandFile")
            commandFile = core::ParamStr(i);

    if (!commandFile.empty()) {
        core::WriteProgramMessage(" Load command file and start interpreter: " + commandFile);
        SetControlVisible("Label13", true);
        CheckBoxDisableInterpreter->setChecked(false);
        core::InterpreterActive = 1;
        core::InterpreterSingleStep = 0;
        core::ScriptHost& host = core::CurrentScriptHost();
        if (!host.IsPresent())
            core::WriteProgramMessage(" No command interpreter present, command file not run: " + commandFile);
        else
            host.LoadAndRunCommandFile(commandFile);
    }
    core::RaiseScriptEvent("StartProgram");
}

// ---- closing ----------------------------------------------------------------------

bool TForm_CCD_control::FormCloseQuery()
{
    if (!ExitConfirmed && !core::AutomationClientsAllowClose())
        return false;
    core::RaiseScriptEvent("EndProgram");
    return true;
}

void TForm_CCD_control::FormClose()
{
    link_->CloseDeviceAndDriver();
}

void TForm_CCD_control::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    if (measuringClock_) {
        closeDeferred_ = true;
        e->ignore();
        return;
    }
    // A close while the focus mode reads frames (its turbo loop turns the
    // event loop itself) stops it first: the driver must not close under a
    // read, and the loop would keep the program from ending. The close is
    // asked again once the frame in hand is done.
    if (Form_Image && Form_Image->TurboLoopRunning) {
        core::StopFlag = 1;
        e->ignore();
        QTimer::singleShot(50, this, [this] { close(); });
        return;
    }
    // A close during an image waits until its file is complete (ImageEnded),
    // and says so once, with the way to end the image now. The box does not
    // wait for its OK: the image's read-out goes on meanwhile.
    if (ImageInProgress != 0) {
        // Once the end was asked (a signal, ExitProgram) the image is being
        // stopped already: nothing to press.
        if (!closeAfterImage_ && !core::SessionEnding())
            core::ShowNotice(kCloseAfterImageText);
        closeAfterImage_ = true;
        e->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    closed_ = true;
    FormClose();
    for (auto& [name, timer] : timers_)
        timer->stop();
    e->accept();
    // The program ends with its main window, whatever other windows are open.
    // quit() would first ask every window to close, and the windows that
    // only minimise when closed (control image, time stamps, camera
    // information) would cancel it: the loop is left directly instead, and
    // the destruction after it saves and frees in the program's order.
    QCoreApplication::exit(0);
}

bool TForm_CCD_control::SaveSettingsFiles()
{
    bool all = true;
    // A save that fails at exit is named with its file and reason: the
    // next start would otherwise take the old settings without a word.
    auto saved = [this, &all](bool done, const std::string& file, long long toldBefore) {
        if (done)
            return;
        all = false;
        if (!ExitSaveFailed)
            return;
        ExitSaveFailed("Can not save " + file + " at exit" +
                       (core::TextsTold() > toldBefore ? ": " + core::LastToldText() : std::string()));
    };
    if (Sett1) {
        long long told = core::TextsTold();
        saved(Sett1->SaveSettings() != 0, platform::ProgramFile(Sett1->SettingsFileName), told);
        told = core::TextsTold();
        saved(Sett1->SaveToExeDirFile("set\\MainTempSett.ini") != 0, platform::ProgramFile("set\\MainTempSett.ini"),
              told);
    }
    // The clock settings are saved only once the start-up has loaded them: a
    // session ended before that would overwrite the calibrated frequency and
    // the UT choice with a fresh clock's guesses.
    if (core::MainTimeDate && StartupDone) {
        const long long told = core::TextsTold();
        saved(core::MainTimeDate->SaveSettings(core::SettingsTimeFileName()), core::SettingsTimeFileName(), told);
    }
    return all;
}

std::vector<std::string> TForm_CCD_control::SettingsFilePaths() const
{
    std::vector<std::string> paths;
    if (Sett1) {
        paths.push_back(platform::ProgramFile(Sett1->SettingsFileName));
        paths.push_back(platform::ProgramFile("set\\MainTempSett.ini"));
    }
    if (core::MainTimeDate && StartupDone)
        paths.push_back(core::SettingsTimeFileName());
    return paths;
}

void TForm_CCD_control::Exit1Click()
{
    close();
}

void TForm_CCD_control::ClockMeasureProgress()
{
    // Only the start-up's measurement shows the wait label; the user's input
    // is kept until it is done.
    if (!measuringClock_)
        return;
    SetControlVisible("Label12", true);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TForm_CCD_control::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    for (auto& [name, timer] : timers_)
        timer->stop();
    // An image whose caller went on (the timed standard image) is stopped,
    // its read-out waited for and ended while its objects are still there.
    FinishStartedImageReadout();
    // A live view's frame that still reads ends with the windows, and the
    // frame reads' thread with it: every thread that hands work over has
    // ended before the main thread's wake-up is closed.
    EndFrameReads();
    // What an image handed to the windows goes with them.
    mainThreadWaker_.reset();

    if (core::MainTimeDate)
        core::WriteProgramMessage(" Exit   : " + core::MainTimeDate->GetDateTimeString());
    if (Priority1) {
        Priority1->SetDefault();
        delete Priority1;
        Priority1 = nullptr;
    }
    // The screen saver as it was found at start, also after the user switched it.
    if (screenSaver_)
        screenSaver_->SetActive(ScreenSaverWasActive != 0);
    SaveSettingsFiles();
    // At exit the system clock follows the program clock only where the
    // clock settings say so (an implicit set).
    if (core::MainTimeDate && StartupDone)
        core::MainTimeDate->SetSystemTimer(platform::ClockSetRequest::Implicit);

    // Freed in the program's order; the filter names are saved by their
    // destructor.
    auto free = [](auto*& object) {
        delete object;
        object = nullptr;
    };
    // The image model holds the header, clock and settings: it goes first.
    driftScan_.reset();
    frame_.reset();
    free(FileInfo1);
    free(core::MainTimeDate);
    free(Sett1);
    free(SettFastFocus);
    free(SettFastSearch);
    free(ExtList);
    escBreak_.reset();
    free(TemperatureClass1);
    viewLine_.reset();
    free(core::InterpreterErrors);
    free(Filters1);
    FreeGuider();
    free(Installer);
    free(core::TimerTrace);
    free(SharedIniFile);
}
