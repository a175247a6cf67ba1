#include "core/script_host.h"

namespace core {

int InterpreterBusy = 0;
int InterpreterSingleStep = 0;

namespace {

NullScriptHost nullHost;
ScriptHost* installedHost = nullptr;

} // namespace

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
    ScriptHost& host = CurrentScriptHost();
    if (host.EventEnabled(name) == 1)
        host.RunScriptEvent("extern_goto " + name + ":");
}

} // namespace core
