#pragma once
// The synchronised waits of the script ("WaitSec_Sync1" and the others)
// hold their line until a moment has come while the program's events go on
// running: timers fire, buttons work, automation calls and script events
// run nested inside the wait. The wait blocks in the event loop for events
// up to 10 ms at a time while its target is further away and spins on the
// counter only for the last few milliseconds, so it ends within a hundredth
// of a second of its target and leaves the processor free meanwhile.
//
// Stop, Esc and the busy flag do not end a wait; the end of the program
// does: a close of the main window (or SIGTERM, which closes it) ends every
// running wait, and the close goes on.
//
// GUI thread only.

#include <functional>

namespace script {

class WaitLoop {
public:
    virtual ~WaitLoop() = default;
    // Lets the program's events run, blocking for them up to `seconds`.
    // False once the program is closing.
    virtual bool Turn(long double seconds) = 0;
};

// Without a loop installed (no windows, model tests): the time passes
// asleep on the program's counter (on the virtual counter it jumps).
class SleepingWaitLoop final : public WaitLoop {
public:
    bool Turn(long double seconds) override;
};

// The loop in place (the one installed stays owned by the caller; nullptr
// goes back to the sleeping one).
WaitLoop& CurrentWaitLoop();
void InstallWaitLoop(WaitLoop* loop);

// The longest block in the event loop, and the last stretch spun on the
// counter.
inline constexpr long double kWaitTurnSeconds = 0.010L;
inline constexpr long double kWaitSpinSeconds = 0.003L;

// Waits until `secondsLeft` (read again after every turn) is no longer
// above 0. True when the target came; false when the program is closing.
bool WaitUntilDue(const std::function<long double()>& secondsLeft);

} // namespace script
