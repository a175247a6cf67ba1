#pragma once
// The end of a program run the end-to-end tests started as a child process.

#include <sys/types.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

namespace test_support {

// Waits at most `tenths` tenths of a second for child `pid` to end: its exit
// status, 128 + the signal for one a signal ended, -1 when it is still
// running. `pid` becomes -1 once the child is reaped.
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
    return -1;
}

} // namespace test_support
