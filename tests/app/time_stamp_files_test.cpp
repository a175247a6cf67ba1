// The time-stamp files: number format, raw file with its .txt and .t2t
// companions, the separators of set\TimeStamp.ini, and loading back.

#include "tests/app/acquisition_fixture.h"

#include "app/time_stamp_files.h"

namespace {

class TimeStampFilesTest : public AcquisitionFixture {
protected:
    void SetUp() override
    {
        AcquisitionFixture::SetUp();
        stamps.TimeDate2a = clock.get();
        clock->StartRun();
        clock->SetLineInterval(0.1);
        raw = folder + "images/image000.tsf";
    }
    void Fill(int n)
    {
        for (int i = 0; i < n; ++i) clock->LineStamps[static_cast<std::size_t>(i)] = 3600.123456789 + i * 0.5;
        clock->StampCount = n;
        clock->SetLineCount(n);
    }
    void Separators(int decimal, int column)
    {
        WriteAll(folder + "set/TimeStamp.ini", "[Items]\r\nDecimalSeparatorCharNr=" + std::to_string(decimal) +
                                                   "\r\nColumnSeparatorCharNr=" + std::to_string(column) + "\r\n");
    }

    TTimeStampFiles stamps;
    std::string raw;
};

TEST(TimeStampNumbers, FixedPointWithTheGivenSeparator)
{
    EXPECT_EQ(FormatStampNumber(3600.123456789L, 12, 12, '.'), "3600.123456790000");
    EXPECT_EQ(FormatStampNumber(3600.123456789L, 12, 12, ','), "3600,123456790000");
    EXPECT_EQ(FormatStampNumber(0.1L, 12, 12, '.'), "0.100000000000");
    long double v = 0;
    EXPECT_TRUE(ReadStampNumber("3600,5", v));
    EXPECT_EQ(v, 3600.5L);
    EXPECT_TRUE(ReadStampNumber("0.25", v));
    EXPECT_EQ(v, 0.25L);
    EXPECT_FALSE(ReadStampNumber("abc", v));
}

TEST_F(TimeStampFilesTest, RawFileLayoutAndRoundTripWithBothSeparators)
{
    for (int decimal : {46, 44}) {
        Separators(decimal, 59);
        Fill(3);
        clock->ReadoutStampCount = 2;
        clock->ReadoutStamps[0] = 3600.2;
        clock->ReadoutStamps[1] = 3600.7;
        stamps.KindOfImage = 6;
        stamps.IsFastScan = 1;
        ASSERT_EQ(stamps.SaveRawData(raw, ReadTimeStampSeparators()), 0);
        const char d = static_cast<char>(decimal);
        const std::string text = ReadAll(raw);
        EXPECT_EQ(text, std::string("Shiftime=0") + d + "100000000000\r\nNumberOfLines=3\r\nKindOfImage=6\r\n"
                            "IsFastScan=1\r\n3600" + d + "123456790000\r\n3600" + d + "623456790000\r\n3601" + d +
                            "123456790000\r\n");
        const std::string iso = ReadAll(raw + ".txt");
        EXPECT_EQ(std::count(iso.begin(), iso.end(), '\n'), 3);
        EXPECT_EQ(iso.find('T'), 10u);
        const std::string pairs = ReadAll(raw + ".t2t");
        EXPECT_NE(pairs.find(std::string("3600") + d + "123456790000;3600" + d + "200000000000\r\n"), std::string::npos);
        EXPECT_EQ(std::count(pairs.begin(), pairs.end(), '\n'), 4);

        clock->StampCount = 0;
        clock->SetLineInterval(5);
        stamps.KindOfImage = 0;
        ASSERT_EQ(stamps.LoadRawData(raw), 0);
        EXPECT_EQ(clock->StampCount, 3);
        EXPECT_EQ(clock->GetLineCount(), 3);
        EXPECT_EQ(stamps.KindOfImage, 6);
        EXPECT_EQ(stamps.IsFastScan, 1);
        EXPECT_NEAR(static_cast<double>(clock->GetLineInterval()), 0.1, 1e-15);
        EXPECT_NEAR(clock->LineStamps[2], 3601.12345679, 1e-9);
        EXPECT_TRUE(notifier.Calls().empty());
    }
}

TEST_F(TimeStampFilesTest, EmptyStoreGivesTheHeaderAndAnEmptyIsoFile)
{
    ASSERT_EQ(stamps.SaveRawData(raw, {}), 0);
    EXPECT_NE(ReadAll(raw).find("NumberOfLines=0\r\n"), std::string::npos);
    EXPECT_EQ(ReadAll(raw + ".txt"), "");
    EXPECT_FALSE(Exists(raw + ".t2t"));
}

TEST_F(TimeStampFilesTest, SubFrameImageKeepsItsLastStamp)
{
    Fill(5);
    clock->SetLineCount(4);  // the index of the last stamp
    stamps.KindOfImage = 11;
    EXPECT_EQ(stamps.StampsInUse(), 5);
    ASSERT_EQ(stamps.SaveRawData(raw, {}), 0);
    EXPECT_NE(ReadAll(raw).find("NumberOfLines=5\r\n"), std::string::npos);
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(clock->StampCount, 5);
    EXPECT_EQ(clock->GetLineCount(), 4);
}

TEST_F(TimeStampFilesTest, PartialSaveWritesTheCountOfTheLinesThatFollow)
{
    Fill(150);
    stamps.FirstLine = 100;
    stamps.LastLine = 199;
    ASSERT_EQ(stamps.SaveRawData(raw, {}), 0);
    const std::string text = ReadAll(raw);
    EXPECT_NE(text.find("NumberOfLines=50\r\n"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4 + 50);
    EXPECT_NE(text.find("IsFastScan=0\r\n3650.123456790000\r\n"), std::string::npos);
}

TEST_F(TimeStampFilesTest, LoaderStopsAtTheFirstBadValueAndCountsWhatItRead)
{
    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=5\r\nKindOfImage=1\r\nIsFastScan=0\r\n1.5\r\n2.5\r\nx7\r\n4.5\r\n");
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(clock->StampCount, 2);
    EXPECT_EQ(clock->GetLineCount(), 2);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " Not a number in the time stamp file: \"x7\" (value 3), 2 values read ");

    // Fewer values than announced: the count is what came.
    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=5\r\nKindOfImage=1\r\nIsFastScan=0\r\n1.5\r\n");
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(clock->StampCount, 1);

    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=0\r\nKindOfImage=1\r\nIsFastScan=0\r\n");
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(clock->StampCount, 0);
    EXPECT_EQ(notifier.Texts().back(), " No data to read ");

    EXPECT_EQ(stamps.LoadRawData(folder + "none.tsf"), -1);
    EXPECT_EQ(notifier.Texts().back(), " File does not exist ");
}

TEST_F(TimeStampFilesTest, AutoSaveTakesTheDefaultNameKeepsABackupAndIsAlwaysReset)
{
    Fill(2);
    TimeStampFileName = raw;
    WriteAll(raw, "old");
    stamps.AutoSave = 1;
    ASSERT_EQ(stamps.Saverawdatatofile(), 0);
    EXPECT_EQ(stamps.AutoSave, 0);
    EXPECT_EQ(ReadAll(folder + "images/image000.bak.tsf"), "old");
    EXPECT_TRUE(notifier.Calls().empty());

    // A folder that does not exist: the message, and AutoSave back to 0.
    TimeStampFileName = folder + "missing/image.tsf";
    stamps.AutoSave = 1;
    EXPECT_EQ(stamps.Saverawdatatofile(), -1);
    EXPECT_EQ(stamps.AutoSave, 0);
    EXPECT_EQ(notifier.Texts().back(), " Can not open File for timestamp data  ");

    stamps.TimeDate2a = nullptr;
    stamps.AutoSave = 1;
    EXPECT_EQ(stamps.Saverawdatatofile(), -1);
    EXPECT_EQ(stamps.AutoSave, 0);
    EXPECT_EQ(notifier.Texts().back(), TTimeStampFiles::NoClockText);
}

} // namespace
