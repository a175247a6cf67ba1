/*
 * Starts a line under /bin/sh, polls or waits for its end, and can end its whole process group.
 * StartShellLine yields the pid the other two functions work on. ShellLineEnded must not be called
 * again for a pid once it has returned true, since the child is then reaped and the number may be
 * reused.
 */
#include "platform/shell_line.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

extern char** environ;

namespace platform {

int StartShellLine(const std::string& line, ShellLineResult& result, bool ownGroup)
{
    result = ShellLineResult{};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (ownGroup) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 means the child's own pid becomes the group id, which EndShellLine relies on
        // when it signals -pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    std::string text = line;
    char* argv[] = {sh, dashC, text.data(), nullptr};
    pid_t pid = -1;
    // posix_spawn returns the error number itself, so errno is not consulted.
    const int error = posix_spawn(&pid, sh, &actions, &attributes, argv, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        result.failure = std::string("could not start /bin/sh: ") + std::strerror(error);
        return -1;
    }
    result.started = true;
    return pid;
}

bool ShellLineEnded(int pid, ShellLineResult& result, bool wait)
{
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, wait ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // With WNOHANG, 0 means the child exists but has not ended; result stays untouched.
    if (done == 0)
        return false;
    // A failed wait counts as ended, so a polling caller stops, with exitCode still as it was.
    if (done < 0) {
        result.failure = std::string("lost the shell: ") + std::strerror(errno);
        return true;
    }
    if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
        result.failure = std::string("ended by signal ") + std::to_string(result.signal) + " (" +
                         strsignal(result.signal) + ")";
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
        if (result.exitCode == 126)
            result.failure = "the shell found the command but could not run it (exit code 126)";
        else if (result.exitCode == 127)
            result.failure = "the shell did not find the command (exit code 127)";
    }
    return true;
}

// Needs a pid started with ownGroup, because the signals go to the group of that number.
void EndShellLine(int pid, int graceMs)
{
    ::kill(-pid, SIGTERM);
    ShellLineResult ignored;
    // A graceMs of 20 gives four polls about 5 ms apart; 0 goes straight to SIGKILL.
    for (int waited = 0; waited < graceMs; waited += 5) {
        if (ShellLineEnded(pid, ignored, false))
            return;
        ::usleep(5000);
    }
    ::kill(-pid, SIGKILL);
    ShellLineEnded(pid, ignored, true);
}

} // namespace platform
