#pragma once
// TExeCom: the application commands of the script language. The evaluator
// hands it each command's name and evaluated arguments; it finds the row of
// the command table (script/command_table.h) and runs the row's action,
// whose text becomes the command's value in the script line.
//
// The other parts of the program are reached through the small ports below,
// which the application wires. A port that is not wired (nullptr) stands for
// a part of the program that is not there yet: its commands write one line
// into the interpreter's Errors ("... not available yet ..."), give "" and
// leave the busy flag alone, and the script goes on.
//
// Every argument is read once, against its domain in the command table
// (script/command_table.h), before the row runs: a value outside fails the
// line and nothing is done; the row works with the values read (V), never
// with the argument's text again. Numbers are written with '.' whatever
// the user's locale.
//
// GUI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <functional>
#include <memory>

#include "script/command_table.h"
#include "script/dusk_dawn.h"
#include "script/script_stores.h"

class TSetting;

namespace script {

class TInter1;

// The settings form's script setters and radio commands, by command name
// ("SetNumberOfLines", "Set2Binning" ...).
class ExeComSettingsForm {
public:
    virtual ~ExeComSettingsForm() = default;
    // Hands the setter `command` the value the one check read from its
    // argument (a number, or a flag); it reads no text. False when the
    // setting did not take it (nothing stored); the line then fails.
    virtual bool Setter(const std::string& command, const ArgumentValue& value) = 0;
    // What `value` would set besides when the setter `command` took it (the
    // seconds per line from a focal length, a declination, a rate, a
    // binning or a CCD; the lines from the time of a whole image); nullopt
    // when it sets nothing else now (a fixed line time). A command without
    // an argument is asked with 0. Nothing is changed by asking.
    virtual std::optional<long double> DerivedValue(const std::string& command, long double value)
    {
        (void)command;
        (void)value;
        return std::nullopt;
    }
    virtual void Radio(const std::string& command) = 0;
    // Why the setter that returned false refused ("" when its value lay
    // outside its key's range alone).
    virtual std::string Refusal() { return ""; }
    // A settings file was loaded into the settings: what its values derive
    // (the line time) follows them.
    virtual void SettingsLoaded() {}
    // The settings' one setter of `key` (SettingsChange): "" when taken,
    // else why not (nothing changed); nullopt without a settings model,
    // where only the key's text is set.
    virtual std::optional<std::string> SetSetting(const std::string& key, const std::string& text)
    {
        (void)key;
        (void)text;
        return std::nullopt;
    }
};

// The program clock and what its time/date window does to it.
class ExeComClock {
public:
    virtual ~ExeComClock() = default;
    virtual void SetToUT() = 0;
    // The setters return why the clock refused the value (a frequency
    // outside its band, a held clock, the wrong UT state); empty when taken.
    virtual std::string ChangeMinutesAheadUT(long double minutes) = 0;
    virtual std::string ChangeMinutesAheadSystemTimer(long double minutes) = 0;
    virtual long double MinutesAheadUT() = 0;
    // The machine's clock from the program clock: an explicit request.
    virtual void SetSystemClockFromProgramClock() = 0;
    virtual void SetProgramClockFromSystemClock() = 0;
    virtual std::string SetFrequencyCPU(long double hz) = 0;
    virtual std::string TimeNow() = 0;   // "hh:mm:ss.hh"
    virtual std::string DateNow() = 0;   // "mm/dd/yy"
};

// The cooler (without its slow ramps). The commands return false when the
// camera refused them; ReadingProblem() then says why.
class ExeComCooler {
public:
    virtual ~ExeComCooler() = default;
    virtual bool RegulationOn() = 0;
    virtual bool RegulationOff() = 0;
    virtual bool SetSetpoint(double degrees) = 0;
    // The temperatures read now: NaN when no reading could be had (no
    // camera linked, a failed query), ReadingProblem() then says why. A
    // placeholder number would pass for a reading.
    virtual double CCDTemperature() = 0;
    virtual double AmbientTemperature() = 0;
    virtual std::string ReadingProblem() { return "no reading"; }
};

// The end of an image whose start returns before it: its read-out runs on
// a thread of its own, and its end comes later, on the main thread from the
// event loop. The line that started it runs until then (its file, named at
// the start, is the line's value), and the end tells whether the line did
// what it asked (core::ScriptHost::WorkEnded with its failure). Every port
// that starts images answers it.
class ExeComImageEnd {
public:
    virtual ~ExeComImageEnd() = default;
    // True when the image the last start began still runs: `ended` is kept
    // and called once, when it has ended (its files written, its end shown;
    // what the port's ImageCut and the like say is read then), with why its
    // read-out failed ("" it did not). False when no image runs on (it has
    // ended already, or none started): `ended` is dropped, and the port's
    // queries tell now.
    virtual bool WhenImageEnded(std::function<void(const std::string& readoutFailure)> ended)
    {
        (void)ended;
        return false;
    }
    // False when the last start's image took its file's name and never made
    // the file (a scan names it before it sets the clock and makes it).
    virtual bool ImageMade() { return true; }
};

// The main window's image handlers. Each returns true when it started an
// image; ImageFileName is the file the images of the last start created
// last ("" before any): the line's value, taken again when they have ended.
class ExeComImages : public ExeComImageEnd {
public:
    virtual bool TakeZivorOrodImage() = 0;
    virtual bool TakePartialTDIImage() = 0;
    virtual std::string ImageFileName() = 0;
    // Why the image just taken fails its line, said after its name: "is not
    // whole (stopped at 124 of 400 lines: why)", "is kept, but its copy to
    // the second folder /x was not made"; "" when it does not.
    virtual std::string ImageCut() { return ""; }
    // Why the scan just taken ran on a clock its settings asked to be set
    // and was not ("" when set or not asked for).
    virtual std::string ImageClockNotSet() { return ""; }
};

// The cooler window's slow ramps. Each starts its ramp and returns true;
// `ended` is told once when the ramp has ended, with why it failed ("" it
// reached its end): within the call when it ended there, else later from
// the event loop. False when no ramp started (`ended` is never told).
class ExeComCoolerRamps {
public:
    virtual ~ExeComCoolerRamps() = default;
    virtual bool CoolDownSlowly(std::function<void(const std::string& failure)> ended) = 0;
    virtual bool WarmUpSlowly(std::function<void(const std::string& failure)> ended) = 0;
    // Ends the ramp under way where it stands (the program ends): its
    // `ended` is not told.
    virtual void EndRamp() = 0;
};

// The main window's other image kinds. Each returns true when it created an
// image file; TakeStandardImage only starts the exposure, whose end lets the
// waiting script go on.
class ExeComOtherImages : public ExeComImageEnd {
public:
    virtual bool TakeFastScanImage() = 0;
    virtual bool TakeSpeckleImage() = 0;
    virtual bool TakeSubArrayImage() = 0;
    virtual bool TakeStandardImageSync() = 0;
    virtual bool TakeStandardImage() = 0;
    // As ExeComImages::ImageFileName.
    virtual std::string ImageFileName() = 0;
    virtual std::string ImageCut() { return ""; }
};

// The filter wheels of the main window's "Filter" menu. A selection
// returns true when the filter stands in the light path (a manual filter
// is recorded only), false when the wheel did not get there (the wheel's
// message says why); opening and closing the serial CFW-10 true when done.
class ExeComFilters {
public:
    virtual ~ExeComFilters() = default;
    virtual bool SelectItem(const std::string& controlName) = 0;
    virtual bool SelectFilterCFW10(int position) = 0;
    // True when the selection just made runs on (its wheel moves) as the
    // running line's timed work: at its end `failureAtEnd` is asked, with
    // whether the filter stands in the light path, and its text ("" none)
    // fails the line. False when nothing runs on: the selection's answer
    // stands.
    virtual bool WhenFilterMoved(std::function<std::string(bool arrived)> failureAtEnd)
    {
        (void)failureAtEnd;
        return false;
    }
    virtual void SetCFW10Control(int mode) = 0;  // 1 camera, 2 serial
    virtual bool OpenRS232CFW10() = 0;
    virtual bool CloseRS232CFW10() = 0;
    virtual void SetCFW10ComPort(int port) = 0;
};

// The main window's waits; each is a wait of its line on the program's one
// wait (script_wait.h), which goes on with the script when it is over.
class ExeComWaits {
public:
    virtual ~ExeComWaits() = default;
    // The moment as the one check read it: a TimeOfDay, and a Date whose
    // year 0 stands for today.
    virtual void WaitUntilTimeReached(const ArgumentValue& time) = 0;
    virtual void WaitUntilDateTimeReached(const ArgumentValue& date, const ArgumentValue& time) = 0;
    virtual void WaitForRA(long double degrees) = 0;
    virtual void WaitForRAMode(long double step, long double offset) = 0;
    // Why an RA wait has no moment to wait for (no reference right
    // ascension is set); "" when it has one.
    virtual std::string RaWaitRefusal() { return ""; }
    // " Wait some time " shown, a wait of `milliseconds` (at least 1) of
    // program time.
    virtual void WaitMilliseconds(std::int64_t milliseconds) = 0;
    // The telescope RA now, degrees; nullopt while no RA form is there.
    virtual std::optional<long double> RaNow() = 0;
};

// Processes, sleeping, messages and the end of the program.
class ExeComSystem {
public:
    virtual ~ExeComSystem() = default;
    // Starts `program` with `arguments` (no shell) and waits for it to end,
    // at most `waitMilliseconds` (negative: no limit). False when it did not
    // start.
    virtual bool StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                              std::int64_t waitMilliseconds) = 0;
    // False when nothing was opened or started.
    virtual bool ShellExecute(const std::string& operation, const std::string& file,
                              const std::string& parameters, const std::string& folder) = 0;
    virtual void Sleep(std::int64_t milliseconds) = 0;
    virtual void Beep() = 0;
    // A message box, shown whatever the quiet flag says; returns when closed.
    virtual void Message(const std::string& text) = 0;
    // Closes the main window, which ends the program; false when the
    // program goes on (automation clients still use it and the question
    // whether to end all the same was answered No).
    virtual bool ExitProgram() = 0;
};

