// The interpreter window's run loop around a synchronised wait, the wait
// being the line's timed work: the run leaves the line at once and holds
// the line queue; windows and timers are served from the one event loop
// meanwhile, outside any line; another caller's line goes after the wait's
// end. "Stop Interpreter" pressed during the wait lets the wait run to its
// moment and stops the run after the line; the session's end (SIGTERM, the
// main window's close) ends the wait and the run at once.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <memory>

#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/line_queue_qt.h"
#include "script/script_host_qt.h"
#include "tests/event_pump.h"
#include "tests/test_support.h"

namespace {

QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

class InterpreterWindowWaits : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        platform::InstallNotifier(&notifier);
        clock = std::make_unique<core::TimeDate>();
        core::MainTimeDate = clock.get();
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
        script::LineQueue::Reset();
        form = std::make_unique<TInterpreterForm1>(folder);
        host = std::make_unique<InterpreterScriptHost>(*form, nullptr);
        core::InstallScriptHost(host.get());
        core::StringList file{std::vector<std::string>{"AddMessage before", "WaitSec_Sync1 0.6",
                                                       "AddMessage after", "end"}};
        ASSERT_TRUE(file.SaveToFile(folder + "run.txt"));
        ASSERT_EQ(form->LoadCommandFile(folder + "run.txt"), 0);
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        core::SetSessionEnding(false);
        host.reset();
        form.reset();
        script::LineQueue::Reset();
        core::MainTimeDate = nullptr;
        platform::InstallNotifier(nullptr);
        core::InterpreterActive = 0;
        core::InterpreterBusy = 0;
    }
    std::vector<std::string> Messages() const { return form->Interpreter().Messages.Lines(); }
    // Runs the event loop until `done` (a generous bound).
    static bool Until(const std::function<bool()>& done, int boundMs = 20000)
    {
        return event_pump::PumpUntil(done, boundMs);
    }
    void Load(const std::vector<std::string>& lines)
    {
        core::StringList file{lines};
        ASSERT_TRUE(file.SaveToFile(folder + "lines.txt"));
        ASSERT_EQ(form->LoadCommandFile(folder + "lines.txt"), 0);
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TInterpreterForm1> form;
    std::unique_ptr<InterpreterScriptHost> host;
};

TEST_F(InterpreterWindowWaits, TheWaitIsTheLinesTimedWorkAndTheEventLoopServesOthersMeanwhile)
{
    const long double start = clock->GetCounterSeconds();
    form->Button13Click();
    // The run left the waiting line at once; the queue is held for it.
    EXPECT_LT(clock->GetCounterSeconds() - start, 0.5L);
    EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
    EXPECT_TRUE(script::LineQueue::HeldForTimedWork());
    EXPECT_FALSE(script::LineQueue::LineRunning());

    // A timer's handler posted meanwhile runs from the main event loop,
    // outside any line; another caller's line that changes something asks
    // its turn there and is begun only after the wait's end.
    struct Seen {
        bool ran = false;
        bool lineRunning = true;
        int runDepth = -1;
        std::vector<std::string> messages;
    } handler;
    long double otherAt = -1;
    std::vector<std::string> otherSaw;
    QTimer::singleShot(150, [&] {
        handler.ran = true;
        handler.lineRunning = script::LineQueue::LineRunning();
        handler.runDepth = form->RunDepth();
        handler.messages = Messages();
        script::LineQueue::Ask({"other", "AddMessage other", [&](const script::LineQueue::Step&) {
            otherAt = clock->GetCounterSeconds() - start;
            otherSaw = Messages();
            form->EvaluateToText("AddMessage other");
            return script::LineQueue::Then{};
        }, {}});
    });
    ASSERT_TRUE(Until([&] { return Messages().size() >= 3 && !script::LineQueue::Busy(); }));
    ASSERT_TRUE(handler.ran);
    EXPECT_FALSE(handler.lineRunning);
    EXPECT_EQ(handler.runDepth, 0);
    EXPECT_EQ(handler.messages, std::vector<std::string>{"before"});
    // The wait ended at its moment (0.6 s), and only then the other line began.
    EXPECT_GE(otherAt, 0.6L);
    EXPECT_LT(otherAt, 10.0L);
    EXPECT_EQ(otherSaw, std::vector<std::string>{"before"});
    EXPECT_EQ(Messages(), (std::vector<std::string>{"before", "other", "after"}));
    EXPECT_EQ(form->Interpreter().FailedLines, 0);
}

