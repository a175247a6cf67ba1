// The script runner with no window at all: the command file, the typed line
// and an automation client's line each run through it, in their turns, on
// the one program, and what a window would show reaches the runner's
// signals.

#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "script/automation_server_qt.h"
#include "script/inter1.h"
#include "script/line_queue_qt.h"
#include "script/script_error.h"
#include "script/script_host_qt.h"
#include "script/script_runner_qt.h"
#include "script/variants.h"
#include "tests/event_pump.h"
#include "tests/qt_application.h"
#include "tests/queued_line.h"
#include "tests/script/window_program.h"
#include "tests/test_support.h"

namespace {

class ScriptRunnerAlone : public script_test::WindowProgramTest {
protected:
    void SetUp() override
    {
        test_support::App();
        OpenProgram();
        runner = std::make_unique<ScriptRunner>(folder);
        host = std::make_unique<InterpreterScriptHost>(*runner, nullptr);
        core::InstallScriptHost(host.get());
        target = std::make_unique<InterpreterAutomationTarget>(*runner);
        QObject::connect(runner.get(), &ScriptRunner::Processed,
                         [this](const std::string& text, const std::string& mark) { processed.push_back(text + mark); });
        QObject::connect(runner.get(), &ScriptRunner::LineNumber, [this](int number) { lineNumbers.push_back(number); });
        QObject::connect(runner.get(), &ScriptRunner::FileLoaded,
                         [this](const core::StringList& lines, const std::string& name) {
                             shownFile = name;
                             shownLines = lines.Count();
                         });
        runner->RunEnded = [this](const ScriptRunner::RunEnd& end) { ends.push_back(end); };
    }
    void TearDown() override
    {
        target.reset();
        core::InstallScriptHost(nullptr);
        host.reset();
        runner.reset();
        CloseProgram();
    }

    std::unique_ptr<ScriptRunner> runner;
    std::unique_ptr<InterpreterScriptHost> host;
    std::unique_ptr<InterpreterAutomationTarget> target;
    std::vector<std::string> processed;
    std::vector<int> lineNumbers;
    std::string shownFile;
    int shownLines = 0;
    std::vector<ScriptRunner::RunEnd> ends;
};

TEST_F(ScriptRunnerAlone, RunsTheFileATypedLineAndAClientsLineWithNoWindow)
{
    const std::vector<std::string> file = {"var a = 5", "AddMessage file", "WaitSec_Sync1 0.2",
                                           "var b = add a 1", "AddMessage b", "end"};
    ASSERT_TRUE(core::StringList(file).SaveToFile(folder + "run.txt"));
    ASSERT_EQ(runner->LoadCommandFile(folder + "run.txt"), 0);
    EXPECT_EQ(shownFile, folder + "run.txt");
    EXPECT_EQ(shownLines, 6);

    runner->Run();
    // The file's wait holds its turn; the typed line and the client's line
    // asked meanwhile run once it has ended, in their order.
    ASSERT_TRUE(event_pump::PumpUntil([] { return script::LineQueue::HeldForTimedWork(); }, 20000));
    EXPECT_TRUE(runner->RunPending());
    EXPECT_EQ(core::InterpreterActive, 0) << "a run sets no program-wide quiet flag";
    runner->RunTyped("var t = add a 2");
    bool clientRan = false;
    std::string clientAnswer;
    script::LineQueue::Ask({"client", "var c = add t 2",
                            [&](const script::LineQueue::Step& step) {
                                clientAnswer = script::VariantText(
                                    target->EvaluateAString(step, "client", "var c = add t 2"));
                                clientRan = true;
                                return script::LineQueue::Then{};
                            },
                            {}});
    ASSERT_TRUE(event_pump::PumpUntil(
        [&] { return !runner->RunPending() && !script::LineQueue::Busy() && clientRan; }, 30000));

    const script::TInter1& e = runner->Interpreter();
    EXPECT_EQ(e.EndReached, 1);
    EXPECT_EQ(e.FailedLines, 0) << e.LastError;
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_FALSE(ends[0].stopped) << ends[0].reason;
    // Every caller's values are the program's.
    EXPECT_EQ(e.VariableValue("b"), "6.0000000000");
    EXPECT_EQ(e.VariableValue("t"), "7.0000000000");
    EXPECT_EQ(e.VariableValue("c"), "9.0000000000");
    EXPECT_EQ(clientAnswer, "9.0000000000") << "the client read what the typed line, asked before it, set";
    EXPECT_EQ(e.Messages.Lines(), (std::vector<std::string>{"file", "6.0000000000"}));
    // The file's lines, the typed line among them once the wait has ended.
    EXPECT_EQ(processed, (std::vector<std::string>{"var a = 5", "AddMessage file", "WaitSec_Sync1 0.2",
                                                   "var t = add a 2", "var b = add a 1", "AddMessage b", "end"}));
    EXPECT_EQ(lineNumbers, (std::vector<int>{1, 2, 3, 4, 5, 6}));
    // The lines were quiet as they ran; they set nothing for the user.
    EXPECT_EQ(core::InterpreterActive, 0);
    EXPECT_TRUE(QApplication::allWidgets().isEmpty()) << "the runner made a widget";
}

} // namespace
