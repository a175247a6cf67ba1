#include "platform/shell.h"

#include <atomic>
#include <cctype>
#include <cstdio>

namespace platform {

namespace {

class NoShell final : public Shell {
public:
    int Execute(const ShellRequest& request) override
    {
        std::fprintf(stderr, "Tarvelo: no desktop to open %s\n", request.file.c_str());
        return kShellNoAssociation;
    }
};

std::atomic<Shell*> currentShell{nullptr};

std::string Field(const std::string& text)
{
    return text == "NULL" ? std::string() : text;
}

} // namespace

int RecordingShell::Execute(const ShellRequest& request)
{
    calls.push_back(request);
    return result;
}

Shell& CurrentShell()
{
    static NoShell none;
    Shell* installed = currentShell.load();
    return installed ? *installed : none;
}

void InstallShell(Shell* shell)
{
    currentShell.store(shell);
}

// Swapping and remembering are one atomic step; nested scopes must end in reverse order to restore
// the right shell.
ScopedShell::ScopedShell(Shell& shell) : previous_(currentShell.exchange(&shell)) {}

ScopedShell::~ScopedShell()
{
    InstallShell(previous_);
}

int ShellExecuteText(const std::string& operation, const std::string& file, const std::string& parameters,
                     const std::string& directory)
{
    ShellRequest request{Field(operation), Field(file), Field(parameters), Field(directory)};
    // Tested after Field, so a file of "NULL" also stops here and no shell sees it.
    if (request.file.empty())
        return kShellFileNotFound;
    return CurrentShell().Execute(request);
}

bool HasAddressScheme(const std::string& target)
{
    const auto colon = target.find(':');
    // "c:\x" has its colon at 1 and fails; "mailto:x" has it at 6 and goes on.
    if (colon == std::string::npos || colon < 2)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(target[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(target[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace platform
