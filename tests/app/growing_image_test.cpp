// The image file while it grows: the bytes of the stamp journal and of the
// header's line count written in place.

#include <algorithm>
#include <cstdint>
#include <filesystem>

#include "tests/app/acquisition_fixture.h"

#include "app/growing_image.h"
#include "app/acquisition_frame.h"
#include "core/shared_globals.h"
#include "imagefiles/file_handle.h"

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
    void Stamp(int n)
    {
        for (int i = clock->StampCount; i < n; ++i) clock->LineStamps[i] = 0.1 * (i + 1);
        clock->StampCount = n;
    }

    std::string path;
    FileHandle file;
    TGrowingImage growing;
};

TEST_F(GrowingImageTest, JournalIsARawTimeStampFileWithTheStampOriginGrowingByWholeRecords)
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
    EXPECT_EQ(ReadAll(growing.JournalName()),
              "Shiftime=0.100000000000\r\nNumberOfLines=0000000003"
              "\r\nKindOfImage=1\r\nStampOrigin=2009-04-26T21:30:05.00\r\n"
                  "0.100000000000\r\n0.200000000000\r\n0.300000000000\r\n");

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
    // An ST-x scan killed after `lines` lines: rows and stamps on disk, the
    // journal left.
    std::string Killed(const std::string& name, int lines)
    {
        Create(name, 2048, false);
        EXPECT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
        std::filesystem::resize_file(path, 2048 + std::uintmax_t(lines) * 2 * 765);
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
    // Recovered once: the next start finds nothing.
    EXPECT_EQ(ReportUnfinishedImage(), "");
}

// A journal its scan still writes (this program's or another running
// one's) is named but left to its writer.
TEST_F(UnfinishedImagesTest, AJournalStillWrittenIsLeftToItsWriter)
{
    Create("running.st7", 2048, false);
    ASSERT_TRUE(growing.Begin(file, path, 2048, info, *settings, 1)) << growing.Error();
    Stamp(4);
    ASSERT_TRUE(growing.JournalStamps(*clock, 4));
    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(path + ", "), std::string::npos) << report;
    EXPECT_TRUE(Exists(folder + "images/running.tsf.journal"));
    EXPECT_FALSE(Exists(folder + "images/running.tsf"));
    growing.Finish(false);
}

// Killed before the first line: the header counts 0 lines, the journal holds
// no stamp. The program's own reader takes the file as an image of 0 lines.
TEST_F(UnfinishedImagesTest, AScanKilledBeforeItsFirstLineHasZeroLines)
{
    const int space = FitsHeaderSpaceFor(info, *settings);
    Create("empty.fit", space, true);
    ASSERT_TRUE(growing.Begin(file, path, space, info, *settings, 1)) << growing.Error();
    growing.Finish(true);
    file = FileHandle();
    TFileInfo read;
    read.SetQuiet(1);
    ASSERT_EQ(read.ReadFileInfo(path), 0);
    EXPECT_EQ(read.GetHeight(), 0);
    const std::string report = ReportUnfinishedImage();
    EXPECT_NE(report.find(path + ", 0 lines in the file, 0 time stamps in "), std::string::npos) << report;
}

} // namespace
