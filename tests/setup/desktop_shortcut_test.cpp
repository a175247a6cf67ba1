// The desktop shortcut: an XDG desktop entry in the user's desktop folder,
// whose typed texts can add neither a key nor a command.

#include "setup/installer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "core/command_line.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

// desktop-file-validate's verdict: "" when the file is valid, else its words.
std::string Validate(const std::string& file)
{
    const std::string command = "desktop-file-validate '" + file + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return "cannot run desktop-file-validate";
    std::string out;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    const int status = pclose(pipe);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "" : "status " + std::to_string(status) + ": " + out;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    return lines;
}

class DesktopShortcut : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The case that leaves the shortcut a person can open writes into
        // desktop_shortcut/; the others have folders of their own.
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        desktop = test_support::FreshOutputFolder(name == "CancelledBoxesGiveTarvelo233"
                                                      ? "desktop_shortcut"
                                                      : test_support::CurrentTestName());
        setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
        core::InterpreterErrors = &errors;
        platform::InstallNotifier(&notifier);
        installer.ExeName = "/opt/tarvelo/bin/tarvelo";
    }
    void TearDown() override
    {
        unsetenv("XDG_DESKTOP_DIR");
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
    }

    std::string desktop;
    core::StringList errors;
    platform::RecordingNotifier notifier;
    TInstallTarvelo installer;
};

// Cancelled boxes give the program's plain name; each question stands in
// its box (the title bar cuts a long one).
TEST_F(DesktopShortcut, CancelledBoxesGiveTarvelo)
{
    notifier.QueueAnswer(platform::IDYES);
    for (int i = 0; i < 3; ++i)
        notifier.QueueInput("", false);
    installer.CreateDesktopShortcut();
    const std::string file = desktop + "Tarvelo.desktop";
    EXPECT_EQ(installer.LinkFile, file);
    const std::string text = test_support::ReadBytes(file);
    EXPECT_NE(text.find("\nName=Tarvelo\n"), std::string::npos) << text;
    const auto calls = notifier.Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].defaultValue, "Tarvelo");
    EXPECT_EQ(calls[3].text, " Command-line arguments passed to program (default = no ) ");
    EXPECT_EQ(calls[3].caption, "Fill in arguments");
    EXPECT_NE(text.find("\nComment=Tarvelo (CCD-control program)\n"), std::string::npos) << text;
    // No arguments typed: the program, started in this start's folder.
    const std::string home = installer.ExeDir.substr(0, installer.ExeDir.size() - 1);
    EXPECT_NE(text.find("\nExec=\"/opt/tarvelo/bin/tarvelo\" \"--home\" \"" + home + "\"\n"), std::string::npos) << text;
    EXPECT_EQ(Validate(file), "");
}

TEST_F(DesktopShortcut, NoAnswerWritesNothing)
{
    installer.CreateDesktopShortcut();  // the question's safe answer is No
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{" Do you want to create a shortcut on the desktop ? "});
    EXPECT_TRUE(fs::is_empty(desktop));
    EXPECT_EQ(installer.LinkFile, "");
}

// The folder the user dirs name is made when it is missing; one that cannot
// be made is named in the message, with the reason, and nothing is written.
TEST_F(DesktopShortcut, AMissingDesktopFolderIsMadeOrNamedWithTheReason)
{
    setenv("XDG_DESKTOP_DIR", (desktop + "new/Desktop").c_str(), 1);
    notifier.QueueAnswer(platform::IDYES);
    installer.CreateDesktopShortcut();
    EXPECT_EQ(installer.LinkFile, desktop + "new/Desktop/Tarvelo.desktop");
    EXPECT_TRUE(fs::is_regular_file(installer.LinkFile));

    installer.LinkFile.clear();
    notifier.Clear();
    test_support::WriteBytes(desktop + "plain", "a file, not a folder");
    setenv("XDG_DESKTOP_DIR", (desktop + "plain/Desktop").c_str(), 1);
    notifier.QueueAnswer(platform::IDYES);
    installer.CreateDesktopShortcut();
    EXPECT_EQ(installer.LinkFile, "");
    ASSERT_FALSE(notifier.Texts().empty());
    const std::string said = notifier.Texts().back();
    EXPECT_NE(said.find(" Can not create a shortcut on the desktop "), std::string::npos) << said;
    EXPECT_NE(said.find(desktop + "plain/Desktop"), std::string::npos) << said;
    EXPECT_NE(said.find("Not a directory"), std::string::npos) << said;
}

