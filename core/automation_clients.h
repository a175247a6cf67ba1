#pragma once
// Whether the program may end while automation clients still use it. The
// automation server installs the check while it runs (it asks the user,
// Yes/No with No preselected, under the quiet rule); without one the
// answer is yes.

#include <functional>
#include <string>

namespace core {

void SetAutomationCloseCheck(std::function<bool()> check);
bool AutomationClientsAllowClose();

// A script line asked the program to end (ExitProgram). The automation
// server installs the hook: a client whose call asks for the end no longer
// counts as one that still uses the program. Without a hook nothing happens.
void SetAutomationExitHook(std::function<void()> hook);
void AutomationExitRequested();

// The client line that asked the program to end ("" while none did): a
// command file that had not ended by then was stopped by it.
void SetClientEndRequest(const std::string& line);
const std::string& ClientEndRequest();

// A client's line was broken off by the session's end (a signal or the
// window's close) before its work had ended: the session did not do all it
// was asked for. Cleared with false at the start.
void SetClientLineBrokenOff(bool brokenOff);
bool ClientLineBrokenOff();

} // namespace core
