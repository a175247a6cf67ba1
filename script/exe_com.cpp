#include "script/exe_com.h"
#include "core/whole_file.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/automation_clients.h"
#include "core/calc_time_date.h"
#include "core/number_format.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/script_error.h"
#include "script/script_wait.h"

namespace script {

namespace {

using Action = std::string (*)(TExeCom& x);

// How far below the ambient temperature the cameras' thermoelectric coolers
// get at full power: a set point further down is never reached, and the
// regulation would run the cooler flat out all night for nothing.
constexpr long double kCoolerReach = 50;

struct Row {
    const char* name;
    Action action;
    const char* group;   // what the row needs; "" for none
    const char* help;    // arguments -> result
};

// ---- helpers ----------------------------------------------------------------

// The clock's own texts, read by the readers of the arguments.
constexpr ArgumentDomain kClockDate{"the date", ArgumentKind::Date};
constexpr ArgumentDomain kClockTime{"the time", ArgumentKind::TimeOfDay};

std::string Fixed(long double value, int decimals)
{
    return core::FormatFixed(value, 18, decimals);
}

std::string Trimmed(const std::string& text);

// The line failed: the command, the line and why, as its caller is told
// (a failed line of a command file, an automation client's Exception).
std::string Failed(TExeCom& x, const std::string& why, std::string result = "")
{
    x.Inter->FailLine(x.Inter->CommandName + ", line " + x.Line() + ": " + why);
    return result;
}

// The newest text the program told (a box, or the error list when quiet)
// since `toldBefore`, line breaks and runs of blanks folded; `otherwise`
// when it told none.
std::string ToldSince(long long toldBefore, const std::string& otherwise)
{
    if (core::TextsTold() <= toldBefore)
        return otherwise;
    std::string reason;
    for (char c : core::LastToldText()) {
        const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
        if (blank && (reason.empty() || reason.back() == ' '))
            continue;
        reason += blank ? ' ' : c;
    }
    while (!reason.empty() && reason.back() == ' ')
        reason.pop_back();
    return reason.empty() ? otherwise : reason;
}

// The arguments of the running command against their domains in the
// command table, and what a value sets besides (the line time from a
// declination) against the domain of the value it sets: false (the line
// failed, nothing done) when one lies outside.
bool ArgumentsInDomain(TExeCom& x, const CommandEntry& entry, const std::vector<std::string>& args,
                       std::vector<ArgumentValue>& values)
{
    std::string why = ReadArguments(entry, args, values);
    if (why.empty() && entry.derived != nullptr && x.Ports.Form) {
        const CommandEntry* target = FindCompiledCommand(entry.derived);
        const auto set = x.Ports.Form->DerivedValue(entry.name, values.empty() ? 0 : values[0].number);
        if (target && set) {
            const ArgumentDomain& domain = target->args[0];
            const std::string text = core::FormatGeneral(*set);
            if (!DomainRefusal(domain, text).empty())
                why = (values.empty() ? std::string("it")
                                      : "argument 1, " + std::string(entry.args[0].name) + " \"" + args[0] + "\"") +
                      " would set " + domain.name + " to " + text + ", outside its domain: " + DomainText(domain);
        }
    }
    if (why.empty())
        return true;
    Failed(x, why + ", nothing was changed");
    return false;
}

// What an unwired part of the program means for a command.
std::string Missing(TExeCom& x, const char* what)
{
    return x.NotAvailable(what);
}

// A key of the settings, spelt in any case as the settings list takes it.
bool IsSettingKey(const std::string& name)
{
    return FindSettingKeyAnyCase(name) != nullptr;
}

std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// ---- settings form ----------------------------------------------------------

// The form's setters take the value the check read (a number, a flag).
std::string FormSetter(TExeCom& x)
{
    if (!x.Ports.Form)
        return Missing(x, "the settings form");
    if (!x.Ports.Form->Setter(x.Inter->CommandName, x.V(1))) {
        const std::string why = x.Ports.Form->Refusal();
        return Failed(x, "the settings form did not take " + x.V(1).text + (why.empty() ? "" : " (" + why + ")") +
                             ", it stays as it was",
                      x.A(1));
    }
    return x.A(1);
}

std::string Setter(TExeCom& x)
{
    return FormSetter(x);
}

std::string SetterNoResult(TExeCom& x)
{
    const std::string r = FormSetter(x);
    return x.Ports.Form ? std::string() : r;
}

std::string Radio(TExeCom& x)
{
    if (!x.Ports.Form)
        return Missing(x, "the settings form");
    x.Ports.Form->Radio(x.Inter->CommandName);
    return "";
}

TSetting* Sett(TExeCom& x)
{
    return x.Ports.Settings;
}

#define NEED_SETT(x)                                      \
    if (!Sett(x))                                         \
        return Missing(x, "the settings object");

std::string SetAutoGrab(TExeCom& x)
{
    NEED_SETT(x) Sett(x)->AutoGrabNumberOfImages = static_cast<std::int32_t>(x.V(1).number);
    return x.A(1);
}
std::string SetLight(TExeCom& x)
{
    NEED_SETT(x) Sett(x)->DarkOrLight = 1;
    return "";
}
std::string SetDark(TExeCom& x)
{
    NEED_SETT(x) Sett(x)->DarkOrLight = 0;
    return "";
}
// The planetary columns are the settings form's: it keeps them within
// the line and refuses them while a line is read whole.
std::string SetPlanetStart(TExeCom& x)
{
    if (x.Ports.Form)
        return FormSetter(x);
    NEED_SETT(x) Sett(x)->PlanetaryModePixelStart = static_cast<std::int32_t>(x.V(1).number);
    return x.A(1);
}
std::string SetPlanetLength(TExeCom& x)
{
    if (x.Ports.Form)
        return FormSetter(x);
    NEED_SETT(x) Sett(x)->PlanetaryModePixelLength = static_cast<std::int32_t>(x.V(1).number);
    return x.A(1);
}
std::string SetExposureStandard(TExeCom& x)
{
    NEED_SETT(x) Sett(x)->ExposureTimeStandardImage = x.V(1).number;
    return x.A(1);
}
std::string SetMemStore(TExeCom& x)
{
    NEED_SETT(x) Sett(x)->MemStore = x.V(1).flag ? 1 : 0;
    return "";
}
std::string SetNextFileName(TExeCom& x)
{
    NEED_SETT(x) Sett(x)->NextFileName = x.A(1) == "default" ? std::string() : x.A(1);
    return x.A(1);
}
std::string SetInitialDir(TExeCom& x)
{
    NEED_SETT(x)
    // A damaged value (NaN, 1e300) would name a folder in the program folder.
    if (!Sett(x)->KeyTakes("InitialDir", x.A(1)))
        return Failed(x, x.A(1) + " names no folder");
    Sett(x)->InitialDir = x.A(1);
    return x.A(1);
}
std::string CreateNewDir(TExeCom& x)
{
    // One level only, as the command always did. A folder that is there
    // already is what the line asked for; one that could not be made would
    // send the night's images nowhere.
    if (x.A(1).empty())
        return Failed(x, "no folder was named", x.A(1));
    std::error_code ec;
    const std::string path = platform::UserPath(x.A(1));
    std::filesystem::create_directory(path, ec);
    if (ec && !std::filesystem::is_directory(path))
        return Failed(x, "the folder " + path + " could not be made: " + ec.message(), x.A(1));
    return x.A(1);
}

// ---- settings files ---------------------------------------------------------

std::string LoadDefault(TExeCom& x) { NEED_SETT(x) return x.SettingsLoadFromDefaultFileName(); }
std::string LoadExe(TExeCom& x) { NEED_SETT(x) return x.SettingsLoadFromEXEPath(); }
std::string LoadFile(TExeCom& x) { NEED_SETT(x) return x.SettingsLoadFromFile(); }
std::string SaveFile(TExeCom& x) { NEED_SETT(x) return x.SettingsSaveToFile(); }
std::string Change(TExeCom& x) { NEED_SETT(x) return x.SettingsChange(); }
std::string GetSett(TExeCom& x) { NEED_SETT(x) return x.GetSettings(); }
std::string UseCommon(TExeCom& x) { NEED_SETT(x) return x.SettingsUseCommon(); }

// ---- cooler -----------------------------------------------------------------

std::string StartCooling(TExeCom& x)
{
    if (!x.Ports.Cooler)
        return Missing(x, "the cooler");
    if (!x.Ports.Cooler->RegulationOn())
        return Failed(x, "the cooler did not take the command: " + x.Ports.Cooler->ReadingProblem());
    return "";
}
std::string StopCooling(TExeCom& x)
{
    if (!x.Ports.Cooler)
        return Missing(x, "the cooler");
    if (!x.Ports.Cooler->RegulationOff())
        return Failed(x, "the cooler did not take the command: " + x.Ports.Cooler->ReadingProblem());
    return "";
}
std::string ChangeSetPoint(TExeCom& x)
{
    if (!x.Ports.Cooler)
        return Missing(x, "the cooler");
    // The table's domain keeps the set point to the settings' range.
    const std::optional<long double> degrees = x.V(1).number;
    // Further below the ambient temperature than a cooler gets, the set
    // point is never reached (a reading is needed to tell).
    const double ambient = x.Ports.Cooler->AmbientTemperature();
    if (!std::isnan(ambient) && *degrees < ambient - kCoolerReach)
        return Failed(x, x.A(1) + " degrees C is more than " + core::FormatGeneral(kCoolerReach) +
                             " degrees below the ambient temperature (" + Fixed(ambient, 1) +
                             " degrees C), which no cooler reaches, the set point stays as it was");
    if (!x.Ports.Cooler->SetSetpoint(static_cast<double>(*degrees)))
        return Failed(x, "the cooler did not take the set point: " + x.Ports.Cooler->ReadingProblem());
    // The settings keep what the cooler regulates to: the next image's
    // header and settings file, GetSettings1 and the next start read it.
    if (Sett(x))
        Sett(x)->SetPoint = static_cast<double>(*degrees);
    return "";
}
// Timed work a line starts whose end a callback tells (a slow ramp, an SNTP
// cycle): the end may come while the start still runs, or later, as the
// line's work known by its turn (a device call later in the line breaks the
// line off, and it runs again once the answer has come and the work has
// ended; the program's end breaks the work off where it stands), or, where
// no line work is possible (no wait timers: a run without windows), by the
// line's tag.
class StartedWork {
public:
    explicit StartedWork(const TExeCom& x)
        : line_(x.Inter->CommandName + ", line " + x.Line() + ": "), tag_(core::CurrentScriptHost().LineWork())
    {
    }
    // The callback: the work has ended with `failure` ("" none).
    void End(const std::string& failure)
    {
        if (inCall_) {
            ended_ = true;
            failure_ = failure;
            return;
        }
        const std::string why = failure.empty() ? std::string() : line_ + failure;
        if (work_)
            work_->End(why);
        else
            core::CurrentScriptHost().WorkEnded(tag_, why);
    }
    // The start has returned (`started`: it began the work): true when the
    // work runs on as the line's, broken off by `breakOff`; else it did not
    // start or ended within the start (InCallFailure says how).
    bool Returned(TExeCom& x, bool started, std::function<void()> breakOff)
    {
        inCall_ = false;
        if (!started || ended_)
            return false;
        work_ = LineWork::Begin(std::move(breakOff));
        x.SetBusy();
        return true;
    }
    const std::string& InCallFailure() const { return failure_; }

private:
    std::string line_;
    std::uint64_t tag_;
    bool inCall_ = true;
    bool ended_ = false;
    std::string failure_;
    std::shared_ptr<LineWork> work_;
};

std::string Ramp(TExeCom& x)
{
    if (!x.Ports.Ramps)
        return Missing(x, "the cooler window's slow ramps");
    // The ramp is its line's timed work (StartedWork).
    auto work = std::make_shared<StartedWork>(x);
    auto ended = [work](const std::string& failure) { work->End(failure); };
    ExeComCoolerRamps& ramps = *x.Ports.Ramps;
    const bool cool = x.Inter->CommandName == "CoolDownSlowly";
    const bool runs = cool ? ramps.CoolDownSlowly(ended) : ramps.WarmUpSlowly(ended);
    if (!work->Returned(x, runs, [&ramps] { ramps.EndRamp(); }) && !work->InCallFailure().empty())
        Failed(x, work->InCallFailure());
    if (!x.Ports.Cooler)
        return std::string();
    const double degrees = x.Ports.Cooler->CCDTemperature();
    return std::isnan(degrees) ? std::string() : Fixed(degrees, 4);
}
// A reading, or the line fails with why there is none: a script testing
// `if < t -10` must not take a made-up number for a cold camera.
std::string Temperature(TExeCom& x, double (ExeComCooler::*read)())
{
    if (!x.Ports.Cooler)
        return Missing(x, "the cooler");
    const double degrees = (x.Ports.Cooler->*read)();
    if (std::isnan(degrees)) {
        x.Inter->FailLine(x.Inter->CommandName + ", line " + x.Line() +
                          ": no temperature was read: " + x.Ports.Cooler->ReadingProblem());
        return "";
    }
    return Fixed(degrees, 4);
}
std::string CCDTemp(TExeCom& x) { return Temperature(x, &ExeComCooler::CCDTemperature); }
std::string AmbientTemp(TExeCom& x) { return Temperature(x, &ExeComCooler::AmbientTemperature); }

// ---- program clock ----------------------------------------------------------

#define NEED_CLOCK(x)                  \
    if (!(x).Ports.Clock)              \
        return Missing(x, "the program clock");

std::string SetTimeToUT(TExeCom& x)
{
    NEED_CLOCK(x) x.Ports.Clock->SetToUT();
    return "";
}
// A value the clock refused fails the line: the clock is as it was.
std::string ClockRefusal(TExeCom& x, const std::string& why)
{
    if (!why.empty())
        return Failed(x, x.A(1) + " was not taken: " + why + ", nothing was changed", x.A(1));
    return x.A(1);
}
std::string SetMinutesAheadUT(TExeCom& x)
{
    NEED_CLOCK(x) return ClockRefusal(x, x.Ports.Clock->ChangeMinutesAheadUT(x.V(1).number));
}
std::string GetMinutesAheadUT(TExeCom& x)
{
    if (Sett(x))
        return core::FormatGeneral(Sett(x)->MinutesAheadUT);
    NEED_CLOCK(x) return core::FormatGeneral(x.Ports.Clock->MinutesAheadUT());
}
std::string SetMinutesAheadLocal(TExeCom& x)
{
    NEED_CLOCK(x) return ClockRefusal(x, x.Ports.Clock->ChangeMinutesAheadSystemTimer(x.V(1).number));
}
std::string SystemFromProgram(TExeCom& x)
{
    NEED_CLOCK(x) x.Ports.Clock->SetSystemClockFromProgramClock();
    return "";
}
std::string ProgramFromSystem(TExeCom& x)
{
    NEED_CLOCK(x) x.Ports.Clock->SetProgramClockFromSystemClock();
    return "";
}
std::string SetFrequencyCPU(TExeCom& x)
{
    NEED_CLOCK(x)
    return ClockRefusal(x, x.Ports.Clock->SetFrequencyCPU(x.V(1).number));
}
std::string GetTimeNow(TExeCom& x)
{
    NEED_CLOCK(x) return x.Ports.Clock->TimeNow();
}
std::string GetDateNow(TExeCom& x)
{
    NEED_CLOCK(x) return x.Ports.Clock->DateNow();
}

// ---- images -----------------------------------------------------------------

// A refused image fails its line and has no file: the previous image's
// name would pass for this one's.
// The box the refusal would have shown (kept in the error list by the quiet
// flag since `toldBefore`) says why; its line breaks become blanks.
std::string RefusalReason(long long toldBefore)
{
    const std::string reason = ToldSince(toldBefore, "");
    return reason.empty() ? "" : ": " + reason;
}
std::string NoImage(TExeCom& x, long long toldBefore)
{
    // The line failed: a caller (a command file, an automation client) is
    // told so, and why, not handed an empty name as a success.
    x.Inter->FailLine(x.Inter->CommandName + ", line " + x.Line() + ": no image was taken" +
                      RefusalReason(toldBefore));
    x.Inter->ResultCode -= 64;
    return "";
}
// Why the line of an image that is there failed ("" it did not): the image
// is not whole (its lines are real, the file is the line's value all the
// same), or time was asked for and not had (the image is whole, its stamps
// are not what was asked for).
std::string ImageFailure(const std::string& file, const std::string& cut, const std::string& clockNotSet = "")
{
    if (!cut.empty())
        return "the image " + file + " " + cut;
    if (!clockNotSet.empty())
        return "the image " + file + " was taken, but " + clockNotSet;
    return "";
}
// The line of an image that started. Its value is the file the line's
// images created last (`fileNow` tells it), one image or a series of them:
// made when the line's work ends, the one way an image line's value is
// made. An image that runs on after its start (its own read-out thread)
// leaves the line running until that end; then the line's value is set
// (LineValue::End: the variable the line stored it in, the answer a client
// waits for, take it), and whether the images did what the line asked is
// judged (`failureAtEnd` reads the port, with that file), which ends the
// line's work and fails the line if need be; nothing waits for it here.
// One that has ended already is judged now.
std::string ImageLine(TExeCom& x, ExeComImageEnd& port, std::function<std::string()> fileNow,
                      std::function<std::string(const std::string& file)> failureAtEnd)
{
    const std::string line = x.Inter->CommandName + ", line " + x.Line() + ": ";
    // The image is its line's timed work, known by the line's turn: a
    // device call later in the line breaks the line off, and it runs again
    // once the answer has come and the image has ended. Where no line work
    // is possible (no wait timers: a run without windows) its end is told
    // by the line's tag.
    const std::uint64_t work = core::CurrentScriptHost().LineWork();
    const std::shared_ptr<LineValue> value = x.Inter->ValueAtWorkEnd(fileNow());
    auto lineWork = std::make_shared<std::shared_ptr<LineWork>>();
    auto atEnd = [line, work, value, fileNow, failureAtEnd, lineWork](const std::string& readoutFailure) {
        const std::string file = fileNow();
        value->End(file);
        std::string why = failureAtEnd(file);
        if (why.empty() && !readoutFailure.empty())
            why = "the image's read-out failed: " + readoutFailure;
        if (!why.empty())
            why = line + why;
        if (*lineWork)
            (*lineWork)->End(why);
        else
            core::CurrentScriptHost().WorkEnded(work, why);
    };
    const bool runsOn = port.WhenImageEnded(std::move(atEnd));
    if (runsOn) {
        *lineWork = LineWork::Begin(nullptr);
        x.SetBusy();
        return value->SoFar();
    }
    const std::string file = fileNow();
    value->End(file);
    if (const std::string why = failureAtEnd(file); !why.empty())
        return Failed(x, why, file);
    return file;
}
std::string TakeImage(TExeCom& x, bool (ExeComImages::*take)())
{
    if (!x.Ports.Images)
        return Missing(x, "the main window");
    ExeComImages& images = *x.Ports.Images;
    const long long toldBefore = core::TextsTold();
    if (!(images.*take)())
        return NoImage(x, toldBefore);
    return ImageLine(x, images, [&images] { return images.ImageFileName(); },
                     [&images, toldBefore](const std::string& file) {
                         if (!images.ImageMade())
                             return "no image was taken" + RefusalReason(toldBefore);
                         return ImageFailure(file, images.ImageCut(), images.ImageClockNotSet());
                     });
}
std::string TakeZivorOrod(TExeCom& x) { return TakeImage(x, &ExeComImages::TakeZivorOrodImage); }
std::string TakePartialTDI(TExeCom& x) { return TakeImage(x, &ExeComImages::TakePartialTDIImage); }
std::string OtherImage(TExeCom& x, bool (ExeComOtherImages::*take)(), const char* what)
{
    if (!x.Ports.OtherImages)
        return Missing(x, what);
    ExeComOtherImages& images = *x.Ports.OtherImages;
    const long long toldBefore = core::TextsTold();
    if (!(images.*take)())
        return NoImage(x, toldBefore);
    return ImageLine(x, images, [&images] { return images.ImageFileName(); },
                     [&images, toldBefore](const std::string& file) {
                         if (!images.ImageMade())
                             return "no image was taken" + RefusalReason(toldBefore);
                         return ImageFailure(file, images.ImageCut());
                     });
}
std::string FastScan(TExeCom& x) { return OtherImage(x, &ExeComOtherImages::TakeFastScanImage, "the fast-scan image"); }
std::string Speckle(TExeCom& x) { return OtherImage(x, &ExeComOtherImages::TakeSpeckleImage, "the speckle image"); }
std::string SubArray(TExeCom& x) { return OtherImage(x, &ExeComOtherImages::TakeSubArrayImage, "the sub-array image"); }
std::string StandardSync(TExeCom& x)
{
    return OtherImage(x, &ExeComOtherImages::TakeStandardImageSync, "the standard image");
}
// The timed stare: its exposure and read-out run on after the line has
// returned, like every image kind's.
std::string Standard(TExeCom& x)
{
    return OtherImage(x, &ExeComOtherImages::TakeStandardImage, "the standard image");
}
std::string MultiCameraImage(TExeCom& x)
{
    if (!x.Ports.MultiCamera)
        return Missing(x, "the multi-camera window");
    ExeComMultiCamera& cameras = *x.Ports.MultiCamera;
    const long long toldBefore = core::TextsTold();
    const int taken = cameras.TakeImage();
    if (taken == 1)
        return NoImage(x, toldBefore);
    // The files are there, but not every camera's image is whole: the line
    // says which and how far it got, as every image kind's does; else a
    // camera whose read-out did not end fails it.
    // An image that ran on tells at its end what it came to.
    return ImageLine(x, cameras, [&cameras] { return cameras.ImageFileName(); },
                     [&cameras, taken, toldBefore](const std::string& file) {
                         const int result = taken == 0 ? cameras.LastImageResult() : taken;
                         if (result == 1)
                             return "no image was taken" + RefusalReason(toldBefore);
                         if (std::string why = ImageFailure(file, cameras.ImageCut()); !why.empty())
                             return why;
                         return result != 0 ? "a camera's read-out did not end" + RefusalReason(toldBefore)
                                            : std::string();
                     });
}

// ---- filters ----------------------------------------------------------------

// Command -> the "Filter" menu item it clicks, and the fixed result.
struct FilterRow {
    const char* command;
    const char* control;
    const char* result;
};
constexpr FilterRow kFilterRows[] = {
    {"SetFilterCFW_Red", "Red3", "Red"},          {"SetFilterCFW_Green", "Green3", "Green"},
    {"SetFilterCFW_Blue", "Blue3", "Blue"},       {"SetFilterCFW_Clear", "Clear5", "Clear"},
    {"SetFilterCFW_User", "User7", "User"},       {"SetFilterCFWL_Red", "Red1", "Red"},
    {"SetFilterCFWL_Green", "Green1", "Green"},   {"SetFilterCFWL_Blue", "Blue1", "Blue"},
    {"SetFilterCFWL_Clear", "Clear2", "Clear"},   {"SetFilterCFWL_User", "User3", "User"},
    {"SetFilterCFWL_User2", "User21", "User2"},   {"SetFilterIntern_Clear", "Clear4", "Clear"},
    {"SetFilterIntern_Opaque", "Opaque3", "Opaque"}, {"SetFilterIntern_Red", "Red2", "Red"},
    {"SetFilterIntern_Green", "Green2", "Green"}, {"SetFilterIntern_Blue", "Blue2", "Blue"},
    {"SetFilterVan_Clear", "Clear3", "Clear"},    {"SetFilterVan_Opaque", "Opaque2", "Opaque"},
    {"SetFilterMan_Red", "Red4", "Red"},          {"SetFilterMan_Green", "Green4", "Green"},
    {"SetFilterMan_Blue", "Blue4", "Blue"},       {"SetFilterMan_Clear", "Clear6", "Clear"},
    {"SetFilterMan_User1", "User6", "User1"},     {"SetFilterMan_User2", "User1", "User2"},
    {"SetFilterMan_User3", "User2", "User3"},
};

#define NEED_FILTERS(x)               \
    if (!(x).Ports.Filters)           \
        return Missing(x, "the filter wheels");

// A selection whose wheel still moves: the line runs until it has
// arrived, and fails then when it did not.
void WheelLine(TExeCom& x, const std::function<std::string()>& notThere)
{
    const std::string line = x.Inter->CommandName + ", line " + x.Line() + ": ";
    if (x.Ports.Filters->WhenFilterMoved([line, notThere](bool arrived) {
            return arrived ? std::string() : line + notThere();
        }))
        x.SetBusy();
}
std::string SelectFilter(TExeCom& x)
{
    NEED_FILTERS(x)
    for (const FilterRow& f : kFilterRows)
        if (x.Inter->CommandName == f.command) {
            const long long told = core::TextsTold();
            const auto notThere = [told, result = std::string(f.result)] {
                return "the filter " + result + " is not in the light path: " +
                       ToldSince(told, "the wheel did not get there") + ", the filter is unknown";
            };
            if (!x.Ports.Filters->SelectItem(f.control))
                return Failed(x, notThere());
            WheelLine(x, notThere);
            return f.result;
        }
    return "";
}
std::string FilterCFW10(TExeCom& x)
{
    NEED_FILTERS(x)
    const int position = static_cast<int>(x.V(1).number);
    const long long told = core::TextsTold();
    const auto notThere = [told, slot = x.A(1)] {
        return "the CFW-10 did not get to slot " + slot + ": " + ToldSince(told, "the wheel did not get there") +
               ", the filter is unknown";
    };
    if (!x.Ports.Filters->SelectFilterCFW10(position))
        return Failed(x, notThere(), x.A(1));
    WheelLine(x, notThere);
    return x.A(1);
}
std::string CFW10ByCamera(TExeCom& x)
{
    NEED_FILTERS(x) x.Ports.Filters->SetCFW10Control(1);
    return "";
}
std::string CFW10BySerial(TExeCom& x)
{
    NEED_FILTERS(x) x.Ports.Filters->SetCFW10Control(2);
    return "";
}
std::string OpenCFW10(TExeCom& x)
{
    NEED_FILTERS(x)
    const long long told = core::TextsTold();
    if (!x.Ports.Filters->OpenRS232CFW10())
        return Failed(x, "the serial CFW-10 is not open: " + ToldSince(told, "it did not answer"));
    return "";
}
std::string CloseCFW10(TExeCom& x)
{
    NEED_FILTERS(x)
    const long long told = core::TextsTold();
    if (!x.Ports.Filters->CloseRS232CFW10())
        return Failed(x, "the serial CFW-10 was not closed: " + ToldSince(told, "it did not answer"));
    return "";
}
std::string CFW10Port(TExeCom& x)
{
    NEED_FILTERS(x)
    const int port = static_cast<int>(x.V(1).number);
    x.Ports.Filters->SetCFW10ComPort(port);
    return x.A(1);
}

// ---- time synchronisation, several cameras, dusk and dawn -------------------

// The SNTP rows: a flag row's name ends in On or Off; the settings key
// is the name between "SettingsSNTP_" and that ending.
std::string Sntp(TExeCom& x)
{
    if (!x.Ports.Sntp)
        return Missing(x, "the SNTP window");
    ExeComSntp& sntp = *x.Ports.Sntp;
    const std::string& name = x.Inter->CommandName;
    const long long told = core::TextsTold();
    if (name == "GetSNTPTime") {
        // The line is the cycle (each server has its time-out): it runs on
        // as the line's timed work (StartedWork), whose end says whether
        // time was had. Time asked for and not had counts, as every failed
        // line does.
        auto work = std::make_shared<StartedWork>(x);
        const bool started = sntp.GetTime([work](const std::string& notHad) {
            work->End(notHad.empty() ? std::string() : "the cycle got no time: " + notHad);
        });
        const bool runsOn = work->Returned(x, started, [&sntp] { sntp.EndTime(); });
        if (!started)
            return Failed(x, "no time was asked for: " + ToldSince(told, "the SNTP window started nothing"));
        if (!runsOn && !work->InCallFailure().empty())
            return Failed(x, work->InCallFailure());
        return name;
    }
    if (name == "SettingsSNTP_TarveloWriteOffsetFileAtLine")
        return std::to_string(sntp.SetWriteOffsetFileAtLine(static_cast<int>(x.V(1).number)));
    if (name == "SettingsSNTP_LoadSettingsFromIntFile") {
        if (!sntp.LoadSettings(x.A(1)))
            return Failed(x, "the SNTP settings file " + x.A(1) + " could not be read, the settings stay as they were",
                          x.A(1));
        return x.A(1);
    }
    if (name == "SettingsSNTP_LoadServersFromIniFile") {
        if (!sntp.LoadServers(x.A(1)))
            return Failed(x, "the server list " + x.A(1) + " could not be read, the servers stay as they were",
                          x.A(1));
        return x.A(1);
    }
    const std::string prefix = "SettingsSNTP_";
    const bool on = name.size() > 2 && name.compare(name.size() - 2, 2, "On") == 0;
    std::string key = name.substr(prefix.size(), name.size() - prefix.size() - (on ? 2 : 3));
    if (key == "SetTimer")
        key = "SetTimerI";
    sntp.SetFlag(key, on ? 1 : 0);
    if (key == "CalibrateFrq")
        return name + "()";
    return name;
}
std::string Gps(TExeCom& x)
{
    ExeComGps* gps = x.Ports.Gps;
    if (!gps)
        return Missing(x, "the GPS window");
    const std::string& name = x.Inter->CommandName;
    const long long told = core::TextsTold();
    if (name == "GetGPSTime") {
        // The line is the acquisition (a second per edge): it runs on as
        // the line's timed work, whose end says whether time was had. The
        // program's end ends it with the seconds it has, and the line is
        // broken off.
        if (script::LineWork::Possible()) {
            const std::string line = name + ", line " + x.Line() + ": ";
            auto work = std::make_shared<std::shared_ptr<script::LineWork>>();
            const bool started = gps->StartGPSTime([work, line, told](int result, const std::string& why) {
                if (!*work || (*work)->Ended())
                    return;
                (*work)->End(result == 0 ? std::string()
                                         : line + "no GPS time was had: " +
                                               ToldSince(told, why.empty() ? "the receiver gave no time" : why));
            });
            if (started) {
                *work = script::LineWork::Begin([gps] { gps->EndGPSTime(); });
                return "0";
            }
        }
        // Time asked for and not had: a script reads -1, its caller is told.
        if (gps->AcquireGPSTime() != 0)
            return Failed(x, "no GPS time was had: " + ToldSince(told, "the receiver gave no time"), "-1");
        return "0";
    }
    bool set = true;
    if (name == "SetTarveloTimerAndFRQToGPS")
        set = gps->SetTarveloTimerAndFRQToGPS();
    else if (name == "SetTarveloTimerToGPS")
        set = gps->SetTarveloTimerToGPS();
    else if (name == "SetSystemTimerToGPS")
        set = gps->SetSystemTimerToGPS();
    else if (name == "GetGPSOffsetTarvelo")
        return core::FormatFixed(gps->GetGPSOffsetTarvelo(), 14, 5);
    else if (name == "ChangeGPSSettings") {
        auto whole = [&](int n) { return static_cast<int>(x.V(n).number); };
        // The baud rate is one of the words of its choice, each a number
        // the check read.
        gps->ChangeGPSSettings(whole(1), whole(2), whole(3), whole(4), whole(5), x.V(6).number);
    }
    if (!set)
        return Failed(x, "the clock was not set: " + ToldSince(told, "there is no GPS time"));
    return "";
}
// The set's operations; a camera outside the set or a value the window
// refuses fails the line, and the file goes on.
template <typename Operation>
std::string Multi(TExeCom& x, Operation operation, std::string result)
{
    if (!x.Ports.MultiCamera)
        return Missing(x, "the multi-camera window");
    try {
        operation(*x.Ports.MultiCamera);
    } catch (const std::out_of_range& e) {
        return Failed(x, std::string(e.what()) + ", nothing was changed", result);
    } catch (const std::invalid_argument& e) {
        return Failed(x, std::string(e.what()) + ", nothing was changed", result);
    } catch (const std::runtime_error& e) {
        // Refused or stopped midway: the text says which and why.
        return Failed(x, e.what(), result);
    }
    return result;
}
std::string QuerryUSB(TExeCom& x)
{
    return Multi(x, [](ExeComMultiCamera& m) { m.QueryUSB(); }, " ");
}
std::string GetHandels(TExeCom& x)
{
    return Multi(x, [](ExeComMultiCamera& m) { m.OpenAllCameras(); }, " ");
}
std::string ChangeCamera(TExeCom& x)
{
    return Multi(x, [&](ExeComMultiCamera& m) { m.ChangeCamera(static_cast<int>(x.V(1).number)); }, x.A(1));
}
std::string SetTempRegMulti(TExeCom& x)
{
    return Multi(
        x, [&](ExeComMultiCamera& m) { m.SetTempRegulation(x.V(1).text == "on", static_cast<double>(x.V(2).number)); },
        x.A(2));
}
std::string AddCamera(TExeCom& x)
{
    return Multi(
        x, [&](ExeComMultiCamera& m) { m.AddCamera(x.V(1).text, static_cast<int>(x.V(2).number), x.V(3).text); },
        x.A(1));
}
std::string ShutDownAll(TExeCom& x)
{
    return Multi(x, [](ExeComMultiCamera& m) { m.ShutDownAll(); }, " ");
}
std::string Dusk(TExeCom& x)
{
    TDuskDawn* d = x.DuskDawn();
    if (!d)
        return Missing(x, "the dusk and dawn calculator");
    const std::string& name = x.Inter->CommandName;
    std::string result;
    if (name == "InitDuskDawn") {
        std::array<std::string, 7> args;
        for (int i = 0; i < 7; ++i)
            args[static_cast<size_t>(i)] = x.V(i + 1).text;
        result = d->InitDuskDawn(args);
    } else if (name == "GetDusk") {
        result = d->GetDusk();
    } else if (name == "GetDawn") {
        result = d->GetDawn();
    } else if (name == "GetDuskNext") {
        result = d->GetDuskNext();
    } else if (name == "GetDawnNext") {
        result = d->GetDawnNext();
    } else if (name == "GetDuskToDawn") {
        result = d->GetDuskToDawn();
    } else if (name == "GetDawnNextDate") {
        result = d->GetDawnNextDate();
    }
    x.DuskDate = d->DuskDate;
    x.DawnDate = d->DawnDate;
    return result;
}

// ---- waits ------------------------------------------------------------------

#define NEED_WAITS(x)                 \
    if (!(x).Ports.Waits)             \
        return Missing(x, "the main window's waits");

std::string RaNowText(TExeCom& x)
{
    const auto ra = x.Ports.Waits->RaNow();
    return ra ? Fixed(*ra, 9) : std::string();
}
std::string WaitTime(TExeCom& x)
{
    NEED_WAITS(x)
    x.SetBusy();
    x.Ports.Waits->WaitUntilTimeReached(x.V(1));
    return x.A(1);
}
std::string WaitDateTime(TExeCom& x)
{
    NEED_WAITS(x)
    // A moment further off than the longest wait would hold the night (and
    // the file) until someone ends the program.
    if (x.V(1).year != 0 && x.Ports.Clock) {
        const auto today = ReadArgument(kClockDate, x.Ports.Clock->DateNow());
        const auto now = ReadArgument(kClockTime, x.Ports.Clock->TimeNow());
        if (today && now && today->year != 0 &&
            SecondsBetween(*today, *now, x.V(1), x.V(2)) > kLongestWaitSeconds)
            return Failed(x, "the moment " + x.V(1).text + " " + x.V(2).text + " lies further off than the longest wait (" +
                                 core::FormatGeneral(kLongestWaitSeconds / 86400) + " days), nothing is waited for",
                          x.A(1));
    }
    x.SetBusy();
    x.Ports.Waits->WaitUntilDateTimeReached(x.V(1), x.V(2));
    return x.A(1);
}
std::string WaitRA(TExeCom& x)
{
    NEED_WAITS(x)
    const std::optional<long double> ra = x.V(1).number;
    // A wait without a moment would end at once as if the moment had come.
    if (const std::string why = x.Ports.Waits->RaWaitRefusal(); !why.empty())
        return Failed(x, why + ", nothing is waited for");
    x.SetBusy();
    x.Ports.Waits->WaitForRA(*ra);
    return RaNowText(x);
}
std::string WaitRAMode(TExeCom& x)
{
    NEED_WAITS(x)
    const std::optional<long double> offset = x.V(2).number, step = x.V(1).number;
    if (const std::string why = x.Ports.Waits->RaWaitRefusal(); !why.empty())
        return Failed(x, why + ", nothing is waited for");
    x.SetBusy();
    x.Ports.Waits->WaitForRAMode(*step, *offset);
    return RaNowText(x);
}
std::string WaitSec(TExeCom& x)
{
    NEED_WAITS(x)
    const std::optional<long double> seconds = x.V(1).number;
    x.SetBusy();
    // 64 bits: waits of weeks must not wrap into a negative interval.
    const long double ms = std::trunc(*seconds * 1000.0L);
    constexpr long double kMax = 1.0e15L;  // some thirty thousand years
    std::int64_t t = ms < 1.0L ? 1 : ms > kMax ? static_cast<std::int64_t>(kMax) : static_cast<std::int64_t>(ms);
    x.Ports.Waits->WaitMilliseconds(t);
    return x.A(1);
}
std::string GetRaNow(TExeCom& x)
{
    if (!x.Ports.Waits || !x.Ports.Waits->RaNow())
        return Missing(x, "the RA form");
    return RaNowText(x);
}

// ---- processes, messages, exit ---------------------------------------------

// The command line as a program and its arguments: words split at blanks,
// double quotes group; no shell sees the line.
std::vector<std::string> SplitCommandLine(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false, any = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t')) {
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        } else {
            word += c;
            any = true;
        }
    }
    if (any)
        words.push_back(word);
    return words;
}

