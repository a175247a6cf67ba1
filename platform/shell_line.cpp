#include "platform/shell_line.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace platform {

ShellLineResult RunShellLine(const std::string& line)
{
    ShellLineResult result;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    char sh[] = "/bin/sh";
    char dashC[] = "-c";
    std::string text = line;
    char* argv[] = {sh, dashC, text.data(), nullptr};
    pid_t pid = -1;
    const int error = posix_spawn(&pid, sh, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        result.failure = std::string("could not start /bin/sh: ") + std::strerror(error);
        return result;
    }
    result.started = true;
    int status = 0;
    pid_t done;
    do {
        done = waitpid(pid, &status, 0);
    } while (done < 0 && errno == EINTR);
    if (done < 0) {
        result.failure = std::string("lost the shell: ") + std::strerror(errno);
        return result;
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
    return result;
}

} // namespace platform
