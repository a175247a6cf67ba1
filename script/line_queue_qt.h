#pragma once
// The queue of callers: the one place a script line runs. Every caller (the
// command file, the interpreter window's typed line, its single step, a
// jump to a label, event routines, each automation client) hands its line
// to the queue (Ask) and the queue runs it in its own step, first come
// first served across callers:
//
//  - a line runs in a Step, which only the queue makes: the engine's
//    entries that run a line (script/inter1.h) and the interpreter
//    window's take one, so nothing outside the queue's step can run a
//    line;
//  - a caller asks for its next line when its previous one has ended (the
//    command file after each of its lines, a client with each call), and
//    takes its place behind every line asked before;
//  - a line whose caller has gone meanwhile (a client left the bus, its
//    call was refused as too late) is dropped unrun;
//  - a line that leaves timed work under way (a wait, an exposure on a
//    timer, a slow cool-down) keeps the queue held (HoldForTimedWork) until
//    the work's end (TimedWorkEnded) hands it back to its caller; nothing
//    runs a nested event loop for it;
//  - a line broken off until a device answers (RunAgainAfterWork) holds
//    the queue as timed work and runs again, for the same caller, when the
//    answer has come;
//  - a line that only reads is answered at once (AnswerAtOnce), beside a
//    line that runs or its timed work; a line that is part of the running
//    line (an event routine the line raised) runs inside its step
//    (AskWithin);
//  - a line asked by the work that holds the queue, for a course its work
//    waits for (an image's event routine, which the image's read-out waits
//    for: AskAhead), runs ahead of every line waiting: the hold stands
//    aside meanwhile (its caller still waits for it, nobody else runs),
//    the course's lines take turns of their own and their timed work holds
//    the queue in turn; when the course has ended (EndAhead) the hold
//    stands again, and a work's end told while it stood aside is heard
//    then;
//  - once the program's end was asked (core::SessionEnding) the queue
//    starts no line a caller asked with Ask, nor runs a broken-off line
//    again: each waiting caller is told (Line::refused) that its line did
//    not run because the program ends. An event routine the end raises
//    (EndProgram) still has its turn.
//  - inside a window's handler that turns the event loop itself
//    (core::HandlerTurnsLoop) no line starts, is answered or hears its
//    work's end: the queue looks again once the handler has left.
//
// With TARVELO_LINE_TRACE naming a file, the queue writes there when each
// line is asked, starts and ends, with its caller, when a line is dropped
// because its caller has gone, and when a line's timed work holds the queue
// and frees it: one record a line, "<steady ms> <event> <caller> <line>",
// events ask, line, done, gone, ended, hold, free, aside and back (done
// names the line that ran; ended, a line not started because the program
// ends; aside and back, a hold that stands aside for a course asked ahead
// and stands again).
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace script {

// The queue's own step (line_queue_qt.cpp): the only maker of a Step.
struct QueueStep;

class LineQueue {
public:
    // A line of some caller runs for the life of its step (nested lines, an
    // event routine inside an image's line, count as the same turn). Only
    // the queue makes steps.
    class Step {
    public:
        ~Step();
        // The line that ran was another than the one named at the start
        // (a loop's jump back): the trace names it at the end.
        void Ran(const std::string& line) const { line_ = line; }
        Step(const Step&) = delete;
        Step& operator=(const Step&) = delete;

    private:
        friend struct QueueStep;
        Step(const std::string& caller, const std::string& line);
        mutable std::string line_;
    };

    // What follows a line once its step has ended (its timed work takes
    // the queue, its caller asks for its next line, its answer goes out).
    using Then = std::function<void()>;
    struct Line {
        // Who asks (the trace's name) and what the line says.
        std::string caller;
        std::string text;
        // Runs the line, in the queue's step.
        std::function<Then(const Step&)> run;
        // Whether the caller is still there to hear the line's end (empty:
        // always); a gone caller's line is dropped unrun.
        std::function<bool()> present;
        // Told, instead of the run, that the line will not run because the
        // program ends (empty: nobody waits to hear it).
        std::function<void(const std::string& why)> refused = nullptr;
    };

    // Why a line was not started after the end was asked.
    static constexpr const char* kEndRefusal = "did not run: Tarvelo ends";

    // Hands a line to the queue: it runs once every line asked before it
    // has ended with its timed work; now when the queue is free and nobody
    // is ahead of it.
    static void Ask(Line line);
    // A line that only reads: it runs now, beside whatever runs.
    static void AnswerAtOnce(Line line);
    // A line that is part of the running line (an event routine it raised)
    // runs now inside that line's step, and what follows is that line's;
    // with no line running it is asked as any other.
    static void AskWithin(Line line);

    // A line of a course the work holding the queue waits for (an image's
    // event routine): it runs before every line asked with Ask, once the
    // line running has ended. The first line of a course (`opens`) makes
    // the hold in place then stand aside until the course's EndAhead; with
    // nothing held it runs as any first line. The course's later lines
    // (after its own waits) are asked ahead too; no line asked with Ask
    // starts before the course has ended. `dropped` (with `opens`) is told
    // when the course is dropped unended (Release of its line's hold).
    static void AskAhead(Line line, bool opens, std::function<void()> dropped = nullptr);
    // The innermost course asked ahead has ended (its last line ran, it
    // stopped or will not run): the hold that stood aside for it stands
    // again. Called outside a line's step.
    static void EndAhead();
    // The timed work of turn `turn`, whose hold stands aside, has ended:
    // its caller hears it once the hold stands again. False when no hold
    // of that turn stands aside.
    static bool AsideWorkEnded(std::uint64_t turn, const std::string& failure = {});

    // A line runs, or the timed work a line started is under way.
    static bool Busy();
    // A line is on the stack.
    static bool LineRunning();
    // The turn whose line runs or whose timed work holds the queue (each
    // line that takes the queue is a new turn; a line beside it or inside
    // it is of its turn); 0 while the queue is free.
    static std::uint64_t CurrentTurn();
    // The caller of the outermost line running, or of the line whose timed
    // work holds the queue ("" while free).
    static std::string CurrentCaller();
    // The running line's timed work is under way: `ended` is called when it
    // has ended (TimedWorkEnded), with why the work failed its line ("" it
    // did not), and the queue is free again after it.
    // `owner` tells whose work it is (HeldBy).
    static void HoldForTimedWork(std::function<void(const std::string& failure)> ended, const void* owner = nullptr);
    static bool HeldForTimedWork();
    static bool HeldBy(const void* owner);
    // The timed work has ended (or was called off): its caller hears it,
    // and why the work failed its line ("" it did not).
    static void TimedWorkEnded(const std::string& failure = {});
    // `owner` is gone: its hold ends and nobody hears it. A course asked
    // ahead whose line held it can no longer go on: it is dropped (its
    // raiser told), with a hold of `owner` that stood aside for it.
    static void Release(const void* owner);
    static bool AnyoneWaiting();

    // Whether the line running may be broken off to run again (it is the
    // outermost line and was asked with Ask: a line answered at once or
    // asked within another gives its value to a caller that cannot wait).
    static bool LineMayRunAgain();
    // The line running is broken off until its timed work (a device's
    // answer) ends: what its step leaves to follow is dropped, the queue
    // stays held, and the work's end runs the same line again from its
    // start for its caller, who hears only that run. When the caller has
    // gone by then, `gone` is told instead. While `underWay` says work of
    // the line is still under way (the answer, a wait the line began before
    // the call), each end of work holds the queue again until all of it
    // has ended.
    static void RunAgainAfterWork(std::function<void()> gone, std::function<bool()> underWay = nullptr);
    // The line running was broken off to run again.
    static bool RunsAgain();
    // Forgets every hold and waiting line (a test's fresh start).
    static void Reset();
};

} // namespace script
