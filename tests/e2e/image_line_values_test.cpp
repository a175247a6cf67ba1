// An image line's value is the full path of the image file created last:
// every image command of the command table, for one image and for a series
// of three, as a command file's `var` line and as an automation client's
// call, in one run of the program on two small simulated cameras (the
// multi-camera command takes both). Each line names its images by a base
// name of its own; the value must name the file of the line's images that
// the night's stdout names last (a set of cameras: each camera's file of
// that image), and set/lastfile.ini names the last line's file. Files stay
// under test-output/e2e_image_line_values/<test>/.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "script/command_table.h"
#include "script/exe_com.h"
#include "tests/e2e/bus_night.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

using test_support::ReadText;

class ImageLineValues : public test_support::BusNight {
protected:
    ImageLineValues() : BusNight("e2e_image_line_values") {}
};

// One line that takes images: its command, how many images it asks for,
// whose line it is and the base name of its images.
struct Take {
    std::string command;
    int count;
    bool bus;
    bool multiCamera;
    std::string base;
};

// The rows of the command table that take images: timed rows of the image
// groups (their value is an image file, or the files of a set of cameras).
std::vector<std::string> ImageCommands()
{
    std::vector<std::string> names;
    for (const auto& e : script::CompiledCommandTable()) {
        const std::string group = script::CommandGroup(e.name);
        if (e.timed && (group == "images" || group == "other images" || group == "multi-camera"))
            names.push_back(e.name);
    }
    return names;
}

// The lines that take `take`'s images; a file's line keeps its value in a
// variable named after the base.
std::vector<std::string> LinesOfTake(const Take& take)
{
    return {"SetAutoGrabNumberOfImages " + std::to_string(take.count), "SetFileNameNextImage \"" + take.base + "\"",
            (take.bus ? "" : "var " + take.base + " = ") + take.command};
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// The files the night's stdout names as whole images, in its order.
std::vector<std::string> NamedImages(const std::string& out)
{
    std::vector<std::string> files;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("Image: ", 0) == 0)
            files.push_back(line.substr(7));
    return files;
}

// The files a line's value names (a set of cameras joins them by " , ").
std::set<std::string> ValueFiles(const std::string& value)
{
    std::set<std::string> files;
    std::size_t from = 0;
    for (std::size_t at; (at = value.find(" , ", from)) != std::string::npos; from = at + 3)
        files.insert(value.substr(from, at - from));
    files.insert(value.substr(from));
    return files;
}

