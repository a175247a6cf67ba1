// A line broken off at a device call: the engine leaves no trace of the
// broken-off pass, evaluates the line again once the answer is recorded and
// gives the answer as the call's value; a line that did something before
// the call is never broken off (a step whose change comes after its values,
// a message or a List's push of the call's answer, has done nothing yet at
// the call). The device here is an object that breaks
// the line off whenever the line's record allows it.
#include "script/device_calls.h"

#include <gtest/gtest.h>

#include "script/automation_methods.h"
#include "script/variants.h"
#include "tests/script/script_fixture.h"

namespace {

using script::Variant;

// Breaks the pass off where it may (keeping the record to answer into),
// else answers where it stands with -1; a replayed call gives its record.
class LateObject : public script::AutomationObject {
public:
    Variant Invoke(const std::string& member, Call, const std::vector<Variant>&) override
    {
        sent.push_back(member);
        const auto calls = script::RunningLineCalls();
        if (calls) {
            sent.pop_back();
            if (const auto answer = calls->Replay(member))
                return answer->value;
            sent.push_back(member);
        }
        if (calls && calls->MayBreakOff()) {
            waiting = calls;
            throw script::DeviceCallPending{};
        }
        return Variant::Int(-1);
    }
    std::string Identifier() const override { return "late:object"; }

    // The device answers the call that broke the line off.
    void Answer(int value)
    {
        ASSERT_TRUE(waiting);
        script::DeviceAnswer answer;
        answer.request = sent.back();
        answer.value = Variant::Int(value);
        waiting->Record(std::move(answer));
        waiting = nullptr;
    }

    std::vector<std::string> sent;
    std::shared_ptr<script::LineDeviceCalls> waiting;
};

class Resolver : public script::ObjectResolver {
public:
    std::shared_ptr<script::AutomationObject> CreateObject(const std::string&) override { return object; }
    std::shared_ptr<script::AutomationObject> GetActiveObject(const std::string&) override { return object; }
    std::shared_ptr<LateObject> object = std::make_shared<LateObject>();
};

class DeviceCalls : public script_test::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        script::InstallObjectResolver(&resolver);
        queued_line::Text(*engine, "Variant o");
        queued_line::Text(*engine, "o CreateObject late:object");
    }
    void TearDown() override { script::InstallObjectResolver(nullptr); }

    Resolver resolver;
};

TEST_F(DeviceCalls, ABrokenOffLineLeavesNoTraceAndRunsAgainWithTheAnswers)
{
    Program({"var k = 7", "var x = add 1 o OlePropertyGet0 \"Position\"", "var t = stringcat o OlePropertyGet0 \"A\" o OlePropertyGet0 \"B\"",
             "var after = 1"});
    queued_line::Line(*engine);
    const int errors = engine->Errors.Count();
    // Each pass up to the next unanswered call changes nothing: the line
    // stays where it is, nothing is declared, nothing is filed.
    queued_line::Line(*engine);
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_LT(engine->VariableIndex("x"), 0);
    EXPECT_EQ(engine->Errors.Count(), errors);
    EXPECT_EQ(engine->FailedLines, 0);
    resolver.object->Answer(41);
    queued_line::Line(*engine);
    EXPECT_EQ(engine->LineIndex, 2);
    EXPECT_EQ(script::StrToFloatDefQuiet(engine->VariableValue("x"), 0), 42);
    // Two calls in a line: broken off at each in turn, each sent once.
    queued_line::Line(*engine);
    resolver.object->Answer(3);
    queued_line::Line(*engine);
    EXPECT_EQ(engine->LineIndex, 2);
    resolver.object->Answer(4);
    queued_line::Line(*engine);
    EXPECT_EQ(engine->LineIndex, 3);
    EXPECT_EQ(engine->VariableValue("t"), "34");
    EXPECT_EQ(resolver.object->sent, (std::vector<std::string>{"Position", "A", "B"}));
    EXPECT_EQ(engine->Errors.Count(), errors);
}

TEST_F(DeviceCalls, ALineThatDidSomethingBeforeTheCallWaitsWhereItStands)
{
    queued_line::Text(*engine, "var y = 0");
    queued_line::Text(*engine, "Variant v");
    struct Case {
        const char* line;
        bool brokenOff;
        const char* result;  // nullptr: not compared
    };
    const Case cases[] = {
        // A variable stored, a Variant set, a command run before the call:
        // the call is answered where it stands.
        {"stringcat y = 5 o OlePropertyGet0 \"A\"", false, "5-1"},
        {"stringcat v SetString 2 o OlePropertyGet0 \"A\"", false, "2-1"},
        {"stringcat TakeStandardImage o OlePropertyGet0 \"A\"", false, "TakeStandardImage()-1"},
        // A beep answers at once beside an image, but beeps: never twice.
        {"stringcat MessageBeep0 o OlePropertyGet0 \"A\"", false, "MessageBeep0()-1"},
        // What only reads may be evaluated again.
        {"add 1 o OlePropertyGet0 \"A\"", true, nullptr},
        {"stringcat GetTimeNow o OlePropertyGet0 \"A\"", true, nullptr},
        {"stringcat v GetString o OlePropertyGet0 \"A\"", true, "25"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        resolver.object->sent.clear();
        std::string result = queued_line::Text(*engine, c.line);
        EXPECT_EQ(resolver.object->waiting != nullptr, c.brokenOff);
        if (c.brokenOff) {
            resolver.object->Answer(5);
            result = queued_line::Text(*engine, c.line);
        }
        if (c.result != nullptr)
            EXPECT_EQ(result, c.result);
        EXPECT_EQ(resolver.object->sent, std::vector<std::string>{"A"});
    }
}

TEST_F(DeviceCalls, AStepThatChangesAfterItsValuesLetsItsCallBreakTheLineOff)
{
    queued_line::Text(*engine, "List l");
    const int messages = engine->Messages.Count();
    struct Case {
        const char* line;
        const char* result;
    };
    // The message is logged and the entry pushed once, after the answer:
    // the pass broken off at the call had done neither.
    const Case cases[] = {
        {"l Push o OlePropertyGet0 \"A\"", nullptr},
        {"AddMessage2 \"pos\" o OlePropertyGet0 \"A\"", "pos , 5"},
        {"AddMessage stringcat \"at \" o OlePropertyGet0 \"A\"", "at 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        resolver.object->sent.clear();
        queued_line::Text(*engine, c.line);
        ASSERT_NE(resolver.object->waiting, nullptr);
        EXPECT_EQ(queued_line::Text(*engine, "l Count"), "0");
        resolver.object->Answer(5);
        const std::string result = queued_line::Text(*engine, c.line);
        if (c.result != nullptr) {
            EXPECT_EQ(result, c.result);
        }
        EXPECT_EQ(resolver.object->sent, std::vector<std::string>{"A"});
        if (c.result == nullptr) {
            EXPECT_EQ(queued_line::Text(*engine, "l Count"), "1");
            EXPECT_EQ(queued_line::Text(*engine, "l GetString 0"), "5");
            queued_line::Text(*engine, "l Clear");
        }
    }
    ASSERT_EQ(engine->Messages.Count(), messages + 2);
    EXPECT_EQ(engine->Messages[messages], "pos , 5");
    EXPECT_EQ(engine->Messages[messages + 1], "at 5");
}

} // namespace