#define NEED_SYSTEM(x)                \
    if (!(x).Ports.System)            \
        return Missing(x, "the process services");

std::string StartProcess(TExeCom& x, std::int64_t waitMs)
{
    std::vector<std::string> words = SplitCommandLine(x.A(1));
    bool started = false;
    if (!words.empty()) {
        const std::string program = words.front();
        words.erase(words.begin());
        started = x.Ports.System->StartProcess(program, words, waitMs);
    }
    if (!started)
        x.Inter->FailLine(x.Inter->CommandName + ", line " + x.Line() + ": could not start " + x.A(1));
    return x.A(1);
}
std::string CreateProcess1(TExeCom& x)
{
    NEED_SYSTEM(x) return StartProcess(x, -1);
}
std::string CreateProcess2(TExeCom& x)
{
    NEED_SYSTEM(x)
    // Converted before anything starts, so a bad time-out leaves no process.
    const auto ms = static_cast<std::int64_t>(x.V(2).number);
    return StartProcess(x, ms < 0 ? 0 : ms);
}
std::string ShellExecute1(TExeCom& x)
{
    NEED_SYSTEM(x)
    auto arg = [&](int n) { return x.A(n) == "NULL" ? std::string() : x.A(n); };
    const long long told = core::TextsTold();
    if (!x.Ports.System->ShellExecute(arg(1), arg(2), arg(3), arg(4)))
        return Failed(x, "nothing was opened for " + x.A(2) + ": " + ToldSince(told, "the desktop refused it"));
    return "";
}
std::string Sleep1(TExeCom& x)
{
    NEED_SYSTEM(x)
    const auto ms = static_cast<std::int64_t>(x.V(1).number);
    x.Ports.System->Sleep(ms < 0 ? 0 : ms);  // refused by its range; never a sleep without end
    return x.A(1);
}
std::string Beep(TExeCom& x)
{
    NEED_SYSTEM(x) x.Ports.System->Beep();
    return "";
}
std::string TestMessage(TExeCom& x)
{
    NEED_SYSTEM(x)
    const std::string& name = x.Inter->CommandName;
    const int count = name.back() - '0';
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += (i > 1 ? " , " : "") + x.A(i);
    x.Ports.System->Message(text);
    return text;
}
std::string ExitProgram(TExeCom& x)
{
    NEED_SYSTEM(x) x.SetBusy();
    core::AutomationExitRequested();
    if (!x.Ports.System->ExitProgram()) {
        // Nothing ends, so nothing lets the script go on but this line.
        core::InterpreterBusy = 0;
        return Failed(x, "the program goes on: automation clients still use it, and ending it all the same "
                         "was answered No");
    }
    return "";
}

