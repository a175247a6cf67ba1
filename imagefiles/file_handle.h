#pragma once
// An open image file, closed when the object goes. A closed handle holds -1,
// never 0: 0 is standard input, and a header written "to handle 0" would
// go nowhere.

#include <cstddef>
#include <cstdint>
#include <string>

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens an existing file for reading.
    static FileHandle OpenRead(const std::string& path);
    // Opens an existing file for reading and writing, keeping its bytes.
    static FileHandle OpenReadWrite(const std::string& path);
    // Creates (or empties) a file for reading and writing.
    static FileHandle Create(const std::string& path);
    // Creates a file for reading and writing only where no file of that
    // name is (errno EEXIST otherwise): a name is claimed once.
    static FileHandle CreateNew(const std::string& path);

    bool IsOpen() const { return fd_ >= 0; }
    int Fd() const { return fd_; }
    // The name the file was opened or created under, or was given later
    // (SetPath: a file made without a name and linked in); "" when unknown.
    // The system's own record of the name is no help for a file linked in
    // after it was made: it keeps the unnamed file's "#<inode> (deleted)".
    const std::string& Path() const { return path_; }
    void SetPath(const std::string& path) { path_ = path; }

    // Bytes read or written (a short count on end of file or failure); EINTR
    // and partial transfers are retried.
    std::size_t ReadAt(std::int64_t offset, void* data, std::size_t size);
    std::size_t WriteAt(std::int64_t offset, const void* data, std::size_t size);
    // Takes the disk blocks of a write about to come, where the file system
    // can; the file's size stays. Blocks taken before spare the write
    // finding them page by page: a scan's large writes cost the system less.
    // Where the system cannot (no support, a full disk) nothing changes: the
    // write finds its blocks itself and reports what it could not write.
    // True when the blocks were taken.
    bool Reserve(std::int64_t offset, std::size_t size);
    // Gives back the blocks taken beyond the file's end that no write
    // filled (the file's size and bytes stay).
    void ReleaseReserve();
    // Appends at the end of the file.
    std::size_t Append(const void* data, std::size_t size);
    // Flushes to disk; false on failure.
    bool Sync();
    // Closes; the handle becomes -1. False when the close reported an error
    // (a late write failure).
    bool Close();

private:
    int fd_ = -1;
    std::string path_;
};

bool FileExists(const std::string& path);
