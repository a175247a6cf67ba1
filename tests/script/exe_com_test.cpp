// The application command layer: one table of rows, each row's call on the
// ports and its result, the not-available lines, the busy flag, and the
// faults of the old commands (made-up numbers, hidden failures).

#include "script/exe_com.h"

#include <gtest/gtest.h>

#include <cmath>

#include <set>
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
    std::vector<std::string> calls;
    void Call(const std::string& text) { calls.push_back(text); }
    static std::string N(long double v) { return core::FormatGeneral(v); }

    bool Setter(const std::string& command, const std::string& text) override
    {
        Call(command + "(" + text + ")");
        // The setters of real numbers refuse other texts, as the form's do.
        static const std::set<std::string> real = {"SetFocalLengthAndCalcSecPerLine", "SetDeclinationAndCalcSecPerLine",
                                                   "SetSideralRate", "SetSecPerLine", "SetNumberOfLines",
                                                   "SetTimeWholeImage", "SetExpTimeSubArray", "SetExpTimeLineSpeckle"};
        return !real.count(command) || core::TextToFloat(text).has_value();
    }
    void Radio(const std::string& command) override { Call(command + "()"); }

    void SetToUT() override { Call("SetToUT"); }
    void ChangeMinutesAheadUT(long double m) override { Call("ChangeMinutesAheadUT(" + N(m) + ")"); }
    void ChangeMinutesAheadSystemTimer(long double m) override
    {
        Call("ChangeMinutesAheadSystemTimer(" + N(m) + ")");
    }
    long double MinutesAheadUT() override { return 60; }
    void SetSystemClockFromProgramClock() override { Call("SetSystemClock"); }
    void SetProgramClockFromSystemClock() override { Call("SetProgramClock"); }
    void SetFrequencyCPU(long double hz) override { Call("SetFrequencyCPU(" + N(hz) + ")"); }
    std::string TimeNow() override { return "21:05:33.75"; }
    std::string DateNow() override { return "12/14/26"; }

    void RegulationOn() override { Call("RegulationOn"); }
    void RegulationOff() override { Call("RegulationOff"); }
    void SetSetpoint(double d) override { Call("SetSetpoint(" + N(d) + ")"); }
    // NaN while the cooler gives no reading.
    bool coolerAnswers = true;
    double Reading(double degrees) { return coolerAnswers ? degrees : std::nan(""); }
    double CCDTemperature() override { return Reading(-10.25); }
    double AmbientTemperature() override { return Reading(18.5); }
    std::string ReadingProblem() override { return "the camera's cooler did not answer (Camera not linked)"; }

    bool imageTaken = true;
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
    std::string ImageFileName() override { return imageFile; }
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

    bool rampRuns = true;
    bool CoolDownSlowly() override
    {
        Call("CoolDownSlowly");
        return rampRuns;
    }
    bool WarmUpSlowly() override
    {
        Call("WarmUpSlowly");
        return rampRuns;
    }

    void SelectItem(const std::string& control) override { Call("SelectItem(" + control + ")"); }
    void SelectFilterCFW10(int p) override { Call("SelectFilterCFW10(" + std::to_string(p) + ")"); }
    void SetCFW10Control(int m) override { Call("SetCFW10Control(" + std::to_string(m) + ")"); }
    void OpenRS232CFW10() override { Call("OpenRS232CFW10"); }
    void CloseRS232CFW10() override { Call("CloseRS232CFW10"); }
    void SetCFW10ComPort(int p) override { Call("SetCFW10ComPort(" + std::to_string(p) + ")"); }

    void WaitUntilTimeReached(const std::string& t) override { Call("WaitUntilTimeReached(" + t + ")"); }
    void WaitUntilDateTimeReached(const std::string& d, const std::string& t) override
    {
        Call("WaitUntilDateTimeReached(" + d + "," + t + ")");
    }
    void WaitForRA(long double d) override { Call("WaitForRA(" + N(d) + ")"); }
    void WaitForRAMode(long double s, long double o) override { Call("WaitForRAMode(" + N(s) + "," + N(o) + ")"); }
    void WaitMilliseconds(std::int64_t ms) override { Call("WaitMilliseconds(" + std::to_string(ms) + ")"); }
    std::optional<long double> ra;  // no RA form
    std::optional<long double> RaNow() override { return ra; }

    bool started = true;
    bool StartProcess(const std::string& program, const std::vector<std::string>& args, std::int64_t ms) override
    {
        std::string t = "StartProcess(" + program;
        for (const auto& a : args)
            t += "|" + a;
        Call(t + "," + std::to_string(ms) + ")");
        return started;
    }
    void ShellExecute(const std::string& o, const std::string& f, const std::string& p,
                      const std::string& d) override
    {
        Call("ShellExecute(" + o + "," + f + "," + p + "," + d + ")");
    }
    void Sleep(std::int64_t ms) override { Call("Sleep(" + std::to_string(ms) + ")"); }
    void Beep() override { Call("Beep"); }
    void Message(const std::string& text) override { Call("Message(" + text + ")"); }
    void ExitProgram() override { Call("ExitProgram"); }
};

class ExeComTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        platform::SetProgramFolder(folder);
        platform::InstallNotifier(&notifier);
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        engine = std::make_unique<script::TInter1>(folder);
        settings = std::make_unique<TSetting>();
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
            hooks.run = [this](const std::string&, const std::vector<std::string>& args, const std::string& where) {
                calculatorArgs = args;
                test_support::WriteBytes(where + "riseset.txt", answer);
                return 0;
            };
            hooks.timeNowHundredths = [] { return std::string("23:10:00.50"); };
            hooks.reportError = std::move(report);
            return hooks;
        };
        exe = TExeCom(engine.get(), ports);
        engine->ExeCom = &exe;
        core::InterpreterBusy = 0;
    }
    void TearDown() override
    {
        core::InterpreterBusy = 0;
        platform::InstallNotifier(nullptr);
    }

    std::string Run(const std::string& name, std::vector<std::string> args = {})
    {
        rec.calls.clear();
        return exe.Execute(name, args);
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<script::TInter1> engine;
    std::unique_ptr<TSetting> settings;
    Recorder rec;
    TExeCom exe;
    std::string answer = "set_____=21:05:33\r\nrise____= 4:10:00\r\nsetnext_=21:06:00\r\nrisenext= 4:11:02\r\n";
    std::vector<std::string> calculatorArgs;
};

TEST(ExeComTable, CountsAndTimedRowsAreThoseOfTheCommandTable)
{
    const auto table = script::CompiledCommandTable();
    ASSERT_EQ(table.size(), 146u);
    std::set<std::string> timed;
    for (const auto& e : table) {
        if (e.timed)
            timed.insert(e.name);
        EXPECT_FALSE(script::CommandGroup(e.name).empty() && std::string(e.name) != "CreateNewDir") << e.name;
    }
    EXPECT_EQ(timed, (std::set<std::string>{"TakeStandardImage", "WaitUntilTimeReached", "WaitUntilDateTimeReached",
                                            "WaitForRA", "WaitForRAMode", "WaitForSec", "CoolDownSlowly",
                                            "WarmUpSlowly", "ExitProgram"}));
    const auto lines = script::CommandTableLines();
    EXPECT_EQ(lines.front(), "StartCooling=0");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "ChangeGPSSettings=6"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "InitDuskDawn=7"), lines.end());
}

// Every row once: the live timed rows set the busy flag, the others never;
// a row whose part is missing says so in one line and leaves the flag.
TEST_F(ExeComTest, OnlyTheLiveTimedRowsSetTheBusyFlag)
{
    std::set<std::string> busy;
    for (const auto& e : script::CompiledCommandTable()) {
        core::InterpreterBusy = 0;
        std::vector<std::string> args(static_cast<size_t>(e.count), "1");
        if (std::string(e.name).rfind("Settings", 0) == 0 || std::string(e.name) == "GetSettings1")
            continue;  // the settings files have their own tests
        // The waits for a moment take only a moment there is.
        if (std::string(e.name) == "WaitUntilTimeReached")
            args = {"22:00:00"};
        if (std::string(e.name) == "WaitUntilDateTimeReached")
            args = {"12/14/26", "22:00:00"};
        try {
            Run(e.name, args);
        } catch (const script::ScriptError&) {
        }
        if (core::InterpreterBusy)
            busy.insert(e.name);
    }
    EXPECT_EQ(busy, (std::set<std::string>{"TakeStandardImage", "WaitUntilTimeReached", "WaitUntilDateTimeReached",
                                           "WaitForRA", "WaitForRAMode", "WaitForSec", "CoolDownSlowly",
                                           "WarmUpSlowly", "ExitProgram"}));
}

