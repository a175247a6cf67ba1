#pragma once
// The way the program reaches its command-script interpreter. The
// interpreter belongs to a later layer; the main window, the acquisition and
// the cooler window reach it only through ScriptHost, so they build and run
// while no interpreter is present. Until one is installed, NullScriptHost
// answers: nothing runs, nothing is evaluated, no event is enabled.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>

namespace core {

// Set while a command the script started continues on a timer (a standard
// exposure, a wait, a slow cool-down): it ends the current run loop, and the
// timer that finishes the work calls ScriptHost::ContinueRunLoop.
extern int InterpreterBusy;
// The interpreter runs one line per start.
extern int InterpreterSingleStep;

// Set once the session is to end (a signal's handler sets it, so it is an
// atomic flag and nothing more): a line that sleeps, watches a child
// process or waits for a moment ends at once, and no further line starts.
void SetSessionEnding(bool ending);
bool SessionEnding();

// A window's handler that turns the event loop itself for as long as its
// guard lives (a measurement's or a long save's progress): no script line
// of any caller starts, is answered or goes on inside it; the queue of
// callers holds them until the handler has left.
class HandlerTurnsLoop {
public:
    HandlerTurnsLoop();
    ~HandlerTurnsLoop();
    HandlerTurnsLoop(const HandlerTurnsLoop&) = delete;
    HandlerTurnsLoop& operator=(const HandlerTurnsLoop&) = delete;
};
// A handler's guard lives.
bool HandlerTurningLoop();

class ScriptHost {
public:
    virtual ~ScriptHost() = default;

    // False while no interpreter is present.
    virtual bool IsPresent() const = 0;

    // Loads a command file into the script runner's interpreter, shows
    // the interpreter window and starts the run loop. False when no interpreter
    // is present or the file was not taken.
    virtual bool LoadAndRunCommandFile(const std::string& fileName) = 0;

    // Lets a script that waited on a timer go on (the script runner's run
    // loop, resumed rather than started by the window's button).
    virtual void ContinueRunLoop() = 0;

    // The same, once the handler that calls it has returned: the timed work
    // that ends in a handler (an exposure's timer, a wait, a cooler ramp)
    // has released its state by then, and the script's next line runs from
    // the event loop, not nested inside that handler. A host without an
    // event loop goes on at once.
    virtual void ContinueRunLoopLater() { ContinueRunLoop(); }

    // Ends the run loop: no further line starts (a signal ends the session).
    virtual void StopRunLoop() {}

    // True while a script line runs (of any caller): work started now was
    // asked for by that line, which waits for its end.
    virtual bool LineRunning() const { return false; }
    // True while a script line of any caller runs or the timed work it
    // left holds the queue (a wait, an exposure): Esc then asks whether
    // the script goes on.
    virtual bool LineUnderWay() const { return LineRunning(); }

    // Whose timed work starts now: the tag of the line running (0 while no
    // line runs: work started by hand is no line's). The work hands its tag
    // to WorkEnded when it ends.
    virtual std::uint64_t LineWork() const { return 0; }
    // Timed work tagged `work` has ended: the line whose work it was goes on
    // (as ContinueRunLoopLater). Work of no line, or of a line that no
    // longer waits for it, ends nobody's wait. A host that tags no work
    // lets the waiting line go on at every end.
    // `failure` ("" none) is why the work did not do what its line asked
    // (an image that is not whole), found only at its end: the waiting line
    // fails with it as a line that failed at once does (a command file
    // counts it, an automation client is answered with it as its error).
    virtual void WorkEnded(std::uint64_t work, const std::string& failure = {})
    {
        (void)work;
        (void)failure;
        ContinueRunLoopLater();
    }

    // 1 when the event list (set\event_list.ini) holds name=1.
    virtual int EventEnabled(const std::string& name) = 0;

    // The routine `line` of an event (e.g. "extern_goto StartProgram:"),
    // the one way every event is raised: it runs as a caller of its own,
    // ahead of the lines waiting (the work that raised it holds their turn
    // meanwhile), its waits hold its own turn, and `ended` (may be empty)
    // is told once it has ended or will not run. A host without a queue
    // runs nothing.
    virtual void AskScriptEvent(const std::string& line, std::function<void()> ended)
    {
        (void)line;
        if (ended)
            ended();
    }

    // Evaluates one line and returns its result as text.
    virtual std::string EvaluateToText(const std::string& line) = 0;

    // Shows the interpreter window.
    virtual void ShowInterpreterWindow() = 0;
};

// The host while no interpreter is present.
class NullScriptHost final : public ScriptHost {
public:
    bool IsPresent() const override { return false; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override {}
    int EventEnabled(const std::string&) override { return 0; }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override {}
};

// The host in place (a NullScriptHost until one is installed). The host
// passed stays owned by the caller; nullptr goes back to the null host.
ScriptHost& CurrentScriptHost();
void InstallScriptHost(ScriptHost* host);

// The events the event list enabled when an image started: taken on the
// main thread (where the events window keeps the list) and handed to the
// image's read-out thread with its settings, which judges its events on
// them alone and never asks the main thread or reads the window's list.
using ImageEvents = std::shared_ptr<const std::set<std::string>>;
// Main thread: those of `names` the host enables now.
ImageEvents TakeImageEvents(std::span<const char* const> names);
// The calling thread judges its events on `events` for the guard's life.
class TImageEventsScope {
public:
    explicit TImageEventsScope(ImageEvents events);
    ~TImageEventsScope();
    TImageEventsScope(const TImageEventsScope&) = delete;
    TImageEventsScope& operator=(const TImageEventsScope&) = delete;

private:
    ImageEvents previous_;
};
// Whether the event `name` is enabled: on a thread handed an image's
// events, by them; on the main thread, by the host; on any other thread,
// none is (it has nothing to judge by).
bool ScriptEventEnabled(const std::string& name);

// Raises the script event `name`: when it is enabled (ScriptEventEnabled),
// asks "extern_goto " + name + ":" of the host (AskScriptEvent): raised on
// the main thread, the raiser goes on while the routine waits its turn.
// Raised on another thread than the main one (an image's read-out), the
// ask is handed to the main thread and the raiser returns once the routine
// has ended, as the image waited for its routine on one thread: the
// image's stop (StopFlag, when it was clear at the raise) or the program's
// end ends the wait sooner. `meanwhile` is called while it waits (the image
// answers the camera's reads others ask).
void RaiseScriptEvent(const std::string& name, const std::function<void()>& meanwhile = {});
// True while another thread waits in RaiseScriptEvent for a routine: a line
// that waits for that thread's image (for its name) goes on, since the
// routine runs only once that line has ended. Any thread.
bool RoutineAwaited();

} // namespace core
