#pragma once
// Waiting for a due instant on a counter, precisely and without burning a
// core for seconds: sleep (clock_nanosleep with an absolute time) until
// shortly before the due instant, then spin on the counter with a pause
// instruction. On the virtual counter the wait jumps virtual time.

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
// The prime is not run when `due` has already passed, nor when empty.
int64_t WaitForDue(Counter& counter, int64_t due, int64_t spinNanoseconds, const std::function<void()>& prime);

// The same on the current counter (CurrentCounter()).
int64_t WaitForDue(int64_t due);

// Waits `seconds` from now on `counter`; returns the stamp as above.
int64_t WaitSeconds(Counter& counter, long double seconds);

// The sleep-then-spin wait of the real counters (Counter::WaitUntil's
// default). Not for the virtual counter, whose time does not run.
int64_t SleepThenSpin(Counter& counter, int64_t due, int64_t spinNanoseconds = kDueWaitSpinNanoseconds,
                      const std::function<void()>* prime = nullptr);

} // namespace platform
