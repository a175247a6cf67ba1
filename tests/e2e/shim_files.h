#pragma once
// What the tests' LD_PRELOAD hooks share: whether a descriptor writes an
// image file under the folder an environment variable names (journals do
// not count).
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace shim_files {

inline bool ImageFileUnder(int fd, const char* folderVariable)
{
    const char* dir = getenv(folderVariable);
    if (dir == nullptr || *dir == '\0') return false;
    char link[64];
    char path[4096];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    const ssize_t n = readlink(link, path, sizeof path - 1);
    if (n <= 0) return false;
    path[n] = '\0';
    if (std::strstr(path, ".journal") != nullptr) return false;
    return strncmp(path, dir, strlen(dir)) == 0;
}

} // namespace shim_files
