// The drift scan and the partial-TDI image on the simulated camera in fast
// mode: what is stored, stamped and reported, and every way the scan ends.

#include "tests/app/drift_scan_fixture.h"

#include "imagefiles/header_rewrite.h"
#include "app/image_ledger.h"

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <QKeyEvent>
#include <Qt>

#include "app/esc_watcher.h"
#include "app/growing_image.h"
#include "camera/driver_commands.h"
#include "camera/temperature.h"
#include "core/my_time_date.h"
#include "driver/sim_camera.h"

namespace {

using Fixture = DriftScanFixture;

constexpr int kRamp = DriftScanFixture::kChipRows + DriftScanFixture::kExtra;
constexpr long kFitsLine = 2 * 765;

class DriftScanTest : public Fixture {
protected:
    // Header bytes in front of the pixel rows of the current image.
    long HeaderSpace() const { return frame->HeaderSpace; }
    // A FITS file is padded to whole blocks of 2880 bytes after its rows.
    long FitsFileSize(long lines) const
    {
        const long bytes = HeaderSpace() + lines * kFitsLine;
        return (bytes + 2879) / 2880 * 2880;
    }
    // Disk blocks the file holds past its own size: none once an image
    // has ended (blocks taken for lines that did not come go back).
    static long BlocksPastTheEnd(const std::string& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return -1;
        const long block = st.st_blksize > 0 ? static_cast<long>(st.st_blksize) : 4096;
        const long whole = (static_cast<long>(st.st_size) + block - 1) / block * block;
        return std::max(0L, static_cast<long>(st.st_blocks) * 512 - whole);
    }
    // The stamps of the store, in use.
    std::vector<double> Stamps() const
    {
        return std::vector<double>(clock->LineStamps.begin(), clock->LineStamps.begin() + clock->StampCount);
    }
};

TEST_F(DriftScanTest, FitsScanStoresTheImageProperWithOneStampPerLine)
{
    scan->TakeZivorOrodImage_Button6Click();

    const int stored = 300 - kRamp;
    EXPECT_EQ(settings->NrOfLinesStored, stored);
    EXPECT_EQ(settings->NumberOfLines_AreRead, 300);
    EXPECT_EQ(settings->KindOfImage, 1);
    // The FITS header sits in its reserved blocks; the rows follow whole.
    EXPECT_EQ(FileSize(ImageName()), FitsFileSize(stored));
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), stored);

    // One stamp per stored line, counted from the image proper, on the
    // grid of the line period (the virtual counter ends every wait on time).
    const auto s = Stamps();
    ASSERT_EQ(static_cast<int>(s.size()), stored);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], 0.1 * double(i + 1), 1e-6) << i;
    EXPECT_TRUE(Exists(ImageName().substr(0, ImageName().size() - 4) + ".tsf"));

    EXPECT_EQ(events, (std::vector<std::string>{"StartImage", "StartZivorOrodImage", "EndImage", "EndZivorOrodImage"}));
    EXPECT_EQ(scan->LastResult.rfind(" Image complete  \n300 Lines read \n256 Lines stored \n", 0), 0u) << scan->LastResult;
    EXPECT_EQ(scan->StoppedAt, "");  // a whole image
    EXPECT_EQ(BlocksPastTheEnd(ImageName()), 0);
    EXPECT_EQ(core::StopFlag, 0);
    EXPECT_EQ(ImageInProgress, 0);
    EXPECT_EQ(priorities.Requests.back(), "default");
}

// A line time below the time the camera takes to read a line (765 pixels
// at 100000 a second and the command's time: 7.9 ms) is refused, drift
// scan and partial TDI alike, before anything is changed for the image: no
// file, no exposure, no priority, the settings as they were; the refusal
// names the value and what the camera can read.
TEST_F(DriftScanTest, ALineTimeTheCameraCannotReadIsRefusedBeforeAnythingChanges)
{
    const std::string refusal = "The seconds per line 0.0075 lie outside what the camera can read: at least 0.00787 s, "
                                "the time it takes to read one line";
    for (const bool partialTDI : {false, true}) {
        SCOPED_TRACE(partialTDI ? "partial TDI" : "drift scan");
        settings->SecPerLine = 0.0075;
        errors.Clear();
        // The kind of image the start judges (a working value) is the
        // only one the refused start sets.
        settings->KindOfImage = partialTDI ? 10 : 1;
        settings->PutToList();
        const std::string before = settings->KeyList().Text();
        const std::size_t priorityRequests = priorities.Requests.size();
        if (partialTDI)
            scan->TakepartialTDIimage1Click();
        else
            scan->TakeZivorOrodImage_Button6Click();
        EXPECT_EQ(ImageName(), "");
        EXPECT_EQ(Calls(sbig::CC_START_EXPOSURE), 0);
        EXPECT_EQ(Calls(sbig::CC_READOUT_LINE), 0);
        EXPECT_EQ(priorities.Requests.size(), priorityRequests);
        EXPECT_EQ(scan->LastFault, refusal);
        EXPECT_TRUE(ErrorListHas(refusal)) << errors.Text();
        settings->PutToList();
        EXPECT_EQ(settings->KeyList().Text(), before);
        EXPECT_EQ(ImageInProgress, 0);
    }
    // What the camera can read is taken.
    settings->SecPerLine = 0.008;
    settings->NumberOfLinesToRead = 60;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_NE(ImageName(), "");
    EXPECT_EQ(scan->LastFault, "");
}

