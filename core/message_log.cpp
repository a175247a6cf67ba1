#include "core/message_log.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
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
    std::string reason;
    const std::string path = ProgramMessageFile();
    const int fd = OpenOwnFileToAppend(path, &reason);
    if (fd < 0) {
        // Said once, where a person still sees it: the log itself is what
        // cannot take it.
        // (A folder not yet made is no refusal: the installer makes it.)
        static std::atomic<bool> told{false};
        if (errno != ENOENT && errno != ENOTDIR && !told.exchange(true))
            std::fprintf(stderr, "Message log %s %s: messages not logged\n", path.c_str(), reason.c_str());
        return;
    }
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