// The actions, row by row in the order of the compiled command table.
const Row kRows[] = {
    {"StartCooling", StartCooling, "cooler", "-> \"\""},
    {"StopCooling", StopCooling, "cooler", "-> \"\""},
    {"ChangeTemperatureSetPoint", ChangeSetPoint, "cooler", "(set point, degrees C) -> \"\""},
    {"CoolDownSlowly", Ramp, "cooler ramps", "-> CCD temperature"},
    {"WarmUpSlowly", Ramp, "cooler ramps", "-> CCD temperature"},
    {"GetCCDTemp", CCDTemp, "cooler", "-> CCD temperature, 4 decimals"},
    {"GetAmbientTemp", AmbientTemp, "cooler", "-> ambient temperature, 4 decimals"},
    {"SettingsLoadFromDefaultFileName", LoadDefault, "settings", "-> settings file loaded last"},
    {"SettingsLoadFromEXEPath", LoadExe, "settings", "(file in the program folder) -> settings file loaded last"},
    {"SettingsLoadFromFile", LoadFile, "settings", "(full file name) -> settings file loaded last"},
    {"SettingsSaveToFile", SaveFile, "settings", "(bare or full file name) -> the file written"},
    {"SettingsChange", Change, "settings", "(key, value) -> value"},
    {"GetSettings1", GetSett, "settings", "(key) -> its value"},
    {"SettingsUseCommon", UseCommon, "settings", "(0 or 1) -> UseCommon"},
    {"SetTimeToUT", SetTimeToUT, "clock", "-> \"\""},
    {"SetMinutesAheadUT", SetMinutesAheadUT, "clock", "(minutes) -> argument"},
    {"GetMinutesAheadUT", GetMinutesAheadUT, "settings", "-> minutes ahead of UT"},
    {"SetMinutesAheadLocalTime", SetMinutesAheadLocal, "clock", "(minutes) -> argument"},
    {"SetSystemTimerToTarveloTimer", SystemFromProgram, "clock", "-> \"\" (sets the machine's clock)"},
    {"SetTarveloTimerToSystemTimer", ProgramFromSystem, "clock", "-> \"\""},
    {"SetFrequencyCPU", SetFrequencyCPU, "clock", "(Hz) -> argument"},
    {"GetTimeNow", GetTimeNow, "clock", "-> hh:mm:ss.hh"},
    {"GetDateNow", GetDateNow, "clock", "-> mm/dd/yy"},
    {"SetFocalLengthAndCalcSecPerLine", Setter, "settings form", "(mm) -> argument"},
    {"SetDeclinationAndCalcSecPerLine", Setter, "settings form", "(degrees) -> argument"},
    {"SetNumberOfLines", Setter, "settings form", "(lines) -> argument"},
    {"SetStoreRampPartTDI", Setter, "settings form", "(0, 1, true or false) -> argument"},
    {"SetTimeWholeImage", Setter, "settings form", "(seconds) -> argument"},
    {"SetStoreFirstLines", SetterNoResult, "settings form", "(0 or 1) -> \"\""},
    {"SetStoreLastLines", SetterNoResult, "settings form", "(0 or 1) -> \"\""},
    {"SetSecPerLine", Setter, "settings form", "(seconds per line) -> argument"},
    {"SetAutoGrabNumberOfImages", SetAutoGrab, "settings", "(images) -> argument"},
    {"SetLightFrame", SetLight, "settings", "-> \"\""},
    {"SetDarkFrame", SetDark, "settings", "-> \"\""},
    {"SetImagingCCD", Radio, "settings form", "-> \"\""},
    {"SetTrackingCCD", Radio, "settings form", "-> \"\""},
    {"Set1Binning", Radio, "settings form", "-> \"\""},
    {"Set2Binning", Radio, "settings form", "-> \"\""},
    {"Set3Binning", Radio, "settings form", "-> \"\""},
    {"Set9Binning", Radio, "settings form", "-> \"\""},
    {"SetOnChipBinning", Radio, "settings form", "-> \"\""},
    {"SetOffChipBinning", Radio, "settings form", "-> \"\""},
    {"SetVerticalBinning", Radio, "settings form", "-> \"\""},
    {"SetVerticalBinningHeight", Setter, "settings form", "(rows) -> argument"},
    {"SetPlanetaryModePixelStart", SetPlanetStart, "settings", "(first pixel) -> argument"},
    {"SetPlanetaryModePixelLength", SetPlanetLength, "settings", "(pixels) -> argument"},
    {"SetExposureTimeStandardImage", SetExposureStandard, "settings", "(seconds) -> argument"},
    {"SetSideralRate", Setter, "settings form", "(rate factor) -> argument"},
    {"SetExpTimeSubArray", Setter, "settings form", "(seconds) -> argument"},
    {"SetHeightSubArray", Setter, "settings form", "(rows) -> argument"},
    {"SetExpTimeLineSpeckle", Setter, "settings form", "(seconds) -> argument"},
    {"SetNumberLinesSpeckle", Setter, "settings form", "(lines) -> argument"},
    {"SetStoreSpeckleToMem", SetMemStore, "settings", "(0 or 1) -> \"\""},
    {"SetFileNameNextImage", SetNextFileName, "settings", "(name or default) -> argument"},
    {"SetInitialDir", SetInitialDir, "settings", "(folder) -> argument"},
    {"CreateNewDir", CreateNewDir, "", "(folder) -> argument"},
    {"TakeZivorOrodImage", TakeZivorOrod, "images", "-> image file"},
    {"TakeFastScanImage", FastScan, "other images", "-> image file"},
    {"TakeSpeckleImage", Speckle, "other images", "-> image file"},
    {"TakeSubArrayImage", SubArray, "other images", "-> image file"},
    {"TakePartialTDIImage", TakePartialTDI, "images", "-> image file"},
    {"TakeStandardImageSync", StandardSync, "other images", "-> image file"},
    {"TakeStandardImage", Standard, "other images", "-> image file"},
    {"TakeMultiCameraImage", MultiCameraImage, "multi-camera", "-> the cameras' image files, joined by \" , \""},
    {"SetFilterCFW_Red", SelectFilter, "filters", "-> Red"},
    {"SetFilterCFW_Green", SelectFilter, "filters", "-> Green"},
    {"SetFilterCFW_Blue", SelectFilter, "filters", "-> Blue"},
    {"SetFilterCFW_Clear", SelectFilter, "filters", "-> Clear"},
    {"SetFilterCFW_User", SelectFilter, "filters", "-> User"},
    {"SetFilterCFWL_Red", SelectFilter, "filters", "-> Red"},
    {"SetFilterCFWL_Green", SelectFilter, "filters", "-> Green"},
    {"SetFilterCFWL_Blue", SelectFilter, "filters", "-> Blue"},
    {"SetFilterCFWL_Clear", SelectFilter, "filters", "-> Clear"},
    {"SetFilterCFWL_User", SelectFilter, "filters", "-> User"},
    {"SetFilterCFWL_User2", SelectFilter, "filters", "-> User2"},
    {"SetFilterCFW_10_1", FilterCFW10, "filters", "(position) -> argument"},
    {"SetCFW_10_ControlledByCamera0", CFW10ByCamera, "filters", "-> \"\""},
    {"SetCFW_10_ControlledByRS232_0", CFW10BySerial, "filters", "-> \"\""},
    {"OpenRS232_CFW10_0", OpenCFW10, "filters", "-> \"\""},
    {"CloseRS232_CFW10_0", CloseCFW10, "filters", "-> \"\""},
    {"SetCFW10_COMPort1", CFW10Port, "filters", "(port) -> argument"},
    {"SetFilterIntern_Clear", SelectFilter, "filters", "-> Clear"},
    {"SetFilterIntern_Opaque", SelectFilter, "filters", "-> Opaque"},
    {"SetFilterIntern_Red", SelectFilter, "filters", "-> Red"},
    {"SetFilterIntern_Green", SelectFilter, "filters", "-> Green"},
    {"SetFilterIntern_Blue", SelectFilter, "filters", "-> Blue"},
    {"SetFilterVan_Clear", SelectFilter, "filters", "-> Clear"},
    {"SetFilterVan_Opaque", SelectFilter, "filters", "-> Opaque"},
    {"SetFilterMan_Red", SelectFilter, "filters", "-> Red"},
    {"SetFilterMan_Green", SelectFilter, "filters", "-> Green"},
    {"SetFilterMan_Blue", SelectFilter, "filters", "-> Blue"},
    {"SetFilterMan_Clear", SelectFilter, "filters", "-> Clear"},
    {"SetFilterMan_User1", SelectFilter, "filters", "-> User1"},
    {"SetFilterMan_User2", SelectFilter, "filters", "-> User2"},
    {"SetFilterMan_User3", SelectFilter, "filters", "-> User3"},
    {"GetSNTPTime", Sntp, "SNTP", "-> GetSNTPTime"},
    {"SettingsSNTP_SetTimerOn", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_SetTimerOff", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_CalibrateFrqOn", Sntp, "SNTP", "-> SettingsSNTP_CalibrateFrqOn()"},
    {"SettingsSNTP_CalibrateFrqOff", Sntp, "SNTP", "-> SettingsSNTP_CalibrateFrqOff()"},
    {"SettingsSNTP_TarveloSetTimerOn", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_TarveloSetTimerOff", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_TarveloCalibrateTimerOn", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_TarveloCalibrateTimerOff", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_TarveloWriteOffsetFileOn", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_TarveloWriteOffsetFileOff", Sntp, "SNTP", "-> its name"},
    {"SettingsSNTP_TarveloWriteOffsetFileAtLine", Sntp, "SNTP", "(line) -> the line stored"},
    {"SettingsSNTP_LoadSettingsFromIntFile", Sntp, "SNTP", "(settings file) -> argument"},
    {"SettingsSNTP_LoadServersFromIniFile", Sntp, "SNTP", "(server list file) -> argument"},
    {"GetGPSTime", Gps, "GPS", "-> 0 or -1"},
    {"SetTarveloTimerAndFRQToGPS", Gps, "GPS", "-> \"\""},
    {"SetTarveloTimerToGPS", Gps, "GPS", "-> \"\""},
    {"SetSystemTimerToGPS", Gps, "GPS", "-> \"\""},
    {"ChangeGPSSettings", Gps, "GPS", "(port, baud, PPS, seconds, minutes ahead of UT, offset) -> \"\""},
    {"GetGPSOffsetTarvelo", Gps, "GPS", "-> offset seconds, 5 decimals"},
    {"QuerryUSB", QuerryUSB, "multi-camera", "-> \" \""},
    {"GetHandels", GetHandels, "multi-camera", "-> \" \""},
    {"ChangeCamera", ChangeCamera, "multi-camera", "(camera) -> argument"},
    {"SetTempRegMultiCameras", SetTempRegMulti, "multi-camera", "(on or off, set point) -> set point"},
    {"AddCamera", AddCamera, "multi-camera", "(device, LPT address, IP address) -> device"},
    {"ShutDownAll", ShutDownAll, "multi-camera", "-> \" \""},
    {"WaitUntilTimeReached", WaitTime, "waits", "(hh:mm:ss) -> argument"},
    {"WaitUntilDateTimeReached", WaitDateTime, "waits", "(mm/dd/yy or \"\", hh:mm:ss) -> date"},
    {"WaitForRA", WaitRA, "waits", "(RA degrees) -> RA now"},
    {"WaitForRAMode", WaitRAMode, "waits", "(step, offset degrees) -> RA now"},
    {"WaitForSec", WaitSec, "waits", "(seconds) -> argument"},
    {"GetRaNow", GetRaNow, "RA form", "-> RA now, 9 decimals"},
    {"CreateProcess1", CreateProcess1, "system", "(command line) -> argument"},
    {"CreateProcess2", CreateProcess2, "system", "(command line, milliseconds) -> argument"},
    {"ShellExecute1", ShellExecute1, "system", "(operation, file, parameters, folder) -> \"\""},
    {"Sleep1", Sleep1, "system", "(milliseconds) -> argument"},
    {"MessageBeep0", Beep, "system", "-> \"\""},
    {"ShowTestMessage0", TestMessage, "system", "-> \"\""},
    {"ShowTestMessage1", TestMessage, "system", "(text) -> text"},
    {"ShowTestMessage2", TestMessage, "system", "(2 texts) -> texts joined by \" , \""},
    {"ShowTestMessage3", TestMessage, "system", "(3 texts) -> texts joined by \" , \""},
    {"ShowTestMessage4", TestMessage, "system", "(4 texts) -> texts joined by \" , \""},
    {"ShowTestMessage5", TestMessage, "system", "(5 texts) -> texts joined by \" , \""},
    {"ExitProgram", ExitProgram, "system", "-> \"\", the program ends"},
    {"InitDuskDawn", Dusk, "dusk and dawn", "(mm/dd/yy and 6 texts) -> dusk time"},
    {"GetDusk", Dusk, "dusk and dawn", "-> dusk time"},
    {"GetDawn", Dusk, "dusk and dawn", "-> dawn time"},
    {"GetDuskNext", Dusk, "dusk and dawn", "-> next dusk time"},
    {"GetDawnNext", Dusk, "dusk and dawn", "-> next dawn time"},
    {"GetDuskToDawn", Dusk, "dusk and dawn", "-> seconds of the night"},
    {"GetDawnNextDate", Dusk, "dusk and dawn", "-> mm/dd/yy"},
};

static_assert(std::size(kRows) == 146);

const Row* FindRow(const std::string& name)
{
    for (const Row& r : kRows)
        if (name == r.name)
            return &r;
    return nullptr;
}

} // namespace

