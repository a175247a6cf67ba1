// The application command layer: one table of rows, each row's call on the
// ports and its result, the not-available lines, the busy flag, and the
// faults of the old commands (made-up numbers, hidden failures).

#include "script/exe_com.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <utility>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/number_format.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "tests/test_support.h"
#include "tests/queued_line.h"

namespace {

using script::TExeCom;

// Every port as one recorder: each call becomes a line "Method(args)".
class Recorder : public script::ExeComSettingsForm,
                 public script::ExeComClock,
                 public script::ExeComCooler,
                 public script::ExeComImages,
                 public script::ExeComFilters,
                 public script::ExeComWaits,
                 public script::ExeComSystem,
                 public script::ExeComCoolerRamps,
                 public script::ExeComOtherImages {
public:
    // Run empties this list first, so it holds what the latest command did. Only methods that act
    // are recorded; the plain readings (time, date, temperatures, RA, file name) are not, which is
    // why rows such as GetTimeNow expect an empty list.
    std::vector<std::string> calls;
    void Call(const std::string& text) { calls.push_back(text); }
    // Numbers are written through the program's own general format, so the expected texts in the
    // tables read as short decimals, such as 60.5 or 2400000000.
    static std::string N(long double v) { return core::FormatGeneral(v); }

    // The setters get the value the check read: a flag, or a number.
    bool Setter(const std::string& command, const script::ArgumentValue& v) override
    {
        // A flag is written as 1 or 0 whatever the script typed, so true, TRUE and 1 leave the
        // same record. This shows that the value was parsed before it reached the form and was not
        // passed on as text.
        Call(command + "(" + (v.kind == script::ArgumentKind::Flag ? (v.flag ? "1" : "0") : N(v.number)) + ")");
        return true;
    }
    // The empty parentheses are part of the record: a radio command reads "Set2Binning()", while
    // an image start is recorded as its bare name.
    void Radio(const std::string& command) override { Call(command + "()"); }

    void SetToUT() override { Call("SetToUT"); }
    std::string ChangeMinutesAheadUT(long double m) override
    {
        // An empty return means the clock took the value; a text would be its reason for refusing.
        // Only SetFrequencyCPU can be made to refuse, through the refusal field.
        Call("ChangeMinutesAheadUT(" + N(m) + ")");
        return "";
    }
    std::string ChangeMinutesAheadSystemTimer(long double m) override
    {
        Call("ChangeMinutesAheadSystemTimer(" + N(m) + ")");
        return "";
    }
    long double MinutesAheadUT() override { return 60; }
    void SetSystemClockFromProgramClock() override { Call("SetSystemClock"); }
    void SetProgramClockFromSystemClock() override { Call("SetProgramClock"); }
    std::string SetFrequencyCPU(long double hz) override
    {
        // Recorded before the answer is given, so a frequency the clock refuses still shows in
        // calls. That tells a refusal by the clock from one by the range check, which leaves the
        // list empty.
        Call("SetFrequencyCPU(" + N(hz) + ")");
        return refusal;
    }
    // What the clock says to a frequency (empty: taken).
    std::string refusal;
    std::string TimeNow() override { return "21:05:33.75"; }
    std::string DateNow() override { return "12/14/26"; }

    bool RegulationOn() override
    {
        Call("RegulationOn");
        // One flag stands behind all three cooler commands and both readings, so a single setting
        // plays a camera whose cooler is out of reach.
        return coolerAnswers;
    }
    bool RegulationOff() override
    {
        Call("RegulationOff");
        return coolerAnswers;
    }
    bool SetSetpoint(double d) override
    {
        Call("SetSetpoint(" + N(d) + ")");
        return coolerAnswers;
    }
    // NaN while the cooler gives no reading.
    bool coolerAnswers = true;
    double Reading(double degrees) { return coolerAnswers ? degrees : std::nan(""); }
    double CCDTemperature() override { return Reading(-10.25); }
    // The ambient temperature also bounds the set point: -20.5 lies 39 degrees below 18.5 and is
    // taken, while -80 lies 98.5 below, more than the 50 allowed, and is refused although it is
    // inside the plain range of -100 to 50.
    double AmbientTemperature() override { return Reading(18.5); }
    std::string ReadingProblem() override { return "the camera's cooler did not answer (Camera not linked)"; }

    bool imageTaken = true;
    // The name stays as it is when an image is refused, just as a main window would still know its
    // previous file. A command that returned it without looking at imageTaken would give the line
    // the wrong image.
    std::string imageFile = "/img/image0001.fit";
    bool TakeZivorOrodImage() override
    {
        Call("TakeZivorOrodImage");
        return imageTaken;
    }
    bool TakePartialTDIImage() override
    {
        Call("TakePartialTDIImage");
        return imageTaken;
    }
    // Read at the moment of the call, so a test can change imageFile between the start and the end
    // of an image to play a series that creates several files.
    std::string ImageFileName() override { return imageFile; }
    std::string imageCut;
    std::string clockNotSet;
    std::string ImageCut() override { return imageCut; }
    std::string ImageClockNotSet() override { return clockNotSet; }
    bool Took(const char* what)
    {
        Call(what);
        return imageTaken;
    }
    bool TakeFastScanImage() override { return Took("TakeFastScanImage"); }
    bool TakeSpeckleImage() override { return Took("TakeSpeckleImage"); }
    bool TakeSubArrayImage() override { return Took("TakeSubArrayImage"); }
    bool TakeStandardImageSync() override { return Took("TakeStandardImageSync"); }
    bool TakeStandardImage() override { return Took("TakeStandardImage"); }
    // Every image kind runs on after its start, as in the program; false:
    // it has ended before its start returned (no event loop).
    bool imageRunsOn = true;
    std::function<void(const std::string&)> imageEnded;
    bool WhenImageEnded(std::function<void(const std::string&)> ended) override
    {
        // The callback is dropped unused here, because no end will be told later: the caller has
        // to judge the image at once and must not leave the busy flag waiting for it.
        if (!imageRunsOn)
            return false;
        // Only the latest callback is kept. The test plays the end of the image by calling it, so
        // nothing ends until the test says so.
        imageEnded = std::move(ended);
        return true;
    }

    // A ramp that runs is held until the test ends it (rampEnded); one that
    // ends at its start tells `rampFailure` at once.
    bool rampRuns = true;
    bool rampEndsAtStart = false;
    std::string rampFailure;
    std::function<void(const std::string&)> rampEnded;
    bool Ramp(const char* name, std::function<void(const std::string&)> ended)
    {
        // The name is recorded in each case, then one of three things happens: the ramp does not
        // run and `ended` is dropped, it ends inside this call, before the caller has the return
        // value, or its callback is held for the test.
        Call(name);
        if (!rampRuns)
            return false;
        if (rampEndsAtStart)
            ended(rampFailure);
        else
            rampEnded = std::move(ended);
        return true;
    }
    bool CoolDownSlowly(std::function<void(const std::string&)> ended) override
    {
        return Ramp("CoolDownSlowly", std::move(ended));
    }
    bool WarmUpSlowly(std::function<void(const std::string&)> ended) override
    {
        return Ramp("WarmUpSlowly", std::move(ended));
    }
    void EndRamp() override
    {
        Call("EndRamp");
        // The callback is dropped without being called: a ramp that is broken off reports no end
        // of its own.
        rampEnded = nullptr;
    }

    bool wheelArrives = true;
    std::string wheelMessage;  // what a failing wheel says (quiet: the error list)
    bool SelectItem(const std::string& control) override
    {
        // The failing wheel speaks in two ways: a message in the interpreter's error list when
        // wheelMessage is set, and the false return in any case. Without a message the command has
        // to find its own words, such as "the filter Red is not in the light path".
        Call("SelectItem(" + control + ")");
        if (!wheelArrives && !wheelMessage.empty())
            core::AddInterpreterError(wheelMessage);
        return wheelArrives;
    }
    bool SelectFilterCFW10(int p) override
    {
        Call("SelectFilterCFW10(" + std::to_string(p) + ")");
        return wheelArrives;
    }
    void SetCFW10Control(int m) override { Call("SetCFW10Control(" + std::to_string(m) + ")"); }
    bool OpenRS232CFW10() override
    {
        Call("OpenRS232CFW10");
        // Opening and closing the serial wheel share the flag of the filter moves, so wheelArrives
        // set to false fails each of them.
        return wheelArrives;
    }
    bool CloseRS232CFW10() override
    {
        Call("CloseRS232CFW10");
        return wheelArrives;
    }
    void SetCFW10ComPort(int p) override { Call("SetCFW10ComPort(" + std::to_string(p) + ")"); }

    // The moment as the check read it, written from its fields.
    static std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
    // Built from the parsed fields and not from the script's text, so "22:00:00" is recorded as
    // 22:00:00.00. A field read wrongly would show here even if the text had been passed on
    // correctly.
    static std::string Time(const script::ArgumentValue& t)
    {
        return Two(t.hour) + ":" + Two(t.minute) + ":" + Two(t.second) + "." + Two(t.hundredths);
    }
    static std::string Date(const script::ArgumentValue& d)
    {
        // A year of 0 marks a date that was left empty, as in WaitUntilDateTimeReached with "" for
        // the date. The year is written in full, so 12/31/2026 comes back as it was given.
        return d.year == 0 ? "" : Two(d.month) + "/" + Two(d.day) + "/" + std::to_string(d.year);
    }
    void WaitUntilTimeReached(const script::ArgumentValue& t) override { Call("WaitUntilTimeReached(" + Time(t) + ")"); }
    void WaitUntilDateTimeReached(const script::ArgumentValue& d, const script::ArgumentValue& t) override
    {
        Call("WaitUntilDateTimeReached(" + Date(d) + "," + Time(t) + ")");
    }
    void WaitForRA(long double d) override { Call("WaitForRA(" + N(d) + ")"); }
    void WaitForRAMode(long double s, long double o) override { Call("WaitForRAMode(" + N(s) + "," + N(o) + ")"); }
    // No wait here takes any time: each is recorded and returns. The busy flag that tests look at
    // afterwards is therefore the command layer's doing and not the port's.
    void WaitMilliseconds(std::int64_t ms) override { Call("WaitMilliseconds(" + std::to_string(ms) + ")"); }
    std::optional<long double> ra;  // no RA form
    std::optional<long double> RaNow() override { return ra; }

    bool started = true;
    bool StartProcess(const std::string& program, const std::vector<std::string>& args, std::int64_t ms) override
    {
        // The arguments are joined with bars so that their borders can be seen: the line echo "a
        // b" c gives echo|a b|c, three parts, with the quotes used up and the blank kept.
        // CreateProcess1 has no time of its own and passes -1.
        std::string t = "StartProcess(" + program;
        for (const auto& a : args)
            t += "|" + a;
        Call(t + "," + std::to_string(ms) + ")");
        return started;
    }
    bool ShellExecute(const std::string& o, const std::string& f, const std::string& p,
                      const std::string& d) override
    {
        // The four texts are recorded as they arrive. A script's NULL has become an empty text by
        // then, so the record of open, x.txt, NULL, NULL ends in two bare commas.
        Call("ShellExecute(" + o + "," + f + "," + p + "," + d + ")");
        return started;
    }
    void Sleep(std::int64_t ms) override { Call("Sleep(" + std::to_string(ms) + ")"); }
    void Beep() override { Call("Beep"); }
    void Message(const std::string& text) override { Call("Message(" + text + ")"); }
    bool exitAllowed = true;
    bool ExitProgram() override
    {
        // The request is recorded even if it is turned down; a false answer makes the line fail
        // with "the program goes on".
        Call("ExitProgram");
        return exitAllowed;
    }
};

// The host of a line's work: what each work's end said.
class WorkEndRecorder final : public core::ScriptHost {
public:
    // A number of its own for the line's work, handed out by LineWork. Comparing it in the reports
    // shows that an end was told for the work that was running when the image started.
    static constexpr std::uint64_t kWork = 7;
    std::vector<std::pair<std::uint64_t, std::string>> ended;
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override {}
    bool LineRunning() const override { return true; }
    std::uint64_t LineWork() const override { return kWork; }
    // Each report is kept, not just the last, so a work that ended twice is caught. An empty
    // failure means that it ended well.
    void WorkEnded(std::uint64_t work, const std::string& failure = {}) override { ended.emplace_back(work, failure); }
    int EventEnabled(const std::string&) override { return 0; }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override {}
};

// Joins the command layer to a real engine and a real settings object, with the recorder behind
// most of its ports. Tests either call Run, which goes straight to Execute, or queue a script line
// on the engine, which reaches the same exe through engine->ExeCom. The busy flag and the
// installed notifier belong to the whole process, so set-up and tear-down both see to them.
class ExeComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        platform::SetProgramFolder(folder);
        platform::InstallNotifier(&notifier);
        // Written before the engine is built on the same folder, so the command table is in place
        // when the constructor runs.
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        engine = std::make_unique<script::TInter1>(folder);
        settings = std::make_unique<TSetting>();
        // One recorder serves nine ports, which keeps all calls in one ordered list. The GPS, SNTP
        // and multi-camera ports are left unset here, so their commands answer as not available
        // unless a test supplies them.
        script::ExeComPorts ports;
        ports.Settings = settings.get();
        ports.Form = &rec;
        ports.Clock = &rec;
        ports.Cooler = &rec;
        ports.Images = &rec;
        ports.Filters = &rec;
        ports.Waits = &rec;
        ports.System = &rec;
        ports.Ramps = &rec;
        ports.OtherImages = &rec;
        ports.ProgramFolder = folder;
        // A calculator that answers with `answer` and records its arguments.
        ports.DuskDawnHooks = [this](std::function<void(const std::string&)> report) {
            script::TDuskDawn::Hooks hooks;
            hooks.installedCalculator = "/installed/sunset";
            hooks.run = [this](const std::string&, const std::vector<std::string>& args, const std::string& where,
                               const std::function<void()>& starting) {
                starting();
                calculatorArgs = args;
                test_support::WriteBytes(where + "riseset.txt", answer);
                return 0;
            };
            hooks.timeNowHundredths = [] { return std::string("23:10:00.50"); };
            hooks.reportError = std::move(report);
            return hooks;
        };
        exe = TExeCom(engine.get(), ports);
        // The engine keeps the address of the member, not a copy. Tests may therefore assign a new
        // TExeCom to exe, and the engine's lines reach the new one without being told.
        engine->ExeCom = &exe;
        core::InterpreterBusy = 0;
    }
    void TearDown() override
    {
        core::InterpreterBusy = 0;
        // The notifier is a member of the fixture while the installed pointer outlives it, so the
        // pointer has to be taken back before the member is destroyed.
        platform::InstallNotifier(nullptr);
    }

    std::string Run(const std::string& name, std::vector<std::string> args = {})
    {
        // Only the record of calls is cleared. The engine's Errors and LineFailure carry over from
        // one Run to the next, and LineFailure keeps the first failure, so a test that checks
        // several commands has to clear them itself.
        rec.calls.clear();
        return exe.Execute(name, args);
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<script::TInter1> engine;
    std::unique_ptr<TSetting> settings;
    Recorder rec;
    // Declared after the engine, the settings and the recorder it points to, and so destroyed
    // before them.
    TExeCom exe;
    // The dawns have a blank in place of the leading zero; the queries must give " 4:10:00" back
    // as 04:10:00.
    std::string answer = "set_____=21:05:33\r\nrise____= 4:10:00\r\nsetnext_=21:06:00\r\nrisenext= 4:11:02\r\n";
    std::vector<std::string> calculatorArgs;
};