// Typed texts stay values: no line break starts a key, every argument is
// one quoted word, '%' is no field code, '/' cannot leave the folder.
TEST_F(DesktopShortcut, TypedTextsAreEscaped)
{
    notifier.QueueAnswer(platform::IDYES);
    notifier.QueueInput("../night/scan\nExec=evil");
    notifier.QueueInput("line one\nExec=rm -rf ~");
    notifier.QueueInput("--home \"/data/my night\" 100% $HOME `x` back\\slash");
    installer.CreateDesktopShortcut();
    const std::string file = desktop + ".._night_scan_Exec=evil.desktop";
    ASSERT_EQ(installer.LinkFile, file);
    const std::vector<std::string> lines = Lines(test_support::ReadBytes(file));
    int execLines = 0;
    for (const std::string& line : lines)
        execLines += line.rfind("Exec=", 0) == 0 ? 1 : 0;
    EXPECT_EQ(execLines, 1);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Name=../night/scan\\nExec=evil"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Comment=line one\\nExec=rm -rf ~"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "Exec=\"/opt/tarvelo/bin/tarvelo\" \"--home\" \"/data/my night\" \"100%%\" "
                        "\"\\\\$HOME\" \"\\\\`x\\\\`\" \"back\\\\\\\\slash\""),
              lines.end())
        << test_support::ReadBytes(file);
    EXPECT_EQ(Validate(file), "");
}

// The shortcut starts the program folder this start settled on, however it
// was chosen (--home, $TARVELO_HOME, the default folder), asked for at the
// first start or later (File and Settings Computer call the same command):
// the desktop starts it with an environment of its own, so the folder goes
// in as --home, absolute and quoted as every Exec argument is; arguments
// typed with a --home of their own keep it.
TEST_F(DesktopShortcut, TheShortcutKeepsTheFolderHoweverItWasChosen)
{
    const std::string relative = "night/set";
    const std::string absolute = (fs::current_path() / relative).lexically_normal().string();
    const std::string program = "Exec=\"/opt/tarvelo/bin/tarvelo\"";
    // The folder a start chooses by itself (no --home, no $TARVELO_HOME).
    unsetenv("TARVELO_HOME");
    platform::InitProgramFolder(0, nullptr);
    std::string byDefault = platform::ProgramFolder();
    byDefault.pop_back();
    struct Case {
        std::vector<std::string> commandLine;
        const char* tarveloHome;  // $TARVELO_HOME, nullptr when unset
        const char* typed;
        std::string exec;  // the Exec line as the file holds it
    };
    const Case cases[] = {
        {{"tarvelo", "--home", "/data/my night"}, nullptr, "", program + " \"--home\" \"/data/my night\""},
        {{"tarvelo", "--home=/data/sky $HOME 100%/"}, nullptr, "-x",
         program + " \"--home\" \"/data/sky \\\\$HOME 100%%\" \"-x\""},
        {{"tarvelo", "--home", relative}, nullptr, "", program + " \"--home\" \"" + absolute + "\""},
        {{"tarvelo", "--home", "/data/a"}, nullptr, "--home /data/b", program + " \"--home\" \"/data/b\""},
        {{"tarvelo"}, "/data/home2", "", program + " \"--home\" \"/data/home2\""},
        {{"tarvelo", "--home", "/data/c"}, "/data/home2", "", program + " \"--home\" \"/data/c\""},
        {{"tarvelo"}, nullptr, "", program + " \"--home\" \"" + byDefault + "\""},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const bool firstStart : {true, false}) {
            const std::string name = "case" + std::to_string(++n);
            SCOPED_TRACE(name);
            if (c.tarveloHome)
                setenv("TARVELO_HOME", c.tarveloHome, 1);
            else
                unsetenv("TARVELO_HOME");
            core::SetCommandLine(c.commandLine);
            std::vector<const char*> argv;
            for (const std::string& a : c.commandLine)
                argv.push_back(a.c_str());
            platform::InitProgramFolder(static_cast<int>(argv.size()), argv.data());
            TInstallTarvelo started;
            started.ExeName = "/opt/tarvelo/bin/tarvelo";
            notifier.QueueAnswer(platform::IDYES);
            notifier.QueueInput(name);
            notifier.QueueInput("Tarvelo");
            notifier.QueueInput(c.typed);
            started.CreateDesktopShortcut(firstStart);
            ASSERT_EQ(started.LinkFile, desktop + name + ".desktop");
            const std::vector<std::string> lines = Lines(test_support::ReadBytes(started.LinkFile));
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.exec), lines.end())
                << test_support::ReadBytes(started.LinkFile);
            EXPECT_EQ(Validate(started.LinkFile), "");
        }
    }
    unsetenv("TARVELO_HOME");
    core::SetCommandLine(std::vector<std::string>{"test"});
    platform::InitProgramFolder(0, nullptr);
}

