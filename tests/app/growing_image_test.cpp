// The image file while it grows: the bytes of the stamp journal and of the
// header's line count written in place.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/acquisition_fixture.h"

#include "app/growing_image.h"
#include "app/acquisition_frame.h"
#include "core/shared_globals.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/header_rewrite.h"

namespace {

class GrowingImageTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        settings->NrOfLinesStored = 0;
        clock->SetStampCapacity(10);
        clock->SetLineInterval(0.1L);
        clock->StartRun();
    }
    // An image file with its header space, as the acquisition creates it.
    void Create(const std::string& name, int headerSpace, bool fits)
    {
        path = folder + "images/" + name;
        file = FileHandle::Create(path);
        const std::string space = HeaderSpaceBytes(fits, headerSpace);
        ASSERT_EQ(file.WriteAt(0, space.data(), space.size()), space.size());
    }
    // Stamps up to the `n`th line, `stampStep` seconds apart.
    void Stamp(int n)
    {
        for (int i = clock->StampCount; i < n; ++i) clock->LineStamps[i] = stampStep * (i + 1);
        clock->StampCount = n;
    }

    double stampStep = 0.1;

    std::string path;
    FileHandle file;
    TGrowingImage growing;
};

TEST_F(GrowingImageTest, JournalKeysEachStampToItsLineAndGrowsByWholeRecords)
{
    Create("scan.st7", 2048, false);
    ASSERT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
    EXPECT_EQ(growing.JournalName(), folder + "images/scan.tsf.journal");
    EXPECT_EQ(ReadAll(growing.JournalName()), "");

    Stamp(2);
    ASSERT_TRUE(growing.JournalStamps(*clock, 2));
    // The count says the lines stored so far, not the store's room.
    EXPECT_NE(ReadAll(growing.JournalName()).find("\r\nNumberOfLines=0000000002\r\n"), std::string::npos);
    Stamp(3);
    ASSERT_TRUE(growing.JournalStamps(*clock, 3));
    ASSERT_TRUE(growing.JournalStamps(*clock, 3));  // nothing new: nothing written
    // Each stamp after the number of the line it stamps; the origin to the
    // microsecond.
    EXPECT_EQ(ReadAll(growing.JournalName()),
              "Shiftime=0.100000000000\r\nNumberOfLines=0000000003"
              "\r\nKindOfImage=1\r\nStampOrigin=2009-04-26T21:30:05.000000\r\n"
                  "0 0.100000000000\r\n1 0.200000000000\r\n2 0.300000000000\r\n");

    growing.Finish(false);
    EXPECT_FALSE(Exists(folder + "images/scan.tsf.journal"));
}

TEST_F(GrowingImageTest, HeaderCountsTheLinesInPlace)
{
    // FITS: only the value of the NAXIS2 card changes, right-aligned in
    // columns 11 to 30.
    const int space = FitsHeaderSpaceFor(info, *settings);
    Create("scan.fit", space, true);
    ASSERT_TRUE(growing.Begin(file, path, space, info, *settings, 1)) << growing.Error();
    const std::string before = ReadAll(path);
    const auto at = before.find("NAXIS2  =                    0");
    ASSERT_NE(at, std::string::npos);
    ASSERT_EQ(at % 80, 0u);
    ASSERT_TRUE(growing.SetLineCount(1234));
    std::string expected = before;
    expected.replace(at, 30, "NAXIS2  =                 1234");
    EXPECT_EQ(ReadAll(path), expected);
    growing.Finish(false);

    // ST-x: the header is written again with the new Height.
    Create("scan.st7", 2048, false);
    ASSERT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
    // The lines go to the file before the header counts them, as in a scan.
    std::filesystem::resize_file(path, 2048 + 77 * 2 * std::uintmax_t(settings->PlanetaryModePixelLength));
    ASSERT_TRUE(growing.SetLineCount(77));
    TFileInfo written;
    written.SetQuiet(1);
    ASSERT_EQ(written.ReadFileInfo(path), 0);
    EXPECT_EQ(written.GetHeight(), 77);
    EXPECT_EQ(written.GetWidth(), settings->PlanetaryModePixelLength);
    growing.Finish(false);
}

