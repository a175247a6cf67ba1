#include "platform/file_door.h"

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace platform {

namespace {

void SetReason(std::string* reason, const std::string& text)
{
    if (!reason) return;
    try {
        *reason = text;
    } catch (...) {
        // A reason is a courtesy: never worth a failure of its own.
    }
}

bool Writes(int flags)
{
    return (flags & O_ACCMODE) != O_RDONLY;
}

std::string ErrorText(int flags, int error)
{
    return std::string(Writes(flags) ? "cannot be written: " : "cannot be read: ") + std::strerror(error);
}

int OpenRetrying(const char* path, int flags, mode_t mode)
{
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Refuses what `fd` is unless it is a regular file: closes it then.
bool KeepRegular(int fd, int flags, std::string* reason)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        SetReason(reason, ErrorText(flags, error));
        errno = error;
        return false;
    }
    // The null device stands for "no file" (the Windows "nul"): it never
    // blocks and holds nothing, so it passes as a file.
    if (!S_ISREG(st.st_mode) && !(S_ISCHR(st.st_mode) && st.st_rdev == makedev(1, 3))) {
        ::close(fd);
        SetReason(reason, NotAFileReason(st.st_mode));
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    return true;
}

} // namespace

const char* NotAFileReason(mode_t mode)
{
    if (S_ISDIR(mode)) return "is a directory, not a file";
    if (S_ISFIFO(mode)) return "is a FIFO, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "is a device, not a file";
    if (S_ISSOCK(mode)) return "is a socket, not a file";
    if (S_ISLNK(mode)) return "is a link, not a file";
    return "is not a regular file";
}

int OpenFile(const std::string& path, int flags, std::string* reason, mode_t mode)
{
    if (path.empty()) {
        SetReason(reason, ErrorText(flags, ENOENT));
        errno = ENOENT;
        return -1;
    }
    // Without blocking: a FIFO with a writer or reader opens at once and is
    // refused below, one without fails at once (ENXIO for a writer), and a
    // device never waits for its line. O_TRUNC and O_APPEND touch nothing
    // but a regular file.
    const int fd = OpenRetrying(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        const int error = errno;
        struct stat st {};
        // A writer refused by a FIFO without a reader, or a folder opened
        // to write: named by what stands there, not by the errno.
        if ((error == ENXIO || error == EISDIR || error == ELOOP) && ::lstat(path.c_str(), &st) == 0 &&
            !S_ISREG(st.st_mode))
            SetReason(reason, NotAFileReason(st.st_mode));
        else
            SetReason(reason, ErrorText(flags, error));
        errno = error;
        return -1;
    }
    if (!KeepRegular(fd, flags, reason)) return -1;
    // A regular file never waits; the flag goes all the same, so the
    // descriptor behaves as any other.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

int CreateUniqueFile(std::string& pattern)
{
    int fd;
    do {
        fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

int OpenFolderToSync(const std::string& folder)
{
    return OpenRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC, 0);
}

int OpenSerialDevice(const std::string& path, std::string* reason)
{
    const int fd = OpenRetrying(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) {
        const int error = errno;
        SetReason(reason, ErrorText(O_RDWR, error));
        errno = error;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
        ::close(fd);
        SetReason(reason, S_ISREG(st.st_mode) ? "is a file, not a device" : NotAFileReason(st.st_mode));
        errno = ENOTTY;
        return -1;
    }
    return fd;
}

FileRead ReadFileHead(const std::string& path, std::string& bytes, std::size_t limit, bool* whole,
                      std::string* reason)
{
    if (whole) *whole = false;
    const int fd = OpenFile(path, O_RDONLY, reason);
    if (fd < 0) {
        const int error = errno;
        if (path.empty() || error == ENOENT || error == ENOTDIR) {
            errno = error;
            return FileRead::Missing;
        }
        return FileRead::Refused;
    }
    try {
        std::string data;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_size > 0)
            data.reserve(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), limit));
        char buf[65536];
        bool ended = false;
        while (data.size() < limit) {
            const ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                const int error = errno;
                ::close(fd);
                SetReason(reason, ErrorText(O_RDONLY, error));
                errno = error;
                return FileRead::Refused;
            }
            if (n == 0) {
                ended = true;
                break;
            }
            data.append(buf, static_cast<std::size_t>(n));
        }
        // At the limit: one more byte tells a file of exactly `limit` bytes
        // from a longer one.
        if (!ended) {
            char one;
            ssize_t n;
            do {
                n = ::read(fd, &one, 1);
            } while (n < 0 && errno == EINTR);
            ended = n == 0;
        }
        ::close(fd);
        bytes = std::move(data);
        if (whole) *whole = ended;
        return FileRead::Read;
    } catch (...) {
        ::close(fd);
        SetReason(reason, ErrorText(O_RDONLY, ENOMEM));
        errno = ENOMEM;
        return FileRead::Refused;
    }
}

FileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string* reason, std::size_t limit)
{
    // Refused by its size before a byte is read, when the size says so.
    const std::int64_t size = RegularFileSize(path);
    const std::string tooLarge = "is larger than " + std::to_string(limit) + " bytes";
    if (size >= 0 && static_cast<std::uint64_t>(size) > limit) {
        SetReason(reason, tooLarge);
        errno = EFBIG;
        return FileRead::Refused;
    }
    std::string data;
    bool whole = false;
    const FileRead read = ReadFileHead(path, data, limit, &whole, reason);
    if (read != FileRead::Read) return read;
    // A file that grew while it was read is refused at the limit.
    if (!whole) {
        SetReason(reason, tooLarge);
        errno = EFBIG;
        return FileRead::Refused;
    }
    bytes = std::move(data);
    return FileRead::Read;
}

std::int64_t RegularFileSize(const std::string& path)
{
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool CopyRegularFileInto(const std::string& from, int out, std::string* reason)
{
    const int in = OpenFile(from, O_RDONLY, reason);
    if (in < 0) return false;
    char buf[1 << 16];
    int error = 0;
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = errno;
            SetReason(reason, ErrorText(O_RDONLY, error));
            break;
        }
        if (n == 0) break;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                error = w < 0 ? errno : EIO;
                SetReason(reason, ErrorText(O_WRONLY, error));
                break;
            }
            done += w;
        }
        if (error != 0) break;
    }
    ::close(in);
    errno = error;
    return error == 0;
}

bool CopyRegularFile(const std::string& from, const std::string& to, bool replace, std::string* reason)
{
    {
        // The source is looked at first: a missing one makes no file at `to`.
        const int in = OpenFile(from, O_RDONLY, reason);
        if (in < 0) return false;
        ::close(in);
    }
    const int out = OpenFile(to, O_WRONLY | O_CREAT | O_NOFOLLOW | (replace ? O_TRUNC : O_EXCL), reason);
    if (out < 0) return false;
    int error = CopyRegularFileInto(from, out, reason) ? 0 : errno;
    if (::close(out) != 0 && error == 0) {
        error = errno;
        SetReason(reason, ErrorText(O_WRONLY, error));
    }
    if (error != 0) {
        std::remove(to.c_str());
        errno = error;
        return false;
    }
    return true;
}

} // namespace platform
