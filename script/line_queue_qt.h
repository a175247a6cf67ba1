#pragma once
// One line at a time for every caller of the interpreter: the command file,
// the interpreter window's typed line, event routines and each automation
// client. The queue decides which line runs next:
//
//  - a line runs on the stack (Running); what a caller asks meanwhile, even
//    from a turn of the event loop the line gives (an image's read-out),
//    waits its turn (WhenFree), unless it only reads and is answered at once
//    (the callers decide that);
//  - a line that leaves timed work under way (a wait, an exposure on a
//    timer, a slow cool-down) keeps the queue held (HoldForTimedWork) until
//    the work's end (TimedWorkEnded) hands it back to its caller; nothing
//    runs a nested event loop for it;
//  - once free, the callers that waited run in the order they asked, each
//    from the event loop, not inside the handler that freed the queue.
//
// With TARVELO_LINE_TRACE naming a file, the queue writes there when each
// line starts and ends, with its caller, and when a line's timed work holds
// the queue and frees it: one record a line, "<steady ms> <event> <caller>
// <line>", events line, done, hold and free (done names the line that ran).
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <string>

namespace script {

class LineQueue {
public:
    // A line of some caller runs for the life of this guard (nested lines,
    // an event routine inside an image's line, count as the same turn).
    // `caller` and `line` are what the trace names.
    class Running {
    public:
        Running(const std::string& caller, const std::string& line);
        ~Running();
        // The line that ran was another than the one named at the start
        // (a loop's jump back): the trace names it at the end.
        void Ran(const std::string& line) { line_ = line; }
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

    private:
        std::string line_;
    };

    // A line runs, or the timed work a line started is under way.
    static bool Busy();
    // A line is on the stack.
    static bool LineRunning();
    // The turn whose line runs or whose timed work holds the queue (each
    // line that takes the queue is a new turn; a line beside it or inside
    // it is of its turn); 0 while the queue is free.
    static std::uint64_t CurrentTurn();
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
    // `owner` is gone: its hold ends and nobody hears it.
    static void Release(const void* owner);
    // Runs `turn` once the queue is free, after every turn asked before.
    static void WhenFree(std::function<void()> turn);
    static bool AnyoneWaiting();
    // Forgets every hold and waiting turn (a test's fresh start).
    static void Reset();
};

} // namespace script