struct LiveCase {
    const char* name;
    std::vector<std::string> args;
    const char* result;
    std::vector<std::string> calls;
};

TEST_F(ExeComTest, LiveRowsCallTheirPortAndReturnTheirResult)
{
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
        {"SetStoreRampPartTDI", {"TRUE"}, "TRUE", {"SetStoreRampPartTDI(TRUE)"}},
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
        {"WaitUntilTimeReached", {"22:00:00"}, "22:00:00", {"WaitUntilTimeReached(22:00:00)"}},
        {"WaitUntilDateTimeReached", {"", "22:00:00"}, "", {"WaitUntilDateTimeReached(,22:00:00)"}},
        {"WaitForRA", {"120.5"}, "", {"WaitForRA(120.5)"}},
        {"WaitForSec", {"2.5"}, "2.5", {"WaitMilliseconds(2500)"}},
        {"WaitForSec", {"0"}, "0", {"WaitMilliseconds(1)"}},
        {"WaitForSec", {"-1"}, "-1", {"WaitMilliseconds(1)"}},
        {"WaitForSec", {"0.0004"}, "0.0004", {"WaitMilliseconds(1)"}},
        {"WaitForSec", {"2592000"}, "2592000", {"WaitMilliseconds(2592000000)"}},
        {"CreateProcess1", {"echo \"a b\" c"}, "echo \"a b\" c", {"StartProcess(echo|a b|c,-1)"}},
        {"CreateProcess2", {"true", "500"}, "true", {"StartProcess(true,500)"}},
        {"ShellExecute1", {"open", "x.txt", "NULL", "NULL"}, "", {"ShellExecute(open,x.txt,,)"}},
        {"Sleep1", {"-5"}, "-5", {"Sleep(0)"}},
        {"MessageBeep0", {}, "", {"Beep"}},
        {"ShowTestMessage0", {}, "", {"Message()"}},
        {"ShowTestMessage3", {"a", "b", "c"}, "a , b , c", {"Message(a , b , c)"}},
        {"ExitProgram", {}, "", {"ExitProgram"}},
    };
    for (const auto& c : cases) {
        engine->Errors.Clear();
        EXPECT_EQ(Run(c.name, c.args), c.result) << c.name;
        EXPECT_EQ(rec.calls, c.calls) << c.name;
        EXPECT_EQ(engine->Errors.Count(), 0) << c.name << ": " << engine->LastError;
    }
}

TEST_F(ExeComTest, SettingsRowsWriteTheSettingsObject)
{
    EXPECT_EQ(Run("SetFileNameNextImage", {"default"}), "default");
    EXPECT_EQ(settings->NextFileName, "");
    EXPECT_EQ(Run("SetFileNameNextImage", {"m31"}), "m31");
    EXPECT_EQ(settings->NextFileName, "m31");
    Run("SetDarkFrame");
    EXPECT_EQ(settings->DarkOrLight, 0);
    Run("SetLightFrame");
    EXPECT_EQ(settings->DarkOrLight, 1);
    EXPECT_EQ(Run("SetPlanetaryModePixelStart", {"x"}), "x");
    EXPECT_EQ(settings->PlanetaryModePixelStart, 765);
    EXPECT_EQ(Run("SetAutoGrabNumberOfImages", {"0x10"}), "0x10");
    EXPECT_EQ(settings->AutoGrabNumberOfImages, 16);
    EXPECT_EQ(engine->Errors.Count(), 0);
    // A bad number keeps the exposure (no made-up 9 s) and fails the line.
    settings->ExposureTimeStandardImage = 30;
    Run("SetExposureTimeStandardImage", {"soon"});
    EXPECT_EQ(settings->ExposureTimeStandardImage, 30.0L);
    EXPECT_EQ(engine->Errors.Count(), 1);
    EXPECT_NE(engine->LineFailure.find("soon is no floating point number"), std::string::npos);
    EXPECT_EQ(Run("CreateNewDir", {folder + "night"}), folder + "night");
    EXPECT_TRUE(std::filesystem::is_directory(folder + "night"));
}