// Ended at once (a second signal) at any moment of a write of lines: the
// file keeps the lines last reported whole, padded, counted, and is FITS.
TEST_F(GrowingImageTest, AnEndAtOnceLeavesTheLinesReportedWholeAsAFitsFile)
{
    const std::int64_t row = 2 * settings->PlanetaryModePixelLength;
    struct Case {
        const char* moment;
        int reported;           // lines reported whole
        int counted;            // lines the header counts
        std::int64_t written;   // bytes of lines in the file
        bool padded;            // the last block padded
    };
    const Case cases[] = {
        {"no line yet", 0, 0, 0, false},
        {"a line written, not yet reported", 0, 0, row, false},
        {"lines reported, not yet counted", 3, 0, 3 * row, false},
        {"half a line after the lines counted", 3, 3, 3 * row + row / 2, false},
        {"lines and padding written, the count not", 2, 1, 2 * row, true},
        {"lines counted and padded", 2, 2, 2 * row, true},
    };
    for (const Case& c : cases) {
        const int space = FitsHeaderSpaceFor(info, *settings);
        path = folder + "images/atonce.fit";
        file = FileHandle::Create(path);
        const std::string header = HeaderSpaceBytes(true, space, settings->PlanetaryModePixelLength);
        ASSERT_EQ(file.WriteAt(0, header.data(), header.size()), header.size());
        ASSERT_TRUE(growing.Begin(file, path, space, info, *settings, 4)) << growing.Error();
        std::string lines(static_cast<std::size_t>(c.written), '\x11');
        if (c.padded) lines.resize((lines.size() + 2879) / 2880 * 2880, '\0');
        ASSERT_EQ(file.WriteAt(space, lines.data(), lines.size()), lines.size());
        if (c.counted > 0) ASSERT_TRUE(growing.SetLineCount(c.counted));
        growing.LinesWritten(c.reported);
        // Written over the count in the file: what the handler runs on.
        if (c.written > 0 && !c.padded)
            ASSERT_EQ(file.WriteAt(space, lines.data(), lines.size()), lines.size());

        const std::string said = folder + "said.txt";
        const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        BringGrowingImagesInStep(out);
        ::close(out);
        EXPECT_NE(ReadAll(said).find(path + " keeps " + std::to_string(c.reported) + " lines"), std::string::npos)
            << c.moment << ReadAll(said);
        EXPECT_EQ(std::filesystem::file_size(path) % 2880, 0u) << c.moment;
        TFileInfo kept;
        kept.SetQuiet(1);
        ASSERT_EQ(kept.ReadFileInfo(path), 0) << c.moment;
        EXPECT_EQ(kept.GetHeight(), c.reported) << c.moment;
#ifdef TARVELO_FITSVERIFY_EXE
        const std::string check =
            std::string(TARVELO_FITSVERIFY_EXE) + " -q " + path + " > " + folder + "fitsverify.txt 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << c.moment << ReadAll(folder + "fitsverify.txt");
#endif
        growing.Finish(false);
        file.Close();
        std::remove(path.c_str());
    }
    // An image that has ended is no longer touched.
    const std::string said = folder + "said.txt";
    const int out = ::open(said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    BringGrowingImagesInStep(out);
    ::close(out);
    EXPECT_EQ(ReadAll(said), "");
}

// Killed scans as the next start finds them: journals beside images in the
// image folder and in a folder of the day, none of them the last image.
class UnfinishedImagesTest : public GrowingImageTest {
protected:
    void SetUp() override
    {
        GrowingImageTest::SetUp();
        clock->SetStampCapacity(1000);
        keptSettings_ = Sett1;
        Sett1 = settings.get();
    }
    void TearDown() override
    {
        Sett1 = keptSettings_;
        GrowingImageTest::TearDown();
    }
    // A FITS scan killed after `lines` lines: the rows padded to their
    // block, stamps on disk, the journal and start record left.
    std::string KilledFits(const std::string& name, int lines)
    {
        const int space = FitsHeaderSpaceFor(info, *settings);
        return KilledScan(name, lines, space, true, (space + std::uintmax_t(lines) * 2 * 765 + 2879) / 2880 * 2880);
    }
    // An ST-x scan killed after `lines` lines: rows and stamps on disk, the
    // journal left.
    std::string Killed(const std::string& name, int lines)
    {
        return KilledScan(name, lines, 2048, false, 2048 + std::uintmax_t(lines) * 2 * 765);
    }
    // A scan of header `space` killed after `lines` lines with `bytes` on
    // disk.
    std::string KilledScan(const std::string& name, int lines, int space, bool fits, std::uintmax_t bytes)
    {
        Create(name, space, fits);
        EXPECT_TRUE(growing.Begin(file, path, space, info, *settings, settings->KindOfImage)) << growing.Error();
        std::filesystem::resize_file(path, bytes);
        Stamp(lines);
        EXPECT_TRUE(growing.JournalStamps(*clock, lines));
        EXPECT_TRUE(growing.SetLineCount(lines));
        growing.Finish(true);
        file = FileHandle();
        return path;
    }
    TSetting* keptSettings_ = nullptr;
};

TEST_F(UnfinishedImagesTest, EveryJournalLeftIsRecoveredAndNamed)
{
    std::filesystem::create_directories(folder + "images/261215a");
    struct Case {
        const char* name;
        int lines;
    };
    const Case cases[] = {{"first.st7", 7}, {"261215a/second.st7", 12}, {"261215a/third.st7", 3}};
    std::vector<std::string> images;
    for (const Case& c : cases) {
        clock->StampCount = 0;
        images.push_back(Killed(c.name, c.lines));
    }
    const std::string report = ReportUnfinishedImage();
    const std::string log = ReadAll(folder + "set/ProgramMessage.ini");
    for (std::size_t i = 0; i < images.size(); ++i) {
        const std::string& image = images[i];
        const std::string lines = std::to_string(cases[i].lines);
        const std::string base = image.substr(0, image.size() - 4);
        EXPECT_NE(report.find(image + ", " + lines + " lines in the file, " + lines + " time stamps in "),
                  std::string::npos)
            << report;
        EXPECT_NE(log.find(image + ", " + lines + " lines in the file"), std::string::npos) << log;
        // The time-stamp files as the image's end writes them, the settings
        // beside it, and no journal left.
        const std::string raw = ReadAll(base + ".tsf");
        EXPECT_NE(raw.find("\r\nNumberOfLines=" + lines + "\r\nKindOfImage=1\r\n"), std::string::npos) << raw;
        EXPECT_NE(raw.find("0.100000000000\r\n"), std::string::npos) << raw;
        const std::string iso = ReadAll(base + ".tsf.txt");
        EXPECT_EQ(std::count(iso.begin(), iso.end(), '\n'), cases[i].lines) << iso;
        EXPECT_EQ(iso.rfind("2009-04-26T21:30:05.1", 0), 0u) << iso;
        EXPECT_NE(ReadAll(base + ".ini").find("NrOfLinesStored=" + lines), std::string::npos);
        EXPECT_FALSE(Exists(base + ".tsf.journal"));
    }
    // Each recovered by this start: none named as recovered by another.
    EXPECT_EQ(report.find("ended before it named it"), std::string::npos) << report;
    // Named to the user too (a box, or stderr when nobody watches).
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], report);
    // Recovered once: the next start finds nothing.
    EXPECT_EQ(ReportUnfinishedImage(), "");
}

// A journal its scan still writes (this program's or another program's
// running in the same folder) is left to its writer without a word: that
// scan has not ended.
TEST_F(UnfinishedImagesTest, AJournalStillWrittenIsLeftToItsWriterSilently)
{
    Create("running.st7", 2048, false);
    ASSERT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
    Stamp(4);
    ASSERT_TRUE(growing.JournalStamps(*clock, 4));
    EXPECT_EQ(ReportUnfinishedImage(), "");
    EXPECT_EQ(ReadAll(folder + "set/ProgramMessage.ini").find("running"), std::string::npos);
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_TRUE(Exists(folder + "images/running.tsf.journal"));
    EXPECT_TRUE(Exists(folder + "images/running.ini.journal"));
    EXPECT_FALSE(Exists(folder + "images/running.tsf"));
    growing.Finish(false);
    EXPECT_FALSE(Exists(folder + "images/running.tsf.journal"));
    EXPECT_FALSE(Exists(folder + "images/running.ini.journal"));
}

// An image that has ended but whose end still writes its files from the
// journal holds the journal locked: no start takes it for a killed image's
// meanwhile, and no other image takes its name.
TEST_F(UnfinishedImagesTest, AnEndStillWritingItsFilesKeepsItsJournalLocked)
{
    Create("ending.st7", 2048, false);
    ASSERT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
    Stamp(4);
    ASSERT_TRUE(growing.JournalStamps(*clock, 4));
    {
        const TEndLock held = growing.FinishForEnd();
        EXPECT_TRUE(held.Held());
        // The end's header on its way through its side copy.
        const std::string side = path + kHeaderRewriteSuffix;
        const std::string image = ReadAll(path);
        WriteAll(side, "TarveloHeader 2048\nProgramFolder=" + platform::ProgramFolder() + "\n" + std::string(2048, 'E'));
        EXPECT_EQ(ReportUnfinishedImage(), "");
        EXPECT_TRUE(Exists(folder + "images/ending.tsf.journal"));
        EXPECT_TRUE(Exists(side));
        EXPECT_EQ(ReadAll(path), image);
        std::filesystem::remove(side);
        TGrowingImage other;
        EXPECT_EQ(other.ClaimNames(path, true), TGrowingImage::Claim::Taken);
        // The journal gone, its start record is still the end's.
        ASSERT_EQ(std::rename((folder + "images/ending.tsf.journal").c_str(),
                              (folder + "images/ending.tsf.journal.kept").c_str()), 0);
        EXPECT_EQ(ReportUnfinishedImage(), "");
        EXPECT_TRUE(Exists(folder + "images/ending.ini.journal"));
        ASSERT_EQ(std::rename((folder + "images/ending.tsf.journal.kept").c_str(),
                              (folder + "images/ending.tsf.journal").c_str()), 0);
    }
    // The end is over, its journal left for the next start: that start
    // takes it.
    EXPECT_NE(ReportUnfinishedImage().find("ending"), std::string::npos);
}

