#pragma once
// What the end-to-end tests of unattended nights share: a program folder of
// the run's own, the built program started on a command file as a child
// (as cron starts `tarvelo LoadCommandFile night.txt`), with a disk that
// fills up or a write hook when the run asks, and the readings of what the
// night left (stderr's last line, the image files and their line counts).

#include <sys/resource.h>
#include <sys/types.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "imagefiles/header_rewrite.h"
#include "tests/e2e/child_process.h"

namespace test_support {

inline std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string LastLine(const std::string& text)
{
    size_t end = text.find_last_not_of("\r\n");
    if (end == std::string::npos)
        return "";
    const size_t start = text.rfind('\n', end);
    const size_t from = start == std::string::npos ? 0 : start + 1;
    return text.substr(from, end + 1 - from);
}

inline std::string Replaced(std::string text, const std::string& mark, const std::string& by)
{
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + by.size()))
        text.replace(at, mark.size(), by);
    return text;
}

// The FITS line count a file's header states; -1 when unreadable.
inline int Naxis2(const std::string& path)
{
    const std::string bytes = ReadText(path).substr(0, 2880 * 4);
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80)
        if (bytes.compare(at, 9, "NAXIS2  =") == 0)
            return std::atoi(bytes.substr(at + 10, 20).c_str());
    return -1;
}

// The image files (.fit) under `folder`.
inline std::vector<std::string> FitsFiles(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if (it->path().extension() == ".fit")
            found.push_back(it->path().string());
    return found;
}

// The images begun under `folder`, by the names they take: the image files
// (.fit) and those still growing beside their names.
inline std::vector<std::string> ImagesBegun(const std::string& folder)
{
    namespace fs = std::filesystem;
    const std::string growing = std::string(".fit") + kGrowingFileSuffix;
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        const std::string path = it->path().string();
        if (it->path().extension() == ".fit")
            found.push_back(path);
        else if (path.size() > growing.size() && path.compare(path.size() - growing.size(), growing.size(), growing) == 0)
            found.push_back(path.substr(0, path.size() - (growing.size() - 4)));
    }
    return found;
}

// The file holding the image `name`: its growing file until it takes the name.
inline std::string FileHolding(const std::string& name)
{
    const std::string growing = name + kGrowingFileSuffix;
    std::error_code ec;
    return std::filesystem::exists(growing, ec) ? growing : name;
}

// How a night's child runs beyond its program folder and command file.
struct NightRun {
    // set/simcamera.ini ("" none: the default camera).
    std::string simcamera;
    // The most bytes a file of the run may hold (0: no limit): a disk that
    // fills up, for this run only.
    long fileBytes = 0;
    // Further environment of the child (a write hook, say).
    std::vector<std::pair<std::string, std::string>> environment;
    // Further files of the program folder: name in it, contents.
    std::vector<std::pair<std::string, std::string>> files;
    // The command file's name in the program folder; without a command file
    // the command line names one that is missing.
    std::string commandFile = "night.txt";
    bool withCommandFile = true;
};

// Makes `home` a fresh program folder (installed before: these runs are
// about the night, not the first start) holding `file` as the run's command
// file, and starts the program on it. The child's stdout and stderr go to
// `home`/stdout.txt and stderr.txt. Returns the child's id.
inline pid_t StartNight(const std::string& home, const std::string& file, const NightRun& run)
{
    namespace fs = std::filesystem;
    fs::remove_all(home);
    fs::create_directories(home + "/config");
    std::ofstream(home + "/t1.ini") << "[Tarvelo]\n";
    if (!run.simcamera.empty()) {
        fs::create_directories(home + "/set");
        std::ofstream(home + "/set/simcamera.ini", std::ios::binary) << run.simcamera;
    }
    for (const auto& [name, contents] : run.files)
        std::ofstream(home + "/" + name, std::ios::binary) << contents;
    const std::string night = home + "/" + run.commandFile;
    if (run.withCommandFile)
        std::ofstream(night, std::ios::binary) << file;
    const pid_t pid = fork();
    if (pid != 0)
        return pid;
    PrepareUnattendedChild(home);
    if (!freopen((home + "/stdout.txt").c_str(), "w", stdout))
        _exit(126);
    for (const auto& [name, value] : run.environment)
        setenv(name.c_str(), value.c_str(), 1);
    if (run.fileBytes > 0) {
        // A write beyond the limit fails as on a full disk (EFBIG, the
        // signal that would end the program ignored).
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(run.fileBytes), static_cast<rlim_t>(run.fileBytes)};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(125);
    }
    std::vector<std::string> args = {TARVELO_EXE, "--home", home, "LoadCommandFile", night};
    std::vector<char*> argv = ArgumentVector(args);
    execv(argv[0], argv.data());
    _exit(127);
}

} // namespace test_support
