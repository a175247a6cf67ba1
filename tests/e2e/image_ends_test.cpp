// Every image kind times every way an image ends, run by the built program
// on a command file as a night is run: the image ends whole, is stopped by
// a signal once lines are in its file, meets a full disk, meets a write
// error other than a full disk (a write hook of the tests' own), loses its
// camera link, or meets a read error of the camera; beside these, ends of
// one kind: a drift scan that stores no row, and the image of all cameras
// cut by Esc (a key hook of the tests' own presses it). Each run takes the
// image and then one more of the same kind, and is read as an observer
// reads a night: the exit status (0 only when whole, 1, or 128 + the
// signal), no empty image file left, one stdout line per image file
// (`Image: <file>` when whole,
// `Image (stopped at n of N lines: why): <file>` otherwise, n the lines in
// the file), stderr's last line naming the failed line and why, the side
// files there or their absence named with the reason, and no image taking
// the name of another. All runs go at once, each in a program folder of its
// own under test-output/e2e_image_ends/<kind>_<end>/.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/short_images.h"
#include "tests/e2e/unattended_night.h"

namespace {

namespace fs = std::filesystem;
using test_support::LastLine;
using test_support::Naxis2;
using test_support::ReadText;

// The simulated camera: an ST-7 whose chip has 2000 rows, so every kind
// reads long enough for a signal, a lost link or a read error to meet it.
std::string Camera(int index, const std::string& devices)
{
    return "[Camera" + std::to_string(index) + "]\r\nModel=ST-7\r\n" + devices + "Serial=T" + std::to_string(index) +
           "\r\nHeight=2000\r\nHotPixels=0\r\n";
}

struct Kind {
    const char* name;
    // The lines that take one image of the kind.
    std::string take;
    // It keeps time-stamp files beside its images.
    bool stamps = true;
    bool multiCamera = false;
    // A signal while its chip is read lets the read end: its image is whole
    // (the night is stopped all the same).
    bool wholeOnSignal = false;
};

struct End {
    const char* name;
    int status;
    // What stderr's last line says of the image that did not end whole
    // ("" whole).
    std::string reason;
    int signal = 0;
    std::string fault = "";
    long fileBytes = 0;
    bool writeHook = false;
    // Esc is pressed once the image files hold this many bytes (0 never).
    long escAfterBytes = 0;
};

struct Row {
    const Kind* kind;
    const End* end;
    std::string home;
    pid_t pid = -1;
    int status = -1;
    bool signalled = false;
};

constexpr long kBytesBeforeTheFault = 400000;

bool LinesInAFile(const std::string& home)
{
    for (const std::string& image : test_support::FitsFiles(home + "/images"))
        if (Naxis2(image) > 0)
            return true;
    return false;
}

class ImageEnds : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (Row& row : rows_)
            if (row.pid > 0) {
                kill(row.pid, SIGKILL);
                waitpid(row.pid, nullptr, 0);
            }
    }
    std::vector<Row> rows_;
};

