#include "script/script_wait.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>

#include "core/script_host.h"
#include "platform/counter.h"
#include "platform/due_wait.h"
#include "script/outside_world.h"

namespace script {

namespace {

WaitLoop* installedLoop = nullptr;
WaitTimers* installedTimers = nullptr;

// At least one tick, so a wait on a counter whose rate differs a little
// from the clock's always moves on.
void WaitOnCounter(long double seconds)
{
    platform::Counter& counter = platform::CurrentCounter();
    const int64_t ticks = std::max<int64_t>(1, platform::SecondsToTicks(counter, seconds));
    platform::WaitForDue(counter, counter.Ticks() + ticks);
}

// The waits a line asked after the one under way, each begun when the one
// before has ended; one list per line whose work runs on.
struct QueuedWait {
    std::function<std::function<long double()>()> begin;
    std::function<void(bool)> ended;
};
std::map<std::uint64_t, std::deque<QueuedWait>>& LineWaits()
{
    static std::map<std::uint64_t, std::deque<QueuedWait>> waits;
    return waits;
}

void RunAsWorkOf(std::uint64_t work, std::function<long double()> secondsLeft, std::function<void(bool)> ended)
{
    installedTimers->Start(std::move(secondsLeft), [work, ended = std::move(ended)](bool came) {
        ended(came);
        auto& waits = LineWaits();
        const auto it = waits.find(work);
        if (it == waits.end())
            return;
        if (came && !it->second.empty() && installedTimers) {
            QueuedWait next = std::move(it->second.front());
            it->second.pop_front();
            RunAsWorkOf(work, next.begin(), std::move(next.ended));
            return;
        }
        // Broken off: the waits the line asked after it end with it.
        std::deque<QueuedWait> rest = std::move(it->second);
        waits.erase(it);
        for (QueuedWait& wait : rest)
            wait.ended(false);
        core::CurrentScriptHost().WorkEnded(work);
    });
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
    return installedLoop ? *installedLoop : sleeping;
}

void InstallWaitLoop(WaitLoop* loop)
{
    installedLoop = loop;
}

WaitTimers* CurrentWaitTimers()
{
    return installedTimers;
}

void InstallWaitTimers(WaitTimers* timers)
{
    // The waits under way ran on the timers replaced: nobody ends them now.
    if (timers != installedTimers)
        LineWaits().clear();
    installedTimers = timers;
}

void CloseWaits()
{
    if (installedTimers)
        installedTimers->Close();
}

void FinishOnCounter(const std::function<long double()>& secondsLeft)
{
    for (long double left = secondsLeft(); left > 0; left = secondsLeft())
        WaitOnCounter(left);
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

bool WaitAsLineWork(const std::function<std::function<long double()>()>& begin, std::function<void(bool came)> ended)
{
    // After the program's close no wait waits, with or without a line.
    if (installedTimers && installedTimers->Closed() && OutsideWorldAllowed()) {
        ended(false);
        return false;
    }
    const std::uint64_t work = core::CurrentScriptHost().LineWork();
    if (!installedTimers || work == 0 || !OutsideWorldAllowed()) {
        ended(WaitUntilDue(begin()));
        return false;
    }
    auto& waits = LineWaits();
    if (const auto it = waits.find(work); it != waits.end()) {
        it->second.push_back({begin, std::move(ended)});
        core::InterpreterBusy = 1;
        return true;
    }
    if (core::SessionEnding()) {
        ended(false);
        return false;
    }
    std::function<long double()> secondsLeft = begin();
    if (!(secondsLeft() > 0)) {
        ended(true);
        return false;
    }
    waits[work];
    core::InterpreterBusy = 1;
    RunAsWorkOf(work, std::move(secondsLeft), std::move(ended));
    return true;
}

} // namespace script
