#include "script/line_queue_qt.h"

#include <QCoreApplication>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "core/caller.h"
#include "core/image_hold.h"
#include "core/script_host.h"
#include "platform/file_door.h"
#include "script/device_calls.h"

namespace script {

namespace {

bool held = false;
// Counts the holds: an end put off until a handler has left ends only the
// hold it was told for.
std::uint64_t holdSerial = 0;
std::function<void(const std::string&)> heldEnded;
const void* heldOwner = nullptr;
// The lines asked, each with whether it may be broken off to run again
// (a line asked within another's turn gives its value to a caller that
// cannot wait for a second run).
struct Waiting {
    LineQueue::Line line;
    bool mayRunAgain;
};
std::deque<Waiting> waiting;
// The lines of courses asked ahead (an image's event routine the image
// waits for): they run before every line in `waiting`.
std::deque<Waiting> ahead;
// A hold that stands aside for a course, with the busy flag its line left.
struct Aside {
    std::function<void(const std::string&)> ended;
    const void* owner = nullptr;
    std::string holder;
    std::uint64_t turn = 0;
    int busy = 0;
    // Its work's end, told while it stood aside.
    bool endTold = false;
    std::string failure;
};
// The courses asked ahead, innermost last: whether its first line was
// reached (a hold in place then stood aside, or nothing was held), and
// the hold that stands aside for it.
struct Course {
    bool settled = false;
    std::optional<Aside> aside;
    std::function<void()> dropped;
};
std::vector<Course> courses;
bool drainPosted = false;
bool draining = false;
// The steps on the stack, innermost last.
std::vector<const LineQueue::Step*> steps;
// Whether the outermost step's line may run again (asked with Ask), and
// whether it was broken off to do so, with who hears when its caller is
// gone by then.
bool outermostMayRunAgain = false;
bool runAgain = false;
std::function<void()> runAgainGone;
std::function<bool()> runAgainUnderWay;
// Owns the hold of a line broken off to run again.
const int runAgainOwner = 0;
// Tells a posted drain of an earlier Reset that it is stale.
unsigned generation = 0;
// How often the queue looks again while a window's handler turns the loop.
constexpr int kHandlerRetryMs = 20;

// The callers of the lines on the stack, and of the outermost line that
// ended last: the one whose timed work holds the queue after it.
std::vector<std::string> running;
std::uint64_t turn = 0;
// Every turn's number is new (a hold that stands again takes back its own).
std::uint64_t turnSerial = 0;
std::string lastCaller;
std::string holder;

void Trace(const char* event, const std::string& caller, const std::string& line = {})
{
    static const int out = [] {
        const char* path = std::getenv("TARVELO_LINE_TRACE");
        return path && *path ? platform::OpenFile(path, O_WRONLY | O_CREAT | O_TRUNC | O_APPEND) : -1;
    }();
    if (out < 0)
        return;
    const std::string record = std::to_string(core::SteadyMs()) + " " + event + " " +
                               (caller.empty() ? std::string("-") : caller) + " " + line + "\n";
    [[maybe_unused]] const auto written = ::write(out, record.data(), record.size());
}

} // namespace

// The queue's own step: the only code that makes a Step and hands it to a
// line.
struct QueueStep {
    static void Run(const LineQueue::Line& line, bool mayRunAgain = false)
    {
        if (line.present && !line.present()) {
            Trace("gone", line.caller, line.text);
            return;
        }
        LineQueue::Then then;
        const bool outermost = steps.empty();
        {
            const LineQueue::Step step(line.caller, line.text);
            steps.push_back(&step);
            if (outermost) {
                outermostMayRunAgain = mayRunAgain;
                runAgain = false;
            }
            struct Pop {
                bool outermost;
                ~Pop()
                {
                    steps.pop_back();
                    if (outermost)
                        outermostMayRunAgain = false;
                }
            } pop{outermost};
            then = line.run(step);
        }
        if (outermost && std::exchange(runAgain, false)) {
            // What the broken-off pass left to follow is not the line's:
            // the run after the work is.
            HoldToRunAgain(line, std::exchange(runAgainGone, nullptr), std::exchange(runAgainUnderWay, nullptr));
            return;
        }
        if (then)
            then();
    }

    static void HoldToRunAgain(const LineQueue::Line& line, std::function<void()> gone,
                               std::function<bool()> underWay)
    {
        LineQueue::HoldForTimedWork(
            [line, gone, underWay](const std::string& failure) {
                // Why its work failed the line is the run's after it.
                NoteHeldLineWorkFailure(failure);
                // Work of the line still under way: the line runs again
                // once all of it has ended (or the end breaks it off).
                if (underWay && underWay() && !core::SessionEnding()) {
                    HoldToRunAgain(line, gone, underWay);
                    return;
                }
                // The work is over; the run after it sets the flag anew.
                core::InterpreterBusy = 0;
                if (line.present && !line.present()) {
                    Trace("gone", line.caller, line.text);
                    if (gone)
                        gone();
                    return;
                }
                // Broken off by the end: it does not run again; its
                // caller hears it as broken off when the program ends.
                if (core::SessionEnding()) {
                    Trace("ended", line.caller, line.text);
                    return;
                }
                Run(line, true);
            },
            &runAgainOwner);
    }

