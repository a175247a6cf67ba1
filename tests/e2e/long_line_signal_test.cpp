// SIGTERM during any line that can take long ends an unattended night in
// order: the waits (on a timer and synchronised), a sleep of weeks, a child
// process the line waits for (ended with it), a scan and a stare exposure.
// Each night first takes a whole image, marks that its long line begins,
// and runs that line last; after the signal the program ends with 128 + 15
// by its orderly end (no watchdog), stdout names every image of the night
// and the last line of stderr names the stopped line. Files stay under
// test-output/e2e_long_line_signal/<case>/.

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

#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;
using test_support::LastLine;
using test_support::ReadText;

// Within the watchdog's 40 s and far beyond the orderly end of an idle
// program on a loaded machine: a line that held the end would pass it.
constexpr int kEndTenths = 300;

struct LongLine {
    const char* name;
    // The lines that make up the long step; its last line is the stopped one.
    std::string lines;
};

// A child process only this run starts: its argument names the test's own
// process, so a look at /proc finds it and no other.
std::string OwnSleepSeconds() { return std::to_string(100000 + ::getpid() % 100000); }

bool OwnSleepRunning() { return test_support::SleepRunning(OwnSleepSeconds()); }

class LongLineSignal : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t pid_ = -1;
};

TEST_F(LongLineSignal, SigtermDuringEachLongLineEndsTheNightInOrder)
{
    const std::vector<LongLine> cases = {
        {"WaitForSec", "WaitForSec 600"},
        {"WaitSecSync", "WaitSec_Sync1 600"},
        {"Sleep", "Sleep1 2000000000"},
        {"ChildProcess", "CreateProcess1 \"/bin/sleep " + OwnSleepSeconds() + "\""},
        {"Scan", "SettingsChange NumberOfLinesToRead 200000\r\nTakeZivorOrodImage"},
        {"StandardImage", "SettingsChange ExposureTimeStandardImage 600\r\nTakeStandardImage"},
        {"StandardImageSync", "SettingsChange ExposureTimeStandardImage 600\r\nTakeStandardImageSync"},
    };
    for (const LongLine& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string home = std::string(TARVELO_TEST_OUTPUT) + "/e2e_long_line_signal/" + c.name;
        const std::string began = home + "/began.txt";
        const std::string file = test_support::ShortLightFrames(20, "0.01", "0.1") + "TakeZivorOrodImage\r\n" +
                                 "CreateProcess1 \"/usr/bin/touch " + began + "\"\r\n" + c.lines + "\r\n";
        // The stopped line is the file's last.
        int lastLine = 0;
        for (const char ch : file)
            lastLine += ch == '\n';
        pid_ = test_support::StartNight(home, file, {});
        for (int i = 0; i < 1200 && !fs::exists(began); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_TRUE(fs::exists(began)) << ReadText(home + "/stderr.txt");
        // Well into the long line.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        ASSERT_EQ(kill(pid_, SIGTERM), 0);
        const auto signalled = std::chrono::steady_clock::now();
        const int status = test_support::WaitForChildExit(pid_, kEndTenths);
        const auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - signalled)
                                .count();
        const std::string err = ReadText(home + "/stderr.txt");
        const std::string out = ReadText(home + "/stdout.txt");
        ASSERT_EQ(status, 128 + SIGTERM) << err;
        std::printf("%s: ended %lld ms after SIGTERM\n", c.name, static_cast<long long>(tookMs));
        EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
        EXPECT_EQ(LastLine(err), "Command file stopped: SIGTERM in line " + std::to_string(lastLine) + " of " + home +
                                     "/night.txt")
            << err;
        // Every image of the night is named, the whole first one among them.
        const std::vector<std::string> images = test_support::FitsFiles(home + "/images");
        ASSERT_GE(images.size(), 1u) << out;
        for (const std::string& image : images)
            EXPECT_NE(out.find(fs::path(image).filename().string()), std::string::npos) << image << "\n" << out;
        EXPECT_NE(out.find("Image: "), std::string::npos) << out;
        if (std::string(c.name) == "ChildProcess")
            EXPECT_FALSE(OwnSleepRunning());
    }
}

} // namespace
