// Lines of the command file and of four automation clients take turns on
// the program as a night runs it (tests/e2e/bus_night.h), read from the
// program's line trace (TARVELO_LINE_TRACE):
// - for seeded random mixes of waits (also inside expressions), reads,
//   jumps, `end`, infix and prefix switches, file loads, a declaration and
//   a line that uses what another caller declared, settings and images from
//   the clients, and of lines typed into the interpreter window,
//   single steps and jumps to a label from its buttons, beside a file that
//   waits and holds a scan in a subroutine, and a client that leaves while
//   its calls wait: no line starts while another runs or its timed work is
//   under way, except one that only reads; the lines take their turns in the
//   order they were asked; every wait lasts its length; the file's lines run
//   in its own order (a single step runs its next one); each client's calls
//   run once each, in its order, and are answered (or refused as Busy); the
//   calls of the client that left are dropped unrun; the night ends with 0;
// - a filter move of one client and a scan another asks for meanwhile: the
//   scan starts after the move, its header names the new filter, and the
//   move is answered first.
// Files stay under test-output/e2e_line_turns/<test>/.

#include <gtest/gtest.h>

#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QTimer>

#include <QLineEdit>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/script_host.h"
#include "script/command_table.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "tests/e2e/bus_night.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

using test_support::ReadText;

// How long a wait may last beyond its length (s), and how much less a
// millisecond stamp may show.
constexpr double kWaitSlack = 0.2;
constexpr double kStampSlack = 0.002;

struct Event {
    long long ms = 0;
    std::string what;  // line, done, hold, free
    std::string caller;
    std::string text;
};

std::vector<Event> ReadTrace(const std::string& path)
{
    std::vector<Event> events;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Event e;
        fields >> e.ms >> e.what >> e.caller;
        std::getline(fields, e.text);
        if (!e.text.empty() && e.text.front() == ' ')
            e.text.erase(0, 1);
        while (!e.text.empty() && (e.text.back() == '\r' || e.text.back() == ' '))
            e.text.pop_back();
        events.push_back(e);
    }
    return events;
}

// A line that took the queue: its caller and the text that ran, when it
// started and when it (with its timed work) ended.
struct Turn {
    std::string caller;
    std::string text;
    long long start = 0;
    long long end = -1;
};

// Walks the trace: every line that starts while another line runs or a
// line's timed work holds the queue must be one that only reads (it goes
// is left out); the others are the queue's turns, in order.
struct Walk {
    std::vector<Turn> turns;
    std::vector<std::string> faults;
};

Walk WalkTrace(const std::vector<Event>& events)
{
    Walk w;
    int depth = 0;
    bool held = false;
    bool turnOnStack = false;  // the outermost line on the stack took the queue
    // The turn whose work holds the queue, and those whose holds stand
    // aside for a course asked ahead (an image's event routine).
    std::size_t holding = 0;
    std::vector<std::size_t> aside;
    for (const Event& e : events) {
        if (e.what == "line") {
            if (depth > 0 || held) {
                // The nights here declare variables only, no List or
                // Variant: every bare word reads as a value.
                if (!script::TextAnswersDuringImage(e.text, [](const std::string&) { return true; }))
                    w.faults.push_back("\"" + e.text + "\" of " + e.caller + " ran beside another line");
            } else {
                w.turns.push_back({e.caller, e.text, e.ms});
                turnOnStack = true;
            }
            ++depth;
        } else if (e.what == "done") {
            if (--depth == 0 && turnOnStack) {
                w.turns.back().end = e.ms;
                w.turns.back().text = e.text;
                turnOnStack = false;
            }
        } else if (e.what == "hold") {
            if (held || depth > 0 || w.turns.empty() || w.turns.back().caller != e.caller)
                w.faults.push_back("a hold of " + e.caller + " at " + std::to_string(e.ms) + " follows no line of it");
            held = true;
            holding = w.turns.size() - 1;
        } else if (e.what == "free") {
            held = false;
            if (holding < w.turns.size())
                w.turns[holding].end = e.ms;
        } else if (e.what == "aside") {
            if (!held || depth > 0)
                w.faults.push_back("a hold of " + e.caller + " at " + std::to_string(e.ms) + " stood aside unheld");
            held = false;
            aside.push_back(holding);
        } else if (e.what == "back") {
            if (held || depth > 0 || aside.empty())
                w.faults.push_back("a hold of " + e.caller + " at " + std::to_string(e.ms) + " came back unasked");
            held = true;
            if (!aside.empty()) {
                holding = aside.back();
                aside.pop_back();
            }
        }
    }
    if (depth != 0 || held || !aside.empty())
        w.faults.push_back("the trace ends with a line running or held");
    return w;
}

