#pragma once
// The command table a program folder keeps (command/command.dat): one
// line "name=count" per command the interpreter takes, its argument count
// 0 to 7. The interpreter reads it at its start; a line that does not read
// so is passed by and named, and a count that differs from the compiled
// command's is used and named.

#include <string>
#include <vector>

namespace core {
class StringList;
}

namespace script {

struct CommandTableFileEntry {
    // The line as the file gives it, and the command it names.
    std::string line;
    std::string name;
    int count = 0;
};

struct CommandTableFile {
    // The commands, in the file's order.
    std::vector<CommandTableFileEntry> commands;
    // One text per line passed by and per count that differs from the
    // compiled command's, naming `path` and the line.
    std::vector<std::string> reports;
};

// The lines of the command table `path` as the file holds them.
CommandTableFile ReadCommandTableFile(const core::StringList& lines, const std::string& path);

} // namespace script
