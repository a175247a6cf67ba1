// The domains of the command table: every argument of every command has
// one, and a value outside it fails the line at the one check before the
// command does anything, naming the argument, its value and the domain.
// The sweep is derived from the table, so a command added without domains,
// or a domain the check does not keep, fails here.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <utility>
#include <variant>
#include <string>
#include <vector>

#include "core/file_registry.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/settings_keys.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "script/builtins.h"
#include "script/command_table.h"
#include "script/exe_com.h"
#include "script/inter1.h"
#include "script/list_variables.h"
#include "script/script_error.h"
#include "script/variants.h"
#include "tests/test_support.h"
#include "tests/queued_line.h"
#include "tests/script/argument_spellings.h"

namespace {

using script::ArgumentDomain;
using script::ArgumentKind;
using argument_spellings::Spellings;
using argument_spellings::Stored;

// Every port at once, each call recorded: a refused line must reach none.
class Anything : public script::ExeComSettingsForm,
                 public script::ExeComClock,
                 public script::ExeComCooler,
                 public script::ExeComImages,
                 public script::ExeComFilters,
                 public script::ExeComWaits,
                 public script::ExeComSystem,
                 public script::ExeComCoolerRamps,
                 public script::ExeComOtherImages,
                 public script::ExeComGps,
                 public script::ExeComMultiCamera,
                 public script::ExeComSntp {
public:
    std::vector<std::string> calls;
    bool Call(const std::string& what)
    {
        calls.push_back(what);
        return true;
    }
    // What the focal-length, declination and rate setters would give, and
    // the lines of the time of a whole image: those of a 750 mm telescope
    // with 9 um pixels at the equator, 0.1646 s per line.
    std::optional<long double> DerivedValue(const std::string& command, long double value) override
    {
        const long double pi = 3.141592653589793L;
        long double focal = 750, declination = 0, rate = 1;
        if (command == "SetTimeWholeImage")
            return std::floor(value / 0.164561L);
        if (command == "SetFocalLengthAndCalcSecPerLine")
            focal = value;
        else if (command == "SetDeclinationAndCalcSecPerLine")
            declination = value;
        else if (command == "SetSideralRate")
            rate = value;
        const long double scale = std::atan(9 / (focal * 1000)) * 180 / pi * 3600;
        return scale / (15.041084443619145L * rate) / std::cos(declination * pi / 180);
    }

    bool Setter(const std::string& c, const script::ArgumentValue&) override { return Call(c); }
    void Radio(const std::string& c) override { Call(c); }
    void SetToUT() override { Call("SetToUT"); }
    std::string ChangeMinutesAheadUT(long double) override { return Call("MinutesAheadUT"), ""; }
    std::string ChangeMinutesAheadSystemTimer(long double) override { return Call("MinutesAheadLocal"), ""; }
    long double MinutesAheadUT() override { return 0; }
    void SetSystemClockFromProgramClock() override { Call("SetSystemClock"); }
    void SetProgramClockFromSystemClock() override { Call("SetProgramClock"); }
    std::string SetFrequencyCPU(long double) override { return Call("SetFrequencyCPU"), ""; }
    std::string TimeNow() override { return "21:00:00.00"; }
    std::string DateNow() override { return "12/14/26"; }
    bool RegulationOn() override { return Call("RegulationOn"); }
    bool RegulationOff() override { return Call("RegulationOff"); }
    bool SetSetpoint(double) override { return Call("SetSetpoint"); }
    double CCDTemperature() override { return -10; }
    double AmbientTemperature() override { return 10; }
    bool TakeZivorOrodImage() override { return Call("Image"); }
    bool TakePartialTDIImage() override { return Call("Image"); }
    std::string ImageFileName() override { return "/img/a.fit"; }
    bool SelectItem(const std::string& c) override { return Call(c); }
    bool SelectFilterCFW10(int) override { return Call("CFW10"); }
    void SetCFW10Control(int) override { Call("CFW10Control"); }
    bool OpenRS232CFW10() override { return Call("Open"); }
    bool CloseRS232CFW10() override { return Call("Close"); }
    void SetCFW10ComPort(int) override { Call("CFW10Port"); }
    void WaitUntilTimeReached(const script::ArgumentValue&) override { Call("WaitTime"); }
    void WaitUntilDateTimeReached(const script::ArgumentValue&, const script::ArgumentValue&) override
    {
        Call("WaitDateTime");
    }
    void WaitForRA(long double) override { Call("WaitForRA"); }
    void WaitForRAMode(long double, long double) override { Call("WaitForRAMode"); }
    void WaitMilliseconds(std::int64_t) override { Call("Wait"); }
    std::optional<long double> RaNow() override { return 10; }
    bool StartProcess(const std::string&, const std::vector<std::string>&, std::int64_t) override
    {
        return Call("StartProcess");
    }
    bool ShellExecute(const std::string&, const std::string&, const std::string&, const std::string&) override
    {
        return Call("ShellExecute");
    }
    void Sleep(std::int64_t) override { Call("Sleep"); }
    void Beep() override { Call("Beep"); }
    void Message(const std::string&) override { Call("Message"); }
    bool ExitProgram() override { return Call("Exit"); }
    bool CoolDownSlowly(std::function<void(const std::string&)>) override { return Call("Cool"); }
    bool WarmUpSlowly(std::function<void(const std::string&)>) override { return Call("Warm"); }
    void EndRamp() override { Call("EndRamp"); }
    bool TakeFastScanImage() override { return Call("Image"); }
    bool TakeSpeckleImage() override { return Call("Image"); }
    bool TakeSubArrayImage() override { return Call("Image"); }
    bool TakeStandardImageSync() override { return Call("Image"); }
    bool TakeStandardImage() override { return Call("Image"); }
    int AcquireGPSTime() override { return Call("GPS"), 0; }
    bool SetTarveloTimerAndFRQToGPS() override { return Call("GPS"); }
    bool SetTarveloTimerToGPS() override { return Call("GPS"); }
    bool SetSystemTimerToGPS() override { return Call("GPS"); }
    long double GetGPSOffsetTarvelo() override { return 0; }
    void ChangeGPSSettings(int, int, int, int, int, long double) override { Call("ChangeGPSSettings"); }
    void QueryUSB() override { Call("QueryUSB"); }
    void OpenAllCameras() override { Call("OpenAll"); }
    int TakeImage() override { return Call("Image"), 0; }
    void ChangeCamera(int) override { Call("ChangeCamera"); }
    void SetTempRegulation(bool, double) override { Call("TempRegulation"); }
    void AddCamera(const std::string&, int, const std::string&) override { Call("AddCamera"); }
    void ShutDownAll() override { Call("ShutDownAll"); }
    bool GetTime(std::function<void(const std::string&)> ended) override
    {
        const bool started = Call("SNTP");
        if (started)
            ended("");
        return started;
    }
    void EndTime() override {}
    void SetFlag(const std::string&, int) override { Call("SNTP"); }
    int SetWriteOffsetFileAtLine(int) override { return Call("SNTP"), 1; }
    bool LoadSettings(const std::string&) override { return Call("SNTP"); }
    bool LoadServers(const std::string&) override { return Call("SNTP"); }
};

// A value inside the domain, for the arguments a case does not sweep.
std::string Inside(const ArgumentDomain& given)
{
    const ArgumentDomain d = script::EffectiveDomain(given);
    switch (d.kind) {
    case ArgumentKind::Number:
    case ArgumentKind::Whole:
        return core::FormatGeneral(d.lowestRefused || d.lowest < 0 ? std::max<long double>(1, d.lowest) : d.lowest);
    case ArgumentKind::Flag: return "1";
    case ArgumentKind::TimeOfDay: return "22:00:00";
    case ArgumentKind::Date: return "12/31/26";
    case ArgumentKind::Choice: return std::string(d.unit).substr(0, std::string(d.unit).find('|'));
    case ArgumentKind::Address: return "127.0.0.1";
    case ArgumentKind::Text:
    case ArgumentKind::Value:
    case ArgumentKind::Name: return "x";
    }
    return "x";
}

// The values a domain refuses: just outside each end, NaN, the infinities,
// 1e300, the empty and a non-numeric text, as far as the kind refuses them.
std::vector<std::string> Outside(const ArgumentDomain& given)
{
    const ArgumentDomain d = script::EffectiveDomain(given);
    const std::vector<std::string> notNumbers = {"nan", "NaN", "inf", "-inf", "1e300", "", "abc"};
    switch (d.kind) {
    case ArgumentKind::Number: {
        std::vector<std::string> v = notNumbers;
        const long double step = std::max<long double>(std::fabs(d.lowest) * 1e-9L, 1e-12L);
        v.push_back(core::FormatGeneral(d.lowestRefused ? d.lowest : d.lowest - step, 18));
        v.push_back(core::FormatGeneral(d.highest + std::max<long double>(std::fabs(d.highest) * 1e-9L, 1e-12L), 18));
        return v;
    }
    case ArgumentKind::Whole: {
        std::vector<std::string> v = notNumbers;
        v.push_back(core::FormatGeneral(d.lowest - 1));
        v.push_back(core::FormatGeneral(d.highest + 1));
        v.push_back(core::FormatGeneral(d.lowest) + ".5");
        return v;
    }
    case ArgumentKind::Flag: return {"nan", "inf", "1e300", "", "abc", "2", "-1"};
    case ArgumentKind::Name: return {"", "   "};
    case ArgumentKind::TimeOfDay: return {"", "abc", "1e300", "24:00:00", "23:60:00", "23:59:60"};
    case ArgumentKind::Date: return {"abc", "1e300", "13/01/26", "02/29/27", "00/10/26"};
    case ArgumentKind::Choice: return {"", "abc", "1e300", "nan"};
    case ArgumentKind::Address: return {"", "abc", "1e300", "256.0.0.1", "1.2.3", "1.2.3.4.5"};
    case ArgumentKind::Value:
        // A size the program cannot hold: just past it, the largest whole
        // number a script writes, and a huge one.
        if (d.highest > d.lowest)
            return {core::FormatGeneral(d.highest + 1), "2147483647", "1e300"};
        return {};
    case ArgumentKind::Text: return {};
    }
    return {};
}

// Every file under `folder` with its bytes.
std::map<std::string, std::string> Files(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        if (e.is_regular_file())
            files[e.path().string()] = test_support::ReadBytes(e.path().string());
    return files;
}

class ArgumentDomains : public ::testing::Test {
public:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        platform::SetProgramFolder(folder);
        platform::InstallNotifier(&notifier);
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        engine = std::make_unique<script::TInter1>(folder);
        std::filesystem::create_directories(folder + "set");
        ASSERT_TRUE(settings.SaveToFile(folder + "set/settings.ini"));
        script::ExeComPorts ports;
        ports.Settings = &settings;
        ports.Form = &world;
        ports.Clock = &world;
        ports.Cooler = &world;
        ports.Images = &world;
        ports.Filters = &world;
        ports.Waits = &world;
        ports.System = &world;
        ports.Ramps = &world;
        ports.OtherImages = &world;
        ports.Gps = &world;
        ports.MultiCamera = &world;
        ports.Sntp = &world;
        ports.ProgramFolder = folder;
        exe = script::TExeCom(engine.get(), ports);
        engine->ExeCom = &exe;
        core::InterpreterErrors = new core::StringList;
    }
    void TearDown() override
    {
        delete core::InterpreterErrors;
        core::InterpreterErrors = nullptr;
        core::InterpreterBusy = 0;
        platform::InstallNotifier(nullptr);
    }

