#include "script/script_wait.h"

#include <algorithm>

#include "core/script_host.h"
#include "platform/counter.h"
#include "platform/due_wait.h"
#include "script/outside_world.h"

namespace script {

namespace {

WaitLoop* installed = nullptr;

// At least one tick, so a wait on a counter whose rate differs a little
// from the clock's always moves on.
void WaitOnCounter(long double seconds)
{
    platform::Counter& counter = platform::CurrentCounter();
    const int64_t ticks = std::max<int64_t>(1, platform::SecondsToTicks(counter, seconds));
    platform::WaitForDue(counter, counter.Ticks() + ticks);
}

} // namespace

bool SleepingWaitLoop::Turn(long double seconds)
{
    if (seconds > 0)
        WaitOnCounter(seconds);
    return true;
}

WaitLoop& CurrentWaitLoop()
{
    static SleepingWaitLoop sleeping;
    return installed ? *installed : sleeping;
}

void InstallWaitLoop(WaitLoop* loop)
{
    installed = loop;
}

bool WaitUntilDue(const std::function<long double()>& secondsLeft)
{
    // A run without the outside world does not wait (see outside_world.h).
    if (!OutsideWorldAllowed())
        return true;
    for (;;) {
        if (core::SessionEnding())
            return false;
        const long double left = secondsLeft();
        if (!(left > 0))
            return true;
        if (left > kWaitSpinSeconds) {
            if (!CurrentWaitLoop().Turn(std::min(kWaitTurnSeconds, left - kWaitSpinSeconds)))
                return false;
        } else {
            WaitOnCounter(left);
        }
    }
}

} // namespace script
