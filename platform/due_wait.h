#pragma once
// Waiting for a due instant on a counter, precisely and without burning a
// core for seconds: sleep (clock_nanosleep with an absolute time) until
// shortly before the due instant, then spin on the counter with a pause
// instruction. On the virtual counter the wait jumps virtual time.

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/counter.h"

namespace platform {

// How long before the due instant the sleep ends and the spin begins. A
// wake-up can come a millisecond or two late on a busy or virtual machine;
// the spin covers that, so a line's stamp is taken when it is due. Two
// milliseconds of spinning per line is a small price against a late stamp.
inline constexpr int64_t kDueWaitSpinNanoseconds = 2'000'000;

// Waits until `counter` reaches `due` (in its ticks) and returns the counter
// value read when the wait ended: the stamp of the due instant. Returns at
// once, with the counter now, when `due` has passed; before `due` when the
// counter went back during the wait (a due instant then farther than the
// wait was long is not trusted: the caller works it out again).
int64_t WaitForDue(Counter& counter, int64_t due);
// The same, spinning at most `spinNanoseconds` before `due` (a wait that
// repeats every few milliseconds must leave its core free most of the time:
// a time-critical thread that never sleeps is stopped by the kernel's
// real-time throttling for tens of milliseconds).
int64_t WaitForDue(Counter& counter, int64_t due, int64_t spinNanoseconds);

// How long before the due instant a wait with a prime step runs it.
inline constexpr int64_t kDuePrimeLeadNanoseconds = 20'000;
// The same, running `prime` once about kDuePrimeLeadNanoseconds before
// `due`, then spinning the rest. After a long sleep and a long spin the
// caches and address translations of the code that follows the stamp are
// cold (on a virtual machine more so), and its first steps cost
// microseconds; a prime that walks that path once just before the due
// instant leaves it warm, so what follows the stamp runs at its usual pace.
// A wait woken from its sleep past `due` runs the prime then and returns
// the reading after it. The prime is not run when `due` had passed when
// the wait began, nor when empty.
int64_t WaitForDue(Counter& counter, int64_t due, int64_t spinNanoseconds, const std::function<void()>& prime);

// The same as WaitForDue(counter, due) but ending early when the stop comes
// (see WaitStopScope): the reading returned is then before `due`.
int64_t WaitForDueOrStop(Counter& counter, int64_t due);

// The same on the current counter (CurrentCounter()).
int64_t WaitForDue(int64_t due);

// Waits `seconds` from now on `counter`; returns the stamp as above.
int64_t WaitSeconds(Counter& counter, long double seconds);

// The stop every wait takes: the program's end was asked (a signal,
// ExitProgram, the window's close, an unattended file's end), and on a
// thread that takes an image, that image's stop (Esc, a stop button). A wait
// that takes it sleeps in slices of at most kStopCheckNanoseconds and looks
// at the stop between them, so a line of 1000 s ends as promptly as one of
// a second; it returns the counter's reading then, before its due tick.
inline constexpr int64_t kStopCheckNanoseconds = 50'000'000;

// The program's end was asked: from now on every wait that takes the stop
// ends, and none sleeps again. Lock-free, so a signal handler may set it.
void SetEndAsked(bool asked);
bool EndAsked();

// While one lives, the waits of the calling thread take the stop: the end
// asked and, when given, `imageStop` set (non-zero). Nested scopes keep the
// innermost image stop.
class WaitStopScope {
public:
    explicit WaitStopScope(const std::atomic<int>* imageStop = nullptr);
    ~WaitStopScope();
    WaitStopScope(const WaitStopScope&) = delete;
    WaitStopScope& operator=(const WaitStopScope&) = delete;

private:
    bool active_;
    const std::atomic<int>* imageStop_;
};

// True when a wait of the calling thread that takes the stop would end now.
bool WaitStopped();

// The sleep-then-spin wait of the real counters (Counter::WaitUntil's
// default). Not for the virtual counter, whose time does not run.
int64_t SleepThenSpin(Counter& counter, int64_t due, int64_t spinNanoseconds = kDueWaitSpinNanoseconds,
                      const std::function<void()>* prime = nullptr);

} // namespace platform