// First come, first served: each line that takes the queue is the one
// asked longest ago of those still waiting, and a line dropped because its
// caller has gone leaves that place; a line that only reads may be answered
// at once without asking. Every line asked was run or dropped by the end.
std::vector<std::string> OrderFaults(const std::vector<Event>& events)
{
    std::vector<std::string> faults;
    std::deque<const Event*> asked;
    // A jump to a label is an event's routine: asked ahead of the lines
    // waiting, in its own order.
    std::deque<const Event*> ahead;
    const auto isAhead = [](const Event& e) { return e.caller == "goto"; };
    const auto front = [&](const Event& e) {
        std::deque<const Event*>& q = isAhead(e) ? ahead : asked;
        return !q.empty() && q.front()->caller == e.caller && q.front()->text == e.text;
    };
    const auto next = [&] {
        return asked.empty() ? std::string("nothing") : "\"" + asked.front()->text + "\" of " + asked.front()->caller;
    };
    int depth = 0;
    bool held = false;
    for (const Event& e : events) {
        if (e.what == "ask") {
            (isAhead(e) ? ahead : asked).push_back(&e);
        } else if (e.what == "gone") {
            if (front(e))
                (isAhead(e) ? ahead : asked).pop_front();
            else
                faults.push_back("\"" + e.text + "\" of " + e.caller + " dropped out of its turn; next was " + next());
        } else if (e.what == "line") {
            if (depth == 0 && !held) {
                if (front(e))
                    (isAhead(e) ? ahead : asked).pop_front();
                else if (!script::TextAnswersDuringImage(e.text, [](const std::string&) { return true; }))
                    faults.push_back("\"" + e.text + "\" of " + e.caller + " at " + std::to_string(e.ms) +
                                     " ran out of its turn; next was " + next());
            }
            ++depth;
        } else if (e.what == "done") {
            --depth;
        } else if (e.what == "hold" || e.what == "back") {
            held = true;
        } else if (e.what == "free" || e.what == "aside") {
            held = false;
        }
    }
    for (const Event* e : ahead) asked.push_back(e);
    for (const Event* e : asked)
        faults.push_back("\"" + e->text + "\" of " + e->caller + " asked at " + std::to_string(e->ms) +
                         " was neither run nor dropped");
    return faults;
}

// The trace walked, each fault of the walk and of the order reported as a
// failure of the running test.
Walk WalkAndReport(const std::vector<Event>& events)
{
    const Walk w = WalkTrace(events);
    for (const std::string& fault : w.faults)
        ADD_FAILURE() << fault;
    for (const std::string& fault : OrderFaults(events))
        ADD_FAILURE() << fault;
    return w;
}

// What the interpreter window is asked to do, and when (ms after the
// file's run began).
struct WindowAction {
    int at = 0;
    enum Kind { Typed, Step, Goto } kind = Typed;
    std::string line;
};

// Drives the interpreter window from inside the program: once the file's
// run has begun, each action at its moment, as its button does it.
ProgramHooks WindowActions(std::vector<WindowAction> actions)
{
    ProgramHooks hooks;
    hooks.running = [actions = std::move(actions)](TForm_CCD_control&) {
        auto* poll = new QTimer;
        QObject::connect(poll, &QTimer::timeout, [poll, actions] {
            if (!InterpreterForm1 || !InterpreterForm1->Runner().RunPending())
                return;
            poll->stop();
            poll->deleteLater();
            for (const WindowAction& action : actions)
                QTimer::singleShot(action.at, [action] {
                    if (!InterpreterForm1)
                        return;
                    switch (action.kind) {
                    case WindowAction::Typed:
                        InterpreterForm1->Edit2->setText(QString::fromStdString(action.line));
                        InterpreterForm1->Button8Click();
                        break;
                    case WindowAction::Step:
                        InterpreterForm1->Button1Click();
                        break;
                    case WindowAction::Goto:
                        // The main window's "Goto label" button hands the
                        // typed jump on this way.
                        core::CurrentScriptHost().AskScriptEvent(action.line, {});
                        break;
                    }
                });
        });
        poll->start(10);
    };
    return hooks;
}

// The length a wait line asks for (s), or -1 for another line.
double WaitLength(const std::string& text)
{
    for (const char* wait : {"WaitForSec ", "WaitSec_Sync1 "})
        if (text.rfind(wait, 0) == 0)
            return std::atof(text.c_str() + std::string(wait).size());
    return -1;
}

// What a client asks until the file's count of clients done is there.
const char* const kBegun = "stringcat finished \"\"";