TEST_F(ImageLineValues, EveryImageCommandGivesTheFileCreatedLastForOneImageAndASeries)
{
    const std::vector<std::string> commands = ImageCommands();
    ASSERT_FALSE(commands.empty());
    std::vector<Take> takes;
    for (const bool bus : {false, true})
        for (const int count : {1, 3})
            for (const std::string& command : commands) {
                const bool multiCamera = script::CommandGroup(command) == "multi-camera";
                char base[32];
                std::snprintf(base, sizeof base, "line%02zun%d", takes.size(), count);
                takes.push_back({command, count, bus, multiCamera, base});
            }
    auto linesOf = [&takes](bool bus, bool multiCamera) {
        std::string text;
        for (const Take& take : takes)
            if (take.bus == bus && take.multiCamera == multiCamera)
                for (const std::string& line : LinesOfTake(take))
                    text += line + "\r\n";
        return text;
    };
    std::ofstream(home_ + "/set/simcamera.ini", std::ios::binary)
        << "[Simulation]\r\nSeed=7\r\n"
           "[Camera1]\r\nModel=ST-7\r\nSerial=T1\r\nWidth=64\r\nHeight=48\r\nHotPixels=0\r\n"
           "[Camera2]\r\nModel=ST-7\r\nDevices=USB\r\nSerial=T2\r\nWidth=64\r\nHeight=48\r\nHotPixels=0\r\n";
    // The file's images of one camera, then the client's (phase 1 to 2);
    // then the cameras' set is opened and the file's images of all cameras
    // come, then the client's (phase 3), whose ExitProgram ends the night.
    std::ofstream(home_ + "/night.txt", std::ios::binary)
        << test_support::ShortLightFrames(16, "0.01", "0.05") << "SettingsChange \"CreateNewDir\" 0\r\n"
        << "SettingsChange HeightSubArray 16\r\nSetNumberLinesSpeckle 25\r\nSetExpTimeLineSpeckle 0.01\r\n"
        << "SetInitialDir \"" << home_ << "/images\"\r\n"
        << "var phase = 0\r\n"
        << linesOf(false, false) << "phase = 1\r\nwhile == phase 1\r\nWaitForSec 0.2\r\n"
        << "QuerryUSB\r\nGetHandels\r\n"
        << linesOf(false, true) << "phase = 3\r\nwhile == phase 3\r\nWaitForSec 0.2\r\n"
        // A loop on the file's last line would end with the file.
        << "SetAutoGrabNumberOfImages 1\r\n";
    LaunchProgram({"LoadCommandFile", home_ + "/night.txt"});
    // Each client first reads the variables of the file's lines before it,
    // then takes its own images.
    std::vector<std::string> calls[2];
    std::vector<std::pair<const Take*, std::size_t>> answerOf[2];
    for (const int client : {0, 1}) {
        const bool multiCamera = client == 1;
        for (const Take& take : takes)
            if (!take.bus && take.multiCamera == multiCamera) {
                answerOf[client].push_back({&take, calls[client].size()});
                calls[client].push_back(take.base);
            }
        for (const Take& take : takes)
            if (take.bus && take.multiCamera == multiCamera) {
                for (const std::string& line : LinesOfTake(take))
                    calls[client].push_back(line);
                answerOf[client].push_back({&take, calls[client].size() - 1});
            }
    }
    calls[0].push_back("phase = 2");
    calls[1].push_back("ExitProgram");
    LaunchClient(calls[0], {"stringcat phase \"\"", "1"}, "one-camera");
    LaunchClient(calls[1], {"stringcat phase \"\"", "3"}, "all-cameras");
    ASSERT_TRUE(WaitFor(home_ + "/all-cameras-done.txt", 3000));
    test_support::WaitForChildExit(program_, 300);
    const std::string err = ReadText(home_ + "/stderr.txt");
    const std::vector<std::string> named = NamedImages(ReadText(home_ + "/stdout.txt"));
    ASSERT_FALSE(named.empty()) << err;

    int series = 0;
    std::set<std::string> lastLineFiles;
    for (const int client : {0, 1}) {
        const std::vector<std::string> answers =
            Lines(client == 0 ? "one-camera.txt" : "all-cameras.txt");
        ASSERT_EQ(answers.size(), calls[client].size()) << err;
        for (const auto& [take, index] : answerOf[client]) {
            SCOPED_TRACE(take->command + (take->bus ? " over the bus, " : " in the file, ") +
                         std::to_string(take->count) + " images, " + take->base);
            // The line's images, and of them the one created last: the
            // greatest name (a series counts on in its names), in each
            // camera's folder.
            std::vector<std::string> images;
            for (const std::string& file : named)
                if (FileName(file).rfind(take->base, 0) == 0)
                    images.push_back(file);
            ASSERT_FALSE(images.empty()) << err;
            std::string last;
            for (const std::string& file : images)
                last = std::max(last, FileName(file));
            std::set<std::string> expected;
            for (const std::string& file : images)
                if (FileName(file) == last)
                    expected.insert(file);
            if (take->count > 1 && images.size() > expected.size())
                ++series;
            EXPECT_EQ(ValueFiles(answers[index]), expected) << answers[index];
            for (const std::string& file : expected)
                EXPECT_EQ(file.front(), '/') << file;
            lastLineFiles = expected;
        }
    }
    // The series were taken (a value of one image could not be told from
    // the first image's otherwise).
    EXPECT_GE(series, 2);
    std::string last = ReadText(home_ + "/set/lastfile.ini");
    last = last.substr(0, last.find('\0'));
    EXPECT_EQ(lastLineFiles.count(last), 1u) << last;
}

} // namespace
