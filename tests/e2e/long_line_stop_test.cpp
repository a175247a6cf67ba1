// The stop reaches a line wait of any length and the end keeps what it can,
// run by the built program on the simulated camera:
//  - a scan of minute-long lines, cut by Esc and by SIGTERM once its first
//    line is in its file, ends within moments (not when its next line is
//    due), keeps that line and says so on stdout; the settings the night
//    changed are in set/ afterwards;
//  - a second signal that forces the end while a stare's chip is read
//    still leaves the night's settings in set/ (or names on stderr each
//    file it could not save);
//  - a signal at the earliest moment the program takes one ends it in
//    order, with the file's stop on stderr.
// Files stay under test-output/e2e_long_line_stop/<case>/.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;
using test_support::LastLine;
using test_support::ReadText;

using Clock = std::chrono::steady_clock;

// The next line of these scans is due a minute after the stop at the
// soonest; an end that waited for it would pass this bound, one that took
// the stop ends far inside it on a loaded machine.
constexpr int kEndTenths = 300;

// The settings a night changed, as set/MainTempSett.ini holds them.
const char* const kChangedSettings[] = {"SecPerLine=60.000000000000", "NumberOfLinesToRead=5"};

// The lines the images hold, their files growing beside their names or
// named at their ends.
int StoredLines(const std::string& home)
{
    int lines = 0;
    for (const std::string& image : test_support::ImagesBegun(home + "/images"))
        lines += test_support::Naxis2(test_support::FileHolding(image));
    return lines;
}

// The stdout line of the night's image cut short: "Image (stopped at N of
// M lines: why): file".
std::string StoppedLine(const std::string& out)
{
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Image (stopped at ", 0) == 0)
            return line;
    return {};
}

class LongLineStop : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (pid_t& pid : pids_)
            if (pid > 0) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
    }
    std::vector<pid_t> pids_;
};

TEST_F(LongLineStop, AScanOfMinuteLinesEndsAtOnceOnEscAndOnSigtermKeepingItsLines)
{
    struct Case {
        const char* name;
        bool esc;  // else SIGTERM
        int status;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"esc", true, 1, "stopped on request (Esc"},
        {"sigterm", false, 128 + SIGTERM, "SIGTERM"},
    };
    const std::string file = test_support::ShortLightFrames(5, "60", "0.1") + "TakeZivorOrodImage\r\n";
    std::vector<std::string> homes;
    // Both nights at once: each waits a minute for its first line.
    for (const Case& c : cases) {
        const std::string home = std::string(TARVELO_TEST_OUTPUT) + "/e2e_long_line_stop/scan_" + c.name;
        test_support::NightRun run;
        // Esc is pressed (a key hook of the tests' own) as the first line
        // goes to the file: past the header's two blocks, one line of the
        // simulated chip's 765 pixels.
        if (c.esc)
            run.environment = {{"LD_PRELOAD", TARVELO_ESC_KEY_SHIM},
                               {"TARVELO_TEST_ESC_DIR", home + "/images"},
                               {"TARVELO_TEST_ESC_AFTER", std::to_string(2 * 2880 + 765 * 2)}};
        pids_.push_back(test_support::StartNight(home, file, run));
        homes.push_back(home);
    }
    std::vector<Clock::time_point> stoppedAt(cases.size());
    std::vector<bool> stopped(cases.size(), false);
    std::vector<int> status(cases.size(), -1);
    // The first line is due a minute after the scan's start.
    for (int tenth = 0; tenth < 3000; ++tenth) {
        bool running = false;
        for (std::size_t i = 0; i < cases.size(); ++i) {
            if (pids_[i] <= 0)
                continue;
            // Past the bound: judged below as still running.
            if (stopped[i] && Clock::now() - stoppedAt[i] > std::chrono::milliseconds(100 * kEndTenths))
                continue;
            if (!stopped[i]) {
                if (cases[i].esc ? ReadText(homes[i] + "/stderr.txt").find("test: Esc pressed") != std::string::npos
                                 : StoredLines(homes[i]) > 0) {
                    if (!cases[i].esc)
                        ASSERT_EQ(kill(pids_[i], SIGTERM), 0);
                    stopped[i] = true;
                    stoppedAt[i] = Clock::now();
                }
            }
            const pid_t was = pids_[i];
            status[i] = test_support::WaitForChildExit(pids_[i], 1);
            if (was > 0 && pids_[i] == -1)
                std::printf("%s: ended %lld ms after the stop\n", cases[i].name,
                            static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                       Clock::now() - stoppedAt[i])
                                                       .count()));
            running = running || pids_[i] > 0;
        }
        if (!running)
            break;
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string err = ReadText(homes[i] + "/stderr.txt");
        const std::string out = ReadText(homes[i] + "/stdout.txt");
        EXPECT_TRUE(stopped[i]) << "no line came\n" << err;
        EXPECT_EQ(pids_[i], -1) << "still running " << kEndTenths / 10 << " s after the stop\n" << err;
        if (!stopped[i] || pids_[i] != -1)
            continue;
        EXPECT_EQ(status[i], c.status) << err;
        EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
        EXPECT_NE(LastLine(err).find(c.reason), std::string::npos) << err;
        // The lines read stay in the file, and stdout says how many of the
        // five there are.
        const std::string line = StoppedLine(out);
        EXPECT_FALSE(line.empty()) << out;
        const int stored = StoredLines(homes[i]);
        EXPECT_GE(stored, 1);
        EXPECT_EQ(line.rfind("Image (stopped at " + std::to_string(stored) + " of 5 lines: ", 0), 0u) << line;
        const std::string settings = ReadText(homes[i] + "/set/MainTempSett.ini");
        for (const char* setting : kChangedSettings)
            EXPECT_NE(settings.find(setting), std::string::npos) << setting;
    }
}

