// The automation switches and the activation file the session bus reads.
#include "script/automation_switches.h"

#include <gtest/gtest.h>

#include "tests/test_support.h"

namespace {

// Each case runs the parser on a complete argument list and checks all four flags, so a switch
// that also set a neighbouring flag would fail. A leading slash, dash or double dash is accepted
// in front of the word, and letter case is ignored.
TEST(AutomationSwitches, AnyCaseAfterSlashDashOrDoubleDash)
{
    // args includes the program's own path at index 0. The four booleans follow in the order the
    // rows list them: register, unregister, automation, embedding.
    struct Case {
        std::vector<std::string> args;
        bool reg, unreg, automation, embedding;
    };
    // The last three rows must set nothing. A bare "regserver" has no prefix, "/regserver" at
    // index 0 is a path although it looks like a switch, and "/automation" after --home is that
    // option's value, so the parser has to step over it.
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
        // The last argument labels a failure, since the loop would otherwise not show which row
        // broke.
        EXPECT_EQ(s.regServer, c.reg) << c.args.back();
        EXPECT_EQ(s.unregServer, c.unreg) << c.args.back();
        EXPECT_EQ(s.automation, c.automation) << c.args.back();
        EXPECT_EQ(s.embedding, c.embedding) << c.args.back();
    }
}

TEST(AutomationSwitches, ServiceFileInTheUsersDataFolderWithAQuotedExecLine)
{
    // An absolute data folder is used as given. The empty and relative ones below both fall back
    // to .local/share under the home folder.
    EXPECT_EQ(script::ServiceFilePath("/x/data", "/home/o"), "/x/data/dbus-1/services/org.quorvane.Tarvelo.service");
    EXPECT_EQ(script::ServiceFilePath("", "/home/o"),
              "/home/o/.local/share/dbus-1/services/org.quorvane.Tarvelo.service");
    EXPECT_EQ(script::ServiceFilePath("relative", "/home/o"),
              "/home/o/.local/share/dbus-1/services/org.quorvane.Tarvelo.service");
    // Both paths are quoted so that the space in "my tarvelo" doesn't split the program name.
    // Inside the quotes, each double quote and dollar sign gets a backslash: /data/"sky" $HOME
    // becomes /data/\"sky\" \$HOME in the file.
    EXPECT_EQ(script::ServiceFileText("/opt/my tarvelo/tarvelo", std::string("/data/\"sky\" $HOME")),
              "[D-BUS Service]\nName=org.quorvane.Tarvelo\n"
              "Exec=\"/opt/my tarvelo/tarvelo\" --home \"/data/\\\"sky\\\" \\$HOME\" --automation\n");
    // With no home folder given, the --home option is left out entirely rather than written with
    // an empty value.
    EXPECT_EQ(script::ServiceFileText("/usr/bin/tarvelo", std::nullopt),
              "[D-BUS Service]\nName=org.quorvane.Tarvelo\nExec=\"/usr/bin/tarvelo\" --automation\n");

    const std::string folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
    const std::string path = folder + "services/org.quorvane.Tarvelo.service";
    std::string problem;
    ASSERT_TRUE(script::WriteServiceFile(path, "one\n", problem)) << problem;
    EXPECT_EQ(test_support::ReadBytes(path), "one\n");
    // The second write must replace the first; appending would leave "one\ntwo\n".
    ASSERT_TRUE(script::WriteServiceFile(path, "two\n", problem));
    EXPECT_EQ(test_support::ReadBytes(path), "two\n");
    ASSERT_TRUE(script::RemoveServiceFile(path, problem));
    // ReadBytes gives an empty string for the file that was just removed.
    EXPECT_EQ(test_support::ReadBytes(path), "");
    EXPECT_TRUE(script::RemoveServiceFile(path, problem));  // gone already: nothing to do
}

