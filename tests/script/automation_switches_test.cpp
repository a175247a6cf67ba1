// The automation switches and the activation file the session bus reads.
#include "script/automation_switches.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

TEST(AutomationSwitches, AnyCaseAfterSlashDashOrDoubleDash)
{
    struct Case {
        std::vector<std::string> args;
        bool reg, unreg, automation, embedding;
    };
    const Case cases[] = {
        {{"tarvelo", "/regserver"}, true, false, false, false},
        {{"tarvelo", "-UnRegServer"}, false, true, false, false},
        {{"tarvelo", "--automation"}, false, false, true, false},
        {{"tarvelo", "-EmBedding"}, false, false, false, true},
        {{"tarvelo", "regserver", "LoadCommandFile", "x.txt"}, false, false, false, false},
        {{"/regserver"}, false, false, false, false},  // the program's own path
        {{"tarvelo", "--home", "/automation"}, false, false, false, false},
    };
    for (const Case& c : cases) {
        const script::AutomationSwitches s = script::ReadAutomationSwitches(c.args);
        EXPECT_EQ(s.regServer, c.reg) << c.args.back();
        EXPECT_EQ(s.unregServer, c.unreg) << c.args.back();
        EXPECT_EQ(s.automation, c.automation) << c.args.back();
        EXPECT_EQ(s.embedding, c.embedding) << c.args.back();
    }
}

TEST(AutomationSwitches, ServiceFileInTheUsersDataFolderWithAQuotedExecLine)
{
    EXPECT_EQ(script::ServiceFilePath("/x/data", "/home/o"), "/x/data/dbus-1/services/org.quorvane.Tarvelo.service");
    EXPECT_EQ(script::ServiceFilePath("", "/home/o"),
              "/home/o/.local/share/dbus-1/services/org.quorvane.Tarvelo.service");
    EXPECT_EQ(script::ServiceFilePath("relative", "/home/o"),
              "/home/o/.local/share/dbus-1/services/org.quorvane.Tarvelo.service");
    EXPECT_EQ(script::ServiceFileText("/opt/my tarvelo/tarvelo", std::string("/data/\"sky\" $HOME")),
              "[D-BUS Service]\nName=org.quorvane.Tarvelo\n"
              "Exec=\"/opt/my tarvelo/tarvelo\" --home \"/data/\\\"sky\\\" \\$HOME\" --automation\n");
    EXPECT_EQ(script::ServiceFileText("/usr/bin/tarvelo", std::nullopt),
              "[D-BUS Service]\nName=org.quorvane.Tarvelo\nExec=\"/usr/bin/tarvelo\" --automation\n");

    const std::string folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
    const std::string path = folder + "services/org.quorvane.Tarvelo.service";
    std::string problem;
    ASSERT_TRUE(script::WriteServiceFile(path, "one\n", problem)) << problem;
    EXPECT_EQ(test_support::ReadBytes(path), "one\n");
    ASSERT_TRUE(script::WriteServiceFile(path, "two\n", problem));
    EXPECT_EQ(test_support::ReadBytes(path), "two\n");
    ASSERT_TRUE(script::RemoveServiceFile(path, problem));
    EXPECT_EQ(test_support::ReadBytes(path), "");
    EXPECT_TRUE(script::RemoveServiceFile(path, problem));  // gone already: nothing to do
}

} // namespace