// Killed before the first line: the header counts 0 lines, the journal holds
// no stamp. The program's own reader takes the file as an image of 0 lines.
// A scan killed before its first line reached the file (FITS or ST-x, its
// first stamps journaled or not, with its start record or, from an older
// program, without one): no image. The start names it with its files and
// start, writes no image of no line, and leaves nothing of it to recover
// again.
TEST_F(UnfinishedImagesTest, AScanKilledBeforeItsFirstLineIsNamedAndLeavesNoImage)
{
    const struct {
        const char* name;
        bool fits;
        int stamps;  // stamps journaled before the kill, no line written
        bool record;
    } cases[] = {
        {"empty.fit", true, 0, true},
        {"empty.st7", false, 0, true},
        {"stamped.fit", true, 3, true},
        {"older.fit", true, 0, false},
    };
    for (const auto& c : cases) {
        clock->StampCount = 0;
        const int space = c.fits ? FitsHeaderSpaceFor(info, *settings) : 2048;
        Create(c.name, space, c.fits);
        ASSERT_TRUE(growing.Begin(file, path, space, info, *settings, 1)) << growing.Error();
        if (c.stamps > 0) {
            Stamp(c.stamps);
            ASSERT_TRUE(growing.JournalStamps(*clock, c.stamps)) << c.name;
        }
        growing.Finish(true);
        file = FileHandle();
        TFileInfo read;
        read.SetQuiet(1);
        ASSERT_EQ(read.ReadFileInfo(path), 0) << c.name;
        EXPECT_EQ(read.GetHeight(), 0) << c.name;
        const std::string journal = StampJournalName(path);
        const std::string record = StartRecordOfJournal(journal);
        if (!c.record) std::filesystem::remove(record);
        const std::string report = ReportUnfinishedImage();
        const std::string named = " Image not taken, the program ended before its first line was stored: " + path;
        const std::string files = " held no line; no image written: " + path + ", its time stamp journal " + journal +
                                  " and its start record " + record + " removed; take the image again ";
        const auto at = report.find(named);
        ASSERT_NE(at, std::string::npos) << c.name << report;
        // Its start, where the record tells it.
        if (c.record)
            EXPECT_EQ(report.compare(at + named.size(), 10, " (started "), 0) << c.name << report;
        EXPECT_NE(report.find(files, at), std::string::npos) << c.name << report;
        EXPECT_EQ(report.find("lines in the file"), std::string::npos) << c.name << report;
        EXPECT_NE(ReadAll(folder + "set/ProgramMessage.ini").find(files), std::string::npos) << c.name;
        const std::string base = path.substr(0, path.size() - 4);
        for (const std::string& left : {path, journal, record, base + ".ini", base + ".tsf", base + ".tsf.txt"})
            EXPECT_FALSE(Exists(left)) << c.name << " " << left;
        EXPECT_EQ(ReportUnfinishedImage(), "") << c.name;
    }
}

// An image killed while it grows beside its name is recovered there and
// then takes its name, but never from a file that stands under it, unless
// the user agreed to replace that one when the image began; one killed
// before its start record (no header of its own, no line) is no image.
TEST_F(UnfinishedImagesTest, AGrowingImageTakesItsNameOnlyWhereItMay)
{
    const struct {
        const char* name;
        bool replace;  // the user agreed to replace the file of the name
        bool other;    // a file stands under the name at the recovery
        bool record;   // the start record was written
        int lines;
    } cases[] = {
        {"free", false, false, true, 5},
        {"taken", false, true, true, 5},
        {"replaced", true, true, true, 5},
        {"norecord", false, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock->StampCount = 0;
        path = folder + "images/" + c.name + ".st7";
        const std::string grown = GrowingFileName(path);
        const std::string journal = StampJournalName(path);
        if (c.other && c.replace) WriteAll(path, "another's");
        ASSERT_EQ(growing.ClaimNames(path, c.replace), TGrowingImage::Claim::Claimed);
        file = FileHandle::Create(grown);
        const std::string space = HeaderSpaceBytes(false, 2048);
        ASSERT_EQ(file.WriteAt(0, space.data(), space.size()), space.size());
        ASSERT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
        if (c.lines > 0) {
            std::filesystem::resize_file(grown, 2048 + std::uintmax_t(c.lines) * 2 * 765);
            Stamp(c.lines);
            ASSERT_TRUE(growing.JournalStamps(*clock, c.lines));
            ASSERT_TRUE(growing.SetLineCount(c.lines));
        }
        growing.Finish(true);
        file = FileHandle();
        if (!c.record) std::filesystem::remove(StartRecordOfJournal(journal));
        // Another program's file, made meanwhile under the claimed name.
        if (c.other && !c.replace) WriteAll(path, "another's");
        const std::string report = ReportUnfinishedImage();
        if (!c.record) {
            EXPECT_NE(report.find(" Image not taken, the program ended before its file was made: " + journal),
                      std::string::npos)
                << report;
            EXPECT_FALSE(Exists(grown));
            EXPECT_FALSE(Exists(path));
            EXPECT_FALSE(Exists(journal));
            continue;
        }
        EXPECT_NE(report.find(path + ", 5 lines in the file"), std::string::npos) << report;
        if (c.other && !c.replace) {
            EXPECT_EQ(ReadAll(path), "another's");
            EXPECT_TRUE(Exists(grown));
            EXPECT_TRUE(Exists(journal));
            EXPECT_NE(report.find("(it stays as " + grown + ", it could not take its name: "), std::string::npos)
                << report;
            continue;
        }
        TFileInfo read;
        read.SetQuiet(1);
        ASSERT_EQ(read.ReadFileInfo(path), 0);
        EXPECT_EQ(read.GetHeight(), 5);
        EXPECT_FALSE(Exists(grown));
        EXPECT_FALSE(Exists(journal));
        EXPECT_FALSE(Exists(StartRecordOfJournal(journal)));
    }
}

// The card of `keyword` in a FITS header ("" when there is none).
std::string Card(const std::string& bytes, const std::string& keyword)
{
    const std::string key = (keyword + "        ").substr(0, 8);
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80)
        if (bytes.compare(at, 8, key) == 0) return bytes.substr(at, 80);
    return "";
}

