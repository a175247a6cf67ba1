#pragma once
// The one wait of the program's lines: the synchronised waits of the
// script ("WaitSec_Sync1" and the others), the main window's waits
// ("WaitForSec", "WaitUntilTimeReached", the RA waits) and "Sleep1" hold
// their line until a moment of program time has come.
//
// In a program with windows a wait is timed work of its line (as an image
// or "WaitForSec" is): the line gives its value and returns at once, the
// line queue stays held for it, and the wait runs on the event loop's
// precise timers (WaitTimers), never in an event loop of its own. Timers,
// buttons, read-only calls and other windows go on meanwhile from the one
// event loop; other callers' lines wait for the wait's end as for any
// timed line. The wait sleeps in the event loop up to 10 ms at a time
// while its target is further away and spins on the counter only for the
// last few milliseconds, so it ends within a hundredth of a second of its
// target and leaves the processor free meanwhile.
//
// Without timers installed (no windows, model tests), or without a line
// to wait for it, the time passes here: asleep on the program's counter
// through the installed WaitLoop (on the virtual counter it jumps).
//
// Stop and the busy flag do not end a wait (Esc disarms the main window's
// waits, see DisarmLineWaits); the end of the program does: a close of the main window (or SIGTERM) ends every running wait,
// and every wait asked afterwards at once.
//
// GUI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace script {

// How the time of a wait passes where no line waits for it as timed work.
class WaitLoop {
public:
    virtual ~WaitLoop() = default;
    // Lets up to `seconds` pass. False once the program is closing.
    virtual bool Turn(long double seconds) = 0;
};

// Asleep on the program's counter (on the virtual counter it jumps).
class SleepingWaitLoop final : public WaitLoop {
public:
    bool Turn(long double seconds) override;
};

// The loop in place (the one installed stays owned by the caller; nullptr
// goes back to the sleeping one).
WaitLoop& CurrentWaitLoop();
void InstallWaitLoop(WaitLoop* loop);

// Where the waits of lines run on beside the event loop.
class WaitTimers {
public:
    virtual ~WaitTimers() = default;
    // Watches `secondsLeft` (read again at each turn) from the event loop
    // and tells `ended` once: true when it is no longer above 0, false
    // when the program closes first. Never tells it inside Start.
    virtual void Start(std::function<long double()> secondsLeft, std::function<void(bool came)> ended) = 0;
    // The program is closing: every running wait ends now (false).
    virtual void Close() = 0;
    virtual bool Closed() const = 0;
    // Watches the started process `pid` from the event loop and tells
    // `ended` once, when the process has ended (`running` is asked where
    // the kernel gives no handle to watch it by) or `limitMs` (negative:
    // no limit) has passed. False when these timers watch no processes.
    virtual bool WatchProcess(std::int64_t pid, std::int64_t limitMs, std::function<bool()> running,
                              std::function<void()> ended)
    {
        (void)pid;
        (void)limitMs;
        (void)running;
        (void)ended;
        return false;
    }
};

// The timers in place (nullptr: none; the one installed stays owned by
// the caller).
WaitTimers* CurrentWaitTimers();
void InstallWaitTimers(WaitTimers* timers);

// The program is closing: the waits under way end now (their lines report
// it), the line work under way is broken off (BreakOffLineWork), and every
// wait asked afterwards ends at once.
void CloseWaits();