// The GPS window's operations (its settings and clocks).
class ExeComGps {
public:
    virtual ~ExeComGps() = default;
    virtual int AcquireGPSTime() = 0;  // 0 or -1
    // Starts an acquisition that runs on the event loop: `ended` is told
    // once, after this call has returned, with 0 or -1 and why it failed
    // or is partial ("" a whole one). False when none was started (a port
    // without one, or one refused): AcquireGPSTime then acquires, or says
    // why not, where it stands.
    virtual bool StartGPSTime(std::function<void(int result, const std::string& why)> ended)
    {
        (void)ended;
        return false;
    }
    // The acquisition started above ends now with the seconds it has.
    virtual void EndGPSTime() {}
    // False when the clock was not set (the error list says why).
    virtual bool SetTarveloTimerAndFRQToGPS() = 0;
    virtual bool SetTarveloTimerToGPS() = 0;
    virtual bool SetSystemTimerToGPS() = 0;
    virtual long double GetGPSOffsetTarvelo() = 0;
    virtual void ChangeGPSSettings(int port, int baud, int ppsKind, int seconds, int minutesAheadUT,
                                   long double addOffset) = 0;
};

// The multi-camera window's operations, handed the values the one check
// read. ChangeCamera throws std::out_of_range for a camera outside the set;
// a step refused (an image is being taken) or stopped midway throws
// std::runtime_error saying so.
class ExeComMultiCamera : public ExeComImageEnd {
public:
    virtual void QueryUSB() = 0;
    virtual void OpenAllCameras() = 0;
    // 1 not started, 0 every camera's image stored, -1 a read-out end failed.
    virtual int TakeImage() = 0;
    // The files the cameras of the last TakeImage's image created last (its
    // last image, a series has several), joined by " , "; the file name the
    // window's save dialog holds while none is made.
    virtual std::string ImageFileName() = 0;
    // Why the first camera's image of the last TakeImage that fails the line
    // does, said after its name ("is not whole (stopped at 124 of 400
    // lines: why)"); "" when none does.
    virtual std::string ImageCut() { return ""; }
    // What the last TakeImage's image came to once it has ended (as
    // TakeImage returns it: 1 not started, 0 stored, -1 a read-out end
    // failed), for an image that ran on after TakeImage returned.
    virtual int LastImageResult() { return 0; }
    virtual void ChangeCamera(int number) = 0;
    virtual void SetTempRegulation(bool on, double setpoint) = 0;
    // `device` is one of the words DeviceNumberOfText knows, `ipAddress`
    // a dotted address (0 for none).
    virtual void AddCamera(const std::string& device, int baseAddress, const std::string& ipAddress) = 0;
    virtual void ShutDownAll() = 0;
};

