// Automation objects from scripts: the methods of the Variant branch against
// a recording object, and the telescope and focuser sets against an
// Alpaca-like device server on loopback (tests/script/alpaca_simulator.h).
#include "script/automation_methods.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <fstream>

#include "script/alpaca_object_qt.h"
#include "script/object_resolver_qt.h"
#include "script/variants.h"
#include "tests/script/alpaca_simulator.h"
#include "tests/script/script_fixture.h"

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
    std::string Run(const std::string& line) { return engine->EvaluateToText(line); }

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
    EXPECT_THROW(Run("t MoveAFocuser1 12.5"), script::ScriptError);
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
    }
    void WriteLog(const std::string& name)
    {
        std::ofstream out(test_support::OutputFolder("automation_objects") + name + ".txt");
        for (const std::string& line : simulator.Log())
            out << line << "\n";
    }
    std::unique_ptr<ProgramObjectResolver> resolver;
    test_support::AlpacaSimulator simulator;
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
    const Variant linked = engine->EvaluateToVariant("f OleFunction0 Halt");  // a method without a Value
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

} // namespace