// Timed work of the running line that ends when what it waits for tells
// (a child process's end, a filter wheel's arrival): a process watcher or
// a timer of the event loop calls End, never a loop. The line is held (busy) until
// then; its caller hears the end, with why the work failed its line.
// The program's end breaks every such work off: its `breakOff` ends what
// runs (a child process, a socket), and the line ends with the failure
// kLineBrokenOff.
class LineWork {
public:
    // The work of the running line, or nullptr where no line waits for it
    // as timed work (no timers installed, no line running, a run without
    // the outside world, the program closing): the caller then does its
    // work where it stands. Work without a `breakOff` (an image) is not
    // broken off by the program's end, which stops it otherwise: it ends
    // when it has ended.
    static std::shared_ptr<LineWork> Begin(std::function<void()> breakOff);
    // Whether Begin would give work now.
    static bool Possible();
    // The work has ended (once; later calls are ignored). `failure` ("" it
    // did not fail) is why its line did not get what it asked.
    void End(const std::string& failure = {});
    bool Ended() const { return ended_; }
    // The line's work it is part of (the line's turn).
    std::uint64_t Work() const { return work_; }

    explicit LineWork(std::uint64_t work, std::function<void()> breakOff)
        : work_(work), breakOff_(std::move(breakOff)) {}

private:
    friend void BreakOffLineWork();
    // Off the list of work under way.
    void Forget();
    std::uint64_t work_;
    std::function<void()> breakOff_;
    bool ended_ = false;
    // Being broken off: whatever its break-off tells, it fails so.
    bool brokenOff_ = false;
};

// A started process the running line waits for, as that line's timed
// work: its end or `limitMs` (negative: no limit) ends the line's wait,
// and the line fails with what `failureAtEnd` (may be empty) says then.
// The program's end ends the process with `endProcess`. False where no
// line waits for it as timed work (see LineWork::Begin) or no timers watch
// processes: the caller waits where it stands.
bool WatchProcessAsLineWork(std::int64_t pid, std::int64_t limitMs, std::function<bool()> running,
                            std::function<void()> endProcess, std::function<std::string()> failureAtEnd = {});

// What a line broken off by the program's end fails with.
inline constexpr const char* kLineBrokenOff = "broken off: the program ends";

// The program is closing: every line work under way is broken off.
void BreakOffLineWork();
// The waits of the line whose work is `work` are disarmed (Esc during a
// wait): they end unheard, the line stays held until someone lets it go
// on (ScriptHost::ContinueRunLoop).
void DisarmLineWaits(std::uint64_t work);

// Program time as the waits count it: the program clock's seconds on its
// counter at its rate (a new rate takes effect at once, a setting of the
// clock moves no wait), the counter's seconds where no clock is made.
long double ProgramSeconds();
// The seconds left of a wait of `seconds` of program time that begins now.
std::function<long double()> ProgramSecondsLeft(long double seconds);

// Line work under way.
int RunningLineWork();
// Whether work of the line whose work is `work` (its turn) is under way: a
// wait (WaitAsLineWork) or line work (LineWork).
bool LineWorkUnderWay(std::uint64_t work);

// The longest sleep in the event loop, and the last stretch spun on the
// counter.
inline constexpr long double kWaitTurnSeconds = 0.010L;
inline constexpr long double kWaitSpinSeconds = 0.003L;

// Waits here until `secondsLeft` (read again after every turn) is no
// longer above 0. True when the target came; false when the program is
// closing.
bool WaitUntilDue(const std::function<long double()>& secondsLeft);

// Spins and sleeps on the counter until `secondsLeft` is no longer above 0
// (the last stretch of a wait, a few milliseconds).
void FinishOnCounter(const std::function<long double()>& secondsLeft);

// A synchronised wait of the running line. `begin` is called when the wait
// begins and gives its seconds-left function; `ended` is told once when it
// has ended (false: the program's end broke it off).
//
// With timers installed and a line running, the wait is that line's timed
// work: the line is marked busy, true is returned at once, and the work
// ends (core::ScriptHost::WorkEnded) when the line's last wait has ended.
// A second wait of the same line begins when the one before has ended, as
// when they ran one after the other. A wait asked outside any line runs on
// the timers the same way (as work 0, which no line waits for). Without
// timers the wait passes here (WaitUntilDue), `ended` is told, and false
// is returned.
bool WaitAsLineWork(const std::function<std::function<long double()>()>& begin,
                    std::function<void(bool came)> ended);

} // namespace script