class LineTurns : public test_support::BusNight {
protected:
    LineTurns() : BusNight("e2e_line_turns") {}
    void SetUp() override
    {
        BusNight::SetUp();
        setenv("TARVELO_LINE_TRACE", (home_ + "/trace.txt").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TARVELO_LINE_TRACE");
        BusNight::TearDown();
    }
    // A client's unique name on the bus, which the trace names it by.
    std::string ClientName(const std::string& name) const
    {
        const std::vector<std::string> lines = Lines(name + "-bus-name.txt");
        return lines.empty() ? std::string() : lines.front();
    }
    // Two clients in one child process, each on a connection of its own:
    // once the file has set `go` to 1, the first sends `first`, the second
    // `second` `delayMs` later, without waiting for the first's answer. The
    // answers go to pair.txt in the order they came ("a ANSWER", "b
    // ANSWER"), the two unique names to pair-bus-names.txt; then the first
    // sends `last`.
    void LaunchPair(const std::string& first, const std::string& second, int delayMs, const std::string& last)
    {
        std::unique_ptr<QCoreApplication> client;
        if (!ForkClient(client))
            return;
        QCoreApplication& app = *client;
        const QString address = QString::fromStdString(address_);
        QDBusConnection a = QDBusConnection::connectToBus(address, QStringLiteral("a"));
        QDBusConnection b = QDBusConnection::connectToBus(address, QStringLiteral("b"));
        WaitForTheProgramOn(a);
        std::ofstream(home_ + "/pair-bus-names.txt")
            << a.baseService().toStdString() << "\n" << b.baseService().toStdString() << "\n";
        const auto message = &Evaluation;
        auto text = [](const QDBusMessage& reply) {
            if (reply.type() == QDBusMessage::ReplyMessage)
                return reply.arguments().value(0).value<QDBusVariant>().variant().toString().trimmed().toStdString();
            return "error " + reply.errorName().toStdString() + ": " + reply.errorMessage().toStdString();
        };
        for (int i = 0; i < 1200 && text(a.call(message("stringcat go \"\""), QDBus::Block, 120000)) != "1"; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::ofstream answers(home_ + "/pair.txt");
        int left = 2;
        auto watch = [&](QDBusConnection& bus, const std::string& line, const char* tag) {
            auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message(line), 120000), &app);
            QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &app, [&, tag](QDBusPendingCallWatcher* w) {
                answers << tag << " " << text(w->reply()) << "\n" << std::flush;
                if (--left == 0)
                    app.quit();
            });
        };
        watch(a, first, "a");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        watch(b, second, "b");
        QTimer::singleShot(180000, &app, [&] { app.quit(); });
        app.exec();
        a.call(message(last), QDBus::Block, 120000);
        std::this_thread::sleep_for(std::chrono::minutes(10));
        _exit(0);
    }
    // A client that, once the file has begun, sends `lines` without waiting
    // for their answers and leaves the bus at once; its unique name goes to
    // leaver-bus-name.txt.
    void LaunchLeaver(const std::vector<std::string>& lines)
    {
        std::unique_ptr<QCoreApplication> app;
        if (!ForkClient(app))
            return;
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("l"));
        WaitForTheProgramOn(bus);
        std::ofstream(home_ + "/leaver-bus-name.txt") << bus.baseService().toStdString() << "\n";
        for (int i = 0; i < 1200; ++i) {
            const QDBusMessage reply = bus.call(Evaluation(kBegun), QDBus::Block, 120000);
            if (reply.type() == QDBusMessage::ReplyMessage &&
                reply.arguments().value(0).value<QDBusVariant>().variant().toString().trimmed() == QStringLiteral("0"))
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const std::string& line : lines)
            bus.send(Evaluation(line));
        // The bus has everything sent before it answers this.
        bus.call(QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                QStringLiteral("/org/freedesktop/DBus"),
                                                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")),
                 QDBus::Block, 10000);
        _exit(0);
    }
};

class SeededTurns : public LineTurns, public ::testing::WithParamInterface<unsigned> {};

// The file: the count of clients done, its settings, a wait, a scan in a
// subroutine, and waits until every client has said it is done.
const char* const kFileStart = "var finished = 0\r\nvar pinged = 0\r\n";
const char* const kFileBody = "WaitForSec 1.0\r\n"
                              "gosub Scan:\r\n"
                              "WaitForSec 0.5\r\n"
                              "while < finished 4\r\n"
                              "WaitForSec 0.25\r\n"
                              "end\r\n"
                              "Scan:\r\n"
                              "TakeZivorOrodImage\r\n"
                              "WaitForSec 0.3\r\n"
                              "returnfromgosub\r\n"
                              "Ping:\r\n"
                              "pinged = add pinged 1\r\n"
                              "end\r\n";