// The first start of a second program folder offers the same name as the
// first one's: the first folder's shortcut is replaced only when the
// person says so, asked with what it starts; the same shortcut again asks
// nothing.
TEST_F(DesktopShortcut, AShortcutOfAnotherFolderIsReplacedOnlyWhenAsked)
{
    const auto offer = [&](const std::string& home, std::vector<int> answers) {
        TInstallTarvelo started;
        started.ExeName = "/opt/tarvelo/bin/tarvelo";
        started.HomeFolderArgument = home;
        notifier.Clear();
        for (int answer : answers) notifier.QueueAnswer(answer);
        for (int i = 0; i < 3; ++i) notifier.QueueInput("", false);
        started.CreateDesktopShortcut(true);
        return started.LinkFile;
    };
    const std::string file = desktop + "Tarvelo.desktop";
    ASSERT_EQ(offer("/data/first", {platform::IDYES}), file);
    const std::string first = test_support::ReadBytes(file);
    EXPECT_NE(first.find("\"--home\" \"/data/first\""), std::string::npos) << first;

    // The same folder again: the same shortcut, nothing to ask.
    EXPECT_EQ(offer("/data/first", {platform::IDYES}), file);
    EXPECT_EQ(notifier.Texts().size(), 4u) << ::testing::PrintToString(notifier.Texts());

    // The second folder: asked, with what the shortcut starts; No keeps it.
    EXPECT_EQ(offer("/data/second", {platform::IDYES, platform::IDNO}), "");
    EXPECT_EQ(test_support::ReadBytes(file), first);
    const std::vector<std::string> said = notifier.Texts();
    ASSERT_GE(said.size(), 2u);
    const std::string question = said[said.size() - 2];
    EXPECT_EQ(question.rfind(" The shortcut " + file + " exists (it starts ", 0), 0u) << question;
    EXPECT_NE(question.find("/data/first"), std::string::npos) << question;
    EXPECT_EQ(said.back(), " The shortcut " + file + " is kept as it was, no shortcut was created ");
    EXPECT_EQ(std::distance(fs::directory_iterator(desktop), fs::directory_iterator()), 1);

    // Yes replaces it.
    EXPECT_EQ(offer("/data/second", {platform::IDYES, platform::IDYES}), file);
    EXPECT_NE(test_support::ReadBytes(file).find("\"--home\" \"/data/second\""), std::string::npos);
}

TEST(ShortcutFileName, KeepsTheNameInTheFolder)
{
    struct Case {
        const char* name;
        const char* file;
    };
    for (const Case& c : {Case{"Tarvelo", "Tarvelo"}, Case{"", "Tarvelo"}, Case{".", "Tarvelo"},
                          Case{"..", "Tarvelo"}, Case{"a/b", "a_b"}, Case{"a\tb\n", "a_b_"}})
        EXPECT_EQ(setup::ShortcutFileName(c.name), c.file) << c.name;
}

} // namespace
