// A second signal while an image is taken ends the program at once: the
// image file it leaves still passes fitsverify, and it is named (the stdout
// line of an image that ended, or the at-once end's stderr line beside its
// journals), and the next start recovers and names an image left to its
// journals (one that kept no line is named as not taken, and goes). The
// program runs its command
// file in a child process on the simulated camera; the first SIGTERM comes
// some seconds after the image file appears, the second 0.1 s later. Files
// stay under test-output/e2e_second_signal/<case>/.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "imagefiles/header_rewrite.h"
#include "tests/e2e/child_process.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

using test_support::FileHolding;
using test_support::ImagesBegun;

// The program running the command file `file`; its stdout and stderr in
// `home`.
pid_t Start(const std::string& home, const std::string& file)
{
    const pid_t pid = fork();
    if (pid == 0) {
        test_support::PrepareUnattendedChild(home);
        if (!freopen((home + "/stdout.txt").c_str(), "w", stdout)) _exit(126);
        std::vector<std::string> args = {TARVELO_EXE, "--home", home, "LoadCommandFile", file};
        std::vector<char*> argv = test_support::ArgumentVector(args);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

struct Case {
    const char* name;
    std::string file;  // the command file
    int secondsAfterFile;
    // set/simcamera.ini ("" the default camera).
    std::string simcamera = "";
    // The seconds count from the first lines in an image file, not from
    // the file (a stare's exposure comes first).
    bool afterLines = false;
};

// The lines an end at once said it kept of `image` ("Tarvelo: <image> keeps
// N lines"), or a start's recovery found in it ("<image>, N lines in the
// file"); -1 when the text does not say.
int LinesSaid(const std::string& text, const std::string& mark)
{
    const std::size_t at = text.find(mark);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + mark.size());
}

// True once an image file under `folder` holds more than its header.
bool LinesInAFile(const std::string& folder)
{
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
        if ((it->path().extension() == ".fit" || IsGrowingFileName(it->path().string())) &&
            it->is_regular_file(ec) && it->file_size(ec) > 3 * 2880)
            return true;
    return false;
}

// A chip of 2000 rows, read long enough for a signal to meet its lines; two
// of them for the image of all cameras.
std::string LongChips(int cameras)
{
    std::string text = "[Simulation]\r\nSeed=11\r\n";
    for (int i = 1; i <= cameras; ++i)
        text += "[Camera" + std::to_string(i) + "]\r\nModel=ST-7\r\nSerial=S" + std::to_string(i) +
                "\r\nHeight=2000\r\nHotPixels=0\r\n" + (i > 1 ? "Devices=USB\r\n" : "");
    return text;
}

TEST(SecondSignal, EveryImageKindEndedAtOnceLeavesAFitsFileThatIsNamed)
{
    const Case cases[] = {
        {"Stare", test_support::ShortLightFrames(40, "0.005", "30") + "TakeStandardImageSync\r\n", 4},
        {"Scan", test_support::ShortLightFrames(600, "0.05", "1") + "TakeZivorOrodImage\r\n", 3},
        // Its lines kept in memory, written a few times a second.
        {"Speckle",
         test_support::ShortLightFrames(600, "0.05", "1") +
             "SetHeightSubArray 10\r\nSetExpTimeLineSpeckle 0.01\r\nSetNumberLinesSpeckle 3000\r\n"
             "SetStoreSpeckleToMem 1\r\n"
             "TakeSpeckleImage\r\n",
         3},
        // Its chip read line by line after the exposure, the header counting
        // the lines a few times a second.
        {"StareReading",
         test_support::ShortLightFrames(2000, "0.01", "0.5") + "SettingsChange PlanetaryModeYesNo 0\r\n"
                                                                "TakeStandardImageSync\r\n",
         1, LongChips(1), true},
        // Its lines written to disk frame by frame.
        {"SpeckleToDisk",
         test_support::ShortLightFrames(600, "0.05", "1") +
             "SetHeightSubArray 10\r\nSetExpTimeLineSpeckle 0.01\r\nSetNumberLinesSpeckle 3000\r\n"
             "SetStoreSpeckleToMem 0\r\n"
             "TakeSpeckleImage\r\n",
         3},
        {"AllCameras",
         test_support::ShortLightFrames(2000, "0.01", "0.5") + "SettingsChange PlanetaryModeYesNo 0\r\n"
                                                                "QuerryUSB\r\nGetHandels\r\nTakeMultiCameraImage\r\n",
         1, LongChips(2), true},
    };
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_second_signal/";
    for (const Case& c : cases) {
        const std::string home = root + c.name;
        fs::remove_all(home);
        fs::create_directories(home + "/config");
        std::ofstream(home + "/t1.ini") << "[Tarvelo]\n";
        if (!c.simcamera.empty()) {
            fs::create_directories(home + "/set");
            std::ofstream(home + "/set/simcamera.ini", std::ios::binary) << c.simcamera;
        }
        const std::string file = home + "/night.txt";
        std::ofstream(file, std::ios::binary) << c.file;
        pid_t pid = Start(home, file);
        bool appeared = false;
        for (int tenth = 0; tenth < 1200 && !appeared; ++tenth) {
            appeared = c.afterLines ? LinesInAFile(home + "/images") : !ImagesBegun(home + "/images").empty();
            if (!appeared) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!appeared) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            FAIL() << c.name << ": no image file\n" << Read(home + "/stderr.txt");
        }
        std::this_thread::sleep_for(std::chrono::seconds(c.secondsAfterFile));
        ASSERT_EQ(kill(pid, SIGTERM), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        kill(pid, SIGTERM);  // the program may have ended already
        const int status = test_support::WaitForChildExit(pid, 1200);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        const std::string err = Read(home + "/stderr.txt");
        const std::string out = Read(home + "/stdout.txt");
        EXPECT_NE(status, -1) << c.name << "\n" << err;
        // Every image as the ended program left it (an image of all cameras
        // leaves one per camera; one start recovers them all).
        const std::vector<std::string> images = ImagesBegun(home + "/images");
        std::vector<std::string> journaled;
        for (const std::string& image : images) {
#ifdef TARVELO_FITSVERIFY_EXE
            const std::string check =
                std::string(TARVELO_FITSVERIFY_EXE) + " -q " + FileHolding(image) + " > " + home + "/fitsverify.txt 2>&1";
            EXPECT_EQ(std::system(check.c_str()), 0) << c.name << ": " << image << Read(home + "/fitsverify.txt") << err;
#endif
            const std::string base = image.substr(0, image.size() - 4);
            // Its stdout line, or a stderr line of its end (a stopped image
            // ended whole before the second signal came).
            const bool ended = out.find(image + "\n") != std::string::npos || err.find(image + " is not whole") != std::string::npos;
            const bool keptAtOnce = err.find("Tarvelo: " + image + " keeps ") != std::string::npos;
            const bool journal = fs::exists(base + ".tsf.journal");
            // Ended at once in the middle of its end, an image is left to
            // its journal.
            EXPECT_TRUE(ended || keptAtOnce || journal) << c.name << ": " << image << " is not named\n" << out << err;
            if (keptAtOnce) EXPECT_TRUE(journal) << c.name << ": " << image;
            if (journal) journaled.push_back(image);
        }
        if (journaled.empty()) continue;
        // The next start recovers and names them.
        const std::string idle = home + "/idle.txt";
        std::ofstream(idle, std::ios::binary) << "nop\r\n";
        pid_t next = Start(home, idle);
        ASSERT_GE(next, 0);
        EXPECT_EQ(test_support::WaitForChildExit(next, 1200), 0) << c.name << Read(home + "/stderr.txt");
        if (next > 0) {
            kill(next, SIGKILL);
            waitpid(next, nullptr, 0);
        }
        const std::string recovered = Read(home + "/stderr.txt");
        for (const std::string& image : journaled) {
            const std::string base = image.substr(0, image.size() - 4);
            const int kept = LinesSaid(err, "Tarvelo: " + image + " keeps ");
            if (kept == 0) {
                // Ended before its first line (a stare in its exposure): no
                // image. The next start names it so and leaves no file of
                // no line.
                EXPECT_NE(recovered.find(" Image not taken, the program ended before its first line was stored: " +
                                         image + " "),
                          std::string::npos)
                    << c.name << ": the next start does not name " << image << "\n" << recovered;
                EXPECT_FALSE(fs::exists(image)) << c.name << ": " << image;
                EXPECT_FALSE(fs::exists(GrowingFileName(image))) << c.name << ": " << image;
                EXPECT_FALSE(fs::exists(base + ".tsf.journal")) << c.name << ": " << image;
                continue;
            }
            EXPECT_NE(recovered.find(image + ", "), std::string::npos)
                << c.name << ": the next start does not name " << image << "\n" << recovered;
            // What the end at once said it kept is what the next start finds.
            if (kept >= 0)
                EXPECT_EQ(LinesSaid(recovered, image + ", "), kept) << c.name << ": " << image << "\n" << err << recovered;
            EXPECT_FALSE(fs::exists(base + ".tsf.journal")) << c.name << ": " << image;
#ifdef TARVELO_FITSVERIFY_EXE
            const std::string check =
                std::string(TARVELO_FITSVERIFY_EXE) + " -q " + image + " > " + home + "/fitsverify.txt 2>&1";
            EXPECT_EQ(std::system(check.c_str()), 0) << c.name << ": " << Read(home + "/fitsverify.txt");
#endif
        }
        // No empty file is left under an image's name, nor a file growing
        // beside it.
        for (const std::string& image : ImagesBegun(home + "/images")) {
            EXPECT_FALSE(fs::exists(GrowingFileName(image))) << c.name << ": " << image;
            std::error_code ec;
            EXPECT_GT(fs::file_size(image, ec), 0u) << c.name << ": " << image;
        }
    }
}

} // namespace
