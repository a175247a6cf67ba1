// Automation objects from scripts: the methods of the Variant branch against
// a recording object, and the telescope and focuser sets against an
// Alpaca-like device server on loopback (tests/script/alpaca_simulator.h).
#include "script/automation_methods.h"
#include "script/exe_com.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <thread>

#include "core/script_host.h"
#include "script/alpaca_object_qt.h"
#include "script/object_resolver_qt.h"
#include "script/script_wait.h"
#include "script/variants.h"
#include "tests/line_work_scope.h"
#include "tests/script/alpaca_simulator.h"
#include "tests/script/script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script::Variant;

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return app ? *app : *QCoreApplication::instance();
}

// Notes every call with the types and texts of its values.
class RecordingObject : public script::AutomationObject {
public:
    Variant Invoke(const std::string& member, Call kind, const std::vector<Variant>& values) override
    {
        std::string line = member + (kind == Call::Get ? " get" : kind == Call::Put ? " put" : "");
        for (const Variant& v : values)
            line += " " + std::to_string(v.type) + ":" + script::VariantText(v);
        calls.push_back(line);
        if (member == "Fail")
            throw script::ScriptError("the object refused Fail");
        return Variant::Int(static_cast<int>(calls.size()));
    }
    std::string Identifier() const override { return "fake:object"; }
    std::vector<std::string> calls;
};

class FakeResolver : public script::ObjectResolver {
public:
    std::shared_ptr<script::AutomationObject> CreateObject(const std::string& id) override
    {
        if (id != "fake:object")
            throw script::ScriptError("no class registered for " + id);
        return object;
    }
    std::shared_ptr<script::AutomationObject> GetActiveObject(const std::string& id) override { return CreateObject(id); }
    std::shared_ptr<RecordingObject> object = std::make_shared<RecordingObject>();
};

class AutomationObjects : public script_test::ScriptFixture {
protected:
    void SetUp() override
    {
        App();
        ScriptFixture::SetUp();
        script::InstallObjectResolver(&fake);
    }
    void TearDown() override { script::InstallObjectResolver(nullptr); }

    script::TVariantList& Store() { return dynamic_cast<script::TVariantList&>(*engine->Variants); }
    // Runs one line as an automation client does: a line that failed (what
    // the object or the device refused or failed at) reaches the client as
    // an exception with the line's failure.
    std::string Run(const std::string& line)
    {
        std::string result = queued_line::Text(*engine, line);
        if (!engine->ExecutedFailure.empty())
            throw script::ScriptError(engine->ExecutedFailure);
        return result;
    }

    FakeResolver fake;
};

TEST_F(AutomationObjects, ValuesReachTheObjectAsThePartsOfTheLineSay)
{
    Run("Variant o");
    EXPECT_EQ(Run("o CreateObject fake:object"), "fake:object");
    EXPECT_EQ(Store().GetType("o"), script::kVtDispatch);
    EXPECT_EQ(Store().GetString("o"), "");
    Run("Variant n");
    Run("n SetIntValue 3");
    struct Case {
        const char* line;
        const char* result;
        const char* call;
    };
    const Case cases[] = {
        // A literal reaches the object as a wide text; a number needs a Variant.
        {"o OleProcedure1 Foo 3", "3", "Foo 8:3"},
        {"o OleProcedure1 Foo n", "n", "Foo 3:3"},
        // Exec sends the text its token gave: a Variant's name.
        {"o Exec1 Foo n", "3", "Foo 8:n"},
        {"o OleProcedure0 Bar", "Bar", "Bar"},
        {"o OleProcedure2 Foo 1 n", "n", "Foo 8:1 3:3"},
        {"o OlePropertyGet0 Name", "6", "Name get"},
        {"o OlePropertySet1Int Speed 7", "7", "Speed put 3:7"},
        {"o OlePropertySet1 Flag TrueVariant", "TrueVariant", "Flag put 11:-1"},
        {"o OleFunction2Double Slew 1.5 n", "Temp6", "Slew 5:1.5 5:3"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.line), c.result) << c.line;
        EXPECT_EQ(fake.object->calls.back(), c.call) << c.line;
    }
    // OleFunction2Double left its value Variants converted to reals.
    EXPECT_EQ(Store().GetType("n"), script::kVtR8);
    EXPECT_EQ(Run("o SetRaDecTimeDate0"), "o");
}