// An image whose header or size disagrees with its journal and start record
// (another program rewrote it, or its header was damaged) is left as it is:
// the file untouched, no time-stamp or settings file made, the journal kept,
// and the image and the reason named.
TEST_F(UnfinishedImagesTest, AnImageThatDisagreesWithItsJournalIsNamedAndLeftAsItIs)
{
    const struct {
        const char* name;
        std::string (*damage)(std::string header);
        const char* reason;
    } cases[] = {
        {"naxis1", [](std::string h) { return h.replace(h.find("NAXIS1  =") + 10, 20, "                7650"); },
         "NAXIS1 is 7650, the image has lines of 765 pixels"},
        {"bitpix", [](std::string h) { return h.replace(h.find("BITPIX  =") + 10, 20, "                 -32"); },
         "BITPIX is -32, the program wrote 16"},
        {"naxis", [](std::string h) { return h.replace(h.find("NAXIS   =") + 10, 20, "                   3"); },
         "NAXIS is 3, the program wrote 2"},
        {"noend", [](std::string h) {
             for (std::size_t at = 0; at < h.size(); at += 80)
                 if (h.compare(at, 4, "END ") == 0) h.replace(at, 3, "   ");
             return h;
         },
         "its header has no END card"},
        {"emptied", [](std::string) { return std::string(); }, "the file is empty"},
        {"longer", [](std::string h) { return h + std::string(500 * 1530, '\0'); },
         "lines, more than its 24 time stamps account for"},
    };
    // A ramp of the last lines (unstamped) is at most the chip's rows and
    // extra lines.
    settings->BinnedCCDRows = 100;
    settings->BinnedDumpExtra = 10;
    for (const auto& c : cases) {
        const std::string image = KilledFits(std::string("damaged_") + c.name + ".fit", 24);
        const std::string whole = ReadAll(image);
        TFileInfo read;
        read.SetQuiet(1);
        ASSERT_EQ(read.ReadFileInfo(image), 0);
        const std::size_t header = std::size_t(read.FitsFileInfo.GetHeaderSize());
        const std::string damaged = c.damage(whole.substr(0, header)) + (std::string(c.name) == "emptied" ? "" : whole.substr(header));
        WriteAll(image, damaged);
        clock->StampCount = 0;

        const std::string report = ReportUnfinishedImage();
        EXPECT_NE(report.find(" Image not finished, the program ended during its read-out: " + image +
                              ", not recovered, "),
                  std::string::npos)
            << c.name << report;
        EXPECT_NE(report.find(c.reason), std::string::npos) << c.name << report;
        EXPECT_NE(ReadAll(folder + "set/ProgramMessage.ini").find(c.reason), std::string::npos) << c.name;
        const std::string base = image.substr(0, image.size() - 4);
        EXPECT_EQ(ReadAll(image), damaged) << c.name;
        EXPECT_TRUE(Exists(base + ".tsf.journal")) << c.name;
        EXPECT_TRUE(Exists(base + ".ini.journal")) << c.name;
        EXPECT_FALSE(Exists(base + ".tsf")) << c.name;
        EXPECT_FALSE(Exists(base + ".ini")) << c.name;
        std::filesystem::remove(base + ".tsf.journal");
    }
}

// The recovered settings file and header hold the image's own settings at
// its start (line time, format, start time, CCD temperature), not those of
// the program that recovers it.
TEST_F(UnfinishedImagesTest, RecoveryWritesTheImagesOwnSettingsFromItsStartRecord)
{
    settings->UseFit = 1;
    settings->SecPerLine = 0.1645611;
    stampStep = 0.1645611;
    settings->CCDTempIs = -20.5;
    settings->DateTimeStartImage = "04/26/09T21:30:05.00";
    const std::string image = KilledFits("kept.fit", 30);
    EXPECT_TRUE(Exists(folder + "images/kept.ini.journal"));
    // The restart's own settings.
    settings->UseFit = 0;
    settings->SecPerLine = 0.1;
    settings->CCDTempIs = 9;
    settings->DateTimeStartImage = "12/31/00T00:00:00.00";

    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(image + ", 30 lines in the file"), std::string::npos) << report;
    const std::string ini = ReadAll(folder + "images/kept.ini");
    for (const char* line : {"\r\nUseFit=1\r\n", "\r\nSecPerLine=0.1645611", "\r\nDateTimeStartImage=04/26/09T21:30:05.00\r\n",
                             "\r\nCCDTempIs=-20.5", "\r\nNrOfLinesStored=30\r\n"})
        EXPECT_NE(ini.find(line), std::string::npos) << line << "\n" << ini;
    const std::string header = ReadAll(image);
    EXPECT_NE(Card(header, "CCD-TEMP").find("-20.5"), std::string::npos) << Card(header, "CCD-TEMP");
    TFileInfo read;
    read.SetQuiet(1);
    ASSERT_EQ(read.ReadFileInfo(image), 0);
    EXPECT_EQ(read.GetHeight(), 30);
    EXPECT_GT(read.GetExposureSeconds(), 0);
    EXPECT_NEAR(read.GetSecondsPerLine(), 0.1645611, 1e-6);
    EXPECT_FALSE(Exists(folder + "images/kept.tsf.journal"));
    EXPECT_FALSE(Exists(folder + "images/kept.ini.journal"));
#ifdef TARVELO_FITSVERIFY_EXE
    const std::string check = std::string(TARVELO_FITSVERIFY_EXE) + " -q " + image + " > " + folder + "fitsverify.txt 2>&1";
    EXPECT_EQ(std::system(check.c_str()), 0) << ReadAll(folder + "fitsverify.txt");
#endif
}

// Lines read at another line time than asked (a camera or a machine slower
// than the line time, 0.05 s for 0.002 s): the recovered header and
// settings file give the line time the journal's stamps measure and the
// exposure of it, as the end gives them, for a drift scan, a partial TDI
// and a fast scan; a journal of too few stamps to measure keeps the one
// asked for.
TEST_F(UnfinishedImagesTest, RecoveryGivesTheLineTimeTheJournalsStampsMeasure)
{
    struct Case {
        const char* name;
        int kind;
        int lines;
        double lineTime;  // SHIFTIME
        double exposure;  // EXPTIME (< 0: none to measure for so few lines)
        const char* iniLine;
    };
    // A scan's point of sky crosses the chip's 10 rows; a fast scan's line
    // is exposed for its line time.
    const Case cases[] = {
        {"scan", 1, 30, 0.05, 0.5, "\r\nSecPerLine=0.050000000000\r\n"},
        {"tdi", 10, 30, 0.05, 0.5, "\r\nSecPerLine=0.050000000000\r\n"},
        {"fastscan", 7, 30, 0.05, 0.05, "\r\nReadOutTimeSpeckle=0.050000000000\r\n"},
        {"twostamps", 1, 2, 0.002, -1, "\r\nSecPerLine=0.002000000000\r\n"},
    };
    settings->UseFit = 1;
    settings->BinnedCCDRows = 10;
    settings->BinnedDumpExtra = 2;
    stampStep = 0.05;
    for (const Case& c : cases) {
        settings->KindOfImage = c.kind;
        settings->SecPerLine = 0.002;
        settings->ReadOutTimeSpeckle = 0.002L;
        clock->StampCount = 0;
        const std::string image = KilledFits(std::string("slow_") + c.name + ".fit", c.lines);
        const std::string report = ReportUnfinishedImage();
        EXPECT_NE(report.find(image + ", " + std::to_string(c.lines) + " lines in the file"), std::string::npos)
            << c.name << report;
        TFileInfo read;
        read.SetQuiet(1);
        ASSERT_EQ(read.ReadFileInfo(image), 0) << c.name;
        EXPECT_NEAR(read.GetSecondsPerLine(), c.lineTime, 1e-9) << c.name << Card(ReadAll(image), "SHIFTIME");
        if (c.exposure >= 0)
            EXPECT_NEAR(static_cast<double>(read.GetExposureSeconds()), c.exposure, 1e-6)
                << c.name << Card(ReadAll(image), "EXPTIME");
        const std::string ini = ReadAll(image.substr(0, image.size() - 4) + ".ini");
        EXPECT_NE(ini.find(c.iniLine), std::string::npos) << c.name << "\n" << ini;
    }
    // The settings keep the line time asked for.
    EXPECT_EQ(settings->SecPerLine, 0.002);
}