// ---- TExeCom ----------------------------------------------------------------

std::string TExeCom::Execute(const std::string& name, const std::vector<std::string>& args)
{
    if (!Inter)
        return "";
    const Row* row = FindRow(name);
    if (!row)
        return "";
    std::vector<ArgumentValue> values;
    struct Restore {
        TExeCom& x;
        const std::vector<std::string>* args;
        const std::vector<ArgumentValue>* values;
        TInter1* inter;
        ~Restore()
        {
            x.args_ = args;
            x.values_ = values;
            x.Inter = inter;
        }
    } restore{*this, args_, values_, Inter};
    // The command is the line's whose caller runs now: its failure, its
    // line number and its name are that caller's engine's.
    if (!home_)
        home_ = Inter;
    Inter = &Inter->Running();
    // The row reads the name from the engine; keep it exact for nested runs.
    Inter->CommandName = name;
    args_ = &args;
    values_ = &values;
    if (const CommandEntry* entry = FindCompiledCommand(name); entry && !ArgumentsInDomain(*this, *entry, args, values))
        return "";
    // A command of the settings leaves them shown as it left them, in
    // whichever window shows them, whether it took its value or not.
    struct TellSettings {
        bool settings;
        ~TellSettings()
        {
            if (settings) core::TellSettingsChanged();
        }
    } tellSettings{std::string_view(row->group).starts_with("settings")};
    try {
        return row->action(*this);
    } catch (const ScriptError& e) {
        // The abandoned line names its command, whoever reads the error.
        if (e.Located || std::string(e.what()).rfind(name, 0) == 0)
            throw;
        throw ScriptError(name + ": " + e.what());
    }
}

