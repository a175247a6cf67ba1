// A line broken off at a device call: the engine leaves no trace of the
// broken-off pass, evaluates the line again once the answer is recorded and
// gives the answer as the call's value; what the line did before the call
// (a store, a Variant set, a command, a beep, a message, a wait, a jump, a
// block, a text it evaluates) is replayed from the line's record and done once. The device here
// is an object that breaks the line off whenever the line's record allows
// it.
#include "script/device_calls.h"

#include <gtest/gtest.h>

#include "platform/notifier.h"
#include "script/automation_methods.h"
#include "script/command_table.h"
#include "script/script_error.h"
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
            if (const auto answer = calls->Replay(member)) {
                if (answer->failed)
                    throw script::ScriptError(answer->error);
                return answer->value;
            }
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

    // The call that broke the line off failed.
    void Fail(const std::string& why)
    {
        ASSERT_TRUE(waiting);
        script::DeviceAnswer answer;
        answer.request = sent.back();
        answer.failed = true;
        answer.error = why;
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

TEST_F(DeviceCalls, ALineBrokenOffAfterAStepThatActedRunsAgainFromItsRecord)
{
    queued_line::Text(*engine, "var y = 0");
    queued_line::Text(*engine, "Variant v = 2");
    // The program the line stands in: a jump's target, a subroutine, lines
    // a condition passes over.
    const std::vector<std::string> program = {"", "var skipped = 1", "target:", "var after = 1"};
    struct Case {
        const char* line;
        const char* result;  // the line's last value; nullptr: not compared
        int nextLine;        // where the run goes on
        const char* y;       // the variable's value
        const char* v;       // the Variant's text
        int commands;        // commands run
        int messages;        // messages logged
        int gosubs;          // jumps back kept
        int blockDepth;
    };
    // One row per kind of step that acts before the call: each acts once,
    // the call is sent once, and the line ends as if it had waited.
    const Case cases[] = {
        {"stringcat y = stringcat y \"b\" o OlePropertyGet0 \"A\"", "ab5", 1, "ab", "2", 0, 0, 0, 0},
        {"stringcat v = stringcat v \"b\" o OlePropertyGet0 \"A\"", "2b5", 1, "a", "2b", 0, 0, 0, 0},
        {"stringcat var declared = 1 o OlePropertyGet0 \"A\"", "15", 1, "a", "2", 0, 0, 0, 0},
        {"stringcat TakeStandardImage o OlePropertyGet0 \"A\"", "TakeStandardImage()5", 1, "a", "2", 1, 0, 0, 0},
        {"stringcat MessageBeep0 o OlePropertyGet0 \"A\"", "MessageBeep0()5", 1, "a", "2", 1, 0, 0, 0},
        {"stringcat AddMessage \"m\" o OlePropertyGet0 \"A\"", "m5", 1, "a", "2", 0, 1, 0, 0},
        {"stringcat WaitSec_Sync1 0 o OlePropertyGet0 \"A\"", nullptr, 1, "a", "2", 0, 0, 0, 0},
        // A text the line evaluates is part of it.
        {"stringcat AddMessage m Eval \"stringcat y = stringcat y b o OlePropertyGet0 A\"", "mab5", 1, "ab", "2", 0, 1, 0, 0},
        {"stringcat goto target: o OlePropertyGet0 \"A\"", "25", 2, "a", "2", 0, 0, 0, 0},
        {"stringcat gosub target: o OlePropertyGet0 \"A\"", "25", 2, "a", "2", 0, 0, 1, 0},
        {"stringcat if 0 o OlePropertyGet0 \"A\"", "5", 2, "a", "2", 0, 0, 0, 0},
        {"stringcat { o OlePropertyGet0 \"A\"", "{5", 1, "a", "2", 0, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        queued_line::Text(*engine, "y = a");
        queued_line::Text(*engine, "v SetString 2");
        executor.calls.clear();
        resolver.object->sent.clear();
        const int messages = engine->Messages.Count();
        std::vector<std::string> lines = program;
        lines[0] = c.line;
        Program(lines);
        engine->GosubStack.Clear();
        engine->BlockDepth = 0;
        queued_line::Line(*engine);
        ASSERT_NE(resolver.object->waiting, nullptr);
        // Broken off: the line has not run yet, its caller waits at it.
        EXPECT_EQ(engine->LineIndex, 0);
        EXPECT_EQ(engine->BlockDepth, 0);
        resolver.object->Answer(5);
        queued_line::Line(*engine);
        EXPECT_EQ(resolver.object->waiting, nullptr);
        if (c.result != nullptr)
            EXPECT_EQ(engine->LastResult, c.result);
        EXPECT_EQ(engine->LineIndex, c.nextLine);
        EXPECT_EQ(engine->VariableValue("y"), c.y);
        EXPECT_EQ(queued_line::Text(*engine, "v GetString"), c.v);
        EXPECT_EQ(static_cast<int>(executor.calls.size()), c.commands);
        EXPECT_EQ(engine->Messages.Count() - messages, c.messages);
        EXPECT_EQ(engine->GosubStack.Count(), c.gosubs);
        EXPECT_EQ(engine->BlockDepth, c.blockDepth);
        EXPECT_EQ(engine->FailedLines, 0);
        EXPECT_EQ(resolver.object->sent, std::vector<std::string>{"A"});
    }
}

TEST_F(DeviceCalls, ALineThatChangedItsOwnProgramLineWaitsForTheCallWhereItStands)
{
    // Evaluated again, the line would be another: the call is answered
    // where it stands, and the line ends once.
    queued_line::Text(*engine, "List l");
    queued_line::Text(*engine, "l Push \"var other = 1\"");
    Program({"stringcat l AssignBackToProgram o OlePropertyGet0 \"A\""});
    queued_line::Line(*engine);
    EXPECT_EQ(resolver.object->waiting, nullptr);
    EXPECT_EQ(engine->LastResult, "l-1");
    EXPECT_EQ(engine->ProgramLines.Count(), 1);
    EXPECT_EQ(engine->ProgramLines[0], "var other = 1");
    EXPECT_EQ(resolver.object->sent, std::vector<std::string>{"A"});
}

TEST_F(DeviceCalls, AFailedCallAfterAStepThatActedEndsItsLineThere)
{
    queued_line::Text(*engine, "var y = 0");
    queued_line::Text(*engine, "List l");
    const int messages = engine->Messages.Count();
    Program({"var f = stringcat y = stringcat y \"b\" AddMessage2 \"dev\" l Push o OlePropertyGet0 \"A\"", "var after = 1"});
    queued_line::Line(*engine);
    ASSERT_NE(resolver.object->waiting, nullptr);
    resolver.object->Fail("the device stopped");
    queued_line::Line(*engine);
    // The store before the call acted once; nothing after the call acted.
    EXPECT_EQ(engine->VariableValue("y"), "0b");
    EXPECT_LT(engine->VariableIndex("f"), 0);
    EXPECT_EQ(engine->Messages.Count(), messages);
    EXPECT_EQ(queued_line::Text(*engine, "l Count"), "0");
    EXPECT_EQ(engine->FailedLines, 1);
    EXPECT_NE(engine->FirstLineFailure.find("the device stopped"), std::string::npos) << engine->FirstLineFailure;
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_EQ(resolver.object->sent, std::vector<std::string>{"A"});
}

TEST_F(DeviceCalls, AVariantMethodIsClassedByItsRow)
{
    // What a line of a Variant's method is comes from the method's row:
    // a reader only reads, a setter or a call needs its turn.
    for (const script::StepEntry& row : script::VariantMethodTable()) {
        SCOPED_TRACE(row.name);
        const script::LineKind kind = engine->KindOf(std::string("o ") + row.name, 0);
        EXPECT_EQ(kind == script::LineKind::OnlyReads, row.act == script::StepAct::Reads);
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
        // A box is shown once it has its text.
        {"ShowMessage2 \"box\" o OlePropertyGet0 \"A\"", "box , 5"},
    };
    platform::RecordingNotifier boxes;
    const platform::ScopedNotifier shown(boxes);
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
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"box , 5"});
    ASSERT_EQ(engine->Messages.Count(), messages + 2);
    EXPECT_EQ(engine->Messages[messages], "pos , 5");
    EXPECT_EQ(engine->Messages[messages + 1], "at 5");
}

} // namespace

