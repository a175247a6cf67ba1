#pragma once
// What a test that starts the program says when the program does not do
// what the test waited for, so that a fault of the program is told apart
// from a busy machine: what the test waited for, the tails of the files the
// program writes as it goes (stderr, stdout, the queue's line trace, its
// message log) and, while the program still runs, every thread's backtrace,
// taken with gdb before the test ends the program. A hang is then a failure
// that shows where each thread stood, never a time-out without a word.
//
// The waits' bounds are generous (minutes): they are met on a machine whose
// every core is busy, and only a program that is stuck runs into them.

#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tests/spawned_process.h"

namespace test_support {

// A file's last `lines` lines, headed by its path; says so when it is
// missing or empty.
inline std::string FileTail(const std::string& path, int lines = 40)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return "--- " + path + ": missing\n";
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (text.empty())
        return "--- " + path + ": empty\n";
    std::vector<std::size_t> starts{0};
    for (std::size_t at = text.find('\n'); at != std::string::npos && at + 1 < text.size(); at = text.find('\n', at + 1))
        starts.push_back(at + 1);
    const std::size_t first = starts.size() > static_cast<std::size_t>(lines) ? starts.size() - lines : 0;
    std::string tail = text.substr(starts[first]);
    if (tail.back() != '\n')
        tail += "\n";
    return "--- " + path + (first > 0 ? " (its last " + std::to_string(lines) + " lines)" : "") + ":\n" + tail;
}

// Whether the process `pid` is there and has not ended (a child that ended
// and was not yet reaped counts as ended).
inline bool ProcessRuns(pid_t pid)
{
    if (pid <= 0 || ::kill(pid, 0) != 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    return close == std::string::npos || close + 2 >= text.size() || (text[close + 2] != 'Z' && text[close + 2] != 'X');
}

// In a child the test started, before it runs the program: the test's gdb
// (a sibling, not an ancestor) may attach to it where the kernel lets only
// ancestors attach (Yama); elsewhere nothing changes.
inline void AllowBacktraces()
{
#ifdef PR_SET_PTRACER
    ::prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
#endif
}

// Every thread's backtrace of the running process `pid`: gdb attaches in
// batch mode (bounded to two minutes, for a busy machine) and detaches
// again; the process stays as it was. A note instead when gdb is missing or
// could not attach.
inline std::string ThreadBacktraces(pid_t pid)
{
    if (!ProcessRuns(pid))
        return "--- process " + std::to_string(pid) + " is not running: no backtraces\n";
    const char* gdb = "/usr/bin/gdb";
    if (::access(gdb, X_OK) != 0)
        return "--- no backtraces of process " + std::to_string(pid) + ": gdb is not installed\n";
    SpawnedProcess run(gdb, {"-nx", "-batch", "-iex", "set debuginfod enabled off", "-ex", "set pagination off",
                             "-p", std::to_string(pid), "-ex", "info threads", "-ex", "thread apply all bt"});
    if (!run.Started())
        return "--- no backtraces of process " + std::to_string(pid) + ": gdb did not start\n";
    if (!run.WaitForEnd(120000))
        return "--- gdb took more than two minutes on process " + std::to_string(pid) + ":\n" + run.Out() + run.Err();
    return "--- the threads of process " + std::to_string(pid) + " (gdb):\n" + run.Out() +
           (run.ExitCode() == 0 ? std::string() : run.Err());
}

// What the test waited for, the tails of `files` and, when `pid` still runs,
// its threads' backtraces: the text a failed wait shows.
inline std::string ProgramReport(pid_t pid, const std::string& waitedFor, const std::vector<std::string>& files)
{
    std::string report = "\n=== waited for: " + waitedFor + "\n";
    if (pid > 0)
        report += "=== the program (process " + std::to_string(pid) + ") " +
                  (ProcessRuns(pid) ? "still runs" : "has ended") + "\n";
    for (const std::string& file : files)
        report += FileTail(file);
    if (ProcessRuns(pid))
        report += ThreadBacktraces(pid);
    return report + "=== end of the report\n";
}

// The files a program run under `home` writes as it goes: its stderr and
// stdout (where the tests send them), the queue's line trace and the
// program's message log.
inline std::vector<std::string> ProgramFiles(const std::string& home)
{
    return {home + "/stderr.txt", home + "/stdout.txt", home + "/lines.txt", home + "/set/ProgramMessage.ini"};
}

// Waits at most `seconds` for `done` (checked every tenth of a second);
// false when the bound passed or `pid` ended first (when given).
inline bool WaitUntil(const std::function<bool()>& done, int seconds, pid_t pid = -1)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        if (pid > 0 && !ProcessRuns(pid))
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

} // namespace test_support
