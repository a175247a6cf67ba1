#pragma once
// The process runner and calculator location of the dusk and dawn commands
// on Qt: QProcess with an argument vector (no shell), and the sunset
// calculator installed beside the program.

#include <functional>
#include <string>
#include <vector>

#include "script/dusk_dawn.h"

namespace script {

// Runs `program` with `args` in `folder` and waits for it (at most
// `timeoutMs`); its exit status, or -1 when it could not start, crashed or
// took too long (it is then killed).
int RunProcessQt(const std::string& program, const std::vector<std::string>& args,
                 const std::string& folder, int timeoutMs = 120000);

// "<folder of the running program>/sunset".
std::string InstalledSunsetPath();

// The hooks the command layer gives TDuskDawn in the program: QProcess,
// the installed calculator, the program clock's time and `report` for the
// interpreter's error list.
TDuskDawn::Hooks DuskDawnHooksQt(std::function<void(const std::string&)> report);

} // namespace script
