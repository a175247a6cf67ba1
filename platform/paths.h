#pragma once
// Where the program keeps its files, and the program's way of writing names.
//
// The program folder (what was "beside the executable" on Windows):
//   --home DIR on the command line, else $TARVELO_HOME, else the
//   executable's folder when it holds set/ (a portable layout), else
//   $XDG_DATA_HOME/tarvelo (~/.local/share/tarvelo).
// The "Windows folder" is $XDG_CONFIG_HOME (~/.config).
// Folders are returned with a trailing '/', since the program writes
// folder + name.

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The value of --home DIR (or --home=DIR) in argv, if any.
std::optional<std::string> HomeArgument(int argc, const char* const argv[]);

// Everything the program-folder rule looks at; tests fill it by hand.
struct ProgramFolderSources {
    std::optional<std::string> homeArgument;  // --home
    std::string tarveloHome;                  // $TARVELO_HOME ("" when unset)
    std::string executableFolder;             // folder of /proc/self/exe
    std::string xdgDataHome;                  // $XDG_DATA_HOME ("" when unset)
    std::string home;                         // $HOME
};

// The sources of this process: argv, environment, /proc/self/exe.
ProgramFolderSources CurrentProgramFolderSources(int argc, const char* const argv[]);
// Applies the rule (portable layout: executableFolder holds set/).
std::string ResolveProgramFolder(const ProgramFolderSources& sources);

// Settles the program folder from argv and the environment (main calls this
// first thing). Without it the first ProgramFolder() call resolves it
// without a command line.
void InitProgramFolder(int argc, const char* const argv[]);
// Puts the program folder in place explicitly (tests; a trailing '/' is added).
void SetProgramFolder(const std::string& folder);
// The program folder, with a trailing '/'.
std::string ProgramFolder();
// The program folder + a program name written with backslashes:
// ProgramFile("set\\settings.ini") -> "<folder>set/settings.ini".
std::string ProgramFile(const std::string& relativeName);

// The "Windows folder": $XDG_CONFIG_HOME, else ~/.config, with a trailing '/'.
std::string WindowsFolder();

// A name of the program's own, written with '\', in Linux form ('/').
std::string ProgramName(const std::string& relativeName);
// A path read from a file or typed by a user, in Linux form: '\' and '/'
// both separate; the Windows null device "nul" (any case, alone or as the
// last element) becomes /dev/null.
std::string UserPath(const std::string& path);
bool IsNullDevice(const std::string& path);
// The elements of a user path, split at '/' and '\' (empty elements dropped).
std::vector<std::string> SplitPath(const std::string& path);

// The program's file-name helpers, splitting at '/' and '\': the folder with
// its trailing separator, the name, the extension with its dot ("" if none).
std::string ExtractFilePath(const std::string& path);
std::string ExtractFileName(const std::string& path);
std::string ExtractFileExt(const std::string& path);
// Replaces the extension (the dot included in `extension`).
std::string ChangeFileExt(const std::string& path, const std::string& extension);
// Adds a trailing '/' unless the text ends with '/' or '\'; "" stays "".
std::string IncludeTrailingSeparator(const std::string& folder);
// True when `a` and `b` name the same folder (links and "." resolved);
// false when either cannot be resolved.
bool SameFolder(const std::string& a, const std::string& b);

} // namespace platform