// Lines that come later than asked (each 0.2 s late) give the time they
// came at in the header and the .ini beside the image, drift scan and
// partial TDI alike; the exposure is that of the lines read, and the
// settings keep the line time asked for.
TEST_F(DriftScanTest, TheHeaderAndIniGiveTheLineTimeTheLinesCameAt)
{
    for (const bool partialTDI : {false, true}) {
        SCOPED_TRACE(partialTDI ? "partial TDI" : "drift scan");
        settings->SecPerLine = 0.1;
        settings->NumberOfLinesToRead = 100;
        driver::CurrentSimDriver().ClearFaults();
        driver::FaultRule late;
        late.kind = driver::FaultKind::LateLine;
        late.call = 1;
        late.count = 1000000;
        late.delaySeconds = 0.2;
        driver::CurrentSimDriver().AddFault(late);
        if (partialTDI)
            scan->TakepartialTDIimage1Click();
        else
            scan->TakeZivorOrodImage_Button6Click();
        ASSERT_NE(ImageName(), "");
        TFileInfo written;
        written.SetQuiet(1);
        ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
        // Each line: 0.2 s late, then read in 7.9 ms.
        EXPECT_NEAR(written.GetSecondsPerLine(), 0.2079, 0.002);
        EXPECT_NEAR(static_cast<double>(written.GetExposureSeconds()), 0.2079 * kChipRows, 0.1);
        const std::string ini = test_support::ReadBytes(ImageName().substr(0, ImageName().size() - 4) + ".ini");
        EXPECT_NE(ini.find("\r\nSecPerLine=0.20"), std::string::npos) << ini.substr(0, 400);
        EXPECT_EQ(settings->SecPerLine, 0.1);
    }
}