    // Runs `command` with `args` as a command file's line; the failure the
    // line's caller reads ("" when it did not fail).
    std::string RunLine(const std::string& command, const std::vector<std::string>& args, bool& stopped)
    {
        std::string line = command;
        for (const std::string& a : args)
            line += " \"" + a + "\"";
        world.calls.clear();
        core::InterpreterBusy = 0;
        engine->ProgramLines = core::StringList(std::vector<std::string>{line});
        engine->LineIndex = 0;
        engine->ExecutedFailure.clear();
        const int failedBefore = engine->FailedLines;
        stopped = false;
        try {
            queued_line::Line(*engine);
        } catch (const script::ScriptError& e) {
            stopped = true;
            return e.what();
        }
        return engine->FailedLines > failedBefore ? engine->ExecutedFailure : std::string();
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<script::TInter1> engine;
    TSetting settings;
    Anything world;
    script::TExeCom exe;
};

TEST_F(ArgumentDomains, EveryArgumentOutsideItsDomainFailsTheLineAndChangesNothing)
{
    const auto before = Files(folder);
    int swept = 0;
    for (const script::CommandEntry& e : script::CompiledCommandTable()) {
        std::vector<std::string> valid;
        for (int i = 0; i < e.count; ++i) {
            const ArgumentDomain& d = e.args[static_cast<size_t>(i)];
            if (d.name == nullptr) {
                ADD_FAILURE() << e.name << ": argument " << i + 1 << " has no domain";
                valid.push_back("");
                continue;
            }
            valid.push_back(Inside(d));
        }
        for (int i = 0; i < e.count; ++i) {
            const ArgumentDomain& d = e.args[static_cast<size_t>(i)];
            if (d.name == nullptr)
                continue;
            for (const std::string& value : Outside(d)) {
                std::vector<std::string> args = valid;
                args[static_cast<size_t>(i)] = value;
                bool stopped = false;
                const std::string failure = RunLine(e.name, args, stopped);
                const std::string what = std::string(e.name) + " argument " + std::to_string(i + 1) + " \"" + value + "\"";
                ++swept;
                EXPECT_FALSE(stopped) << what << ": " << failure;
                EXPECT_NE(failure.find(std::string(e.name) + ", line 1: argument " + std::to_string(i + 1) + ", " +
                                       d.name + " \"" + value + "\" lies outside its domain: " +
                                       script::DomainText(d)),
                          std::string::npos)
                    << what << ": " << failure;
                EXPECT_TRUE(world.calls.empty()) << what << " reached " << world.calls.front();
                EXPECT_EQ(core::InterpreterBusy, 0) << what;
            }
        }
    }
    EXPECT_GT(swept, 400);
    ASSERT_TRUE(settings.SaveToFile(folder + "set/after.ini"));
    EXPECT_EQ(test_support::ReadBytes(folder + "set/after.ini"), test_support::ReadBytes(folder + "set/settings.ini"));
    std::filesystem::remove(folder + "set/after.ini");
    EXPECT_EQ(Files(folder), before);
}

// Sweeps one row of the built-ins, statements or methods: each argument
// outside its domain, the others inside, read by `receiver` + the row's
// word. The line fails naming the step, the argument, its value and the
// domain; the run goes on. Returns the cases swept.
int SweepRow(ArgumentDomains& fixture, const std::string& receiver, const std::string& step, const char* word,
             int rowCount, const std::array<ArgumentDomain, 3>& domains)
{
    const int count = rowCount < 0 ? 1 : rowCount;
    std::vector<std::string> valid;
    for (int i = 0; i < count; ++i) {
        const ArgumentDomain* d = script::DomainOf(domains, rowCount, i);
        if (d == nullptr || d->name == nullptr) {
            ADD_FAILURE() << step << ": argument " << i + 1 << " has no domain";
            valid.push_back("");
            continue;
        }
        valid.push_back(Inside(*d));
    }
    int swept = 0;
    for (int i = 0; i < count; ++i) {
        const ArgumentDomain* d = script::DomainOf(domains, rowCount, i);
        if (d == nullptr || d->name == nullptr)
            continue;
        for (const std::string& value : Outside(*d)) {
            std::vector<std::string> args = valid;
            args[static_cast<size_t>(i)] = value;
            bool stopped = false;
            const std::string failure = fixture.RunLine(receiver + word, args, stopped);
            const std::string what = step + " argument " + std::to_string(i + 1) + " \"" + value + "\"";
            ++swept;
            EXPECT_FALSE(stopped) << what << ": " << failure;
            EXPECT_NE(failure.find(step + ", line 1: argument " + std::to_string(i + 1) + ", " + d->name + " \"" +
                                   value + "\" lies outside its domain: " + script::DomainText(*d) +
                                   ", nothing was done"),
                      std::string::npos)
                << what << ": " << failure;
            EXPECT_EQ(fixture.engine->LineIndex, 1) << what;
        }
    }
    return swept;
}

// Every argument of every built-in, statement and method of a List or a
// Variant has a domain, checked as the step reads it, before it does its
// work: a value outside fails the line naming the step, the argument, its
// value and the domain; the run goes on and nothing is changed.
TEST_F(ArgumentDomains, EveryArgumentOfABuiltinStatementOrMethodOutsideItsDomainFailsTheLineAndChangesNothing)
{
    queued_line::Immediate(*engine, "List l 1");
    queued_line::Immediate(*engine, "Variant v = 1");
    const auto before = Files(folder);
    int swept = 0;
    for (const script::Builtin& b : script::ProgramBuiltins().Rows())
        swept += SweepRow(*this, "", b.name, b.name, b.ArgumentCount(), b.args);
    const int builtins = swept;
    for (const script::StepEntry& row : script::StatementTable())
        swept += SweepRow(*this, "", row.name, row.name, row.count, row.args);
    for (const script::StepEntry& row : script::ListMethodTable())
        swept += SweepRow(*this, "l ", std::string("List l ") + row.name, row.name, row.count, row.args);
    for (const script::StepEntry& row : script::VariantMethodTable())
        swept += SweepRow(*this, "v ", std::string("Variant v ") + row.name, row.name, row.count, row.args);
    EXPECT_GT(builtins, 60);
    EXPECT_GT(swept - builtins, 10);
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_EQ(Files(folder), before);
    EXPECT_EQ(queued_line::Text(*engine, "l Count"), "1") << "the List kept its lines";
    EXPECT_EQ(queued_line::Text(*engine, "v GetString"), "1") << "the Variant kept its value";
}

// Sizes and places at the ends of their domains (0, the largest, past the
// end): a List's length, a fill, a line inserted into the program, a line
// of a List. Each line works or fails naming its domain; the run goes on
// to its next line and the program holds what it held.
TEST_F(ArgumentDomains, SizesAndPlacesAtTheEndsOfTheirDomainsFailOrWorkAndTheNightGoesOn)
{
    struct Case {
        const char* line;
        const char* failure;  // part of the failure; nullptr when the line works
        int lines;            // lines of List l afterwards (-1 no List)
    };
    const std::string most = std::to_string(script::kMostListLines);
    const std::string domain = "lies outside its domain: any value up to " + most;
    const std::vector<Case> cases = {
        {"List l 2147483647", domain.c_str(), -1},
        {"List l 1e300", domain.c_str(), -1},
        {"List l 0", nullptr, 0},
        {"l FillList 2147483647", domain.c_str(), 0},
        {"l FillList 3", nullptr, 3},
        {"l FillList 0", nullptr, 3},
        {"l Insert 3 x", nullptr, 4},
        {"l Insert 5 x", "List index out of bounds (5)", 4},
        {"l Insert 2147483647 x", "List index out of bounds (2147483647)", 4},
        {"l GetString 2147483647", "List index out of bounds (2147483647)", 4},
        {"l DeleteString 2147483647", nullptr, 4},
    };
    for (const Case& c : cases) {
        engine->ProgramLines = core::StringList(std::vector<std::string>{c.line, "var after = 1"});
        engine->LineIndex = 0;
        engine->ExecutedFailure.clear();
        const int failedBefore = engine->FailedLines;
        ASSERT_NO_THROW(queued_line::Line(*engine)) << c.line;
        if (c.failure == nullptr)
            EXPECT_EQ(engine->FailedLines, failedBefore) << c.line << ": " << engine->ExecutedFailure;
        else
            EXPECT_NE(engine->ExecutedFailure.find(c.failure), std::string::npos) << c.line << ": " << engine->ExecutedFailure;
        EXPECT_EQ(engine->LineIndex, 1) << c.line << ": the run goes on";
        if (c.lines >= 0)
            EXPECT_EQ(queued_line::Text(*engine, "l Count"), std::to_string(c.lines)) << c.line;
    }
    // A fill up to the most a List holds and one past it.
    script::TListList store;
    store.AddList("m");
    EXPECT_EQ(store.FillList("m", script::kMostListLines + 1), script::TListList::kTooLong);
    EXPECT_EQ(store.Count("m"), 0);

    // Lines inserted into the program: at its start and its end they are
    // taken; past its end the line fails and the night goes on.
    struct Insert {
        const char* place;
        bool taken;
    };
    for (const Insert& i : {Insert{"0", true}, Insert{"3", true}, Insert{"4", false}, Insert{"99", false},
                            Insert{"2147483647", false}}) {
        engine->ProgramLines =
            core::StringList(std::vector<std::string>{std::string("InsertLineToProgram ") + i.place + " \"nop\"",
                                                      "var after = 1", "end"});
        engine->LineIndex = 0;
        engine->ExecutedFailure.clear();
        const int failedBefore = engine->FailedLines;
        ASSERT_NO_THROW(queued_line::Line(*engine)) << i.place;
        EXPECT_EQ(engine->LineIndex, 1) << i.place << ": the run goes on";
        if (i.taken) {
            EXPECT_EQ(engine->FailedLines, failedBefore) << i.place << ": " << engine->ExecutedFailure;
            EXPECT_EQ(engine->ProgramLines.Count(), 4) << i.place;
        } else {
            EXPECT_EQ(engine->ExecutedFailure,
                      std::string("InsertLineToProgram, line 1: the line index \"") + i.place +
                          "\" lies outside the program: a whole number from 0 to 3, nothing was changed")
                << i.place;
            EXPECT_EQ(engine->ProgramLines.Count(), 3) << i.place;
        }
    }
}

// Every statement and method the engine reads has its row: a word added to
// the engine without one would read its arguments unchecked.
TEST_F(ArgumentDomains, EveryStatementAndMethodHasItsRow)
{
    for (const char* word : {"goto", "extern_goto", "gosub", "returnfromgosub", "while", "for", "if", "else", "var",
                             "List", "Variant"})
        EXPECT_NE(script::FindStep(script::StatementTable(), word), nullptr) << word;
    for (const char* method : {"GetString", "SetString", "Push", "Pop", "Insert", "SaveToFile", "LoadFromFile", "Assign",
                               "Sort", "Text"})
        EXPECT_NE(script::FindStep(script::ListMethodTable(), method), nullptr) << method;
    for (const char* method : {"=", "SetString", "SetIntValue", "SetDoubleValue", "GetVariant", "ChangeType", "Assign",
                               "NameOf"})
        EXPECT_NE(script::FindStep(script::VariantMethodTable(), method), nullptr) << method;
    // The methods that reach automation objects are added to every list.
    const script::TVariantList store;
    const std::vector<std::string> added = store.AddedMethodNames();
    EXPECT_GT(added.size(), 30u);
    for (const std::string& method : added)
        EXPECT_NE(script::FindStep(script::VariantMethodTable(), method), nullptr) << method;
}

// The values inside the domains are taken: the check refuses nothing a
// command can use.
TEST_F(ArgumentDomains, ValuesInsideTheirDomainsReachTheCommand)
{
    struct Case {
        const char* command;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"SetSecPerLine", {"0.00001"}},
        {"SetSecPerLine", {"1000"}},
        {"SetSecPerLine", {"0,5"}},
        {"SetExpTimeSubArray", {"3600"}},
        {"SetMinutesAheadUT", {"1,5"}},
        {"SetMinutesAheadLocalTime", {"2,5"}},
        {"SetSecPerLine", {"0,05"}},
        {"SetTempRegMultiCameras", {"on", "-10,5"}},
        {"WaitUntilDateTimeReached", {"01/10/2027", "00:00:00"}},
        {"WaitForSec", {"0"}},
        {"WaitForSec", {"2592000"}},
        {"SetStoreFirstLines", {"TRUE"}},
        {"SetCFW10_COMPort1", {"$2"}},
        {"ChangeGPSSettings", {"8", "115200", "0", "3600", "-1440", "-0,25"}},
        {"AddCamera", {"eth", "0x378", "192.168.0.2"}},
        {"SetTempRegMultiCameras", {"off", "-100"}},
        {"ChangeTemperatureSetPoint", {"-25"}},
        {"WaitUntilDateTimeReached", {"", "23:59:59.99"}},
        {"WaitUntilDateTimeReached", {"01/12/27", "00:00:00"}},
        {"SetDeclinationAndCalcSecPerLine", {"-89.9"}},
    };
    for (const Case& c : cases) {
        bool stopped = false;
        EXPECT_EQ(RunLine(c.command, c.args, stopped), "") << c.command << " " << c.args.front();
        EXPECT_FALSE(world.calls.empty()) << c.command << " " << c.args.front();
    }
}

