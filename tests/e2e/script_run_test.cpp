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
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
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
    ASSERT_EQ(RunUnattended(file), 0) << Read(home_ + "/stderr.txt");

    const std::string err = Read(home_ + "/stderr.txt");
    EXPECT_NE(err.find("Script error: TakeMultiCameraImage, line 19: no image was taken"), std::string::npos)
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
// the example scan to its end, the first-start question answered on stderr.
TEST_F(ScriptRun, ExampleDriftScanRunsOnAFreshProgramFolder)
{
    ASSERT_EQ(RunUnattended(std::string(TARVELO_EXAMPLES_DIR) + "/driftscan.txt"), 0)
        << Read(home_ + "/stderr.txt");
    const std::string err = Read(home_ + "/stderr.txt");
    EXPECT_NE(err.find(" Are you using an USB camera ?  -> No"), std::string::npos) << err;
    EXPECT_EQ(err.find("Script error"), std::string::npos) << err;
    const std::string image = ImagePath();
    ASSERT_EQ(image.rfind(home_ + "/images/", 0), 0u) << image;
    EXPECT_EQ(Check(image, "NAXIS2=300"), "");
    EXPECT_TRUE(std::filesystem::exists(home_ + "/command/command_help.txt"));
}

} // namespace