TEST_F(ImageEnds, EveryKindTimesEveryEndSaysWhatHappened)
{
    const std::vector<Kind> kinds = {
        {"scan", "TakeZivorOrodImage\r\n"},
        {"partialTdi", "TakePartialTDIImage\r\n"},
        {"stare", "TakeStandardImageSync\r\n", false, false, true},
        {"subArray", "TakeSubArrayImage\r\n", true, false, true},
        {"speckle", "TakeSpeckleImage\r\n"},
        {"fastScan", "TakeFastScanImage\r\n"},
        {"multiCamera", "TakeMultiCameraImage\r\n", false, true, true},
        {"scanSeriesOf3", "SetAutoGrabNumberOfImages 3\r\nTakeZivorOrodImage\r\n"},
    };
    const std::vector<End> ends = {
        {"whole", 0, ""},
        {"signal", 128 + SIGTERM, "SIGTERM", SIGTERM},
        {"diskFull", 1, "File too large", 0, "", kBytesBeforeTheFault},
        {"writeError", 1, "Input/output error", 0, "", 0, true},
        {"linkLost", 1, "driver error 8", 0, "[Fault1]\r\nKind=LinkLost\r\nCall=1500\r\nCamera=0\r\n"},
        {"readError", 1, "driver error 8", 0, "[Fault1]\r\nKind=Command\r\nCommand=3\r\nCall=300\r\nError=8\r\n"},
    };
    const std::string root = std::string(TARVELO_TEST_OUTPUT) + "/e2e_image_ends/";
    for (const Kind& kind : kinds)
        for (const End& end : ends)
            rows_.push_back({&kind, &end, root + kind.name + "_" + end.name});
    // Ends of one kind: the scan's lines to read end within the chip's first
    // lines, which it does not store; the image of all cameras is cut by Esc.
    const Kind storingNoRow{"scanStoringNoRow", "SettingsChange StoreFirstLines 0\r\nTakeZivorOrodImage\r\n"};
    const End noRowStored{"noRowStored", 1, "no line was stored"};
    const End esc{"esc", 1, "stopped on request (Esc", 0, "", 0, false, kBytesBeforeTheFault};
    const Kind& allCameras = *std::find_if(kinds.begin(), kinds.end(), [](const Kind& k) { return k.multiCamera; });
    const std::pair<const Kind*, const End*> ownEnds[] = {{&storingNoRow, &noRowStored}, {&allCameras, &esc}};
    for (const auto& [kind, end] : ownEnds) rows_.push_back({kind, end, root + kind->name + "_" + end->name});

    auto start = [&](Row& row) {
        const std::string setup = test_support::ShortLightFrames(2000, "0.01", "0.1") +
                                  "SettingsChange SaveAlwaysIniFile 1\r\n"
                                  "SettingsChange SaveAlwaysTimeStampData 1\r\n"
                                  "SettingsChange \"CreateNewDir\" 0\r\n"
                                  "SettingsChange PlanetaryModeYesNo 0\r\n"
                                  "SettingsChange HeightSubArray 32\r\n"
                                  "SetInitialDir \"" + row.home + "/images\"\r\n";
        const std::string cameras = row.kind->multiCamera ? "QuerryUSB\r\nGetHandels\r\n" : "";
        test_support::NightRun run;
        run.simcamera = "[Simulation]\r\nSeed=7\r\n" + Camera(1, "") +
                        (row.kind->multiCamera ? Camera(2, "Devices=USB\r\n") : "") + row.end->fault;
        run.fileBytes = row.end->fileBytes;
        if (row.end->writeHook)
            run.environment = {{"LD_PRELOAD", TARVELO_WRITE_FAULT_SHIM},
                               {"TARVELO_TEST_EIO_DIR", row.home + "/images"},
                               {"TARVELO_TEST_EIO_AFTER", std::to_string(kBytesBeforeTheFault)}};
        if (row.end->escAfterBytes > 0)
            run.environment = {{"LD_PRELOAD", TARVELO_ESC_KEY_SHIM},
                               {"TARVELO_TEST_ESC_DIR", row.home + "/images"},
                               {"TARVELO_TEST_ESC_AFTER", std::to_string(row.end->escAfterBytes)}};
        row.pid = test_support::StartNight(row.home, setup + cameras + row.kind->take + row.kind->take, run);
        ASSERT_GE(row.pid, 0);
    };

    // A few runs at a time: each is a whole program with its camera.
    constexpr std::size_t kAtOnce = 12;
    std::size_t next = 0;
    for (int tenth = 0; tenth < 9000; ++tenth) {
        std::size_t running = 0;
        for (Row& row : rows_) {
            if (row.pid <= 0)
                continue;
            if (row.end->signal != 0 && !row.signalled && LinesInAFile(row.home)) {
                ASSERT_EQ(kill(row.pid, row.end->signal), 0);
                row.signalled = true;
            }
            row.status = test_support::WaitForChildExit(row.pid, 1);
            running += row.pid > 0 ? 1 : 0;
        }
        while (running < kAtOnce && next < rows_.size()) {
            start(rows_[next++]);
            ++running;
        }
        if (running == 0 && next == rows_.size())
            break;
    }

    for (const Row& row : rows_) {
        const std::string name = std::string(row.kind->name) + "_" + row.end->name;
        const std::string err = ReadText(row.home + "/stderr.txt");
        const std::string out = ReadText(row.home + "/stdout.txt");
        const bool whole = row.end->reason.empty();
        const bool imageWhole = whole || (row.end->signal != 0 && row.kind->wholeOnSignal);
        EXPECT_EQ(row.status, row.end->status) << name << "\n" << err;
        if (row.end->signal != 0) {
            EXPECT_TRUE(row.signalled) << name << ": no lines came";
        }

        // The image files of the night (the multi-camera image's empty
        // marker of the chosen name, beside the cameras' folders, is none).
        std::vector<std::string> files;
        for (const std::string& file : test_support::FitsFiles(row.home + "/images"))
            if (!row.kind->multiCamera || std::isdigit(fs::path(file).parent_path().filename().string()[0]))
                files.push_back(file);
        EXPECT_FALSE(files.empty()) << name;
        // However it ended, it leaves no empty image file (the image of all
        // cameras' marker of its chosen name among them) for a reader to
        // take for an image.
        for (const std::string& file : test_support::FitsFiles(row.home + "/images"))
            EXPECT_GT(fs::file_size(file), 0u) << name << ": " << file << " is left empty";

        // One stdout line per image file, each file named once.
        std::set<std::string> named;
        int stopped = 0;
        std::size_t lines = 0;
        for (std::size_t at = 0; at < out.size();) {
            const std::size_t endOfLine = out.find('\n', at);
            const std::string line = out.substr(at, endOfLine - at);
            at = endOfLine == std::string::npos ? out.size() : endOfLine + 1;
            if (line.rfind("Image", 0) != 0)
                continue;
            ++lines;
            const std::size_t fileAt = line.rfind(": /");
            ASSERT_NE(fileAt, std::string::npos) << name << ": " << line;
            const std::string file = line.substr(fileAt + 2);
            EXPECT_TRUE(named.insert(file).second) << name << ": " << file << " is named twice\n" << out;
            if (line.rfind("Image: ", 0) == 0)
                continue;
            ++stopped;
            const std::string prefix = "Image (stopped at ";
            ASSERT_EQ(line.rfind(prefix, 0), 0u) << name << ": " << line;
            EXPECT_EQ(std::atoi(line.c_str() + prefix.size()), Naxis2(file)) << name << ": " << line;
            EXPECT_NE(line.find(" of "), std::string::npos) << name << ": no lines to read in " << line;
            EXPECT_NE(line.find(" lines: "), std::string::npos) << name << ": no reason in " << line;
        }
        EXPECT_EQ(lines, files.size()) << name << "\n" << out;
        for (const std::string& file : files)
            EXPECT_EQ(named.count(file), 1u) << name << ": " << file << " has no line\n" << out;
        if (imageWhole)
            EXPECT_EQ(stopped, 0) << name << "\n" << out;
        else
            EXPECT_GT(stopped, 0) << name << "\n" << out;

        // stderr's last line: the line that failed (or the one the signal
        // stopped) and why.
        const std::string last = LastLine(err);
        if (whole) {
            EXPECT_EQ(err.find("Command file"), std::string::npos) << name << "\n" << err;
            // Nothing the night asked for was refused: the program's own
            // work waits for the image's end without a word.
            EXPECT_EQ(err.find("An image is being taken"), std::string::npos) << name << "\n" << err;
        } else {
            EXPECT_EQ(last.rfind("Command file ", 0), 0u) << name << ": " << last;
            EXPECT_NE(last.find("line "), std::string::npos) << name << ": " << last;
            EXPECT_NE(last.find(row.end->reason), std::string::npos) << name << ": " << last << "\n" << err;
        }

        // The side files the settings ask for, or their absence named; an
        // image's end is never before its start.
        for (const std::string& file : files) {
            const std::string stem = file.substr(0, file.size() - 4);
            if (fs::exists(stem + ".ini")) {
                std::ifstream in(stem + ".ini", std::ios::binary);
                const std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                // "mm/dd/yyThh:mm:ss.hh" as "yymmddThh:mm:ss.hh", which sorts.
                const auto moment = [&ini](const std::string& key) {
                    const std::size_t at = ini.find("\n" + key + "=");
                    if (at == std::string::npos) return std::string();
                    const std::string v = ini.substr(at + key.size() + 2, ini.find('\r', at) - at - key.size() - 2);
                    return v.size() < 9 ? v : v.substr(6, 2) + v.substr(0, 2) + v.substr(3, 2) + v.substr(8);
                };
                const std::string started = moment("DateTimeStartImage");
                EXPECT_FALSE(started.empty()) << name << ": " << stem << ".ini";
                EXPECT_GE(moment("DateTimeEndImage"), started) << name << ": " << stem << ".ini";
            }
            std::vector<std::string> sides = {stem + ".ini"};
            if (row.kind->stamps)
                sides.push_back(stem + ".tsf");
            for (const std::string& side : sides)
                EXPECT_TRUE(fs::exists(side) || err.find(side) != std::string::npos)
                    << name << ": " << side << " is missing unnamed\n" << err;
        }
    }
}

