#pragma once
// The automation server's command-line switches and its activation file.
//
// Switches, in any case, after '/', '-' or '--': REGSERVER writes the
// session bus's activation file for org.quorvane.Tarvelo and ends the
// program; UNREGSERVER removes it and ends; AUTOMATION (the bus started
// the program for a client) and EMBEDDING leave it alone; a start with
// neither writes it too, once the server owns its name, so the bus can
// start the program later, but only when no file is there or the one there
// names a program or folder that no longer exists: a trial run in another
// folder never re-points the user's activation. The log says which program
// the bus will start.
//
// The file goes to the user's own $XDG_DATA_HOME/dbus-1/services (else
// ~/.local/share/dbus-1/services): only the user's session bus reads it.
// Its Exec line is the program's absolute path, quoted, with --home DIR
// when the start had one, and --automation.

#include <optional>
#include <string>
#include <vector>

namespace script {

extern const char* const kAutomationServiceName;  // "org.quorvane.Tarvelo"

struct AutomationSwitches {
    bool regServer = false;
    bool unregServer = false;
    bool automation = false;
    bool embedding = false;
};

AutomationSwitches ReadAutomationSwitches(const std::vector<std::string>& arguments);

// The activation file's path for the environment's XDG_DATA_HOME / HOME.
std::string ServiceFilePath(const std::string& xdgDataHome, const std::string& home);
std::string ServiceFilePath();
// Its text for the program at `executable` (absolute) and an optional home.
std::string ServiceFileText(const std::string& executable, const std::optional<std::string>& home);

// Writes the file (atomically, and only when its text changed); false with
// `problem` when it cannot.
bool WriteServiceFile(const std::string& path, const std::string& text, std::string& problem);
bool RemoveServiceFile(const std::string& path, std::string& problem);

// What main() does with the switches before anything else: the exit status
// when the program is to end now (REGSERVER, UNREGSERVER), else nothing.
std::optional<int> HandleAutomationSwitches(int argc, const char* const argv[]);

// The program and folder an activation file's Exec line names (the bus's
// quoting undone), or nothing when it has no Exec line.
struct ServiceFileTarget {
    std::string executable;
    std::optional<std::string> home;
};
std::optional<ServiceFileTarget> ReadServiceFileTarget(const std::string& text);

// What a start does with the activation file at `path`, whose text for this
// program is `text`: writes it when none is there or the one there names a
// program or folder that no longer exists, else leaves it. `logEntry` says
// which program the bus will start; false with `problem` when the file can
// be neither read nor written.
bool KeepOrWriteServiceFile(const std::string& path, const std::string& text, std::string& logEntry,
                            std::string& problem);

// A start with neither AUTOMATION nor EMBEDDING keeps or writes the file
// (above) once the server has claimed its name, and only then: a client
// calling during the start then finds the name owned, and the bus starts no
// second program; a program without the name (no session bus, the name
// owned by another) writes nothing. The outcome goes to the program's message log,
// a problem to stderr as well.
void WriteServiceFileAfterClaim(const std::vector<std::string>& arguments);

} // namespace script