// A member's values are read without a change to the store before its call:
// a line broken off at the call and run again would make each change twice.
// Literals make no Variant; the conversion to reals happens once the call
// has been answered, and not at all when the object refused it.
TEST_F(AutomationObjects, AMembersValuesChangeNothingBeforeItsCall)
{
    Run("Variant o");
    Run("o CreateObject fake:object");
    Run("Variant n");
    Run("n SetIntValue 3");
    const struct {
        const char* line;
        bool fails;
        int typeOfN;  // n's type after the line
    } cases[] = {
        {"o OleProcedure2 SlewToCoordinates 5 10", false, script::kVtI4},
        {"o OleProcedure2Double SlewToCoordinates 5 10", false, script::kVtI4},
        {"o OlePropertySet1Int Speed 7", false, script::kVtI4},
        {"o OleFunction2Double Fail 1.5 n", true, script::kVtI4},
        {"o OleProcedure2Double Fail n 2", true, script::kVtI4},
        {"o OleProcedure2Double Slew n 2", false, script::kVtR8},
    };
    for (const auto& c : cases) {
        const int count = Store().Count();
        bool failed = false;
        try {
            Run(c.line);
        } catch (const script::ScriptError&) {
            failed = true;
        }
        EXPECT_EQ(failed, c.fails) << c.line;
        EXPECT_EQ(Store().Count(), count) << c.line;
        EXPECT_EQ(Store().GetType("n"), c.typeOfN) << c.line;
    }
    // A read of the store's size makes nothing either.
    const std::string count = Run("o GetVariantCount");
    EXPECT_EQ(Run("o GetVariantCount"), count);
}

TEST_F(AutomationObjects, ResultsLandInTemporariesNamedByTheEvaluationCount)
{
    Run("Variant o");
    Run("o CreateObject fake:object");
    const std::string line = "stringcat o OleFunction0 A o OleFunction0 B";
    const std::string first = Run(line);
    // stringcat 1, o 2, OleFunction0 3, A 4: the call happens at count 4.
    EXPECT_EQ(first, "Temp4Temp7");
    EXPECT_EQ(Store().GetString("Temp4"), "1");
    EXPECT_EQ(Store().GetString("Temp7"), "2");
    const int count = Store().Count();
    EXPECT_EQ(Run(line), first);  // run again: the same names, overwritten
    EXPECT_EQ(Store().Count(), count);
    EXPECT_EQ(Store().GetString("Temp4"), "3");
    // An assignment keeps the typed result.
    Run("Variant r");
    Run("r = o OleFunction0 C");
    EXPECT_EQ(Store().GetType("r"), script::kVtI4);
}

TEST_F(AutomationObjects, FailuresEndTheLineAndKeepTheReceiver)
{
    Run("Variant o");
    Run("o CreateObject fake:object");
    EXPECT_THROW(Run("o CreateObject nothing.here"), script::ScriptError);
    EXPECT_EQ(Store().GetType("o"), script::kVtDispatch);
    EXPECT_THROW(Run("o OleProcedure0 Fail"), script::ScriptError);
    // A Variant holding no object.
    Run("Variant t = text");
    EXPECT_THROW(Run("t OleProcedure0 Foo"), script::ScriptError);
    // The telescope set before InitTelescopeFunctions0: the object goes to
    // an extra Variant, and connecting finds a text in MyTelescope1.
    EXPECT_EQ(Run("o CreateTelescope1 fake:object"), "fake:object");
    EXPECT_THROW(Run("o ConnectTelescope0"), script::ScriptError);
}

// What an object refuses or fails at fails its line of a command file, and
// the file goes on: a member name that is a number, a slew to no number, a
// focuser position that is no whole number, an object that fails the call.
TEST_F(AutomationObjects, RefusalsFailTheirLineAndTheFileGoesOn)
{
    Program({"Variant o", "o CreateObject fake:object", "Variant t", "t InitTelescopeFunctions0",
             "t CreateTelescope1 fake:object", "o OlePropertyGet0 1,5", "o OleProcedure0 Fail",
             "t SlewTelescope2 abc 20", "t MoveAFocuser1 12.5", "var after = 1", "end"});
    RunToEnd();
    EXPECT_EQ(engine->FailedLines, 4) << LastErrors(6);
    EXPECT_EQ(engine->VariableValue("after"), "1");
    EXPECT_EQ(Store().GetType("o"), script::kVtDispatch);
}

TEST_F(AutomationObjects, AMemberNameThatIsANumberIsRefusedBeforeAnythingIsSent)
{
    Run("Variant o");
    Run("o CreateObject fake:object");
    // Unquoted, a name that a Variant or variable also has gives its value.
    Run("Variant Position = 12");
    Run("var Speed = 2.5");
    const size_t calls = fake.object->calls.size();
    for (const char* line : {"o OlePropertyGet0 Position", "o OleFunction1 Speed 1", "o Exec0 7",
                             "o OlePropertySet1Int -3 4", "o OleProcedure0 1,5"}) {
        try {
            Run(line);
            ADD_FAILURE() << line;
        } catch (const script::ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find("is a number: quote member names"), std::string::npos)
                << line << ": " << error.what();
        }
    }
    EXPECT_EQ(fake.object->calls.size(), calls);
    // Quoted, the name goes as it stands.
    Run("o OlePropertyGet0 \"Position\"");
    EXPECT_EQ(fake.object->calls.back(), "Position get");
    Run("o OleFunction1 \"Speed\" 1");
    EXPECT_EQ(fake.object->calls.back(), "Speed 8:1");
}

