#pragma once

#include <string>

namespace core {

// Writes `bytes` to `path` whole or not at all: into `path` + `tempSuffix`
// first, then renamed over `path`. On any failure the old file stays as it
// was and the temporary file is removed.
bool WriteFileWhole(const std::string& path, const std::string& bytes, const std::string& tempSuffix = ".saving");

} // namespace core