TEST(ExeComTable, CountsAndTimedRowsAreThoseOfTheCommandTable)
{
    const auto table = script::CompiledCommandTable();
    // The exact size guards against a command added or lost by accident. Whoever changes the table
    // has to change this number, and the list of timed names below if the new row is timed.
    ASSERT_EQ(table.size(), 146u);
    std::set<std::string> timed;
    for (const auto& e : table) {
        if (e.timed)
            timed.insert(e.name);
        // Every command needs a group, with CreateNewDir as the one name allowed to have none.
        EXPECT_FALSE(script::CommandGroup(e.name).empty() && std::string(e.name) != "CreateNewDir") << e.name;
    }
    // Sixteen names, compared as a set, so their order in the table does not matter. A command
    // missing here or marked by mistake shows up by name in the failure.
    EXPECT_EQ(timed, (std::set<std::string>{"TakeZivorOrodImage", "TakeFastScanImage", "TakeSpeckleImage",
                                            "TakeSubArrayImage", "TakePartialTDIImage", "TakeStandardImageSync",
                                            "TakeStandardImage", "TakeMultiCameraImage", "WaitUntilTimeReached",
                                            "WaitUntilDateTimeReached",
                                            "WaitForRA", "WaitForRAMode", "WaitForSec", "CoolDownSlowly",
                                            "WarmUpSlowly", "ExitProgram"}));
    // Each line is a command's name and its number of arguments, so InitDuskDawn=7 asks for seven
    // texts. The first line is checked for its place, the others only for being there.
    const auto lines = script::CommandTableLines();
    EXPECT_EQ(lines.front(), "StartCooling=0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ChangeGPSSettings=6"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "InitDuskDawn=7"), lines.end());
}

// Every row once: the live timed rows set the busy flag, the others never;
// a row whose part is missing says so in one line and leaves the flag.
TEST_F(ExeComTest, OnlyTheLiveTimedRowsSetTheBusyFlag)
{
    // Collects the names that leave the flag set. Compared with the table's timed names, only
    // TakeMultiCameraImage is absent.
    std::set<std::string> busy;
    for (const auto& e : script::CompiledCommandTable()) {
        core::InterpreterBusy = 0;
        // As many texts "1" as the row takes. That is a sound number for the commands with a
        // number, but no time of day, which is why the two waits for a moment get arguments of
        // their own below.
        std::vector<std::string> args(static_cast<size_t>(e.count), "1");
        if (std::string(e.name).rfind("Settings", 0) == 0 || std::string(e.name) == "GetSettings1")
            continue;  // the settings files have their own tests
        // The waits for a moment take only a moment there is.
        if (std::string(e.name) == "WaitUntilTimeReached")
            args = {"22:00:00"};
        if (std::string(e.name) == "WaitUntilDateTimeReached")
            args = {"12/14/26", "22:00:00"};
        // Only the flag is of interest here, so a command that abandons its line with an error is
        // let through. The flag is still read afterwards and would show if the error had left it
        // set.
        try {
            Run(e.name, args);
        } catch (const script::ScriptError&) {
        }
        if (core::InterpreterBusy)
            busy.insert(e.name);
    }
    // The fixture has no multi-camera window: its image's row is not live.
    EXPECT_EQ(busy, (std::set<std::string>{"TakeZivorOrodImage", "TakeFastScanImage", "TakeSpeckleImage",
                                            "TakeSubArrayImage", "TakePartialTDIImage", "TakeStandardImageSync",
                                            "TakeStandardImage", "WaitUntilTimeReached", "WaitUntilDateTimeReached",
                                           "WaitForRA", "WaitForRAMode", "WaitForSec", "CoolDownSlowly",
                                           "WarmUpSlowly", "ExitProgram"}));
}

// One command with the result its line must have and the port calls it must make, in order. An
// empty list of calls means that nothing was recorded; a reading may still have been asked for.
struct LiveCase {
    const char* name;
    std::vector<std::string> args;
    const char* result;
    std::vector<std::string> calls;
};

