/*
 * Joins uname's fields with blanks into one line, with a fixed name as the fallback.
 */
#include "platform/os_text.h"

#include <sys/utsname.h>

namespace platform {

std::string OperatingSystemText()
{
    utsname name{};
    if (uname(&name) != 0)
        return "Linux";
    return std::string(name.sysname) + " " + name.release + " " + name.version + " " +
           name.machine;
}

} // namespace platform
