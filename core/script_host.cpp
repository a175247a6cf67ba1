#include "core/script_host.h"

#include <atomic>

#include "platform/due_wait.h"
#include "platform/main_thread.h"

#include "core/image_hold.h"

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

void RaiseScriptEvent(const std::string& name)
{
    // The script lives on the main thread; an image's read-out thread waits
    // there for its own event routine, as the image did on one thread.
    if (!platform::OnMainThread()) return platform::RunOnMain([name] { RaiseScriptEvent(name); });
    ScriptHost& host = CurrentScriptHost();
    if (host.EventEnabled(name) != 1)
        return;
    // An event raised beside an image (a timer of another window inside the
    // image's read-out) runs its routine once the image has ended; the
    // image's own events are raised outside its read-out and run now.
    if (InsideImageReadout()) {
        AfterImage([name] { RaiseScriptEvent(name); });
        return;
    }
    host.RunScriptEvent("extern_goto " + name + ":");
}

} // namespace core