// Results follow several patterns. Many commands return the argument as it was typed, so "$2" and
// "TRUE" come back unchanged although the port receives 2 and 1. Filter commands return the
// filter's name, image commands the file, and temperatures four decimals. SetStoreFirstLines
// returns nothing although SetStoreRampPartTDI returns its argument, so a caller cannot count on
// an echo.
TEST_F(ExeComTest, LiveRowsCallTheirPortAndReturnTheirResult)
{
    // WaitForSec turns seconds into whole milliseconds with a floor of one: 2.5 gives 2500, while
    // 0 and 0.0004 both give 1. The longest wait, 2592000 s or 30 days, gives 2592000000 ms, more
    // than a signed 32-bit number holds (2147483647), so the value has to stay 64 bits wide all
    // the way to the port.
    const std::vector<LiveCase> cases = {
        {"StartCooling", {}, "", {"RegulationOn"}},
        {"StopCooling", {}, "", {"RegulationOff"}},
        {"ChangeTemperatureSetPoint", {"-20.5"}, "", {"SetSetpoint(-20.5)"}},
        {"GetCCDTemp", {}, "-10.2500", {}},
        {"GetAmbientTemp", {}, "18.5000", {}},
        {"SetTimeToUT", {}, "", {"SetToUT"}},
        {"SetMinutesAheadUT", {"60.5"}, "60.5", {"ChangeMinutesAheadUT(60.5)"}},
        {"SetMinutesAheadLocalTime", {"-30"}, "-30", {"ChangeMinutesAheadSystemTimer(-30)"}},
        {"SetSystemTimerToTarveloTimer", {}, "", {"SetSystemClock"}},
        {"SetTarveloTimerToSystemTimer", {}, "", {"SetProgramClock"}},
        {"SetFrequencyCPU", {"2400000000"}, "2400000000", {"SetFrequencyCPU(2400000000)"}},
        {"GetTimeNow", {}, "21:05:33.75", {}},
        {"GetDateNow", {}, "12/14/26", {}},
        {"SetNumberOfLines", {"400"}, "400", {"SetNumberOfLines(400)"}},
        {"SetStoreRampPartTDI", {"true"}, "true", {"SetStoreRampPartTDI(1)"}},
        {"SetStoreRampPartTDI", {"false"}, "false", {"SetStoreRampPartTDI(0)"}},
        {"SetStoreRampPartTDI", {"TRUE"}, "TRUE", {"SetStoreRampPartTDI(1)"}},
        {"SetStoreFirstLines", {"1"}, "", {"SetStoreFirstLines(1)"}},
        {"SetSecPerLine", {"0.05"}, "0.05", {"SetSecPerLine(0.05)"}},
        {"Set2Binning", {}, "", {"Set2Binning()"}},
        {"SetVerticalBinning", {}, "", {"SetVerticalBinning()"}},
        {"TakeZivorOrodImage", {}, "/img/image0001.fit", {"TakeZivorOrodImage"}},
        {"TakePartialTDIImage", {}, "/img/image0001.fit", {"TakePartialTDIImage"}},
        {"SetFilterCFW_Red", {}, "Red", {"SelectItem(Red3)"}},
        {"SetFilterCFWL_User2", {}, "User2", {"SelectItem(User21)"}},
        {"SetFilterIntern_Opaque", {}, "Opaque", {"SelectItem(Opaque3)"}},
        {"SetFilterVan_Clear", {}, "Clear", {"SelectItem(Clear3)"}},
        {"SetFilterMan_User1", {}, "User1", {"SelectItem(User6)"}},
        {"SetFilterMan_User3", {}, "User3", {"SelectItem(User2)"}},
        {"SetFilterCFW_10_1", {"3"}, "3", {"SelectFilterCFW10(3)"}},
        {"SetCFW_10_ControlledByRS232_0", {}, "", {"SetCFW10Control(2)"}},
        {"OpenRS232_CFW10_0", {}, "", {"OpenRS232CFW10"}},
        {"SetCFW10_COMPort1", {"$2"}, "$2", {"SetCFW10ComPort(2)"}},
        {"WaitUntilTimeReached", {"22:00:00"}, "22:00:00", {"WaitUntilTimeReached(22:00:00.00)"}},
        {"WaitUntilDateTimeReached", {"", "22:00:00"}, "", {"WaitUntilDateTimeReached(,22:00:00.00)"}},
        {"WaitUntilDateTimeReached", {"12/31/2026", "00:00:00.50"}, "12/31/2026",
         {"WaitUntilDateTimeReached(12/31/2026,00:00:00.50)"}},
        {"WaitForRA", {"120.5"}, "", {"WaitForRA(120.5)"}},
        {"WaitForSec", {"2.5"}, "2.5", {"WaitMilliseconds(2500)"}},
        {"WaitForSec", {"0"}, "0", {"WaitMilliseconds(1)"}},
        {"WaitForSec", {"0.0004"}, "0.0004", {"WaitMilliseconds(1)"}},
        {"WaitForSec", {"2592000"}, "2592000", {"WaitMilliseconds(2592000000)"}},
        {"CreateProcess1", {"echo \"a b\" c"}, "echo \"a b\" c", {"StartProcess(echo|a b|c,-1)"}},
        {"CreateProcess2", {"true", "500"}, "true", {"StartProcess(true,500)"}},
        {"ShellExecute1", {"open", "x.txt", "NULL", "NULL"}, "", {"ShellExecute(open,x.txt,,)"}},
        {"Sleep1", {"5"}, "5", {"Sleep(5)"}},
        {"MessageBeep0", {}, "", {"Beep"}},
        {"ShowTestMessage0", {}, "", {"Message()"}},
        {"ShowTestMessage3", {"a", "b", "c"}, "a , b , c", {"Message(a , b , c)"}},
        {"ExitProgram", {}, "", {"ExitProgram"}},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that the count below speaks of this command alone.
        engine->Errors.Clear();
        EXPECT_EQ(Run(c.name, c.args), c.result) << c.name;
        EXPECT_EQ(rec.calls, c.calls) << c.name;
        EXPECT_EQ(engine->Errors.Count(), 0) << c.name << ": " << engine->LastError;
    }
}

TEST_F(ExeComTest, SettingsRowsWriteTheSettingsObject)
{
    // The word default stands for no name: the setting becomes empty, while the line still returns
    // the word as typed.
    EXPECT_EQ(Run("SetFileNameNextImage", {"default"}), "default");
    EXPECT_EQ(settings->NextFileName, "");
    EXPECT_EQ(Run("SetFileNameNextImage", {"m31"}), "m31");
    EXPECT_EQ(settings->NextFileName, "m31");
    Run("SetDarkFrame");
    EXPECT_EQ(settings->DarkOrLight, 0);
    Run("SetLightFrame");
    EXPECT_EQ(settings->DarkOrLight, 1);
    // The planetary columns are the settings form's: its setter keeps them
    // within the line.
    rec.calls.clear();
    EXPECT_EQ(Run("SetPlanetaryModePixelStart", {"12"}), "12");
    EXPECT_EQ(rec.calls, std::vector<std::string>{"SetPlanetaryModePixelStart(12)"});
    // Hexadecimal text is a number too: 0x10 is stored as 16 and returned in the form the script
    // wrote.
    EXPECT_EQ(Run("SetAutoGrabNumberOfImages", {"0x10"}), "0x10");
    EXPECT_EQ(settings->AutoGrabNumberOfImages, 16);
    EXPECT_EQ(engine->Errors.Count(), 0);
    // A bad number keeps the exposure (no made-up 9 s) and fails the line.
    settings->ExposureTimeStandardImage = 30;
    Run("SetExposureTimeStandardImage", {"soon"});
    EXPECT_EQ(settings->ExposureTimeStandardImage, 30.0L);
    EXPECT_EQ(engine->Errors.Count(), 1);
    EXPECT_NE(engine->LineFailure.find("the exposure time \"soon\" lies outside its domain"), std::string::npos);
    // The result is the folder's path, and the folder is really made on disk.
    EXPECT_EQ(Run("CreateNewDir", {folder + "night"}), folder + "night");
    EXPECT_TRUE(std::filesystem::is_directory(folder + "night"));
}

// A command that cannot do what its line asks for waits for nothing,
// changes nothing, and fails its line with a text naming line and reason
// (no made-up 9.87 s wait, no clamped set point, no silent no-op).
TEST_F(ExeComTest, RefusedArgumentsFailTheLineAndDoNothing)
{
    // `reason` is a part of the failure's text and not the whole; the command's name and line
    // stand in front of it.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    // The rows cover text that is no number, numbers out of range on either side, and moments that
    // do not exist: 25:61:99, month 13, and 02/29/27, since 2027 is not a leap year. For commands
    // with two arguments the text also says which one was refused. The last rows show that an
    // unknown setting and a bad value for a known one are told apart.
    const Case cases[] = {
        {"WaitForSec", {"soon"}, "the seconds to wait \"soon\" lies outside its domain: a real number from 0 to 2592000 s"},
        {"WaitForSec", {""}, "the seconds to wait \"\" lies outside"},
        {"WaitForRA", {"soon"}, "the right ascension \"soon\" lies outside its domain: a real number from 0 to 360 degrees"},
        {"WaitForRAMode", {"5", "x"}, "argument 2, the offset \"x\""},
        {"WaitUntilTimeReached", {"25:61:99"}, "the time \"25:61:99\" lies outside its domain: a time of day hh:mm:ss or hh:mm:ss.hh"},
        {"WaitUntilTimeReached", {"soon"}, "the time \"soon\""},
        {"WaitUntilDateTimeReached", {"13/45/26", "01:00:00"}, "argument 1, the date \"13/45/26\""},
        {"WaitUntilDateTimeReached", {"02/29/27", "01:00:00"}, "the date \"02/29/27\""},
        {"ChangeTemperatureSetPoint", {"1e9"}, "the set point \"1e9\" lies outside its domain: a real number from -100 to 50 degrees C"},
        {"ChangeTemperatureSetPoint", {"-300"}, "the set point \"-300\""},
        {"ChangeTemperatureSetPoint", {"cold"}, "the set point \"cold\""},
        {"SetFilterCFW_10_1", {"99"}, "the filter slot \"99\" lies outside its domain: a whole number from 1 to 10"},
        {"SetFilterCFW_10_1", {"0"}, "the filter slot \"0\""},
        {"SettingsChange", {"NumberOfLinesToReed", "400"}, "there is no setting NumberOfLinesToReed"},
        {"SettingsChange", {"NumberOfLinesToRead", "many"}, "NumberOfLinesToRead cannot take the value many"},
        {"SettingsChange", {"NumberOfLinesToRead", "0"}, "NumberOfLinesToRead cannot take the value 0"},
    };
    core::StringList told;
    // The global error list is replaced by a local one for the length of the loop, so that each
    // message sent there can be read. The old pointer is kept and must go back before `told` is
    // destroyed.
    core::StringList* const before = std::exchange(core::InterpreterErrors, &told);
    for (const Case& c : cases) {
        core::InterpreterBusy = 0;
        engine->Errors.Clear();
        // LineFailure holds on to the first failure, so without this each row would be compared
        // with the text of the first one.
        engine->LineFailure.clear();
        engine->LineIndex = 6;
        // A value in range that no row asks for. After the SettingsChange rows it shows that a
        // refused value or key left the setting alone.
        settings->NumberOfLinesToRead = 321;
        Run(c.name, c.args);
        // A non-empty list means that the command reached a port before it was refused. The
        // front() in the message is evaluated only when the check fails, so it is not called on an
        // empty list.
        EXPECT_TRUE(rec.calls.empty()) << c.name << ": " << rec.calls.front();
        EXPECT_EQ(core::InterpreterBusy, 0) << c.name;
        EXPECT_NE(engine->LineFailure.find(c.reason), std::string::npos) << c.name << ": " << engine->LineFailure;
        EXPECT_NE(engine->LineFailure.find("7"), std::string::npos) << engine->LineFailure;
        EXPECT_EQ(settings->NumberOfLinesToRead, 321) << c.name;
        // Refused before it was set: no fallback came and went meanwhile.
        for (int i = 0; i < told.Count(); ++i)
            EXPECT_EQ(told[i].find("Error in settings"), std::string::npos) << c.name << ": " << told[i];
        told.Clear();
    }
    // Put back before the local list goes out of scope, since code elsewhere writes through this
    // pointer.
    core::InterpreterErrors = before;
    // The moments there are still wait: a leap day, hundredths, today.
    for (const auto& [date, time] : std::vector<std::pair<std::string, std::string>>{
             {"01/02/27", "23:59:59"}, {"12/31/2026", "00:00:00.50"}, {"", "01:02:03"}}) {
        engine->LineFailure.clear();
        Run("WaitUntilDateTimeReached", {date, time});
        EXPECT_EQ(engine->LineFailure, "") << date << " " << time;
        // Exactly one call: the wait was accepted and handed to the port once. An empty
        // LineFailure alone would not show that.
        EXPECT_EQ(rec.calls.size(), 1u) << date << " " << time;
    }
    // A key in any case is the settings list's key.
    engine->LineFailure.clear();
    Run("SettingsChange", {"numberoflinestoread", "400"});
    EXPECT_EQ(engine->LineFailure, "");
    EXPECT_EQ(settings->NumberOfLinesToRead, 400);
}