const std::string& TExeCom::A(int n) const
{
    static const std::string empty;
    if (args_ && n >= 1 && static_cast<size_t>(n) <= args_->size())
        return (*args_)[static_cast<size_t>(n - 1)];
    // Slots beyond the count of the table keep what an earlier command left.
    if (Inter && n >= 1 && n <= static_cast<int>(Inter->CommandArgs.size()))
        return Inter->CommandArgs[static_cast<size_t>(n - 1)];
    return empty;
}

const ArgumentValue& TExeCom::V(int n) const
{
    static const ArgumentValue none;
    if (values_ && n >= 1 && static_cast<size_t>(n) <= values_->size())
        return (*values_)[static_cast<size_t>(n - 1)];
    return none;
}

std::string TExeCom::NotAvailable(const std::string& what)
{
    Inter->FailLine(Inter->CommandName + " not available yet, line " + Line() + ": waits for " + what);
    return "";
}

void TExeCom::Report(const std::string& text)
{
    Inter->Report(text);
}

std::string TExeCom::Line() const
{
    return Inter->N();
}

TDuskDawn* TExeCom::DuskDawn()
{
    if (!duskDawn_ && Inter && Inter->TimeCalc && Ports.DuskDawnHooks) {
        // The calculator's errors fail the line that asked for it: the
        // line of whichever caller runs then.
        TInter1* home = home_ ? home_ : Inter;
        auto hooks = Ports.DuskDawnHooks([home](const std::string& text) {
            TInter1& inter = home->Running();
            inter.FailLine(inter.CommandName + ", line " + inter.N() + ": " + Trimmed(text));
        });
        duskDawn_ = std::make_shared<TDuskDawn>(Ports.ProgramFolder.empty() ? platform::ProgramFolder()
                                                                           : Ports.ProgramFolder,
                                                Inter->RiseSet, *Inter->TimeCalc, std::move(hooks));
        // An earlier instance's dates stay what the queries read.
        duskDawn_->DuskDate = DuskDate;
        duskDawn_->DawnDate = DawnDate;
    }
    return duskDawn_.get();
}

