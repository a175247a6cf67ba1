// Each caller of the program runs its lines in an engine of its own on one
// shared program: what the language shares (variables, Lists, Variants,
// errors, messages) every caller sees; its position, labels' jumps, loaded
// file, infix mode, blocks, loops and end are its own. A sweep over the
// tables of built-ins and statements (and the line heads the engine reads
// itself) finds every step that moves a caller's own place, and runs each
// as an automation client's line during the command file's wait: the file's
// course (its messages, values, errors and end) is what it is alone.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "script/automation_server_qt.h"
#include "script/builtins.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/list_variables.h"
#include "script/script_error.h"
#include "script/script_host_qt.h"
#include "script/variants.h"
#include "tests/event_pump.h"
#include "tests/qt_application.h"
#include "tests/queued_line.h"
#include "tests/script/window_program.h"
#include "tests/test_support.h"

namespace {

std::string Joined(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines)
        text += line + "|";
    return text;
}

// A file name as a line writes it: one token, whatever its characters.
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// What of an engine is its caller's place in its lines.
std::string OwnPlace(const script::TInter1& e)
{
    std::ostringstream s;
    s << "line " << e.LineIndex << " end " << e.EndReached << " blocks " << e.BlockDepth << " loopback "
      << e.LoopBack << " infix " << e.InfixMode << " loaded " << e.FileLoaded << " file " << e.FileName
      << " lines " << Joined(e.ProgramLines.Lines()) << " gosubs " << Joined(e.GosubStack.Lines()) << " loops "
      << Joined(e.LoopLineStack.Lines()) << " depths " << Joined(e.LoopDepthStack.Lines()) << " fors "
      << Joined(e.ForCounts.Lines()) << " conditions " << Joined(e.ForCondTokens);
    return s.str();
}

// A value in `domain` as a line writes it.
std::string Sample(const script::ArgumentDomain& domain, const std::string& folder)
{
    using script::ArgumentKind;
    switch (domain.kind) {
    case ArgumentKind::Number:
    case ArgumentKind::Whole:
    case ArgumentKind::Value:
        return "1";
    case ArgumentKind::Flag:
        return "0";
    case ArgumentKind::Text:
        return "x";
    case ArgumentKind::Name:
        return Quoted(folder + "probe");
    case ArgumentKind::TimeOfDay:
        return "00:00:00";
    case ArgumentKind::Date:
        return "01/01/2027";
    case ArgumentKind::Choice: {
        const std::string words = domain.unit;
        return words.substr(0, words.find('|'));
    }
    case ArgumentKind::Address:
        return "0";
    }
    return "x";
}

// The file a client loads for itself: labels to jump to, a block.
const std::vector<std::string> kClientFile = {"L:", "AddMessage client-L", "S:", "{", "AddMessage client-S", "}"};

// A line of each row that moves a caller's place, with arguments that let
// it act on the client's own file: jumps name its labels, a load names a
// file there, Eval runs a jump.
std::string LineOf(const std::string& name, int count, const std::array<script::ArgumentDomain, 3>& args,
                   const std::string& folder)
{
    if (name == "goto" || name == "gosub" || name == "extern_goto")
        return name + " L:";
    if (name == "LoadComFile")
        return name + " " + Quoted(folder + "other.txt");
    if (name == "Eval")
        return name + " \"goto L:\"";
    std::string line = name;
    for (int i = 0; i < (count < 0 ? 1 : count); ++i)
        if (const script::ArgumentDomain* d = script::DomainOf(args, count, i))
            line += " " + Sample(*d, folder);
    return line;
}