// A command that cannot do what its line asks for waits for nothing,
// changes nothing, and fails its line with a text naming line and reason
// (no made-up 9.87 s wait, no clamped set point, no silent no-op).
TEST_F(ExeComTest, RefusedArgumentsFailTheLineAndDoNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
        const char* reason;
    };
    const Case cases[] = {
        {"WaitForSec", {"soon"}, "soon is no floating point number"},
        {"WaitForSec", {""}, " is no floating point number"},
        {"WaitForRA", {"soon"}, "soon is no floating point number"},
        {"WaitForRAMode", {"5", "x"}, "x is no floating point number"},
        {"WaitUntilTimeReached", {"25:61:99"}, "no such moment \"25:61:99\""},
        {"WaitUntilTimeReached", {"soon"}, "no such moment"},
        {"WaitUntilDateTimeReached", {"13/45/26", "01:00:00"}, "no such moment \"13/45/26 01:00:00\""},
        {"WaitUntilDateTimeReached", {"02/29/27", "01:00:00"}, "no such moment"},
        {"ChangeTemperatureSetPoint", {"1e9"}, "outside what the cooler can regulate (-100 to 80)"},
        {"ChangeTemperatureSetPoint", {"-300"}, "outside what the cooler can regulate"},
        {"ChangeTemperatureSetPoint", {"cold"}, "cold is no floating point number"},
        {"SetFilterCFW_10_1", {"99"}, "the CFW-10 has no filter slot 99 (1 to 10)"},
        {"SetFilterCFW_10_1", {"0"}, "no filter slot 0"},
        {"SettingsChange", {"NumberOfLinesToReed", "400"}, "there is no setting NumberOfLinesToReed"},
        {"SettingsChange", {"NumberOfLinesToRead", "many"}, "NumberOfLinesToRead cannot take the value many"},
    };
    for (const Case& c : cases) {
        core::InterpreterBusy = 0;
        engine->Errors.Clear();
        engine->LineFailure.clear();
        engine->LineIndex = 6;
        settings->NumberOfLinesToRead = 321;
        Run(c.name, c.args);
        EXPECT_TRUE(rec.calls.empty()) << c.name << ": " << rec.calls.front();
        EXPECT_EQ(core::InterpreterBusy, 0) << c.name;
        EXPECT_NE(engine->LineFailure.find(c.reason), std::string::npos) << c.name << ": " << engine->LineFailure;
        EXPECT_NE(engine->LineFailure.find("7"), std::string::npos) << engine->LineFailure;
        EXPECT_EQ(settings->NumberOfLinesToRead, 321) << c.name;
    }
    // The moments there are still wait: a leap day, hundredths, today.
    for (const auto& [date, time] : std::vector<std::pair<std::string, std::string>>{
             {"02/29/28", "23:59:59"}, {"12/31/2026", "00:00:00.50"}, {"", "01:02:03"}}) {
        engine->LineFailure.clear();
        Run("WaitUntilDateTimeReached", {date, time});
        EXPECT_EQ(engine->LineFailure, "") << date << " " << time;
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
        EXPECT_EQ(Run(c.name, {"1"}), "");
        EXPECT_EQ(engine->LastError, c.line);
        EXPECT_EQ(engine->Errors.Count(), 1);
        EXPECT_EQ(core::InterpreterBusy, 0) << c.name;
    }
}

TEST_F(ExeComTest, UnknownAndLowerCaseNamesGiveNothing)
{
    EXPECT_EQ(Run("takezivororodimage"), "");
    EXPECT_EQ(Run("NoSuchCommand"), "");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(engine->Errors.Count(), 0);
    TExeCom lonely;
    EXPECT_EQ(lonely.Execute("GetTimeNow", {}), "");
}

TEST_F(ExeComTest, TextsThatAreNoNumberKeepFrequencyAndSetPoint)
{
    EXPECT_EQ(Run("SetFrequencyCPU", {"fast"}), "fast");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_NE(engine->LastError.find("fast is no floating point number"), std::string::npos);
    EXPECT_EQ(Run("ChangeTemperatureSetPoint", {""}), "");
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_EQ(engine->Errors.Count(), 2);
    // The line failed with the first of them.
    EXPECT_NE(engine->LineFailure.find("fast is no floating point number"), std::string::npos);
}