TEST_P(SeededTurns, OneLineAtATimeEachCallerOnItsOwnCourse)
{
    const std::string file = kFileStart + test_support::ShortLightFrames(20, "0.01", "0.2") + kFileBody;
    std::ofstream(home_ + "/night.txt") << file;

    const std::vector<std::string> mix = {
        "WaitForSec 0.3", "WaitForSec 0.6", "WaitSec_Sync1 0.2",               // waits
        "add 1 +WaitForSec 0.2", "add 1 -WaitSec_Sync1 0.2",                   // waits inside expressions
        "add 1 1", "GetTimeNow", "stringcat finished \"\"", "GetSettings1 UseFit",  // reads
        "goto Scan:", "gosub Scan:", "returnfromgosub",                      // jumps
        "end",                                                                 // end
        "inf1 nop", "inf0 nop", "LoadComFile " + home_ + "/night.txt",        // the caller's own mode and file
        "var vd = 1", "vd = add vd 1",                                         // a declaration another caller uses
        "SettingsChange SecPerLine 0.01", "SettingsChange UseFit 1",           // settings
        "TakeZivorOrodImage", "TakeStandardImage",                             // images
    };
    std::mt19937 random(GetParam());
    std::map<std::string, std::vector<std::string>> calls;
    for (const char* name : {"a", "b", "c", "d"}) {
        std::vector<std::string>& lines = calls[name];
        for (int i = 0; i < 8; ++i)
            lines.push_back(mix[random() % mix.size()]);
        // In the client's own prefix mode, whatever its lines switched.
        lines.push_back("inf0 finished = add finished 1");
    }
    // The window's lines: typed ones (waits, reads, a setting), jumps to the
    // file's routine, and early single steps of the file's next line.
    const std::vector<std::string> typedMix = {"WaitForSec 0.4", "WaitSec_Sync1 0.3", "add 2 2", "GetTimeNow",
                                               "SettingsChange SecPerLine 0.01"};
    std::vector<WindowAction> actions;
    for (int i = 0; i < 6; ++i)
        actions.push_back({int(random() % 2500), WindowAction::Typed, typedMix[random() % typedMix.size()]});
    for (int i = 0; i < 2; ++i)
        actions.push_back({int(random() % 2500), WindowAction::Goto, "extern_goto Ping:"});
    for (int i = 0; i < 2; ++i)
        actions.push_back({int(random() % 600), WindowAction::Step, ""});
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"}, WindowActions(actions));
    // The clients begin once the count is there to count them.
    for (const auto& [name, lines] : calls)
        LaunchClient(lines, {kBegun, "0"}, name);
    // A client that leaves the bus with its calls still waiting.
    LaunchLeaver({"WaitForSec 1.5", "WaitForSec 0.11"});
    const int status = test_support::WaitForChildExit(program_, 1800);
    const std::string err = ReadText(home_ + "/stderr.txt");
    ASSERT_NE(status, -1) << err;
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err.find("stopped"), std::string::npos) << err;

    const std::vector<Event> events = ReadTrace(home_ + "/trace.txt");
    const Walk w = WalkAndReport(events);

    // Every line the window asked for had its turn.
    std::map<std::string, int> windowTurns;
    for (const Turn& t : w.turns)
        ++windowTurns[t.caller];
    int typed = 0;
    for (const WindowAction& action : actions)
        typed += action.kind == WindowAction::Typed;
    EXPECT_EQ(windowTurns["typed"], typed);
    EXPECT_EQ(windowTurns["goto"], 2);
    EXPECT_EQ(windowTurns["step"], 2);

    // The client that left: its second call never ran; asked, it was
    // dropped.
    const std::string leaver = ClientName("leaver");
    ASSERT_FALSE(leaver.empty());
    for (const Event& e : events)
        if (e.caller == leaver && e.text == "WaitForSec 0.11") {
            EXPECT_NE(e.what, "line") << "a call of a client that had left ran at " << e.ms;
            if (e.what == "ask")
                EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const Event& g) {
                    return g.what == "gone" && g.caller == leaver && g.text == e.text;
                }));
        }

    // Every wait lasts its length.
    for (const Turn& t : w.turns) {
        const double length = WaitLength(t.text);
        if (length < 0)
            continue;
        const double lasted = (t.end - t.start) / 1000.0;
        EXPECT_GE(lasted, length - kStampSlack) << t.caller << " " << t.text;
        EXPECT_LE(lasted, length + kWaitSlack) << t.caller << " " << t.text;
    }

    // The file's lines in its own order: its settings, a wait, the scan's
    // subroutine, a wait, the waits until the clients are done, its end.
    std::map<std::string, int> number;
    {
        // (The routine at its end is the window's jumps'.)
        int n = 0;
        std::istringstream in(file);
        for (std::string line; std::getline(in, line) && line.rfind("Ping:", 0) != 0;) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            number[line] = ++n;
        }
    }
    // A single step runs the file's next line.
    std::string course;
    for (const Turn& t : w.turns)
        if (t.caller == "file" || t.caller == "step")
            course += std::to_string(number.count(t.text) ? number[t.text] : 0) + " ";
    std::string expected;
    for (int n = 1; n <= number["gosub Scan:"]; ++n)
        expected += std::to_string(n) + " ";
    const auto at = [&](const char* line) { return std::to_string(number[line]) + " "; };
    expected += at("Scan:") + at("TakeZivorOrodImage") + at("WaitForSec 0.3") + at("returnfromgosub") +
                at("WaitForSec 0.5") + "(" + at("while < finished 4") + at("WaitForSec 0.25") + ")*" +
                at("while < finished 4") + at("end");
    EXPECT_TRUE(std::regex_match(course, std::regex(expected))) << course << "\nexpected " << expected;

    // The first declaration a client made, as the trace ran it.
    size_t declared = events.size();
    for (size_t k = 0; k < events.size() && declared == events.size(); ++k)
        if (events[k].what == "line" && events[k].text == "var vd = 1")
            declared = k;
    // Each client's calls ran once each, in its order, and every one was
    // answered or refused as Busy before it began.
    for (const auto& [name, lines] : calls) {
        const std::vector<std::string> answers = Lines(name + ".txt");
        ASSERT_EQ(answers.size(), lines.size()) << name;
        const std::string caller = ClientName(name);
        ASSERT_FALSE(caller.empty()) << name;
        std::vector<std::string> expectedRun;
        std::vector<size_t> answerOf;
        for (size_t i = 0; i < lines.size(); ++i) {
            const bool busy = answers[i].rfind("error org.quorvane.Tarvelo.Error.Busy", 0) == 0;
            EXPECT_TRUE(busy || answers[i].rfind("error org.freedesktop.DBus.", 0) != 0)
                << name << ": " << lines[i] << ": " << answers[i];
            if (!busy) {
                expectedRun.push_back(lines[i]);
                answerOf.push_back(i);
            }
            if (lines[i] == "add 1 1") {
                EXPECT_EQ(answers[i], "2.0000000000") << name;
            }
        }
        // Before its calls, the client asked whether the file had begun.
        std::vector<std::string> run;
        std::vector<size_t> runAt;
        for (size_t k = 0; k < events.size(); ++k)
            if (events[k].what == "line" && events[k].caller == caller) {
                run.push_back(events[k].text);
                runAt.push_back(k);
            }
        ASSERT_GE(run.size(), expectedRun.size()) << name;
        const size_t asked = run.size() - expectedRun.size();
        for (size_t i = 0; i < asked; ++i)
            EXPECT_EQ(run[i], kBegun) << name;
        EXPECT_EQ(std::vector<std::string>(run.begin() + long(asked), run.end()), expectedRun) << name;
        // A line that uses what another caller declared (in the client's
        // prefix form) counts on it once the declaration ran before it, and
        // fails as naming nothing while none did: it never ran ahead of a
        // declaration asked before it.
        int infix = 0;
        for (size_t j = 0; j < expectedRun.size() && asked + j < run.size(); ++j) {
            const std::string& line = expectedRun[j];
            if (line.rfind("inf1", 0) == 0)
                infix = 1;
            if (line.rfind("inf0", 0) == 0 || line.rfind("LoadComFile", 0) == 0)
                infix = 0;
            if (line != "vd = add vd 1" || infix)
                continue;
            const std::string& answer = answers[answerOf[j]];
            if (runAt[asked + j] > declared)
                EXPECT_NE(answer.rfind("error", 0), 0u) << name << ": " << line << ": " << answer;
            else
                EXPECT_NE(answer.find("unknown command vd"), std::string::npos) << name << ": " << line << ": " << answer;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, SeededTurns, ::testing::Values(1u, 2u, 3u));

// The header keyword `key` of a FITS file, its value without quotes and
// trailing blanks.
std::string FitsValue(const std::string& path, const std::string& key)
{
    const std::string bytes = ReadText(path).substr(0, 2880 * 4);
    std::string padded = key;
    padded.resize(8, ' ');
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
        if (bytes.compare(at, 8, padded) != 0)
            continue;
        std::string value = bytes.substr(at + 10, 70);
        const size_t quote = value.find('\'');
        if (quote != std::string::npos)
            value = value.substr(quote + 1, value.find('\'', quote + 1) - quote - 1);
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        return value;
    }
    return "";
}

