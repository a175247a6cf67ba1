#include "core/automation_clients.h"

#include <utility>

namespace core {
namespace {

std::function<bool()>& Check()
{
    static std::function<bool()> check;
    return check;
}

} // namespace

void SetAutomationCloseCheck(std::function<bool()> check) { Check() = std::move(check); }

bool AutomationClientsAllowClose()
{
    return !Check() || Check()();
}

} // namespace core