void TExeCom::SetBusy()
{
    core::InterpreterBusy = 1;
}

// ---- settings files ---------------------------------------------------------

std::string TExeCom::SettingsLoadFromDefaultFileName()
{
    if (!Ports.Settings->LoadSettings())
        Inter->FailLine("Error in: SettingsLoadFromDefaultFileName, in  line " + Line());
    return Ports.Settings->LastLoadedFile;
}

std::string TExeCom::SettingsLoadFromEXEPath()
{
    if (!Ports.Settings->LoadFromExeDirFile(A(1))) {
        Inter->FailLine("Error in: SettingsLoadFromEXEPath , FileName:" + A(1) + " line " + Line());
        Inter->ResultCode -= 64;
    }
    return Ports.Settings->LastLoadedFile;
}

std::string TExeCom::SettingsLoadFromFile()
{
    if (!Ports.Settings->LoadFromFile(A(1))) {
        Inter->FailLine("Error in: SettingsLoadFromFile , FileName:" + A(1) + " line " + Line());
        Inter->ResultCode -= 64;
    } else if (Ports.Form) {
        Ports.Form->SettingsLoaded();
    }
    return Ports.Settings->LastLoadedFile;
}

std::string TExeCom::SettingsSaveToFile()
{
    const std::string& name = A(1);
    // A name with a folder in it is saved where it says, its old file kept
    // as the backup.
    if (name.find('\\') != std::string::npos || name.find('/') != std::string::npos) {
        if (!Ports.Settings->SaveToFile(name))
            Inter->FailLine("SettingsSaveToFile, line " + Line() + ": cannot write " + name + ", nothing was saved");
        return name;
    }
    // A bare name lives in set/ of the program folder and keeps no backup.
    // The new file is complete beside the old one before it takes its name,
    // so a failed write leaves the old file as it was.
    const std::string path = platform::ProgramFile("set\\" + name);
    const std::string temp = path + ".saving";
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    if (!Ports.Settings->SaveToFile(temp) || (std::filesystem::rename(temp, path, ec), ec)) {
        std::filesystem::remove(temp, ec);
        Inter->FailLine("SettingsSaveToFile, line " + Line() + ": cannot write " + path + ", nothing was saved");
    }
    return path;
}