TEST_F(ExeComTest, MissingPartsSayOneLineAndLeaveTheScriptGoing)
{
    // A layer with no ports except the settings. The engine still points at the same member, so
    // nothing else has to be told about the change.
    exe = TExeCom(engine.get(), script::ExeComPorts{});
    exe.Ports.Settings = settings.get();
    engine->LineIndex = 4;
    struct Case {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"TakeFastScanImage", "TakeFastScanImage not available yet, line 5: waits for the fast-scan image"},
        {"TakeStandardImage", "TakeStandardImage not available yet, line 5: waits for the standard image"},
        {"CoolDownSlowly", "CoolDownSlowly not available yet, line 5: waits for the cooler window's slow ramps"},
        {"GetGPSTime", "GetGPSTime not available yet, line 5: waits for the GPS window"},
        {"GetSNTPTime", "GetSNTPTime not available yet, line 5: waits for the SNTP window"},
        {"QuerryUSB", "QuerryUSB not available yet, line 5: waits for the multi-camera window"},
        {"GetDusk", "GetDusk not available yet, line 5: waits for the dusk and dawn calculator"},
        {"GetRaNow", "GetRaNow not available yet, line 5: waits for the RA form"},
        {"WaitForSec", "WaitForSec not available yet, line 5: waits for the main window's waits"},
    };
    for (const auto& c : cases) {
        core::InterpreterBusy = 0;
        engine->Errors.Clear();
        // The one argument is sound for WaitForSec and surplus for the others, so the answer about
        // the missing part cannot be mistaken for a complaint about a value.
        EXPECT_EQ(Run(c.name, {"1"}), "");
        // The whole text is compared and not a part of it, because the line names both the command
        // and the part of the program it waits for.
        EXPECT_EQ(engine->LastError, c.line);
        EXPECT_EQ(engine->Errors.Count(), 1);
        EXPECT_EQ(core::InterpreterBusy, 0) << c.name;
    }
}

TEST_F(ExeComTest, UnknownAndLowerCaseNamesGiveNothing)
{
    // Command names are matched with their case, unlike the keys of SettingsChange. A name that is
    // not found gives an empty result and no error from this layer.
    EXPECT_EQ(Run("takezivororodimage"), "");
    EXPECT_EQ(Run("NoSuchCommand"), "");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(engine->Errors.Count(), 0);
    // Made without an engine or ports. Execute has to notice that and return the empty text
    // instead of following a null pointer.
    TExeCom lonely;
    EXPECT_EQ(lonely.Execute("GetTimeNow", {}), "");
}

TEST_F(ExeComTest, TextsThatAreNoNumberKeepFrequencyAndSetPoint)
{
    EXPECT_EQ(Run("SetFrequencyCPU", {"fast"}), "");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_NE(engine->LastError.find("the counter frequency \"fast\" lies outside its domain"), std::string::npos);
    EXPECT_EQ(Run("ChangeTemperatureSetPoint", {""}), "");
    EXPECT_TRUE(rec.calls.empty());
    // Both refusals are counted in Errors, while LineFailure below still names the first, since
    // nothing cleared it between the two calls.
    EXPECT_EQ(engine->Errors.Count(), 2);
    // The line failed with the first of them.
    EXPECT_NE(engine->LineFailure.find("the counter frequency \"fast\""), std::string::npos);
}

// Clock values outside their ranges fail the line before the clock is
// reached: minutes ahead lie within a day. A frequency the clock refuses
// (outside its band, a held clock) fails the line with the clock's reason.
TEST_F(ExeComTest, ClockValuesOutsideTheirRangesFailTheLine)
{
    // 1e300 is a perfectly good number, so it passes the reading and is stopped by the range: a
    // day is 24 * 60 = 1440 minutes either way. Each command names its quantity in its own words,
    // and the text for UT also says which argument it was and that nothing was changed.
    const std::pair<const char*, const char*> minutes[] = {
        {"SetMinutesAheadUT", "argument 1, minutes ahead UT \"1e300\" lies outside its domain: a real number from -1440 to 1440 min, "
                              "nothing was changed"},
        {"SetMinutesAheadLocalTime",
         "minutes ahead of the local time \"1e300\" lies outside its domain: a real number from -1440 to 1440 min"},
    };
    for (const auto& [command, why] : minutes) {
        engine->LineFailure.clear();
        EXPECT_EQ(Run(command, {"1e300"}), "");
        EXPECT_TRUE(rec.calls.empty()) << command;
        EXPECT_NE(engine->LineFailure.find(why), std::string::npos) << engine->LineFailure;
    }
    // 1 Hz is no counter at all: the settings' range refuses it before the
    // clock is asked.
    engine->LineFailure.clear();
    EXPECT_EQ(Run("SetFrequencyCPU", {"1"}), "");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_NE(engine->LineFailure.find("the counter frequency \"1\" lies outside its domain"), std::string::npos)
        << engine->LineFailure;
    // 1000 is the lowest frequency the command's own range takes, so it gets past that check and
    // the refusal comes from the clock. The call is therefore recorded, the result is still the
    // argument, and the clock's reason is carried inside the line's failure.
    rec.refusal = "1000 Hz lies outside 1013760 to 1034240 Hz";
    engine->LineFailure.clear();
    EXPECT_EQ(Run("SetFrequencyCPU", {"1000"}), "1000");
    EXPECT_EQ(rec.calls, std::vector<std::string>{"SetFrequencyCPU(1000)"});
    EXPECT_NE(engine->LineFailure.find("1000 was not taken: 1000 Hz lies outside 1013760 to 1034240 Hz, nothing was changed"),
              std::string::npos)
        << engine->LineFailure;
    rec.refusal.clear();
}

// The other image kinds: each returns the file the main window noted; each
// keeps the busy flag only while its image runs on, and so do the cooler's
// slow ramps.
TEST_F(ExeComTest, OtherImagesAndRampsCallTheirHandlers)
{
    // Five kinds of image, each in four states: running on or ended at its start, taken or
    // refused. Only an image that was taken and runs on may leave the busy flag set; with any
    // other state, a set flag would make the script wait for an end that nobody will tell.
    for (const char* name : {"TakeFastScanImage", "TakeSpeckleImage", "TakeSubArrayImage", "TakeStandardImageSync",
                             "TakeStandardImage"}) {
        for (bool timed : {true, false})
        for (bool taken : {true, false}) {
            rec.imageRunsOn = timed;
            core::InterpreterBusy = 0;
            // Cleared each time round, so the count of 0 for a taken image is not spoilt by the
            // refusal of the state before.
            engine->Errors.Clear();
            engine->LineIndex = 6;
            rec.imageTaken = taken;
            // A refused image names no file, not the previous one's.
            EXPECT_EQ(Run(name), taken ? "/img/image0001.fit" : "") << name;
            EXPECT_EQ(rec.calls, std::vector<std::string>{name});
            EXPECT_EQ(core::InterpreterBusy, timed && taken ? 1 : 0) << name << taken;
            if (taken)
                EXPECT_EQ(engine->Errors.Count(), 0) << name;
            else
                EXPECT_EQ(engine->LastError, std::string(name) + ", line 7: no image was taken");
        }
    }
    // The ramps return the CCD temperature at their start, and do so whether or not the ramp runs
    // on. The flag alone tells the two apart.
    for (const char* name : {"CoolDownSlowly", "WarmUpSlowly"}) {
        for (bool runs : {true, false}) {
            core::InterpreterBusy = 0;
            rec.rampRuns = runs;
            EXPECT_EQ(Run(name), "-10.2500") << name;
            EXPECT_EQ(rec.calls, std::vector<std::string>{name});
            EXPECT_EQ(core::InterpreterBusy, runs ? 1 : 0) << name << runs;
        }
    }
}