TEST_F(AutomationObjects, ASlewWithNoNumberSendsNothing)
{
    Run("Variant t");
    Run("t InitTelescopeFunctions0");
    Run("t CreateTelescope1 fake:object");
    Run("t SlewTelescope2 5,5 20");
    EXPECT_EQ(fake.object->calls.back(), "SlewToCoordinates 5:5.5 5:20");
    const size_t calls = fake.object->calls.size();
    for (const char* line : {"t SlewTelescope2 abc 20", "t SlewTelescope2 6 north"}) {
        try {
            Run(line);
            ADD_FAILURE() << line;
        } catch (const script::ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find("is no number; nothing was sent"), std::string::npos);
        }
    }
    // A position is a decimal whole number: the hexadecimal forms the
    // number reader takes elsewhere would move the focuser to 16.
    for (const char* line : {"t MoveAFocuser1 12.5", "t MoveAFocuser1 x10", "t MoveAFocuser1 $10", "t MoveAFocuser1 0x10"})
        EXPECT_THROW(Run(line), script::ScriptError) << line;
    EXPECT_EQ(fake.object->calls.size(), calls);
    EXPECT_EQ(Store().GetString("RaVariant"), "5.5");
}

class AlpacaDevices : public AutomationObjects {
protected:
    void SetUp() override
    {
        AutomationObjects::SetUp();
        std::filesystem::create_directories(folder + "set");
        resolver = std::make_unique<ProgramObjectResolver>(folder);
        script::InstallObjectResolver(resolver.get());
        lineWork = std::make_unique<test_support::LineWorkScope>();
    }
    void TearDown() override
    {
        lineWork.reset();
        AutomationObjects::TearDown();
    }
    void WriteLog(const std::string& name)
    {
        std::ofstream out(test_support::OutputFolder("automation_objects") + name + ".txt");
        for (const std::string& line : simulator.Log())
            out << line << "\n";
    }
    std::unique_ptr<ProgramObjectResolver> resolver;
    test_support::AlpacaSimulator simulator;
    // A device call is its line's timed work, as in the program.
    std::unique_ptr<test_support::LineWorkScope> lineWork;
};

TEST_F(AlpacaDevices, TheTelescopeConnectsAndSlews)
{
    for (const std::string& line : {std::string("Variant t"), std::string("t InitTelescopeFunctions0"),
                                    "t CreateTelescope1 " + simulator.Base("telescope"),
                                    std::string("t ConnectTelescope0"), std::string("t SlewTelescope2 5.5 20")})
        Run(line);
    WriteLog("telescope");
    EXPECT_EQ(simulator.Calls(), (std::vector<std::string>{
                                     "PUT /api/v1/telescope/0/connected Connected=True",
                                     "PUT /api/v1/telescope/0/slewtocoordinates RightAscension=5.5&Declination=20",
                                 }));
    EXPECT_EQ(Run("MyTelescope1 OlePropertyGet0 Name"), "Simulated mount");
    EXPECT_EQ(Run("MyTelescope1 OlePropertyGet0 RightAscension"), "5.5");
}

TEST_F(AlpacaDevices, TheFocuserLinksAndMovesThroughAnAlias)
{
    std::ofstream(folder + "set/automation.ini") << "[ProgIDs]\r\nSite.Focuser=" << simulator.Base("focuser") << "\r\n";
    for (const char* line : {"Variant f", "f CreateAFocuser1 Site.Focuser", "f LinkAFocuser0", "f MoveAFocuser1 1234"})
        Run(line);
    WriteLog("focuser");
    EXPECT_EQ(simulator.Calls(), (std::vector<std::string>{"PUT /api/v1/focuser/0/connected Connected=True",
                                                           "PUT /api/v1/focuser/0/move Position=1234"}));
    EXPECT_EQ(Run("f OlePropertyGet0 Connected"), "-1");
    const Variant linked = queued_line::ToVariant(*engine, "f OleFunction0 Halt");  // a method without a Value
    EXPECT_EQ(linked.type, script::kVtEmpty);
}