// "YYYY-MM-DDThh:mm:ss.ffffff" (UT) as seconds since 2005.
long double SecondsOfIso(const std::string& text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double seconds = 0;
    EXPECT_EQ(std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%Lf", &year, &month, &day, &hour, &minute, &seconds), 6)
        << text;
    return core::TimeUtility::SecondsSince2005(year, month, day, hour, minute, seconds);
}

// The text of a FITS header card after `prefix` up to the card's end, "" when none.
std::string CardText(const std::string& header, const std::string& prefix)
{
    for (std::size_t at = 0; at + 80 <= header.size(); at += 80) {
        const std::string card = header.substr(at, 80);
        if (card.rfind(prefix, 0) == 0) return card.substr(prefix.size());
    }
    return "";
}

// One origin: the header's start time and the stamps count from one reading
// of the program clock, and the origin stands to the microsecond in the
// header and the image's .ini. From those files alone, every line's UT is
// the instant the simulation shifted it off the chip, to 10 us; DATE-OBS by
// its own rule (to 0.01 s) is at most 10 ms before the origin, never after.
TEST_F(DriftScanTest, TheUtOfEveryLineFromTheFilesIsItsTrueInstant)
{
    // A camera that shifts a line the instant it is asked to: the time a
    // real camera's command takes (0.2 ms in the default simulation) is the
    // camera's, which no file of the program can know.
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    driver::CameraConfig instant;
    instant.imagingHeight = kChipRows;
    instant.timing.commandTime = 0;
    instant.timing.rowShiftTime = 0;
    config.cameras = {instant};
    driver::ConfigureSimulation(config);
    Link();
    TSetting* const kept = Sett1;
    Sett1 = settings.get();
    driver::SimCamera& camera = driver::CurrentSimDriver().Camera(0);
    camera.ClearLineTruth();
    scan->TakeZivorOrodImage_Button6Click();
    Sett1 = kept;
    const int stored = 300 - kRamp;
    ASSERT_EQ(settings->NrOfLinesStored, stored);

    const std::string base = ImageName().substr(0, ImageName().size() - 4);
    std::string header = test_support::ReadBytes(ImageName());
    header.resize(std::min<std::size_t>(header.size(), 2880 * 4));
    const std::string comment = CardText(header, "COMMENT ,UT of line n = ");
    ASSERT_FALSE(comment.empty());
    const std::string origin = comment.substr(0, comment.find(' '));
    EXPECT_EQ(comment.substr(origin.size()).rfind(" + stamp n of .tsf", 0), 0u) << comment;
    const std::string ini = test_support::ReadBytes(base + ".ini");
    EXPECT_NE(ini.find("\r\nStampOrigin=" + origin + "\r\n"), std::string::npos) << origin;
    std::string dateObs = CardText(header, "DATE-OBS= '");
    dateObs = dateObs.substr(0, dateObs.find('\''));
    const std::string shifts = CardText(header, "SHIFTIME= ");
    const long double shiftime = std::strtold(shifts.c_str(), nullptr);
    ASSERT_GT(shiftime, 0);

    std::ifstream tsf(base + ".tsf");
    std::string line;
    for (int i = 0; i < 4; ++i) std::getline(tsf, line);
    std::vector<long double> stampsRead;
    while (std::getline(tsf, line))
        if (!line.empty()) stampsRead.push_back(std::strtold(line.c_str(), nullptr));
    ASSERT_EQ(static_cast<int>(stampsRead.size()), stored);

    // The true instants on the program clock: each line's own shift is the
    // first at or after its stamp's moment.
    // (The clock's seconds of a counter reading: its seconds now less the
    // ticks since, at its rate.)
    const long double hz = clock->GetFrequencyCPU();
    const int64_t nowTicks = clock->GetCounter().Ticks();
    const long double nowSeconds = clock->GetCounterSeconds();
    std::vector<long double> truth;
    for (const driver::LineTruthRecord& r : camera.LineTruth())
        if (r.ccd == 0) {
            const long double jd = clock->JulianDayAtCounter(nowSeconds - static_cast<long double>(nowTicks - r.ticks) / hz);
            truth.push_back((jd - 2453371.5L) * 86400.0L);  // seconds since 2005
        }
    const long double start = SecondsOfIso(origin);
    const long double ruled = SecondsOfIso(dateObs) + kExtra * shiftime;
    EXPECT_GE(start - ruled, -1e-6L) << dateObs << " " << origin;
    EXPECT_LT(start - ruled, 0.01L) << dateObs << " " << origin;
    std::size_t k = 0;
    for (int n = 0; n < stored; ++n) {
        const long double ut = start + stampsRead[static_cast<std::size_t>(n)];
        while (k < truth.size() && truth[k] < ut - 1e-5L) ++k;
        ASSERT_LT(k, truth.size()) << n;
        EXPECT_NEAR(static_cast<double>(ut - truth[k]), 0.0, 1e-5) << "line " << n;
        ++k;
    }
}

TEST_F(DriftScanTest, StoringTheFirstLinesKeepsEveryLineAndTheRunStart)
{
    settings->StoreFirstLines = 1;
    settings->UseFit = 0;
    scan->TakeZivorOrodImage_Button6Click();

    EXPECT_EQ(settings->NrOfLinesStored, 300);
    EXPECT_EQ(FileSize(ImageName()), 2048 + 300 * kFitsLine);
    const auto s = Stamps();
    ASSERT_EQ(s.size(), 300u);
    EXPECT_NEAR(s.front(), 0.1, 1e-6);
    EXPECT_NEAR(s.back(), 30.0, 1e-6);
    EXPECT_EQ(clock->GetStampOffset(), 0.0L);
}

TEST_F(DriftScanTest, ColourChipStampsEverySecondLine)
{
    settings->ColorCCD = true;
    settings->ColorImage = true;
    settings->StoreFirstLines = 1;
    settings->NumberOfLinesToRead = 9;
    scan->TakeZivorOrodImage_Button6Click();

    EXPECT_EQ(settings->NrOfLinesStored, 9);
    const auto s = Stamps();
    // Lines 1, 3, 5, 7, 9 wait for their due time: one stamp per pair.
    ASSERT_EQ(s.size(), 5u);
    for (size_t i = 0; i < s.size(); ++i) EXPECT_NEAR(s[i], 0.1 * double(i + 1), 1e-6);
}

TEST_F(DriftScanTest, NoLinesToReadIsRefusedBeforeTheCamera)
{
    // An image of no lines is no image: it is refused, not reported as
    // complete with a file of height 0.
    settings->NumberOfLinesToRead = 0;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(Calls(sbig::CC_READOUT_LINE), 0);
    EXPECT_EQ(Calls(sbig::CC_END_READOUT), 0);
    EXPECT_TRUE(ErrorListHas(" Number of lines to read is 0, it must be 1 to 100000000"));
}

// Lines to read that end within the chip's first lines (which are not
// stored) leave a file of no row: that image is not whole, and says so.
TEST_F(DriftScanTest, AScanThatStoresNoLineIsNotWhole)
{
    for (const int toRead : {1, kRamp}) {
        settings->NumberOfLinesToRead = toRead;
        scan->TakeZivorOrodImage_Button6Click();
        EXPECT_EQ(settings->NrOfLinesStored, 0) << toRead;
        EXPECT_EQ(scan->StoppedAt.rfind("stopped at 0 of " + std::to_string(toRead) + " lines: no line was stored", 0),
                  0u)
            << scan->StoppedAt;
        EXPECT_EQ(scan->LastResult.rfind(" Image stopped ", 0), 0u) << scan->LastResult;
        EXPECT_NE(ImageLedger().FirstStoppedSince(0).find("no line was stored"), std::string::npos);
    }
}

TEST_F(DriftScanTest, DriverErrorKeepsTheLinesBeforeItWithHeaderAndStamps)
{
    // The first READOUT_LINE is the dropped line after the clearing exposure.
    FailAt(sbig::CC_READOUT_LINE, 1 + 150);
    scan->TakeZivorOrodImage_Button6Click();

    const int stored = 149 - kRamp;
    EXPECT_EQ(settings->NrOfLinesStored, stored);
    EXPECT_EQ(FileSize(ImageName()), FitsFileSize(stored));
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), stored);
    EXPECT_EQ(clock->StampCount, stored);
    EXPECT_TRUE(ErrorListHas(" In readline1  "));
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped  \n149 of 300 Lines read \n", 0), 0u) << scan->LastResult;
    EXPECT_EQ(scan->StopReported, 1);
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(events.back(), "EndZivorOrodImage");
}

TEST_F(DriftScanTest, FullDiskKeepsTheLinesWrittenWithHeaderAndStamps)
{
    settings->UseFit = 0;
    settings->StoreFirstLines = 1;
    // The file may grow by 149 lines; the 150th finds the disk full (the
    // header, written over its reserved bytes, still fits).
    const rlim_t limit = 2048 + 149 * kFitsLine;
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    scan->Hooks.Progress = [&](int read, int, double) {
        if (read == 149) {
            rlimit small = saved;
            small.rlim_cur = limit;
            setrlimit(RLIMIT_FSIZE, &small);
        }
    };
    scan->TakeZivorOrodImage_Button6Click();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_EQ(settings->NrOfLinesStored, 149);
    EXPECT_EQ(FileSize(ImageName()), long(limit));
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(written.GetHeight(), 149);
    EXPECT_EQ(clock->StampCount, 149);
    EXPECT_TRUE(ErrorListHas(" Can not write the image file: "));
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped ", 0), 0u);
}

