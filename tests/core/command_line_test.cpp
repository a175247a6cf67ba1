/*
 * Checks that the command line, set from a list or from argc and argv, is replaced whole and read
 * back by exact match or position.
 */
#include "core/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLineTest, ParamIsFoundExactlyAndWithCase)
{
    core::SetCommandLine({"/opt/tarvelo/tarvelo", "vaxor", "LoadCommandFile", "night.cmd"});
    EXPECT_EQ(core::IsCommandLineParam("vaxor"), 1);
    EXPECT_EQ(core::IsCommandLineParam("LoadCommandFile"), 1);
    EXPECT_EQ(core::IsCommandLineParam("/opt/tarvelo/tarvelo"), 1);  // position 0 counts
    EXPECT_EQ(core::IsCommandLineParam("VAXOR"), 0);
    EXPECT_EQ(core::IsCommandLineParam("vaxo"), 0);
    EXPECT_EQ(core::IsCommandLineParam(""), 0);

    // Position 0 is not counted: four strings give 3, so ParamStr(3) is the last one and 4 or -1
    // yields an empty string.
    EXPECT_EQ(core::ParamCount(), 3);
    EXPECT_EQ(core::ParamStr(3), "night.cmd");
    EXPECT_EQ(core::ParamStr(4), "");
    EXPECT_EQ(core::ParamStr(-1), "");
}

TEST(CommandLineTest, ArgvIsTakenOver)
{
    const char* argv[] = {"tarvelo", "--home", "/tmp/x"};
    core::SetCommandLine(3, argv);
    EXPECT_EQ(core::CommandLine(), (std::vector<std::string>{"tarvelo", "--home", "/tmp/x"}));
    EXPECT_EQ(core::IsCommandLineParam("vaxor"), 0);
}

} // namespace
