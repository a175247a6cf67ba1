// The built program runs a command file with nobody watching: settings, a
// filter, the clock, a FITS drift scan, a command whose part of the program
// is missing, and the end of the program. The files stay under
// test-output/e2e_script/.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/child_process.h"

namespace {

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/e2e_script/" + info->name();
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_ + "/config");
    }
    void TearDown() override { StopLeftOver(); }

    // A program that did not end in time (the run has failed already).
    void StopLeftOver()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // Runs the program on the command file as `make run` does without a
    // display; the exit status, or -1 when it did not end in three minutes.
    int RunUnattended(const std::string& commandFile)
    {
        pid_ = fork();
        if (pid_ < 0)
            return -1;
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
            setenv("TARVELO_UNATTENDED", "1", 1);
            setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
            if (!freopen((home_ + "/stderr.txt").c_str(), "w", stderr) ||
                !freopen((home_ + "/stdout.txt").c_str(), "w", stdout))
                _exit(126);
            std::vector<std::string> args = {TARVELO_EXE, "--home", home_, "LoadCommandFile", commandFile};
            std::vector<char*> argv;
            for (auto& a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        return test_support::WaitForChildExit(pid_, 1800);
    }

    // The last line of a file the program wrote ("" for none).
    std::string LastLine(const std::string& path)
    {
        std::string text = Read(path);
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
    }

    // The path after "Image: " in what the program printed.
    std::string ImagePath()
    {
        const std::string out = Read(home_ + "/stdout.txt");
        const auto at = out.find("Image: ");
        if (at == std::string::npos)
            return "";
        return out.substr(at + 7, out.find('\n', at) - at - 7);
    }

    // fitsverify and astropy on the file, with header keys to hold.
    std::string Check(const std::string& image, const std::string& keys)
    {
        const std::string report = home_ + "/check.txt";
        const std::string command = std::string(TARVELO_PYTHON3_EXE) + " " + TARVELO_SCRIPT_CHECK + " " +
                                    TARVELO_FITSVERIFY_EXE + " '" + image + "' " + keys + " > '" + report +
                                    "' 2>&1";
        const int status = std::system(command.c_str());
        return status == 0 ? std::string() : Read(report) + " (status " + std::to_string(status) + ")";
    }

    std::string home_;
    pid_t pid_ = -1;
};

TEST_F(ScriptRun, CommandFileUsesEveryLiveGroupAndEndsTheProgram)
{
    // Installed before: this run is about the script, not the first start.
    std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
    const std::string file = home_ + "/night.txt";
    std::ofstream(file) << "// settings: a FITS scan of 120 short lines\r\n"
                           "SettingsChange UseFit 1\r\n"
                           "SettingsChange Observer E2E_Observer\r\n"
                           "SettingsChange SelectedLines_Time 1\r\n"
                           "SettingsChange SelectedSecPerLineFixed 1\r\n"
                           "SetDeclinationAndCalcSecPerLine 20\r\n"
                           "SettingsChange NumberOfLinesToRead 120\r\n"
                           "SettingsChange SecPerLine 0.02\r\n"
                           "SettingsChange StoreFirstLines 1\r\n"
                           "SettingsChange ReadLastLines 0\r\n"
                           "SetAutoGrabNumberOfImages 1\r\n"
                           "SetLightFrame\r\n"
                           "var kept = SettingsSaveToFile night1.ini\r\n"
                           "// a filter and the clock\r\n"
                           "var filter = SetFilterMan_Red\r\n"
                           "var date = GetDateNow\r\n"
                           "var time = GetTimeNow\r\n"
                           "// the scan, and the cameras' image with no camera of the set open\r\n"
                           "var image = TakeZivorOrodImage\r\n"
                           "TakeMultiCameraImage\r\n"
                           "ShowTestMessage4 filter date time image\r\n"
                           "ExitProgram\r\n";
    // The cameras' image was not taken: the file goes on to its end, and
    // the status says a line failed.
    ASSERT_EQ(RunUnattended(file), 1) << Read(home_ + "/stderr.txt");

    const std::string err = Read(home_ + "/stderr.txt");
    EXPECT_NE(err.find("Script error: TakeMultiCameraImage, line 20 of " + file + ": no image was taken"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Command file ended with 1 failed line, the first: TakeMultiCameraImage, line 20 of " + file +
                       ": no image was taken: No camera of the set is open, press \"Get Handles of all Cameras\" first\n"),
              std::string::npos)
        << err;
    const std::string image = ImagePath();
    ASSERT_FALSE(image.empty()) << Read(home_ + "/stdout.txt");
    // The test message shows what the clock and the filter gave.
    EXPECT_NE(err.find(": Red , "), std::string::npos) << err;
    EXPECT_NE(err.find(" , " + image), std::string::npos) << err;
    EXPECT_NE(Read(home_ + "/set/night1.ini").find("UseFit=1"), std::string::npos);

    EXPECT_EQ(Check(image, "NAXIS2=120 SHIFTIME=0.02 DECLINAT=20 OBSERVER=E2E_Observer FILTER=Red"), "");
}

