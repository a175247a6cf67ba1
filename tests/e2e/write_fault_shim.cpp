// A write hook for the tests only, loaded with LD_PRELOAD into a program a
// test starts: with TARVELO_TEST_EIO_DIR and TARVELO_TEST_EIO_AFTER set, a
// pwrite to a file under that folder fails with EIO for every byte beyond
// offset TARVELO_TEST_EIO_AFTER of the file (the bytes before it are
// written), as a disk with a bad stretch does. Only pwrite is hooked: the
// image files are written with it, the side files are not. Built only with
// the tests.
#include <dlfcn.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "shim_files.h"

namespace {

using pwrite_fn = ssize_t (*)(int, const void*, size_t, off_t);

bool UnderFaultyFolder(int fd)
{
    return shim_files::ImageFileUnder(fd, "TARVELO_TEST_EIO_DIR");
}

ssize_t Hooked(pwrite_fn real, int fd, const void* data, size_t size, off_t offset)
{
    const char* after = getenv("TARVELO_TEST_EIO_AFTER");
    if (after != nullptr && UnderFaultyFolder(fd)) {
        const long long limit = std::atoll(after);
        if (offset >= limit) {
            errno = EIO;
            return -1;
        }
        if (static_cast<long long>(offset) + static_cast<long long>(size) > limit)
            size = static_cast<size_t>(limit - offset);
    }
    return real(fd, data, size, offset);
}

} // namespace

extern "C" {

ssize_t pwrite(int fd, const void* data, size_t size, off_t offset)
{
    static pwrite_fn real;
    if (real == nullptr) real = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite"));
    return Hooked(real, fd, data, size, offset);
}

ssize_t pwrite64(int fd, const void* data, size_t size, off64_t offset)
{
    static pwrite_fn real;
    if (real == nullptr) real = reinterpret_cast<pwrite_fn>(dlsym(RTLD_NEXT, "pwrite64"));
    return Hooked(real, fd, data, size, offset);
}

} // extern "C"
