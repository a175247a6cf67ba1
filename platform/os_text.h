#pragma once
// The operating system in one line, for the program's information texts.

#include <string>

namespace platform {

// "sysname release version machine" from uname, e.g.
// "Linux 6.1.0-18-amd64 #1 SMP PREEMPT_DYNAMIC Debian 6.1.76-1 x86_64";
// "Linux" when uname fails.
std::string OperatingSystemText();

} // namespace platform