// An image that is there but not whole, or a scan on a clock that was to
// be set and was not: the file is the line's result, and the line failed
// saying so.
TEST_F(ExeComTest, ImagesNotWholeOrOnAnUnsetClockFailTheirLine)
{
    // `cut` and `clock` are what the image port will say, and `failure` is the whole text the line
    // must then carry, empty for an image with nothing wrong.
    struct Case {
        const char* command;
        const char* cut;
        const char* clock;
        const char* failure;  // "" none
    };
    const Case cases[] = {
        {"TakeZivorOrodImage", "", "", ""},
        {"TakeZivorOrodImage", "is not whole (stopped at 169 of 400 lines: the image file could not be written at "
                               "line 170: No space left on device)", "",
         "TakeZivorOrodImage, line 3: the image /img/image0001.fit is not whole (stopped at 169 of 400 lines: the "
         "image file could not be written at line 170: No space left on device)"},
        {"TakePartialTDIImage", "", "the program clock was not set by SNTP before the first line: no server answered",
         "TakePartialTDIImage, line 3: the image /img/image0001.fit was taken, but the program clock was not set by "
         "SNTP before the first line: no server answered"},
        {"TakeStandardImageSync", "is not whole (stopped at 0 of 510 lines: driver error 8 (Receive timeout) at line 1)",
         "",
         "TakeStandardImageSync, line 3: the image /img/image0001.fit is not whole (stopped at 0 of 510 lines: driver "
         "error 8 (Receive timeout) at line 1)"},
    };
    // An image that ended before its start returned (no event loop) is
    // judged at once.
    rec.imageRunsOn = false;
    for (const Case& c : cases) {
        rec.imageCut = c.cut;
        rec.clockNotSet = c.clock;
        engine->LineFailure.clear();
        engine->LineIndex = 2;
        EXPECT_EQ(Run(c.command), "/img/image0001.fit") << c.command;
        EXPECT_EQ(engine->LineFailure, c.failure) << c.command;
    }
    // One that runs on is judged at its end, by what the port says then:
    // the line's work ends with the failure in the line's own words, and
    // the line itself returned the file at once, not failed.
    WorkEndRecorder host;
    // With a host installed, the end of an image is reported to it together with the number of the
    // line's work, instead of being written into a line that has already finished.
    core::InstallScriptHost(&host);
    rec.imageRunsOn = true;
    for (const Case& c : cases) {
        // Both texts are empty while the image starts and are set only just before its end. A
        // command that judged the image at its start would find nothing wrong and miss the fault.
        rec.imageCut.clear();
        rec.clockNotSet.clear();
        rec.imageEnded = nullptr;
        host.ended.clear();
        engine->LineFailure.clear();
        engine->LineIndex = 2;
        core::InterpreterBusy = 0;
        EXPECT_EQ(Run(c.command), "/img/image0001.fit") << c.command;
        // The image is still running: the flag is set, the line has not failed and no end was
        // told. These checks have to come before the callback is called.
        EXPECT_EQ(core::InterpreterBusy, 1) << c.command;
        EXPECT_EQ(engine->LineFailure, "") << c.command;
        EXPECT_TRUE(host.ended.empty()) << c.command;
        // Calling an empty std::function throws, so the test stops here if the command did not ask
        // to be told of the end.
        ASSERT_TRUE(rec.imageEnded) << c.command;
        rec.imageCut = c.cut;
        rec.clockNotSet = c.clock;
        // The empty text says that the read-out itself raised nothing. Any failure reported below
        // therefore comes from the port's texts about the cut or the clock.
        rec.imageEnded("");
        // Exactly one report, for the right work. A whole image must report too, with an empty
        // failure, or the line's work would not end.
        EXPECT_EQ(host.ended, (std::vector<std::pair<std::uint64_t, std::string>>{{WorkEndRecorder::kWork, c.failure}}))
            << c.command;
    }
    // A read-out that failed (its handler threw) fails the line too; a cut
    // the ledger knows is named first.
    for (const char* cut : {"", "is not whole (stopped at 3 of 510 lines: the image was not ended)"}) {
        rec.imageCut = "";
        host.ended.clear();
        engine->LineIndex = 2;
        EXPECT_EQ(Run("TakeStandardImage"), "/img/image0001.fit");
        ASSERT_TRUE(rec.imageEnded);
        rec.imageCut = cut;
        rec.imageEnded("std::bad_alloc");
        ASSERT_EQ(host.ended.size(), 1u);
        // *cut is the first character, which is zero for the empty text, so this picks the
        // expected sentence for each round.
        EXPECT_EQ(host.ended[0].second, *cut ? "TakeStandardImage, line 3: the image /img/image0001.fit " + std::string(cut)
                                             : "TakeStandardImage, line 3: the image's read-out failed: std::bad_alloc");
    }
    // The host lives on this test's stack, so the global pointer must not outlast it.
    core::InstallScriptHost(nullptr);
}

// An image line's value is the file its images created last, known only
// when the last image (a series has several) has ended: the variable a
// `var` line or an assignment stored the value in takes that file then,
// and so does the line's value that an automation client's answer
// carries. A value the line changed on its way (joined to a text) is not
// the image's. Every image row of the main window.
TEST_F(ExeComTest, AnImageLinesVariableTakesTheFileCreatedLastWhenTheImagesEnd)
{
    WorkEndRecorder host;
    core::InstallScriptHost(&host);
    rec.imageRunsOn = true;
    // Counted so that the loop cannot pass by finding nothing: if a group were renamed, no row
    // would match and only the final count would tell.
    int images = 0;
    for (const auto& e : script::CompiledCommandTable()) {
        const std::string group = script::CommandGroup(e.name);
        if (group != "images" && group != "other images")
            continue;
        ++images;
        SCOPED_TRACE(e.name);
        // A script line, the variable it fills, and what that variable must hold once the images
        // have ended.
        struct Line {
            std::string text;
            const char* variable;
            const char* atEnd;
        };
        // A declaration and an assignment store the image's value as it is, so both variables move
        // on to s_2.fit. The third line joins the value to "x" first; its variable holds a new
        // text and keeps x/img/s_0.fit.
        const Line lines[] = {
            {std::string("var a = ") + e.name, "a", "/img/s_2.fit"},
            {std::string("b = ") + e.name, "b", "/img/s_2.fit"},
            {std::string("var c = stringcat \"x\" ") + e.name, "c", "x/img/s_0.fit"},
        };
        engine->Variables.Clear();
        // The assignment needs a variable that is already there, and its old text shows that the
        // line really replaced it.
        engine->Variables.Add("b=before");
        for (const Line& line : lines) {
            // The name known at the start of the image. The line returns with this one, and it is
            // what the joined text is made from.
            rec.imageFile = "/img/s_0.fit";
            rec.imageEnded = nullptr;
            host.ended.clear();
            core::InterpreterBusy = 0;
            EXPECT_NO_THROW(queued_line::Text(*engine, line.text));
            ASSERT_TRUE(rec.imageEnded) << line.text;
            // The series went on: its first image is not the line's value.
            rec.imageFile = "/img/s_2.fit";
            // Ends the work after the file name has changed. In the other order the variables
            // would be given s_0.fit.
            rec.imageEnded("");
            EXPECT_EQ(host.ended.size(), 1u) << line.text;
            EXPECT_EQ(engine->VariableValue(line.variable), line.atEnd) << line.text;
            // The value kept for a caller outside the script. It follows the image in all three
            // lines, so even after the joined line it is s_2.fit, although the variable c holds
            // something else.
            const auto value = engine->LineValueAtEnd();
            ASSERT_NE(value, nullptr) << line.text;
            EXPECT_TRUE(value->Ended());
            EXPECT_EQ(value->Value(), "/img/s_2.fit");
        }
        // An image that ended before its start returned gives its last file
        // at once.
        rec.imageRunsOn = false;
        rec.imageFile = "/img/s_2.fit";
        EXPECT_NO_THROW(queued_line::Text(*engine, std::string("var d = ") + e.name));
        EXPECT_EQ(engine->VariableValue("d"), "/img/s_2.fit");
        // Turned on again for the next command of the table, whose three lines need an image that
        // runs on.
        rec.imageRunsOn = true;
    }
    // Seven commands belong to the two groups: the two of the main image part and the five other
    // kinds. A new image command has to be added to this count.
    EXPECT_EQ(images, 7);
    core::InstallScriptHost(nullptr);
}

TEST_F(ExeComTest, RaNowComesFromTheRaForm)
{
    // With a value here the RA form counts as present. GetRaNow writes all twelve digits, and
    // WaitForRA returns the present right ascension, where it gave the empty text without the
    // form.
    rec.ra = 123.456789012L;
    EXPECT_EQ(Run("GetRaNow"), "123.456789012");
    EXPECT_EQ(Run("WaitForRA", {"10"}), "123.456789012");
    EXPECT_EQ(engine->Errors.Count(), 0);
}

// The dusk and dawn rows reach the calculator through the interpreter's
// lists; a failed start gives "" and its report, and the queries read the
// answer of the last successful start.
TEST_F(ExeComTest, DuskAndDawnRowsRunTheCalculator)
{
    // The result is the dusk itself, so a script can use it without calling GetDusk. The seven
    // arguments must arrive unchanged and in order.
    EXPECT_EQ(Run("InitDuskDawn", {"06/21/24", "11.58", "48.14", "120", "-12", "0", "0"}), "21:05:33");
    EXPECT_EQ(calculatorArgs, (std::vector<std::string>{"06/21/24", "11.58", "48.14", "120", "-12", "0", "0"}));
    EXPECT_EQ(Run("GetDusk"), "21:05:33");
    EXPECT_EQ(Run("GetDawn"), "04:10:00");
    EXPECT_EQ(Run("GetDuskNext"), "21:06:00");
    EXPECT_EQ(Run("GetDawnNext"), "04:11:02");
    EXPECT_EQ(Run("GetDawnNextDate"), "06/22/24");
    // The layer keeps both dates, month first with a two-digit year, and the date of the dawn is
    // one day after the date given to InitDuskDawn.
    EXPECT_EQ(exe.DuskDate, "06/21/24");
    EXPECT_EQ(exe.DawnDate, "06/22/24");
    // 21:05:33 to 04:11:02 of the next morning.
    EXPECT_NEAR(std::stod(Run("GetDuskToDawn")), 7 * 3600 + 5 * 60 + 29, 0.01);
    EXPECT_EQ(engine->Errors.Count(), 0) << engine->LastError;

    // No date mm/dd/yy: reported, nothing read as new.
    EXPECT_EQ(Run("InitDuskDawn", {"tomorrow", "11.58", "48.14", "120", "-12", "0", "0"}), "");
    EXPECT_EQ(engine->Errors.Count(), 1);
}

TEST_F(ExeComTest, RefusedImageIsRecordedAndLeavesNoBusyFlag)
{
    rec.imageTaken = false;
    // The port still offers this name after the refusal, and it must not come back as the result.
    rec.imageFile = "/img/image0007.fit";  // the image before
    engine->LineIndex = 2;
    // The image before is not this line's: the line names no file.
    EXPECT_EQ(Run("TakeZivorOrodImage"), "");
    EXPECT_EQ(engine->LastError, "TakeZivorOrodImage, line 3: no image was taken");
    EXPECT_EQ(core::InterpreterBusy, 0);
}