// A value that sets another is checked against the domain of the value it
// sets: the line time of a declination near the pole, of a focal length of
// a micrometre, of a rate far from the sky's; the lines of the time of a
// whole image.
TEST_F(ArgumentDomains, DerivedValuesKeepTheDomainOfWhatTheySet)
{
    struct Case {
        const char* command;
        const char* value;
        const char* refusal;  // "" when taken
    };
    const Case cases[] = {
        {"SetFocalLengthAndCalcSecPerLine", "0.001", "would set the seconds per line to 20023"},
        {"SetFocalLengthAndCalcSecPerLine", "1000000", ""},
        {"SetFocalLengthAndCalcSecPerLine", "100", ""},
        {"SetDeclinationAndCalcSecPerLine", "89.9", ""},
        {"SetDeclinationAndCalcSecPerLine", "-89.9", ""},
        {"SetSideralRate", "500", ""},
        {"SetSideralRate", "1e-6", "would set the seconds per line to 16456"},
        {"SetTimeWholeImage", "2592000", ""},
        {"SetTimeWholeImage", "0.01",
         "would set the number of lines to read to 0, outside its domain: a whole number from 1 to 100000000"},
        {"SetTimeWholeImage", "3600", ""},
    };
    for (const Case& c : cases) {
        bool stopped = false;
        const std::string failure = RunLine(c.command, {c.value}, stopped);
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(failure, "") << c.command << " " << c.value;
            EXPECT_EQ(world.calls, std::vector<std::string>{c.command});
        } else {
            EXPECT_NE(failure.find(c.refusal), std::string::npos) << c.command << " " << c.value << ": " << failure;
            EXPECT_NE(failure.find("nothing was changed"), std::string::npos) << failure;
            EXPECT_TRUE(world.calls.empty()) << c.command << " " << c.value;
        }
    }
}

