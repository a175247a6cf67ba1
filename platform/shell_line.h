#pragma once
// Running a line of the system's command interpreter and waiting for its
// end: the script's "system" built-in, whose job is exactly that. The text
// goes whole, as one argument, to /bin/sh -c; nothing is joined to it.
// Standard input is /dev/null, so a command that reads cannot hold the
// program; output goes where the program's own goes.

#include <string>

namespace platform {

struct ShellLineResult {
    bool started = false;
    int exitCode = -1;   // when it ended normally
    int signal = 0;      // when a signal ended it
    std::string failure; // why it could not start, or why it failed (126/127, signal); "" when all went well
};

// Blocks the calling thread until the shell has ended.
ShellLineResult RunShellLine(const std::string& line);

} // namespace platform
