#include "core/whole_file.h"

#include "platform/file_door.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

std::mutex& AskedMutex()
{
    static std::mutex m;
    return m;
}

struct Asked {
    std::vector<std::string> order;
    std::set<std::string> seen;
};

Asked& AskedFiles()
{
    static Asked* asked = new Asked;
    return *asked;
}

void NoteAsked(const std::string& path)
{
    try {
        std::lock_guard<std::mutex> lock(AskedMutex());
        Asked& a = AskedFiles();
        if (a.seen.insert(path).second)
            a.order.push_back(path);
    } catch (...) {
        // A note for the check of known files only: never worth a failure.
    }
}

} // namespace

bool WriteFileWhole(const std::string& path, const std::string& bytes, const std::string& tempSuffix)
{
    const std::string temp = path + tempSuffix;
    // Made new, never opened where it stands: a FIFO or a link left under
    // the temporary name can neither hold the write nor take its bytes.
    std::remove(temp.c_str());
    const int fd = platform::OpenFile(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    const bool written = ::close(fd) == 0 && done == bytes.size();
    if (!written || std::rename(temp.c_str(), path.c_str()) != 0) {
        const int error = errno;
        std::remove(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

int OpenOwnFileToAppend(const std::string& path, std::string* reason)
{
    return platform::OpenFile(path, O_WRONLY | O_APPEND | O_CREAT, reason);
}

FileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string* reason, std::size_t limit)
{
    NoteAsked(path);
    return platform::ReadWholeFile(path, bytes, reason, limit);
}

std::vector<std::string> FilesAskedFor()
{
    std::lock_guard<std::mutex> lock(AskedMutex());
    return AskedFiles().order;
}

void ClearFilesAskedFor()
{
    std::lock_guard<std::mutex> lock(AskedMutex());
    AskedFiles() = Asked{};
}

} // namespace core
