/*
 * Resolves the program folder from command line, environment and executable location, then keeps
 * it in one mutex-guarded value that later lookups share. InitProgramFolder or SetProgramFolder
 * replaces that value; ProgramFolder fills it on demand if neither ran. The other functions work
 * on names as text, accepting both separators, except SameFolder, which asks the file system.
 */
#include "platform/paths.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include <pwd.h>
#include <unistd.h>

namespace platform {

namespace {

namespace fs = std::filesystem;

std::mutex folderMutex;
// Empty until the folder is first settled; read and written only under folderMutex.
std::optional<std::string> programFolder;

bool IsSeparator(char c) { return c == '/' || c == '\\'; }

std::string Environment(const char* name)
{
    // getenv gives null for an unset variable, so callers see unset and empty as the same "".
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder()
{
    std::string home = Environment("HOME");
    if (!home.empty())
        return home;
    // Without a usable HOME the user's password entry decides, and /tmp is the last resort.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir)
        return entry->pw_dir;
    return "/tmp";
}

std::string ExecutableFolder()
{
    std::error_code error;
    fs::path exe = fs::read_symlink("/proc/self/exe", error);
    // An empty result makes ResolveProgramFolder skip the portable layout.
    return error ? std::string() : exe.parent_path().string();
}

// An absolute folder with a trailing '/'; a relative one is taken from the
// working directory at start, so a later change of directory cannot move it.
std::string Folder(const std::string& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(fs::path(path), error);
    // The cleanup is textual and follows no links: "/a/./b/../c" becomes "/a/c", then "/a/c/".
    std::string text = error ? path : absolute.lexically_normal().string();
    return IncludeTrailingSeparator(text);
}

// XDG base folders count only when absolute.
std::string XdgFolder(const std::string& value, const std::string& home, const char* fallback)
{
    // A relative value is ignored: "data" with home "/home/u" and fallback "/.config" gives
    // "/home/u/.config".
    if (!value.empty() && value.front() == '/')
        return value;
    return home + fallback;
}

size_t LastSeparator(const std::string& path)
{
    return path.find_last_of("/\\");
}

bool EqualsNoCase(const std::string& a, const char* b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

} // namespace

std::optional<std::string> HomeArgument(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        if (!argv[i])
            continue;
        if (std::strcmp(argv[i], "--home") == 0) {
            // A bare "--home" with no value ends the search, so a later "--home=DIR" is not looked
            // at.
            if (i + 1 < argc && argv[i + 1] && argv[i + 1][0] != '\0')
                return std::string(argv[i + 1]);
            return std::nullopt;
        }
        // 7 is the length of "--home="; with nothing after it the argument is passed over and the
        // search goes on.
        if (std::strncmp(argv[i], "--home=", 7) == 0 && argv[i][7] != '\0')
            return std::string(argv[i] + 7);
    }
    return std::nullopt;
}

ProgramFolderSources CurrentProgramFolderSources(int argc, const char* const argv[])
{
    ProgramFolderSources sources;
    sources.homeArgument = HomeArgument(argc, argv);
    sources.tarveloHome = Environment("TARVELO_HOME");
    sources.executableFolder = ExecutableFolder();
    sources.xdgDataHome = Environment("XDG_DATA_HOME");
    sources.home = HomeFolder();
    return sources;
}

std::string ResolveProgramFolder(const ProgramFolderSources& sources)
{
    if (sources.homeArgument && !sources.homeArgument->empty())
        return Folder(*sources.homeArgument);
    if (!sources.tarveloHome.empty())
        return Folder(sources.tarveloHome);
    if (!sources.executableFolder.empty()) {
        std::error_code error;
        // With the error argument, a "set" that is missing or cannot be examined just means no
        // portable layout, instead of an exception.
        if (fs::is_directory(fs::path(sources.executableFolder) / "set", error))
            return Folder(sources.executableFolder);
    }
    return Folder(XdgFolder(sources.xdgDataHome, sources.home, "/.local/share") + "/tarvelo");
}

void InitProgramFolder(int argc, const char* const argv[])
{
    // Resolved before the lock is taken, so the mutex is not held during file system calls.
    std::string folder = ResolveProgramFolder(CurrentProgramFolderSources(argc, argv));
    std::lock_guard lock(folderMutex);
    programFolder = folder;
}

void SetProgramFolder(const std::string& folder)
{
    std::string text = Folder(folder);
    std::lock_guard lock(folderMutex);
    programFolder = text;
}

std::string ProgramFolder()
{
    {
        // The inner block releases the mutex before InitProgramFolder locks it again; std::mutex
        // is not recursive, so holding it here would deadlock.
        std::lock_guard lock(folderMutex);
        if (programFolder)
            return *programFolder;
    }
    InitProgramFolder(0, nullptr);
    std::lock_guard lock(folderMutex);
    return *programFolder;
}

std::string ProgramFile(const std::string& relativeName)
{
    return ProgramFolder() + ProgramName(relativeName);
}

std::string WindowsFolder()
{
    return Folder(XdgFolder(Environment("XDG_CONFIG_HOME"), HomeFolder(), "/.config"));
}

std::string ProgramName(const std::string& relativeName)
{
    std::string name = relativeName;
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

bool IsNullDevice(const std::string& path)
{
    // Only the whole last element counts: "c:\tmp\NUL" matches, "nul.txt" does not.
    size_t slash = LastSeparator(path);
    std::string last = slash == std::string::npos ? path : path.substr(slash + 1);
    return EqualsNoCase(last, "nul");
}

std::string UserPath(const std::string& path)
{
    if (IsNullDevice(path))
        return "/dev/null";
    return ProgramName(path);
}

std::vector<std::string> SplitPath(const std::string& path)
{
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (IsSeparator(c)) {
            // Skipping empty parts makes "/a//b/" give "a" and "b", so the result no longer tells
            // an absolute path from a relative one.
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

std::string ExtractFilePath(const std::string& path)
{
    size_t slash = LastSeparator(path);
    // The separator stays with the folder, so ExtractFilePath + ExtractFileName gives the original
    // path back.
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string ExtractFileName(const std::string& path)
{
    size_t slash = LastSeparator(path);
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ExtractFileExt(const std::string& path)
{
    // Dots and separators are searched together so that a dot in a folder name is not taken:
    // "a.d/file" stops at '/' and has no extension, while "x.tar.gz" gives ".gz".
    size_t dot = path.find_last_of(".\\/");
    if (dot == std::string::npos || path[dot] != '.')
        return "";
    return path.substr(dot);
}

std::string ChangeFileExt(const std::string& path, const std::string& extension)
{
    // Same search as ExtractFileExt: "a.d/file" with ".txt" becomes "a.d/file.txt", and
    // "a.d/file.log" has only ".log" replaced.
    size_t dot = path.find_last_of(".\\/");
    if (dot == std::string::npos || path[dot] != '.')
        return path + extension;
    return path.substr(0, dot) + extension;
}

std::string IncludeTrailingSeparator(const std::string& folder)
{
    if (folder.empty() || IsSeparator(folder.back()))
        return folder;
    return folder + '/';
}

bool SameFolder(const std::string& a, const std::string& b)
{
    namespace fs = std::filesystem;
    std::error_code ea, eb;
    // Appending "" gives both paths a trailing separator, so "x" and "x/" compare equal. The weak
    // form also accepts a path whose last elements do not exist yet.
    const fs::path pa = fs::weakly_canonical(fs::path(a) / "", ea);
    const fs::path pb = fs::weakly_canonical(fs::path(b) / "", eb);
    return !ea && !eb && pa == pb;
}

} // namespace platform