TEST_F(DriftScanTest, StampFilesThatCannotBeWrittenLeaveTheStampsInTheJournal)
{
    // The raw time-stamp file cannot be made (its temporary name is taken
    // by a folder), as on a disk that is full by the end of the image.
    const std::string base = folder + "images/image000";
    // Made once the image has its name (a temporary file left before takes
    // the name, and the image would go to the next one).
    frame->Hooks.RunScriptEvent = [&](const std::string& event) {
        if (event == "StartImage") std::filesystem::create_directories(base + ".tsf.tmp~");
    };
    scan->TakeZivorOrodImage_Button6Click();

    const int stored = 300 - kRamp;
    EXPECT_EQ(settings->NrOfLinesStored, stored);
    EXPECT_TRUE(ErrorListHas(" Can not open File for timestamp data  " + base + ".tsf: Is a directory "));
    EXPECT_TRUE(ErrorListHas(" The time stamps of " + base + ".fit stay in " + base + ".tsf.journal "));
    // The journal holds the stamps of the stored lines, as the store does,
    // and the time-stamp window loads it like a raw time-stamp file.
    const std::vector<double> inStore = Stamps();
    TTimeStampFiles loaded;
    core::TimeDate other(counter, system);
    loaded.TimeDate2a = &other;
    ASSERT_EQ(loaded.LoadRawData(base + ".tsf.journal"), 0);
    const core::TimeDate& read = *loaded.TimeDate2a;
    ASSERT_EQ(read.StampCount, stored);
    for (int i = 0; i < stored; ++i) EXPECT_NEAR(read.LineStamps[i], inStore[i], 1e-9) << i;
}

// Killed at any moment, the program leaves a file whose header counts the
// lines flushed and a journal with their stamps; the next start names it.
struct GrowingCase {
    const char* name;
    int useFit;
};

class GrowingFileTest : public DriftScanTest, public ::testing::WithParamInterface<GrowingCase> {};

TEST_P(GrowingFileTest, IsValidAtEveryFlushAndTheJournalGoesAtTheEnd)
{
    settings->UseFit = GetParam().useFit;
    const bool fits = settings->UseFit != 0;
    std::string report = "not asked";
    int checks = 0;
    scan->Hooks.Progress = [&](int read, int, double) {
        if (read % 25 != 0 || read <= kRamp) return;
        ++checks;
        // The file grows beside its name, which it takes at its end.
        EXPECT_FALSE(Exists(ImageName())) << read;
        const std::string growing = GrowingFileName(ImageName());
        TFileInfo written;
        written.SetQuiet(1);
        ASSERT_EQ(written.ReadFileInfo(growing), 0) << read;
        const int lines = written.GetHeight();
        // The header counts what is in the file, at most one flush (half a
        // second at 0.1 s per line) behind the lines stored.
        EXPECT_LE(lines, settings->NrOfLinesStored);
        EXPECT_GE(lines, settings->NrOfLinesStored - 5);
        EXPECT_EQ(FileSize(growing), fits ? FitsFileSize(lines) : 2048 + lines * kFitsLine) << read;
        std::ifstream journal(StampJournalName(ImageName()));
        std::string token;
        int stamps = 0;
        while (journal >> token) stamps += token.find('=') == std::string::npos ? 1 : 0;
        EXPECT_GE(stamps, lines);
        if (read == 150) report = ReportUnfinishedImage();
    };
    scan->TakeZivorOrodImage_Button6Click();

    EXPECT_GE(checks, 8);
    // A start during the scan (another program in the same folder) leaves
    // the journal its writer holds alone, without a word.
    EXPECT_EQ(report, "");
    EXPECT_EQ(ReadAll(folder + "set/ProgramMessage.ini").find(" Image not finished"), std::string::npos);
    // Ended: the time-stamp files stand and the journal is gone.
    const std::string base = ImageName().substr(0, ImageName().size() - 4);
    EXPECT_TRUE(Exists(base + ".tsf"));
    EXPECT_FALSE(Exists(base + ".tsf.journal"));
    EXPECT_TRUE(Exists(ImageName()));
    EXPECT_FALSE(Exists(GrowingFileName(ImageName())));
    EXPECT_EQ(ReportUnfinishedImage(), "");
}

TEST_P(GrowingFileTest, NextStartMendsAHeaderLeftBehindItsLines)
{
    settings->UseFit = GetParam().useFit;
    const bool fits = settings->UseFit != 0;
    scan->TakeZivorOrodImage_Button6Click();
    const int stored = settings->NrOfLinesStored;
    const long size = FileSize(ImageName());
    // Killed after a flush wrote its lines and stamps, before the header
    // counted them: the header says 10 lines less, the journal has them all.
    std::string bytes = ReadAll(ImageName());
    const std::string key = fits ? "NAXIS2  = " : "Height = ";
    const auto at = bytes.find(key);
    ASSERT_NE(at, std::string::npos);
    const std::string old = std::to_string(stored), behind = std::to_string(stored - 10);
    if (fits)
        bytes.replace(at + 30 - old.size(), old.size(), std::string(old.size() - behind.size(), ' ') + behind);
    else
        bytes.replace(at + key.size(), old.size(), behind + std::string(old.size() - behind.size(), ' '));
    WriteAll(ImageName(), bytes);
    const std::string base = ImageName().substr(0, ImageName().size() - 4);
    std::filesystem::copy_file(base + ".tsf", base + ".tsf.journal");

    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(ImageName() + ", " + old + " lines in the file (its header now counts them), " + old +
                          " time stamps in " + base + ".tsf.journal "),
              std::string::npos)
        << report;
    TFileInfo mended;
    mended.SetQuiet(1);
    ASSERT_EQ(mended.ReadFileInfo(ImageName()), 0);
    EXPECT_EQ(mended.GetHeight(), stored);
    EXPECT_EQ(FileSize(ImageName()), size);
}