// An image whose end wrote its header but could not write its time-stamp
// files (a full disk) left its journal and record: the next start names it
// as ended, not as cut by the program's end, writes its side files and keeps
// the end's header.
TEST_F(UnfinishedImagesTest, AnImageWhoseEndCouldNotWriteItsStampsIsNamedAsEnded)
{
    const std::string image = KilledFits("ended.fit", 18);
    const std::string base = image.substr(0, image.size() - 4);
    MarkEndHeaderWritten(base + ".tsf.journal");
    const std::string header = ReadAll(image).substr(0, 2880);

    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(" Image ended, its time-stamp files could not be written then: " + image +
                          ", 18 lines in the file, 18 time stamps in "),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("the program ended during its read-out"), std::string::npos) << report;
    EXPECT_EQ(ReadAll(image).substr(0, 2880), header);
    EXPECT_TRUE(Exists(base + ".tsf"));
    EXPECT_FALSE(Exists(base + ".tsf.journal"));
    EXPECT_FALSE(Exists(base + ".ini.journal"));
}

// The lines of a file with either line end.
std::vector<std::string> FileLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// A recovery writes what the end writes, never less, and never over what
// the end finished: the stamps' origin to the microsecond in the settings
// file and the header's comment, the chip the image was taken with (not the
// one linked now), no key of the journals' own in the user's file; an image
// whose end wrote all its files keeps them as they are.
TEST_F(UnfinishedImagesTest, RecoveryWritesWhatTheEndWritesAndNothingOverIt)
{
    settings->UseFit = 1;
    settings->BinnedCCDRows = 600;
    settings->BinnedDumpExtra = 6;
    const std::string image = KilledFits("origin.fit", 30);
    // The restart's camera is another.
    settings->BinnedCCDRows = 512;
    settings->BinnedDumpExtra = 4;
    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(image + ", 30 lines in the file"), std::string::npos) << report;
    EXPECT_EQ(report.find("ended before it named it"), std::string::npos) << report;
    const std::string ini = ReadAll(folder + "images/origin.ini");
    EXPECT_NE(ini.find("\r\nStampOrigin=2009-04-26T21:30:05.000000\r\n"), std::string::npos) << ini;
    for (const char* own : {"ProgramFolder=", "ReadOutRecord=", "BinnedCCDRows=", "EndHeaderWritten="})
        EXPECT_EQ(ini.find(own), std::string::npos) << own << "\n" << ini;
    const std::string header = ReadAll(image);
    EXPECT_NE(Card(header, "CCDHEIGH").find(" 600 "), std::string::npos) << Card(header, "CCDHEIGH");
    EXPECT_NE(header.find("UT of line n = 2009-04-26T21:30:05.000000 + stamp n of .tsf"), std::string::npos);
    EXPECT_EQ(ReadAll(folder + "set/ProgramMessage.ini").find("ended before it named it"), std::string::npos);

    // Killed after the end wrote every file, before its journals were gone.
    clock->StampCount = 0;
    const std::string ended = KilledFits("ended_all.fit", 12);
    const std::string base = ended.substr(0, ended.size() - 4);
    MarkEndHeaderWritten(base + ".tsf.journal");
    WriteAll(base + ".tsf", "the end's stamps");
    WriteAll(base + ".tsf.txt", "the end's times to the microsecond");
    WriteAll(base + ".ini", "the end's settings");
    MarkEndStampFilesWritten(base + ".tsf.journal");
    const std::string header2 = ReadAll(ended);
    const std::string said = ReportUnfinishedImage();
    EXPECT_NE(said.find(" Image ended, the program ended as it removed its journal: " + ended), std::string::npos)
        << said;
    EXPECT_EQ(ReadAll(base + ".tsf"), "the end's stamps");
    EXPECT_EQ(ReadAll(base + ".tsf.txt"), "the end's times to the microsecond");
    EXPECT_EQ(ReadAll(base + ".ini"), "the end's settings");
    EXPECT_EQ(ReadAll(ended), header2);
    EXPECT_FALSE(Exists(base + ".tsf.journal"));
    EXPECT_FALSE(Exists(base + ".ini.journal"));
    // The end's record alone (killed between the journal and the record):
    // removed without a word.
    WriteAll(base + ".ini.journal", "EndHeaderWritten=1\r\nEndStampFilesWritten=1\r\n");
    EXPECT_EQ(ReportUnfinishedImage(), "");
    EXPECT_FALSE(Exists(base + ".ini.journal"));
}

// Killed in the middle of a write of lines: the part of the next line in
// the last block's fill goes, the fill is zeros and the file valid FITS.
TEST_F(UnfinishedImagesTest, ARecoveredFitsFileHasZerosAfterItsLastWholeLine)
{
    const std::int64_t row = 2 * 765;
    for (const bool longer : {false, true}) {
        clock->StampCount = 0;
        const std::string image = KilledFits(longer ? "cut_across.fit" : "cut_inside.fit", 3);
        // A part of line 4 (less than a line) over the fill, reaching past
        // the block or not.
        std::string bytes = ReadAll(image);
        const std::size_t lineEnd = bytes.size() - 2880 + std::size_t(3 * row % 2880);
        const std::size_t part = longer ? std::size_t(row) - 230 : 400;
        ASSERT_EQ(lineEnd + part > bytes.size(), longer);
        bytes.resize(std::max(bytes.size(), lineEnd + part), '\0');
        bytes.replace(lineEnd, part, std::string(part, '\x11'));
        WriteAll(image, bytes);

        const std::string report = ReportUnfinishedImage();
        EXPECT_NE(report.find(image + ", 3 lines in the file"), std::string::npos) << report;
        const std::string kept = ReadAll(image);
        ASSERT_EQ(kept.size() % 2880, 0u);
        EXPECT_EQ(kept.find_first_not_of('\0', lineEnd), std::string::npos) << longer;
#ifdef TARVELO_FITSVERIFY_EXE
        const std::string check =
            std::string(TARVELO_FITSVERIFY_EXE) + " -q " + image + " > " + folder + "fitsverify.txt 2>&1";
        EXPECT_EQ(std::system(check.c_str()), 0) << ReadAll(folder + "fitsverify.txt");
#endif
    }
}

