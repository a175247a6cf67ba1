#pragma once
// The end of a program run the end-to-end tests started as a child process.

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/program_watch.h"

namespace test_support {

// Waits at most `tenths` tenths of a second for child `pid` to end: its exit
// status, 128 + the signal for one a signal ended, -1 when it is still
// running. `pid` becomes -1 once the child is reaped. A wait of a second or
// more that the child outlasts (a hang, not a look) puts the child's
// threads' backtraces into the test's output before the caller ends it.
inline int WaitForChildExit(pid_t& pid, int tenths)
{
    for (int i = 0; i < tenths; ++i) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (tenths >= 10) {
        std::printf("%s", ProgramReport(pid, "the end of process " + std::to_string(pid) + " within " +
                                                 std::to_string(tenths / 10) + " s",
                                        {})
                              .c_str());
        std::fflush(stdout);
    }
    return -1;
}

// In a child the test forked, before it runs the program: the offscreen
// platform, the dry system clock, unattended mode and a configuration
// folder of its own under `home`; stderr goes to `home`/stderr.txt. The
// test's gdb may attach to it (AllowBacktraces).
inline void PrepareUnattendedChild(const std::string& home)
{
    AllowBacktraces();
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
    setenv("TARVELO_UNATTENDED", "1", 1);
    setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    if (!freopen((home + "/stderr.txt").c_str(), "w", stderr))
        _exit(126);
}

// The argument vector of `args`, ending in a null pointer; it points into
// `args`, which must outlive it.
inline std::vector<char*> ArgumentVector(std::vector<std::string>& args)
{
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Whether a `sleep <seconds>` is running: a test that starts one with an
// argument only it uses (its own process id in it) finds it and no other.
inline bool SleepRunning(const std::string& seconds)
{
    const std::string marker = std::string("sleep") + '\0' + seconds;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string cmdline;
        // A process that ends while it is read throws (its file is gone):
        // it runs no more.
        try {
            cmdline.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        } catch (const std::exception&) {
            continue;
        }
        if (cmdline.find(marker) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace test_support