std::string TExeCom::SettingsChange()
{
    // A mistyped key would change nothing and the night would run on the
    // old value; a value the key cannot take keeps the old one.
    if (!IsSettingKey(A(1))) {
        Inter->FailLine("SettingsChange, line " + Line() + ": there is no setting " + A(1) + ", nothing changed");
        return A(2);
    }
    // The settings' one setter of the key: it checks the value and derives
    // what the key derives (the line time from a declination).
    if (Ports.Form) {
        if (const auto why = Ports.Form->SetSetting(A(1), A(2))) {
            if (!why->empty())
                Inter->FailLine("SettingsChange, line " + Line() + ": " + *why);
            return A(2);
        }
    }
    // Refused before anything is set: a value read and found wrong would
    // have put the key's fallback in place and named it as a settings error.
    if (!Ports.Settings->KeyTakes(A(1), A(2)) || !Ports.Settings->SetKeyText(A(1), A(2)))
        Inter->FailLine("SettingsChange, line " + Line() + ": " + A(1) + " cannot take the value " + A(2) +
                        ", it stays as it was");
    return A(2);
}

std::string TExeCom::GetSettings()
{
    // A mistyped key would read as an empty value.
    if (!IsSettingKey(A(1))) {
        Inter->FailLine("GetSettings1, line " + Line() + ": there is no setting " + A(1));
        return "";
    }
    return Ports.Settings->GetKeyText(A(1));
}