// The one check reads each argument into the value the command works
// with, and hands it on written as every reader takes it back.
TEST(ArgumentValues, EachKindIsReadOnceIntoItsValue)
{
    struct Case {
        ArgumentDomain domain;
        const char* text;
        const char* handedOn;
        long double number;
    };
    const Case cases[] = {
        {script::NumberDomain("n", "", -100, 100), "0,05", "0.05", 0.05L},
        {script::NumberDomain("n", "", -100, 100), " -10,5 ", "-10.5", -10.5L},
        {script::NumberDomain("n", "", -100, 100), "1e-5", "0.00001", 1e-5L},
        {{"w", ArgumentKind::Whole, "", 0, 100}, "$2A", "42", 42},
        {{"w", ArgumentKind::Whole, "", 0, 100}, "0x10", "16", 16},
        {{"f", ArgumentKind::Flag}, "false", "0", 0},
        {{"f", ArgumentKind::Flag}, "FALSE", "0", 0},
        {{"f", ArgumentKind::Flag}, "True", "1", 1},
        {{"f", ArgumentKind::Flag}, "0", "0", 0},
        {{"d", ArgumentKind::Date}, "12/16/2026", "12/16/26", 0},
        {{"d", ArgumentKind::Date}, "12/31/2099", "12/31/2099", 0},
        {{"d", ArgumentKind::Date}, "02/29/28", "02/29/28", 0},
        {{"t", ArgumentKind::TimeOfDay}, "22:05:00", "22:05:00.00", 0},
    };
    for (const Case& c : cases) {
        const auto v = script::ReadArgument(c.domain, c.text);
        ASSERT_TRUE(v) << c.text;
        EXPECT_EQ(v->text, c.handedOn) << c.text;
        EXPECT_EQ(v->number, c.number) << c.text;
    }
    const auto date = script::ReadArgument({"d", ArgumentKind::Date}, "12/16/2026");
    EXPECT_EQ(date->year * 10000 + date->month * 100 + date->day, 20261216);
    // One ',' is the decimal mark; a ',' beside a '.' or a second ',' is no
    // number.
    for (const char* text : {"1,5.0", "1,2,3", ",", "1.5,"})
        EXPECT_FALSE(script::ReadArgument(script::NumberDomain("n", "", -100, 100), text)) << text;
    // A flag is no number beyond 0 and 1.
    for (const char* text : {"2", "yes", "on", "0.0"})
        EXPECT_FALSE(script::ReadArgument({"f", ArgumentKind::Flag}, text)) << text;
    // A value smaller than 18 decimals can write is handed on in the general
    // form: as plain decimals it would read back as 0, outside a domain
    // that refuses 0.
    const ArgumentDomain aboveZero = script::NumberDomain("step", "", 0, 360, true);
    for (const char* text : {",00000000000000000000000000001703091133e0", "2.5e-19", "-4e-30"}) {
        const auto tiny = script::ReadArgument(script::NumberDomain("n", "", -1, 1), text);
        ASSERT_TRUE(tiny) << text;
        const auto again = script::ReadArgument(script::NumberDomain("n", "", -1, 1), tiny->text);
        ASSERT_TRUE(again) << tiny->text;
        EXPECT_NEAR(static_cast<double>(again->number / tiny->number), 1.0, 1e-15) << tiny->text;
        if (tiny->number > 0)
            EXPECT_TRUE(script::ReadArgument(aboveZero, tiny->text)) << tiny->text;
    }
}

