#include "app/script_ports.h"
#include "platform/file_door.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>
#include <QTimer>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <limits>

#include "app/drift_scan.h"
#include "app/gps_script_port.h"
#include "app/image_ledger.h"
#include "app/main_window.h"
#include "app/script_waits.h"
#include "camera/cooler_window.h"
#include "camera/filter_wheel.h"
#include "camera/temperature.h"
#include "core/automation_clients.h"
#include "core/calc_time_date.h"
#include "core/change_time_date_form.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/settings.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "script/dusk_dawn_qt.h"
#include "script/script_wait.h"
#include "setup/ra_calculator_form.h"
#include "setup/settings_form.h"
#include "setup/settings_model.h"
#include "timesync/sntp_form.h"

namespace {

// The settings form's setters by command name, each handed the value the
// command layer's one check read (a number, a flag).
using script::ArgumentValue;
struct SetterRow {
    const char* command;
    bool (*call)(TSettingsModel& m, const ArgumentValue& v);
};
const SetterRow kSetters[] = {
    {"SetFocalLengthAndCalcSecPerLine", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetFocalLengthAndCalcSecPerLine(v.number); }},
    {"SetDeclinationAndCalcSecPerLine", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetDeclinationAndCalcSecPerLine(v.number); }},
    {"SetSideralRate", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetSideralRate(v.number); }},
    {"SetSecPerLine", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetSecPerLine(v.number); }},
    {"SetNumberOfLines", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetNumberOfLines(v.number); }},
    {"SetTimeWholeImage", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetTimeWholeImage(v.number); }},
    {"SetExpTimeSubArray", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetExpTimeSubArray(v.number); }},
    {"SetExpTimeLineSpeckle", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetExpTimeLineSpeckle(v.number); }},
    {"SetVerticalBinningHeight", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetVerticalBinningHeight(v.number); }},
    {"SetStoreFirstLines", [](TSettingsModel& m, const ArgumentValue& v) { m.SetStoreFirstLines(v.flag); return true; }},
    {"SetStoreLastLines", [](TSettingsModel& m, const ArgumentValue& v) { m.SetStoreLastLines(v.flag); return true; }},
    {"SetStoreRampPartTDI", [](TSettingsModel& m, const ArgumentValue& v) { m.SetStoreRampPartTDI(v.flag); return true; }},
    {"SetHeightSubArray", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetHeightSubArray(v.number); }},
    {"SetNumberLinesSpeckle", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetNumberLinesSpeckle(v.number); }},
    {"SetPlanetaryModePixelStart", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetPlanetaryModePixelStart(v.number); }},
    {"SetPlanetaryModePixelLength", [](TSettingsModel& m, const ArgumentValue& v) { return m.SetPlanetaryModePixelLength(v.number); }},
};

struct RadioRow {
    const char* command;
    void (TSettingsModel::*call)();
};
const RadioRow kRadios[] = {
    {"SetImagingCCD", &TSettingsModel::SetImagingCCD},
    {"SetTrackingCCD", &TSettingsModel::SetTrackingCCD},
    {"Set1Binning", &TSettingsModel::Set1Binning},
    {"Set2Binning", &TSettingsModel::Set2Binning},
    {"Set3Binning", &TSettingsModel::Set3Binning},
    {"Set9Binning", &TSettingsModel::Set9Binning},
    {"SetOnChipBinning", &TSettingsModel::SetOnChipBinning},
    {"SetOffChipBinning", &TSettingsModel::SetOffChipBinning},
    {"SetVerticalBinning", &TSettingsModel::SetVerticalBinning},
};