TEST_F(LineTurns, AScanAskedForDuringAFilterMoveStartsAfterItAndTheMoveIsAnsweredFirst)
{
    std::ofstream(home_ + "/night.txt") << test_support::ShortLightFrames(20, "0.01", "0.2")
                                        << "SetFilterCFW_Red\r\n"
                                           "var go = 1\r\n"
                                           "while < go 2\r\n"
                                           "WaitForSec 0.1\r\n"
                                           // A one-line loop body that is the file's last line runs
                                           // once: the file would end beside the pair's calls.
                                           "end\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    LaunchPair("SetFilterCFW_Blue", "TakeZivorOrodImage", 150, "go = 2");
    const int status = test_support::WaitForChildExit(program_, 1200);
    const std::string err = ReadText(home_ + "/stderr.txt");
    EXPECT_EQ(status, 0) << err;

    // Both answered, the move first.
    const std::vector<std::string> answers = Lines("pair.txt");
    ASSERT_EQ(answers.size(), 2u) << err;
    EXPECT_EQ(answers[0].rfind("a ", 0), 0u) << answers[0];
    EXPECT_EQ(answers[0].find("error"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1].rfind("b ", 0), 0u) << answers[1];
    EXPECT_NE(answers[1].find(".fit"), std::string::npos) << answers[1];

    // The scan started once the move had ended.
    const Walk w = WalkTrace(ReadTrace(home_ + "/trace.txt"));
    for (const std::string& fault : w.faults)
        ADD_FAILURE() << fault;
    const std::vector<std::string> names = Lines("pair-bus-names.txt");
    ASSERT_EQ(names.size(), 2u);
    const Turn* move = nullptr;
    const Turn* scan = nullptr;
    const Turn* release = nullptr;
    for (const Turn& t : w.turns) {
        if (t.caller == names[0] && t.text == "SetFilterCFW_Blue")
            move = &t;
        if (t.caller == names[1] && t.text == "TakeZivorOrodImage")
            scan = &t;
        if (t.caller == names[0] && t.text == "go = 2")
            release = &t;
    }
    ASSERT_NE(move, nullptr);
    ASSERT_NE(scan, nullptr);
    EXPECT_GE(scan->start, move->end);
    // The file waited for the pair: it ended only once the first client
    // let it go after both answers.
    ASSERT_NE(release, nullptr);
    EXPECT_GE(release->start, scan->end);

    // Its header names the filter in the light path.
    const std::vector<std::string> images = test_support::FitsFiles(home_ + "/images");
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(FitsValue(images[0], "FILTER"), "Blue");
}

