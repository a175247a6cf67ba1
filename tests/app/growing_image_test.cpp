// The image file while it grows: the bytes of the stamp journal and of the
// header's line count written in place.

#include <cstdint>
#include <filesystem>

#include "tests/app/acquisition_fixture.h"

#include "app/growing_image.h"
#include "app/acquisition_frame.h"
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
    Stamp(3);
    ASSERT_TRUE(growing.JournalStamps(*clock, 3));
    ASSERT_TRUE(growing.JournalStamps(*clock, 3));  // nothing new: nothing written
    EXPECT_EQ(ReadAll(growing.JournalName()),
              "Shiftime=0.100000000000\r\nNumberOfLines=" + std::to_string(clock->GetStampCapacity()) +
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

} // namespace