INSTANTIATE_TEST_SUITE_P(Files, GrowingFileTest, ::testing::Values(GrowingCase{"fits", 1}, GrowingCase{"stx", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriftScanTest, FirstScanInAFreshProgramFolderMakesTheImageFolder)
{
    // No settings file yet: no image folder chosen, and images/ itself is missing.
    std::filesystem::remove_all(folder + "images");
    settings->InitialDir = "93721";
    settings->CreateNewDir = 1;
    scan->TakeZivorOrodImage_Button6Click();

    const std::string day = folder + "images/" + clock->GetDateDirectoryName() + "/";
    EXPECT_EQ(ImageName().rfind(day, 0), 0u) << ImageName();
    EXPECT_EQ(settings->NrOfLinesStored, 300 - kRamp);
    EXPECT_EQ(FileSize(ImageName()), FitsFileSize(300 - kRamp));
    EXPECT_FALSE(ErrorListHas(" Can not create directory: "));
}

TEST_F(DriftScanTest, EscWithoutBreakStopsAfterTheLineInHand)
{
    settings->EnableBreak = 0;
    settings->StoreFirstLines = 1;
    TEscBreak esc;
    esc.PollInput = nullptr;
    scan->EscBreak = &esc;
    scan->Hooks.Progress = [&](int read, int, double) {
        if (read == 100) esc.NoteKey(Qt::Key_Escape, true);
    };
    scan->TakeZivorOrodImage_Button6Click();

    EXPECT_EQ(settings->NrOfLinesStored, 100);
    EXPECT_EQ(FileSize(ImageName()), FitsFileSize(100));
    EXPECT_EQ(clock->StampCount, 100);
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped  \n100 of 300 Lines read \n100 Lines stored \n", 0), 0u)
        << scan->LastResult;
    // How far it got (the lines in the file) and why, for whoever names it.
    EXPECT_EQ(scan->StoppedAt, "stopped at 100 of " + std::to_string(settings->NumberOfLinesToRead) +
                                   " lines: stopped on request (Esc, a stop button or a signal)");
}

TEST_F(DriftScanTest, EscPressedBeforeTheImageDoesNotStopIt)
{
    settings->EnableBreak = 0;
    settings->NumberOfLinesToRead = 60;
    TEscBreak esc;
    esc.PollInput = nullptr;
    esc.NoteKey(Qt::Key_Escape, true);
    scan->EscBreak = &esc;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(settings->NrOfLinesStored, 60 - kRamp);
}

TEST_F(DriftScanTest, StopButtonWhileTheLoopTurnsEndsTheImage)
{
    settings->StoreFirstLines = 1;
    scan->Hooks.ProcessMessages = [&] {
        if (scan->RunningLineCount == 100) core::StopFlag = 1;
    };
    scan->TakeZivorOrodImage_Button6Click();
    // The line whose turn saw the button is still read and stored.
    EXPECT_EQ(settings->NrOfLinesStored, 100);
    EXPECT_EQ(scan->StopReported, 1);
    // The blocks taken ahead for the 200 lines that did not come are free.
    EXPECT_EQ(BlocksPastTheEnd(ImageName()), 0);
}

TEST_F(DriftScanTest, SecondStartDuringTheScanIsRefused)
{
    settings->NumberOfLinesToRead = 60;
    int nested = 0;
    scan->Hooks.ProcessMessages = [&] {
        if (scan->RunningLineCount == 10 && nested++ == 0) scan->TakeZivorOrodImage_Button6Click();
    };
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_TRUE(ErrorListHas(kImageRunningText));
    EXPECT_EQ(settings->NrOfLinesStored, 60 - kRamp);
    EXPECT_EQ(std::count(events.begin(), events.end(), "StartImage"), 1);
}

TEST_F(DriftScanTest, EndReadoutErrorStillGivesBackCoolerAndFanAndEndsTheImageOnce)
{
    TTemperatureClass cooler;
    scan->Cooler = &cooler;
    settings->FreezeCooler = 1;
    settings->FanOff = 1;
    settings->NumberOfLinesToRead = 60;
    FailAt(sbig::CC_END_READOUT, 1);
    const int64_t regulation = Calls(sbig::CC_SET_TEMPERATURE_REGULATION);
    scan->TakeZivorOrodImage_Button6Click();

    EXPECT_TRUE(ErrorListHas(" In readline1, End Readout  "));
    EXPECT_EQ(Calls(sbig::CC_SET_TEMPERATURE_REGULATION) - regulation, 2);  // freeze, unfreeze
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "EndImage"), 1);
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped ", 0), 0u);
    EXPECT_EQ(settings->NrOfLinesStored, 60 - kRamp);
}

