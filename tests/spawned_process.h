#pragma once
// A program run as a child of the test, spawned (posix_spawn) rather than
// forked, as the private bus is (tests/private_bus.h): a fork, or Qt's
// process start beside the test's running threads, makes ThreadSanitizer
// stop the test. Its output is read as it comes, so a chatty child never
// blocks; Running() looks without waiting.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace test_support {

class SpawnedProcess {
public:
    // Starts `program` with `args`; Started() says whether it did.
    SpawnedProcess(const std::string& program, const std::vector<std::string>& args)
    {
        int out[2];
        int err[2];
        if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0)
            return;
        if (::pipe2(err, O_CLOEXEC | O_NONBLOCK) != 0) {
            ::close(out[0]);
            ::close(out[1]);
            return;
        }
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ::close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~SpawnedProcess()
    {
        if (Running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0)
            ::close(out_);
        if (err_ >= 0)
            ::close(err_);
    }
    SpawnedProcess(const SpawnedProcess&) = delete;
    SpawnedProcess& operator=(const SpawnedProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // True until the child has ended (its output read up to then).
    bool Running()
    {
        Drain();
        if (pid_ <= 0 || ended_)
            return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_)
            return true;
        ended_ = true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        Drain();
        return false;
    }
    // Waits here (the caller's thread held) until the child has ended or
    // `ms` have passed; true when it ended.
    bool WaitForEnd(int ms)
    {
        for (int waited = 0; Running() && waited < ms; waited += 5)
            ::usleep(5000);
        return !Running();
    }
    // The exit code of a child that ended normally, else -1.
    int ExitCode() const { return exitCode_; }
    const std::string& Out() const { return outText_; }
    const std::string& Err() const { return errText_; }

private:
    void Drain()
    {
        char buffer[4096];
        for (auto [fd, text] : {std::pair<int, std::string*>{out_, &outText_}, {err_, &errText_}}) {
            if (fd < 0)
                continue;
            for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
                text->append(buffer, static_cast<size_t>(n));
        }
    }

    pid_t pid_ = 0;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
    int exitCode_ = -1;
    std::string outText_;
    std::string errText_;
};

} // namespace test_support