std::string TExeCom::SettingsUseCommon()
{
    const int value = V(1).flag ? 1 : 0;
    Ports.Settings->UseCommon = value;
    return std::to_string(value);
}

// ---- help file --------------------------------------------------------------

std::vector<std::string> CommandHelpLines()
{
    std::vector<std::string> lines;
    lines.push_back("Application commands of the script language: name, arguments -> result.");
    lines.push_back("Commands marked (timed) let the script go on when their work has ended.");
    lines.push_back("Objects in Variants are called by member name (OleFunction0-3, OleProcedure0-3,");
    lines.push_back("OlePropertyGet0, OlePropertySet1, OlePropertySet1Int, Exec0-3): quote member names,");
    lines.push_back("f OlePropertyGet0 \"Position\". An unquoted name that is also a Variant's or a");
    lines.push_back("variable's stands for its value; a member name that is a number is refused and");
    lines.push_back("nothing is sent.");
    lines.push_back("");
    for (const CommandEntry& e : CompiledCommandTable()) {
        const Row* row = FindRow(e.name);
        lines.push_back(std::string(e.name) + " [" + std::to_string(e.count) + "] " + (row ? row->help : "") +
                        (e.timed ? " (timed)" : ""));
    }
    return lines;
}

std::string CommandHelpFileName()
{
    return platform::ProgramFile("command\\command_help.txt");
}

bool WriteCommandHelpFileIfMissing(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return true;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    std::string text;
    for (const std::string& line : CommandHelpLines()) text += line + "\r\n";
    return core::WriteFileWhole(path, text, ".tmp");
}

std::string CommandGroup(const std::string& name)
{
    const Row* row = FindRow(name);
    return row ? row->group : "";
}

} // namespace script