TEST_F(DriftScanTest, SeriesRunsImagesOneAfterAnotherAndAStopEndsIt)
{
    settings->AutoGrabNumberOfImages = 3;
    settings->NumberOfLinesToRead = 60;
    scan->Hooks.ProcessMessages = [&] {
        if (settings->AutoGrabNumberOfImagesAreTaken == 1 && scan->RunningLineCount == 50) core::StopFlag = 1;
    };
    scan->TakeZivorOrodImage_Button6Click();

    // Each image has ended before the next one starts; none after the stop.
    const std::vector<std::string> one = {"StartImage", "StartZivorOrodImage", "EndImage", "EndZivorOrodImage"};
    std::vector<std::string> two = one;
    two.insert(two.end(), one.begin(), one.end());
    EXPECT_EQ(events, two);
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped  \n50 of 60 Lines read \n", 0), 0u) << scan->LastResult;
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 1);
    EXPECT_EQ(scan->StoppedAt.rfind("stopped at ", 0), 0u) << scan->StoppedAt;
}

TEST_F(DriftScanTest, FocusModeReportsNoLinesStored)
{
    core::InterpreterActive = 0;
    settings->Focus = 1;
    settings->NumberOfLinesToRead = 60;
    scan->TakeZivorOrodImage_Button6Click();
    const auto texts = notifier.Texts();
    ASSERT_FALSE(texts.empty());
    const std::string& last = texts.back();
    EXPECT_EQ(last.rfind(" Image complete  \n60 Lines read \n0 Lines stored \n", 0), 0u) << last;
    EXPECT_NE(last.find("\n\n CheckBox \" Focus \" is checked, image is not stored !!!\n"), std::string::npos);
}

TEST_F(DriftScanTest, UnknownPriorityNameStillTakesTheImageAndTellsWhy)
{
    settings->UsePriorityClass = true;
    settings->PriorityClass = "HIGH_PRIORITY_CLAS";
    settings->UseThreadPriority = true;
    settings->ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";
    priorities.RefuseThread(platform::ThreadPriority::TimeCritical);
    settings->NumberOfLinesToRead = 60;
    std::string refused;
    scan->Hooks.PriorityRefused = [&](const std::string& text) { refused += text; };
    scan->TakeZivorOrodImage_Button6Click();

    EXPECT_EQ(settings->NrOfLinesStored, 60 - kRamp);
    EXPECT_NE(refused.find("HIGH_PRIORITY_CLAS"), std::string::npos);
    EXPECT_NE(refused.find(" The priority could not be set: "), std::string::npos);
    EXPECT_EQ(priorities.Requests, (std::vector<std::string>{"thread 6", "default"}));
}

TEST_F(DriftScanTest, SettingsGuardAndReadinessStopBeforeTheCamera)
{
    core::InterpreterActive = 0;
    core::SettingsChecked = 0;
    int opened = 0;
    scan->Hooks.OpenSettings = [&] { ++opened; };
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(notifier.Texts().back(), "        Check Settings First     \n\n then start image again \n ");

    core::SettingsChecked = 1;
    core::InterpreterActive = 1;
    settings->SecPerLine = 0;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(Calls(sbig::CC_READOUT_LINE), 0);
    EXPECT_TRUE(priorities.Requests.empty());
}

TEST_F(DriftScanTest, ReadinessJudgesTheDriftScanNotTheImageBefore)
{
    // The last image was a sub-array image whose height is now 0: that
    // setting has nothing to do with a drift scan.
    settings->KindOfImage = 5;
    settings->HeightSubArray = 0;
    settings->NumberOfLinesToRead = 30;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_GT(Calls(sbig::CC_READOUT_LINE), 0);
    EXPECT_EQ(settings->KindOfImage, 1);
}

// ---- partial TDI ---------------------------------------------------------------

struct PartialCase {
    int storeRamp;
    int chipFlag;
    int dumps;        // DUMP_LINES calls after the image proper
    int lastLines;    // lines read after the image proper
    int storeFirst;   // StoreFirstLines during the image
};

class PartialTdiTest : public Fixture, public ::testing::WithParamInterface<PartialCase> {};

TEST_P(PartialTdiTest, LastLinesFollowTheRampAndChipRule)
{
    const PartialCase c = GetParam();
    settings->StoreRampPartialTDI = c.storeRamp;
    settings->NoRampInPartialTDI = c.chipFlag;
    settings->NumberOfLinesToRead = 100;
    settings->StoreFirstLines = 7;
    settings->ReadLastLines = 0;
    const int64_t dumps = Calls(sbig::CC_DUMP_LINES);
    scan->TakepartialTDIimage1Click();

    EXPECT_EQ(Calls(sbig::CC_DUMP_LINES) - dumps, c.dumps);
    const int first = c.storeFirst != 0 ? 100 : 100 - kRamp;
    EXPECT_EQ(settings->NrOfLinesStored, first + c.lastLines);
    EXPECT_EQ(settings->NumberOfLines_AreRead_FirstLines, 100);
    EXPECT_EQ(settings->KindOfImage, 10);
    EXPECT_EQ(clock->StampCount, first);  // the last lines are not stamped
    // Both keys come back, and the image is no longer partial TDI.
    EXPECT_EQ(settings->StoreFirstLines, 7);
    EXPECT_EQ(settings->ReadLastLines, 0);
    EXPECT_EQ(settings->PartialTDI, 0);
    EXPECT_EQ(scan->LastResult.rfind(" Image complete ", 0), 0u);
}

// N = 100 lines; chip 40 + 4 extra lines. Without the ramp stored the
// last-lines count is the chip's lines alone, which the 100 lines read
// already exceed: nothing more is read.
INSTANTIATE_TEST_SUITE_P(Table, PartialTdiTest,
                         ::testing::Values(PartialCase{0, 1, 1, 0, 0}, PartialCase{1, 1, 1, 40, 0},
                                           PartialCase{0, 0, 1, 0, 0}, PartialCase{1, 0, 0, 44, 1}));

