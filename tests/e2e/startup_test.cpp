// Starts the built program against the simulated camera, lets it come up,
// ends it with SIGTERM and checks what a session leaves behind.

#include <gtest/gtest.h>

#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/child_process.h"

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class Startup : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/Startup." + info->name();
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ + "/config");
        // Installed before: no first-start question, which nobody could answer
        // (the first-start test below asks it on purpose).
        if (std::string(info->name()).find("FirstStart") == std::string::npos)
            std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Launch(std::vector<std::string> extra, const std::string& desktop = "")
    {
        std::vector<std::string> args = {TARVELO_EXE, "--home", home_};
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            test_support::AllowBacktraces();
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
            setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
            if (!desktop.empty())
                setenv("XDG_CURRENT_DESKTOP", desktop.c_str(), 1);
            const std::string log = home_ + "/stderr.txt";
            if (!freopen(log.c_str(), "w", stderr))
                _exit(126);
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    // Waits (at most five minutes, for a busy machine) until the file
    // `name` of the program's folder holds `text`; false when the program
    // ended first or the bound passed, and then the test's output says what
    // was waited for, with the program's output and threads.
    bool WaitForText(const std::string& name, const std::string& text)
    {
        if (test_support::WaitUntil([&] { return Read(home_ + "/" + name).find(text) != std::string::npos; }, 300,
                                    pid_))
            return true;
        std::printf("%s", test_support::ProgramReport(pid_, "\"" + text + "\" in " + name,
                                                      {home_ + "/stderr.txt", home_ + "/set/ProgramMessage.ini"})
                              .c_str());
        return false;
    }
    bool WaitForLog(const std::string& text) { return WaitForText("set/ProgramMessage.ini", text); }
    bool WaitForStderr(const std::string& text) { return WaitForText("stderr.txt", text); }

    // SIGTERM, then the exit status (bounded wait; -1 when it did not end).
    int Terminate()
    {
        kill(pid_, SIGTERM);
        return test_support::WaitForChildExit(pid_, 600);
    }

    std::string home_;
    pid_t pid_ = -1;
};

TEST_F(Startup, ComesUpLinkedAndEndsOnSigtermWithItsFilesWritten)
{
    // The command file makes the start quiet and leaves a log line once
    // both start-up timers have run; its wait holds it until the signal, so
    // the signal always stops the file (128 + SIGTERM) and never comes after
    // the file's own end.
    std::ofstream(home_ + "/start.txt") << "nop\r\nWaitForSec 600\r\nend\r\n";
    Launch({"LoadCommandFile", home_ + "/start.txt"});
    ASSERT_TRUE(WaitForLog(" Load command file and start interpreter: ")) << Read(home_ + "/stderr.txt");
    EXPECT_EQ(Terminate(), 128 + SIGTERM);

    for (const char* file : {"/set/settings.ini", "/set/MainTempSett.ini", "/set/SettingsTime.ini"})
        EXPECT_TRUE(std::filesystem::exists(home_ + file)) << file;
    const std::string log = Read(home_ + "/set/ProgramMessage.ini");
    EXPECT_EQ(log.rfind(" Started: ", 0), 0u);
    EXPECT_NE(log.find("\n Exit   : "), std::string::npos);
    // The settings record the simulated camera the link found (not the
    // information-only ST-7 a failed link leaves).
    const std::string settings = Read(home_ + "/set/settings.ini");
    EXPECT_NE(settings.find("serialNumber=SIM100001"), std::string::npos);
    // Every start puts the command table in place for the interpreter.
    const std::string table = Read(home_ + "/command/command.dat");
    EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 146);
    EXPECT_NE(table.find("\nInitDuskDawn=7\r\n"), std::string::npos);
}

TEST_F(Startup, SigtermBeforeTheStartupEndsSavesAsWell)
{
    Launch({});
    ASSERT_TRUE(WaitForLog(" Started: ")) << Read(home_ + "/stderr.txt");
    EXPECT_EQ(Terminate(), 0);
    EXPECT_NE(Read(home_ + "/set/ProgramMessage.ini").find("\n Exit   : "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home_ + "/set/MainTempSett.ini"));
}

TEST_F(Startup, SigtermWhileTheFirstStartQuestionIsOpenEndsInOrder)
{
    Launch({});
    // The installer's folders appear just before its first-start message.
    for (int i = 0; i < 3000 && !std::filesystem::exists(home_ + "/help"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(std::filesystem::exists(home_ + "/help")) << Read(home_ + "/stderr.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(Terminate(), 0);
    // The boxes took their safe answers and the first start completed: the
    // marker stands after the defaults.
    EXPECT_TRUE(std::filesystem::exists(home_ + "/t1.ini"));
    EXPECT_TRUE(std::filesystem::exists(home_ + "/set/SpeckleDefaultSett.ini"));
    const std::string log = Read(home_ + "/set/ProgramMessage.ini");
    EXPECT_NE(log.find(" Started: "), std::string::npos);
    EXPECT_NE(log.find("\n Exit   : "), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(home_ + "/set/MainTempSett.ini"));
}

// A FIFO where the start writes its log or reads the desktop's screen-locker
// settings holds nothing: the program comes up, says what it refused and
// ends on SIGTERM with its settings saved.
TEST_F(Startup, AFifoAtAFileOfTheStartIsRefusedAndNamed)
{
    const struct {
        const char* fifo;
        const char* desktop;
        const char* said;
    } cases[] = {
        {"/set/ProgramMessage.ini", "", "Message log "},
        {"/config/kscreenlockerrc", "KDE", "Screen locker settings "},
    };
    const std::string base = home_;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fifo);
        home_ = base + "/" + std::to_string(&c - cases);
        std::filesystem::create_directories(home_ + "/set");
        std::filesystem::create_directories(home_ + "/config");
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
        ASSERT_EQ(::mkfifo((home_ + c.fifo).c_str(), 0644), 0);
        Launch({}, c.desktop);
        const std::string refusal = c.said + home_ + c.fifo + " is a FIFO, not a file";
        ASSERT_TRUE(WaitForStderr(refusal)) << Read(home_ + "/stderr.txt");
        EXPECT_EQ(Terminate(), 0);
        EXPECT_TRUE(std::filesystem::exists(home_ + "/set/MainTempSett.ini"));
        struct stat st {};
        ASSERT_EQ(::stat((home_ + c.fifo).c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
    }
}

} // namespace
