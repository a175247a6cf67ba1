/*
 * Owns one POSIX descriptor and does positioned reads and writes on it. Moving hands over
 * descriptor and path and leaves the source closed, so each descriptor is closed once. ReadAt and
 * WriteAt pass explicit offsets and leave the file position alone; Append finds the end and then
 * goes through WriteAt. On a closed handle transfers return 0 and the other operations fail,
 * except Close, which reports success and so may be repeated.
 */
#include "imagefiles/file_handle.h"
#include "platform/file_door.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::exchange(other.path_, std::string())) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor it is meant to keep.
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        path_ = std::exchange(other.path_, std::string());
    }
    return *this;
}

FileHandle FileHandle::OpenRead(const std::string& path) {
    FileHandle file(platform::OpenFile(path, O_RDONLY));
    if (file.IsOpen()) file.path_ = path;
    return file;
}

FileHandle FileHandle::OpenReadWrite(const std::string& path) {
    FileHandle file(platform::OpenFile(path, O_RDWR));
    if (file.IsOpen()) file.path_ = path;
    return file;
}

FileHandle FileHandle::Create(const std::string& path) {
    FileHandle file(platform::OpenFile(path, O_RDWR | O_CREAT | O_TRUNC));
    if (file.IsOpen()) file.path_ = path;
    return file;
}

FileHandle FileHandle::CreateNew(const std::string& path) {
    FileHandle file(platform::OpenFile(path, O_RDWR | O_CREAT | O_EXCL));
    if (file.IsOpen()) file.path_ = path;
    return file;
}

std::size_t FileHandle::ReadAt(std::int64_t offset, void* data, std::size_t size) {
    if (fd_ < 0) return 0;
    auto* p = static_cast<char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd_, p + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means end of file: asking for 2880 bytes of a 100-byte file gets 100, then 0, and
        // returns 100. After an error the bytes already read still count.
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t FileHandle::WriteAt(std::int64_t offset, const void* data, std::size_t size) {
    if (fd_ < 0) return 0;
    const auto* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pwrite(fd_, p + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

bool FileHandle::Reserve(std::int64_t offset, std::size_t size) {
    // fallocate rejects a zero length, so an empty request is answered here.
    if (fd_ < 0 || size == 0) return false;
    // A failure (no support, a full disk) changes nothing: the write decides.
    return ::fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset), static_cast<off_t>(size)) == 0;
}

void FileHandle::ReleaseReserve() {
    if (fd_ < 0) return;
    // Cutting the file to its own size frees the blocks past its end.
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && ::ftruncate(fd_, st.st_size) != 0) {
        // Kept: the blocks stay taken until the file is removed.
    }
}

std::size_t FileHandle::Append(const void* data, std::size_t size) {
    if (fd_ < 0) return 0;
    const off_t end = ::lseek(fd_, 0, SEEK_END);
    if (end < 0) return 0;
    return WriteAt(end, data, size);
}

bool FileHandle::Sync() { return fd_ >= 0 && ::fsync(fd_) == 0; }

bool FileHandle::Close() {
    if (fd_ < 0) return true;
    // The member becomes -1 before the result is known, since Linux frees the descriptor even when
    // close fails; a second close could hit a reused number. The path stays readable afterwards.
    const int rc = ::close(std::exchange(fd_, -1));
    return rc == 0;
}

// True for regular files only, links followed; a folder or a failed stat gives false.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
