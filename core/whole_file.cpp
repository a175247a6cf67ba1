#include "core/whole_file.h"

#include "platform/file_door.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <new>
#include <set>
#include <sys/file.h>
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

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the open file `fd` is locked for this caller alone and still
// stands under `name` (a start clearing it may have removed it before the
// lock was taken).
bool LockedUnderName(int fd, const std::string& name)
{
    struct stat own {};
    struct stat named {};
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 &&
           ::lstat(name.c_str(), &named) == 0 && SameFile(own, named);
}

} // namespace

TemporaryFile::TemporaryFile(const std::string& path, std::string_view bytes)
    : TemporaryFile(path, [bytes](int fd) { return WriteAll(fd, bytes); })
{
}

TemporaryFile::TemporaryFile(const std::string& path, const std::function<bool(int fd)>& fill) : path_(path)
{
    static std::atomic<unsigned> counter{0};
    const std::string folder = FolderOf(path);
    const std::string name = path.substr(folder.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        name_ = folder + "." + name + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
        const int fd = platform::OpenFile(name_, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, nullptr, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            name_.clear();
            return;
        }
        // Locked before anything is written: a start that takes the lock
        // first removes the empty file, and this save takes another name.
        if (!LockedUnderName(fd, name_)) {
            ::close(fd);
            continue;
        }
        // The file keeps the permissions it had; a new one gets the usual
        // ones of the umask.
        struct stat st {};
        bool ok = ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::fchmod(fd, st.st_mode & 07777) == 0;
        ok = ok && fill(fd) && ::fsync(fd) == 0;
        if (!ok) {
            const int error = errno;
            ::unlink(name_.c_str());
            ::close(fd);
            name_.clear();
            errno = error;
            return;
        }
        fd_ = fd;
        return;
    }
    name_.clear();
    errno = EEXIST;
}

TemporaryFile::~TemporaryFile()
{
    if (fd_ < 0)
        return;
    ::unlink(name_.c_str());
    ::close(fd_);
}

bool MayReplace(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISREG(st.st_mode)) {
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return false;
    }
    // Opened through the door (which never waits), and closed at once.
    const int fd = platform::OpenFile(path, O_RDONLY);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool TemporaryFile::PutInPlace()
{
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    if (!MayReplace(path_) || std::rename(name_.c_str(), path_.c_str()) != 0) {
        const int error = errno;
        ::unlink(name_.c_str());
        ::close(fd_);
        fd_ = -1;
        errno = error;
        return false;
    }
    // The lock is let go only once the file stands under its own name.
    ::close(fd_);
    fd_ = -1;
    const int folder = platform::OpenFolderToSync(FolderOf(path_).empty() ? "." : FolderOf(path_));
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

bool IsTemporaryFileName(std::string_view name)
{
    const std::size_t tmp = name.rfind(".tmp");
    if (name.size() < 2 || name.front() != '.' || tmp == std::string_view::npos || tmp < 2)
        return false;
    const std::string_view number = name.substr(tmp + 4);
    const std::size_t underscore = number.find('_');
    if (underscore == std::string_view::npos || underscore == 0 || underscore + 1 == number.size())
        return false;
    for (std::size_t i = 0; i < number.size(); ++i)
        if (i != underscore && (number[i] < '0' || number[i] > '9'))
            return false;
    return true;
}

std::vector<std::string> ClearCutOffSaves(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> removed;
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder.empty() ? "." : folder, ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        if (!IsTemporaryFileName(it->path().filename().string()))
            continue;
        const std::string path = it->path().string();
        // Opened without waiting, never followed: what is no regular file
        // under such a name is left as it is.
        const int fd = platform::OpenFile(path, O_RDONLY | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A save running now (in any program) holds the lock until its
        // rename.
        if (LockedUnderName(fd, path) && ::unlink(path.c_str()) == 0)
            removed.push_back(path);
        ::close(fd);
    }
    return removed;
}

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
    if (!written || !MayReplace(path) || std::rename(temp.c_str(), path.c_str()) != 0) {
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
