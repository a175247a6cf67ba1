#pragma once
// Whether the program may end while automation clients still use it. The
// automation server installs the check while it runs (it asks the user,
// Yes/No with No preselected, under the quiet rule); without one the
// answer is yes.

#include <functional>

namespace core {

void SetAutomationCloseCheck(std::function<bool()> check);
bool AutomationClientsAllowClose();

} // namespace core