// A temperature is a reading or a failed line, never a placeholder number
// a script would compare as one (`if < t -10`).
TEST_F(ExeComTest, TemperatureWithoutAReadingFailsItsLine)
{
    // Both readings become NaN. The command has to notice that and take the reason from
    // ReadingProblem; the empty result keeps a script from comparing NaN or an invented number.
    rec.coolerAnswers = false;
    for (const char* name : {"GetCCDTemp", "GetAmbientTemp"}) {
        engine->LineIndex = 4;
        engine->LineFailure.clear();
        EXPECT_EQ(Run(name), "") << name;
        const std::string expected = std::string(name) +
                                     ", line 5: no temperature was read: the camera's cooler did not answer "
                                     "(Camera not linked)";
        // The same text must stand in both places: LastError is the latest message, LineFailure
        // the reason this line failed.
        EXPECT_EQ(engine->LastError, expected);
        EXPECT_EQ(engine->LineFailure, expected);
    }
    // A ramp that cannot read the temperature names none either.
    EXPECT_EQ(Run("CoolDownSlowly"), "");
}

TEST_F(ExeComTest, FailedStartsAreReportedAndStrictNumbersFailTheLine)
{
    // The process does not start, yet the line still returns its argument. Only the error tells
    // the script's user that nothing ran, so the result is no proof of a start.
    rec.started = false;
    EXPECT_EQ(Run("CreateProcess1", {"no-such-program x"}), "no-such-program x");
    EXPECT_EQ(engine->LastError, "CreateProcess1, line 1: could not start no-such-program x");
    // The time-out is read before anything starts; a number that is none
    // fails the line at the domain check, and nothing is reached.
    const std::pair<const char*, std::vector<std::string>> refused[] = {
        {"CreateProcess2", {"true", "soon"}}, {"SetFilterCFW_10_1", {"x"}}, {"Sleep1", {"1.5"}},
        {"SetMinutesAheadUT", {"one hour"}}, {"SetSecPerLine", {"slow"}}};
    // The faulty text is the last argument in each row, which lets args.back() stand for what the
    // message must quote, even for CreateProcess2, where the first argument is sound. No error is
    // thrown: the line is marked as failed and the caller goes on.
    for (const auto& [command, args] : refused) {
        engine->LineFailure.clear();
        EXPECT_NO_THROW(Run(command, args)) << command;
        EXPECT_TRUE(rec.calls.empty()) << command;
        EXPECT_NE(engine->LineFailure.find(std::string(command) + ", line 1: argument "), std::string::npos)
            << engine->LineFailure;
        EXPECT_NE(engine->LineFailure.find("\"" + args.back() + "\" lies outside its domain"), std::string::npos)
            << engine->LineFailure;
    }
}

// Through the engine: a command line of a script reaches its row.
TEST_F(ExeComTest, ScriptLinesReachTheRows)
{
    // The first line's result feeds the second: the filter command returns Blue, and the message
    // command joins its arguments with " , ", giving "Blue , x". The third line then fails, which
    // shows that an error in one line does not undo the variables set before.
    engine->ProgramLines = core::StringList(std::vector<std::string>{
        "var f = SetFilterCFW_Blue", "var t = ShowTestMessage2 f \"x\"", "SetFilterCFW_10_1 \"q\"", "end"});
    engine->LineIndex = 0;
    // Bounded by the four lines of the script, so an engine that failed to move on would end the
    // loop instead of hanging the test.
    for (int i = 0; i < 4 && !engine->EndReached; ++i) {
        try {
            queued_line::Line(*engine);
        } catch (const script::ScriptError&) {
        }
    }
    EXPECT_EQ(engine->VariableValue("t"), "Blue , x");
    EXPECT_NE(engine->LastError.find("the filter slot \"q\" lies outside its domain"), std::string::npos)
        << engine->LastError;
}

// The command layer is the program's, made for the command file's engine:
// a command in another caller's line (an automation client's) fails that
// caller's line and names its place, never the file's line.
TEST_F(ExeComTest, ACommandFailsTheLineOfTheCallerWhoseLineRunsIt)
{
    engine->ProgramLines = core::StringList(std::vector<std::string>{"nop", "nop", "end"});
    // The file stands at its second line. The client's command must neither move this index nor
    // leave a failure on it.
    engine->LineIndex = 1;
    // A second engine for the same program, sharing the one command layer. While its line runs,
    // the layer has to report to this engine; afterwards it must point back at the first, which
    // the last check reads from exe.Inter.
    const std::unique_ptr<script::TInter1> client = engine->NewCaller();
    // A line that belongs to no file has no number, so this name takes the number's place in the
    // failure: "line (client)".
    client->ImmediateLineName = "(client)";
    EXPECT_NO_THROW(queued_line::Text(*client, "SetFilterCFW_10_1 \"q\""));
    // The failure is looked for on the client, and the checks below make sure that the file's
    // engine holds no trace of it.
    EXPECT_NE(client->ExecutedFailure.find("SetFilterCFW_10_1, line (client): argument 1"), std::string::npos)
        << client->ExecutedFailure;
    EXPECT_TRUE(engine->ExecutedFailure.empty()) << engine->ExecutedFailure;
    EXPECT_TRUE(engine->LineFailure.empty()) << engine->LineFailure;
    EXPECT_EQ(engine->LineIndex, 1);
    // Between lines the layer is the file's again.
    EXPECT_EQ(exe.Inter, engine.get());
}

TEST_F(ExeComTest, HelpFileListsEveryCommandOnce)
{
    const std::string path = folder + "command/command_help.txt";
    ASSERT_TRUE(script::WriteCommandHelpFileIfMissing(path));
    const std::string text = test_support::ReadBytes(path);
    // A name has to start a line and be followed by " [", so GetDawnNext is not taken as found
    // merely because GetDawnNextDate is listed.
    for (const auto& e : script::CompiledCommandTable())
        EXPECT_NE(text.find(std::string("\r\n") + e.name + " ["), std::string::npos) << e.name;
    EXPECT_NE(text.find("WaitForSec [1] (seconds) -> argument (timed)"), std::string::npos);
    EXPECT_NE(text.find("CoolDownSlowly [0] -> CCD temperature (timed)"), std::string::npos);
    EXPECT_NE(text.find("GetTimeNow [0] -> hh:mm:ss.hh\r\n"), std::string::npos);
    EXPECT_NE(text.find("quote member names"), std::string::npos);
    // A file the user changed stays.
    test_support::WriteBytes(path, "mine");
    // The answer is true also when the file was already there and left alone: it means that a help
    // file exists, not that one was written.
    ASSERT_TRUE(script::WriteCommandHelpFileIfMissing(path));
    EXPECT_EQ(test_support::ReadBytes(path), "mine");
}

} // namespace

// ---- every command's failure -------------------------------------------------

namespace {

// The time, SNTP and camera-set ports, each able to fail.
class FailingWorld : public script::ExeComGps, public script::ExeComSntp, public script::ExeComMultiCamera {
public:
    // One switch for the three ports. Methods that cannot fail here ignore it, and ChangeCamera
    // fails by the number it is given, whatever the switch says.
    bool works = true;
    // A failure is told by the return value of -1, and its reason goes separately to the
    // interpreter's error list. The command has to bring the two together in the line's failure.
    int AcquireGPSTime() override
    {
        if (!works)
            core::AddInterpreterError("GetGPSTime: Error creating SerialPort /nonexistent/x");
        return works ? 0 : -1;
    }
    bool Set()
    {
        // The three commands that set a clock from the GPS time share this answer, so all of them
        // fail with the same reason when the last GetGPSTime brought none.
        if (!works)
            core::AddInterpreterError(" there is no GPS time: the last GetGPSTime had none (no answer)");
        return works;
    }
    bool SetTarveloTimerAndFRQToGPS() override { return Set(); }
    bool SetTarveloTimerToGPS() override { return Set(); }
    bool SetSystemTimerToGPS() override { return Set(); }
    long double GetGPSOffsetTarvelo() override { return 0.25L; }
    void ChangeGPSSettings(int, int, int, int, int, long double) override {}

    // The cycle starts and ends at once; a failing world's gets no time.
    bool GetTime(std::function<void(const std::string&)> ended) override
    {
        // The callback runs before GetTime returns. The true that follows only says that the cycle
        // was started; whether a time was had is in the text, so the command must cope with an end
        // that comes first.
        ended(works ? "" : "no server answered: 127.0.0.1: no answer");
        return true;
    }
    void EndTime() override {}
    void SetFlag(const std::string&, int) override {}
    int SetWriteOffsetFileAtLine(int lines) override { return lines; }
    bool LoadSettings(const std::string&) override { return works; }
    bool LoadServers(const std::string&) override { return works; }

