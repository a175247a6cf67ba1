#pragma once
// Dial-up for the SNTP window. Linux has no system dialler the program could
// ask; a line is brought up and down by the user's own commands
// (DialCommand, HangUpCommand in setsntp/Settings1.ini), each run as an
// argument vector without a shell, bounded in time while the event loop
// turns. Exit status 0 is success. Without a command the call fails and
// says so.

#include <string>

namespace timesync {

class TDialUp {
public:
    std::string DialCommand;
    std::string HangUpCommand;
    int TimeoutMs = 60000;

    // True when the command ran and ended with status 0; `why` says what
    // happened otherwise.
    bool Dial(std::string& why) { return Run(DialCommand, "dial", why); }
    bool HangUp(std::string& why) { return Run(HangUpCommand, "hang-up", why); }

private:
    bool Run(const std::string& command, const char* what, std::string& why);
};

} // namespace timesync
