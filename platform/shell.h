#pragma once
// The shell's "open": files, web and mail addresses with the desktop's
// program for them (the program's web page in the browser, a "mailto:"
// address in the e-mail program, the alarm's sound file in the player),
// programs started with an argument vector (never through a command
// interpreter). Every part of the program reaches it through
// ShellExecuteText; the program installs the desktop implementation
// (shell_qt.h) at start, tests a RecordingShell, so no test starts a
// browser, a player or a program.

#include <string>
#include <vector>

namespace platform {

// The text "NULL" stands for an empty field.
struct ShellRequest {
    std::string operation;   // "open" (or empty), else passed on
    std::string file;        // a file, a folder, a program or an address
    std::string parameters;  // the program's arguments, split like a command line
    std::string directory;   // the program's working folder
};

// Results as the callers test them: above 32 done, else the reason.
constexpr int kShellDone = 33;
constexpr int kShellFileNotFound = 2;
constexpr int kShellNoAssociation = 31;

class Shell {
public:
    virtual ~Shell() = default;
    virtual int Execute(const ShellRequest& request) = 0;
};

// Remembers the requests and answers with `result`.
class RecordingShell final : public Shell {
public:
    int Execute(const ShellRequest& request) override;
    std::vector<ShellRequest> calls;
    int result = kShellDone;
};

// The process-wide shell; without one installed nothing is opened and the
// result says so (kShellNoAssociation). The shell stays owned by the caller.
Shell& CurrentShell();
void InstallShell(Shell* shell);

class ScopedShell {
public:
    explicit ScopedShell(Shell& shell);
    ~ScopedShell();
    ScopedShell(const ScopedShell&) = delete;
    ScopedShell& operator=(const ScopedShell&) = delete;

private:
    Shell* previous_;
};

// The shell call of the program: "NULL" in any field becomes empty.
int ShellExecuteText(const std::string& operation, const std::string& file, const std::string& parameters,
                     const std::string& directory);

// True when `target` starts with an address scheme ("mailto:", "https:"),
// not counting a one-letter drive name ("c:\...").
bool HasAddressScheme(const std::string& target);

} // namespace platform