TEST_F(DriftScanTest, PartialTdiStopSkipsTheLastLines)
{
    scan->Hooks.ProcessMessages = [&] {
        if (scan->RunningLineCount == 70) core::StopFlag = 1;
    };
    scan->TakepartialTDIimage1Click();
    // StoreFirstLines 1 (the ramp is stored): 70 lines, no last lines.
    EXPECT_EQ(settings->NrOfLinesStored, 70);
    EXPECT_EQ(scan->LastResult.rfind(" Image stopped ", 0), 0u);
    EXPECT_EQ(settings->ReadLastLines, 0);
}

// ---- guiding and SNTP hooks -------------------------------------------------------

class FakeGuider final : public TDriftGuider {
public:
    void StopGuideTimer() override { calls.push_back("stop timer"); }
    void InitVariables() override { calls.push_back("init variables"); }
    void SearchGuideStar() override { calls.push_back("search"); }
    void InitGuiding() override { calls.push_back("init guiding"); }
    void TakeSearchDarkFrames() override { calls.push_back("darks"); }
    int SearchDarksTaken() const override { return 1; }
    void ShiftReferenceAndPulse() override { calls.push_back("shift and pulse"); }
    void ShiftReference() override { calls.push_back("shift"); }
    void GuideOnce() override { calls.push_back("guide " + std::to_string(int(gain))); }
    long double GetGain() const override { return gain; }
    void SetGain(long double g) override { gain = g; }
    int StarYPx() const override { return 50; }
    int SubFrameHeight() const override { return 20; }
    long double gain = 60;
    std::vector<std::string> calls;
};

TEST_F(DriftScanTest, GuidingRunsFiveRoundsThenTwoCyclesPerLine)
{
    FakeGuider guider;
    scan->Guider = &guider;
    settings->GuideDuringZivorOrod = 1;
    settings->NumberOfLinesToRead = 3;
    scan->TakeZivorOrodImage_Button6Click();
    const std::vector<std::string> start = {"stop timer", "init variables", "search", "init guiding", "shift and pulse",
                                            "guide 60"};
    ASSERT_GE(guider.calls.size(), start.size());
    EXPECT_TRUE(std::equal(start.begin(), start.end(), guider.calls.begin()));
    EXPECT_EQ(std::count(guider.calls.begin(), guider.calls.end(), "shift and pulse"), 5);
    // Per line: the reference follows, one cycle at gain 100, one at the guider's gain.
    const std::vector<std::string> line = {"shift", "guide 100", "guide 60"};
    EXPECT_TRUE(std::equal(line.begin(), line.end(), guider.calls.end() - 3));
    EXPECT_EQ(std::count(guider.calls.begin(), guider.calls.end(), "shift"), 3);
    EXPECT_EQ(guider.gain, 60);
}

class FakeSntp final : public TSntpImageLink {
public:
    bool TarveloSetTimer() const override { return false; }
    bool TarveloCalibrateTimer() const override { return false; }
    bool TarveloWriteOffsetFile() const override { return true; }
    int TarveloWriteOffsetFileAtLine() const override { return atLine; }
    double SecToDail() const override { return 0.35; }
    void SaveCallFlags() override { ++saves; }
    void RestoreCallFlags() override { ++restores; }
    void SetCallFlags(bool, bool, bool, bool) override {}
    void SetLineNumber(int line) override { lines.push_back(line); }
    void GetTime() override {}
    void GetTimeAtLine(int line) override { requests.push_back(line); }
    bool Done() const override { return true; }
    void AutoConnect() override { dials.push_back(lines.back()); }
    void CloseOffsetFile() override {}
    void SetOffsetFileName(const std::string& name) override { offsetFile = name; }
    int atLine = 0;
    int saves = 0, restores = 0;
    std::vector<int> lines, requests, dials;
    std::string offsetFile;
};

TEST_F(DriftScanTest, SntpRequestsEveryNLinesAndNoneForZero)
{
    FakeSntp sntp;
    scan->Sntp = &sntp;
    frame->Hooks.SNTPBeforeImage = [&] { scan->SNTPBeforeImage(); };
    frame->Hooks.SNTPImageOffsetFile = [&](const std::string& name) { scan->SNTPImageOffsetFile(name); };
    settings->NumberOfLinesToRead = 60;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_TRUE(sntp.requests.empty());

    sntp.atLine = 20;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(scan->DialLeadLines, 3);
    EXPECT_EQ(sntp.requests, (std::vector<int>{20, 40, 60}));
    EXPECT_EQ(sntp.dials, (std::vector<int>{17, 37, 57}));
    EXPECT_EQ(sntp.offsetFile, ImageName().substr(0, ImageName().size() - 4) + ".off");
}

TEST_F(DriftScanTest, SntpFlagsAreSavedOncePerSeriesAndGivenBackOnce)
{
    FakeSntp sntp;
    scan->Sntp = &sntp;
    frame->Hooks.SNTPImageOffsetFile = [&](const std::string& name) { scan->SNTPImageOffsetFile(name); };
    settings->AutoGrabNumberOfImages = 2;
    settings->NumberOfLinesToRead = kRamp + 30;  // images that store lines
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 2);
    // The second image must not save the flags the first one changed.
    EXPECT_EQ(sntp.saves, 1);
    EXPECT_EQ(sntp.restores, 1);
}