TEST_F(AlpacaDevices, DeviceErrorsRaiseTheirText)
{
    std::ofstream(folder + "set/automation.ini") << "[Automation]\r\nCallTimeoutSeconds=1\r\n";
    Run("Variant t");
    // Before Connected the device refuses.
    Run("t CreateATelescope1 " + simulator.Base("telescope"));
    struct Case {
        test_support::AlpacaSimulator::Mode mode;
        const char* text;
    };
    const Case cases[] = {
        {test_support::AlpacaSimulator::Mode::Normal, "Not connected (Alpaca error 1031"},
        {test_support::AlpacaSimulator::Mode::ErrorNumber, "Target outside limits (Alpaca error 1025"},
        {test_support::AlpacaSimulator::Mode::NoJson, "answered no JSON"},
        {test_support::AlpacaSimulator::Mode::Silent, "gave no answer within 1 s"},
    };
    for (const Case& c : cases) {
        simulator.SetMode(c.mode);
        try {
            Run("t OleProcedure0 AbortSlew");
            ADD_FAILURE() << c.text;
        } catch (const script::ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(c.text), std::string::npos) << error.what();
        }
    }
    simulator.SetMode(test_support::AlpacaSimulator::Mode::Normal);
    EXPECT_THROW(Run("t OleProcedure1 AbortSlew 1"), script::ScriptError);  // a method the table gives no values
    WriteLog("errors");

    // Nobody listening: the probe of CreateObject fails, the receiver keeps its object.
    int closedPort;
    {
        test_support::AlpacaSimulator gone;
        closedPort = gone.Port();
    }
    try {
        Run("t CreateATelescope1 alpaca:http://127.0.0.1:" + std::to_string(closedPort) + "/api/v1/telescope/0");
        ADD_FAILURE();
    } catch (const script::ScriptError& error) {
        EXPECT_NE(std::string(error.what()).find("not reached"), std::string::npos) << error.what();
    }
    EXPECT_EQ(Store().GetType("t"), script::kVtDispatch);
    EXPECT_THROW(Run("t CreateATelescope1 alpaca:ftp://x/api/v1/telescope/0"), script::ScriptError);
}

