#include "platform/file_door.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "core/file_input.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// What stands at the path a door is asked for, made fresh for each case.
enum class Thing { Regular, Missing, Fifo, Folder, Link, NullDevice };

std::string Make(const std::string& folder, Thing thing)
{
    const std::string path = folder + "file";
    std::error_code ec;
    fs::remove_all(path, ec);
    switch (thing) {
    case Thing::Regular: test_support::WriteBytes(path, "Key=1\r\n"); break;
    case Thing::Missing: break;
    case Thing::Fifo: EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0); break;
    case Thing::Folder: fs::create_directory(path); break;
    case Thing::Link:
        test_support::WriteBytes(folder + "target", "Key=1\r\n");
        fs::create_symlink(folder + "target", path);
        break;
    case Thing::NullDevice: return "/dev/null";
    }
    return path;
}

// Every way the program opens, against everything that can stand at the
// name: only regular files (and the null device, the program's "no file")
// are opened, nothing blocks, and each refusal says what stood there.
TEST(FileDoor, OpensOnlyRegularFilesAndNamesWhatItRefuses)
{
    const std::string folder = test_support::FreshOutputFolder("FileDoor.Opens");
    const int read = O_RDONLY, write = O_WRONLY | O_CREAT | O_TRUNC, append = O_WRONLY | O_APPEND | O_CREAT,
              fresh = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW;
    const struct {
        Thing thing;
        int flags;
        bool opens;
        const char* reason;  // the start of the refusal
    } cases[] = {
        {Thing::Regular, read, true, ""},
        {Thing::Regular, write, true, ""},
        {Thing::Regular, append, true, ""},
        {Thing::Regular, fresh, false, "cannot be written: File exists"},
        {Thing::Missing, read, false, "cannot be read: No such file"},
        {Thing::Missing, append, true, ""},
        {Thing::Fifo, read, false, "is a FIFO, not a file"},
        {Thing::Fifo, write, false, "is a FIFO, not a file"},
        {Thing::Fifo, append, false, "is a FIFO, not a file"},
        {Thing::Fifo, O_RDWR, false, "is a FIFO, not a file"},
        {Thing::Folder, read, false, "is a directory, not a file"},
        {Thing::Folder, append, false, "is a directory, not a file"},
        {Thing::Link, read, true, ""},
        {Thing::Link, fresh, false, "cannot be written: File exists"},
        {Thing::Link, O_WRONLY | O_NOFOLLOW, false, "is a link, not a file"},
        {Thing::NullDevice, append, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(&c - cases));
        const std::string path = Make(folder, c.thing);
        std::string reason;
        const int fd = platform::OpenFile(path, c.flags, &reason);
        EXPECT_EQ(fd >= 0, c.opens) << reason;
        if (fd >= 0) {
            // Handed over blocking, as any descriptor.
            EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
            ::close(fd);
        } else {
            EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        }
    }
}

// Reading whole is bounded: a file at the bound is read, one byte more is
// refused before anything is kept; a head of any file is read up to its
// bound and says whether that was all.
TEST(FileDoor, ReadsNoMoreThanItsBound)
{
    const std::string folder = test_support::FreshOutputFolder("FileDoor.Reads");
    const std::string path = folder + "file";
    const struct {
        std::size_t size, limit;
        platform::FileRead whole;
        bool headWhole;
    } cases[] = {
        {0, 4, platform::FileRead::Read, true},
        {4, 4, platform::FileRead::Read, true},
        {5, 4, platform::FileRead::Refused, false},
        {1 << 20, 100, platform::FileRead::Refused, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        test_support::WriteBytes(path, std::string(c.size, 'x'));
        std::string bytes = "before", reason;
        EXPECT_EQ(platform::ReadWholeFile(path, bytes, &reason, c.limit), c.whole);
        if (c.whole == platform::FileRead::Read)
            EXPECT_EQ(bytes.size(), c.size);
        else
            EXPECT_EQ(reason, "is larger than " + std::to_string(c.limit) + " bytes");
        bool whole = !c.headWhole;
        EXPECT_EQ(platform::ReadFileHead(path, bytes, c.limit, &whole), platform::FileRead::Read);
        EXPECT_EQ(bytes.size(), std::min(c.size, c.limit));
        EXPECT_EQ(whole, c.headWhole);
    }
    // A stream over the door reads lines and seeks, and fails on a FIFO.
    test_support::WriteBytes(path, "a\r\nbc\r\n");
    core::FileInput in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "a\r");
    in.seekg(0, std::ios::end);
    EXPECT_EQ(static_cast<long>(in.tellg()), 7);
    Make(folder, Thing::Fifo);
    core::FileInput fifo(path);
    EXPECT_FALSE(fifo);
    EXPECT_EQ(fifo.Reason(), "is a FIFO, not a file");
}

// A copy streams any size, refuses a taken name unless asked to replace,
// and never writes into a FIFO.
TEST(FileDoor, CopiesOnlyBetweenRegularFiles)
{
    const std::string folder = test_support::FreshOutputFolder("FileDoor.Copies");
    const std::string from = folder + "from", to = folder + "to";
    test_support::WriteBytes(from, std::string(300000, 'y'));
    EXPECT_TRUE(platform::CopyRegularFile(from, to, false));
    EXPECT_EQ(test_support::ReadBytes(to).size(), 300000u);
    EXPECT_FALSE(platform::CopyRegularFile(from, to, false));
    EXPECT_EQ(errno, EEXIST);
    test_support::WriteBytes(from, "new");
    EXPECT_TRUE(platform::CopyRegularFile(from, to, true));
    EXPECT_EQ(test_support::ReadBytes(to), "new");
    fs::remove(to);
    ASSERT_EQ(::mkfifo(to.c_str(), 0644), 0);
    std::string reason;
    EXPECT_FALSE(platform::CopyRegularFile(from, to, true, &reason));
    EXPECT_EQ(reason, "is a FIFO, not a file");
}

} // namespace