namespace {

// An image command whose work goes on after it returns: its line's value is
// the file its images created last, set when they end.
class ImageExecutor : public script_test::RecordingExecutor {
public:
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        if (name != "TakeStandardImage")
            return RecordingExecutor::Execute(name, args);
        calls.push_back({name, args});
        value = engine->ValueAtWorkEnd("first.fit");
        return value->SoFar();
    }
    script::TInter1* engine = nullptr;
    std::shared_ptr<script::LineValue> value;
};

} // namespace

TEST_F(DeviceCalls, AnImageLineBrokenOffAtACallAfterItsImageTakesTheFileItsImagesCreatedLast)
{
    ImageExecutor images;
    images.engine = engine.get();
    engine->ExeCom = &images;
    // The images end before the line runs again, or after.
    for (const bool endedFirst : {true, false}) {
        SCOPED_TRACE(endedFirst ? "ended before the answer" : "ended after the line");
        images.calls.clear();
        const std::string shot = endedFirst ? "shotA" : "shotB";
        Program({"var " + shot + " = nop2 TakeStandardImage o OlePropertyGet0 \"A\"", "var after = 1"});
        queued_line::Line(*engine);
        ASSERT_NE(resolver.object->waiting, nullptr);
        ASSERT_TRUE(images.value);
        if (endedFirst)
            images.value->End("last.fit");
        resolver.object->Answer(5);
        queued_line::Line(*engine);
        if (!endedFirst)
            images.value->End("last.fit");
        EXPECT_EQ(engine->LineIndex, 1);
        EXPECT_EQ(images.calls.size(), 1u);
        EXPECT_EQ(engine->VariableValue(shot), "last.fit");
    }
    engine->ExeCom = &executor;
}