TEST_F(LongLineStop, AForcedEndKeepsTheNightsSettingsOrNamesWhatItCouldNotSave)
{
    const std::string home = std::string(TARVELO_TEST_OUTPUT) + "/e2e_long_line_stop/forced";
    const std::string began = home + "/began.txt";
    // A stare of ten minutes: a signal reads its whole chip, an end the
    // second signal forces.
    const std::string file = test_support::ShortLightFrames(5, "60", "600") + "CreateProcess1 \"/usr/bin/touch " +
                             began + "\"\r\nTakeStandardImageSync\r\n";
    pids_.push_back(test_support::StartNight(home, file, {}));
    pid_t& pid = pids_.back();
    for (int i = 0; i < 1200 && !fs::exists(began); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(fs::exists(began)) << ReadText(home + "/stderr.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    kill(pid, SIGTERM);  // the program may have ended already
    const int status = test_support::WaitForChildExit(pid, 600);
    const std::string err = ReadText(home + "/stderr.txt");
    ASSERT_NE(status, -1) << err;
    const bool forced = err.find("ending at once") != std::string::npos;
    std::printf("the end was %s\n", forced ? "forced" : "orderly");
    const std::string settings = ReadText(home + "/set/MainTempSett.ini");
    const bool named = err.find("MainTempSett.ini not saved: ") != std::string::npos;
    for (const char* setting : kChangedSettings)
        EXPECT_TRUE(settings.find(setting) != std::string::npos || named) << setting << "\n" << err;
}

// Whether `pid` catches SIGTERM: its handler is in place.
bool CatchesSigterm(pid_t pid)
{
    std::istringstream status(ReadText("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0)
            return (std::stoull(line.substr(7), nullptr, 16) >> (SIGTERM - 1) & 1) != 0;
    return false;
}

TEST_F(LongLineStop, ASignalInTheFirstMomentEndsTheProgramInOrder)
{
    const std::string home = std::string(TARVELO_TEST_OUTPUT) + "/e2e_long_line_stop/early";
    pids_.push_back(test_support::StartNight(home, test_support::ShortLightFrames(5, "60", "0.1"), {}));
    pid_t& pid = pids_.back();
    // As soon as the program takes the signal at all: before its windows,
    // its camera or its command file.
    bool caught = false;
    for (int i = 0; i < 200000 && !caught; ++i) {
        caught = CatchesSigterm(pid);
        if (!caught)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_TRUE(caught);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const int status = test_support::WaitForChildExit(pid, 600);
    const std::string err = ReadText(home + "/stderr.txt");
    EXPECT_EQ(status, 128 + SIGTERM) << err;
    EXPECT_EQ(LastLine(err).rfind("Command file stopped: SIGTERM ", 0), 0u) << err;
    EXPECT_EQ(err.find("ending at once"), std::string::npos) << err;
}

} // namespace