// A window whose cycle answers a few turns of the event loop after it was
// asked, writing its record where the offset file then points.
class AnsweringSntp final : public TSntpImageLink {
public:
    bool TarveloSetTimer() const override { return false; }
    bool TarveloCalibrateTimer() const override { return false; }
    bool TarveloWriteOffsetFile() const override { return true; }
    int TarveloWriteOffsetFileAtLine() const override { return 20; }
    double SecToDail() const override { return 0; }
    void SaveCallFlags() override {}
    void RestoreCallFlags() override {}
    void SetCallFlags(bool, bool, bool, bool) override {}
    void SetLineNumber(int) override {}
    void GetTime() override {}
    void GetTimeAtLine(int value) override
    {
        if (turnsLeft > 0) return;  // a cycle runs: nothing new starts
        line = value;
        asked.push_back({offsetFile, line});
        turnsLeft = 3;
    }
    bool Done() const override { return turnsLeft == 0; }
    void AutoConnect() override {}
    void CloseOffsetFile() override {}
    void SetOffsetFileName(const std::string& name) override { offsetFile = name; }
    // One turn of the event loop: the answer comes on the third.
    void Turn()
    {
        if (turnsLeft > 0 && --turnsLeft == 0) written.push_back({offsetFile, line});
    }
    std::string offsetFile;
    int line = 0;
    int turnsLeft = 0;
    std::vector<std::pair<std::string, int>> asked, written;
};

// Every line's record lands in the ".off" of the image whose line asked for
// it, the last line's included, over a series of images.
TEST_F(DriftScanTest, EveryOffsetRecordGoesToItsOwnImagesFile)
{
    AnsweringSntp sntp;
    scan->Sntp = &sntp;
    frame->Hooks.SNTPImageOffsetFile = [&](const std::string& name) { scan->SNTPImageOffsetFile(name); };
    scan->Hooks.ProcessMessages = [&] { sntp.Turn(); };
    settings->AutoGrabNumberOfImages = 2;
    settings->NumberOfLinesToRead = 60;
    scan->TakeZivorOrodImage_Button6Click();
    EXPECT_EQ(settings->AutoGrabNumberOfImagesAreTaken, 2);
    ASSERT_EQ(sntp.asked.size(), 6u);
    EXPECT_NE(sntp.asked.front().first, sntp.asked.back().first);
    EXPECT_EQ(sntp.asked.back().second, 60);
    EXPECT_EQ(sntp.written, sntp.asked);
}

} // namespace

namespace {

// Setting the clock before an image: CalibrateFrq becomes 1 when the image
// asks to calibrate, and otherwise stays as it was.
class CalibratingSntp final : public TSntpImageLink {
public:
    bool TarveloSetTimer() const override { return true; }
    bool TarveloCalibrateTimer() const override { return imageCalibrates; }
    bool TarveloWriteOffsetFile() const override { return false; }
    int TarveloWriteOffsetFileAtLine() const override { return 0; }
    double SecToDail() const override { return 0; }
    bool CalibrateFrq() const override { return calibrate; }
    void SaveCallFlags() override {}
    void RestoreCallFlags() override {}
    void SetCallFlags(bool, bool c, bool, bool) override { calibrate = c; }
    void SetLineNumber(int) override {}
    void GetTime() override {}
    void GetTimeAtLine(int) override {}
    bool Done() const override { return true; }
    void AutoConnect() override {}
    void CloseOffsetFile() override {}
    void SetOffsetFileName(const std::string&) override {}
    bool imageCalibrates = false;
    bool calibrate = false;
    std::string problem;
    std::string ClockSetProblem() const override { return problem; }
};

TEST_F(DriftScanTest, SettingTheClockBeforeAnImageKeepsTheCalibrateFlag)
{
    const struct {
        bool before, imageCalibrates, after;
    } cases[] = {{true, false, true}, {false, false, false}, {false, true, true}};
    for (const auto& c : cases) {
        CalibratingSntp sntp;
        sntp.calibrate = c.before;
        sntp.imageCalibrates = c.imageCalibrates;
        scan->Sntp = &sntp;
        scan->SNTPBeforeImage();
        EXPECT_EQ(sntp.calibrate, c.after) << c.before << c.imageCalibrates;
        scan->Sntp = nullptr;
    }
}

// Time asked for and not had: a scan whose clock SNTP was to set before
// its first line and did not says so in its header's comment cards and the
// settings file beside it; the observer's own note comes back after it.
TEST_F(DriftScanTest, AScanOnAClockSntpDidNotSetSaysSo)
{
    for (const std::string problem : {std::string("no server answered: 127.0.0.1: no answer"), std::string()}) {
        CalibratingSntp sntp;
        sntp.problem = problem;
        scan->Sntp = &sntp;
        frame->Hooks.SNTPBeforeImage = [&] { scan->SNTPBeforeImage(); };
        settings->SaveAlwaysIniFile = 1;
        settings->ANote = "M31 field";
        scan->TakeZivorOrodImage_Button6Click();
        const std::string header = ReadAll(ImageName()).substr(0, 5760);
        const std::string ini = ReadAll(ImageName().substr(0, ImageName().size() - 4) + ".ini");
        const bool told = !problem.empty();
        EXPECT_EQ(scan->ClockNotSet,
                  told ? "the program clock was not set by SNTP before the first line: " + problem : "");
        EXPECT_EQ(header.find("Clock not set by SNTP before the first line") != std::string::npos, told) << problem;
        EXPECT_EQ(ini.find("ANote=M31 field; Clock not set by SNTP before the first line") != std::string::npos, told)
            << ini;
        EXPECT_NE(header.find("M31 field"), std::string::npos);
        EXPECT_EQ(settings->ANote, "M31 field");
        scan->Sntp = nullptr;
    }
}

} // namespace