    static void Within(const LineQueue::Line& line) { line.run(*steps.back()); }

    // Once the program's end was asked a caller's line does not start: the
    // end must not wait for it, nor find an image or a device call it began.
    static bool EndRefuses(const LineQueue::Line& line)
    {
        if (!core::SessionEnding())
            return false;
        if (line.present && !line.present()) {
            Trace("gone", line.caller, line.text);
            return true;
        }
        Trace("ended", line.caller, line.text);
        if (line.refused)
            line.refused(LineQueue::kEndRefusal);
        return true;
    }

    // Runs `work` from the event loop after a short while (a handler that
    // turns the loop is left meanwhile); dropped by a Reset.
    static void Later(std::function<void()> work)
    {
        QTimer::singleShot(kHandlerRetryMs, QCoreApplication::instance(), [g = generation, work = std::move(work)] {
            if (g == generation)
                work();
        });
    }
    static void RetryLater()
    {
        drainPosted = true;
        Later([] { Drain(); });
    }

    static void Drain()
    {
        drainPosted = false;
        if (draining)
            return;
        draining = true;
        struct Done {
            ~Done() { draining = false; }
        } done;
        // No line starts inside a window's handler that turns the loop:
        // the queue looks again once it may have left.
        if (core::HandlerTurningLoop() && QCoreApplication::instance()) {
            RetryLater();
            return;
        }
        // Each line may take the queue again (it left timed work); the
        // others go on waiting until that ends. A course asked ahead goes
        // first; the lines asked with Ask wait until it has ended.
        for (;;) {
            if (!ahead.empty() && running.empty() && !courses.empty() && !courses.back().settled) {
                courses.back().settled = true;
                if (held)
                    StandAside(courses.back());
            }
            if (LineQueue::Busy())
                break;
            std::deque<Waiting>& from = !ahead.empty() ? ahead : waiting;
            if (from.empty() || (&from == &waiting && !courses.empty()))
                break;
            Waiting next = std::move(from.front());
            from.pop_front();
            if (next.mayRunAgain && EndRefuses(next.line))
                continue;
            Run(next.line, next.mayRunAgain);
        }
    }