// A detached process is no child of ours: it has ended when it is gone or
// only its zombie is left for whoever adopted it.
bool Running(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    std::string line;
    platform::ReadFileHead("/proc/" + std::to_string(pid) + "/stat", line, 4096);
    line = line.substr(0, line.find('\n'));
    const size_t close = line.rfind(')');
    return !(close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z');
}

// Ends a started program (its process group, when it leads one): SIGTERM,
// and SIGKILL when it is still there a second later.
void EndProcess(qint64 pid)
{
    const pid_t target = ::getpgid(static_cast<pid_t>(pid)) == static_cast<pid_t>(pid) ? -static_cast<pid_t>(pid)
                                                                                       : static_cast<pid_t>(pid);
    ::kill(target, SIGTERM);
    QElapsedTimer waited;
    waited.start();
    while (Running(pid) && waited.elapsed() < 1000)
        QThread::msleep(5);
    if (Running(pid))
        ::kill(target, SIGKILL);
}

// The SNTP rows on the program's SNTP window (looked up at each call: the
// window is made after the command layer).
struct SntpPort final : script::ExeComSntp {
    bool GetTime(std::function<void(const std::string&)> ended) override
    {
        if (!SNTPForm1) {
            core::AddInterpreterError("GetSNTPTime: there is no SNTP window in this program");
            return false;
        }
        // A cycle under way is not interrupted: this call starts nothing.
        if (SNTPForm1->Client().CycleRunning()) {
            core::AddInterpreterError("GetSNTPTime: a cycle is running, nothing started");
            return false;
        }
        timesync::TSNTPClient& client = SNTPForm1->Client();
        client.ClockSetProblem.clear();
        SNTPForm1->GetTime();
        // A cycle that ended at once, or none started yet (a dial awaited):
        // the line has its answer now. A dial that failed started no cycle
        // and had no time: the line fails.
        if (!client.CycleRunning()) {
            std::string problem = client.ClockSetProblem;
            if (problem.empty() && SNTPForm1->ConnectA != 0 && SNTPForm1->DialState != 1)
                problem = "the connection was not dialled, no server was asked";
            ended(problem);
            return true;
        }
        // The cycle's end answers the line; the event loop serves everyone
        // else meanwhile.
        SNTPForm1->WhenCycleEnded([ended = std::move(ended)] {
            ended(SNTPForm1 ? SNTPForm1->Client().ClockSetProblem : std::string());
        });
        return true;
    }
    void EndTime() override
    {
        if (SNTPForm1)
            SNTPForm1->Client().BreakOffCycle();
    }
    void SetFlag(const std::string& flag, int value) override
    {
        if (!SNTPForm1)
            return;
        timesync::TSNTPClient& c = SNTPForm1->Client();
        int* flags[] = {&c.SetTimerI, &c.CalibrateFrq, &c.TarveloSetTimer, &c.TarveloCalibrateTimer,
                        &c.TarveloWriteOffsetFile};
        const char* names[] = {"SetTimerI", "CalibrateFrq", "TarveloSetTimer", "TarveloCalibrateTimer",
                               "TarveloWriteOffsetFile"};
        for (int i = 0; i < 5; ++i)
            if (flag == names[i])
                *flags[i] = value;
    }
    int SetWriteOffsetFileAtLine(int lines) override
    {
        if (!SNTPForm1)
            return lines;
        SNTPForm1->Client().TarveloWriteOffsetFileAtLine = lines;
        return lines;
    }
    bool LoadSettings(const std::string& fileName) override
    {
        std::error_code ec;
        if (!SNTPForm1 || !std::filesystem::is_regular_file(platform::UserPath(fileName), ec))
            return false;
        SNTPForm1->ReadSettings(fileName);
        SNTPForm1->SettingsToControls();
        return true;
    }
    bool LoadServers(const std::string& fileName) override
    {
        std::error_code ec;
        if (!SNTPForm1 || !std::filesystem::is_regular_file(platform::UserPath(fileName), ec))
            return false;
        SNTPForm1->Servers().LoadFromFile(fileName);
        SNTPForm1->FillServerList();
        return true;
    }
};

} // namespace

