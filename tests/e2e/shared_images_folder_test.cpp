// Two programs, each in a program folder of its own, write their images to
// one images folder and start their first image at the same instant (both
// command files wait for the same whole second of the clock first): each
// image takes a name of its own, the night's stdout names it, and every
// file in the folder is a whole FITS image with its own side files. Twenty
// rounds, each in a folder of its own under
// test-output/e2e_shared_images_folder/round<N>/.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;
using test_support::ReadText;

constexpr int kRounds = 20;
// Time enough for both programs to start before the second they wait for;
// a start that comes later takes its image at once (a round without a race,
// never a failure).
constexpr int kSecondsToStart = 3;

// "hh:mm:ss" of the whole second `seconds` from now, on the clock the
// programs read (UTC: the children run with TZ=UTC).
std::string WholeSecondFromNow(int seconds)
{
    const std::time_t at = std::time(nullptr) + seconds;
    std::tm utc{};
    gmtime_r(&at, &utc);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &utc);
    return text;
}

// The image files a night's stdout names ("Image: <file>").
std::vector<std::string> NamedImages(const std::string& out)
{
    std::vector<std::string> named;
    for (std::size_t at = 0; at < out.size();) {
        const std::size_t end = out.find('\n', at);
        const std::string line = out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? out.size() : end + 1;
        if (line.rfind("Image: ", 0) == 0) named.push_back(line.substr(7));
    }
    return named;
}

TEST(SharedImagesFolder, TwoProgramsStartingAtOnceTakeNamesOfTheirOwn)
{
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_shared_images_folder/";
    test_support::NightRun run;
    // A small chip: the race is in the naming, not the read-out.
    run.simcamera = "[Simulation]\r\nSeed=3\r\n[Camera1]\r\nModel=ST-7\r\nWidth=64\r\nHeight=48\r\nHotPixels=0\r\n";
    run.environment = {{"TZ", "UTC"}};
    for (int round = 0; round < kRounds; ++round) {
        const std::string folder = root + "round" + std::to_string(round);
        fs::remove_all(folder);
        const std::string images = folder + "/images";
        fs::create_directories(images);
        const std::string night = test_support::ShortLightFrames(48, "0.01", "0.01") +
                                  "SettingsChange \"CreateNewDir\" 0\r\n"
                                  "SettingsChange SaveAlwaysIniFile 1\r\n"
                                  "SetInitialDir \"" + images + "\"\r\n"
                                  "WaitUntilTimeReached " + WholeSecondFromNow(kSecondsToStart) + "\r\n"
                                  "TakeStandardImageSync\r\n";
        const std::vector<std::string> homes = {folder + "/a", folder + "/b"};
        std::vector<pid_t> pids;
        for (const std::string& home : homes) pids.push_back(test_support::StartNight(home, night, run));
        std::vector<std::string> named;
        for (std::size_t i = 0; i < homes.size(); ++i) {
            ASSERT_GT(pids[i], 0);
            const int status = test_support::WaitForChildExit(pids[i], 1200);
            if (pids[i] > 0) {
                kill(pids[i], SIGKILL);
                waitpid(pids[i], nullptr, 0);
            }
            const std::string out = ReadText(homes[i] + "/stdout.txt");
            EXPECT_EQ(status, 0) << folder << " " << homes[i] << "\n" << ReadText(homes[i] + "/stderr.txt");
            const std::vector<std::string> own = NamedImages(out);
            EXPECT_EQ(own.size(), 1u) << homes[i] << "\n" << out;
            named.insert(named.end(), own.begin(), own.end());
        }
        const std::set<std::string> distinct(named.begin(), named.end());
        EXPECT_EQ(distinct.size(), named.size()) << folder << ": two images under one name";

        // Every image named is there, whole, with the settings file of its
        // own end; nothing else in the folder is an image.
        const std::vector<std::string> files = test_support::FitsFiles(images);
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), distinct) << folder;
        for (const std::string& file : files) {
            EXPECT_EQ(test_support::Naxis2(file), 48) << file;
            EXPECT_TRUE(fs::exists(file.substr(0, file.size() - 4) + ".ini")) << file;
#ifdef TARVELO_FITSVERIFY_EXE
            const std::string check =
                std::string(TARVELO_FITSVERIFY_EXE) + " -q " + file + " > " + folder + "/fitsverify.txt 2>&1";
            EXPECT_EQ(std::system(check.c_str()), 0) << file << ": " << ReadText(folder + "/fitsverify.txt");
#endif
        }
        // No journal or temporary file is left behind.
        for (const auto& entry : fs::directory_iterator(images)) {
            const std::string name = entry.path().filename().string();
            EXPECT_EQ(name.find("journal"), std::string::npos) << name;
            EXPECT_EQ(name.find('~'), std::string::npos) << name;
        }
    }
}