// A drift scan whose lines to read end within the chip's first lines,
// which are not stored (StoreFirstLines 0), leaves a file of no row: the
// night reads it as an image not whole, never as "Image: <file>" and 0.
TEST_F(ImageEnds, AScanThatStoresNoRowIsNotWhole)
{
    const std::string home = std::string(TARVELO_TEST_OUTPUT) + "/e2e_image_ends/scan_storesNoRow";
    const std::string setup = test_support::ShortLightFrames(100, "0.01", "0.1") +
                              "SettingsChange StoreFirstLines 0\r\n"
                              "SettingsChange SaveAlwaysIniFile 1\r\n"
                              "SettingsChange \"CreateNewDir\" 0\r\n"
                              "SettingsChange PlanetaryModeYesNo 0\r\n"
                              "SetInitialDir \"" + home + "/images\"\r\n";
    test_support::NightRun run;
    run.simcamera = "[Simulation]\r\nSeed=7\r\n" + Camera(1, "");
    Row row{nullptr, nullptr, home};
    row.pid = test_support::StartNight(home, setup + "TakeZivorOrodImage\r\n", run);
    ASSERT_GE(row.pid, 0);
    for (int tenth = 0; tenth < 3000 && row.pid > 0; ++tenth)
        row.status = test_support::WaitForChildExit(row.pid, 1);
    rows_.push_back(row);

    const std::string out = ReadText(home + "/stdout.txt");
    const std::string err = ReadText(home + "/stderr.txt");
    EXPECT_EQ(row.status, 1) << err;
    EXPECT_EQ(out.find("Image: "), std::string::npos) << out;
    EXPECT_NE(out.find("Image (stopped at 0 of 100 lines: no line was stored"), std::string::npos) << out;
    const std::string last = LastLine(err);
    EXPECT_EQ(last.rfind("Command file ", 0), 0u) << last;
    EXPECT_NE(last.find("no line was stored"), std::string::npos) << last << "\n" << err;
}

} // namespace
