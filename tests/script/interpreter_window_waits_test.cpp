// The interpreter window's run loop around a synchronised wait, the wait
// being the line's timed work: the run leaves the line at once and holds
// the line queue; windows and timers are served from the one event loop
// meanwhile, outside any line; another caller's line goes after the wait's
// end. "Stop Interpreter" pressed during the wait lets the wait run to its
// moment and stops the run after the line; the session's end (SIGTERM, the
// main window's close) ends the wait and the run at once. An image's event
// routine, raised by the image's read-out on its own thread, runs ahead of
// every caller while the image's line holds the queue; its waits hold its
// own turn and the read-out waits for its end.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/main_thread.h"
#include "platform/main_thread_qt.h"
#include "platform/notifier.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/line_queue_qt.h"
#include "script/event_list.h"
#include "script/script_host_qt.h"
#include "script/script_stores.h"
#include "tests/event_pump.h"
#include "tests/script/window_program.h"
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

class InterpreterWindowWaits : public script_test::WindowProgramTest {
protected:
    void SetUp() override
    {
        App();
        OpenProgram();
        runner = std::make_unique<ScriptRunner>(folder);
        form = std::make_unique<TInterpreterForm1>(*runner);
        host = std::make_unique<InterpreterScriptHost>(*runner, nullptr);
        core::InstallScriptHost(host.get());
        core::StringList file{std::vector<std::string>{"AddMessage before", "WaitSec_Sync1 0.6",
                                                       "AddMessage after", "end"}};
        ASSERT_TRUE(file.SaveToFile(folder + "run.txt"));
        ASSERT_EQ(runner->LoadCommandFile(folder + "run.txt"), 0);
    }
    void TearDown() override
    {
        core::InstallScriptHost(nullptr);
        core::SetSessionEnding(false);
        host.reset();
        form.reset();
        runner.reset();
        CloseProgram();
    }
    std::vector<std::string> Messages() const { return runner->Interpreter().Messages.Lines(); }
    // Runs the event loop until `done` (a generous bound).
    static bool Until(const std::function<bool()>& done, int boundMs = 20000)
    {
        return event_pump::PumpUntil(done, boundMs);
    }
    void Load(const std::vector<std::string>& lines)
    {
        core::StringList file{lines};
        ASSERT_TRUE(file.SaveToFile(folder + "lines.txt"));
        ASSERT_EQ(runner->LoadCommandFile(folder + "lines.txt"), 0);
    }

