/*
 * Splits each line that is not blank at its first '=' into a command name and a count, and checks
 * the count. A line that fails only adds a report, so the lines after it are still read. A count
 * that passes is compared with the compiled command of that name, if there is one, and a
 * difference is reported before the entry is stored.
 */
#include "script/command_table_file.h"

#include <optional>

#include "core/number_format.h"
#include "core/string_list.h"
#include "script/command_table.h"

namespace script {

namespace {

// Control characters count as blank too. The cast keeps bytes above 127 from comparing as negative
// where char is signed, which would cut Latin-1 letters off the ends.
std::string Trimmed(const std::string& s)
{
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
    while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
    return s.substr(b, e - b);
}

} // namespace

CommandTableFile ReadCommandTableFile(const core::StringList& lines, const std::string& path)
{
    CommandTableFile table;
    for (int i = 0; i < lines.Count(); ++i) {
        const std::string& line = lines[i];
        if (Trimmed(line).empty()) continue;
        const std::size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? line : line.substr(0, eq);
        const std::optional<std::int32_t> count =
            eq == std::string::npos ? std::nullopt : core::TextToInt(Trimmed(line.substr(eq + 1)));
        if (!count || *count < 0 || *count > 7) {
            table.reports.push_back(" Error in " + path + " line " + std::to_string(i) + ": \"" + line +
                                    "\" has no argument count 0 to 7, the line is ignored");
            continue;
        }
        if (const CommandEntry* compiled = FindCompiledCommand(name); compiled && compiled->count != *count)
            table.reports.push_back(" Warning, " + path + ": " + name + " reads " + std::to_string(compiled->count) +
                                    " arguments, the file gives " + std::to_string(*count) +
                                    ", the file's count is used");
        table.commands.push_back({line, name, *count});
    }
    return table;
}

} // namespace script
