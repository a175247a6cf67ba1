#include "core/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::OutputFolder;
using test_support::ReadBytes;
using test_support::WriteBytes;

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A copy made under a save's temporary name: in place whole, or nothing left
// when its filling failed; while it is written a start's clearing leaves it,
// once cut off (its lock gone) the clearing removes it.
TEST(TemporaryFile, ACopyIsPutInPlaceWholeAndACutOffOneIsClearedByTheNextStart)
{
    const std::string folder = OutputFolder("TemporaryFileCopy");
    const std::string source = folder + "settings.ini";
    const std::string backup = folder + "settings.bak.ini";
    WriteBytes(source, "Observer=Alice\r\n");
    WriteBytes(backup, "Observer=Bob\r\n");

    {
        core::TemporaryFile failed(backup, [&](int fd) {
            ::write(fd, "Obs", 3);
            errno = ENOSPC;
            return false;
        });
        EXPECT_FALSE(failed.Written());
    }
    EXPECT_EQ(ReadBytes(backup), "Observer=Bob\r\n");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"settings.bak.ini", "settings.ini"}));

    {
        core::TemporaryFile copy(backup, [&](int fd) { return platform::CopyRegularFileInto(source, fd); });
        ASSERT_TRUE(copy.Written());
        // A start meanwhile (this program's or another's) leaves it alone.
        EXPECT_TRUE(core::ClearCutOffSaves(folder).empty());
        EXPECT_TRUE(fs::exists(copy.Name()));
        ASSERT_TRUE(copy.PutInPlace());
    }
    EXPECT_EQ(ReadBytes(backup), "Observer=Alice\r\n");
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"settings.bak.ini", "settings.ini"}));

    // What a copy killed half-way leaves: no lock holds it.
    const std::string left = folder + ".settings.bak.ini.tmp4242_7";
    WriteBytes(left, "Obs");
    EXPECT_EQ(core::ClearCutOffSaves(folder), std::vector<std::string>{left});
    EXPECT_EQ(FilesIn(folder), (std::vector<std::string>{"settings.bak.ini", "settings.ini"}));
}

} // namespace
