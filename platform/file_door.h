#pragma once
// The one door every file of the program passes: opened, read and written
// only here. A name the program opens may stand for anything a user or a
// crash left there (a FIFO, a device, a folder, a huge file); the door opens
// without blocking, looks at what it got, refuses whatever is not a regular
// file with a reason to show after the path, and bounds what it reads, so
// no file can hold the program or fill its memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

namespace platform {

// The largest file read whole (a settings file is some kilobytes; a line of
// ten megabytes still fits, to be refused by its value, not by the reader).
inline constexpr std::size_t kMaxWholeFileBytes = 16u << 20;

enum class FileRead {
    Read,     // the whole file was read
    Missing,  // nothing stands at the path (or a folder on the way is missing)
    Refused,  // something stands there that is not read: the reason says why
};

// Opens the regular file `path` with the access and creation `flags` of
// open(2) (O_RDONLY, O_WRONLY, O_RDWR, O_CREAT, O_EXCL, O_TRUNC, O_APPEND,
// O_NOFOLLOW): never waits for a FIFO's other end or a device's line, and
// refuses whatever is not a regular file (the null device passes: it is the
// program's "no file"). The descriptor (blocking, closed
// on exec), or -1 with errno and `reason` (when given) saying why ("is a
// FIFO, not a file", "is a directory, not a file", "cannot be written:
// Permission denied", ...).
int OpenFile(const std::string& path, int flags, std::string* reason = nullptr, mode_t mode = 0644);

// Creates a new regular file whose name is `pattern` with its last six
// characters (XXXXXX) made unique, as mkstemp does (private, rw-------);
// `pattern` gets the name. -1 with errno when none could be made.
int CreateUniqueFile(std::string& pattern);

// Opens a folder only to flush its entries to disk (a rename made durable).
int OpenFolderToSync(const std::string& folder);

// Opens the serial device `path` (a character device, never a file, FIFO
// or folder) for reading and writing without waiting for its lines; the
// descriptor stays non-blocking for the caller's poll.
int OpenSerialDevice(const std::string& path, std::string* reason = nullptr);

// Reads `path` whole into `bytes` (left as it was unless Read), at most
// `limit` bytes: a larger file is refused ("is larger than N bytes").
FileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string* reason = nullptr,
                       std::size_t limit = kMaxWholeFileBytes);

// Reads at most `limit` bytes from the start of `path` into `bytes`, what
// a reader of a file of any size takes: `whole` tells whether that was all.
FileRead ReadFileHead(const std::string& path, std::string& bytes, std::size_t limit, bool* whole = nullptr,
                      std::string* reason = nullptr);

// The size of the regular file `path`, or -1 when it is missing or no
// regular file (looked at without opening it).
std::int64_t RegularFileSize(const std::string& path);

// Copies the regular file `from` to `to`, streaming (no size bound: a copy
// holds nothing in memory). `replace` false refuses when `to` exists
// (errno EEXIST). A failed copy removes what it began at `to`.
bool CopyRegularFile(const std::string& from, const std::string& to, bool replace, std::string* reason = nullptr);

// Copies the regular file `from` into the open descriptor `out`, streaming;
// false with errno (and `reason`) when a read or a write failed.
bool CopyRegularFileInto(const std::string& from, int out, std::string* reason = nullptr);

// The reason text for a file mode that is not a regular file.
const char* NotAFileReason(mode_t mode);

} // namespace platform
