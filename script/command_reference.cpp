/*
 * Turns the compiled tables of commands, built-ins, statements and methods into one block of HTML
 * and puts that block between two markers of a page. For an application command the argument
 * count, the timing and the domains come from the table, while the argument names and the result
 * are cut out of its help line. Help and domain texts pass through Escaped on their way into a
 * cell. The two page functions find the section by the same search, so a section read back can be
 * compared with a freshly made one.
 */
#include "script/command_reference.h"

#include <string_view>

#include "script/builtins.h"
#include "script/command_table.h"
#include "script/exe_com.h"

namespace script {

namespace {

// Each character of the input is translated once into a new string, so the ampersand of an entity
// already written is not escaped a second time.
std::string Escaped(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// The help line of `name` as command_help.txt holds it.
std::string HelpLine(const std::string& name)
{
    // The blank and the bracket after the name keep a longer name from matching: without them
    // "GetDusk" would also fit the line of "GetDuskNext".
    const std::string start = name + " [";
    for (const std::string& line : CommandHelpLines())
        if (line.compare(0, start.size(), start) == 0)
            return line;
    // A command without a help line still gets its row; the cells made from the line stay empty.
    return "";
}

// "(a, b) -> result (timed)" of a help line, split into arguments and result.
void SplitHelp(const std::string& line, std::string& arguments, std::string& result)
{
    // The help proper starts after the first "] ". A line without it leaves the help empty, and
    // with it both results.
    std::string help = line.substr(line.find("] ") == std::string::npos ? line.size() : line.find("] ") + 2);
    const std::string timed = " (timed)";
    // The mark is cut off here because the caller adds it again from the table's own flag, so the
    // result cell shows it once and as the program has it.
    if (help.size() >= timed.size() && help.compare(help.size() - timed.size(), timed.size(), timed) == 0)
        help.resize(help.size() - timed.size());
    const std::size_t arrow = help.find("-> ");
    arguments = arrow == std::string::npos ? help : help.substr(0, arrow);
    result = arrow == std::string::npos ? "" : help.substr(arrow + 3);
    // The blank before the arrow has to go first, or the closing parenthesis would not be the last
    // character: "(a, b) -> c" gives "(a, b) ", then "(a, b)", then "a, b".
    while (!arguments.empty() && arguments.back() == ' ')
        arguments.pop_back();
    if (arguments.size() >= 2 && arguments.front() == '(' && arguments.back() == ')')
        arguments = arguments.substr(1, arguments.size() - 2);
}

// Each argument's domain: "the seconds per line: a real number from ...",
// one per line.
std::string Domains(const CommandEntry& e)
{
    std::string text;
    for (int i = 0; i < e.count; ++i) {
        const ArgumentDomain& d = e.args[static_cast<std::size_t>(i)];
        if (d.name == nullptr)
            continue;
        text += (text.empty() ? "" : "<br>") + Escaped(std::string(d.name) + ": " + DomainText(d));
    }
    return text;
}

std::string StepTableHead(const char* cssClass, const char* head)
{
    return std::string("<table class=\"") + cssClass + "\">\n<tr><th>" + head +
           "</th><th>arguments</th><th>domains</th></tr>\n";
}

// A built-in's, statement's or method's row: its arguments and their
// domains ("any number" of arguments share the first domain).
std::string StepRow(const std::string& nameCell, int count, const std::array<ArgumentDomain, 3>& args)
{
    std::string domains;
    // A negative count stands for any number of arguments; one pass then shows the domain they
    // share.
    for (int i = 0; i < (count < 0 ? 1 : count); ++i) {
        const ArgumentDomain* d = DomainOf(args, count, i);
        if (d == nullptr || d->name == nullptr)
            continue;
        domains += (domains.empty() ? "" : "<br>") + Escaped(std::string(d->name) + ": " + DomainText(*d));
    }
    return "<tr><td>" + nameCell + "</td><td>" + (count < 0 ? std::string("any number") : std::to_string(count)) +
           "</td><td>" + domains + "</td></tr>\n";
}

} // namespace

std::string CommandReferenceHtml()
{
    std::string html;
    html += "<p>The program has " + std::to_string(CompiledCommandTable().size()) + " application commands.</p>\n";
    html += "<table class=\"commands\">\n";
    html += "<tr><th>command</th><th>arguments</th><th>what they are</th><th>result</th><th>needs</th>"
            "<th>domains</th><th>line of command_help.txt</th></tr>\n";
    for (const CommandEntry& e : CompiledCommandTable()) {
        const std::string line = HelpLine(e.name);
        std::string arguments;
        std::string result;
        SplitHelp(line, arguments, result);
        const std::string group = CommandGroup(e.name);
        // The id, "cmd-" and the name, gives the row an anchor that a link can point to.
        html += "<tr id=\"cmd-" + std::string(e.name) + "\"><td><code class=\"command\">" + e.name + "</code></td><td>" +
                std::to_string(e.count) + "</td><td>" + Escaped(arguments) + "</td><td>" + Escaped(result) +
                (e.timed ? " (timed)" : "") + "</td><td>" + Escaped(group) + "</td><td>" + Domains(e) + "</td><td><code>" + Escaped(line) +
                "</code></td></tr>\n";
    }
    html += "</table>\n";
    // The built-ins', statements' and methods' arguments have their domains
    // in their rows, which the engine checks as a step reads them.
    html += "<p>The domains of the built-ins' arguments:</p>\n";
    html += StepTableHead("builtins", "built-in");
    for (const Builtin& b : ProgramBuiltins().Rows())
        html += StepRow("<code>" + Escaped(b.name) + "</code>" +
                            (b.alias[0] != '\0' ? " (<code>" + Escaped(b.alias) + "</code>)" : std::string()),
                        b.ArgumentCount(), b.args);
    html += "</table>\n";
    // The three step tables have the same row type, so one loop writes them; another such table
    // needs only one more line here.
    const struct {
        const char* title;
        const char* cssClass;
        const char* head;
        std::span<const StepEntry> rows;
    } steps[] = {
        {"The domains of the statements' arguments:", "statements", "statement", StatementTable()},
        {"The domains of the arguments of a List's methods:", "list-methods", "method of a List", ListMethodTable()},
        {"The domains of the arguments of a Variant's methods:", "variant-methods", "method of a Variant",
         VariantMethodTable()},
    };
    for (const auto& table : steps) {
        html += std::string("<p>") + table.title + "</p>\n" + StepTableHead(table.cssClass, table.head);
        for (const StepEntry& row : table.rows)
            html += StepRow("<code>" + Escaped(row.name) + "</code>", row.count, row.args);
        html += "</table>\n";
    }
    return html;
}

bool ReplaceCommandReference(std::string& page, const std::string& section)
{
    // The begin marker is just the start of its line. The section therefore begins after that
    // line's end, and whatever else the line says is kept.
    const std::size_t begin = page.find(kCommandReferenceBegin);
    if (begin == std::string::npos)
        return false;
    const std::size_t afterBegin = page.find('\n', begin);
    const std::size_t end = page.find(kCommandReferenceEnd, begin);
    // An end marker on the begin marker's own line is refused too: the length computed below would
    // wrap around, as the positions are unsigned.
    if (afterBegin == std::string::npos || end == std::string::npos || end < afterBegin)
        return false;
    // Both markers stay in the page, so the section can be replaced again later.
    page.replace(afterBegin + 1, end - afterBegin - 1, section);
    return true;
}

std::string CommandReferenceInPage(const std::string& page)
{
    // Takes the same bounds as ReplaceCommandReference, so a section written there comes back
    // unchanged as long as it holds no end marker itself.
    const std::size_t begin = page.find(kCommandReferenceBegin);
    if (begin == std::string::npos)
        return "";
    const std::size_t afterBegin = page.find('\n', begin);
    const std::size_t end = page.find(kCommandReferenceEnd, begin);
    if (afterBegin == std::string::npos || end == std::string::npos || end < afterBegin)
        return "";
    return page.substr(afterBegin + 1, end - afterBegin - 1);
}

} // namespace script