// Every argument that sets a setting takes its range from the settings'
// keys: its own ends may only narrow it, and a key that refuses 0 refuses
// it here too.
TEST(ArgumentValues, EachCommandsDomainLiesWithinItsSettingsRange)
{
    int tied = 0;
    for (const script::CommandEntry& e : script::CompiledCommandTable())
        for (int i = 0; i < e.count; ++i) {
            const ArgumentDomain& own = e.args[static_cast<size_t>(i)];
            if (own.setting == nullptr)
                continue;
            ++tied;
            const std::string what = std::string(e.name) + " argument " + std::to_string(i + 1);
            const TSettingKey* key = FindSettingKey(own.setting);
            ASSERT_NE(key, nullptr) << what << ": " << own.setting;
            EXPECT_TRUE(std::holds_alternative<std::string TSettingValues::*>(key->member) == false) << what;
            if (own.kind == ArgumentKind::Flag) {
                EXPECT_EQ(key->minimum, 0) << what;
                EXPECT_EQ(key->maximum, 1) << what;
                continue;
            }
            // The own ends narrow, never widen.
            EXPECT_TRUE(std::isinf(own.lowest) || own.lowest >= key->minimum) << what;
            EXPECT_TRUE(std::isinf(own.highest) || own.highest <= key->maximum) << what;
            const ArgumentDomain d = script::EffectiveDomain(own);
            EXPECT_GE(d.lowest, key->minimum) << what;
            EXPECT_LE(d.highest, key->maximum) << what;
            EXPECT_TRUE(std::isfinite(d.lowest) && std::isfinite(d.highest)) << what;
            // Both ends of the domain are values the key takes from a file.
            TSettingValues values{};
            for (long double end : {d.lowest, d.highest}) {
                if (end == d.lowest && d.lowestRefused)
                    continue;
                EXPECT_EQ(ReadSettingValue(*key, core::FormatPlain(end), values), TSettingRead::Taken)
                    << what << " " << core::FormatPlain(end);
            }
            if (key->flags & kZeroRefused) {
                EXPECT_FALSE(script::ReadArgument(own, "0")) << what;
            }
        }
    EXPECT_GE(tied, 20);
    // An argument that sets a key of another file of the program (the GPS
    // settings) has that key's range, the one the file and the acquisition
    // take.
    int filed = 0;
    for (const script::CommandEntry& e : script::CompiledCommandTable())
        for (int i = 0; i < e.count; ++i) {
            const ArgumentDomain& own = e.args[static_cast<size_t>(i)];
            if (own.file == nullptr)
                continue;
            ++filed;
            const std::string what = std::string(e.name) + " argument " + std::to_string(i + 1);
            const core::RegisteredFile* file = core::RegisteredFileNamed(own.file);
            ASSERT_NE(file, nullptr) << what;
            const core::RegisteredKey* key = core::FindRegisteredKey(*file, own.fileSection, own.fileKey);
            ASSERT_NE(key, nullptr) << what;
            const ArgumentDomain d = script::EffectiveDomain(own);
            EXPECT_EQ(d.lowest, key->minimum) << what;
            EXPECT_EQ(d.highest, key->maximum) << what;
        }
    EXPECT_GE(filed, 5);
    // The clock's frequency: its command, the settings' key and the clock's
    // own file share one range (the clock judges a value inside against the
    // rate it measured).
    const core::RegisteredKey* clockFrequency =
        core::FindRegisteredKey(*core::RegisteredFileNamed("set/SettingsTime.ini"), "", "FrequencyCPU");
    ASSERT_NE(clockFrequency, nullptr);
    const ArgumentDomain frequency = script::EffectiveDomain(script::FindCompiledCommand("SetFrequencyCPU")->args[0]);
    EXPECT_EQ(frequency.lowest, clockFrequency->minimum);
    EXPECT_EQ(frequency.highest, clockFrequency->maximum);
    EXPECT_EQ(FindSettingKey("FrequencyCPU")->maximum, clockFrequency->maximum);
}

