#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/file_door.h"

namespace core {

// Writes `bytes` to `path` whole or not at all: into `path` + `tempSuffix`
// first, then renamed over `path`. On any failure the old file stays as it
// was and the temporary file is removed.
bool WriteFileWhole(const std::string& path, const std::string& bytes, const std::string& tempSuffix = ".saving");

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