// The other image kinds: each returns the file the main window noted; the
// timed standard image keeps the busy flag only while its exposure runs,
// and so do the cooler's slow ramps.
TEST_F(ExeComTest, OtherImagesAndRampsCallTheirHandlers)
{
    for (const char* name : {"TakeFastScanImage", "TakeSpeckleImage", "TakeSubArrayImage", "TakeStandardImageSync",
                             "TakeStandardImage"}) {
        const bool timed = std::string(name) == "TakeStandardImage";
        for (bool taken : {true, false}) {
            core::InterpreterBusy = 0;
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

TEST_F(ExeComTest, RaNowComesFromTheRaForm)
{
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
    EXPECT_EQ(Run("InitDuskDawn", {"06/21/24", "11.58", "48.14", "120", "-12", "0", "0"}), "21:05:33");
    EXPECT_EQ(calculatorArgs, (std::vector<std::string>{"06/21/24", "11.58", "48.14", "120", "-12", "0", "0"}));
    EXPECT_EQ(Run("GetDusk"), "21:05:33");
    EXPECT_EQ(Run("GetDawn"), "04:10:00");
    EXPECT_EQ(Run("GetDuskNext"), "21:06:00");
    EXPECT_EQ(Run("GetDawnNext"), "04:11:02");
    EXPECT_EQ(Run("GetDawnNextDate"), "06/22/24");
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
    rec.coolerAnswers = false;
    for (const char* name : {"GetCCDTemp", "GetAmbientTemp"}) {
        engine->LineIndex = 4;
        engine->LineFailure.clear();
        EXPECT_EQ(Run(name), "") << name;
        const std::string expected = std::string(name) +
                                     ", line 5: no temperature was read: the camera's cooler did not answer "
                                     "(Camera not linked)";
        EXPECT_EQ(engine->LastError, expected);
        EXPECT_EQ(engine->LineFailure, expected);
    }
    // A ramp that cannot read the temperature names none either.
    EXPECT_EQ(Run("CoolDownSlowly"), "");
}

TEST_F(ExeComTest, FailedStartsAreReportedAndStrictIntegersStopTheLine)
{
    rec.started = false;
    EXPECT_EQ(Run("CreateProcess1", {"no-such-program x"}), "no-such-program x");
    EXPECT_EQ(engine->LastError, "CreateProcess1, line 1: could not start no-such-program x");
    // The time-out is read before anything starts.
    EXPECT_THROW(Run("CreateProcess2", {"true", "soon"}), script::ScriptError);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_THROW(Run("SetFilterCFW_10_1", {"x"}), script::ScriptError);
    EXPECT_TRUE(rec.calls.empty());
    EXPECT_THROW(Run("Sleep1", {"1.5"}), script::ScriptError);
    EXPECT_THROW(Run("SetMinutesAheadUT", {"one hour"}), script::ScriptError);
    EXPECT_THROW(Run("SetSecPerLine", {"slow"}), script::ScriptError);
}

// Through the engine: a command line of a script reaches its row.
TEST_F(ExeComTest, ScriptLinesReachTheRows)
{
    engine->ProgramLines = core::StringList(std::vector<std::string>{
        "var f = SetFilterCFW_Blue", "var t = ShowTestMessage2 f \"x\"", "SetFilterCFW_10_1 \"q\"", "end"});
    engine->LineIndex = 0;
    for (int i = 0; i < 4 && !engine->EndReached; ++i) {
        try {
            engine->ExecuteLine();
        } catch (const script::ScriptError&) {
        }
    }
    EXPECT_EQ(engine->VariableValue("t"), "Blue , x");
    EXPECT_NE(engine->LastError.find("'q' is not a valid integer value"), std::string::npos) << engine->LastError;
}

TEST_F(ExeComTest, HelpFileListsEveryCommandOnce)
{
    const std::string path = folder + "command/command_help.txt";
    ASSERT_TRUE(script::WriteCommandHelpFileIfMissing(path));
    const std::string text = test_support::ReadBytes(path);
    for (const auto& e : script::CompiledCommandTable())
        EXPECT_NE(text.find(std::string("\r\n") + e.name + " ["), std::string::npos) << e.name;
    EXPECT_NE(text.find("WaitForSec [1] (seconds) -> argument (timed)"), std::string::npos);
    EXPECT_NE(text.find("CoolDownSlowly [0] -> CCD temperature (timed)"), std::string::npos);
    EXPECT_NE(text.find("GetTimeNow [0] -> hh:mm:ss.hh\r\n"), std::string::npos);
    EXPECT_NE(text.find("quote member names"), std::string::npos);
    // A file the user changed stays.
    test_support::WriteBytes(path, "mine");
    ASSERT_TRUE(script::WriteCommandHelpFileIfMissing(path));
    EXPECT_EQ(test_support::ReadBytes(path), "mine");
}

} // namespace