// The SNTP window's share of the script: one cycle step, its flags by
// their settings-key names, the line step, its settings and server files.
class ExeComSntp {
public:
    virtual ~ExeComSntp() = default;
    // Starts a cycle; false when none was started (`ended` is never told).
    // `ended` is told once when the cycle has ended, with why it got no
    // time ("" when it had it: no server answered, only unusable answers,
    // servers that disagree): within the call when it ended there, else
    // later from the event loop.
    virtual bool GetTime(std::function<void(const std::string& notHad)> ended) = 0;
    // Ends the cycle under way where it stands (the program ends): its
    // `ended` is not told.
    virtual void EndTime() = 0;
    // `flag`: SetTimerI, CalibrateFrq, TarveloSetTimer,
    // TarveloCalibrateTimer or TarveloWriteOffsetFile.
    virtual void SetFlag(const std::string& flag, int value) = 0;
    // Stores the line step; returns it.
    virtual int SetWriteOffsetFileAtLine(int lines) = 0;
    // False when the file could not be read (nothing changed).
    virtual bool LoadSettings(const std::string& fileName) = 0;
    virtual bool LoadServers(const std::string& fileName) = 0;
};

struct ExeComPorts {
    TSetting* Settings = nullptr;    // Sett1
    ExeComSettingsForm* Form = nullptr;
    ExeComClock* Clock = nullptr;
    ExeComCooler* Cooler = nullptr;
    ExeComImages* Images = nullptr;
    ExeComFilters* Filters = nullptr;
    ExeComWaits* Waits = nullptr;
    ExeComSystem* System = nullptr;
    ExeComCoolerRamps* Ramps = nullptr;
    ExeComOtherImages* OtherImages = nullptr;
    ExeComGps* Gps = nullptr;
    ExeComMultiCamera* MultiCamera = nullptr;
    ExeComSntp* Sntp = nullptr;
    // The dusk and dawn calculator's hooks, given the interpreter's error
    // report; empty: the calculator is not there.
    std::function<TDuskDawn::Hooks(std::function<void(const std::string&)>)> DuskDawnHooks;
    // The program folder the calculator's command/sun lies in (ends in '/').
    std::string ProgramFolder;
};