// A form that stores what its setters are handed into the settings, as the
// settings form does, and a clock, cooler and filter port that mirror into
// the settings what they took; no derived value is refused (a fixed line
// time).
class StoringWorld : public Anything {
public:
    explicit StoringWorld(TSetting& s) : settings(s) {}
    TSetting& settings;
    std::string handed;
    // Stores the value it is handed, a flag as 0 or 1, a number written
    // plainly; the text of the argument never reaches it.
    bool Setter(const std::string& command, const script::ArgumentValue& value) override
    {
        handed = value.kind == ArgumentKind::Flag ? (value.flag ? "1" : "0") : core::FormatPlain(value.number);
        const script::CommandEntry* e = script::FindCompiledCommand(command);
        if (e && e->args[0].setting)
            return settings.SetKeyText(e->args[0].setting, handed) == 1;
        return true;
    }
    std::optional<long double> DerivedValue(const std::string&, long double) override { return std::nullopt; }
    std::string ChangeMinutesAheadUT(long double m) override { return settings.MinutesAheadUT = m, ""; }
    std::string ChangeMinutesAheadSystemTimer(long double m) override
    {
        return settings.MinutesAheadSystemTimer = m, "";
    }
    std::string SetFrequencyCPU(long double hz) override { return settings.FrequencyCPU = hz, ""; }
    double AmbientTemperature() override { return std::nan(""); }
    void SetCFW10ComPort(int port) override { settings.CFW10_ComPort = port; }
};