// A journal the disk or a crash damaged, each record damaged in each way:
// every stamp that reads right stays on its own line (the records after a
// damaged one too), a stamp the damage took is "missing" in its place, every
// line that does not read right is counted and named, and the journal is
// kept under its own name.
TEST_F(UnfinishedImagesTest, ADamagedJournalRecordCostsOnlyItsOwnLinesStamp)
{
    // The record of line 21 (the 22nd stamp), and where it stands.
    const auto record = [](const std::string& journal, std::size_t& at, std::size_t& size) {
        at = journal.find("\r\n21 ") + 2;
        size = journal.find("\r\n", at) - at;
    };
    const struct {
        const char* name;
        std::string (*damage)(std::string journal, std::size_t at, std::size_t size);
        int damaged;  // lines counted as damaged
        bool lost;    // line 21 lost its stamp
    } cases[] = {
        {"zeros_between_records", [](std::string j, std::size_t at, std::size_t) { return j.insert(at, std::string(40, '\0')); },
         0, false},
        {"zeros_inside_a_record", [](std::string j, std::size_t at, std::size_t) { return j.insert(at + 5, std::string(40, '\0')); },
         1, true},
        {"cut", [](std::string j, std::size_t at, std::size_t size) { return j.erase(at + size / 2, size - size / 2); }, 1,
         true},
        {"garbage_line", [](std::string j, std::size_t at, std::size_t) { return j.insert(at, "garbage\r\n"); }, 1, false},
        {"garbage_record", [](std::string j, std::size_t at, std::size_t size) { return j.replace(at, size, "21 abc"); }, 1,
         true},
        {"wrong_key", [](std::string j, std::size_t at, std::size_t size) { return j.replace(at, size, "12=5"); }, 1, true},
        {"huge_value", [](std::string j, std::size_t at, std::size_t size) { return j.replace(at, size, "21 1e300"); }, 1,
         true},
        {"huge_line", [](std::string j, std::size_t at, std::size_t) { return j.insert(at, std::string(100000, '7') + "\r\n"); },
         1, false},
        {"bare_stamp", [](std::string j, std::size_t at, std::size_t) { return j.insert(at, "5.250000000000\r\n"); }, 1,
         false},
    };
    for (const auto& c : cases) {
        clock->StampCount = 0;
        const std::string image = KilledFits(std::string(c.name) + ".fit", 52);
        const std::string base = image.substr(0, image.size() - 4);
        const std::string journal = base + ".tsf.journal";
        const std::string bytes = ReadAll(journal);
        std::size_t at = 0, size = 0;
        record(bytes, at, size);
        ASSERT_EQ(bytes.substr(at, size), "21 2.200000000000") << c.name;
        WriteAll(journal, c.damage(bytes, at, size));

        const std::string report = ReportUnfinishedImage();
        const int present = c.lost ? 51 : 52;
        EXPECT_NE(report.find(image + ", 52 lines in the file, " + std::to_string(present) + " time stamps in " + journal),
                  std::string::npos)
            << c.name << report;
        // Each line keeps its own stamp; the one the damage took is marked.
        const std::vector<std::string> raw = FileLines(ReadAll(base + ".tsf"));
        ASSERT_EQ(raw.size(), 4u + 52) << c.name;
        EXPECT_EQ(raw[1], "NumberOfLines=52") << c.name;
        for (int line = 0; line < 52; ++line) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%.12f", 0.1 * (line + 1));
            EXPECT_EQ(raw[std::size_t(4 + line)], c.lost && line == 21 ? std::string("missing") : std::string(stamp))
                << c.name << " line " << line;
        }
        const std::vector<std::string> iso = FileLines(ReadAll(base + ".tsf.txt"));
        ASSERT_EQ(iso.size(), 52u) << c.name;
        EXPECT_EQ(iso[21] == "missing", c.lost) << c.name << iso[21];
        EXPECT_EQ(iso[51].rfind("2009-04-26T21:30:10.2", 0), 0u) << c.name << iso[51];
        if (c.damaged > 0) {
            EXPECT_NE(report.find(std::to_string(c.damaged) + " damaged lines of it passed by, " +
                                  std::to_string(52 - present) + " lines without their stamp"),
                      std::string::npos)
                << c.name << report;
            EXPECT_TRUE(Exists(journal + ".damaged")) << c.name;
            EXPECT_NE(report.find("damaged journal kept as " + journal + ".damaged"), std::string::npos) << report;
        } else {
            EXPECT_EQ(report.find("damaged"), std::string::npos) << c.name << report;
            EXPECT_FALSE(Exists(journal + ".damaged")) << c.name;
        }
        EXPECT_FALSE(Exists(journal)) << c.name;
        // Named once: the next start leaves the kept journal alone.
        EXPECT_EQ(ReportUnfinishedImage(), "") << c.name;
    }
}

// Damage that reaches past one record: the last record garbled or gone, a
// run of zeros over several records. The image keeps every line its journal
// counts (never cut to the stamps that read right, its last line never
// zeroed), every record that reads right keeps its line, and exactly the
// lines whose record the damage took are "missing" and named.
TEST_F(UnfinishedImagesTest, DamageBeyondOneRecordCostsExactlyTheStampsItTook)
{
    const auto recordAt = [](const std::string& j, int line) { return j.find("\r\n" + std::to_string(line) + " ") + 2; };
    const struct {
        const char* name;
        std::string (*damage)(const std::string& journal, std::size_t last, std::size_t mid);
    } cases[] = {
        {"garbled_last_record", [](const std::string& j, std::size_t last, std::size_t) {
             std::string d = j;
             d.replace(last + 4, 6, "#x!?~%");
             return d;
         }},
        {"zero_run_mid_journal", [](const std::string& j, std::size_t, std::size_t mid) {
             std::string d = j;
             d.replace(mid + 3, 200, std::string(200, '\0'));
             return d;
         }},
        {"last_record_deleted", [](const std::string& j, std::size_t last, std::size_t) {
             std::string d = j;
             return d.erase(last, j.find("\r\n", last) + 2 - last);
         }},
    };
    for (const auto& c : cases) {
        clock->StampCount = 0;
        const std::string image = KilledFits(std::string(c.name) + ".fit", 52);
        const std::string base = image.substr(0, image.size() - 4);
        const std::string journal = base + ".tsf.journal";
        // The last line holds light, not the zeros of a block's padding.
        const std::int64_t rowAt = FitsHeaderSpaceFor(info, *settings) + std::int64_t(51) * 2 * 765;
        {
            FileHandle data = FileHandle::OpenReadWrite(image);
            const std::string row(2 * 765, '\x11');
            ASSERT_EQ(data.WriteAt(rowAt, row.data(), row.size()), row.size());
        }
        const std::string bytes = ReadAll(journal);
        const std::size_t last = recordAt(bytes, 51), mid = recordAt(bytes, 20);
        const std::string damaged = c.damage(bytes, last, mid);
        WriteAll(journal, damaged);
        // The lines whose record no longer stands whole in the journal.
        std::vector<int> lost;
        for (int line = 0; line < 52; ++line) {
            char record[48];
            std::snprintf(record, sizeof record, "\n%d %.12f\r\n", line, 0.1 * (line + 1));
            if (damaged.find(record) == std::string::npos) lost.push_back(line);
        }
        ASSERT_FALSE(lost.empty()) << c.name;

        const std::string report = ReportUnfinishedImage();
        EXPECT_NE(report.find(image + ", 52 lines in the file"), std::string::npos) << c.name << report;
        std::string named = std::to_string(lost.front());
        if (lost.size() > 1) named += "-" + std::to_string(lost.back());
        EXPECT_NE(report.find(std::to_string(lost.size()) + " lines without their stamp (counted from 0: " + named + ")"),
                  std::string::npos)
            << c.name << report;
        TFileInfo header;
        header.SetQuiet(1);
        ASSERT_EQ(header.ReadFileInfo(image), 0) << c.name;
        EXPECT_EQ(header.GetHeight(), 52) << c.name;
        EXPECT_EQ(ReadAll(image).substr(std::size_t(rowAt), 2 * 765), std::string(2 * 765, '\x11')) << c.name;
        const std::vector<std::string> raw = FileLines(ReadAll(base + ".tsf"));
        ASSERT_EQ(raw.size(), 4u + 52) << c.name;
        EXPECT_EQ(raw[1], "NumberOfLines=52") << c.name;
        for (int line = 0; line < 52; ++line) {
            char stamp[32];
            std::snprintf(stamp, sizeof stamp, "%.12f", 0.1 * (line + 1));
            const bool gone = std::find(lost.begin(), lost.end(), line) != lost.end();
            EXPECT_EQ(raw[std::size_t(4 + line)], gone ? std::string("missing") : std::string(stamp))
                << c.name << " line " << line;
        }
        EXPECT_TRUE(Exists(journal + ".damaged")) << c.name;
    }
}

