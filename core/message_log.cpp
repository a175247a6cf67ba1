#include "core/message_log.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "core/whole_file.h"
#include "platform/paths.h"

namespace core {

std::string ProgramMessageFile()
{
    return platform::ProgramFile("set\\ProgramMessage.ini");
}

void WriteProgramMessage(const std::string& text)
{
    // A FIFO or device put at the log's name never holds the program.
    const int fd = OpenOwnFileToAppend(ProgramMessageFile());
    if (fd < 0)
        return;
    // One write per entry, so entries of two running programs never
    // interleave within a line.
    const std::string entry = text + '\n';
    const char* data = entry.data();
    std::size_t left = entry.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
    ::close(fd);
}

} // namespace core