class CallerEngines : public script_test::WindowProgramTest {
protected:
    void SetUp() override
    {
        test_support::App();
        OpenProgram();
        ASSERT_TRUE(core::StringList(kClientFile).SaveToFile(folder + "client.txt"));
        ASSERT_TRUE(core::StringList(std::vector<std::string>{"AddMessage other", "end"}).SaveToFile(folder + "other.txt"));
        // The file keeps a subroutine's return, a loop around a block and
        // its prefix form across its waits.
        ASSERT_TRUE(core::StringList(std::vector<std::string>{
                                         "AddMessage f1", "var k = 7", "var n = 0", "gosub Sub:", "AddMessage k",
                                         "var r = + 2 3", "AddMessage r", "AddMessage f3", "end", "Sub:",
                                         "while < n 2", "{", "n = add n 1", "WaitSec_Sync1 0.2", "AddMessage n", "}",
                                         "returnfromgosub"})
                        .SaveToFile(folder + "run.txt"));
    }
    void TearDown() override
    {
        Close();
        CloseProgram();
    }
    void Open()
    {
        script::LineQueue::Reset();
        runner = std::make_unique<ScriptRunner>(folder);
        form = std::make_unique<TInterpreterForm1>(*runner);
        host = std::make_unique<InterpreterScriptHost>(*runner, nullptr);
        core::InstallScriptHost(host.get());
        target = std::make_unique<InterpreterAutomationTarget>(*runner);
    }
    void Close()
    {
        target.reset();
        core::InstallScriptHost(nullptr);
        host.reset();
        form.reset();
        runner.reset();
    }
    // A line of the client, in its turn; its error is its own.
    void Client(const script::LineQueue::Step& step, const std::string& line)
    {
        try {
            target->EvaluateAString(step, "client", line);
        } catch (const script::ScriptError&) {
        }
    }

    // The file's course: what it added to the messages, its errors, where
    // and how it ended, and the file it names.
    struct Course {
        std::vector<std::string> messages;
        std::vector<std::string> fileErrors;
        int endReached = 0;
        int lineIndex = 0;
        std::string fileName;
        std::string shownFile;
        int failedLines = 0;
    };
    // Runs the file; a client loads its own file and calls a subroutine of
    // it first, then, once the file waits, asks `clientLine` ("" none).
    Course RunFile(const std::string& clientLine, bool& clientRan)
    {
        Open();
        clientRan = false;
        queued_line::Run([&](const script::LineQueue::Step& step) {
            Client(step, "LoadComFile " + Quoted(folder + "client.txt"));
            Client(step, "gosub S:");
            return 0;
        });
        EXPECT_EQ(runner->LoadCommandFile(folder + "run.txt"), 0);
        form->Button13Click();
        EXPECT_TRUE(event_pump::PumpUntil([] { return script::LineQueue::HeldForTimedWork(); }, 20000));
        if (!clientLine.empty())
            script::LineQueue::Ask({"client", clientLine,
                                    [&, clientLine](const script::LineQueue::Step& step) {
                                        Client(step, clientLine);
                                        clientRan = true;
                                        return script::LineQueue::Then{};
                                    },
                                    {}});
        EXPECT_TRUE(event_pump::PumpUntil(
            [&] { return !runner->RunPending() && !script::LineQueue::Busy() && (clientLine.empty() || clientRan); },
            30000))
            << clientLine;
        Course c;
        const script::TInter1& e = runner->Interpreter();
        for (const std::string& m : e.Messages.Lines())
            if (m.rfind("client-", 0) != 0 && m != "other")
                c.messages.push_back(m);
        for (const std::string& error : e.Errors.Lines())
            if (error.find("run.txt") != std::string::npos)
                c.fileErrors.push_back(error);
        c.endReached = e.EndReached;
        c.lineIndex = e.LineIndex;
        c.fileName = e.FileName;
        c.shownFile = form->Label6->text().toStdString();
        c.failedLines = e.FailedLines;
        Close();
        return c;
    }

    // Whether `line`, as a client's line alone, moves the client's own
    // place (after it loaded its file and called a subroutine of it).
    bool MovesItsOwnPlace(const std::string& line)
    {
        script::TInter1 home(folder);
        const std::unique_ptr<script::TInter1> probe = home.NewCaller();
        const auto run = [&](const std::string& text) {
            try {
                queued_line::Text(*probe, text);
            } catch (const script::ScriptError&) {
            }
        };
        run("LoadComFile " + Quoted(folder + "client.txt"));
        run("gosub S:");
        const std::string before = OwnPlace(*probe);
        run(line);
        return OwnPlace(*probe) != before;
    }

    std::unique_ptr<ScriptRunner> runner;
    std::unique_ptr<TInterpreterForm1> form;
    std::unique_ptr<InterpreterScriptHost> host;
    std::unique_ptr<InterpreterAutomationTarget> target;
};