// Two image lines of the file and a client that calls all through them:
// each image line returns at its start, its image holds the queue until its
// end, and no line ever runs inside another (no nested run of the event
// loop): the client's reads are answered between lines while the image is
// read, the client's wait runs in a turn of its own after the image's end.
TEST_F(LineTurns, ImageLinesReturnAtTheirStartAndNoLineRunsInsideAnother)
{
    std::ofstream(home_ + "/night.txt") << "var go = 0\r\n"
                                           "var finished = 0\r\n"
                                        << test_support::ShortLightFrames(40, "0.05", "1.0")
                                        << "go = 1\r\n"
                                           "TakeZivorOrodImage\r\n"
                                           "TakeStandardImageSync\r\n"
                                           "go = 2\r\n"
                                           "while < finished 1\r\n"
                                           "WaitForSec 0.1\r\n"
                                           "end\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    // The client reads until the images are over, with one wait among its
    // reads once the first image has begun.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int argc = 1;
        char argv0[] = "client";
        char* argv[] = {argv0, nullptr};
        QCoreApplication app(argc, argv);
        QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), QStringLiteral("r"));
        WaitForTheProgramOn(bus);
        std::ofstream(home_ + "/reader-bus-name.txt") << bus.baseService().toStdString() << "\n";
        auto call = [&](const std::string& line) {
            QDBusMessage m = QDBusMessage::createMethodCall(
                QStringLiteral("org.quorvane.Tarvelo"), QStringLiteral("/Tarvelo"),
                QStringLiteral("org.quorvane.Tarvelo.ITarvelo"), QStringLiteral("EvaluateAString"));
            m.setArguments({QString::fromStdString(line)});
            const QDBusMessage reply = bus.call(m, QDBus::Block, 120000);
            return reply.type() == QDBusMessage::ReplyMessage
                       ? reply.arguments().value(0).value<QDBusVariant>().variant().toString().trimmed().toStdString()
                       : "error " + reply.errorName().toStdString();
        };
        std::ofstream answers(home_ + "/reader.txt");
        bool waited = false;
        for (int i = 0; i < 100000; ++i) {
            const std::string go = call("stringcat go \"\"");
            if (go == "2" || go.rfind("error", 0) == 0)
                break;
            if (go == "1" && !waited) {
                waited = true;
                answers << call("WaitForSec 0.05") << "\n" << std::flush;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        answers << call("finished = 1") << "\n" << std::flush;
        std::this_thread::sleep_for(std::chrono::minutes(10));
        _exit(0);
    }
    clients_.push_back(pid);
    const int status = test_support::WaitForChildExit(program_, 1200);
    const std::string err = ReadText(home_ + "/stderr.txt");
    EXPECT_EQ(status, 0) << err;

    const std::vector<Event> events = ReadTrace(home_ + "/trace.txt");
    const Walk w = WalkTrace(events);
    for (const std::string& fault : w.faults)
        ADD_FAILURE() << fault;
    const std::vector<std::string> reader = Lines("reader-bus-name.txt");
    ASSERT_EQ(reader.size(), 1u);

    // No line starts while another is on the stack.
    int depth = 0;
    for (const Event& e : events) {
        if (e.what == "line") {
            EXPECT_EQ(depth, 0) << "\"" << e.text << "\" of " << e.caller << " ran inside another line at " << e.ms;
            ++depth;
        } else if (e.what == "done") {
            --depth;
        }
    }

    // Each image line is done at once and holds the queue until its image
    // has ended; the client's reads came in that hold.
    for (const char* image : {"TakeZivorOrodImage", "TakeStandardImageSync"}) {
        SCOPED_TRACE(image);
        std::size_t at = 0;
        while (at < events.size() && !(events[at].what == "line" && events[at].text == image))
            ++at;
        ASSERT_LT(at + 2, events.size());
        EXPECT_EQ(events[at + 1].what, "done");
        EXPECT_EQ(events[at + 1].text, image);
        ASSERT_EQ(events[at + 2].what, "hold");
        EXPECT_EQ(events[at + 2].caller, "file");
        int readsInTheHold = 0;
        std::size_t free = at + 3;
        for (; free < events.size() && events[free].what != "free"; ++free)
            if (events[free].what == "line" && events[free].caller == reader[0])
                ++readsInTheHold;
        ASSERT_LT(free, events.size()) << "the image's hold never ended";
        // The image took its time, read beside the client's calls.
        EXPECT_GE(events[free].ms - events[at].ms, 900);
        EXPECT_GT(readsInTheHold, 0);
    }

    // The client's wait had a turn of its own, after an image's end, and
    // its calls were all answered.
    const Turn* wait = nullptr;
    for (const Turn& t : w.turns)
        if (t.caller == reader[0] && t.text == "WaitForSec 0.05")
            wait = &t;
    ASSERT_NE(wait, nullptr);
    const std::vector<std::string> answers = Lines("reader.txt");
    ASSERT_EQ(answers.size(), 2u);
    for (const std::string& answer : answers)
        EXPECT_EQ(answer.find("error"), std::string::npos) << answer;
    EXPECT_EQ(test_support::FitsFiles(home_ + "/images").size(), 2u);
}