    void QueryUSB() override {}
    void OpenAllCameras() override {}
    int TakeImage() override { return works ? 0 : -1; }
    std::string ImageFileName() override { return "/img/set.fit"; }
    void ChangeCamera(int number) override
    {
        // Only camera 0 exists. The port refuses by throwing, not by a return value, so the
        // command layer has to turn the exception into a failed line.
        if (number != 0)
            throw std::out_of_range("there is no camera " + std::to_string(number) + " in the set");
    }
    void SetTempRegulation(bool, double) override {}
    void AddCamera(const std::string&, int, const std::string&) override {}
    void ShutDownAll() override
    {
        // Another refusal by exception, of a different type from the one above. Both have to end
        // as a failed line that carries what() as its reason.
        if (!works) throw std::runtime_error("ShutDownAll refused: an image is being taken");
    }
};

// What a failing case is: the line fails and the file goes on, or the line
// is abandoned (the file stops; an automation client gets the error).
enum class Ends { FailedLine, Stopped };

// The state that makes a command fail; `Missing` leaves the program's
// parts away.
enum class State { Given, DeviceRefuses, NoImage, Missing };

// A command, the arguments of its script line, the state the program is put in, and how the line
// must end. The number of arguments has to equal the table's, since the line runs through the
// engine.
struct FailureRow {
    const char* command;
    std::vector<std::string> args;
    State state;
    Ends ends;
    const char* reason;  // in the failure's text, after the command's name
};

// One row per command of the table. Where the command has no failure of
// its own (it records a flag, or a value any value of which is sound), the
// row leaves its part of the program away: that is the one way it fails,
// and it must fail through the same path as every other.
const std::vector<FailureRow>& FailureRows()
{
    using S = State;
    using E = Ends;
    // Built once and kept, so the test below may hold pointers to the rows. State picks the cause:
    // Given fails by the arguments or the fixture as it stands, DeviceRefuses and NoImage by the
    // ports' answers, Missing by having no ports at all. The rows use values just outside a limit
    // where there is one, such as 0 for a count that starts at 1 or 90 for a declination that ends
    // at 89.9.
    static const std::vector<FailureRow> rows = {
        {"StartCooling", {}, S::DeviceRefuses, E::FailedLine, "the cooler did not take the command"},
        {"StopCooling", {}, S::DeviceRefuses, E::FailedLine, "the cooler did not take the command"},
        {"ChangeTemperatureSetPoint", {"-80"}, S::Given, E::FailedLine,
         "-80 degrees C is more than 50 degrees below the ambient temperature (18.5 degrees C)"},
        {"CoolDownSlowly", {}, S::Missing, E::FailedLine, "not available yet"},
        {"WarmUpSlowly", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetCCDTemp", {}, S::DeviceRefuses, E::FailedLine, "no temperature was read"},
        {"GetAmbientTemp", {}, S::DeviceRefuses, E::FailedLine, "no temperature was read"},
        {"SettingsLoadFromDefaultFileName", {}, S::Given, E::FailedLine, "line 1"},
        {"SettingsLoadFromEXEPath", {"no-such.ini"}, S::Given, E::FailedLine, "FileName:no-such.ini"},
        {"SettingsLoadFromFile", {"/nonexistent/s.ini"}, S::Given, E::FailedLine, "FileName:/nonexistent/s.ini"},
        {"SettingsSaveToFile", {"/nonexistent/s.ini"}, S::Given, E::FailedLine, "cannot write /nonexistent/s.ini"},
        {"SettingsChange", {"FocalLenght", "1234"}, S::Given, E::FailedLine, "there is no setting FocalLenght"},
        {"GetSettings1", {"FocalLenght"}, S::Given, E::FailedLine, "there is no setting FocalLenght"},
        {"SettingsUseCommon", {"maybe"}, S::Given, E::FailedLine, "use the common settings \"maybe\" lies outside its domain: 0 or 1 (true or false)"},
        {"SetTimeToUT", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetMinutesAheadUT", {"an hour"}, S::Given, E::FailedLine, "minutes ahead UT \"an hour\" lies outside its domain"},
        {"GetMinutesAheadUT", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetMinutesAheadLocalTime", {"an hour"}, S::Given, E::FailedLine, "\"an hour\" lies outside its domain"},
        {"SetSystemTimerToTarveloTimer", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetTarveloTimerToSystemTimer", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFrequencyCPU", {"-5"}, S::Given, E::FailedLine, "the counter frequency \"-5\" lies outside its domain: a real number from 1000 to 1000000000000 Hz"},
        {"GetTimeNow", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetDateNow", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFocalLengthAndCalcSecPerLine", {"0"}, S::Given, E::FailedLine, "the focal length \"0\" lies outside its domain: a real number above 0 up to 1000000 mm"},
        {"SetDeclinationAndCalcSecPerLine", {"90"}, S::Given, E::FailedLine, "from -89.9 to 89.9 degrees"},
        {"SetNumberOfLines", {"0"}, S::Given, E::FailedLine, "the number of lines to read \"0\" lies outside"},
        {"SetStoreRampPartTDI", {"maybe"}, S::Given, E::FailedLine, "store the ramp part \"maybe\" lies outside its domain: 0 or 1 (true or false)"},
        {"SetTimeWholeImage", {"-1"}, S::Given, E::FailedLine, "above 0 up to 2592000 s"},
        {"SetStoreFirstLines", {"2"}, S::Given, E::FailedLine, "store the first lines \"2\" lies outside"},
        {"SetStoreLastLines", {"-1"}, S::Given, E::FailedLine, "store the last lines \"-1\" lies outside"},
        {"SetSecPerLine", {"0"}, S::Given, E::FailedLine, "the seconds per line \"0\" lies outside its domain: a real number from 1E-5 to 1000 s"},
        {"SetAutoGrabNumberOfImages", {"0"}, S::Given, E::FailedLine, "the number of images \"0\""},
        {"SetLightFrame", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetDarkFrame", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetImagingCCD", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetTrackingCCD", {}, S::Missing, E::FailedLine, "not available yet"},
        {"Set1Binning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"Set2Binning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"Set3Binning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"Set9Binning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetOnChipBinning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetOffChipBinning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetVerticalBinning", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetVerticalBinningHeight", {"0"}, S::Given, E::FailedLine, "the rows binned into one \"0\" lies outside its domain: a whole number from 1 to 255"},
        {"SetPlanetaryModePixelStart", {"-1"}, S::Given, E::FailedLine, "the first pixel of a line \"-1\""},
        {"SetPlanetaryModePixelLength", {"many"}, S::Given, E::FailedLine, "the pixels of a line \"many\""},
        {"SetExposureTimeStandardImage", {"-5"}, S::Given, E::FailedLine, "the exposure time \"-5\""},
        {"SetSideralRate", {"0"}, S::Given, E::FailedLine, "the rate factor \"0\""},
        {"SetExpTimeSubArray", {"0"}, S::Given, E::FailedLine, "the exposure time \"0\""},
        {"SetHeightSubArray", {"0"}, S::Given, E::FailedLine, "the rows of a sub-array \"0\""},
        {"SetExpTimeLineSpeckle", {"-0.1"}, S::Given, E::FailedLine, "the seconds per line \"-0.1\""},
        {"SetNumberLinesSpeckle", {"0"}, S::Given, E::FailedLine, "the number of lines \"0\""},
        {"SetStoreSpeckleToMem", {"5"}, S::Given, E::FailedLine, "store to memory \"5\""},
        {"SetFileNameNextImage", {"m31"}, S::Missing, E::FailedLine, "not available yet"},
        {"SetInitialDir", {"/img"}, S::Missing, E::FailedLine, "not available yet"},
        {"CreateNewDir", {"/proc/no-such-folder"}, S::Given, E::FailedLine, "could not be made"},
        {"TakeZivorOrodImage", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakeFastScanImage", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakeSpeckleImage", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakeSubArrayImage", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakePartialTDIImage", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakeStandardImageSync", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakeStandardImage", {}, S::NoImage, E::FailedLine, "no image was taken"},
        {"TakeMultiCameraImage", {}, S::DeviceRefuses, E::FailedLine, "a camera's read-out did not end"},
        {"SetFilterCFW_Red", {}, S::DeviceRefuses, E::FailedLine, "the filter Red is not in the light path"},
        {"SetFilterCFW_Green", {}, S::DeviceRefuses, E::FailedLine, "the filter Green is not in the light path"},
        {"SetFilterCFW_Blue", {}, S::DeviceRefuses, E::FailedLine, "the filter Blue is not in the light path"},
        {"SetFilterCFW_Clear", {}, S::DeviceRefuses, E::FailedLine, "the filter Clear is not in the light path"},
        {"SetFilterCFW_User", {}, S::DeviceRefuses, E::FailedLine, "the filter User is not in the light path"},
        {"SetFilterCFWL_Red", {}, S::DeviceRefuses, E::FailedLine, "Select filter command failed!"},
        {"SetFilterCFWL_Green", {}, S::DeviceRefuses, E::FailedLine, "Select filter command failed!"},
        {"SetFilterCFWL_Blue", {}, S::DeviceRefuses, E::FailedLine, "Select filter command failed!"},
        {"SetFilterCFWL_Clear", {}, S::DeviceRefuses, E::FailedLine, "Select filter command failed!"},
        {"SetFilterCFWL_User", {}, S::DeviceRefuses, E::FailedLine, "Select filter command failed!"},
        {"SetFilterCFWL_User2", {}, S::DeviceRefuses, E::FailedLine, "Select filter command failed!"},
        {"SetFilterCFW_10_1", {"7"}, S::DeviceRefuses, E::FailedLine, "the CFW-10 did not get to slot 7"},
        {"SetCFW_10_ControlledByCamera0", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetCFW_10_ControlledByRS232_0", {}, S::Missing, E::FailedLine, "not available yet"},
        {"OpenRS232_CFW10_0", {}, S::DeviceRefuses, E::FailedLine, "the serial CFW-10 is not open"},
        {"CloseRS232_CFW10_0", {}, S::DeviceRefuses, E::FailedLine, "the serial CFW-10 was not closed"},
        {"SetCFW10_COMPort1", {"7"}, S::Given, E::FailedLine, "a whole number from 1 to 4"},
        {"SetFilterIntern_Clear", {}, S::DeviceRefuses, E::FailedLine, "the filter Clear is not in the light path"},
        {"SetFilterIntern_Opaque", {}, S::DeviceRefuses, E::FailedLine, "the filter Opaque is not in the light path"},
        {"SetFilterIntern_Red", {}, S::DeviceRefuses, E::FailedLine, "the filter Red is not in the light path"},
        {"SetFilterIntern_Green", {}, S::DeviceRefuses, E::FailedLine, "the filter Green is not in the light path"},
        {"SetFilterIntern_Blue", {}, S::DeviceRefuses, E::FailedLine, "the filter Blue is not in the light path"},
        {"SetFilterVan_Clear", {}, S::DeviceRefuses, E::FailedLine, "the filter Clear is not in the light path"},
        {"SetFilterVan_Opaque", {}, S::DeviceRefuses, E::FailedLine, "the filter Opaque is not in the light path"},
        // Manual filters are only recorded; they fail where the filter menu
        // is not there.
        {"SetFilterMan_Red", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFilterMan_Green", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFilterMan_Blue", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFilterMan_Clear", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFilterMan_User1", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFilterMan_User2", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SetFilterMan_User3", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetSNTPTime", {}, S::DeviceRefuses, E::FailedLine, "the cycle got no time: no server answered: 127.0.0.1"},
        {"SettingsSNTP_SetTimerOn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_SetTimerOff", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_CalibrateFrqOn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_CalibrateFrqOff", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloSetTimerOn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloSetTimerOff", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloCalibrateTimerOn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloCalibrateTimerOff", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloWriteOffsetFileOn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloWriteOffsetFileOff", {}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_TarveloWriteOffsetFileAtLine", {"100"}, S::Missing, E::FailedLine, "not available yet"},
        {"SettingsSNTP_LoadSettingsFromIntFile", {"/nonexistent/s.int"}, S::DeviceRefuses, E::FailedLine,
         "the SNTP settings file /nonexistent/s.int could not be read"},
        {"SettingsSNTP_LoadServersFromIniFile", {"/nonexistent/s.ini"}, S::DeviceRefuses, E::FailedLine,
         "the server list /nonexistent/s.ini could not be read"},
        {"GetGPSTime", {}, S::DeviceRefuses, E::FailedLine, "no GPS time was had: GetGPSTime: Error creating SerialPort"},
        {"SetTarveloTimerAndFRQToGPS", {}, S::DeviceRefuses, E::FailedLine, "the last GetGPSTime had none"},
        {"SetTarveloTimerToGPS", {}, S::DeviceRefuses, E::FailedLine, "the last GetGPSTime had none"},
        {"SetSystemTimerToGPS", {}, S::DeviceRefuses, E::FailedLine, "the last GetGPSTime had none"},
        {"ChangeGPSSettings", {"1", "4800", "1", "9", "0", "0"}, S::Missing, E::FailedLine, "not available yet"},
        {"GetGPSOffsetTarvelo", {}, S::Missing, E::FailedLine, "not available yet"},
        {"QuerryUSB", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetHandels", {}, S::Missing, E::FailedLine, "not available yet"},
        {"ChangeCamera", {"9"}, S::Given, E::FailedLine, "there is no camera 9 in the set"},
        {"SetTempRegMultiCameras", {"on", "cold"}, S::Given, E::FailedLine, "argument 2, the set point \"cold\" lies outside"},
        {"AddCamera", {"usb", "0", "0"}, S::Missing, E::FailedLine, "not available yet"},
        {"ShutDownAll", {}, S::Missing, E::FailedLine, "not available yet"},
        {"WaitUntilTimeReached", {"25:61:99"}, S::Given, E::FailedLine, "the time \"25:61:99\" lies outside"},
        {"WaitUntilDateTimeReached", {"02/30/27", "01:00:00"}, S::Given, E::FailedLine, "the date \"02/30/27\" lies outside"},
        {"WaitForRA", {"soon"}, S::Given, E::FailedLine, "the right ascension \"soon\" lies outside"},
        {"WaitForRAMode", {"15", "x"}, S::Given, E::FailedLine, "argument 2, the offset \"x\" lies outside"},
        {"WaitForSec", {"soon"}, S::Given, E::FailedLine, "the seconds to wait \"soon\" lies outside"},
        {"GetRaNow", {}, S::Given, E::FailedLine, "waits for the RA form"},
        {"CreateProcess1", {"no-such-program"}, S::DeviceRefuses, E::FailedLine, "could not start no-such-program"},
        {"CreateProcess2", {"true", "soon"}, S::Given, E::FailedLine, "the milliseconds to wait \"soon\" lies outside"},
        {"ShellExecute1", {"open", "x.txt", "NULL", "NULL"}, S::DeviceRefuses, E::FailedLine,
         "nothing was opened for x.txt"},
        {"Sleep1", {"-5"}, S::Given, E::FailedLine, "the milliseconds to sleep \"-5\""},
        {"MessageBeep0", {}, S::Missing, E::FailedLine, "not available yet"},
        {"ShowTestMessage0", {}, S::Missing, E::FailedLine, "not available yet"},
        {"ShowTestMessage1", {"a"}, S::Missing, E::FailedLine, "not available yet"},
        {"ShowTestMessage2", {"a", "b"}, S::Missing, E::FailedLine, "not available yet"},
        {"ShowTestMessage3", {"a", "b", "c"}, S::Missing, E::FailedLine, "not available yet"},
        {"ShowTestMessage4", {"a", "b", "c", "d"}, S::Missing, E::FailedLine, "not available yet"},
        {"ShowTestMessage5", {"a", "b", "c", "d", "e"}, S::Missing, E::FailedLine, "not available yet"},
        {"ExitProgram", {}, S::DeviceRefuses, E::FailedLine, "the program goes on"},
        {"InitDuskDawn", {"tomorrow", "11.58", "48.14", "120", "-12", "0", "0"}, S::Given, E::FailedLine, "the date \"tomorrow\""},
        {"GetDusk", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetDawn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetDuskNext", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetDawnNext", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetDuskToDawn", {}, S::Missing, E::FailedLine, "not available yet"},
        {"GetDawnNextDate", {}, S::Missing, E::FailedLine, "not available yet"},
    };
    return rows;
}

std::string ScriptLine(const FailureRow& row)
{
    std::string line = row.command;
    // Each argument is quoted so that it reaches the command as one text: "an hour" would
    // otherwise fall into two, and -5 could be taken for something other than an argument. Quotes
    // inside an argument are not escaped, so rows must not contain any.
    for (const std::string& a : row.args)
        line += " \"" + a + "\"";
    return line;
}

} // namespace

// The command table is the checklist: every command has a row saying what
// makes it fail, and each fails through the one path its callers read (the
// failed-line count and first failure of a command file, the failure an
// automation client's Exception carries), naming the command and the
// reason, with nothing left waiting. A command added to the table without a
// row fails here.
// A step of the camera set that was refused or stopped midway fails its
// line with what the set said, never passes as done.
TEST_F(ExeComTest, ARefusedStepOfTheCameraSetFailsItsLine)
{
    FailingWorld world;
    // ShutDownAll now throws. Run does not catch anything itself, so the test also shows that the
    // exception stays inside the command layer.
    world.works = false;
    exe.Ports.MultiCamera = &world;
    engine->Errors.Clear();
    Run("ShutDownAll");
    EXPECT_NE(engine->LastError.find("ShutDownAll refused: an image is being taken"), std::string::npos)
        << engine->LastError;
    // The refusal is counted once, although it passed from the set through the layer to the
    // engine.
    EXPECT_EQ(engine->Errors.Count(), 1);
}

TEST_F(ExeComTest, EveryCommandFailsItsLineNamingItselfAndTheReason)
{
    FailingWorld world;
    // Looked up by the command's name. emplace refuses a second row of the same name, which the
    // check in the loop turns into a message instead of silently using one of them.
    std::map<std::string, const FailureRow*> rows;
    for (const FailureRow& row : FailureRows())
        EXPECT_TRUE(rows.emplace(row.command, &row).second) << row.command << " has two rows";
    // The ports leave their reasons in this list, such as the serial port error behind GetGPSTime,
    // and several rows expect that text inside the line's failure. The test owns the list and
    // takes it away again at the end.
    core::InterpreterErrors = new core::StringList;
    // Copied before the loop, because exe is replaced for each command and its ports are then
    // those of the row before, possibly none.
    const script::ExeComPorts base = exe.Ports;
    for (const auto& entry : script::CompiledCommandTable()) {
        const auto found = rows.find(entry.name);
        if (found == rows.end()) {
            // The loop goes on after a missing row, so one run names all the commands that still
            // need one.
            ADD_FAILURE() << entry.name << " has no row: say what makes it fail";
            continue;
        }
        const FailureRow& row = *found->second;
        EXPECT_EQ(row.args.size(), static_cast<size_t>(entry.count)) << row.command;

        // A fresh world for each command, in the row's state.
        settings = std::make_unique<TSetting>();
        // Assigned in place: the address stays the same, so the pointers in `base` remain good
        // while flags, records and held callbacks start afresh. The settings are a new object
        // instead, and their pointer has to be set again below.
        rec = Recorder();
        world = FailingWorld();
        script::ExeComPorts ports = base;
        ports.Settings = settings.get();
        ports.Gps = &world;
        ports.Sntp = &world;
        ports.MultiCamera = &world;
        if (row.state == State::DeviceRefuses) {
            // All the devices refuse at once; the command under test meets only the one it uses.
            // Images have their own state, since no image taken is a different failure from a
            // device that does not answer.
            rec.coolerAnswers = rec.wheelArrives = rec.started = rec.exitAllowed = false;
            world.works = false;
            // The wheel's own message is what the line names.
            if (std::string(row.command).rfind("SetFilterCFWL_", 0) == 0)
                rec.wheelMessage = " Select filter command failed! ";
        }
        if (row.state == State::NoImage)
            rec.imageTaken = false;
        // Replaces everything set above, the settings included, so commands that only write a
        // setting can fail here too.
        if (row.state == State::Missing)
            ports = script::ExeComPorts{};
        exe = TExeCom(engine.get(), ports);
        engine->ExeCom = &exe;

        core::InterpreterBusy = 0;
        // A program of a single line, run from its beginning, so the command takes the same way as
        // in a script file, with its arguments read from text.
        engine->ProgramLines = core::StringList(std::vector<std::string>{ScriptLine(row)});
        engine->LineIndex = 0;
        // The engine is the same for all commands and its count goes on growing, so only the step
        // from here to the end of the line is checked.
        const int failedBefore = engine->FailedLines;
        std::string failure;
        bool stopped = false;
        try {
            queued_line::Line(*engine);
            // The two ways a line can fail leave their text in different places: a failed line in
            // ExecutedFailure, an abandoned one in the exception. Both are brought into `failure`
            // so that the checks on name and reason need not know which it was.
            failure = engine->ExecutedFailure;
        } catch (const script::ScriptError& e) {
            stopped = true;
            failure = e.what();
        }
        EXPECT_EQ(stopped, row.ends == Ends::Stopped) << row.command << ": " << failure;
        if (row.ends == Ends::FailedLine) {
            // Exactly one more: a failure reported by both the port and the layer must still count
            // as one failed line.
            EXPECT_EQ(engine->FailedLines, failedBefore + 1) << row.command;
        }
        // The command's name and the reason are looked for separately, since the line's place
        // stands between them and differs in wording from one kind of failure to another.
        EXPECT_NE(failure.find(row.command), std::string::npos) << row.command << ": " << failure;
        EXPECT_NE(failure.find(row.reason), std::string::npos) << row.command << ": " << failure;
        EXPECT_EQ(core::InterpreterBusy, 0) << row.command << ": nothing must wait for a failed line";
    }
    delete core::InterpreterErrors;
    // Set to null after the delete, so that later messages do not go to a list that no longer
    // exists.
    core::InterpreterErrors = nullptr;
}