TEST_F(CallerEngines, TheProgramsValuesAreSharedAndEachCallersPlaceIsItsOwn)
{
    script::TInter1 file(folder);
    const std::unique_ptr<script::TInter1> client = file.NewCaller();
    ASSERT_EQ(file.Program(), client->Program());
    EXPECT_EQ(file.OwnsProgram, 1);
    EXPECT_EQ(client->OwnsProgram, 0);
    file.ProgramLines = core::StringList(std::vector<std::string>{"var k = 7", "List l 0", "l Push a", "end"});
    queued_line::ParseAll(file);
    // What one declares, the other reads and changes.
    EXPECT_EQ(queued_line::Text(*client, "add k 1"), "8.0000000000");
    queued_line::Text(*client, "l Push b");
    EXPECT_EQ(queued_line::Text(file, "l Count"), "2");
    queued_line::Text(*client, "AddMessage seen");
    EXPECT_EQ(file.Messages.Lines(), std::vector<std::string>{"seen"});
    // The client's mode, file and place stay the client's.
    queued_line::Text(*client, "inf1 nop");
    EXPECT_EQ(client->InfixMode, 1);
    EXPECT_EQ(file.InfixMode, 0);
    EXPECT_EQ(queued_line::Text(file, "+ 2 3"), "5.0000000000");
    ASSERT_TRUE(core::StringList(kClientFile).SaveToFile(folder + "client.txt"));
    queued_line::Text(*client, "inf0 LoadComFile " + Quoted(folder + "client.txt"));
    EXPECT_EQ(client->FileName, folder + "client.txt");
    EXPECT_TRUE(file.FileName.empty());
    EXPECT_EQ(file.ProgramLines.Count(), 4);
    // A client's load leaves the night's values; the file's own starts anew.
    EXPECT_EQ(queued_line::Text(file, "k"), "7");
    file.LoadComFile(folder + "client.txt");
    EXPECT_EQ(file.VariableIndex("k"), -1);
    EXPECT_EQ(client->FileName, folder + "client.txt");
}

TEST_F(CallerEngines, EveryStepThatMovesACallersPlaceLeavesTheFilesCourseAsItIsAlone)
{
    // The rows of the tables that do more than read, less what waits as
    // its line's timed work (its own turn is held: the waits' tests) and
    // what starts the whole program anew for every caller on purpose.
    const std::set<std::string> startsTheProgramAnew = {"InitAll_Program", "RunProgramAgain"};
    std::vector<std::string> candidates;
    for (const script::Builtin& row : script::ProgramBuiltins().Rows())
        if (!row.OnlyReads() && !row.TakesTime() && !startsTheProgramAnew.count(row.name))
            candidates.push_back(LineOf(row.name, row.ArgumentCount(), row.args, folder));
    for (const script::StepEntry& row : script::StatementTable())
        candidates.push_back(LineOf(row.name, row.count, row.args, folder));
    // What the engine reads at a line's head itself.
    for (const char* head : {"inf1 nop", "end", "{"})
        candidates.push_back(head);

    std::vector<std::string> moving;
    for (const std::string& line : candidates)
        if (MovesItsOwnPlace(line))
            moving.push_back(line);
    // The sweep is not empty: the jumps, a load, the infix switch and the
    // end are among what moves a caller's place.
    for (const std::string& expected : {std::string("goto L:"), std::string("gosub L:"), std::string("returnfromgosub"),
                                       "LoadComFile " + Quoted(folder + "other.txt"), std::string("Eval \"goto L:\""),
                                       std::string("inf1 nop"), std::string("end"), std::string("{")})
        EXPECT_NE(std::find(moving.begin(), moving.end(), expected), moving.end()) << expected;

    bool ran = false;
    const Course alone = RunFile("", ran);
    ASSERT_EQ(alone.messages, (std::vector<std::string>{"f1", "1.0000000000", "2.0000000000", "7", "5.0000000000",
                                                        "f3"}));
    ASSERT_TRUE(alone.fileErrors.empty()) << alone.fileErrors.front();
    ASSERT_EQ(alone.endReached, 1);
    for (const std::string& line : moving) {
        SCOPED_TRACE(line);
        const Course with = RunFile(line, ran);
        EXPECT_TRUE(ran);
        EXPECT_EQ(with.messages, alone.messages);
        EXPECT_EQ(with.fileErrors, alone.fileErrors);
        EXPECT_EQ(with.endReached, alone.endReached);
        EXPECT_EQ(with.lineIndex, alone.lineIndex);
        EXPECT_EQ(with.fileName, alone.fileName);
        EXPECT_EQ(with.shownFile, alone.shownFile);
        EXPECT_EQ(with.failedLines, alone.failedLines);
    }
}

} // namespace