// An image's start routine with a wait, as a night has it: the routine runs
// when the scan starts, as a caller of its own ahead of every other line,
// its wait holds its own turn for its whole length, ROUTINE-END comes, and
// only then does the scan read its lines (its end routine follows); the
// file's next line runs after the scan. SIGTERM during the routine's wait
// ends the wait, the scan and the night in order.
TEST_F(LineTurns, AnImagesStartRoutineRunsAheadAndItsWaitHoldsItsOwnTurn)
{
    struct Case {
        const char* name;
        int signal;
        int status;
    };
    for (const Case c : {Case{"plain", 0, 0}, Case{"SIGTERM", SIGTERM, 128 + SIGTERM}}) {
        SCOPED_TRACE(c.name);
        if (c.signal != 0) {
            TearDown();
            SetUp();
        }
        std::ofstream(home_ + "/set/event_list.ini") << "StartZivorOrodImage=1\r\nEndZivorOrodImage=1\r\n";
        std::ofstream(home_ + "/night.txt") << test_support::ShortLightFrames(20, "0.01", "0.2")
                                            << "ShowTestMessage1 \"FILE\"\r\n"
                                               "TakeZivorOrodImage\r\n"
                                               "ShowTestMessage1 \"NEXT\"\r\n"
                                               "end\r\n"
                                               "StartZivorOrodImage:\r\n"
                                               "ShowTestMessage1 \"ROUTINE\"\r\n"
                                               "WaitForSec 3\r\n"
                                               "ShowTestMessage1 \"ROUTINE-END\"\r\n"
                                               "end\r\n"
                                               "EndZivorOrodImage:\r\n"
                                               "ShowTestMessage1 \"END-ROUTINE\"\r\n"
                                               "end\r\n";
        LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
        if (c.signal != 0) {
            // Once the routine's wait has begun.
            for (int i = 0; i < 1200 && ReadText(home_ + "/stderr.txt").find(": ROUTINE\n") == std::string::npos; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            kill(program_, c.signal);
        }
        const int status = test_support::WaitForChildExit(program_, 1200);
        const std::string err = ReadText(home_ + "/stderr.txt");
        ASSERT_EQ(status, c.status) << err;

        const std::vector<Event> events = ReadTrace(home_ + "/trace.txt");
        const Walk w = WalkAndReport(events);
        // Each message on a line of its own.
        const auto at = [&](const char* text) { return err.find(std::string(": ") + text + "\n"); };
        ASSERT_NE(at("ROUTINE"), std::string::npos) << err;
        if (c.signal != 0) {
            // Nothing ran after the end: not the routine's rest, not the
            // file's next line.
            EXPECT_EQ(at("ROUTINE-END"), std::string::npos) << err;
            EXPECT_EQ(at("NEXT"), std::string::npos) << err;
            EXPECT_NE(test_support::LastLine(err).find("Command file stopped: SIGTERM"), std::string::npos) << err;
            continue;
        }
        ASSERT_NE(at("ROUTINE-END"), std::string::npos) << err;
        EXPECT_LT(at("ROUTINE"), at("ROUTINE-END"));
        EXPECT_LT(at("ROUTINE-END"), at("END-ROUTINE")) << "the scan read its lines before its start routine ended";
        EXPECT_LT(at("END-ROUTINE"), at("NEXT")) << err;
        // The routine's wait held the queue for its length, in a turn of
        // the routine's own, while the scan's hold stood aside.
        const Turn* wait = nullptr;
        for (const Turn& t : w.turns)
            if (t.caller == "goto" && t.text == "WaitForSec 3")
                wait = &t;
        ASSERT_NE(wait, nullptr);
        EXPECT_GE(wait->end - wait->start, 3000 - 2);
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const Event& e) { return e.what == "aside"; }));
        EXPECT_EQ(test_support::FitsFiles(home_ + "/images").size(), 1u);
    }
}

