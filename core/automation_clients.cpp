/*
 * Keeps process-wide callbacks and end-of-session state: setters store them, and the other
 * functions return them or run the stored callback. The callbacks and the end-request line are
 * function-local statics, built on first use, so they can be set even during static
 * initialisation.
 */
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

std::string& EndRequest()
{
    static std::string line;
    return line;
}

void SetClientEndRequest(const std::string& line) { EndRequest() = line; }

const std::string& ClientEndRequest() { return EndRequest(); }

namespace {
bool clientLineBrokenOff = false;
}

void SetClientLineBrokenOff(bool brokenOff) { clientLineBrokenOff = brokenOff; }

bool ClientLineBrokenOff() { return clientLineBrokenOff; }

void SetAutomationCloseCheck(std::function<bool()> check) { Check() = std::move(check); }

bool AutomationClientsAllowClose()
{
    // An empty std::function is never called here, which would throw std::bad_function_call.
    return !Check() || Check()();
}

} // namespace core
