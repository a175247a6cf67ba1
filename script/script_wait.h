#pragma once
// The synchronised waits of the script ("WaitSec_Sync1" and the others)
// hold their line until a moment has come.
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
// Stop, Esc and the busy flag do not end a wait; the end of the program
// does: a close of the main window (or SIGTERM) ends every running wait,
// and every wait asked afterwards at once.
//
// GUI thread only.

#include <functional>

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
};

// The timers in place (nullptr: none; the one installed stays owned by
// the caller).
WaitTimers* CurrentWaitTimers();
void InstallWaitTimers(WaitTimers* timers);

// The program is closing: the waits under way end now (their lines report
// it), and every one asked afterwards ends at once.
void CloseWaits();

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
// when they ran one after the other. Otherwise the wait passes here
// (WaitUntilDue), `ended` is told, and false is returned.
bool WaitAsLineWork(const std::function<std::function<long double()>()>& begin,
                    std::function<void(bool came)> ended);

} // namespace script