// An image that is not whole fails the line that took it for every caller:
// a client is answered with the failure as its call's error, not with a
// success, and its next image, whole, is answered with its file.
TEST_F(LineTurns, AnImageCutShortFailsTheClientsCall)
{
    std::ofstream(home_ + "/set/simcamera.ini", std::ios::binary)
        << "[Simulation]\r\nSeed=7\r\n[Camera1]\r\nModel=ST-7\r\nSerial=T1\r\nHeight=200\r\nHotPixels=0\r\n"
           "[Fault1]\r\nKind=Command\r\nCommand=3\r\nCall=60\r\nError=8\r\n";
    std::ofstream(home_ + "/night.txt") << "var go = 0\r\n"
                                           "var finished = 0\r\n"
                                        << test_support::ShortLightFrames(100, "0.01", "0.2")
                                        << "go = 1\r\n"
                                           "while < finished 1\r\n"
                                           "WaitForSec 0.1\r\n"
                                           "end\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    LaunchClient({"TakeZivorOrodImage", "TakeZivorOrodImage", "finished = 1"}, {"stringcat go \"\"", "1"});
    const int status = test_support::WaitForChildExit(program_, 1200);
    const std::string err = ReadText(home_ + "/stderr.txt");
    ASSERT_NE(status, -1) << err;

    const std::vector<std::string> answers = Lines("client.txt");
    ASSERT_EQ(answers.size(), 3u) << err;
    EXPECT_EQ(answers[0].rfind("error org.quorvane.Tarvelo.Error.Exception: TakeZivorOrodImage, line ", 0), 0u)
        << answers[0];
    EXPECT_NE(answers[0].find("is not whole (stopped at "), std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find("driver error 8"), std::string::npos) << answers[0];
    EXPECT_EQ(answers[1].find("error"), std::string::npos) << answers[1];
    EXPECT_NE(answers[1].find(".fit"), std::string::npos) << answers[1];
    // The failed call named the file it cut.
    const std::size_t file = answers[0].find(home_);
    ASSERT_NE(file, std::string::npos) << answers[0];
    EXPECT_NE(answers[0].find(".fit is not whole"), std::string::npos) << answers[0];
}

} // namespace