// The value a night's "ShowTestMessage2 \"LineValue\" a" told on stderr
// ("" none).
std::string LineValue(const std::string& err)
{
    const std::string mark = "LineValue , ";
    const std::size_t at = err.find(mark);
    if (at == std::string::npos) return "";
    const std::size_t from = at + mark.size();
    const std::size_t end = err.find_first_of("\r\n", from);
    std::string value = err.substr(from, end == std::string::npos ? std::string::npos : end - from);
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
}

// Five programs, each in a program folder of its own, start a drift scan
// into one images folder in the same second, the scan's file the value of
// a script line ("var a = TakeZivorOrodImage"): each program's line value,
// its stdout line, its set/lastfile.ini and the file in the folder name
// one image, its own. Rounds under
// test-output/e2e_shared_images_folder/race<N>/.
TEST(SharedImagesFolder, ProgramsStartingScansAtOnceTellTheFileTheyClaimedEverywhere)
{
    constexpr int kRaceRounds = 4;
    constexpr int kPrograms = 5;
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_shared_images_folder/";
    test_support::NightRun run;
    run.simcamera = "[Simulation]\r\nSeed=5\r\n[Camera1]\r\nModel=ST-7\r\nWidth=64\r\nHeight=48\r\nHotPixels=0\r\n";
    run.environment = {{"TZ", "UTC"}};
    for (int round = 0; round < kRaceRounds; ++round) {
        const std::string folder = root + "race" + std::to_string(round);
        fs::remove_all(folder);
        const std::string images = folder + "/images";
        fs::create_directories(images);
        const std::string night = test_support::ShortLightFrames(24, "0.05", "0.01") +
                                  "SettingsChange \"CreateNewDir\" 0\r\n"
                                  "SettingsChange SaveAlwaysIniFile 1\r\n"
                                  "SetInitialDir \"" + images + "\"\r\n"
                                  "WaitUntilTimeReached " + WholeSecondFromNow(kSecondsToStart + 1) + "\r\n"
                                  "var a = TakeZivorOrodImage\r\n"
                                  "ShowTestMessage2 \"LineValue\" a\r\n";
        std::vector<std::string> homes;
        for (int i = 0; i < kPrograms; ++i) homes.push_back(folder + "/p" + std::to_string(i));
        std::vector<pid_t> pids;
        for (const std::string& home : homes) pids.push_back(test_support::StartNight(home, night, run));
        std::set<std::string> values;
        for (std::size_t i = 0; i < homes.size(); ++i) {
            ASSERT_GT(pids[i], 0);
            const int status = test_support::WaitForChildExit(pids[i], 1200);
            if (pids[i] > 0) {
                kill(pids[i], SIGKILL);
                waitpid(pids[i], nullptr, 0);
            }
            const std::string out = ReadText(homes[i] + "/stdout.txt");
            const std::string err = ReadText(homes[i] + "/stderr.txt");
            EXPECT_EQ(status, 0) << homes[i] << "\n" << err;
            const std::string value = LineValue(err);
            const std::vector<std::string> named = NamedImages(out);
            ASSERT_EQ(named.size(), 1u) << homes[i] << "\n" << out << err;
            // The line's value, the night's stdout and the last file kept
            // name the one file this program's image took.
            EXPECT_EQ(value, named[0]) << homes[i] << "\n" << err;
            std::string last = ReadText(homes[i] + "/set/lastfile.ini");
            last = last.substr(0, last.find('\0'));
            EXPECT_EQ(last, named[0]) << homes[i];
            EXPECT_TRUE(fs::exists(named[0])) << named[0];
            EXPECT_EQ(test_support::Naxis2(named[0]), 24) << named[0];
            values.insert(value);
        }
        EXPECT_EQ(values.size(), homes.size()) << folder << ": two programs told one name";
        const std::vector<std::string> files = test_support::FitsFiles(images);
        EXPECT_EQ(std::set<std::string>(files.begin(), files.end()), values) << folder;
    }
}

} // namespace