TEST(AutomationSwitches, AStartKeepsAnActivationFileThatNamesAProgramAndFolderThatExist)
{
    const std::string folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
    // The folder string ends in a slash, which is cut off here. The uncut string is still used
    // below to build paths, including folder + "gone", which is never created.
    const std::string home = folder.substr(0, folder.size() - 1);  // a folder that exists
    // /bin/sh stands for another program that exists.
    const std::string other = script::ServiceFileText("/bin/sh", home);
    // This is the text the start would write. Its program and folder need not exist, because the
    // existence check concerns what the present file names.
    const std::string ours = script::ServiceFileText("/opt/trial/tarvelo", std::string("/tmp/trial"));
    struct Case {
        const char* what;
        std::optional<std::string> present;  // the file before the start; nothing: no file
        bool written;                        // whether the start wrote its own text
        const char* logPart;
    };
    // A present file is kept only if its program is an absolute path that exists and its --home
    // folder, when it has one, exists too. So "/bin/sh -x" stays without a folder, while "/bin/sh"
    // with the "gone" folder is replaced. The row for the same program is kept although its paths
    // are made up, since its text already equals ours.
    const Case cases[] = {
        {"no file", std::nullopt, true, " written; the bus starts \"/opt/trial/tarvelo\" --home \"/tmp/trial\""},
        {"another program and folder that exist", other, false, " Automation: the bus starts \"/bin/sh\" --home \""},
        {"the same program", ours, false, " Automation: the bus starts \"/opt/trial/tarvelo\" --home \"/tmp/trial\" --automation (activation file "},
        {"unquoted words and no folder", std::string("[D-BUS Service]\nName=org.quorvane.Tarvelo\nExec=/bin/sh -x\n"),
         false, "the bus starts /bin/sh -x"},
        {"a program that no longer exists", script::ServiceFileText("/nonexistent/tarvelo", home), true,
         "named \"/nonexistent/tarvelo\" --home"},
        {"a folder that no longer exists", script::ServiceFileText("/bin/sh", folder + "gone"), true,
         "gone\" --automation, which no longer exists; the bus now starts \"/opt/trial/tarvelo\""},
        {"a relative program", std::string("[D-BUS Service]\nExec=tarvelo --automation\n"), true,
         "named tarvelo --automation, which no longer exists"},
        {"no Exec line", std::string("[D-BUS Service]\nName=org.quorvane.Tarvelo\n"), true, "named nothing"},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "services/org.quorvane.Tarvelo.service";
        std::string problem;
        // The rows share one path, so each begins by clearing what the previous one left;
        // otherwise "no file" would hold only for the first row.
        script::RemoveServiceFile(path, problem);
        if (c.present) {
            ASSERT_TRUE(script::WriteServiceFile(path, *c.present, problem)) << problem;
        }
        std::string logEntry;
        ASSERT_TRUE(script::KeepOrWriteServiceFile(path, ours, logEntry, problem)) << c.what << ": " << problem;
        // For "the same program" both outcomes give identical bytes, so only the log text below
        // tells keeping from rewriting.
        EXPECT_EQ(test_support::ReadBytes(path), c.written ? ours : *c.present) << c.what;
        EXPECT_NE(logEntry.find(c.logPart), std::string::npos) << c.what << ": " << logEntry;
        // The log has to name the activation file whether it was kept or written.
        EXPECT_NE(logEntry.find(path), std::string::npos) << c.what << ": " << logEntry;
    }
    // The Exec line read back as the bus splits it.
    const auto target = script::ReadServiceFileTarget(
        script::ServiceFileText("/opt/my tarvelo/tarvelo", std::string("/data/\"sky\" $HOME")));
    // The result may be empty, so this must stop the test before the dereferences below.
    ASSERT_TRUE(target);
    EXPECT_EQ(target->executable, "/opt/my tarvelo/tarvelo");
    // Reading undoes the quoting: the backslashes are gone and $HOME stays literal text, not an
    // expanded variable.
    EXPECT_EQ(target->home, std::string("/data/\"sky\" $HOME"));
}

} // namespace
