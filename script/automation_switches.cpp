/*
 * Reads the program's start words into four flags and keeps the D-Bus activation file in step with
 * them. HandleAutomationSwitches comes first: for registering or unregistering it does the file
 * work and yields an exit status, otherwise it yields nothing and the start goes on.
 * WriteServiceFileAfterClaim later takes the same words, builds the text this program would write
 * and lets KeepOrWriteServiceFile decide whether the file on disk stays. The text made by
 * ServiceFileText is parsed back by ReadServiceFileTarget, so their quoting rules must change
 * together. Failures travel upward as false with a sentence in `problem`.
 */
#include "script/automation_switches.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/message_log.h"
#include "core/string_list.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace script {

// Both the file's name and its Name= line are built from this constant, so the two cannot drift
// apart.
const char* const kAutomationServiceName = "org.quorvane.Tarvelo";

namespace {

// Folds only ASCII a to z, independent of the locale; the bytes of other characters pass through
// unchanged.
std::string Upper(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Inside double quotes the bus's Exec parser takes '\' as an escape for
// '"', '\', '$' and '`'.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\' || c == '$' || c == '`')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// An unset variable reads as empty, because a std::string must not be built from a null pointer.
std::string Environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// The kernel's link names the running binary whatever argv[0] says. An empty result means the link
// could not be read, and ServiceFileFor turns that into a problem text.
std::string ExecutablePath()
{
    std::error_code error;
    const fs::path path = fs::read_symlink("/proc/self/exe", error);
    return error ? std::string() : path.string();
}

} // namespace

AutomationSwitches ReadAutomationSwitches(const std::vector<std::string>& arguments)
{
    AutomationSwitches s;
    // Word 0 is the program's own path; it may begin with '/' and must not be read as a switch.
    for (size_t i = 1; i < arguments.size(); ++i) {
        std::string word = arguments[i];
        if (word == "--home") {
            ++i;  // a folder, whatever its name
            continue;
        }
        // The two-dash form has to be tested first: "--regserver" also begins with '-', and the
        // branch below would leave "-regserver", which matches nothing.
        if (word.rfind("--", 0) == 0)
            word.erase(0, 2);
        else if (!word.empty() && (word[0] == '-' || word[0] == '/'))
            word.erase(0, 1);
        else
            continue;
        word = Upper(word);
        // The flags only accumulate, so order and repeats do not matter. An ordinary path such as
        // /data/x arrives here as "DATA/X" and sets nothing.
        s.regServer |= word == "REGSERVER";
        s.unregServer |= word == "UNREGSERVER";
        s.automation |= word == "AUTOMATION";
        s.embedding |= word == "EMBEDDING";
    }
    return s;
}

std::string ServiceFilePath(const std::string& xdgDataHome, const std::string& home)
{
    // The base directory rule: a relative XDG_DATA_HOME is ignored.
    const std::string base = (!xdgDataHome.empty() && xdgDataHome[0] == '/') ? xdgDataHome : home + "/.local/share";
    return base + "/dbus-1/services/" + kAutomationServiceName + ".service";
}

std::string ServiceFilePath()
{
    return ServiceFilePath(Environment("XDG_DATA_HOME"), Environment("HOME"));
}

std::string ServiceFileText(const std::string& executable, const std::optional<std::string>& home)
{
    // With the program /opt/my app/t and the home /d/$x the line becomes Exec="/opt/my app/t"
    // --home "/d/\$x" --automation. The last word makes the started process leave the activation
    // file alone.
    std::string exec = Quoted(executable);
    if (home)
        exec += " --home " + Quoted(*home);
    exec += " --automation";
    return std::string("[D-BUS Service]\nName=") + kAutomationServiceName + "\nExec=" + exec + "\n";
}

bool WriteServiceFile(const std::string& path, const std::string& text, std::string& problem)
{
    // An unreadable or absent file counts as different, and the write is then tried.
    std::string present;
    if (core::LoadBytes(path, present) && present == text)
        return true;
    // This error is not examined; the save below decides whether the call succeeds, and it also
    // covers a folder that already exists.
    std::error_code error;
    fs::create_directories(fs::path(path).parent_path(), error);
    if (!core::SaveBytesAtomically(path, text)) {
        problem = "the automation server's activation file " + path + " cannot be written";
        return false;
    }
    return true;
}

bool RemoveServiceFile(const std::string& path, std::string& problem)
{
    // Removing a file that is not there sets no error, so unregistering twice succeeds.
    std::error_code error;
    fs::remove(path, error);
    if (error) {
        problem = "the automation server's activation file " + path + " cannot be removed: " + error.message();
        return false;
    }
    return true;
}

std::optional<ServiceFileTarget> ReadServiceFileTarget(const std::string& text)
{
    // Only the first line that begins with "Exec=" counts; if it holds no words, the result is
    // nothing, the same as for a text without such a line.
    core::StringList lines;
    lines.SetText(text);
    for (const std::string& line : lines.Lines()) {
        if (line.rfind("Exec=", 0) != 0)
            continue;
        // The bus splits the line as a shell would: blanks between words,
        // '\' escapes, double quotes with escapes, single quotes without.
        std::vector<std::string> words;
        std::string word;
        // Kept apart from `word` because a quoted empty argument "" is a word too, though it adds
        // no characters.
        bool inWord = false;
        char quote = 0;
        for (size_t i = 5; i < line.size(); ++i) {
            const char c = line[i];
            if (quote == '\'') {
                if (c == '\'')
                    quote = 0;
                else
                    word += c;
            } else if (quote == '"') {
                // Before other characters the backslash stays in the word: "a\b" in double quotes
                // is read as a\b, while "\$" is read as $.
                if (c == '\\' && i + 1 < line.size() && std::string("\"\\$`").find(line[i + 1]) != std::string::npos)
                    word += line[++i];
                else if (c == '"')
                    quote = 0;
                else
                    word += c;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                // A carriage return counts as a blank, so it does not stick to the last word of a
                // line with Windows ends. Further blanks in a row push nothing.
                if (inWord)
                    words.push_back(word);
                word.clear();
                inWord = false;
            } else {
                inWord = true;
                if (c == '\\' && i + 1 < line.size())
                    word += line[++i];
                else if (c == '"' || c == '\'')
                    quote = c;
                else
                    word += c;
            }
        }
        // The last word has no blank after it and is stored here; a quote left open simply runs to
        // the end of the line.
        if (inWord)
            words.push_back(word);
        if (words.empty())
            return std::nullopt;
        ServiceFileTarget target{words[0], std::nullopt};
        // The bound leaves out a "--home" that is the last word, since no folder follows it. If
        // several are given, the last one wins.
        for (size_t i = 1; i + 1 < words.size(); ++i)
            if (words[i] == "--home")
                target.home = words[i + 1];
        return target;
    }
    return std::nullopt;
}

bool KeepOrWriteServiceFile(const std::string& path, const std::string& text, std::string& logEntry,
                            std::string& problem)
{
    // For "Exec=abc" and a line feed the break is at 8, so 8 - 0 - 5 = 3 characters are taken.
    // Without a break the count becomes huge and substr stops at the text's end.
    const auto execOf = [](const std::string& serviceText) {
        const size_t at = serviceText.find("Exec=");
        return at == std::string::npos ? std::string("nothing")
                                       : serviceText.substr(at + 5, serviceText.find_first_of("\r\n", at) - at - 5);
    };
    std::error_code error;
    std::string present;
    if (fs::exists(path, error)) {
        if (!core::LoadBytes(path, present)) {
            problem = "the automation server's activation file " + path + " cannot be read";
            return false;
        }
        if (present == text) {
            logEntry = " Automation: the bus starts " + execOf(present) + " (activation file " + path + ")";
            return true;
        }
        const std::optional<ServiceFileTarget> target = ReadServiceFileTarget(present);
        // A relative name counts as gone, since its meaning would hang on the working directory. A
        // failed query counts as gone too.
        const auto gone = [](const std::string& name, bool folder) {
            std::error_code e;
            const fs::path p(name);
            return !p.is_absolute() || !(folder ? fs::is_directory(p, e) : fs::is_regular_file(p, e));
        };
        // Another copy's file is kept only if it parses, its program is a regular file and its
        // folder, when one is named, exists. A file without an Exec line is therefore replaced.
        if (target && !gone(target->executable, false) && !(target->home && gone(*target->home, true))) {
            logEntry = " Automation: the bus starts " + execOf(present) + " (activation file " + path +
                       " kept; /regserver points it to this program)";
            return true;
        }
        logEntry = " Automation: the activation file " + path + " named " + execOf(present) +
                   ", which no longer exists; the bus now starts " + execOf(text);
    } else {
        logEntry = " Automation: activation file " + path + " written; the bus starts " + execOf(text);
    }
    return WriteServiceFile(path, text, problem);
}

namespace {

// The file for this program: what the start at `arguments` would write.
bool ServiceFileFor(const std::vector<std::string>& arguments, std::string& text, std::string& problem)
{
    // These pointers borrow from the strings in `arguments`, which must stay unchanged until
    // HomeArgument returns.
    std::vector<const char*> argv;
    for (const std::string& a : arguments)
        argv.push_back(a.c_str());
    std::optional<std::string> home = platform::HomeArgument(static_cast<int>(argv.size()), argv.data());
    if (home) {
        std::error_code error;
        // The bus may start the program from another working directory, so a relative folder is
        // fixed now: started in /work, "./a/../b" becomes /work/b.
        const fs::path absolute = fs::absolute(*home, error);
        if (!error)
            home = absolute.lexically_normal().string();
    }
    const std::string executable = ExecutablePath();
    if (executable.empty()) {
        problem = "the program's path is unknown";
        return false;
    }
    text = ServiceFileText(executable, home);
    return true;
}

// REGSERVER's problem when it cannot be written.
bool WriteServiceFileFor(const std::vector<std::string>& arguments, std::string& problem)
{
    std::string text;
    return ServiceFileFor(arguments, text, problem) && WriteServiceFile(ServiceFilePath(), text, problem);
}

} // namespace

std::optional<int> HandleAutomationSwitches(int argc, const char* const argv[])
{
    std::vector<std::string> arguments(argv, argv + argc);
    const AutomationSwitches s = ReadAutomationSwitches(arguments);
    std::string problem;
    // Unregistering is tested first and wins when both switches are given.
    if (s.unregServer) {
        if (!RemoveServiceFile(ServiceFilePath(), problem)) {
            std::fprintf(stderr, "Tarvelo: %s\n", problem.c_str());
            return 1;
        }
        return 0;
    }
    if (s.regServer) {
        if (!WriteServiceFileFor(arguments, problem)) {
            std::fprintf(stderr, "Tarvelo: %s\n", problem.c_str());
            return 1;
        }
        return 0;
    }
    return std::nullopt;
}

void WriteServiceFileAfterClaim(const std::vector<std::string>& arguments)
{
    const AutomationSwitches s = ReadAutomationSwitches(arguments);
    if (s.automation || s.embedding || s.regServer || s.unregServer)
        return;
    std::string problem;
    std::string text;
    std::string logEntry;
    // `logEntry` is filled before the write is tried, so it is logged only when both steps
    // succeed; otherwise `problem` holds the failing step's reason.
    if (ServiceFileFor(arguments, text, problem) && KeepOrWriteServiceFile(ServiceFilePath(), text, logEntry, problem)) {
        core::WriteProgramMessage(logEntry);
        return;
    }
    core::WriteProgramMessage(" Automation: " + problem);
    std::fprintf(stderr, "Tarvelo: %s\n", problem.c_str());
}

} // namespace script