// A window's handler that turns the event loop itself (a measurement's
// progress): no line of any caller starts, is answered or hears its work's
// end inside it; all of them go on, in their order, once it has left.
TEST_F(InterpreterWindowWaits, NoLineRunsInsideAHandlerThatTurnsTheLoop)
{
    form->Button13Click();
    ASSERT_EQ(Messages(), std::vector<std::string>{"before"});
    bool handlerLives = true;
    std::vector<bool> ranInsideHandler;
    {
        const core::HandlerTurnsLoop handler;
        script::LineQueue::Ask({"other", "AddMessage other", [&](const script::LineQueue::Step&) {
            ranInsideHandler.push_back(handlerLives);
            form->EvaluateToText("AddMessage other");
            return script::LineQueue::Then{};
        }, {}});
        script::LineQueue::AnswerAtOnce({"reader", "GetTimeNow", [&](const script::LineQueue::Step&) {
            ranInsideHandler.push_back(handlerLives);
            return script::LineQueue::Then{};
        }, {}});
        // Well past the file's wait of 0.6 s.
        event_pump::PumpUntil([] { return false; }, 1500);
        EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
        EXPECT_TRUE(ranInsideHandler.empty());
        handlerLives = false;
    }
    ASSERT_TRUE(Until(
        [&] { return Messages().size() >= 3 && !script::LineQueue::Busy() && ranInsideHandler.size() >= 2; }));
    EXPECT_EQ(ranInsideHandler, (std::vector<bool>{false, false}));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"before", "other", "after"}));
}

// An event routine asked during the file's wait is a caller of its own:
// it runs in its turn, its own wait holds that turn (the file's next line,
// asked when the file's wait ended, runs after it), and it goes on to its
// end in its next turn; the file keeps its own position.
TEST_F(InterpreterWindowWaits, AnEventRoutinesWaitHoldsItsOwnTurn)
{
    Load({"AddMessage before", "WaitSec_Sync1 0.6", "AddMessage after", "WaitSec_Sync1 0.6", "AddMessage last",
          "end", "R:", "AddMessage ROUTINE", "WaitSec_Sync1 0.5", "AddMessage \"ROUTINE-END\"", "end"});
    form->Button13Click();
    ASSERT_EQ(Messages(), std::vector<std::string>{"before"});
    QTimer::singleShot(100, [] { core::CurrentScriptHost().RunScriptEvent("extern_goto R:"); });
    ASSERT_TRUE(Until([&] { return !form->RunPending() && !script::LineQueue::Busy() && Messages().size() >= 5; }));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"before", "ROUTINE", "after", "ROUTINE-END", "last"}));
    EXPECT_EQ(form->Interpreter().FailedLines, 0);
    EXPECT_EQ(form->Interpreter().LineIndex, 5) << "the file stopped at its own end line";
}

TEST_F(InterpreterWindowWaits, StopDuringAWaitStopsTheRunAfterTheLine)
{
    QTimer::singleShot(100, [this] { form->findChild<QPushButton*>("Button4")->click(); });
    QElapsedTimer elapsed;
    elapsed.start();
    form->Button13Click();
    ASSERT_TRUE(Until([] { return !script::LineQueue::Busy(); }));
    EXPECT_GE(elapsed.elapsed(), 590) << "the wait ran to its moment";
    EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
    EXPECT_EQ(form->Interpreter().LineIndex, 2) << "the next line waits for the next start";
}

TEST_F(InterpreterWindowWaits, TheSignalEndsTheWaitAndTheRun)
{
    Load({"AddMessage before", "WaitSec_Sync1 3600", "AddMessage after"});
    // As the signal's handler on the main thread does.
    QTimer::singleShot(200, [this] {
        core::SetSessionEnding(true);
        host->StopRunLoop();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    form->Button13Click();
    ASSERT_TRUE(Until([] { return !script::LineQueue::Busy(); }, 5000));
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
    EXPECT_NE(form->Interpreter().LastError.find("closing"), std::string::npos) << form->Interpreter().LastError;
}

// Last: it leaves the application's event loop.
TEST_F(InterpreterWindowWaits, TheMainWindowsCloseEndsTheWaitAndTheRun)
{
    Load({"AddMessage before", "WaitSec_Sync1 3600", "AddMessage after"});
    QTimer::singleShot(0, [this] { form->Button13Click(); });
    QTimer::singleShot(200, [] { QCoreApplication::exit(0); });
    QElapsedTimer elapsed;
    elapsed.start();
    QCoreApplication::exec();
    EXPECT_LT(elapsed.elapsed(), 5000);
    EXPECT_EQ(Messages(), std::vector<std::string>{"before"});
    EXPECT_NE(form->Interpreter().LastError.find("closing"), std::string::npos) << form->Interpreter().LastError;
}

} // namespace
