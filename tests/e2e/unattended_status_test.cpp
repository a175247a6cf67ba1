// The exit status of an unattended night, run by the built program as a
// child process (as cron runs `tarvelo LoadCommandFile night.txt`): 0 when
// the file ran to its end, 1 when a line failed or stopped the file, 128 + n
// when signal n stopped it; the last line on stderr says which line and why.
// All cases run at once, each in a program folder of its own under
// test-output/e2e_unattended_status/<case>/.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;

using test_support::LastLine;
using test_support::Naxis2;
using test_support::Replaced;
std::string Read(const std::string& path) { return test_support::ReadText(path); }
std::vector<std::string> Images(const std::string& folder) { return test_support::FitsFiles(folder); }

// FITS light frames: scans of `lines` lines 50 ms apart, standard images of
// 600 s (ten lines).
std::string ShortImages(int lines)
{
    return test_support::ShortLightFrames(lines, "0.05", "600");
}

struct Case {
    const char* name;
    // The command file; {FILE} stands for its path, {HOME} for the program
    // folder. Without a file the command line names one that is missing.
    std::string file;
    int status;
    // The last line on stderr ({FILE} as above); "" for a run that ends
    // with no "Command file" line at all.
    std::string lastLine;
    // A signal is sent once `ready` says the moment has come (0: none).
    int signal = 0;
    std::function<bool(const std::string& home)> ready = {};
    // What stdout must hold, "" for nothing to check.
    std::string out = "";
    // set/simcamera.ini of the run ("" none: the default camera).
    std::string simcamera = "";
    // The most bytes a file of the run may hold (0: no limit): a disk that
    // fills up, for this run only.
    long fileBytes = 0;
};

// (Its file grows beside its name until its end.)
bool ScanHasLines(const std::string& home)
{
    for (const std::string& image : test_support::ImagesBegun(home + "/images"))
        if (Naxis2(test_support::FileHolding(image)) > 0)
            return true;
    return false;
}

bool ExposureRuns(const std::string& home) { return !test_support::ImagesBegun(home + "/images").empty(); }

bool SaidWaiting(const std::string& home) { return Read(home + "/stderr.txt").find("waiting") != std::string::npos; }

// The program has started and tried its bus name (the tests give it none);
// 2.5 s later its start-up measures the clock of its fresh folder, for
// seconds, before the file's first line. The signal comes 3.5 s after the
// bus line, so most often during the measurement; a signal before it must
// end the run the same way.
struct DuringTheStart {
    std::shared_ptr<std::chrono::steady_clock::time_point> seen = std::make_shared<std::chrono::steady_clock::time_point>();
    bool operator()(const std::string& home) const
    {
        if (*seen == std::chrono::steady_clock::time_point()) {
            if (Read(home + "/stderr.txt").find("Automation server") != std::string::npos)
                *seen = std::chrono::steady_clock::now();
            return false;
        }
        return std::chrono::steady_clock::now() - *seen > std::chrono::milliseconds(3500);
    }
};

class UnattendedStatus : public ::testing::Test {
protected:
    struct Run {
        const Case* c;
        std::string home;
        std::string file;
        pid_t pid = -1;
        int status = -1;
        bool signalled = false;
    };

    void TearDown() override
    {
        for (Run& run : runs_)
            if (run.pid > 0) {
                kill(run.pid, SIGKILL);
                waitpid(run.pid, nullptr, 0);
            }
    }

    void Launch(Run& run)
    {
        test_support::NightRun night;
        night.simcamera = run.c->simcamera;
        night.fileBytes = run.c->fileBytes;
        // A regular file where a folder of images is asked for.
        night.files = {{"blocker", "not a folder\n"}};
        night.withCommandFile = !run.c->file.empty();
        night.commandFile = night.withCommandFile ? "night.txt" : "no_such_night.txt";
        run.file = run.home + "/" + night.commandFile;
        run.pid = test_support::StartNight(
            run.home, Replaced(Replaced(run.c->file, "{FILE}", run.file), "{HOME}", run.home), night);
        ASSERT_GE(run.pid, 0);
    }

    std::vector<Run> runs_;
};