// The camera the image was taken with, as its start record holds its
// lines (the camera linked then), is the one its recovered settings file
// names: none of its lines is left out or given the value of no camera.
TEST_F(UnfinishedImagesTest, RecoveredSettingsCarryEveryCameraLineOfTheStartRecord)
{
    const std::string image = KilledFits("camera.fit", 12);
    const std::string base = image.substr(0, image.size() - 4);
    const std::string cameraLines =
        "cameraType=4\r\nfirmwareVersion=263\r\nCameraName=SBIG ST-7 Dual CCD Camera\r\nserialNumber=07123\r\n"
        "readoutModesImgCCD=10\r\nReadOutModeImgCCD_Nr_0=0\r\nDriverInfo_name=SBIGUDrv\r\n";
    WriteAll(base + ".ini.journal", ReadAll(base + ".ini.journal") + cameraLines);
    const std::string report = ReportUnfinishedImage();
    ASSERT_NE(report.find("settings to " + base + ".ini"), std::string::npos) << report;
    const std::string ini = ReadAll(base + ".ini");
    for (const std::string& line : FileLines(cameraLines)) {
        EXPECT_NE(ini.find("\n" + line + "\r\n"), std::string::npos) << line;
        EXPECT_EQ(ini.find("\n" + line.substr(0, line.find('=') + 1)), ini.rfind("\n" + line.substr(0, line.find('=') + 1)))
            << line << " is there once";
    }
}

// A journal grown far beyond what its image's stamps can fill (a disk or a
// crash gave it gigabytes) is read only as far as those stamps reach: the
// start goes on, every stamp keeps its line, the size is named and the
// journal kept. The gigabytes are a hole in a sparse file, cheap to make.
TEST_F(UnfinishedImagesTest, AJournalLargerThanItsStampsCanFillIsReadOnlyThatFar)
{
    const struct {
        const char* name;
        std::uintmax_t size;
    } cases[] = {{"grown_4g", 4ull << 30}, {"grown_6g", 6ull << 30}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clock->StampCount = 0;
        const std::string image = KilledFits(std::string(c.name) + ".fit", 30);
        const std::string base = image.substr(0, image.size() - 4);
        const std::string journal = base + ".tsf.journal";
        std::filesystem::resize_file(journal, c.size);

        // On a thread of its own, so a start that reads everything still
        // lets the test end.
        auto promise = std::make_shared<std::promise<std::string>>();
        std::future<std::string> done = promise->get_future();
        std::thread([promise] { promise->set_value(ReportUnfinishedImage()); }).detach();
        ASSERT_EQ(done.wait_for(std::chrono::minutes(5)), std::future_status::ready);
        const std::string report = done.get();
        EXPECT_NE(report.find(image + ", 30 lines in the file, 30 time stamps in " + journal), std::string::npos)
            << report;
        EXPECT_NE(report.find("the journal of " + std::to_string(c.size) + " bytes is larger than the "),
                  std::string::npos)
            << report;
        EXPECT_NE(report.find("damaged journal kept as " + journal + ".damaged"), std::string::npos) << report;
        const std::vector<std::string> raw = FileLines(ReadAll(base + ".tsf"));
        ASSERT_EQ(raw.size(), 4u + 30);
        EXPECT_EQ(raw[4 + 29], "3.000000000000");
        std::filesystem::remove(journal + ".damaged");
    }
}

// A header value of the journal that does not read right is named, never
// taken quietly: a line time that is no number is written as 0 and said so,
// an origin that is no moment gives no ISO file (and says why), and the
// journal is kept.
TEST_F(UnfinishedImagesTest, AJournalHeaderValueThatDoesNotReadRightIsNamed)
{
    const struct {
        const char* name;
        const char* key;
        const char* value;
        const char* said;
        bool iso;  // the ISO file is written
    } cases[] = {
        {"shiftime", "Shiftime=", "abc", "Shiftime=abc is no line time (0 written)", true},
        {"origin", "StampOrigin=", "garbage", "StampOrigin=garbage is no moment (no ISO times)", false},
    };
    for (const auto& c : cases) {
        clock->StampCount = 0;
        const std::string image = KilledFits(std::string("header_") + c.name + ".fit", 20);
        const std::string base = image.substr(0, image.size() - 4);
        const std::string journal = base + ".tsf.journal";
        std::string bytes = ReadAll(journal);
        const std::size_t at = bytes.find(c.key) + std::strlen(c.key);
        bytes.replace(at, bytes.find("\r\n", at) - at, c.value);
        WriteAll(journal, bytes);

        const std::string report = ReportUnfinishedImage();
        EXPECT_NE(report.find(c.said), std::string::npos) << c.name << report;
        EXPECT_NE(ReadAll(folder + "set/ProgramMessage.ini").find(c.said), std::string::npos) << c.name;
        EXPECT_EQ(FileLines(ReadAll(base + ".tsf")).size(), 4u + 20) << c.name;
        EXPECT_EQ(Exists(base + ".tsf.txt"), c.iso) << c.name;
        EXPECT_EQ(report.find(base + ".tsf.txt"), c.iso ? report.find(base + ".tsf.txt") : std::string::npos) << c.name;
        EXPECT_TRUE(Exists(journal + ".damaged")) << c.name;
    }
}