// What `make run` does without a display, on a program folder never used:
// the example scan to its end, the first-start questions answered on
// stderr (not filed as errors), the whole chip line with round stars, and
// the image named on the last line.
TEST_F(ScriptRun, ExampleDriftScanRunsOnAFreshProgramFolder)
{
    ASSERT_EQ(RunUnattended(std::string(TARVELO_EXAMPLES_DIR) + "/driftscan.txt"), 0)
        << Read(home_ + "/stderr.txt");
    const std::string err = Read(home_ + "/stderr.txt");
    EXPECT_NE(err.find(" Are you using an USB camera ?  -> No"), std::string::npos) << err;
    EXPECT_NE(err.find(" Do you want to create a shortcut on the desktop ?  -> No"), std::string::npos) << err;
    EXPECT_NE(err.find(" Tarvelo is started the first time"), std::string::npos) << err;
    EXPECT_EQ(err.find("Script error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Tarvelo error"), std::string::npos) << err;
    EXPECT_EQ(err.find("Tarvelo:  Do you want"), std::string::npos) << err;
    const std::string image = ImagePath();
    ASSERT_EQ(image.rfind(home_ + "/images/", 0), 0u) << image;
    EXPECT_EQ(LastLine(home_ + "/stdout.txt"), "Image: " + image);
    EXPECT_NE(err.find("Drift scan written to " + image), std::string::npos) << err;
    // The default simulated camera is an ST-7: 765 columns.
    EXPECT_EQ(Check(image, "NAXIS1=765 NAXIS2=150 --round-stars=3"), "");
    EXPECT_TRUE(std::filesystem::exists(home_ + "/command/command_help.txt"));
    EXPECT_EQ(Read(home_ + "/t1.ini"), "Tarvelo=1\r\nOperationSystem=0\r\n");
}

// However an unattended command file comes to rest, the program ends: with
// status 0 when the file ran to its end (or ExitProgram, or an "end" line),
// else with status 1 and, as the last line on stderr, the line that stopped
// it (counted from 1, with the file) and why.
TEST_F(ScriptRun, UnattendedRunsEndWithTheirStatusAndTheLineThatStoppedThem)
{
    std::ofstream(home_ + "/t1.ini") << "Tarvelo=1\r\nOperationSystem=0\r\n";
    struct Case {
        const char* name;
        std::string text;
        int status;
        std::string last;  // the last stderr line after "Command file stopped: " and before the file
    };
    const std::string tenMegabytes = "nop1 " + std::string(10u << 20, 'a');
    const Case cases[] = {
        {"exit", "var i = 1\nExitProgram\n", 0, ""},
        {"end_of_file", "var i = 1\n", 0, ""},
        {"end_line", "var i = 1\nend\nvar j = 2\n", 0, ""},
        {"division_by_zero", "var i = 1\nvar x = div 1 0\nExitProgram\n", 1,
         "Floating point division by zero in line 2"},
        {"unknown_command", "var i = 1\nFooBarBaz 1 2\nExitProgram\n", 1,
         "Error, unknown command FooBarBaz in line 2"},
        {"unterminated_block", "var i = 0\nwhile < i 3\n{\ninc i\n", 1,
         "no `}` closes the block opened in line 3"},
        {"nul_byte", std::string("var i = 1\nvar j\0 = 2\nExitProgram\n", 31), 1,
         "Error, the line holds the control character 0x00 (binary data?) and is not run in line 2"},
        {"binary_data", std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10), 1,
         "Error, the line holds the control character 0x7F (binary data?) and is not run in line 1"},
        {"ten_megabyte_line", "var i = 1\n" + tenMegabytes + "\nExitProgram\n", 1,
         "Error, the line is " + std::to_string(tenMegabytes.size()) + " characters long, more than 32768 are "
         "not run in line 2"},
    };
    for (const Case& c : cases) {
        const std::string file = home_ + "/" + c.name + ".txt";
        std::ofstream(file, std::ios::binary) << c.text;
        EXPECT_EQ(RunUnattended(file), c.status) << c.name << "\n" << Read(home_ + "/stderr.txt");
        StopLeftOver();
        const std::string last = LastLine(home_ + "/stderr.txt");
        if (c.status == 0) {
            EXPECT_EQ(Read(home_ + "/stderr.txt").find("Command file stopped"), std::string::npos) << c.name;
            EXPECT_EQ(LastLine(home_ + "/stdout.txt"), "No image was taken.") << c.name;
        } else {
            EXPECT_EQ(last, "Command file stopped: " + c.last + " of " + file) << c.name;
        }
        // No ten megabytes left behind; the small files stay to be read.
        if (c.text.size() > 100000)
            std::filesystem::remove(file);
    }
    // A command file that is not there stops the run before its first line.
    const std::string missing = home_ + "/no_such_file.txt";
    EXPECT_EQ(RunUnattended(missing), 1);
    StopLeftOver();
    EXPECT_EQ(LastLine(home_ + "/stderr.txt").rfind("Command file stopped: Error, command file not found: " + missing, 0),
              0u)
        << LastLine(home_ + "/stderr.txt");
}

} // namespace