// For every argument that sets a setting, each value inside the domain (its
// ends, the decimal-comma form, every flag spelling) is stored as the check
// read it, read back through GetSettings1, and is what the next start reads
// from the saved file; SettingsChange takes the same values the same way.
TEST_F(ArgumentDomains, EveryValueInsideADomainIsStoredAsReadAndSurvivesTheNextStart)
{
    StoringWorld storing(settings);
    exe.Ports.Form = &storing;
    exe.Ports.Clock = &storing;
    exe.Ports.Cooler = &storing;
    exe.Ports.Filters = &storing;
    int swept = 0;
    for (const script::CommandEntry& e : script::CompiledCommandTable()) {
        if (e.count != 1)
            continue;
        const ArgumentDomain& own = e.args[0];
        for (const auto& [text, expected] : Spellings(own)) {
            if (own.setting == nullptr && own.kind != ArgumentKind::Flag)
                continue;
            const std::string what = std::string(e.name) + " \"" + text + "\"";
            bool stopped = false;
            storing.handed.clear();
            EXPECT_EQ(RunLine(e.name, {text}, stopped), "") << what;
            if (own.setting == nullptr) {
                // A flag handed to a setter without a key of its own.
                EXPECT_EQ(storing.handed, expected != 0 ? "1" : "0") << what;
                continue;
            }
            ++swept;
            const long double tolerance = std::max<long double>(std::fabs(expected) * 1e-11L, 1e-9L);
            EXPECT_NEAR(Stored(settings, own.setting), expected, tolerance) << what;
            EXPECT_EQ(queued_line::Text(*engine, std::string("GetSettings1 ") + own.setting),
                      settings.GetKeyText(own.setting))
                << what;
            // The next start reads what was saved, unchanged and unreported.
            ASSERT_EQ(settings.SaveToFile(folder + "set/next.ini"), 1);
            TSetting next;
            ASSERT_EQ(next.LoadFromFile(folder + "set/next.ini"), 1) << what;
            EXPECT_EQ(next.GetKeyText(own.setting), settings.GetKeyText(own.setting)) << what;
            // SettingsChange takes the value by the key's range and readers.
            ASSERT_EQ(settings.LoadFromFile(folder + "set/settings.ini"), 1);
            EXPECT_EQ(RunLine("SettingsChange", {own.setting, text}, stopped), "") << "SettingsChange " << what;
            EXPECT_NEAR(Stored(settings, own.setting), expected, tolerance) << "SettingsChange " << what;
            ASSERT_EQ(settings.LoadFromFile(folder + "set/settings.ini"), 1);
        }
    }
    EXPECT_GE(swept, 60);
    // SettingsChange refuses what lies outside the key's range, as the
    // command of the setting does, and keeps the value.
    for (const char* key : {"FrequencyCPU", "SetPoint", "ExposureTimeStandardImage", "AutoGrabNumberOfImages",
                            "ReadOutTimeSpeckle", "ExposureTimePerSubArray", "MinutesAheadUT"}) {
        const TSettingKey* k = FindSettingKey(key);
        ASSERT_NE(k, nullptr);
        const std::string kept = settings.GetKeyText(key);
        bool stopped = false;
        for (long double outside : {k->minimum - 1 - std::fabs(k->minimum) * 0.5L, k->maximum + 1 + k->maximum * 0.5L}) {
            if (std::isinf(outside))
                continue;
            EXPECT_NE(RunLine("SettingsChange", {key, core::FormatPlain(outside)}, stopped), "") << key;
            EXPECT_EQ(settings.GetKeyText(key), kept) << key;
        }
    }
}

