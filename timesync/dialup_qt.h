#pragma once
// Dial-up for the SNTP window. Linux has no system dialler the program could
// ask; a line is brought up and down by the user's own commands
// (DialCommand, HangUpCommand in setsntp/Settings1.ini), each run as an
// argument vector without a shell, bounded in time. The command runs on
// beside the event loop: a process watcher tells its end, nothing waits for
// it. Exit status 0 is success. Without a command the call fails and says
// so. The program's end (or the dial-up's) ends a command still running.
//
// GUI thread only.

#include <functional>
#include <memory>
#include <string>

class QProcess;

namespace timesync {

class TDialUp {
public:
    TDialUp();
    ~TDialUp();
    TDialUp(const TDialUp&) = delete;
    TDialUp& operator=(const TDialUp&) = delete;

    std::string DialCommand;
    std::string HangUpCommand;
    int TimeoutMs = 60000;

    // Told once: true when the command ran and ended with status 0, else
    // with what happened (`why`).
    using Ended = std::function<void(bool done, const std::string& why)>;

    // Runs the command; `ended` is told within the call when it could not
    // start (or another command still runs), else from the event loop when
    // it has ended.
    void Dial(Ended ended) { Run(DialCommand, "dial", std::move(ended)); }
    void HangUp(Ended ended) { Run(HangUpCommand, "hang-up", std::move(ended)); }
    // A command runs.
    bool Running() const { return running_ != nullptr; }

private:
    struct Command;
    void Run(const std::string& command, const char* what, Ended ended);
    std::unique_ptr<Command> running_;
};

} // namespace timesync