// The end of the program breaks off a call to a device that never answers:
// the call fails at once, naming its break-off, not after its time-out.
TEST_F(AlpacaDevices, ACallToASilentDeviceLeavesTheProgramFreeAndTheEndBreaksItOff)
{
    std::ofstream(folder + "set/automation.ini") << "[Automation]\r\nCallTimeoutSeconds=300\r\n";
    Run("Variant t");
    Run("List l");
    Run("t CreateATelescope1 " + simulator.Base("telescope"));
    simulator.SetMode(test_support::AlpacaSimulator::Mode::Silent);
    // The line is its caller's as a client's is: it waits as timed work.
    bool ran = false;
    script::LineQueue::Ask({"client", "l Push t OleFunction0 AbortSlew",
                            [&](const script::LineQueue::Step& step) {
                                engine->EvaluateToText(step, "l Push t OleFunction0 AbortSlew");
                                ran = !script::LineQueue::RunsAgain();
                                return script::LineQueue::Then{};
                            },
                            {}});
    EXPECT_FALSE(ran);
    EXPECT_TRUE(script::LineQueue::HeldForTimedWork());
    // Reads are answered beside it.
    std::string read;
    script::LineQueue::AnswerAtOnce({"reader", "l Count", [&](const script::LineQueue::Step& step) {
                                         read = engine->EvaluateToText(step, "l Count");
                                         return script::LineQueue::Then{};
                                     },
                                     {}});
    QElapsedTimer waited;
    waited.start();
    while (read.empty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(read, "0");
    // The program's end breaks the call off: the line does not run again
    // and nothing after the call acted.
    core::SetSessionEnding(true);
    script::CloseWaits();
    while (script::LineQueue::HeldForTimedWork() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(script::LineQueue::HeldForTimedWork());
    EXPECT_FALSE(ran);
    // A call of a line that still runs after the end was asked (the end's
    // own routine) is not sent: it fails at once as broken off.
    const std::size_t sent = simulator.Log().size();
    std::string failure;
    script::LineQueue::AnswerAtOnce({"end", "t OleProcedure0 AbortSlew", [&](const script::LineQueue::Step& step) {
                                         try {
                                             engine->EvaluateToText(step, "t OleProcedure0 AbortSlew");
                                             failure = engine->ExecutedFailure;
                                         } catch (const script::ScriptError& error) {
                                             failure = error.what();
                                         }
                                         return script::LineQueue::Then{};
                                     },
                                     {}});
    while (failure.empty() && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_NE(failure.find(script::kLineBrokenOff), std::string::npos) << failure;
    EXPECT_EQ(simulator.Log().size(), sent);
    core::SetSessionEnding(false);
    script::LineQueue::Reset();
    lineWork.reset();
    lineWork = std::make_unique<test_support::LineWorkScope>();
    EXPECT_EQ(Run("l Count"), "0");
    simulator.SetMode(test_support::AlpacaSimulator::Mode::Normal);
}

// A slow ramp of the cooler and an SNTP cycle are their line's timed work,
// as an image is: a device call after one in the same line breaks the line
// off, and it runs again once the answer has come and the ramp or cycle has
// ended, which is started once and whose failure fails the line. The
// program's end ends the ramp or cycle where it stands.
class TimedRows final : public script::ExeComCoolerRamps, public script::ExeComSntp {
public:
    bool Start(std::function<void(const std::string&)> told)
    {
        ++started;
        ended = std::move(told);
        return true;
    }
    bool CoolDownSlowly(std::function<void(const std::string&)> told) override { return Start(std::move(told)); }
    bool WarmUpSlowly(std::function<void(const std::string&)> told) override { return Start(std::move(told)); }
    void EndRamp() override { End(); }
    bool GetTime(std::function<void(const std::string&)> told) override { return Start(std::move(told)); }
    void EndTime() override { End(); }
    void End()
    {
        ++endedHere;
        ended = nullptr;
    }
    void SetFlag(const std::string&, int) override {}
    int SetWriteOffsetFileAtLine(int lines) override { return lines; }
    bool LoadSettings(const std::string&) override { return true; }
    bool LoadServers(const std::string&) override { return true; }

    int started = 0;
    int endedHere = 0;
    std::function<void(const std::string&)> ended;
};

TEST_F(AlpacaDevices, ALineBrokenOffAfterARampOrAnSntpCycleRunsAgainOnceItHasEnded)
{
    for (const std::string& line : {std::string("Variant t"), std::string("t InitTelescopeFunctions0"),
                                    "t CreateTelescope1 " + simulator.Base("telescope"),
                                    std::string("t ConnectTelescope0")})
        Run(line);
    TimedRows rows;
    script::ExeComPorts ports;
    ports.Ramps = &rows;
    ports.Sntp = &rows;
    script::TExeCom commands(engine.get(), ports);
    script::CommandExecutor* const before = engine->ExeCom;
    engine->ExeCom = &commands;
    struct Case {
        const char* row;
        const char* failure;  // what the work's end tells ("" none)
        bool endAsked;        // the program's end comes while it runs
        const char* lineFails;  // in the line's failure ("" it does not fail)
    };
    const Case cases[] = {
        {"CoolDownSlowly", "", false, ""},
        {"WarmUpSlowly", "the cooler took no command", false, "WarmUpSlowly, line"},
        {"GetSNTPTime", "", false, ""},
        {"GetSNTPTime", "no server answered: 127.0.0.1", false, "the cycle got no time: no server answered"},
        {"CoolDownSlowly", "", true, script::kLineBrokenOff},
        {"GetSNTPTime", "", true, script::kLineBrokenOff},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.row) + (c.endAsked ? " ended" : "") + " " + c.failure);
        rows = {};
        const std::size_t sent = simulator.Log().size();
        const std::string name = "v" + std::to_string(n++);
        const std::string line = "var " + name + " = stringcat " + c.row + " MyTelescope1 OlePropertyGet0 Name";
        int passes = 0;
        bool ran = false;
        std::string failure;
        script::LineQueue::Ask({"client", line,
                                [&](const script::LineQueue::Step& step) {
                                    ++passes;
                                    try {
                                        engine->EvaluateToText(step, line);
                                        failure = engine->ExecutedFailure;
                                    } catch (const script::ScriptError& error) {
                                        failure = error.what();
                                    }
                                    ran = !script::LineQueue::RunsAgain();
                                    return script::LineQueue::Then{};
                                },
                                {}});
        // The call is answered; the line waits on for the ramp or cycle.
        QElapsedTimer waited;
        waited.start();
        while (simulator.Log().size() == sent && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int turn = 0; turn < 20; ++turn)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(ran);
        EXPECT_TRUE(script::LineQueue::HeldForTimedWork());
        ASSERT_TRUE(rows.ended);
        if (c.endAsked) {
            core::SetSessionEnding(true);
            script::CloseWaits();
        } else {
            rows.ended(c.failure);
        }
        while (script::LineQueue::HeldForTimedWork() && waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        EXPECT_FALSE(script::LineQueue::HeldForTimedWork());
        EXPECT_EQ(rows.started, 1);
        EXPECT_EQ(rows.endedHere, c.endAsked ? 1 : 0);
        EXPECT_EQ(simulator.Log().size(), sent + 1) << "the call is sent once";
        if (c.endAsked) {
            EXPECT_FALSE(ran);
            core::SetSessionEnding(false);
            script::LineQueue::Reset();
            lineWork.reset();
            lineWork = std::make_unique<test_support::LineWorkScope>();
            continue;
        }
        EXPECT_TRUE(ran);
        EXPECT_EQ(passes, 2);
        // The row's value (a ramp's temperature: none without a cooler) and
        // the answer.
        EXPECT_EQ(engine->VariableValue(name), std::string(c.row == std::string("GetSNTPTime") ? c.row : "") +
                                                   "Simulated mount");
        if (*c.lineFails == 0)
            EXPECT_EQ(failure, "");
        else
            EXPECT_NE(failure.find(c.lineFails), std::string::npos) << failure;
    }
    engine->ExeCom = before;
}

// A call that cannot be its line's timed work (its caller takes the
// line's value at once, no line waits for work here) is not sent: the line
// fails at once saying why, and nothing waits on this thread.
TEST_F(AlpacaDevices, ACallThatCannotBeItsLinesTimedWorkIsNotSent)
{
    Run("Variant t");
    Run("t CreateATelescope1 " + simulator.Base("telescope"));
    simulator.SetMode(test_support::AlpacaSimulator::Mode::Silent);
    const std::size_t sent = simulator.Log().size();
    const std::string line = "t OleProcedure0 Unpark";
    struct Case {
        const char* name;
        std::function<std::string()> run;
        const char* why;
    };
    const auto failureOf = [&](const script::LineQueue::Step& step) {
        try {
            engine->EvaluateToText(step, line);
            return engine->ExecutedFailure;
        } catch (const script::ScriptError& error) {
            return std::string(error.what());
        }
    };
    const Case cases[] = {
        {"a value taken at once",
         [&] {
             std::string failure = "unanswered";
             script::LineQueue::AnswerAtOnce({"reader", line, [&](const script::LineQueue::Step& step) {
                                                  failure = failureOf(step);
                                                  return script::LineQueue::Then{};
                                              },
                                              {}});
             QElapsedTimer waited;
             waited.start();
             while (failure == "unanswered" && waited.elapsed() < 30000)
                 QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
             return failure;
         },
         "its caller takes the line's value at once"},
        {"no line waiting for work",
         [&] {
             lineWork.reset();
             std::string failure;
             try {
                 Run(line);
             } catch (const script::ScriptError& error) {
                 failure = error.what();
             }
             lineWork = std::make_unique<test_support::LineWorkScope>();
             return failure;
         },
         "no line waits for it as timed work here"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string failure = c.run();
        EXPECT_NE(failure.find("cannot wait here: " + std::string(c.why)), std::string::npos) << failure;
        EXPECT_NE(failure.find("nothing was sent"), std::string::npos) << failure;
        EXPECT_FALSE(script::LineQueue::HeldForTimedWork());
    }
    EXPECT_EQ(simulator.Log().size(), sent);
    simulator.SetMode(test_support::AlpacaSimulator::Mode::Normal);
}

// What reaches a device: only requests it can take, built from checked
// parts; and every answer read as it is, framed and shaped as the standard
// says or refused. Each row runs one line against the loopback device.
TEST_F(AlpacaDevices, OnlyWhatADeviceCanTakeIsSentAndEveryAnswerIsReadRight)
{
    // A device that keeps its connection open would otherwise hold a call this long.
    std::ofstream(folder + "set/automation.ini") << "[Automation]\r\nCallTimeoutSeconds=30\r\n";
    const std::string telescope = simulator.Base("telescope");
    for (const std::string& line : {std::string("Variant t"), std::string("t InitTelescopeFunctions0"),
                                    "t CreateATelescope1 " + telescope, std::string("t ConnectATelescope0"),
                                    std::string("Variant f"), "f CreateAFocuser1 " + simulator.Base("focuser"),
                                    std::string("f LinkAFocuser0"), std::string("var big = mul 1e300 1e300")})
        Run(line);
    Store().SetVariant("m", Variant::WideText("rightascension HTTP/1.1\r\nX-Injected: yes\r\nX-Rest:"));
    Store().SetVariant("idv", Variant::WideText(telescope + " HTTP/1.1\r\nX-Injected: yes\r\nX-Rest:"));
    Store().SetVariant("inf", Variant::Real(std::numeric_limits<double>::infinity()));
    const std::string origin = "alpaca:http://127.0.0.1:" + std::to_string(simulator.Port());

    struct Case {
        std::string line;
        // The device's answers: its own (""), its own on a connection it
        // keeps open ("keep-alive", "chunked"), or this body.
        std::string answer;
        // "= " and the line's result, or a part of the raised message.
        std::string outcome;
        std::vector<std::string> requests;  // what reached the device
    };
    const std::string ra = "GET /api/v1/telescope/0/rightascension ";
    const std::string ok = R"("ErrorNumber":0,"ErrorMessage":"")";
    const Case cases[] = {
        // Member names: letters and digits, or nothing is sent.
        {"t OlePropertyGet0 \"rightascension HTTP/1.1\"", "",
         "member name \"rightascension HTTP/1.1\" is no Alpaca member name", {}},
        {"t OlePropertyGet0 m", "", "member name \"rightascension HTTP/1.1\\r\\nX-Injected: yes\\r\\nX-Rest:\" is no",
         {}},
        {"t OlePropertyGet0 \"../../../management/v1/configureddevices\"", "", "is no Alpaca member name", {}},
        {"t OlePropertyGet0 \"RightAscension\"", "", "= 5.5", {ra}},
        // Identifiers: host, port and path checked, not pasted; the receiver keeps its device.
        {"t CreateATelescope1 idv", "", "no class registered for " + telescope + " HTTP/1.1\\r\\n", {}},
        {"t CreateATelescope1 \"" + telescope + "?x=1\"", "", "a user, query or fragment", {}},
        {"t CreateATelescope1 \"alpaca:http://u@127.0.0.1:" + std::to_string(simulator.Port()) +
             "/api/v1/telescope/0\"",
         "", "a user, query or fragment", {}},
        {"t CreateATelescope1 \"" + origin + "/api/v1/telescope/0%2F..%2F..%2Fmanagement\"", "",
         "the device number \"0%2F..%2F..%2Fmanagement\" is no whole number", {}},
        {"t CreateATelescope1 \"" + origin + "/api/v1/tele%0D%0Ascope/0\"", "", "the device type", {}},
        {"t CreateATelescope1 \"alpaca:http://127.0.0.1:0/api/v1/telescope/0\"", "", "the port 0 is outside 1-65535",
         {}},
        // Slews outside the sky or to no finite place, and other impossible values.
        {"t SlewATelescope2 1e999 20", "", "right ascension \"1e999\" is no finite number; nothing was sent", {}},
        {"t SlewATelescope2 5 -1e400", "", "declination \"-1e400\" is no finite number; nothing was sent", {}},
        {"t SlewATelescope2 big 10", "", "slew refused: the right ascension", {}},
        {"t SlewATelescope2 30 100", "", "right ascension \"30\" is outside [0, 24) h; nothing was sent", {}},
        {"t SlewATelescope2 24 0", "", "is outside [0, 24) h", {}},
        {"t SlewATelescope2 5 100", "", "declination \"100\" is outside [-90, 90] degrees; nothing was sent", {}},
        {"t SlewATelescope2 23.5 -90", "", "= t",
         {"PUT /api/v1/telescope/0/slewtocoordinates RightAscension=23.5&Declination=-90"}},
        {"t OleProcedure2 SlewToCoordinates 30 20", "",
         "RightAscension \"30\" of SlewToCoordinates is outside [0, 24)", {}},
        {"t OleProcedure2 SlewToCoordinates inf 20", "", "RightAscension \"INF\" of SlewToCoordinates is no finite",
         {}},
        {"t OleProcedure2 PulseGuide 0 -5", "", "Duration \"-5\" of PulseGuide is outside [0, 2147483647] ms", {}},
        {"t OleProcedure2 MoveAxis 0 inf", "", "Rate \"INF\" of MoveAxis is no finite number", {}},
        {"t OlePropertySet1 TargetDeclination 91", "", "TargetDeclination \"91\" of TargetDeclination is outside",
         {}},
        {"f OleProcedure1 Move 12.5", "", "Position \"12.5\" of Move is no whole number", {}},
        {"f OleProcedure1 Move inf", "", "is no finite number", {}},
        // Whole answers on a connection the device keeps open.
        {"t OlePropertyGet0 \"RightAscension\"", "keep-alive", "= 5.5", {ra}},
        {"t OlePropertyGet0 \"Name\"", "chunked", "= Simulated mount", {"GET /api/v1/telescope/0/name "}},
        {"f MoveAFocuser1 100", "chunked", "= f", {"PUT /api/v1/focuser/0/move Position=100"}},
        // Answers not of the standard's shape fail, naming the member and what was wrong.
        {"t OlePropertyGet0 \"RightAscension\"", R"({"Value":5.5,"ErrorNumber":"none","ErrorMessage":""})",
         "ErrorNumber \"none\" is no whole number", {ra}},
        {"t OlePropertyGet0 \"RightAscension\"", R"({"Value":5.5})",
         "to RightAscension of " + telescope + ": ErrorNumber is missing", {ra}},
        {"t OlePropertyGet0 \"RightAscension\"", R"({"Value":{"Hours":5.5},)" + ok + "}",
         "Value {\"Hours\":5.5} is a JSON object", {ra}},
        {"t OlePropertyGet0 \"RightAscension\"", R"({"Value":"5.5",)" + ok + "}", "Value \"5.5\" is no number", {ra}},
        {"t OlePropertyGet0 \"RightAscension\"", "{" + ok + "}", "the property read gave no Value", {ra}},
        {"t OlePropertyGet0 \"Connected\"", R"({"Value":1,)" + ok + "}", "Value 1 is no Boolean",
         {"GET /api/v1/telescope/0/connected "}},
        {"t OleProcedure0 AbortSlew", R"({"ErrorNumber":0,"ErrorMessage":7})", "ErrorMessage 7 is no text",
         {"PUT /api/v1/telescope/0/abortslew "}},
        {"t OleProcedure0 AbortSlew", "{" + ok + "}", "= AbortSlew", {"PUT /api/v1/telescope/0/abortslew "}},
    };
    using Simulator = test_support::AlpacaSimulator;
    for (const Case& c : cases) {
        const bool own = c.answer.empty() || c.answer == "keep-alive" || c.answer == "chunked";
        simulator.SetMode(own ? Simulator::Mode::Normal : Simulator::Mode::Canned);
        simulator.SetCanned(own ? "" : c.answer);
        simulator.SetFraming(c.answer == "keep-alive" ? Simulator::Framing::KeepAlive
                             : c.answer == "chunked"  ? Simulator::Framing::ChunkedKeepAlive
                                                      : Simulator::Framing::Close);
        simulator.ClearLog();
        const bool succeeds = c.outcome.rfind("= ", 0) == 0;
        try {
            const std::string result = Run(c.line);
            EXPECT_TRUE(succeeds) << c.line << " gave " << result;
            EXPECT_EQ("= " + result, c.outcome) << c.line;
        } catch (const script::ScriptError& error) {
            EXPECT_FALSE(succeeds) << c.line << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.outcome), std::string::npos) << c.line << ": " << error.what();
        }
        EXPECT_EQ(simulator.Requests(), c.requests) << c.line;
        EXPECT_EQ(Store().GetType("t"), script::kVtDispatch) << c.line;
    }
    WriteLog("checked");
}

TEST(AlpacaReplies, BodiesPlainOrChunkedAndTheirFailures)
{
    struct Case {
        const char* reply;
        const char* text;   // the Value's text, or
        const char* error;  // a part of the raised message
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\n\r\n{\"Value\":5.5,\"ErrorNumber\":0}", "5.5", nullptr},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n10\r\n{\"Value\":true,\"E\r\nb\r\nrrorNumber\"\r\n4\r\n:0}\n\r\n0\r\n\r\n",
         "-1", nullptr},
        {"HTTP/1.1 200 OK\r\n\r\n{\"Value\":\"Simulated mount\",\"ErrorNumber\":0}", "Simulated mount", nullptr},
        {"HTTP/1.1 200 OK\r\n\r\n{\"ErrorNumber\":0}", "", nullptr},
        {"HTTP/1.1 400 Bad Request\r\n\r\nno such device", nullptr, "answered HTTP 400: no such device"},
        {"HTTP/1.1 200 OK\r\n\r\n{\"ErrorNumber\":1031,\"ErrorMessage\":\"Not connected\"}", nullptr,
         "Not connected (Alpaca error 1031, x)"},
        {"HTTP/1.1 200 OK\r\n\r\n<html>", nullptr, "answered no JSON"},
        {"garbage", nullptr, "gave no HTTP answer"},
        {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFF\r\n{}", nullptr, "answered no JSON"},
    };
    for (const Case& c : cases) {
        try {
            const Variant v = AlpacaReplyValue(QByteArray(c.reply), "http://h/x", "x");
            ASSERT_NE(c.text, nullptr) << c.reply;
            EXPECT_EQ(script::VariantText(v), c.text) << c.reply;
        } catch (const script::ScriptError& error) {
            ASSERT_NE(c.error, nullptr) << c.reply << ": " << error.what();
            EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
        }
    }
}

TEST(AlpacaReplies, AnAnswerEndsWhereItsLengthOrLastChunkSays)
{
    const std::string plain = "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n";
    const std::string chunked = "HTTP/1.1 200 OK\r\ntransfer-encoding: Chunked\r\n\r\n";
    struct Case {
        std::string received;
        qsizetype length;  // -1: more must come
    };
    const Case cases[] = {
        {"HTTP/1.1 200 OK\r\nContent-Len", -1},
        {plain + "{\"Va", -1},
        {plain + "{\"V\":", static_cast<qsizetype>(plain.size()) + 5},
        {plain + "{\"V\":1}HTTP/1.1", static_cast<qsizetype>(plain.size()) + 5},  // a kept-alive connection's next bytes
        {"HTTP/1.1 200 OK\r\n\r\n{\"Value\":1}", -1},  // neither: ends when the device closes
        {chunked + "3\r\nabc\r\n", -1},
        {chunked + "3\r\nabc\r\n0\r\n", -1},
        {chunked + "3\r\nabc\r\n0\r\n\r\n", static_cast<qsizetype>(chunked.size()) + 13},
        {chunked + "3;x=y\r\nabc\r\n0\r\nX-T: 1\r\n\r\nmore", static_cast<qsizetype>(chunked.size()) + 25},
        {chunked + "zz\r\nabc", static_cast<qsizetype>(chunked.size()) + 7},  // no size: whole as it stands
        {chunked + "FFFFFFFFFFFFFFF\r\n{}", -1},
        {"HTTP/1.1 204 No Content\r\n\r\n", 27},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AlpacaReplyLength(QByteArray::fromStdString(c.received)), c.length) << c.received;
}

} // namespace