TEST_F(UnattendedStatus, EachRunEndsWithTheStatusAndLastLineOfWhatHappened)
{
    const std::string scanLoop = ShortImages(600) +
                                 "var i = 0\r\n"
                                 "while < i 20\r\n"
                                 "{\r\n"
                                 "++ i\r\n"
                                 "TakeZivorOrodImage\r\n"  // line 15
                                 "}\r\n";
    const std::vector<Case> cases = {
        {"RanToItsEnd", "nop\r\n\r\nvar a = 1\r\n", 0, ""},
        {"AScanWithoutItsFolder",
         "SetInitialDir \"{HOME}/blocker/images\"\r\n" + ShortImages(20) +
             "var i = 0\r\nwhile < i 2\r\n{\r\n++ i\r\nTakeZivorOrodImage\r\n}\r\n",
         1, "Command file ended with 2 failed lines, the first: TakeZivorOrodImage, line 16 of {FILE}: no image was taken: Can not create File {HOME}/blocker/images/*"},
        {"ASetPointTheCoolerCannotReach", "ChangeTemperatureSetPoint 1e9\r\nChangeTemperatureSetPoint -300\r\n", 1,
         "Command file ended with 2 failed lines, the first: ChangeTemperatureSetPoint, line 1 of {FILE}: argument 1, the "
         "set point \"1e9\" lies outside its domain: a real number from -100 to 50 degrees C, nothing was changed"},
        {"NoSuchFilterSlot", "nop\r\nSetFilterCFW_10_1 99\r\n", 1,
         "Command file ended with 1 failed line, the first: SetFilterCFW_10_1, line 2 of {FILE}: argument 1, the filter "
         "slot \"99\" lies outside its domain: a whole number from 1 to 10, nothing was changed"},
        {"NoSuchSetting", "SettingsChange NumberOfLinesToReed 400\r\n", 1,
         "Command file ended with 1 failed line, the first: SettingsChange, line 1 of {FILE}: there is no setting "
         "NumberOfLinesToReed, nothing changed"},
        {"AnExposureThatIsNoNumber", "SetExposureTimeStandardImage soon\r\n", 1,
         "Command file ended with 1 failed line, the first: SetExposureTimeStandardImage, line 1 of {FILE}: argument 1, "
         "the exposure time \"soon\" lies outside its domain: a real number from 0.001 to 86000 s, nothing was "
         "changed"},
        {"AWaitThatIsNoNumber", "WaitForSec soon\r\n", 1,
         "Command file ended with 1 failed line, the first: WaitForSec, line 1 of {FILE}: argument 1, the seconds to "
         "wait \"soon\" lies outside its domain: a real number from 0 to 2592000 s, nothing was changed"},
        {"ValuesOutsideWhatTheCameraTakes", "SetExposureTimeStandardImage -5\r\nSetNumberOfLines 0\r\n", 1,
         "Command file ended with 2 failed lines, the first: SetExposureTimeStandardImage, line 1 of {FILE}: argument 1, "
         "the exposure time \"-5\" lies outside its domain: a real number from 0.001 to 86000 s, nothing was "
         "changed"},
        // The camera refuses: a filter wheel that does not move (the CFW-8
        // the simulated camera drives has no CFW-L), a set point far below
        // what a cooler reaches from the ambient temperature.
        {"DevicesThatDoNotDoIt", "SetFilterCFWL_Red\r\nChangeTemperatureSetPoint -80\r\n", 1,
         "Command file ended with 2 failed lines, the first: SetFilterCFWL_Red, line 1 of {FILE}: the filter Red is "
         "not in the light path: Select filter command failed!, the filter is unknown"},
        // The settings the night changed cannot be saved at its end (a full
        // disk): named with the file and why, and the night is not done.
        {"ASettingsSaveThatFailsAtExit", "SettingsChange FocalLength 1234\r\n", 1,
         "Can not save {HOME}/set/MainTempSett.ini at exit: *", 0, {}, "No image was taken.", "", 4096},
        // Every way an image ends: whole, a full disk, a lost camera link (a
        // signal and Esc below). Each image has its stdout line; only a
        // whole night ends with 0.
        {"AScanAndAStareWhole", test_support::ShortLightFrames(40, "0.01", "0.1") +
                                     "TakeZivorOrodImage\r\nTakeStandardImageSync\r\n",
         0, "", 0, {}, "Image: "},
        // A whole image whose copy to the second folder cannot be made (a
        // file stands where the folder would be): the image is kept and
        // named, the line that took it fails.
        {"AStareWhoseCopyCannotBeMade",
         test_support::ShortLightFrames(40, "0.005", "0.1") +
             "SettingsChange CopyFiles 1\r\nSettingsChange \"CreateNewDir\" 0\r\n"
             "SettingsChange PathTo \"{HOME}/blocker/second\"\r\nTakeStandardImageSync\r\n",
         1, "Command file ended with 1 failed line, the first: TakeStandardImageSync, line 14 of {FILE}: the image *", 0,
         {}, "Image: "},
        {"AScanCutByAFullDisk", test_support::ShortLightFrames(1000, "0.01", "0.1") + "TakeZivorOrodImage\r\n", 1,
         "Command file ended with 1 failed line, the first: TakeZivorOrodImage, line 11 of {FILE}: the image *", 0, {},
         "Image (stopped at ", "", 400000},
        {"AStareCutByAFullDisk", test_support::ShortLightFrames(40, "0.005", "0.1") + "TakeStandardImageSync\r\n", 1,
         "Command file ended with 1 failed line, the first: TakeStandardImageSync, line 11 of {FILE}: the image *", 0,
         {}, "Image (stopped at ", "", 300000},
        {"AScanWhoseCameraLinkIsLost", test_support::ShortLightFrames(2000, "0.01", "0.1") + "TakeZivorOrodImage\r\n",
         1, "Command file ended with 1 failed line, the first: TakeZivorOrodImage, line 11 of {FILE}: the image *", 0,
         {}, "Image (stopped at ", "[Fault1]\r\nKind=LinkLost\r\nCall=1500\r\nCamera=0\r\n"},
        {"LoadingAMissingFile", "LoadComFile \"{HOME}/none.txt\"\r\n", 1,
         "Command file ended with 1 failed line, the first: Error, command file not found: {HOME}/none.txt in line 1 "
         "of {FILE}"},
        {"ReturnWithoutGosub", "returnfromgosub\r\n", 1,
         "Command file ended with 1 failed line, the first: Error, returnfromgosub without gosub in line 1 of {FILE}, "
         "proceed with next line"},
        {"AnImpossibleTime", "WaitUntilTimeReached 25:61:99\r\n", 1,
         "Command file ended with 1 failed line, the first: WaitUntilTimeReached, line 1 of {FILE}: argument 1, the time "
         "\"25:61:99\" lies outside its domain: a time of day hh:mm:ss or hh:mm:ss.hh, nothing was changed"},
        {"AnImpossibleDate", "WaitUntilDateTimeReached \"13/45/26\" \"01:00:00\"\r\n", 1,
         "Command file ended with 1 failed line, the first: WaitUntilDateTimeReached, line 1 of {FILE}: argument 1, the "
         "date \"13/45/26\" lies outside its domain: a date mm/dd/yy or mm/dd/yyyy, or \"\" for today, nothing was "
         "changed"},
        // A value that is there but sets another outside its domain: the
        // line time of a declination at the pole, of a micrometre of focal
        // length; an empty text is no line time.
        {"ValuesThatSetOthersOutsideTheirDomains",
         "SetDeclinationAndCalcSecPerLine 90\r\nSetFocalLengthAndCalcSecPerLine 0.001\r\nSetSecPerLine \"\"\r\n", 1,
         "Command file ended with 3 failed lines, the first: SetDeclinationAndCalcSecPerLine, line 1 of {FILE}: "
         "argument 1, the declination \"90\" lies outside its domain: a real number from -89.9 to 89.9 degrees, "
         "nothing was changed"},
        // A line time the camera cannot read (its 765-pixel line takes
        // 7.9 ms): the scan and the partial TDI image are refused before
        // they start, naming the value and what the camera can read; no
        // file is made.
        {"ALineTimeTheCameraCannotRead",
         test_support::ShortLightFrames(40, "0.002", "0.1") + "TakeZivorOrodImage\r\nTakePartialTDIImage\r\n", 1,
         "Command file ended with 2 failed lines, the first: TakeZivorOrodImage, line 11 of {FILE}: no image was "
         "taken: The seconds per line 0.002 lie outside what the camera can read: at least 0.00787 s, the time it "
         "takes to read one line",
         0, {}, "No image was taken."},
        // Built-ins and jumps whose work did not happen fail their lines:
        // the night goes on and ends with each counted.
        {"BuiltinsAndJumpsThatDidNotHappen",
         "goto nowhere:\r\ngosub nowhere:\r\nDeleteFile \"{HOME}/none.txt\"\r\n"
         "RenameFile \"{HOME}/none.txt\" \"{HOME}/b.txt\"\r\nCopyFile \"{HOME}/blocker\" \"{HOME}/none.txt\"\r\n"
         "ChangeDir \"{HOME}/nowhere\"\r\nsystem \"no-such-command-of-tarvelo\"\r\nList l\r\n"
         "l LoadFromFile \"no_such_list.txt\"\r\nl SaveToFile \"{HOME}/nowhere/l.txt\"\r\n"
         "MessagesSaveToFile \"{HOME}/nowhere/m.txt\"\r\nErrorsSaveToFile \"{HOME}/nowhere/e.txt\"\r\n"
         "ForceDirectories NULL\r\nWaitForRA 10\r\nWaitRa_Sync1 10\r\n",
         1, "Command file ended with 14 failed lines, the first: Error at line number 1 of {FILE}   *"},
        {"RunawayGosub", "nop\r\ndeeper:\r\ngosub deeper:\r\n", 1,
         "Command file stopped: Error, gosub nested deeper than 5000 levels (a subroutine that never returns?) in line "
         "3 of {FILE}"},
        {"AMissingCommandFile", "", 1, "Command file stopped: Error, command file not found: {FILE}"},
        {"SIGTERMDuringTheStart", "WaitForSec 600\r\n", 128 + SIGTERM, "Command file stopped: SIGTERM before line 1",
         SIGTERM, DuringTheStart(), "No image was taken."},
        {"SIGTERMDuringAScan", scanLoop, 128 + SIGTERM, "Command file stopped: SIGTERM in line 15 of {FILE}",
         SIGTERM, ScanHasLines, "Image (stopped at "},
        {"SIGINTDuringAWait", "ShowTestMessage1 waiting\r\nWaitForSec 600\r\nnop\r\n", 128 + SIGINT,
         "Command file stopped: SIGINT in line 2 of {FILE}", SIGINT, SaidWaiting, "No image was taken."},
        {"SIGTERMDuringAStareExposure", ShortImages(20) + "TakeStandardImage\r\nTakeStandardImage\r\n", 128 + SIGTERM,
         "Command file stopped: SIGTERM in line 11 of {FILE}", SIGTERM, ExposureRuns, "Image: "},
    };
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_unattended_status/";
    runs_.resize(cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        runs_[i].c = &cases[i];
        runs_[i].home = root + cases[i].name;
        Launch(runs_[i]);
    }
    // Each run ends (or gets its signal once its moment has come) well
    // within the bound; a wait that never ends fails here.
    for (int tenth = 0; tenth < 3000; ++tenth) {
        bool running = false;
        for (Run& run : runs_) {
            if (run.pid < 0)
                continue;
            if (run.c->signal != 0 && !run.signalled && run.c->ready(run.home)) {
                ASSERT_EQ(kill(run.pid, run.c->signal), 0);
                run.signalled = true;
            }
            run.status = test_support::WaitForChildExit(run.pid, 1);
            running = running || run.pid > 0;
        }
        if (!running)
            break;
    }
    for (const Run& run : runs_) {
        const Case& c = *run.c;
        const std::string err = Read(run.home + "/stderr.txt");
        const std::string out = Read(run.home + "/stdout.txt");
        EXPECT_EQ(run.status, c.status) << c.name << "\n" << err;
        const std::string lastLine = Replaced(Replaced(c.lastLine, "{FILE}", run.file), "{HOME}", run.home);
        if (c.lastLine.empty())
            EXPECT_EQ(err.find("Command file"), std::string::npos) << c.name << "\n" << err;
        else if (lastLine.back() == '*')  // the rest names a file of the run
            EXPECT_EQ(LastLine(err).rfind(lastLine.substr(0, lastLine.size() - 1), 0), 0u) << c.name << "\n" << err;
        else
            EXPECT_EQ(LastLine(err), lastLine) << c.name;
        // A blank line of a command file is no warning.
        EXPECT_EQ(err.find("Warning , one Parameter"), std::string::npos) << c.name << "\n" << err;
        // Every image file of the night has its stdout line; a cut one says
        // how many lines the file holds.
        for (const std::string& image : Images(run.home + "/images")) {
            const size_t at = out.find("): " + image + "\n") != std::string::npos ? out.find("): " + image + "\n")
                                                                                  : out.find("Image: " + image + "\n");
            EXPECT_NE(at, std::string::npos) << c.name << ": " << image << " is not named\n" << out;
            const size_t line = out.rfind('\n', at) == std::string::npos ? 0 : out.rfind('\n', at) + 1;
            const std::string named = out.substr(line, at - line);
            if (named.rfind("Image (stopped at ", 0) == 0) {
                EXPECT_EQ(std::atoi(named.c_str() + std::string("Image (stopped at ").size()), Naxis2(image))
                    << c.name << ": " << named;
            }
        }
        // A stop is said once, a normal end is no error, and Qt's notes on
        // what the offscreen platform cannot do stay away.
        if (c.lastLine.rfind("Command file stopped: ", 0) == 0) {
            const std::string reason = LastLine(err).substr(LastLine(err).find(": ") + 2);
            EXPECT_EQ(err.find(reason), err.rfind(reason)) << c.name << "\n" << err;
        }
        EXPECT_EQ(err.find("end of command file reached"), std::string::npos) << c.name << "\n" << err;
        EXPECT_EQ(err.find("This plugin does not support"), std::string::npos) << c.name;
        EXPECT_EQ(err.find("command//"), std::string::npos) << c.name << "\n" << err;
        if (!c.out.empty())
            EXPECT_EQ(out.rfind(c.out, 0), 0u) << c.name << ": " << out;
    }
    // The stopped scan's file holds the lines read, and says so; the stopped
    // exposure's file holds every line of the chip, never none.
    for (const Run& run : runs_) {
        const std::string name = run.c->name;
        if (name == "SIGTERMDuringAScan") {
            const std::vector<std::string> images = Images(run.home + "/images");
            ASSERT_EQ(images.size(), 1u);
            const int lines = Naxis2(images[0]);
            EXPECT_GT(lines, 0);
            EXPECT_LT(lines, 600);
            EXPECT_EQ(Read(run.home + "/stdout.txt"),
                      "Image (stopped at " + std::to_string(lines) +
                          " of 600 lines: stopped on request (Esc, a stop button or a signal)): " + images[0] + "\n");
        }
        if (name == "AStareWhoseCopyCannotBeMade") {
            const std::vector<std::string> images = Images(run.home + "/images");
            ASSERT_EQ(images.size(), 1u);
            EXPECT_EQ(Read(run.home + "/stdout.txt"), "Image: " + images[0] + "\n");
            EXPECT_EQ(LastLine(Read(run.home + "/stderr.txt")),
                      "Command file ended with 1 failed line, the first: TakeStandardImageSync, line 14 of " + run.file +
                          ": the image " + images[0] + " is kept, but its copy to the second folder " + run.home +
                          "/blocker/second was not made");
        }
        if (name == "SIGTERMDuringAStareExposure") {
            const std::vector<std::string> images = Images(run.home + "/images");
            ASSERT_EQ(images.size(), 1u);
            EXPECT_GT(Naxis2(images[0]), 0) << images[0];
            EXPECT_EQ(Read(run.home + "/stdout.txt"), "Image: " + images[0] + "\n");
        }
    }
}

} // namespace
