// Every image event of the event list, run by the built program on a
// command file as a night is run: the event's routine waits, and the image
// it was raised for waits for it; the night's next images (of the same kind
// and a stare) are still taken after it; a signal during the routine ends
// its wait, and no image is read after it. Each event's start and end, one
// run for the wait and one for the signal, all runs at once, each in a
// program folder of its own under test-output/e2e_image_events/<event>_<run>/.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "script/event_list.h"
#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

using test_support::Naxis2;
using test_support::ReadText;

// The command that takes the image whose events carry `kind` in their name
// ("" for StartImage and EndImage, raised by every image with a file).
// The fast search and fast focus images are taken from the focus window
// only: no command of a night takes them.
const std::map<std::string, std::string> kTakeOfKind = {
    {"", "TakeStandardImage"},
    {"ZivorOrod", "TakeZivorOrodImage"},
    {"PartTDI", "TakePartialTDIImage"},
    {"SubArray", "TakeSubArrayImage"},
    {"Standard", "TakeStandardImage"},
    {"Speckle", "TakeSpeckleImage"},
    {"FastScan", "TakeFastScanImage"},
};
const char* const kNoCommand[] = {"FastSearch", "FastFocus"};

struct Row {
    std::string event;
    std::string take;
    bool signal = false;
    std::string home;
    pid_t pid = -1;
    int status = -1;
    bool signalled = false;
};

int Count(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

TEST(ImageEvents, EveryImageEventsRoutineIsWaitedForAndTheNightGoesOnOrEndsAtASignal)
{
    std::vector<Row> rows;
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_image_events/";
    for (const char* name : script::ScriptEventNames()) {
        const std::string event = name;
        const bool start = event.rfind("Start", 0) == 0;
        if (event.size() < 5 || event.compare(event.size() - 5, 5, "Image") != 0) continue;
        const std::string kind = event.substr(start ? 5 : 3, event.size() - (start ? 5 : 3) - 5);
        bool none = false;
        for (const char* k : kNoCommand) none = none || kind == k;
        if (none) continue;
        const auto take = kTakeOfKind.find(kind);
        ASSERT_NE(take, kTakeOfKind.end()) << event << ": no command takes its image";
        for (const bool signal : {false, true})
            rows.push_back({event, take->second, signal, root + event + (signal ? "_signal" : "_wait")});
    }
    ASSERT_GE(rows.size(), 2u * 7);

    auto start = [](Row& row) {
        const std::string setup = test_support::ShortLightFrames(100, "0.01", "0.2") +
                                  "SettingsChange SaveAlwaysIniFile 1\r\n"
                                  "SettingsChange \"CreateNewDir\" 0\r\n"
                                  "SettingsChange PlanetaryModeYesNo 0\r\n"
                                  "SettingsChange HeightSubArray 32\r\n"
                                  "SettingsChange NumberOfLinesSpeckle 64\r\n"
                                  "SetInitialDir \"" + row.home + "/images\"\r\n";
        // The image, the line after it, the next image of its kind and a
        // stare; the routine waits (long when a signal is to meet it).
        const std::string night = setup + "var a = " + row.take + "\r\nShowTestMessage1 \"AFTER\"\r\nvar b = " +
                                  row.take + "\r\nvar c = TakeStandardImage\r\nExitProgram\r\n" + row.event +
                                  ":\r\nShowTestMessage1 \"ROUTINE\"\r\nWaitForSec " + (row.signal ? "30" : "1") +
                                  "\r\nShowTestMessage1 \"ROUTINE-END\"\r\nend\r\n";
        test_support::NightRun run;
        run.simcamera = "[Simulation]\r\nSeed=7\r\n[Camera1]\r\nModel=ST-7\r\nSerial=T1\r\nHotPixels=0\r\n";
        run.files = {{"set/event_list.ini", row.event + "=1\r\n"}};
        row.pid = test_support::StartNight(row.home, night, run);
    };

    constexpr std::size_t kAtOnce = 10;
    std::size_t next = 0;
    for (int tenth = 0; tenth < 6000; ++tenth) {
        std::size_t running = 0;
        for (Row& row : rows) {
            if (row.pid <= 0) continue;
            if (row.signal && !row.signalled &&
                ReadText(row.home + "/stderr.txt").find("Tarvelo [Tarvelo]: ROUTINE\n") != std::string::npos) {
                ASSERT_EQ(kill(row.pid, SIGTERM), 0);
                row.signalled = true;
            }
            row.status = test_support::WaitForChildExit(row.pid, 1);
            running += row.pid > 0 ? 1 : 0;
        }
        while (running < kAtOnce && next < rows.size()) {
            start(rows[next++]);
            ASSERT_GT(rows[next - 1].pid, 0);
            ++running;
        }
        if (running == 0 && next == rows.size()) break;
    }

    for (const Row& row : rows) {
        const std::string name = row.event + (row.signal ? " (signal)" : " (wait)");
        const std::string err = ReadText(row.home + "/stderr.txt");
        const std::string out = ReadText(row.home + "/stdout.txt");
        const std::vector<std::string> files = test_support::FitsFiles(row.home + "/images");
        EXPECT_EQ(row.pid, -1) << name << ": still running";
        if (!row.signal) {
            // Every image of the night is taken whole, each routine ran to
            // its end, and the image's line ended after its routine did.
            EXPECT_EQ(row.status, 0) << name << "\n" << err;
            EXPECT_EQ(Count(out, "Image: "), 3) << name << "\n" << out << err;
            EXPECT_EQ(files.size(), 3u) << name;
            const int routines = Count(err, "Tarvelo [Tarvelo]: ROUTINE\n");
            EXPECT_GE(routines, 1) << name << "\n" << err;
            EXPECT_EQ(Count(err, "Tarvelo [Tarvelo]: ROUTINE-END\n"), routines) << name << "\n" << err;
            const size_t after = err.find("Tarvelo [Tarvelo]: AFTER\n");
            EXPECT_LT(err.find("Tarvelo [Tarvelo]: ROUTINE-END\n"), after) << name << "\n" << err;
            EXPECT_EQ(err.find("An image is being taken"), std::string::npos) << name << "\n" << err;
            EXPECT_EQ(err.find("Check Settings First"), std::string::npos) << name << "\n" << err;
            EXPECT_EQ(err.find("cancelled"), std::string::npos) << name << "\n" << err;
            continue;
        }
        // The signal ended the routine's wait and the night: the routine
        // went no further, no later image was started, and an image whose
        // start routine it met read no line.
        EXPECT_TRUE(row.signalled) << name << ": the routine never ran\n" << err;
        EXPECT_EQ(row.status, 128 + SIGTERM) << name << "\n" << err;
        EXPECT_EQ(err.find("ROUTINE-END"), std::string::npos) << name << "\n" << err;
        EXPECT_LE(files.size(), 1u) << name;
        const bool startEvent = row.event.rfind("Start", 0) == 0;
        // A stare's and a sub-array image's stop reads the chip whole, as
        // their Stop buttons do.
        if (startEvent && row.take != "TakeStandardImage" && row.take != "TakeSubArrayImage")
            for (const std::string& file : files) EXPECT_LE(Naxis2(file), 0) << name << ": " << file;
        if (!startEvent) EXPECT_EQ(Count(out, "Image: "), 1) << name << "\n" << out;
    }
}

} // namespace
