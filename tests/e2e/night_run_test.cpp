// Unattended nights, run by the built program as a child process on its own
// program folder: timed image commands let the script go on only once their
// image has ended, a signal ends the script before the image and the image
// before the program, and a signal ends the program at any moment of its
// start. Files stay under test-output/e2e_night/<test>/.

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
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) { return test_support::ReadText(path); }

// The settings of a short FITS light frame: scans of `lines` lines 20 ms
// apart, standard images of 0.2 s.
std::string ShortImages(int lines, const char* secPerLine = "0.02")
{
    return test_support::ShortLightFrames(lines, secPerLine, "0.2");
}

class NightRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/e2e_night/" + info->name();
        fs::remove_all(home_);
        fs::create_directories(home_ + "/config");
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // Installed before: these runs are about the night, not the first start.
    void Installed() { std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n"; }

    // Starts the program unattended, on the command file when one is given.
    void Launch(const std::string& commandFile)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0)
            return;
        test_support::PrepareUnattendedChild(home_);
        if (!freopen((home_ + "/stdout.txt").c_str(), "w", stdout))
            _exit(126);
        std::vector<std::string> args = {TARVELO_EXE, "--home", home_};
        if (!commandFile.empty()) {
            args.push_back("LoadCommandFile");
            args.push_back(commandFile);
        }
        std::vector<char*> argv = test_support::ArgumentVector(args);
        execv(argv[0], argv.data());
        _exit(127);
    }

    std::string CommandFile(const std::string& text)
    {
        const std::string file = home_ + "/night.txt";
        std::ofstream(file, std::ios::binary) << text;
        return file;
    }

    // The image files (.fit) the program wrote under images/.
    std::vector<std::string> Images() const { return test_support::FitsFiles(home_ + "/images"); }

    static int Naxis2(const std::string& path) { return test_support::Naxis2(path); }

    std::string Err() const { return Read(home_ + "/stderr.txt"); }

    std::string home_;
    pid_t pid_ = -1;
};

// Each timed exposure ends before the next line starts: three lines give
// three images, each its own file.
TEST_F(NightRun, ThreeStandardImageLinesGiveThreeImages)
{
    Installed();
    Launch(CommandFile(ShortImages(20) +
                       "var a = TakeStandardImage\r\n"
                       "var b = TakeStandardImage\r\n"
                       "var c = TakeStandardImage\r\n"
                       "ShowTestMessage4 \"taken:\" a b c\r\n"
                       "ExitProgram\r\n"));
    ASSERT_EQ(test_support::WaitForChildExit(pid_, 1800), 0) << Err();
    const std::string err = Err();
    EXPECT_EQ(err.find("no image was taken"), std::string::npos) << err;
    EXPECT_EQ(err.find("An image is being taken"), std::string::npos) << err;
    const std::vector<std::string> images = Images();
    ASSERT_EQ(images.size(), 3u) << err;
    // Each line returned its own image's path.
    for (const std::string& image : images) {
        EXPECT_NE(err.find(image), std::string::npos) << image << " in\n" << err;
        EXPECT_GT(Naxis2(image), 0) << image;
    }
}

// A loop of a scan and a standard image: every command takes its image.
TEST_F(NightRun, ALoopOfAScanAndAStandardImageWritesEveryImage)
{
    Installed();
    Launch(CommandFile(ShortImages(60) +
                       "var i = 0\r\n"
                       "while < i 3\r\n"
                       "{\r\n"
                       "++ i\r\n"
                       "TakeZivorOrodImage\r\n"
                       "TakeStandardImage\r\n"
                       "}\r\n"
                       "ExitProgram\r\n"));
    ASSERT_EQ(test_support::WaitForChildExit(pid_, 3000), 0) << Err();
    const std::string err = Err();
    EXPECT_EQ(err.find("no image was taken"), std::string::npos) << err;
    const std::vector<std::string> images = Images();
    EXPECT_EQ(images.size(), 6u) << err;
    for (const std::string& image : images)
        EXPECT_GT(Naxis2(image), 0) << image;
}

// SIGTERM during the first scan of a loop of twenty: the loop ends, then
// the scan (its file whole, with the lines read), then the program. No
// later scan starts.
TEST_F(NightRun, ASignalDuringALoopOfScansEndsTheLoopTheImageAndTheProgram)
{
    Installed();
    Launch(CommandFile(ShortImages(600, "0.05") +
                       "var i = 0\r\n"
                       "while < i 20\r\n"
                       "{\r\n"
                       "++ i\r\n"
                       "TakeZivorOrodImage\r\n"
                       "}\r\n"
                       "ExitProgram\r\n"));
    // The signal comes once the first scan has stored lines.
    std::string first;
    for (int i = 0; i < 1800 && first.empty(); ++i) {
        // Its file grows beside its name until its end.
        for (const std::string& image : test_support::ImagesBegun(home_ + "/images"))
            if (Naxis2(test_support::FileHolding(image)) > 0)
                first = image;
        if (first.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(first.empty()) << Err();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    // The file was stopped before its end: the status says by which signal.
    EXPECT_EQ(test_support::WaitForChildExit(pid_, 600), 128 + SIGTERM) << Err();
    const std::vector<std::string> images = Images();
    ASSERT_EQ(images.size(), 1u) << Err();
    EXPECT_GT(Naxis2(first), 0);
    EXPECT_LT(Naxis2(first), 600);
    EXPECT_EQ(Err().find("Driver not open"), std::string::npos) << Err();
}

// SIGTERM during a long timed exposure: the exposure ends as its Stop button
// ends it, the image is stored, the next line never starts.
TEST_F(NightRun, ASignalDuringALongExposureEndsItAndTheProgram)
{
    Installed();
    Launch(CommandFile(ShortImages(20) +
                       "SettingsChange ExposureTimeStandardImage 600\r\n"
                       "TakeStandardImage\r\n"
                       "TakeStandardImage\r\n"
                       "ExitProgram\r\n"));
    std::vector<std::string> images;
    for (int i = 0; i < 1800 && images.empty(); ++i) {
        images = test_support::ImagesBegun(home_ + "/images");
        if (images.empty())
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(images.size(), 1u) << Err();
    ASSERT_EQ(kill(pid_, SIGTERM), 0);
    // Far less than the ten minutes of the exposure.
    EXPECT_EQ(test_support::WaitForChildExit(pid_, 1200), 128 + SIGTERM) << Err();
    EXPECT_EQ(Images().size(), 1u);
    EXPECT_TRUE(fs::exists(images[0].substr(0, images[0].size() - 4) + ".ini"));
    // The chip was read as the Stop button reads it: never a file without lines.
    EXPECT_GT(Naxis2(images[0]), 0);
}

// A signal at any moment of a first start (first-start questions, clock
// measurement, start-up timers) ends the program in order.
TEST_F(NightRun, ASignalAtAnyMomentOfTheStartEndsTheProgram)
{
    for (const int delayMs : {100, 400, 800, 1500, 3000, 6000}) {
        fs::remove_all(home_ + "/set");
        fs::remove(home_ + "/t1.ini");
        Launch("");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ASSERT_EQ(kill(pid_, SIGTERM), 0);
        const int status = test_support::WaitForChildExit(pid_, 900);
        // Before its handler is installed the default action ends it.
        EXPECT_TRUE(status == 0 || status == 128 + SIGTERM) << delayMs << " ms: " << status << "\n" << Err();
        // Ended in order: the message log says so.
        if (status == 0)
            EXPECT_NE(Read(home_ + "/set/ProgramMessage.ini").find("\n Exit   : "), std::string::npos) << delayMs;
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
}

} // namespace
