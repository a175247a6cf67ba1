/*
 * Checks that texts given to core::WriteProgramMessage are added as lines to
 * set/ProgramMessage.ini below the program folder. The fixture names an output folder after the
 * running test and makes it the program folder before the body starts. The tests then compare the
 * whole file byte for byte, so blanks and line ends count too.
 */
#include "core/message_log.h"

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

using test_support::ReadBytes;

class MessageLogTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = test_support::FreshOutputFolder(std::string("message_log/") + info->name());
        platform::SetProgramFolder(folder.string());
    }

    fs::path folder;
};

TEST_F(MessageLogTest, EntriesAreAppendedWithLfOnly)
{
    // The log's folder has to exist before the first message, since writing does not create it;
    // the last test holds that case.
    fs::create_directories(folder / "set");
    core::WriteProgramMessage(" Started: 03/14/24   21:30:05");
    core::WriteProgramMessage("    vaxor ");
    core::WriteProgramMessage(" Load command file and start interpreter: night\xB0.cmd");
    core::WriteProgramMessage(" Exit   : 03/14/24   23:59:59");

    EXPECT_EQ(core::ProgramMessageFile(), (folder / "set" / "ProgramMessage.ini").string());
    const std::string golden =
        " Started: 03/14/24   21:30:05\n"
        "    vaxor \n"
        " Load command file and start interpreter: night\xB0.cmd\n"
        " Exit   : 03/14/24   23:59:59\n";
    EXPECT_EQ(ReadBytes(folder / "set" / "ProgramMessage.ini"), golden);
}

TEST_F(MessageLogTest, ExistingLogOnlyGrows)
{
    fs::create_directories(folder / "set");
    {
        // Binary mode keeps the "\r\n" as it stands on every platform, and the inner block closes
        // the stream so that the old line is on disk before the append.
        std::ofstream old(folder / "set" / "ProgramMessage.ini", std::ios::binary);
        old << " Started: old\r\n";
    }
    core::WriteProgramMessage(" Exit   : new");
    EXPECT_EQ(ReadBytes(folder / "set" / "ProgramMessage.ini"),
              " Started: old\r\n Exit   : new\n");
}

TEST_F(MessageLogTest, MissingFolderIsIgnoredSilently)
{
    core::WriteProgramMessage(" Started: nowhere");
    EXPECT_FALSE(fs::exists(folder / "set"));
}

} // namespace
