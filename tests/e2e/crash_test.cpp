// A scan survives the program's death: the program, run as main() runs it
// in a child process on a fresh program folder, takes a 300-line drift scan
// (started through the main window's own command once the start-up is done)
// and is killed with SIGKILL once the file's header counts 150 lines. The
// file then holds at least those lines under a valid header (FITS:
// fitsverify and astropy; ST-x: the program's own reader), their stamps are
// in the journal beside it, and the next start names the unfinished image
// in the message log.
// Files stay under test-output/e2e_crash/<test>/<case>/.

#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/growing_image.h"
#include "app/main_window.h"
#include "app/program.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/header_rewrite.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "tests/e2e/child_process.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The line count a header states (FITS NAXIS2, ST-x Height), read straight
// from the bytes while the program writes them; -1 when not there yet.
int HeaderLines(const std::string& path, bool fits)
{
    const std::string bytes = Read(path).substr(0, fits ? 2880 * 4 : 2048);
    if (fits) {
        for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80)
            if (bytes.compare(at, 9, "NAXIS2  =") == 0) return std::atoi(bytes.substr(at + 10, 20).c_str());
        return -1;
    }
    const auto at = bytes.find("Height = ");
    return at == std::string::npos ? -1 : std::atoi(bytes.c_str() + at + 9);
}

int JournalStamps(const std::string& path)
{
    // A record per line ("<line> <stamp>") after the header's "key=value" lines.
    std::ifstream in(path);
    std::string record;
    int stamps = 0;
    while (std::getline(in, record))
        if (record.find('=') == std::string::npos && record.find(' ') != std::string::npos) ++stamps;
    return stamps;
}

struct ScanRequest {
    bool fits = true;
    int lines = 0;
    std::string name;
    // The chip's first lines stored (else the scan stores its first line
    // only once a chip's worth of lines has passed) and the line time.
    int storeFirstLines = 1;
    double secPerLine = 0.02;
};

// In the child, on the program's event loop: once the start-up is done (the
// camera linked, the start-up script event raised and returned), one quiet
// drift scan of the lines asked for, 20 ms a line, into the image folder.
void ScanAfterStartup(TForm_CCD_control& main, const ScanRequest& request)
{
    auto* poll = new QTimer(&main);
    QObject::connect(poll, &QTimer::timeout, &main, [&main, poll, request] {
        if (!main.StartupScriptDone)
            return;
        poll->stop();
        // No dialogs: the name comes from NextFileName; the user's own
        // scan, with the settings looked at.
        core::InterpreterActive = 1;
        core::SettingsChecked = 1;
        TSetting& s = *Sett1;
        s.UseFit = request.fits ? 1 : 0;
        s.NextFileName = request.name;
        s.NumberOfLinesToRead = request.lines;
        s.StoreFirstLines = request.storeFirstLines;
        s.ReadLastLines = 0;
        s.SecPerLine = request.secPerLine;
        s.AutoGrabNumberOfImages = 1;
        main.TakeZivorOrodImage_Button6Click();
    });
    poll->start(50);
}

struct CrashCase {
    const char* name;
    bool fits;
};

class CrashDuringScan : public ::testing::TestWithParam<CrashCase> {
protected:
    void SetUp() override
    {
        // A folder of each test's own: the tests of a case may run at once.
        home_ = std::string(TARVELO_TEST_OUTPUT) + "/e2e_crash/" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name();
        fs::remove_all(home_);
        fs::create_directories(home_ + "/config");
        // Installed before (no first-start question), nothing else: the
        // image folder does not exist yet.
        std::ofstream(home_ + "/t1.ini") << "[Tarvelo]\n";
    }
    void TearDown() override
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The program, as main() runs it, in a child process; with a request it
    // takes that scan once started, without one it only starts.
    void Launch(const ScanRequest* scan)
    {
        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ != 0)
            return;
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        setenv("TARVELO_SYSTEM_CLOCK", "dry", 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        if (unattended_)
            setenv("TARVELO_UNATTENDED", "1", 1);
        if (!freopen((home_ + "/stderr.txt").c_str(), "a", stderr))
            _exit(126);
        std::vector<std::string> args = {"tarvelo", "--home", home_};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        ProgramHooks hooks;
        if (scan != nullptr) {
            const ScanRequest request = *scan;
            hooks.running = [request](TForm_CCD_control& main) { ScanAfterStartup(main, request); };
        }
        const int status = RunProgram(int(args.size()), argv.data(), hooks);
        std::fflush(stderr);
        _exit(status);
    }

    bool Running()
    {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        return false;
    }

