#pragma once
// Running a line of the system's command interpreter and watching for its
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

// A shell line in steps, for a caller that watches the shell's end itself:
// StartShellLine starts it (with `ownGroup` as the leader of a process
// group of its own, so EndShellLine ends what it started as well; without,
// in the program's group) and gives its process id
// (-1 with `failure` set when it did not start); ShellLineEnded reaps it
// once it has ended (at once, or waiting for it with `wait`) and fills
// the result, false while it runs.
int StartShellLine(const std::string& line, ShellLineResult& result, bool ownGroup);
bool ShellLineEnded(int pid, ShellLineResult& result, bool wait);
// SIGTERM to the shell's process group; SIGKILL after `graceMs` when it
// is still there. Reaps it.
void EndShellLine(int pid, int graceMs);

} // namespace platform