// The values the settings refused at the next start, and the flags read as
// 1, are refused or read as given now.
TEST_F(ArgumentDomains, TheChecksValueIsTheValueStored)
{
    StoringWorld storing(settings);
    exe.Ports.Form = &storing;
    exe.Ports.Cooler = &storing;
    struct Case {
        const char* command;
        const char* value;
        const char* key;
        const char* stored;  // nullptr: refused, the key keeps its value
    };
    const Case cases[] = {
        {"SetStoreFirstLines", "false", "StoreFirstLines", "0"},
        {"SetStoreLastLines", "FALSE", "ReadLastLines", "0"},
        {"SetStoreSpeckleToMem", "false", "MemStore", "0"},
        {"SetExposureTimeStandardImage", "0.0001", "ExposureTimeStandardImage", nullptr},
        {"SetExpTimeSubArray", "5000", "ExposureTimePerSubArray", nullptr},
        {"SetExpTimeLineSpeckle", "100", "ReadOutTimeSpeckle", nullptr},
        {"SetAutoGrabNumberOfImages", "1000000", "AutoGrabNumberOfImages", nullptr},
        {"SetHeightSubArray", "4100", "HeightSubArray", nullptr},
        {"ChangeTemperatureSetPoint", "-10", "SetPoint", "-10.000000"},
        {"ChangeTemperatureSetPoint", "-25", "SetPoint", "-25.000000"},
        {"ChangeTemperatureSetPoint", "75", "SetPoint", nullptr},
    };
    for (const Case& c : cases) {
        const std::string before = settings.GetKeyText(c.key);
        bool stopped = false;
        const std::string failure = RunLine(c.command, {c.value}, stopped);
        const std::string what = std::string(c.command) + " " + c.value;
        EXPECT_FALSE(stopped) << what;
        if (c.stored) {
            EXPECT_EQ(failure, "") << what;
            EXPECT_EQ(queued_line::Text(*engine, std::string("GetSettings1 ") + c.key), c.stored) << what;
        } else {
            EXPECT_NE(failure.find("lies outside its domain"), std::string::npos) << what << ": " << failure;
            EXPECT_EQ(settings.GetKeyText(c.key), before) << what;
        }
    }
}

// A form whose line time for a declination is the sky's drift at 750 mm
// and 9 um pixels, or far beyond the longest line time past 80 degrees.
class DeclinationWorld : public Anything {
public:
    std::vector<std::string> handed;
    bool Setter(const std::string& c, const script::ArgumentValue& value) override
    {
        handed.push_back(c + " " + core::FormatPlain(value.number));
        return true;
    }
    std::optional<long double> DerivedValue(const std::string& command, long double value) override
    {
        if (command == "SetDeclinationAndCalcSecPerLine" && value > 80)
            return 5000;
        return Anything::DerivedValue(command, value);
    }
};

// A new declination sets the line time by the settings form's rule, checked
// against the line time's range before anything changes.
TEST_F(ArgumentDomains, ADeclinationGivenWithThePositionSetsTheLineTime)
{
    DeclinationWorld form;
    exe.Ports.Form = &form;
    Sett1 = &settings;
    settings.RightAscensionBegin = 1;
    bool stopped = false;
    EXPECT_EQ(RunLine("SetRaDecTimeDate2", {"10", "60"}, stopped), "");
    EXPECT_EQ(form.handed, std::vector<std::string>{"SetDeclinationAndCalcSecPerLine 60"});
    EXPECT_EQ(settings.RightAscensionBegin, 10.0);
    // A line time outside its range: the line fails, nothing changes.
    form.handed.clear();
    const std::string failure = RunLine("SetRaDecTimeDate2", {"20", "85"}, stopped);
    Sett1 = nullptr;
    EXPECT_FALSE(stopped);
    EXPECT_NE(failure.find("would set the seconds per line to 5000"), std::string::npos) << failure;
    EXPECT_TRUE(form.handed.empty());
    EXPECT_EQ(settings.RightAscensionBegin, 10.0);
}

// A wait for a moment further off than the longest wait is refused when
// its line starts; the file goes on.
TEST_F(ArgumentDomains, WaitsBeyondTheLongestAreRefusedAtTheirStart)
{
    bool stopped = false;
    std::string failure = RunLine("WaitUntilDateTimeReached", {"12/31/2099", "00:00:00"}, stopped);
    EXPECT_FALSE(stopped);
    EXPECT_NE(failure.find("lies further off than the longest wait (30 days), nothing is waited for"), std::string::npos)
        << failure;
    EXPECT_TRUE(world.calls.empty());
    EXPECT_EQ(core::InterpreterBusy, 0);
    // The same of the synchronised wait, on the program clock.
    core::TimeDate clock;
    core::MainTimeDate = &clock;
    failure = RunLine("WaitDTime_Sync2", {"12/31/2099", "00:00:00"}, stopped);
    core::MainTimeDate = nullptr;
    EXPECT_FALSE(stopped);
    EXPECT_NE(failure.find("lies further off than the longest wait (30 days), nothing is waited for"), std::string::npos)
        << failure;
    EXPECT_EQ(core::InterpreterBusy, 0);
}

} // namespace
