// The program folder a start puts in place, and what it says when it cannot.

#include "app/first_start.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

class FirstStartTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        core::InterpreterErrors = &errors;
        platform::InstallNotifier(&notifier);
    }
    void TearDown() override
    {
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
    }

    std::string folder;
    core::StringList errors;
    platform::RecordingNotifier notifier;
};

TEST_F(FirstStartTest, AFreshFolderGetsItsFiles)
{
    platform::SetProgramFolder(folder);
    std::string failure;
    EXPECT_EQ(InstallProgramFolder(0, &failure), 1);
    EXPECT_EQ(failure, "");
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "set/settings.ini"));
    // The marker is the installer's, written after the defaults.
    EXPECT_FALSE(std::filesystem::exists(folder + "t1.ini"));
    for (const char* scriptFolder : {"command/lists", "command/message", "command/errors"})
        EXPECT_TRUE(std::filesystem::is_directory(folder + scriptFolder)) << scriptFolder;
    // The guider's text on its test-image names, opened by its menu item.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "FileNamesImagesGuiding.txt"));
    // The compass of the guiding-parameter form and its help text.
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "set/ori1.bmp"));
    EXPECT_TRUE(std::filesystem::is_regular_file(folder + "Guiding/CalcParamGuidingHelp1.txt"));
}

// The folder that refuses is named with the system's reason (here a file
// stands where the program folder should be: "Not a directory"; a folder
// without write permission gives "Permission denied" the same way).
TEST_F(FirstStartTest, AFolderThatCannotBeWrittenIsNamedWithTheReason)
{
    test_support::WriteBytes(folder + "plain", "not a folder");
    platform::SetProgramFolder(folder + "plain/tarvelo/");
    std::string failure;
    EXPECT_EQ(InstallProgramFolder(0, &failure), 0);
    EXPECT_EQ(failure, folder + "plain/tarvelo/set: Not a directory");
}

} // namespace
