#include "core/script_host.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "platform/due_wait.h"
#include "platform/main_thread.h"

#include "core/image_hold.h"
#include "core/shared_globals.h"

namespace core {

int InterpreterBusy = 0;
int InterpreterSingleStep = 0;

namespace {

NullScriptHost nullHost;
ScriptHost* installedHost = nullptr;
// Handlers that turn the event loop themselves, nested (GUI thread).
int handlerTurns = 0;

} // namespace

HandlerTurnsLoop::HandlerTurnsLoop() { ++handlerTurns; }

HandlerTurnsLoop::~HandlerTurnsLoop() { --handlerTurns; }

bool HandlerTurningLoop() { return handlerTurns > 0; }

void SetSessionEnding(bool ending)
{
    // The one end state every wait takes.
    platform::SetEndAsked(ending);
}

bool SessionEnding()
{
    return platform::EndAsked();
}

ScriptHost& CurrentScriptHost()
{
    return installedHost ? *installedHost : nullHost;
}

void InstallScriptHost(ScriptHost* host)
{
    installedHost = host;
}

namespace {

// How often a raiser on another thread looks whether its routine has ended.
constexpr auto kRoutineLook = std::chrono::milliseconds(5);
// Raisers waiting for their routines.
std::atomic<int> routinesAwaited{0};

// The events handed to this thread with its image (none: not an image's).
thread_local ImageEvents threadImageEvents;

// The raise from an image's read-out: whether the routine runs is judged
// on the image's events; the ask is handed to the main thread, where the
// script lives, and the routine runs there from its event loop as its own
// caller (its waits hold, no line runs nested in another); this thread
// waits for its end, as the image did on one thread.
void RaiseAndWaitForRoutine(const std::string& name, const std::function<void()>& meanwhile)
{
    if (!ScriptEventEnabled(name))
        return;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    platform::PostToMain([name, ended] {
        CurrentScriptHost().AskScriptEvent("extern_goto " + name + ":", [ended] { ended->store(true); });
    });
    // Esc for this image, or the program's end, ends the wait; a stop left
    // set by an image before is none of this one's.
    const platform::WaitStopScope stop(StopFlag.load() == 0 ? &StopFlag : nullptr);
    struct Awaited {
        Awaited() { ++routinesAwaited; }
        ~Awaited() { --routinesAwaited; }
    } awaited;
    while (!ended->load() && !platform::WaitStopped()) {
        if (meanwhile)
            meanwhile();
        std::this_thread::sleep_for(kRoutineLook);
    }
}

} // namespace

bool RoutineAwaited() { return routinesAwaited.load() > 0; }

ImageEvents TakeImageEvents(std::span<const char* const> names)
{
    auto enabled = std::make_shared<std::set<std::string>>();
    ScriptHost& host = CurrentScriptHost();
    for (const char* name : names)
        if (host.EventEnabled(name) == 1)
            enabled->insert(name);
    return enabled;
}

TImageEventsScope::TImageEventsScope(ImageEvents events) : previous_(std::move(threadImageEvents))
{
    threadImageEvents = std::move(events);
}

TImageEventsScope::~TImageEventsScope() { threadImageEvents = std::move(previous_); }

bool ScriptEventEnabled(const std::string& name)
{
    if (threadImageEvents)
        return threadImageEvents->count(name) != 0;
    return platform::OnMainThread() && CurrentScriptHost().EventEnabled(name) == 1;
}

void RaiseScriptEvent(const std::string& name, const std::function<void()>& meanwhile)
{
    if (!platform::OnMainThread())
        return RaiseAndWaitForRoutine(name, meanwhile);
    if (!ScriptEventEnabled(name))
        return;
    // An event raised beside an image (a timer of another window inside the
    // image's read-out) runs its routine once the image has ended; the
    // image's own events are raised outside its read-out and run now.
    if (InsideImageReadout()) {
        AfterImage([name] { RaiseScriptEvent(name); });
        return;
    }
    CurrentScriptHost().AskScriptEvent("extern_goto " + name + ":", {});
}

} // namespace core
