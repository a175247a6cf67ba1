// The command table as the interpreter reads it at its start: any bytes as
// command/command.dat. Every command it keeps names the text before its
// line's '=' and a count 0 to 7; every line that is not blank is kept or
// named, never both.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/string_list.h"
#include "script/command_table_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536) return 0;
    core::StringList lines;
    lines.SetText(std::string(reinterpret_cast<const char*>(data), size));
    const script::CommandTableFile table = script::ReadCommandTableFile(lines, "command/command.dat");
    std::size_t errors = 0;
    for (const std::string& report : table.reports)
        if (report.rfind(" Error in ", 0) == 0) ++errors;
    // A line of blanks and control bytes only is no line of the table.
    std::size_t blank = 0;
    for (int i = 0; i < lines.Count(); ++i) {
        bool empty = true;
        for (const char c : lines[i]) empty = empty && static_cast<unsigned char>(c) <= ' ';
        blank += empty ? 1 : 0;
    }
    if (table.commands.size() + errors + blank != static_cast<std::size_t>(lines.Count())) std::abort();
    for (const script::CommandTableFileEntry& entry : table.commands) {
        if (entry.count < 0 || entry.count > 7) std::abort();
        const std::size_t eq = entry.line.find('=');
        if (eq == std::string::npos || entry.line.compare(0, eq, entry.name) != 0 || entry.name.size() != eq)
            std::abort();
    }
    return 0;
}