    // The hold in place stands aside for `course`: its caller still waits
    // for its work, whose end is heard once it stands again.
    static void StandAside(Course& course)
    {
        course.aside = Aside{std::move(heldEnded), heldOwner, holder, turn, core::InterpreterBusy, false, {}};
        held = false;
        heldEnded = nullptr;
        heldOwner = nullptr;
        Trace("aside", holder);
    }
};

namespace {

void PostDrain()
{
    if (drainPosted || (waiting.empty() && ahead.empty()))
        return;
    drainPosted = true;
    if (!QCoreApplication::instance()) {
        QueueStep::Drain();
        return;
    }
    QTimer::singleShot(0, QCoreApplication::instance(), [g = generation] {
        if (g == generation)
            QueueStep::Drain();
    });
}

} // namespace

LineQueue::Step::Step(const std::string& caller, const std::string& line) : line_(line)
{
    if (!Busy())
        turn = ++turnSerial;
    running.push_back(caller);
    Trace("line", caller, line);
}

LineQueue::Step::~Step()
{
    Trace("done", running.back(), line_);
    if (running.size() == 1)
        lastCaller = running.back();
    running.pop_back();
    if (running.empty() && (!held || !ahead.empty()) && !draining)
        PostDrain();
}

namespace {

void AskLine(LineQueue::Line line, bool mayRunAgain, bool first = false)
{
    Trace("ask", line.caller, line.text);
    (first ? ahead : waiting).push_back({std::move(line), mayRunAgain});
    if (draining)
        return;
    // A hold in place stands aside for a course asked ahead (in the drain).
    if (LineQueue::LineRunning() || (LineQueue::Busy() && (!first || courses.empty() || courses.back().settled)))
        return;
    // Nobody runs: the lines run now, in their order (from the event loop
    // when asked inside an image's read-out or a handler that turns the
    // loop, which must not run a line).
    if (core::InsideImageReadout() || core::HandlerTurningLoop())
        PostDrain();
    else
        QueueStep::Drain();
}

} // namespace

void LineQueue::Ask(Line line) { AskLine(std::move(line), true); }

namespace {

void StandAgain(Aside aside)
{
    // The hold that stood aside stands again, as it was.
    held = true;
    ++holdSerial;
    heldEnded = std::move(aside.ended);
    heldOwner = aside.owner;
    holder = aside.holder;
    turn = aside.turn;
    core::InterpreterBusy = aside.busy;
    Trace("back", holder);
    if (aside.endTold)
        LineQueue::TimedWorkEnded(aside.failure);
    else if (!ahead.empty())
        PostDrain();
}

} // namespace

void LineQueue::AskAhead(Line line, bool opens, std::function<void()> dropped)
{
    if (opens)
        courses.push_back({false, std::nullopt, std::move(dropped)});
    // Raised once the end was asked (an image the end stopped, ending):
    // the course does not start, and its raiser hears so at once.
    if (core::SessionEnding()) {
        QueueStep::EndRefuses(line);
        return;
    }
    AskLine(std::move(line), true, true);
}

void LineQueue::EndAhead()
{
    if (courses.empty())
        return;
    std::optional<Aside> aside = std::move(courses.back().aside);
    courses.pop_back();
    if (!aside || held) {
        if (!Busy())
            PostDrain();
        return;
    }
    StandAgain(std::move(*aside));
}

bool LineQueue::AsideWorkEnded(std::uint64_t work, const std::string& failure)
{
    for (Course& course : courses)
        if (course.aside && course.aside->turn == work && !course.aside->endTold) {
            course.aside->endTold = true;
            course.aside->failure = failure;
            return true;
        }
    return false;
}

void LineQueue::AnswerAtOnce(Line line)
{
    // Not inside a window's handler that turns the loop: once it has left.
    if (core::HandlerTurningLoop() && QCoreApplication::instance()) {
        QueueStep::Later([line = std::move(line)] { AnswerAtOnce(line); });
        return;
    }
    QueueStep::Run(line);
}

void LineQueue::AskWithin(Line line)
{
    if (!LineRunning()) {
        AskLine(std::move(line), false);
        return;
    }
    QueueStep::Within(line);
}

bool LineQueue::Busy() { return !running.empty() || held; }

bool LineQueue::LineRunning() { return !running.empty(); }

namespace {

// Whose work runs now is asked of the queue: a line on its stack is a
// caller's, quiet while it runs (core/caller.h).
const bool askedWhetherALineRuns = (core::SetLineRunsAsker(&LineQueue::LineRunning), true);

} // namespace

std::uint64_t LineQueue::CurrentTurn() { return Busy() ? turn : 0; }

std::string LineQueue::CurrentCaller()
{
    if (!running.empty())
        return running.front();
    return held ? holder : std::string();
}

void LineQueue::HoldForTimedWork(std::function<void(const std::string&)> ended, const void* owner)
{
    held = true;
    ++holdSerial;
    heldEnded = std::move(ended);
    heldOwner = owner;
    holder = running.empty() ? lastCaller : running.front();
    Trace("hold", holder);
    // A course asked ahead meanwhile (an event the work raised while its
    // line still ran) goes first: the hold stands aside for it.
    if (!ahead.empty() && running.empty())
        PostDrain();
}

bool LineQueue::HeldForTimedWork() { return held; }

bool LineQueue::HeldBy(const void* owner) { return held && heldOwner == owner; }

void LineQueue::TimedWorkEnded(const std::string& failure)
{
    if (!held)
        return;
    // Whoever hears the end goes on with lines: not inside a window's
    // handler that turns the loop, but once it has left.
    if (core::HandlerTurningLoop() && QCoreApplication::instance()) {
        QueueStep::Later([failure, serial = holdSerial] {
            if (held && holdSerial == serial)
                TimedWorkEnded(failure);
        });
        return;
    }
    held = false;
    heldOwner = nullptr;
    Trace("free", holder);
    std::function<void(const std::string&)> ended = std::move(heldEnded);
    heldEnded = nullptr;
    if (ended)
        ended(failure);
    if (!Busy())
        PostDrain();
}

void LineQueue::Release(const void* owner)
{
    if (!HeldBy(owner))
        return;
    held = false;
    heldOwner = nullptr;
    Trace("free", holder);
    heldEnded = nullptr;
    // The hold was a course's line's (nothing of it is asked ahead): the
    // course cannot go on. A hold of another owner that stood aside for it
    // stands again.
    while (!courses.empty() && ahead.empty()) {
        Course course = std::move(courses.back());
        courses.pop_back();
        if (course.dropped)
            course.dropped();
        if (course.aside && course.aside->owner != owner) {
            StandAgain(std::move(*course.aside));
            return;
        }
    }
    PostDrain();
}

bool LineQueue::AnyoneWaiting() { return !waiting.empty(); }

bool LineQueue::LineMayRunAgain() { return steps.size() == 1 && outermostMayRunAgain; }

void LineQueue::RunAgainAfterWork(std::function<void()> gone, std::function<bool()> underWay)
{
    if (!LineMayRunAgain())
        return;
    runAgain = true;
    runAgainGone = std::move(gone);
    runAgainUnderWay = std::move(underWay);
}

bool LineQueue::RunsAgain() { return runAgain && LineMayRunAgain(); }

void LineQueue::Reset()
{
    ++generation;
    held = false;
    heldOwner = nullptr;
    heldEnded = nullptr;
    waiting.clear();
    ahead.clear();
    courses.clear();
    runAgain = false;
    runAgainGone = nullptr;
    runAgainUnderWay = nullptr;
    drainPosted = false;
    draining = false;
}

} // namespace script
