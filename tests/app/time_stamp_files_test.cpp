// The time-stamp files: number format, raw file with its .txt and .t2t
// companions, the separators of set\TimeStamp.ini, and loading back; the
// time-stamp table with its row texts.

#include "tests/app/acquisition_fixture.h"

#include "app/time_stamp_files.h"
#include "core/image_hold.h"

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
    // The store a load filled (the window's own, not the image's clock).
    const core::TimeDate& Loaded() const { return *stamps.TimeDate2a; }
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

// Only '.' and ',' separate decimals: a digit, a sign, a blank or a control
// byte would garble every number of the stamp files. Others are refused by
// name and '.' is used.
TEST_F(TimeStampFilesTest, DecimalSeparatorIsAPointOrACommaOnly)
{
    const struct {
        int number;
        char used;
    } cases[] = {{46, '.'}, {44, ','}, {48, '.'}, {10, '.'}, {0, '.'}, {45, '.'}, {43, '.'}, {32, '.'}, {9, '.'},
                 {59, '.'}, {300, '.'}, {-1, '.'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Separators(c.number, 59);
        notifier.Clear();
        errors.Clear();
        const TTimeStampSeparators s = ReadTimeStampSeparators();
        EXPECT_EQ(s.Decimal, c.used);
        EXPECT_EQ(s.Column, ';');
        std::vector<std::string> said = notifier.Texts();
        for (int i = 0; i < errors.Count(); ++i) said.push_back(errors[i]);
        if (c.number == 46 || c.number == 44) {
            EXPECT_TRUE(said.empty());
            continue;
        }
        ASSERT_EQ(said.size(), 1u);
        EXPECT_EQ(said[0], " " + folder + "set/TimeStamp.ini: [Items] DecimalSeparatorCharNr=" +
                               std::to_string(c.number) + " is no decimal separator (46 '.' or 44 ','), '.' is used ");
    }

    // The stamps an image writes with such a file read back as numbers.
    Separators(48, 32);
    Fill(3);
    ASSERT_EQ(stamps.SaveRawData(raw, ReadTimeStampSeparators()), 0);
    const std::string text = ReadAll(raw);
    EXPECT_EQ(text.rfind("Shiftime=0.100000000000\r\n", 0), 0u) << text;
    EXPECT_NE(text.find("\r\n3600.123456790000\r\n"), std::string::npos) << text;
}

TEST_F(TimeStampFilesTest, RawFileLayoutAndRoundTripWithBothSeparators)
{
    for (int decimal : {46, 44}) {
        stamps.TimeDate2a = clock.get();
        clock->SetLineInterval(0.1);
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

        // Loaded into a clock of the object's own: the clock shown before
        // (an image's, perhaps still stamping) keeps its stamps, line
        // interval and count, and the image's kind stays for its end.
        clock->StampCount = 0;
        clock->SetLineInterval(5);
        clock->SetLineCount(0);
        stamps.KindOfImage = 0;
        stamps.IsFastScan = 0;
        ASSERT_EQ(stamps.LoadRawData(raw), 0);
        ASSERT_NE(stamps.TimeDate2a, clock.get());
        const core::TimeDate& loaded = *stamps.TimeDate2a;
        EXPECT_EQ(loaded.StampCount, 3);
        EXPECT_EQ(loaded.GetLineCount(), 3);
        EXPECT_EQ(stamps.Kind(), 6);
        EXPECT_EQ(stamps.FastScan(), 1);
        EXPECT_NEAR(static_cast<double>(loaded.GetLineInterval()), 0.1, 1e-15);
        EXPECT_NEAR(loaded.LineStamps[2], 3601.12345679, 1e-9);
        EXPECT_TRUE(notifier.Calls().empty());
        EXPECT_EQ(clock->StampCount, 0);
        EXPECT_EQ(clock->GetLineCount(), 0);
        EXPECT_EQ(static_cast<double>(clock->GetLineInterval()), 5.0);
        EXPECT_EQ(stamps.KindOfImage, 0);
        EXPECT_EQ(stamps.IsFastScan, 0);
        // Showing the image's clock again shows its kind again.
        stamps.TimeDate2a = clock.get();
        EXPECT_EQ(stamps.Kind(), 0);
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
    EXPECT_EQ(Loaded().StampCount, 2);
    EXPECT_EQ(Loaded().GetLineCount(), 2);
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " Not a number in the time stamp file: \"x7\" (value 3), 2 values read ");

    // Fewer values than announced: the count is what came.
    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=5\r\nKindOfImage=1\r\nIsFastScan=0\r\n1.5\r\n");
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(Loaded().StampCount, 1);

    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=0\r\nKindOfImage=1\r\nIsFastScan=0\r\n");
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(Loaded().StampCount, 0);
    EXPECT_EQ(notifier.Texts().back(), " No data to read ");

    EXPECT_EQ(stamps.LoadRawData(folder + "none.tsf"), -1);
    EXPECT_EQ(notifier.Texts().back(), " File does not exist ");
}

// Found by the fuzz target: a NumberOfLines of two thousand million made
// the store ask for 16 GB before a single value was read.
TEST_F(TimeStampFilesTest, TheStoreGrowsOnlyAsFarAsTheFileCanFillIt)
{
    const int capacity = clock->GetStampCapacity();
    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=2000000000\r\nKindOfImage=1\r\nIsFastScan=0\r\n1.5\r\n2.5\r\n");
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(Loaded().StampCount, 2);
    EXPECT_EQ(Loaded().GetStampCapacity(), capacity);

    // A file with more values than the store holds still loads them all.
    std::string many = "Shiftime=0.5\r\nNumberOfLines=" + std::to_string(capacity + 10) +
                       "\r\nKindOfImage=1\r\nIsFastScan=0\r\n";
    for (int i = 0; i < capacity + 10; ++i) many += "1\r\n";
    WriteAll(raw, many);
    ASSERT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(Loaded().StampCount, capacity + 10);
}

// The clock an image stamps is its read-out thread's while the image runs:
// a load asked then takes not even a copy of it; the file is loaded into
// the window's own clock once the image has ended.
TEST_F(TimeStampFilesTest, ALoadDuringAnImageIsMadeOnceTheImageHasEnded)
{
    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=2\r\nKindOfImage=1\r\nIsFastScan=0\r\n1.5\r\n2.5\r\n");
    Fill(3);
    core::SetImageBeingTaken(true);
    EXPECT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(stamps.TimeDate2a, clock.get());
    EXPECT_EQ(clock->StampCount, 3);
    core::SetImageBeingTaken(false);
    ASSERT_NE(stamps.TimeDate2a, clock.get());
    EXPECT_EQ(Loaded().StampCount, 2);
    EXPECT_EQ(clock->StampCount, 3);
    // The window's own clock is no image's: a second load is made at once.
    core::SetImageBeingTaken(true);
    WriteAll(raw, "Shiftime=0.5\r\nNumberOfLines=1\r\nKindOfImage=1\r\nIsFastScan=0\r\n7.5\r\n");
    EXPECT_EQ(stamps.LoadRawData(raw), 0);
    EXPECT_EQ(Loaded().StampCount, 1);
    core::SetImageBeingTaken(false);
    EXPECT_EQ(Loaded().StampCount, 1);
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
    // The file and the system's reason follow the program's text.
    EXPECT_EQ(notifier.Texts().back(), " Can not open File for timestamp data  " + folder +
                                           "missing/image.tsf: No such file or directory ");

    stamps.TimeDate2a = nullptr;
    stamps.AutoSave = 1;
    EXPECT_EQ(stamps.Saverawdatatofile(), -1);
    EXPECT_EQ(stamps.AutoSave, 0);
    EXPECT_EQ(notifier.Texts().back(), TTimeStampFiles::NoClockText);
}

TEST(TimeStampRows, ColumnsArePaddedNotCut)
{
    EXPECT_EQ(TimeStampHeaderText(";"), "     Line;          Time   ;   Difference ;Error (mean);Error(whole)");
    EXPECT_EQ(TimeStampHeaderText(""), "     Line          Time      Difference Error (mean)Error(whole)");
    EXPECT_EQ(TimeStampLineText(3, 1.5L, 0.5L, 0.001L, -0.25L, ";"),
              "      3;           1.5000;        0.5000;      0.0010;     -0.2500 ");
    EXPECT_EQ(TimeStampLineText(12, 3600123.456789L, 100.5L, 0, 0, "\t", ','),
              "     12\t     3600123,5000\t      100,5000\t      0,0000\t      0,0000 ");
    EXPECT_EQ(TimeStampPairText(1, 0.5L, 0.5L, "|"), "      1|           0.5000|        0.5000|");
    // At or over its width a column is not cut.
    EXPECT_EQ(TimeStampLineText(123456789, 1234567890123.0L, 0, -12345678, 0, ""),
              "123456789     1.2345679E12        0.0000-12345678.0000      0.0000 ");
}

class TimeStampTableTest : public TimeStampFilesTest {
protected:
    TTimeStampTable Table(int scale = 1000, const std::string& sep = ";")
    {
        TTimeStampTableStyle style;
        style.ColumnSeparator = sep;
        style.ScaleFactor = scale;
        style.UnitText = " ms : ";
        return stamps.TimeStampTable(style);
    }
    void Stamps(std::initializer_list<double> values, int lineCount = -1)
    {
        int i = 0;
        for (double v : values) clock->LineStamps[static_cast<std::size_t>(i++)] = v;
        clock->StampCount = i;
        clock->SetLineCount(lineCount < 0 ? i : lineCount);
    }
    // The number of data rows and the columns of one row.
    static std::vector<std::string> Cells(const std::string& row)
    {
        std::vector<std::string> cells;
        std::string cell;
        for (char c : row) {
            if (c == ';') {
                cells.push_back(cell);
                cell.clear();
            } else if (c != ' ') {
                cell += c;
            }
        }
        cells.push_back(cell);
        return cells;
    }
};

TEST_F(TimeStampTableTest, LineTableDifferencesAndErrors)
{
    // Lines every 0.1 s, line 10 read 20 ms late; with 12 stamps the mean
    // difference is taken over line 10 alone.
    std::vector<double> v;
    for (int i = 0; i < 12; ++i) v.push_back(0.1 * (i + 1) + (i == 10 ? 0.02 : 0));
    for (std::size_t i = 0; i < v.size(); ++i) clock->LineStamps[i] = v[i];
    clock->StampCount = 12;
    stamps.KindOfImage = 1;
    const TTimeStampTable t = Table();
    EXPECT_EQ(t.Message, "");
    EXPECT_TRUE(t.ShowsLineInterval);
    EXPECT_TRUE(t.ErrorRelativeToMean);
    EXPECT_NEAR(static_cast<double>(t.LineInterval), 0.1, 1e-15);
    ASSERT_EQ(t.Lines.size(), 2u + 12u);
    EXPECT_EQ(t.Lines[0], " time in   ms : ");
    EXPECT_EQ(t.Lines[1], TimeStampHeaderText(";"));
    // The first difference is the first stamp itself.
    EXPECT_EQ(Cells(t.Lines[2]), (std::vector<std::string>{"0", "100.0000", "100.0000", "20.0000", "0.0000"}));
    EXPECT_EQ(Cells(t.Lines[12]), (std::vector<std::string>{"10", "1120.0000", "120.0000", "0.0000", "20.0000"}));
    EXPECT_EQ(Cells(t.Lines[13]), (std::vector<std::string>{"11", "1200.0000", "80.0000", "40.0000", "0.0000"}));

    // Eleven stamps or fewer: no mean, the error is minus the difference.
    clock->StampCount = 11;
    EXPECT_EQ(Cells(Table(1).Lines[3])[3], "-0.1000");

    // A fast scan (speckle kind with the fast-scan flag) is a line table too;
    // the range leaves out index 0 when the first line asked is 1.
    stamps.KindOfImage = 6;
    stamps.IsFastScan = 1;
    stamps.FirstLine = 1;
    stamps.LastLine = 2;
    const TTimeStampTable part = Table();
    ASSERT_EQ(part.Lines.size(), 4u);
    EXPECT_EQ(Cells(part.Lines[2])[0], "1");
}

TEST_F(TimeStampTableTest, SpeckleFramesTagTheirFirstLine)
{
    // Frames of 3 lines, the exposure between frames lasting 2 more line
    // periods: on time, every error is 0.
    stamps.KindOfImage = 6;
    stamps.IsFastScan = 0;
    stamps.LinesPerFrame = 3;
    stamps.ExtraLinesPerFrame = 2;
    double t = 0;
    for (int i = 0; i < 15; ++i) {
        t += (i > 0 && i % 3 == 0) ? 0.3 : 0.1;
        clock->LineStamps[static_cast<std::size_t>(i)] = t;
    }
    clock->StampCount = 15;
    const TTimeStampTable table = Table();
    EXPECT_FALSE(table.ErrorRelativeToMean);
    ASSERT_EQ(table.Lines.size(), 2u + 15u);
    for (int i = 0; i < 15; ++i) {
        const auto cells = Cells(table.Lines[static_cast<std::size_t>(i) + 2]);
        ASSERT_EQ(cells.size(), 6u);
        EXPECT_EQ(cells[0], i % 3 == 0 ? "n" : "") << i;
        EXPECT_EQ(cells[1], std::to_string(i));
        EXPECT_EQ(cells[4].substr(cells[4].find_first_not_of('-')), "0.0000") << i;
        EXPECT_EQ(cells[5].substr(cells[5].find_first_not_of('-')), "0.0000") << i;
    }
    // Frames of one line, or none known yet: no frame starts, no tags.
    for (int h : {1, 0}) {
        stamps.LinesPerFrame = h;
        for (std::size_t i = 2; i < Table().Lines.size(); ++i) EXPECT_EQ(Table().Lines[i].substr(0, 2), " ;") << h;
    }
}

TEST_F(TimeStampTableTest, BeginAndEndOfFrames)
{
    // Sub-array: times from the first stamp, and the note after the rows.
    stamps.KindOfImage = 5;
    Stamps({10, 10.5, 11, 11.75});
    TTimeStampTable t = Table(1);
    EXPECT_FALSE(t.ShowsLineInterval);
    ASSERT_EQ(t.Lines.size(), 6u);
    EXPECT_EQ(t.Lines[0], " time1 in    ms : ");
    EXPECT_EQ(Cells(t.Lines[1]), (std::vector<std::string>{"B", "0", "0.0000", "0.0000", ""}));
    EXPECT_EQ(Cells(t.Lines[4]), (std::vector<std::string>{"E", "1", "1.7500", "0.7500", ""}));
    EXPECT_EQ(t.Lines[5], "Only the last Frames are stored (LinesCCD/HeightSubArray)");

    // Sub-frame: its line count is the index of the last stamp, times from
    // the run start.
    stamps.KindOfImage = 11;
    Stamps({1, 1.5, 2, 2.5}, 3);
    t = Table(1);
    ASSERT_EQ(t.Lines.size(), 5u);
    EXPECT_EQ(Cells(t.Lines[1]), (std::vector<std::string>{"B", "0", "1.0000", "1.0000", ""}));
    EXPECT_EQ(Cells(t.Lines[4]), (std::vector<std::string>{"E", "1", "2.5000", "0.5000", ""}));
}

TEST_F(TimeStampTableTest, EmptyStoreAndKindsWithoutATable)
{
    for (int kind : {1, 5, 6, 11}) {
        stamps.KindOfImage = kind;
        Stamps({}, 0);
        EXPECT_EQ(Table().Message, " No time stamp information saved ") << kind;
        EXPECT_TRUE(Table().Lines.empty()) << kind;
    }
    Stamps({1, 2, 3});
    for (int kind : {0, 8, 9, 10}) {
        stamps.KindOfImage = kind;
        const TTimeStampTable t = Table();
        EXPECT_EQ(t.Message, "") << kind;
        EXPECT_TRUE(t.Lines.empty()) << kind;
    }
}

} // namespace
