#include "core/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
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

const char* KindText(mode_t mode)
{
    if (S_ISDIR(mode)) return "is a directory, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    return "is not a regular file";
}

int ErrnoOfKind(mode_t mode)
{
    return S_ISDIR(mode) ? EISDIR : EINVAL;
}

} // namespace

bool WriteFileWhole(const std::string& path, const std::string& bytes, const std::string& tempSuffix)
{
    const std::string temp = path + tempSuffix;
    // Made new, never opened where it stands: a FIFO or a link left under
    // the temporary name can neither hold the write nor take its bytes.
    std::remove(temp.c_str());
    int fd;
    do {
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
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
    // Without blocking: a FIFO with no reader refuses at once (ENXIO), one
    // with a reader opens and is refused below.
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (reason) *reason = std::string("cannot be written: ") + std::strerror(error);
        errno = error;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mode = st.st_mode;
        ::close(fd);
        if (reason) *reason = S_ISREG(mode) ? "cannot be written" : KindText(mode);
        errno = EINVAL;
        return -1;
    }
    // A regular file: its writes never wait; the flag goes all the same.
    ::fcntl(fd, F_SETFL, O_WRONLY | O_APPEND);
    return fd;
}


FileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string* reason, std::size_t limit)
{
    NoteAsked(path);
    auto refuse = [&](const std::string& why, int error) {
        if (reason) {
            try {
                *reason = why;
            } catch (...) {
            }
        }
        errno = error;
        return FileRead::Refused;
    };
    if (path.empty()) {
        errno = ENOENT;
        return FileRead::Missing;
    }
    // Without blocking: a FIFO opens at once (and is refused below), a
    // device never waits for its line.
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENOTDIR) {
            errno = error;
            return FileRead::Missing;
        }
        return refuse(std::string("cannot be read: ") + std::strerror(error), error);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return refuse(std::string("cannot be read: ") + std::strerror(error), error);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return refuse(KindText(st.st_mode), ErrnoOfKind(st.st_mode));
    }
    const std::string tooLarge = "is larger than " + std::to_string(limit) + " bytes";
    if (static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return refuse(tooLarge, EFBIG);
    }
    try {
        std::string data;
        data.reserve(static_cast<std::size_t>(st.st_size));
        char buf[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                return refuse(std::string("cannot be read: ") + std::strerror(error), error);
            }
            if (n == 0)
                break;
            // A file that grows while it is read is cut at the limit.
            if (data.size() + static_cast<std::size_t>(n) > limit) {
                ::close(fd);
                return refuse(tooLarge, EFBIG);
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
        ::close(fd);
        bytes = std::move(data);
        return FileRead::Read;
    } catch (...) {
        ::close(fd);
        return refuse("cannot be read: " + std::string(std::strerror(ENOMEM)), ENOMEM);
    }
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