class TExeCom final : public CommandExecutor {
public:
    TExeCom() = default;
    TExeCom(TInter1* inter, ExeComPorts ports) : Inter(inter), Ports(std::move(ports)), home_(inter) {}

    std::string Execute(const std::string& name, const std::vector<std::string>& args) override;

    std::string DuskDate;
    std::string DawnDate;
    // Built at the first dusk and dawn command, on the interpreter's lists.
    TDuskDawn* DuskDawn();
    // The engine of the caller whose command runs (while one runs), else
    // the engine the layer was made for; not owned.
    TInter1* Inter = nullptr;
    ExeComPorts Ports;

    // ---- used by the row actions ----
    // Argument n (1-based) of the running command as given; "" beyond those
    // given.
    const std::string& A(int n) const;
    // Argument n (1-based) as the one check read it against its domain:
    // the value the command works with.
    const ArgumentValue& V(int n) const;
    // One line "<command> not available yet, line <n>: <what>" in Errors.
    std::string NotAvailable(const std::string& what);
    // Appends to Errors and LastError.
    void Report(const std::string& text);
    std::string Line() const;
    void SetBusy();

    // The settings-file commands.
    std::string SettingsLoadFromDefaultFileName();
    std::string SettingsLoadFromEXEPath();
    std::string SettingsLoadFromFile();
    std::string SettingsSaveToFile();
    std::string SettingsChange();
    std::string GetSettings();
    std::string SettingsUseCommon();

private:
    std::shared_ptr<TDuskDawn> duskDawn_;
    const std::vector<std::string>* args_ = nullptr;
    const std::vector<ArgumentValue>* values_ = nullptr;
    std::string name_;
    // The engine the layer was made for (the command file's): the program
    // that every caller's engine shares.
    TInter1* home_ = nullptr;
};

// "command/command_help.txt": every command with its arguments and result.
std::vector<std::string> CommandHelpLines();
// Writes it at `path` unless a file is there; true when it is in place.
bool WriteCommandHelpFileIfMissing(const std::string& path);
std::string CommandHelpFileName();

// What a row needs of the ports, for the help text and the tests: the port
// group of `name` ("settings form", "cooler" ...), "" for rows that need
// none.
std::string CommandGroup(const std::string& name);

} // namespace script
