/*
 * Holds one process-wide argument list in function-local statics. It is filled by SetCommandLine
 * or, when a query comes first, from /proc/self/cmdline. The queries all read through CommandLine,
 * so that fallback is stored like a normal call and not repeated.
 */
#include "core/command_line.h"
#include "platform/file_door.h"

#include <iterator>

namespace core {

namespace {

std::vector<std::string>& Arguments()
{
    static std::vector<std::string> arguments;
    return arguments;
}

// Kept apart from the list so that an empty list handed over still counts as set and does not
// trigger the fallback.
bool& IsSet()
{
    static bool set = false;
    return set;
}

std::vector<std::string> ProcessCommandLine()
{
    std::string bytes;
    platform::ReadWholeFile("/proc/self/cmdline", bytes);
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < bytes.size()) {
        // Each argument ends with a zero byte: "p\0\0x\0" gives "p", "" and "x", and the last zero
        // adds no fourth.
        std::size_t end = bytes.find('\0', start);
        if (end == std::string::npos)
            end = bytes.size();
        arguments.push_back(bytes.substr(start, end - start));
        start = end + 1;
    }
    return arguments;
}

} // namespace

void SetCommandLine(int argc, const char* const argv[])
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    SetCommandLine(std::move(arguments));
}

void SetCommandLine(std::vector<std::string> arguments)
{
    Arguments() = std::move(arguments);
    IsSet() = true;
}

const std::vector<std::string>& CommandLine()
{
    if (!IsSet())
        SetCommandLine(ProcessCommandLine());
    return Arguments();
}

int ParamCount()
{
    const auto& arguments = CommandLine();
    return arguments.empty() ? 0 : static_cast<int>(arguments.size()) - 1;
}

std::string ParamStr(int index)
{
    const auto& arguments = CommandLine();
    if (index < 0 || index >= static_cast<int>(arguments.size()))
        return {};
    return arguments[static_cast<std::size_t>(index)];
}

int IsCommandLineParam(const std::string& word)
{
    for (const std::string& argument : CommandLine())
        if (argument == word)
            return 1;
    return 0;
}

} // namespace core