// A fast scan's second stamps are journaled with its stamps; the next start
// writes the second-stamp file the end writes from them. A damaged line of
// that journal loses only its own second stamp (the line's stamp, in the
// stamp journal, stays beside "missing"), and the journal is kept and
// named; so does a last line whose second stamp was not journaled yet.
TEST_F(UnfinishedImagesTest, TheSecondStampFileIsWrittenFromItsJournal)
{
    const struct {
        const char* name;
        std::string damage;  // put into the tenth pair
        std::size_t at;      // so many bytes into it
        bool lost;           // the tenth line lost its pair
        int seconds = 20;    // second stamps journaled
    } cases[] = {{"whole", "", 0, false},
                 {"garbage_line", "0.5 garbage\r\n", 0, false},
                 {"zeros_inside_a_pair", std::string(5, '\0'), 3, true},
                 {"last_second_stamp_not_journaled", "", 0, false, 19}};
    for (const auto& c : cases) {
        clock->StampCount = 0;
        for (int i = 0; i < 20; ++i) clock->ReadoutStamps[std::size_t(i)] = 0.1 * (i + 1) + 0.005;
        clock->ReadoutStampCount = c.seconds;
        const std::string image = KilledFits(std::string("pairs_") + c.name + ".fit", 20);
        clock->ReadoutStampCount = 0;
        const std::string base = image.substr(0, image.size() - 4);
        const std::string journal = base + kPairJournalSuffix;
        std::string bytes = ReadAll(journal);
        ASSERT_NE(bytes.find("RunStartDate="), std::string::npos) << c.name;
        std::size_t tenth = bytes.find("RunStartTime=");
        for (int line = 0; line < 10; ++line) tenth = bytes.find("\r\n", tenth) + 2;
        WriteAll(journal, bytes.insert(tenth + c.at, c.damage));

        const std::string report = ReportUnfinishedImage();
        const std::string pairs = ReadAll(base + ".tsf.t2t");
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = pairs.find("\r\n", at)) != std::string::npos; at += 2) ++lines;
        // The run's start, then each line's stamp beside its second stamp,
        // on its own line: a pair the damage took is marked in its place.
        EXPECT_EQ(lines, 20u + 2) << c.name << pairs;
        EXPECT_EQ(pairs.find("\r\n1.000000000000 missing\r\n1.100000000000 1.105000000000\r\n") != std::string::npos,
                  c.lost)
            << c.name << pairs;
        EXPECT_EQ(pairs.find("missing missing"), std::string::npos) << c.name << pairs;
        EXPECT_NE(pairs.find(c.seconds == 20 ? "\r\n2.000000000000 2.005000000000\r\n" : "\r\n2.000000000000 missing\r\n"),
                  std::string::npos)
            << c.name << pairs;
        EXPECT_NE(report.find(base + ".tsf.t2t"), std::string::npos) << c.name << report;
        EXPECT_FALSE(Exists(journal)) << c.name;
        EXPECT_EQ(Exists(journal + ".damaged"), c.damage.size() > 0) << c.name;
        EXPECT_EQ(ReportUnfinishedImage(), "") << c.name;
    }
}

// A start in a copy of a program folder finds the journals the copy brought
// along (and a lastfile.ini naming the original's image): they belong to the
// original folder, so they are named and nothing in either folder changes,
// the empty mark of a killed set of cameras neither.
TEST_F(UnfinishedImagesTest, AJournalOfAnotherProgramFolderIsNamedAndLeftAlone)
{
    std::filesystem::create_directories(folder + "images/0");
    const std::string camera = KilledFits("0/set.fit", 12);
    WriteAll(folder + "images/set.fit", "");
    const std::string image = KilledFits("other.fit", 12);
    ASSERT_TRUE(WriteLastFileName(image));
    const std::string copy = folder.substr(0, folder.size() - 1) + "_copy/";
    std::filesystem::remove_all(copy);
    std::filesystem::copy(folder, copy, std::filesystem::copy_options::recursive);
    const std::string original = ReadAll(image);
    platform::SetProgramFolder(copy);
    settings->InitialDir = copy + "images";

    const std::string report = ReportUnfinishedImage();
    platform::SetProgramFolder(folder);
    EXPECT_NE(report.find(" Image not finished, left alone: " + image + " belongs to the program folder " + folder),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(copy + "images/other.fit belongs to the program folder " + folder), std::string::npos)
        << report;
    for (const std::string& where : {folder, copy}) {
        EXPECT_EQ(ReadAll(where + "images/other.fit"), original) << where;
        EXPECT_TRUE(Exists(where + "images/other.tsf.journal")) << where;
        EXPECT_FALSE(Exists(where + "images/other.tsf")) << where;
        EXPECT_FALSE(Exists(where + "images/other.ini")) << where;
        EXPECT_TRUE(Exists(where + "images/set.fit")) << where;
        EXPECT_TRUE(Exists(where + "images/0/set.tsf.journal")) << where;
    }
    // The original's own start recovers it, and the set's camera image
    // before it removes the set's mark.
    const std::string own = ReportUnfinishedImage();
    EXPECT_NE(own.find(image + ", 12 lines in the file"), std::string::npos) << own;
    EXPECT_NE(own.find(camera + ", 12 lines in the file"), std::string::npos) << own;
    EXPECT_NE(own.find(" Image of all cameras not finished: its mark " + folder + "images/set.fit"), std::string::npos)
        << own;
    EXPECT_FALSE(Exists(folder + "images/set.fit"));
}

// Killed right after the image file was made: an empty image, no journal.
// The next start names it.
TEST_F(UnfinishedImagesTest, AnEmptyImageIsNamed)
{
    WriteAll(folder + "images/made.fit", "");
    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(" Image not finished, the program ended as its file was made: " + folder +
                          "images/made.fit is empty (0 bytes)"),
              std::string::npos)
        << report;
    EXPECT_NE(ReadAll(folder + "set/ProgramMessage.ini").find(folder + "images/made.fit is empty"), std::string::npos);
    ASSERT_EQ(notifier.Texts().size(), 1u);
}

// A FIFO (or any file that is not a regular one) under a journal's or an
// image's name never holds the start: it is passed by, and the other
// unfinished images are recovered.
TEST_F(UnfinishedImagesTest, AFifoWhereAJournalOrImageShouldBeDoesNotHoldTheStart)
{
    const std::string image = Killed("plain.st7", 5);
    const std::string fifoJournal = folder + "images/fifo.tsf.journal";
    const std::string fifoImage = folder + "images/piped.st7";
    ASSERT_EQ(::mkfifo(fifoJournal.c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo(fifoImage.c_str(), 0600), 0);
    WriteAll(folder + "images/piped.tsf.journal", "Shiftime=0.100000000000\r\nNumberOfLines=0000000000\r\n");
    const std::string folderJournal = folder + "images/folder.tsf.journal";
    std::filesystem::create_directories(folderJournal);

    // On a thread of its own, so a start that waits can be let go and the
    // test still ends.
    auto promise = std::make_shared<std::promise<std::string>>();
    std::future<std::string> done = promise->get_future();
    std::thread([promise] { promise->set_value(ReportUnfinishedImage()); }).detach();
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        ADD_FAILURE() << "the start waits on a FIFO";
        // Each writer that comes and goes lets one waiting open or read go.
        for (int i = 0; i < 600 && done.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready; ++i)
            for (const std::string& fifo : {fifoJournal, fifoImage})
                if (const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK); fd >= 0) ::close(fd);
        ASSERT_EQ(done.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    }
    const std::string report = done.get();
    EXPECT_NE(report.find(image + ", 5 lines in the file"), std::string::npos) << report;
    // Named for what it is, and nothing read from it.
    EXPECT_NE(report.find(" Time stamp journal " + fifoJournal + " is a FIFO, not a file: nothing read from it"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find(fifoImage + ", not recovered, it is not a regular file"), std::string::npos) << report;
    EXPECT_NE(report.find(" Time stamp journal " + folderJournal + " is a directory, not a file"), std::string::npos)
        << report;
}

} // namespace