    std::unique_ptr<ScriptRunner> runner;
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
        handler.runDepth = runner->RunDepth();
        handler.messages = Messages();
        script::LineQueue::Ask({"other", "AddMessage other", [&](const script::LineQueue::Step&) {
            otherAt = clock->GetCounterSeconds() - start;
            otherSaw = Messages();
            runner->EvaluateToText("AddMessage other");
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
    EXPECT_EQ(runner->Interpreter().FailedLines, 0);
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
            runner->EvaluateToText("AddMessage other");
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

// An event routine asked during the file's wait is a caller of its own,
// ahead of the lines waiting: its own wait holds its turn (the file's next
// line, due when the file's wait ended, runs once the routine has ended),
// and the file keeps its own position.
TEST_F(InterpreterWindowWaits, AnEventRoutinesWaitHoldsItsOwnTurn)
{
    Load({"AddMessage before", "WaitSec_Sync1 0.6", "AddMessage after", "WaitSec_Sync1 0.6", "AddMessage last",
          "end", "R:", "AddMessage ROUTINE", "WaitSec_Sync1 0.5", "AddMessage \"ROUTINE-END\"", "end"});
    form->Button13Click();
    ASSERT_EQ(Messages(), std::vector<std::string>{"before"});
    QTimer::singleShot(100, [] { core::CurrentScriptHost().AskScriptEvent("extern_goto R:", {}); });
    ASSERT_TRUE(Until([&] { return !runner->RunPending() && !script::LineQueue::Busy() && Messages().size() >= 5; }));
    EXPECT_EQ(Messages(), (std::vector<std::string>{"before", "ROUTINE", "ROUTINE-END", "after", "last"}));
    EXPECT_EQ(runner->Interpreter().FailedLines, 0);
    EXPECT_EQ(runner->Interpreter().LineIndex, 5) << "the file stopped at its own end line";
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
    EXPECT_EQ(runner->Interpreter().LineIndex, 2) << "the next line waits for the next start";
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
    EXPECT_NE(runner->Interpreter().LastError.find("closing"), std::string::npos) << runner->Interpreter().LastError;
}

// The program's host with the events asked for enabled, as the events
// window's list enables them.
class EventsOn final : public core::ScriptHost {
public:
    EventsOn(core::ScriptHost& host, std::set<std::string> enabled) : host_(host), enabled_(std::move(enabled)) {}
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string& file) override { return host_.LoadAndRunCommandFile(file); }
    void ContinueRunLoop() override { host_.ContinueRunLoop(); }
    void ContinueRunLoopLater() override { host_.ContinueRunLoopLater(); }
    void StopRunLoop() override { host_.StopRunLoop(); }
    bool LineRunning() const override { return host_.LineRunning(); }
    std::uint64_t LineWork() const override { return host_.LineWork(); }
    void WorkEnded(std::uint64_t work, const std::string& failure) override { host_.WorkEnded(work, failure); }
    int EventEnabled(const std::string& name) override { return enabled_.count(name) ? 1 : 0; }
    void AskScriptEvent(const std::string& line, std::function<void()> ended) override
    {
        host_.AskScriptEvent(line, std::move(ended));
    }
    std::string EvaluateToText(const std::string& line) override { return host_.EvaluateToText(line); }
    void ShowInterpreterWindow() override {}

private:
    core::ScriptHost& host_;
    std::set<std::string> enabled_;
};

// The line "Image" as an image's line is: its read-out runs on a thread of
// its own, raises `events` there one after the other, and the line runs
// until the image's end. What the file's messages were when each raise
// returned is noted, and when the read-out began.
class ImageLayer final : public script::CommandExecutor {
public:
    ImageLayer(ScriptRunner& runner, std::vector<std::string> events) : runner_(runner), events_(std::move(events)) {}
    ~ImageLayer() override { Join(); }
    std::string Execute(const std::string& name, const std::vector<std::string>&) override
    {
        if (name != "Image") return "0";
        const std::uint64_t work = core::CurrentScriptHost().LineWork();
        core::InterpreterBusy = 1;
        Join();
        // The events enabled at the image's start go with its read-out.
        core::ImageEvents enabled = core::TakeImageEvents(script::ScriptEventNames());
        readout_ = std::thread([this, work, enabled] {
            const core::TImageEventsScope imageEvents(enabled);
            for (const std::string& event : events_) {
                core::RaiseScriptEvent(event);
                platform::RunOnMain([&] { seen[event] = runner_.Interpreter().Messages.Lines(); });
            }
            readoutBegan = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            platform::PostToMain([work] { core::CurrentScriptHost().WorkEnded(work); });
            over = true;
        });
        return "0";
    }
    // The read-out may still hand its last steps to this thread.
    void Join()
    {
        if (!readout_.joinable()) return;
        while (!over) {
            platform::RunPostedWork();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        readout_.join();
    }
    std::map<std::string, std::vector<std::string>> seen;
    std::atomic<bool> readoutBegan{false};
    std::atomic<bool> over{false};

private:
    ScriptRunner& runner_;
    std::vector<std::string> events_;
    std::thread readout_;
};

class ImageEventRoutines : public InterpreterWindowWaits {
protected:
    void SetUp() override
    {
        InterpreterWindowWaits::SetUp();
        std::ofstream(folder + "command/command.dat", std::ios::app) << "Image=0\r\n";
        // The engine reads the command table when it is made.
        host.reset();
        form.reset();
        runner.reset();
        runner = std::make_unique<ScriptRunner>(folder);
        form = std::make_unique<TInterpreterForm1>(*runner);
        host = std::make_unique<InterpreterScriptHost>(*runner, nullptr);
        core::InstallScriptHost(host.get());
        waker = std::make_unique<platform::MainThreadWakerQt>();
        core::StopFlag = 0;
    }
    void TearDown() override
    {
        if (layer) layer->Join();
        core::InstallScriptHost(nullptr);
        events.reset();
        waker.reset();
        core::StopFlag = 0;
        InterpreterWindowWaits::TearDown();
    }
    // The file, with the events `enabled` and the image's read-out raising
    // `raised`.
    void Start(const std::vector<std::string>& lines, std::set<std::string> enabled, std::vector<std::string> raised)
    {
        events = std::make_unique<EventsOn>(*host, std::move(enabled));
        core::InstallScriptHost(events.get());
        auto image = std::make_unique<ImageLayer>(*runner, std::move(raised));
        layer = image.get();
        runner->SetCommandLayer(std::move(image));
        Load(lines);
        form->Button13Click();
    }
    std::unique_ptr<platform::MainThreadWakerQt> waker;
    std::unique_ptr<EventsOn> events;
    ImageLayer* layer = nullptr;
};

using Lines = std::vector<std::string>;

// The routine at the image's start: ROUTINE, its wait, ROUTINE-END, and
// only then does the image's read-out begin; another caller's line asked
// during the routine's wait runs after the image (the image's line still
// holds the queue), and the file goes on after the image.
TEST_F(ImageEventRoutines, TheImagesStartWaitsForItsRoutineWhoseWaitHoldsItsOwnTurn)
{
    Start({"AddMessage before", "Image", "AddMessage after", "end", "StartZivorOrodImage:", "AddMessage ROUTINE",
           "WaitSec_Sync1 1", "AddMessage \"ROUTINE-END\"", "end"},
          {"StartZivorOrodImage"}, {"StartZivorOrodImage"});
    ASSERT_TRUE(Until([&] { return Messages().size() >= 2; }));
    EXPECT_EQ(Messages(), (Lines{"before", "ROUTINE"}));
    EXPECT_FALSE(layer->readoutBegan) << "the read-out began before its start routine ended";
    script::LineQueue::Ask({"other", "AddMessage other", [&](const script::LineQueue::Step&) {
                                runner->EvaluateToText("AddMessage other");
                                return script::LineQueue::Then{};
                            },
                            {}});
    ASSERT_TRUE(Until([&] { return !runner->RunPending() && !script::LineQueue::Busy() && Messages().size() >= 5; }));
    EXPECT_EQ(layer->seen["StartZivorOrodImage"], (Lines{"before", "ROUTINE", "ROUTINE-END"}));
    EXPECT_EQ(Messages(), (Lines{"before", "ROUTINE", "ROUTINE-END", "other", "after"}));
    EXPECT_EQ(runner->Interpreter().FailedLines, 0);
    EXPECT_EQ(runner->Interpreter().LineIndex, 3) << "the file stopped at its own end line";
}

// Every event of the list, raised by an image's read-out, holds that
// read-out until its routine (with a wait) has ended.
TEST_F(ImageEventRoutines, EveryEventRaisedByAReadoutWaitsForItsRoutine)
{
    Lines file{"AddMessage before", "Image", "AddMessage after", "end"};
    std::set<std::string> enabled;
    Lines raised;
    for (const char* name : script::ScriptEventNames()) {
        const std::string event = name;
        for (const std::string& line : Lines{event + ":", "AddMessage " + event, "WaitSec_Sync1 0.05",
                                        "AddMessage \"" + event + "-END\"", std::string("end")})
            file.push_back(line);
        enabled.insert(event);
        raised.push_back(event);
    }
    Start(file, enabled, raised);
    ASSERT_TRUE(Until([&] { return !runner->RunPending() && !script::LineQueue::Busy() && layer->over; }, 60000));
    Lines expected{"before"};
    for (const std::string& event : raised) {
        expected.push_back(event);
        expected.push_back(event + "-END");
        EXPECT_EQ(layer->seen[event], expected) << event;
    }
    expected.push_back("after");
    EXPECT_EQ(Messages(), expected);
    EXPECT_EQ(runner->Interpreter().FailedLines, 0);
}

// Esc (the image's stop) during the routine's wait ends the read-out's
// wait for it at once; the image ends, the routine goes on to its end,
// then the file. The program's end (SIGTERM) ends the wait, the routine
// and the run: nothing runs after it. The Run button drops the routine.
TEST_F(ImageEventRoutines, EscOrTheSignalDuringTheRoutinesWaitEndInOrder)
{
    struct Case {
        const char* name;
        std::function<void(InterpreterScriptHost&)> stop;
        Lines seenByReadout;
        Lines messages;
    };
    const std::vector<Case> cases{
        {"Esc", [](InterpreterScriptHost&) { core::StopFlag = 1; }, {"before", "ROUTINE"},
         {"before", "ROUTINE", "ROUTINE-END", "after"}},
        {"SIGTERM",
         [](InterpreterScriptHost& h) {
             core::SetSessionEnding(true);
             h.StopRunLoop();
         },
         {"before", "ROUTINE"}, {"before", "ROUTINE"}},
        // The window's Run button starts the run again: the routine's wait
        // no longer holds anyone, the read-out hears that its routine is
        // dropped, and the file goes on.
        {"Run", [this](InterpreterScriptHost&) { form->findChild<QPushButton*>("Button13")->click(); },
         {"before", "ROUTINE", "after"}, {"before", "ROUTINE", "after"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const char* wait = std::string(c.name) == "Esc" ? "WaitSec_Sync1 2" : "WaitSec_Sync1 3600";
        Start({"AddMessage before", "Image", "AddMessage after", "end", "StartZivorOrodImage:", "AddMessage ROUTINE",
               wait, "AddMessage \"ROUTINE-END\"", "end"},
              {"StartZivorOrodImage"}, {"StartZivorOrodImage"});
        ASSERT_TRUE(Until([&] { return Messages().size() >= 2; }));
        ASSERT_FALSE(layer->readoutBegan);
        c.stop(*host);
        ASSERT_TRUE(Until([&] { return layer->over.load(); }));
        ASSERT_TRUE(Until([&] { return !runner->RunPending() && !script::LineQueue::Busy(); }));
        // What comes after has had its chance.
        event_pump::PumpUntil([] { return false; }, 300);
        EXPECT_EQ(layer->seen["StartZivorOrodImage"], c.seenByReadout);
        EXPECT_EQ(Messages(), c.messages);
        EXPECT_FALSE(script::LineQueue::Busy());
    }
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
    EXPECT_NE(runner->Interpreter().LastError.find("closing"), std::string::npos) << runner->Interpreter().LastError;
}

} // namespace