    // The image the scan writes, once its file grows beside its name
    // (bounded: two minutes).
    std::string WaitForImage(const std::string& file)
    {
        for (int i = 0; i < 1200 && Running(); ++i) {
            std::error_code ec;
            for (auto it = fs::recursive_directory_iterator(home_ + "/images", ec);
                 !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
                if (it->path().filename() == GrowingFileName(file))
                    return (it->path().parent_path() / file).string();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return "";
    }

    bool WaitForLog(const std::string& text)
    {
        for (int i = 0; i < 1200 && Running(); ++i) {
            if (Read(home_ + "/set/ProgramMessage.ini").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    int Terminate()
    {
        kill(pid_, SIGTERM);
        return test_support::WaitForChildExit(pid_, 600);
    }

    bool WaitForStderr(const std::string& text)
    {
        for (int i = 0; i < 1200 && Running(); ++i) {
            if (Read(home_ + "/stderr.txt").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    std::string home_;
    pid_t pid_ = -1;
    // Nobody watches the next start: its boxes go to stderr.
    bool unattended_ = false;
};

TEST_P(CrashDuringScan, KilledAtLine150TheFileKeepsItsLinesAndStampsAndTheNextStartNamesIt)
{
    const bool fits = GetParam().fits;
    const std::string file = std::string("crash.") + (fits ? "fit" : "st7");
    const ScanRequest scan{fits, 300, "crash"};
    Launch(&scan);
    const std::string image = WaitForImage(file);
    ASSERT_FALSE(image.empty()) << Read(home_ + "/stderr.txt") << Read(home_ + "/set/ProgramMessage.ini");

    // Killed as soon as the header counts 150 lines: the lines it counts
    // were flushed before the kill.
    int counted = -1;
    for (int i = 0; i < 6000 && Running() && counted < 150; ++i) {
        counted = HeaderLines(GrowingFileName(image), fits);
        if (counted < 150) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_GE(counted, 150) << Read(home_ + "/stderr.txt");
    ASSERT_LT(counted, 300) << "the scan ended before it could be killed";
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);

    // Nothing under the image's name yet: the program's own reader takes
    // the file growing beside it, with at least the lines counted.
    EXPECT_FALSE(fs::exists(image));
    const std::string grown = GrowingFileName(image);
    const std::string journal = StampJournalName(image);
    TFileInfo header;
    header.SetQuiet(1);
    ASSERT_EQ(header.ReadFileInfo(grown), 0);
    const int lines = header.GetHeight();
    EXPECT_GE(lines, counted);
    const long rowBytes = 2L * header.GetWidth();
    ASSERT_GT(rowBytes, 0);
    const long headerBytes = fits ? header.FitsFileInfo.GetHeaderSize() : 2048;
    const auto size = static_cast<long>(fs::file_size(grown));
    if (fits) {
        EXPECT_EQ(size, (headerBytes + lines * rowBytes + 2879) / 2880 * 2880);
        const std::string command = std::string(TARVELO_PYTHON3_EXE) + " " + TARVELO_CRASH_CHECK + " " +
                                    TARVELO_FITSVERIFY_EXE + " " + grown + " " + std::to_string(counted) + " " +
                                    journal + " > " + home_ + "/crash_check.txt 2>&1";
        EXPECT_EQ(std::system(command.c_str()), 0) << Read(home_ + "/crash_check.txt");
    } else {
        EXPECT_GE(size, headerBytes + lines * rowBytes);
    }
    // Every line in the file has its stamp on disk.
    EXPECT_GE(JournalStamps(journal), lines);

    // The next start names the image and its lines in the message log, and
    // to the user: on stderr, as nobody watches.
    unattended_ = true;
    Launch(nullptr);
    ASSERT_TRUE(WaitForLog(" Image not finished, the program ended during its read-out: "))
        << Read(home_ + "/stderr.txt");
    const std::string log = Read(home_ + "/set/ProgramMessage.ini");
    EXPECT_NE(log.find(image + ", " + std::to_string(lines) + " lines in the file"), std::string::npos) << log;
    EXPECT_TRUE(WaitForStderr(" Image not finished, the program ended during its read-out: " + image + ", " +
                              std::to_string(lines) + " lines in the file"))
        << Read(home_ + "/stderr.txt");
    // Recovered, the file took its name.
    EXPECT_EQ(HeaderLines(image, fits), lines);
    EXPECT_FALSE(fs::exists(grown));
    EXPECT_EQ(Terminate(), 0);
}

// Killed before its first line was stored (the chip's first lines are not
// stored, and a chip's worth of them takes a minute): the file holds no
// line. The next start names it as an image not taken, with its start, in
// the message log and to the user, and leaves neither the file of no line
// nor its journals.
TEST_P(CrashDuringScan, KilledBeforeItsFirstLineTheNextStartNamesItAndLeavesNoImage)
{
    const bool fits = GetParam().fits;
    const std::string file = std::string("early.") + (fits ? "fit" : "st7");
    ScanRequest scan{fits, 300, "early"};
    scan.storeFirstLines = 0;
    scan.secPerLine = 0.2;
    Launch(&scan);
    const std::string image = WaitForImage(file);
    ASSERT_FALSE(image.empty()) << Read(home_ + "/stderr.txt") << Read(home_ + "/set/ProgramMessage.ini");
    const std::string journal = StampJournalName(image);
    const std::string record = StartRecordOfJournal(journal);
    // Its start record, once written, says when it started.
    for (int i = 0; i < 1200 && Running() && Read(record).find("DateTimeStartImage=") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    ASSERT_EQ(HeaderLines(GrowingFileName(image), fits), 0) << "a line was stored before the kill";
    ASSERT_TRUE(fs::exists(journal));

    unattended_ = true;
    Launch(nullptr);
    const std::string named = " Image not taken, the program ended before its first line was stored: " + image +
                              " (started ";
    const std::string files = " held no line; no image written: " + image + ", its time stamp journal " + journal +
                              " and its start record " + record + " removed; take the image again ";
    ASSERT_TRUE(WaitForLog(files)) << Read(home_ + "/stderr.txt");
    EXPECT_NE(Read(home_ + "/set/ProgramMessage.ini").find(named), std::string::npos);
    EXPECT_TRUE(WaitForStderr(files)) << Read(home_ + "/stderr.txt");
    EXPECT_EQ(Read(home_ + "/set/ProgramMessage.ini").find(image + ", 0 lines in the file"), std::string::npos);
    for (const std::string& left : {image, GrowingFileName(image), journal, record})
        EXPECT_FALSE(fs::exists(left)) << left;
    EXPECT_EQ(Terminate(), 0);
}

INSTANTIATE_TEST_SUITE_P(Scans, CrashDuringScan,
                         ::testing::Values(CrashCase{"fits", true}, CrashCase{"stx", false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
