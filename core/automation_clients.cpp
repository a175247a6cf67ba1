#include "core/automation_clients.h"

#include <utility>

namespace core {
namespace {

std::function<bool()>& Check()
{
    static std::function<bool()> check;
    return check;
}

std::function<void()>& ExitHook()
{
    static std::function<void()> hook;
    return hook;
}

} // namespace

void SetAutomationExitHook(std::function<void()> hook) { ExitHook() = std::move(hook); }

void AutomationExitRequested()
{
    if (ExitHook())
        ExitHook()();
}

void SetAutomationCloseCheck(std::function<bool()> check) { Check() = std::move(check); }

bool AutomationClientsAllowClose()
{
    return !Check() || Check()();
}

} // namespace core
