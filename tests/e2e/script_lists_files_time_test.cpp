// The built program runs examples/scripts/lists_files_time.txt with nobody
// watching and leaves its List, message and error files (copies stay under
// test-output/script_lists_files_time/); and a script that waits an hour
// on its line lets SIGTERM end the program cleanly within seconds.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_process.h"
#include "tests/test_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process on a command file and judges it from outside, by its
// exit status and the files it leaves in its home folder. Each test gets its own home folder,
// emptied first, so that files of an earlier run can't satisfy the checks. Start must come before
// any wait or signal, since it stores the child's process id that both rely on. One test runs an
// example script to its end and compares the files it wrote; the other interrupts a script in the
// middle of a long wait.
class ScriptListsFilesTime : public ::testing::Test {
protected:
    void SetUp() override
    {
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/e2e_lists_files_time/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(home_);
        fs::create_directories(home_ + "/config");
        // Installed before: the run is about the script, not the first start.
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
    }
    void TearDown() override
    {
        // The guard matters: kill with -1, the value before any start, would signal every process
        // this user may signal.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    void Start(const std::string& commandFile)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
            setenv("TARVELO_UNATTENDED", "1", 1);
            setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
            // Relative paths used by the child resolve inside the home folder, and its output goes
            // to files that a failed check can quote.
            if (chdir(home_.c_str()) != 0 || !freopen((home_ + "/stderr.txt").c_str(), "w", stderr) ||
                !freopen((home_ + "/stdout.txt").c_str(), "w", stdout))
                _exit(126);
            std::vector<std::string> args = {TARVELO_EXE, "--home", home_, "LoadCommandFile", commandFile};
            std::vector<char*> argv;
            // The pointers refer to the strings in args, which must stay alive and unchanged until
            // execv; the array has to end with a null pointer.
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached only when execv fails. _exit leaves without running the exit handlers or
            // flushing the buffers copied from the test process.
            _exit(127);
        }
    }

    std::string home_;
    pid_t pid_ = -1;
};

TEST_F(ScriptListsFilesTime, TheExampleLeavesItsListMessageAndErrorFiles)
{
    Start(std::string(TARVELO_SOURCE_DIR) + "/examples/scripts/lists_files_time.txt");
    // The bound counts tenths of a second, so 1800 gives the script three minutes.
    ASSERT_EQ(test_support::WaitForChildExit(pid_, 1800), 0) << test_support::ReadBytes(home_ + "/stderr.txt");
    // Every line did its work: the night left no failed line.
    EXPECT_FALSE(fs::exists(home_ + "/command/lists/night_list.txt"));

    const std::string keep = test_support::FreshOutputFolder("script_lists_files_time");
    // Each entry lists byte sequences the file must contain, line ends included; other content
    // around them is allowed.
    const struct {
        const char* file;
        std::vector<std::string> holds;
    } files[] = {
        {"command/lists/archive/night_list.txt",
         {"M 31 Andromeda\r\nM 42 Orion\r\nngc 7000\r\nExposure=30\r\n"}},
        {"command/lists/archive/night_list_moved.txt", {"ngc 7000\r\n"}},
        {"command/lists/night_log.txt", {"targets and keys read back , 4\r\n"}},
        {"command/message/night_messages.txt",
         {"targets and keys read back , 4\r\n", "exposure , 30\r\n", "Julian day of 01/01/05 , 2453371.500000\r\n",
          "one second later , 01/01/09 , 00:00:00.50\r\n", "waited half a second\r\n"}},
        {"command/errors/night_errors.txt", {"kept by the script for the morning\r\n"}},
        {"command/message/shell.txt", {"the shell line ran\n"}},
    };
    for (const auto& f : files) {
        const std::string bytes = test_support::ReadBytes(home_ + "/" + f.file);
        for (const std::string& part : f.holds)
            EXPECT_NE(bytes.find(part), std::string::npos) << f.file << " lacks " << part << ":\n" << bytes;
        // Only the file name is kept, so names in the table must differ even across folders, or a
        // later copy replaces an earlier one.
        fs::copy_file(home_ + "/" + f.file, keep + fs::path(f.file).filename().string(),
                      fs::copy_options::overwrite_existing);
    }
}

TEST_F(ScriptListsFilesTime, SigtermDuringALongWaitEndsTheProgram)
{
    const std::string file = home_ + "/wait.txt";
    // The two saved files mark progress: started.txt appears just before the hour's wait,
    // after.txt only if the script gets past it.
    std::ofstream(file) << "AddMessage waiting\r\n"
                           "MessagesSaveToFile started.txt\r\n"
                           "WaitSec_Sync1 3600\r\n"
                           "MessagesSaveToFile after.txt\r\n";
    Start(file);
    const std::string started = home_ + "/command/message/started.txt";
    // Polls for at most 600 times 100 ms, one minute, and stops as soon as the marker exists.
    for (int i = 0; i < 600 && !fs::exists(started); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(started)) << test_support::ReadBytes(home_ + "/stderr.txt");
    // The marker is written one line before the wait, so this pause lets the script reach the
    // waiting line before the signal.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    kill(pid_, SIGTERM);
    // Stopped before its end by the signal: the status says which (the
    // bound is a busy machine's, within the watchdog's 40 s).
    EXPECT_EQ(test_support::WaitForChildExit(pid_, 300), 128 + SIGTERM)
        << test_support::ReadBytes(home_ + "/stderr.txt");
    EXPECT_FALSE(fs::exists(home_ + "/command/message/after.txt")) << "the script stopped after the waiting line";
}

} // namespace
