#pragma once
// The application commands a script may call: name as scripts write it, the
// number of arguments the evaluator reads for it, and whether the command's
// work goes on under a timer (it sets InterpreterBusy so the run loop
// returns after its line).
//
// The compiled table is the program's own; each start writes it to
// command/command.dat of the program folder when that file is missing, and
// the engine reads the file, so a user can see (and adjust) the counts.

#include <span>
#include <string>
#include <vector>

namespace core {
class StringList;
}

namespace script {

struct CommandEntry {
    const char* name;
    int count;   // 0..7
    bool timed;
};

// The 146 commands, in the order of the command layer's groups.
std::span<const CommandEntry> CompiledCommandTable();

// The compiled entry of `name` (exact, case-sensitive); nullptr if none.
const CommandEntry* FindCompiledCommand(const std::string& name);

// The lines of command.dat: name "=" count, one per command.
std::vector<std::string> CommandTableLines();

// Writes command.dat at `path` (CR LF lines) unless a file is there;
// creates its folder. True when the file is in place afterwards.
bool WriteCommandTableFileIfMissing(const std::string& path);

// Where the program folder keeps the table: command/command.dat.
std::string CommandTableFileName();

} // namespace script
