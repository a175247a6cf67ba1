#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_door.h"

namespace core {

// Writes `bytes` to `path` whole or not at all: into `path` + `tempSuffix`
// first, then renamed over `path` (only where MayReplace allows it). On any
// failure the old file stays as it was and the temporary file is removed.
bool WriteFileWhole(const std::string& path, const std::string& bytes, const std::string& tempSuffix = ".saving");

// Whether a save may put a file in place at `path`: nothing stands there
// (or a link to nothing), or a regular file this program can read. A
// folder, FIFO or device (or a link to one) and a file that cannot be read
// are kept as they are: what could not be read must not be saved over.
// False with errno (EISDIR, EINVAL, or the reason it cannot be read).
bool MayReplace(const std::string& path);

// ---- saves that put a file in place whole ----
//
// A settings file (and every file saved the same way) is written whole under
// a hidden temporary name beside it, ".<name>.tmp<pid>_<n>", flushed to
// disk, and then renamed over the file, so the file is whole at every
// instant. The temporary file is locked from its creation to its rename: one
// found unlocked was left by a save that was cut off (a kill, a power loss),
// and a start clears it (ClearCutOffSaves).
class TemporaryFile {
public:
    // Writes `bytes` beside `path` (with the permissions `path` has, when
    // it exists). Written() is false, with errno set and nothing left, when
    // that failed.
    TemporaryFile(const std::string& path, std::string_view bytes);
    // The same, with what `fill` writes to the temporary file's descriptor
    // (false, with errno, when it could not): a copy of another file, say.
    TemporaryFile(const std::string& path, const std::function<bool(int fd)>& fill);
    // A temporary file not put in place is removed.
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool Written() const { return fd_ >= 0; }
    const std::string& Name() const { return name_; }
    // Renames the temporary file over the path it was written beside and
    // makes the rename durable; false with errno (the temporary file is then
    // removed and the file stays as it was).
    bool PutInPlace();

private:
    std::string path_;
    std::string name_;
    int fd_ = -1;
};

// Whether `name` (a file name without its folder) has the form of the
// temporary file of a save, ".<name>.tmp<pid>_<n>".
bool IsTemporaryFileName(std::string_view name);

// Removes from `folder` the temporary files of saves that were cut off: only
// regular files with the name of a save's temporary file that no running
// save holds (of this program or another one). The paths removed.
std::vector<std::string> ClearCutOffSaves(const std::string& folder);

// ---- the one reader of the program's own files ----
//
// Every file the program reads from its program folder or its config folder
// (settings and settings-like files, the clock's file, the time-sync files,
// lists, events, command files) is read here, so none of them can stop the
// program: only a regular file is read, it is opened without blocking (a
// FIFO in its place never waits for a writer), it is read whole up to a
// size limit, and nothing is thrown. Whatever else stands in its place is
// refused with a reason the caller shows after the file's path.

// The largest file the program reads as one of its own (a settings file is
// some kilobytes; a line of ten megabytes still fits, to be refused by its
// value, not by the reader).
inline constexpr std::size_t kMaxOwnFileBytes = platform::kMaxWholeFileBytes;

// Read (the whole file), Missing (nothing at the path) or Refused (the
// reason says why).
using FileRead = platform::FileRead;

// Reads `path` whole into `bytes` (left as it was unless Read). `reason`,
// when given, gets the refusal ("is a directory, not a file", "is a FIFO,
// not a file", "cannot be read: Permission denied", "is larger than
// 16777216 bytes") and errno is set to match it.
FileRead ReadWholeFile(const std::string& path, std::string& bytes, std::string* reason = nullptr,
                       std::size_t limit = kMaxOwnFileBytes);

// Opens `path` (made when missing) to append to it, as the program's logs
// and records grow: only a regular file, opened without blocking, so a FIFO
// or a device in its place never holds the program. The descriptor, or -1
// with errno and `reason` (when given) saying why.
int OpenOwnFileToAppend(const std::string& path, std::string* reason = nullptr);

// Every path the reader was asked for since the last Clear, in first-asked
// order (what a check of the list of known files walks).
std::vector<std::string> FilesAskedFor();
void ClearFilesAskedFor();

} // namespace core
