// `make install` into a prefix, then the installed program's first start
// with a fresh home folder: it prepares ~/.local/share/tarvelo and writes
// nowhere else but ~/.config; a second start changes no default file.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> Snapshot(const std::string& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? test_support::ReadBytes(entry.path()) : "<dir>";
    return files;
}

class Install : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = test_support::FreshOutputFolder("install");
        prefix_ = folder_ + "prefix";
        home_ = folder_ + "home";
        fs::create_directories(home_);
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Launch(const std::string& log)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            test_support::AllowBacktraces();
            for (const char* name : {"TARVELO_HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DESKTOP_DIR",
                                     "TARVELO_UNATTENDED", "DISPLAY", "WAYLAND_DISPLAY"})
                unsetenv(name);
            setenv("HOME", home_.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
            if (!freopen(log.c_str(), "w", stderr))
                _exit(126);
            const std::string exe = prefix_ + "/bin/tarvelo";
            execl(exe.c_str(), exe.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Waits (at most five minutes, for a busy machine) until `done`; false
    // when the program ended first or the bound passed, and then the
    // test's output says what was waited for, with the program's stderr
    // (`log`) and, while it runs, its threads' backtraces.
    bool WaitFor(const std::function<bool()>& done, const std::string& what, const std::string& log)
    {
        if (test_support::WaitUntil(done, 300, pid_))
            return true;
        std::printf("%s", test_support::ProgramReport(pid_, what, {log, home_ + "/.local/share/tarvelo/set/ProgramMessage.ini"})
                              .c_str());
        return false;
    }
    int Terminate()
    {
        kill(pid_, SIGTERM);
        return test_support::WaitForChildExit(pid_, 600);
    }

    std::string folder_;
    std::string prefix_;
    std::string home_;
    pid_t pid_ = -1;
};

TEST_F(Install, TheInstalledProgramPreparesItsFolderOnTheFirstStartOnly)
{
    const std::string install = std::string(TARVELO_CMAKE) + " --install '" + TARVELO_BUILD_DIR + "' --prefix '" +
                                prefix_ + "' > '" + folder_ + "install.txt' 2>&1";
    ASSERT_EQ(std::system(install.c_str()), 0) << test_support::ReadBytes(folder_ + "install.txt");
    ASSERT_TRUE(fs::is_regular_file(prefix_ + "/bin/tarvelo"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/lib/tarvelo/sunset"));
    EXPECT_TRUE(fs::is_regular_file(prefix_ + "/share/tarvelo/set_guide_hint.ini"));
    const auto installed = Snapshot(prefix_);

    // First start: its boxes (the first-start message, the shortcut and USB
    // questions) are ended by SIGTERM.
    const std::string program = home_ + "/.local/share/tarvelo/";
    // The signal comes once the first start has written its defaults (on a
    // busy machine that may take many seconds after its folders appear).
    const std::vector<std::string> firstFiles = {
        "ZivorOrodDefaultSett.ini", "StandardDefaultSett.ini", "SubArrayDefaultSett.ini", "SpeckleDefaultSett.ini",
        "FastScanDefaultSett.ini",  "FocusDefaultSett.ini",    "MainTempSett.ini",        "FocusTempSett.ini",
        "SearchTempSett.ini",       "SearchDefaultSett.ini",   "settings.ini",            "SettingsTime.ini"};
    const auto allWritten = [&] {
        return std::all_of(firstFiles.begin(), firstFiles.end(),
                           [&](const std::string& file) { return fs::is_regular_file(program + "set/" + file); });
    };
    Launch(folder_ + "first.txt");
    ASSERT_TRUE(WaitFor([&] { return fs::is_directory(program + "help") && allWritten(); },
                        "the first start's folders and defaults in " + program, folder_ + "first.txt"));
    EXPECT_EQ(Terminate(), 0) << test_support::ReadBytes(folder_ + "first.txt");

    for (const char* path : {"set", "help", "images", "command"})
        EXPECT_TRUE(fs::is_directory(program + path)) << path;
    EXPECT_EQ(test_support::ReadBytes(program + "t1.ini"), "Tarvelo=1\r\nOperationSystem=0\r\n");
    for (const std::string& file : firstFiles)
        EXPECT_TRUE(fs::is_regular_file(program + "set/" + file)) << file;
    const std::string pages = prefix_ + "/share/tarvelo/help";
    int pageCount = 0;
    for (const auto& entry : fs::recursive_directory_iterator(pages))
        if (entry.is_regular_file()) {
            ++pageCount;
            EXPECT_TRUE(fs::is_regular_file(program + "help/" + fs::relative(entry.path(), pages).string()))
                << entry.path();
        }
    EXPECT_GT(pageCount, 20);

    // Second start: no first-start work, no default file changed.
    std::map<std::string, std::string> defaults;
    for (const auto& [path, bytes] : Snapshot(program + "set"))
        if (path.find("DefaultSett") != std::string::npos)
            defaults[path] = bytes;
    // The log names each start: the second start's entry says it has come
    // up (its signal handling is in place), whatever the machine's load.
    const auto starts = [&] {
        const std::string log = test_support::ReadBytes(program + "set/ProgramMessage.ini");
        int count = 0;
        for (std::size_t at = log.find(" Started: "); at != std::string::npos; at = log.find(" Started: ", at + 1))
            ++count;
        return count;
    };
    const int startsBefore = starts();
    Launch(folder_ + "second.txt");
    ASSERT_TRUE(WaitFor([&] { return starts() > startsBefore; }, "the second start's entry in the message log",
                        folder_ + "second.txt"));
    EXPECT_EQ(Terminate(), 0) << test_support::ReadBytes(folder_ + "second.txt");
    for (const auto& [path, bytes] : defaults)
        EXPECT_EQ(test_support::ReadBytes(path), bytes) << path;

    // Nothing was written into the prefix, nor in the home folder outside the
    // program folder, ~/.config and the session bus's activation file of the
    // automation server (no desktop folder was asked for).
    EXPECT_EQ(Snapshot(prefix_), installed);
    for (const auto& entry : fs::recursive_directory_iterator(home_)) {
        const std::string path = entry.path().string().substr(home_.size());
        const bool allowed = path == "/.local" || path == "/.local/share" || path.rfind("/.local/share/tarvelo", 0) == 0 ||
                             path.rfind("/.config", 0) == 0 || path == "/.local/share/dbus-1" ||
                             path == "/.local/share/dbus-1/services" ||
                             path == "/.local/share/dbus-1/services/org.quorvane.Tarvelo.service";
        EXPECT_TRUE(allowed) << path;
    }
}

} // namespace
