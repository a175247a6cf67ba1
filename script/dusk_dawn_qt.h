#pragma once
// The process runner and calculator location of the dusk and dawn commands
// on Qt: QProcess with an argument vector (no shell), and the sunset
// calculator installed beside the program.

#include <functional>
#include <string>
#include <vector>

#include "script/dusk_dawn.h"

namespace script {

// Runs `program` with `args` in `folder` as the running line's timed work
// (script/device_call_qt.h): the line is broken off while it runs and runs
// again with its status, the program going on meanwhile; `starting` is
// told just before it starts (not when the line runs again). Its exit
// status, or -1 when it could not start, crashed or took longer than
// `timeoutMs` (it is then killed). The program's end ends it and fails the
// line; where it cannot be the line's timed work it does not start and
// ScriptError says why.
int RunProcessQt(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                 const std::function<void()>& starting, int timeoutMs = 120000);

// "<folder of the running program>/sunset".
std::string InstalledSunsetPath();

// The hooks the command layer gives TDuskDawn in the program: QProcess,
// the installed calculator, the program clock's time and `report` for the
// interpreter's error list.
TDuskDawn::Hooks DuskDawnHooksQt(std::function<void(const std::string&)> report);

} // namespace script