struct TScriptPorts::Impl final : script::ExeComSettingsForm,
                                  script::ExeComClock,
                                  script::ExeComCooler,
                                  script::ExeComImages,
                                  script::ExeComFilters,
                                  script::ExeComWaits,
                                  script::ExeComSystem,
                                  script::ExeComCoolerRamps,
                                  script::ExeComOtherImages {
    explicit Impl(TForm_CCD_control& m) : main(m) {}
    TForm_CCD_control& main;
    SntpPort sntp;

    // ---- settings form ----
    bool Setter(const std::string& command, const script::ArgumentValue& value) override
    {
        if (!FormSettings)
            return true;
        for (const SetterRow& r : kSetters)
            if (command == r.command)
                return r.call(FormSettings->Model(), value);
        return true;
    }
    // The line time a command would give is the one its own setter or
    // radio gives on a trial of the model; the lines of a time follow the
    // line time in use.
    std::optional<long double> DerivedValue(const std::string& command, long double value) override
    {
        if (!FormSettings)
            return std::nullopt;
        TSettingsModel& model = FormSettings->Model();
        if (command == "SetTimeWholeImage")
            return model.LinesForTime(value);
        ArgumentValue given;
        given.kind = script::ArgumentKind::Number;
        given.number = value;
        for (const SetterRow& r : kSetters)
            if (command == r.command)
                return model.LineTimeAfter([&](TSettingsModel& trial) { r.call(trial, given); });
        for (const RadioRow& r : kRadios)
            if (command == r.command)
                return model.LineTimeAfter([&](TSettingsModel& trial) { (trial.*r.call)(); });
        return std::nullopt;
    }
    std::string Refusal() override { return FormSettings ? FormSettings->Model().Refusal : std::string(); }
    void SettingsLoaded() override
    {
        if (FormSettings)
            FormSettings->Model().CalcSecPerLine();
    }
    std::optional<std::string> SetSetting(const std::string& key, const std::string& text) override
    {
        if (!FormSettings)
            return std::nullopt;
        return FormSettings->Model().SetKey(key, text);
    }
    void Radio(const std::string& command) override
    {
        if (!FormSettings)
            return;
        for (const RadioRow& r : kRadios)
            if (command == r.command)
                (FormSettings->Model().*r.call)();
    }

    // ---- program clock ----
    // The settings mirror the clock (GetMinutesAheadUT reads them).
    void ClockChanged()
    {
        if (Sett1 && core::MainTimeDate)
            Sett1->SetFromTimeDate(*core::MainTimeDate);
        // The time and date window shows every field again at its next tick.
        if (Change_Time_Date)
            Change_Time_Date->LastMinute = -1;
    }
    // The time/date window does these when it is there, so that it shows
    // the change; without it they go to the clock directly.
    void SetToUT() override
    {
        if (Change_Time_Date)
            Change_Time_Date->RadioButton1Click();
        else if (core::MainTimeDate && !core::MainTimeDate->GetIsAtUT())
            core::MainTimeDate->SetToUT();
        ClockChanged();
    }
    std::string ChangeMinutesAheadUT(long double minutes) override
    {
        if (!core::TimeDate::MinutesAheadInRange(minutes))
            return "minutes ahead lie within a day";
        // The time and date window's change, whether the window is there or
        // not: the shown time stays and UT moves by exactly the change.
        const bool taken = core::MainTimeDate && core::MainTimeDate->ChangeMinutesAheadUT(minutes);
        ClockChanged();
        return taken ? "" : ClockRefusalText();
    }
    std::string ChangeMinutesAheadSystemTimer(long double minutes) override
    {
        if (!core::TimeDate::MinutesAheadInRange(minutes))
            return "minutes ahead lie within a day";
        const bool taken = core::MainTimeDate && core::MainTimeDate->ChangeMinutesAheadSystemTimer(minutes);
        ClockChanged();
        return taken ? "" : ClockRefusalText();
    }
    long double MinutesAheadUT() override
    {
        return core::MainTimeDate ? core::MainTimeDate->GetMinutesAheadUT() : 0.0L;
    }
    void SetSystemClockFromProgramClock() override
    {
        if (Change_Time_Date)
            Change_Time_Date->Button5Click();
        else if (core::MainTimeDate)
            core::MainTimeDate->SetSystemTimer(platform::ClockSetRequest::Explicit);
    }
    void SetProgramClockFromSystemClock() override
    {
        if (Change_Time_Date)
            Change_Time_Date->Button6Click();
        else if (core::MainTimeDate)
            core::MainTimeDate->SetToSystemTimer();
        ClockChanged();
    }
    std::string SetFrequencyCPU(long double hz) override
    {
        if (!core::MainTimeDate)
            return "there is no program clock";
        if (const std::string why = core::MainTimeDate->FrequencyRefusal(hz); !why.empty())
            return core::FormatGeneral(hz, 18) + " Hz " + why;
        const bool taken = Change_Time_Date ? Change_Time_Date->Change().SetFrequencyCPU(hz)
                                            : core::MainTimeDate->SetFrequencyCPU(hz);
        ClockChanged();
        return taken ? "" : ClockRefusalText();
    }
    // Why the clock took no value that passed its ranges: held by an image,
    // or in the other UT state.
    static std::string ClockRefusalText()
    {
        if (core::MainTimeDate && core::MainTimeDate->StepHeldNow())
            return "the clock is held while an image is taken";
        return "the program clock did not take it (see its UT state)";
    }
    std::string TimeNow() override
    {
        return core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "";
    }
    std::string DateNow() override { return core::MainTimeDate ? core::MainTimeDate->GetDateString() : ""; }

    // ---- cooler ----
    bool RegulationOn() override
    {
        if (!TemperatureClass1)
            return NoCooler();
        TemperatureClass1->RegulationOn();
        return CoolerTook();
    }
    bool RegulationOff() override
    {
        if (!TemperatureClass1)
            return NoCooler();
        TemperatureClass1->RegulationOff();
        return CoolerTook();
    }
    bool SetSetpoint(double degrees) override
    {
        if (!TemperatureClass1)
            return NoCooler();
        TemperatureClass1->SetSetpoint(degrees);
        // The cooler window shows the new set point at once.
        if (FormTemperature)
            FormTemperature->Timer1Timer();
        return CoolerTook();
    }
    bool NoCooler()
    {
        readingProblem_ = "the camera's cooler does not exist";
        return false;
    }
    // The cooler's setters answer 1 whatever the driver said; its result
    // tells.
    bool CoolerTook()
    {
        if (TemperatureClass1->LastResult() == 0)
            return true;
        std::string text = TemperatureClass1->StatusText();
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        readingProblem_ = "the camera refused it (" + text + ")";
        return false;
    }
    // The window's ramp tells the line its end; a failure's text comes
    // with a leading blank for the status bar.
    static std::function<void(const std::string&)> Trimmed(std::function<void(const std::string&)> ended)
    {
        return [ended = std::move(ended)](const std::string& failure) {
            const std::size_t first = failure.find_first_not_of(' ');
            ended(first == std::string::npos ? std::string() : failure.substr(first));
        };
    }
    bool CoolDownSlowly(std::function<void(const std::string&)> ended) override
    {
        return FormTemperature && FormTemperature->CoolDownSlowly(Trimmed(std::move(ended)));
    }
    bool WarmUpSlowly(std::function<void(const std::string&)> ended) override
    {
        return FormTemperature && FormTemperature->WarmUpSlowly(Trimmed(std::move(ended)));
    }
    void EndRamp() override
    {
        if (FormTemperature)
            FormTemperature->EndScriptRamp();
    }
    double CCDTemperature() override
    {
        if (!QueryCooler())
            return std::numeric_limits<double>::quiet_NaN();
        return TemperatureClass1->CCDTemperature();
    }
    double AmbientTemperature() override
    {
        if (!QueryCooler())
            return std::numeric_limits<double>::quiet_NaN();
        return TemperatureClass1->AmbientTemperature();
    }
    std::string ReadingProblem() override { return readingProblem_; }
    // A failed query leaves the cooler's failure value, which is no reading.
    bool QueryCooler()
    {
        if (!TemperatureClass1) {
            readingProblem_ = "the camera's cooler does not exist";
            return false;
        }
        if (TemperatureClass1->QueryStatus())
            return true;
        std::string text = TemperatureClass1->StatusText();
        text.erase(0, text.find_first_not_of(' '));
        text.erase(text.find_last_not_of(' ') + 1);
        readingProblem_ = "the camera's cooler did not answer (" + text + ")";
        return false;
    }
    std::string readingProblem_;

    // ---- images ----
    bool TakeZivorOrodImage() override { return Created([this] { main.TakeZivorOrodImage_Button6Click(); }); }
    bool TakePartialTDIImage() override { return Created([this] { main.TakepartialTDIimage1Click(); }); }
    // The file the start's images created last, so far ("" none yet: a
    // scan names its file before it sets the clock and makes it); the line
    // takes it again when its images have ended.
    std::string ImageFileName() override
    {
        return ImageLedger().Named() != imagesBefore_ ? ImageLedger().LastFile() : std::string();
    }
    // The first of the line's images (a series has several) that fails it.
    std::string ImageCut() override { return ImageLedger().FirstFailureSince(imagesBefore_); }
    bool ImageMade() override { return ImageLedger().Named() != imagesBefore_; }
    std::string ImageClockNotSet() override { return main.DriftScan().ClockNotSet; }
    // True when the handler started an image: it named an image file (the
    // ledger of images says), or chose the name of the file it makes once
    // its clock is set.
    template <typename Handler>
    bool Created(Handler handler)
    {
        imagesBefore_ = ImageLedger().Named();
        const int chosenBefore = main.NamesChosen();
        // The start returns once the image has chosen its file's name.
        struct Wanted {
            bool& wants;
            ~Wanted() { wants = false; }
        } wanted{main.ScriptWantsFileName};
        wanted.wants = true;
        handler();
        return ImageLedger().Named() != imagesBefore_ || main.NamesChosen() != chosenBefore;
    }
    int imagesBefore_ = 0;
    bool TakeFastScanImage() override { return Created([this] { main.TakeFastScanImage1Click(); }); }
    bool TakeSpeckleImage() override { return Created([this] { main.TakeSpeckleImage1Click(); }); }
    bool TakeSubArrayImage() override { return Created([this] { main.TakeSubArrayImage1Click(); }); }
    bool TakeStandardImageSync() override { return Created([this] { main.Standardimagesync1Click(); }); }
    // The file is created when the exposure starts.
    bool TakeStandardImage() override { return Created([this] { main.TakeStandardImage1Click(); }); }
    // Every image kind runs on after its start; ImageCut and
    // ImageClockNotSet are read at its end.
    bool WhenImageEnded(std::function<void(const std::string&)> ended) override
    {
        return main.WhenImageEnded(std::move(ended));
    }

    // ---- filters ----
    // A wheel that failed, ran out of time or stopped elsewhere leaves the
    // filter unknown ("???").
    static bool FilterKnown() { return Sett1 && Sett1->Filter != "???"; }
    // A wheel moves on after its selection returned (its queries run from
    // the event loop). A line that can take it as its timed work answers
    // at its end (WhenFilterMoved); nothing waits for it here.
    bool WheelMovesOn() { return main.Wheels().SelectionWaiting != 0; }
    bool SelectItem(const std::string& control) override
    {
        if (!main.Wheels().SelectItem(control))
            return false;
        return WheelMovesOn() || FilterKnown();
    }
    bool SelectFilterCFW10(int position) override
    {
        main.Wheels().SelectFilterCFW10(position);
        const bool selected = main.Wheels().SelectedKind == WheelKind::CFW10 &&
                              main.Wheels().FilterPosition == position;
        return selected && (WheelMovesOn() || FilterKnown());
    }
    bool WhenFilterMoved(std::function<std::string(bool arrived)> failureAtEnd) override
    {
        TFilterWheelControl& wheels = main.Wheels();
        if (wheels.SelectionWaiting == 0)
            return false;
        std::shared_ptr<script::LineWork> work = script::LineWork::Begin([&wheels] { wheels.GiveUpSelection(); });
        if (!work)
            return false;
        wheels.WhenSelectionEnded([work, failureAtEnd = std::move(failureAtEnd)](bool arrived) {
            work->End(failureAtEnd(arrived && FilterKnown()));
        });
        return true;
    }
    void SetCFW10Control(int mode) override { main.Wheels().SetCFW10Control(mode); }
    bool OpenRS232CFW10() override
    {
        main.Wheels().OpenRS232CFW10();
        return main.Wheels().CFW10SerialOpen != 0;
    }
    bool CloseRS232CFW10() override
    {
        main.Wheels().CloseRS232CFW10();
        return main.Wheels().CFW10SerialOpen == 0;
    }
    void SetCFW10ComPort(int port) override { main.Wheels().SetCFW10ComPort(port); }

    // ---- waits ----
    void WaitUntilTimeReached(const script::ArgumentValue& time) override
    {
        WaitUntilDateTimeReached(script::ArgumentValue{}, time);
    }
    void WaitUntilDateTimeReached(const script::ArgumentValue& date, const script::ArgumentValue& time) override
    {
        core::CalcTimeDateRecord moment;
        moment.year = date.year;
        moment.month = date.month;
        moment.day = date.day;
        moment.hour = time.hour;
        moment.minute = time.minute;
        moment.second = time.second;
        moment.hundredths = time.hundredths;
        main.Waits().WaitUntilMoment(moment, (date.year == 0 ? std::string() : date.text) + " " + time.text);
    }
    void WaitForRA(long double degrees) override { main.WaitForRA(degrees); }
    void WaitForRAMode(long double step, long double offset) override { main.WaitForRAMode(step, offset); }
    std::string RaWaitRefusal() override
    {
        return TScriptWaits::HasReferenceRA() ? "" : "no reference right ascension is set";
    }
    void WaitMilliseconds(std::int64_t milliseconds) override
    {
        main.SetLabelText("Label14", " Wait some time ");
        main.SetControlVisible("Label14", true);
        main.WaitForSec(static_cast<long double>(milliseconds) / 1000.0L);
    }
    // The telescope's RA comes from the RA form.
    std::optional<long double> RaNow() override
    {
        if (!TD_Form1B)
            return std::nullopt;
        return TD_Form1B->GetRANow();
    }

    // ---- system ----
    bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                      std::int64_t waitMilliseconds) override
    {
        QStringList args;
        for (const auto& a : arguments)
            args << QString::fromStdString(a);
        // Once the end was asked nothing starts: it would outlive the
        // program.
        if (core::SessionEnding())
            return false;
        // Detached: a process that outlives its wait goes on running, as a
        // started program should; the wait only watches it.
        qint64 pid = 0;
        if (!QProcess::startDetached(QString::fromStdString(program), args, QString(), &pid) || pid <= 0)
            return false;
        // The line's timed work: the event loop serves everyone else until
        // the program ends or the wait's limit comes. Where no line can wait
        // for it nothing waits: it runs on by itself.
        script::WatchProcessAsLineWork(pid, waitMilliseconds, [pid] { return Running(pid); },
                                       [pid] { EndProcess(pid); });
        return true;
    }
    bool ShellExecute(const std::string& operation, const std::string& file, const std::string& parameters,
                      const std::string& folder) override
    {
        // The program's one shell: addresses and documents go to the
        // desktop, programs start with an argument vector. Only paths are
        // mapped to this system's form; an address stays as written.
        const std::string target = platform::HasAddressScheme(file) ? file : platform::UserPath(file);
        return platform::ShellExecuteText(operation, target, parameters,
                                          folder.empty() ? folder : platform::UserPath(folder)) > 32;
    }
    void Sleep(std::int64_t milliseconds) override
    {
        // The line's timed work on the event loop's timers, as a wait is;
        // without them it passes here, in short turns, so the end of the
        // session ends it.
        script::WaitAsLineWork(
            [milliseconds] { return script::ProgramSecondsLeft(static_cast<long double>(milliseconds) / 1000.0L); },
            [](bool) {});
    }
    void Beep() override { QApplication::beep(); }
    void Message(const std::string& text) override { platform::CurrentNotifier().Message(text, "Tarvelo"); }
    bool ExitProgram() override
    {
        // Asked now, so that the line can say whether the program ends; the
        // close itself then asks no more.
        if (!core::AutomationClientsAllowClose())
            return false;
        main.ExitConfirmed = true;
        // The end is asked now: no line starts after this one (the command
        // file's next line, a client's call queued meanwhile), and every
        // wait that takes the stop ends.
        core::SetSessionEnding(true);
        // After the line: the window must not close under the running line.
        // The run and its waits are broken off then, and an image under way
        // stops as Esc stops it, with its lines in its file.
        QTimer::singleShot(0, &main, [m = &main] {
            core::CurrentScriptHost().StopRunLoop();
            core::StopFlag = 1;
            m->Exit1Click();
        });
        return true;
    }
};

TScriptPorts::TScriptPorts(TForm_CCD_control& main) : impl_(std::make_unique<Impl>(main)) {}

TScriptPorts::~TScriptPorts() = default;

script::ExeComPorts TScriptPorts::Ports()
{
    script::ExeComPorts p;
    p.Settings = Sett1;
    p.Form = impl_.get();
    p.Clock = impl_.get();
    p.Cooler = impl_.get();
    p.Images = impl_.get();
    p.Filters = impl_.get();
    p.Waits = waits_ ? waits_ : impl_.get();
    p.System = impl_.get();
    p.Ramps = impl_.get();
    p.OtherImages = impl_.get();
    p.Gps = &GpsScriptPort();
    p.Sntp = &impl_->sntp;
    p.DuskDawnHooks = [](std::function<void(const std::string&)> report) {
        return script::DuskDawnHooksQt(std::move(report));
    };
    return p;
}
