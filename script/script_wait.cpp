#include "script/script_wait.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "core/program_clock.h"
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
struct LineWaitList {
    // False once the line's waits are disarmed (Esc) or their timers
    // replaced: the wait under way then ends unheard.
    std::shared_ptr<bool> live = std::make_shared<bool>(true);
    std::deque<QueuedWait> queued;
};
std::map<std::uint64_t, LineWaitList>& LineWaits()
{
    static std::map<std::uint64_t, LineWaitList> waits;
    return waits;
}

// The line's waits end unheard.
void Unhear(LineWaitList& list)
{
    *list.live = false;
}

// The line work under way (LineWork), which the program's end breaks off.
std::vector<std::weak_ptr<LineWork>>& RunningWork()
{
    static std::vector<std::weak_ptr<LineWork>> running;
    return running;
}

void RunAsWorkOf(std::uint64_t work, std::function<long double()> secondsLeft, std::function<void(bool)> ended)
{
    const std::shared_ptr<bool> live = LineWaits()[work].live;
    installedTimers->Start(
        [live, secondsLeft = std::move(secondsLeft)] { return *live ? secondsLeft() : 0.0L; },
        [work, live, ended = std::move(ended)](bool came) {
            if (!*live)
                return;
            ended(came);
            auto& waits = LineWaits();
            const auto it = waits.find(work);
            if (it == waits.end())
                return;
            if (came && !it->second.queued.empty() && installedTimers) {
                QueuedWait next = std::move(it->second.queued.front());
                it->second.queued.pop_front();
                RunAsWorkOf(work, next.begin(), std::move(next.ended));
                return;
            }
            // Broken off: the waits the line asked after it end with it.
            std::deque<QueuedWait> rest = std::move(it->second.queued);
            waits.erase(it);
            for (QueuedWait& wait : rest)
                wait.ended(false);
            // A wait asked outside any line tells no line.
            if (work != 0)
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
    if (timers != installedTimers) {
        for (auto& [work, list] : LineWaits())
            Unhear(list);
        LineWaits().clear();
    }
    installedTimers = timers;
}

void CloseWaits()
{
    if (installedTimers)
        installedTimers->Close();
    BreakOffLineWork();
}

bool LineWork::Possible()
{
    return installedTimers && !installedTimers->Closed() && core::CurrentScriptHost().LineWork() != 0 &&
           OutsideWorldAllowed() && !core::SessionEnding();
}

std::shared_ptr<LineWork> LineWork::Begin(std::function<void()> breakOff)
{
    if (!Possible())
        return nullptr;
    auto line = std::make_shared<LineWork>(core::CurrentScriptHost().LineWork(), std::move(breakOff));
    RunningWork().push_back(line);
    core::InterpreterBusy = 1;
    return line;
}

void LineWork::End(const std::string& failure)
{
    if (ended_)
        return;
    Forget();
    core::CurrentScriptHost().WorkEnded(work_, brokenOff_ ? std::string(kLineBrokenOff) : failure);
}

void LineWork::Forget()
{
    ended_ = true;
    auto& running = RunningWork();
    running.erase(std::remove_if(running.begin(), running.end(),
                                 [this](const std::weak_ptr<LineWork>& w) {
                                     const auto line = w.lock();
                                     return !line || line.get() == this;
                                 }),
                  running.end());
}

void BreakOffLineWork()
{
    // Each break-off may end others: one at a time, from what is left.
    // Work without a break-off (an image, which the end's stop flag stops)
    // stays under way: its own end is heard by its line's turn, whether it
    // comes before the end was asked or after.
    auto& running = RunningWork();
    for (;;) {
        const auto next = std::find_if(running.begin(), running.end(), [](const std::weak_ptr<LineWork>& w) {
            const auto line = w.lock();
            return !line || (!line->ended_ && line->breakOff_);
        });
        if (next == running.end())
            return;
        const std::shared_ptr<LineWork> line = next->lock();
        running.erase(next);
        if (!line)
            continue;
        line->brokenOff_ = true;
        line->breakOff_();
        line->End(kLineBrokenOff);
    }
}

bool WatchProcessAsLineWork(std::int64_t pid, std::int64_t limitMs, std::function<bool()> running,
                            std::function<void()> endProcess, std::function<std::string()> failureAtEnd)
{
    if (!LineWork::Possible())
        return false;
    // Filled below: the watch never tells its end inside WatchProcess.
    auto line = std::make_shared<std::shared_ptr<LineWork>>();
    const bool watched = installedTimers->WatchProcess(pid, limitMs, std::move(running),
                                                       [line, failureAtEnd = std::move(failureAtEnd)] {
                                                           if (*line && !(*line)->Ended())
                                                               (*line)->End(failureAtEnd ? failureAtEnd() : std::string());
                                                       });
    if (!watched)
        return false;
    *line = LineWork::Begin(std::move(endProcess));
    return true;
}

void DisarmLineWaits(std::uint64_t work)
{
    auto& waits = LineWaits();
    const auto it = waits.find(work);
    if (it == waits.end())
        return;
    Unhear(it->second);
    waits.erase(it);
}

long double ProgramSeconds()
{
    if (core::MainTimeDate)
        return core::MainTimeDate->GetCounterSeconds();
    platform::Counter& counter = platform::CurrentCounter();
    return platform::TicksToSeconds(counter, counter.Ticks());
}

std::function<long double()> ProgramSecondsLeft(long double seconds)
{
    const long double end = ProgramSeconds() + seconds;
    return [end] { return end - ProgramSeconds(); };
}

int RunningLineWork()
{
    return static_cast<int>(RunningWork().size());
}

bool LineWorkUnderWay(std::uint64_t work)
{
    if (work == 0)
        return false;
    if (LineWaits().count(work) != 0)
        return true;
    for (const std::weak_ptr<LineWork>& w : RunningWork())
        if (const auto line = w.lock(); line && !line->Ended() && line->Work() == work)
            return true;
    return false;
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
    // A wait asked outside any line (work 0) runs on the timers as well: it
    // must not hold the main thread where it stands.
    const std::uint64_t work = core::CurrentScriptHost().LineWork();
    if (!installedTimers || !OutsideWorldAllowed()) {
        ended(WaitUntilDue(begin()));
        return false;
    }
    auto& waits = LineWaits();
    if (const auto it = waits.find(work); it != waits.end()) {
        it->second.queued.push_back({begin, std::move(ended)});
        if (work != 0)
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
    if (work != 0)
        core::InterpreterBusy = 1;
    RunAsWorkOf(work, std::move(secondsLeft), std::move(ended));
    return true;
}

} // namespace script
