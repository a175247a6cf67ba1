// Image files whose headers state impossible sizes or carry damaged keys:
// the FITS and ST-x readers refuse a size below 1 or rows beyond the end of
// the file with a message naming the file, keep the header they had, and
// never fail on a key they merely cannot read. The cases are small files
// under build/test-output/<test>/.

#include <string>
#include <vector>

#include "file_info_fixture.h"
#include "imagefiles/sbig_header.h"

namespace {

std::string FitsCard(const std::string& text) {
    std::string card = text;
    card.resize(80, ' ');
    return card;
}

// A FITS file: SIMPLE, BITPIX 16, the given cards, END, padded to a
// block, then `pixelBytes` bytes of rows.
std::string FitsFile(const std::vector<std::string>& cards, std::size_t pixelBytes) {
    std::string header = FitsCard("SIMPLE  =                    T") +
                         FitsCard("BITPIX  =                   16");
    for (const auto& c : cards) header += FitsCard(c);
    header += FitsCard("END");
    header.resize(2880, ' ');
    return header + std::string(pixelBytes, '\x01');
}

// An ST-x file: the given header lines, then `pixelBytes` bytes of rows.
std::string SbigFile(const std::vector<std::string>& lines, std::size_t pixelBytes) {
    std::string text;
    for (const auto& line : lines) {
        for (char c : line) text += c == '=' ? std::string(" = ") : std::string(1, c);
        text += "\n\r";
    }
    text.resize(SbigHeaderSize, '\0');
    return text + std::string(pixelBytes, '\x02');
}

struct SizeCase {
    const char* name;
    std::string bytes;
    bool accepted;
    const char* messagePart;  // in the refusal
};

class DamagedHeadersTest : public FileInfoTest {
protected:
    // Reads each case into a header that already holds another image, so a
    // refusal must leave that one in place.
    void Check(const std::vector<SizeCase>& cases) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string path = folder + c.name;
            WriteAll(path, c.bytes);
            TFileInfo target;
            target.SetQuiet(0);
            target.SetHeight(7);
            target.SetFileName(folder + "previous.st7");
            notifier.Clear();
            const int result = target.ReadFileInfo(path);
            const auto texts = notifier.Texts();
            if (c.accepted) {
                EXPECT_EQ(result, 0);
                continue;
            }
            EXPECT_EQ(result, -1);
            ASSERT_FALSE(texts.empty());
            EXPECT_NE(texts.back().find(c.messagePart), std::string::npos) << texts.back();
            EXPECT_NE(texts.back().find(path), std::string::npos) << texts.back();
            EXPECT_EQ(target.GetHeight(), 7);
            EXPECT_EQ(target.GetFileName(), folder + "previous.st7");
        }
    }
};

TEST_F(DamagedHeadersTest, FitsSizesBelowOneOrBeyondTheFileAreRefused) {
    const char* naxis2 = "NAXIS   =                    2";
    Check({
        {"sound.fit", FitsFile({naxis2, "NAXIS1  =                    4", "NAXIS2  =                    3"}, 24), true, ""},
        {"rows_padded.fit", FitsFile({naxis2, "NAXIS1  =                    4", "NAXIS2  =                    3"}, 2880), true, ""},
        {"one_axis.fit", FitsFile({"NAXIS   =                    1", "NAXIS1  =                    5"}, 10), true, ""},
        {"no_image.fit", FitsFile({"NAXIS   =                    0"}, 0), true, ""},
        {"width_negative.fit", FitsFile({naxis2, "NAXIS1  =                   -1", "NAXIS2  =                    3"}, 24), false, "NAXIS1=-1"},
        // A scan that ended before its first line: an image of 0 lines.
        {"height_zero.fit", FitsFile({naxis2, "NAXIS1  =                    4", "NAXIS2  =                    0"}, 0), true, ""},
        {"height_negative.fit", FitsFile({naxis2, "NAXIS1  =                    4", "NAXIS2  =                   -1"}, 24), false, "NAXIS2=-1"},
        {"both_zero.fit", FitsFile({naxis2, "NAXIS1  =                    0", "NAXIS2  =                    0"}, 0), false, "NAXIS1=0"},
        {"width_missing.fit", FitsFile({naxis2, "NAXIS2  =                    3"}, 24), false, "NAXIS1=(missing)"},
        {"width_text.fit", FitsFile({naxis2, "NAXIS1  = 'four'", "NAXIS2  =                    3"}, 24), false, "NAXIS1=four"},
        {"rows_beyond.fit", FitsFile({naxis2, "NAXIS1  =                    4", "NAXIS2  =             99999999"}, 24), false, "need 799999992 bytes"},
        {"one_byte_short.fit", FitsFile({naxis2, "NAXIS1  =                    4", "NAXIS2  =                    3"}, 23), false, "the file holds 23"},
        {"largest_axes.fit", FitsFile({naxis2, "NAXIS1  =           2147483647", "NAXIS2  =           2147483647"}, 24), false, "need 9223372028264841218 bytes"},
        {"axis_beyond_32_bits.fit", FitsFile({naxis2, "NAXIS1  =           4294967300", "NAXIS2  =                    1"}, 24), false, "NAXIS1=4294967300"},
    });
}

TEST_F(DamagedHeadersTest, StxSizesBelowOneOrBeyondTheFileAreRefused) {
    Check({
        {"sound.st7", SbigFile({"ST-7 Image", "Height=3", "Width=4", "End"}, 24), true, ""},
        {"blanks_around.st7", SbigFile({"ST-7 Image", "Height=  3", "Width=4 ", "End"}, 30), true, ""},
        {"height_zero.st7", SbigFile({"ST-7 Image", "Height=0", "Width=4", "End"}, 0), true, ""},
        {"height_negative.st7", SbigFile({"ST-7 Image", "Height=-5", "Width=4", "End"}, 24), false, "Height=-5"},
        {"width_zero.st7", SbigFile({"ST-7 Image", "Height=3", "Width=0", "End"}, 24), false, "Width=0"},
        {"no_size.st7", SbigFile({"ST-7 Image", "End"}, 24), false, "Height=(missing)"},
        {"rows_beyond.st7", SbigFile({"ST-7 Image", "Height=99999999", "Width=4", "End"}, 24), false, "need 799999992 bytes"},
        {"header_only.st7", SbigFile({"ST-7 Image", "Height=3", "Width=4", "End"}, 0), false, "the file holds 0"},
    });
}

TEST_F(DamagedHeadersTest, TheHeaderTemplateHasNoRowsAndStillReads) {
    WriteAll(folder + "set/filest7.ini", SbigFile({"ST-7 Image", "Height=2865", "Width=765", "End"}, 0));
    EXPECT_EQ(info.LoadTemplateFile(), 0);
    EXPECT_EQ(info.GetHeight(), 2865);
    EXPECT_TRUE(notifier.Texts().empty());
}

// Found by the fuzz target: a header without Shiftime whose Note holds no
// number after "Sekunden je Reihe" threw out of the reader.
TEST_F(DamagedHeadersTest, ANoteWithoutANumberLeavesTheLineTimeUnknown) {
    const std::string path = folder + "note.st7";
    WriteAll(path, SbigFile({"ST-7 Image", "Note=Sekunden je Reihe fast", "Height=1", "Width=2", "End"}, 4));
    ASSERT_EQ(info.ReadFileInfo(path), 0);
    EXPECT_EQ(info.GetValue("Shiftime"), "0.0000000000");
    EXPECT_EQ(info.GetValue("Note"), "Sekunden je Reihe fast");
}

// Found by the fuzz target: a Declination of 2e113 overflowed the whole
// degrees of the sexagesimal OBJCTDEC card (undefined behaviour).
TEST_F(DamagedHeadersTest, APositionNoAngleHasStillReads) {
    std::vector<std::string> lines = TFileInfo().Lines().Lines();
    for (auto& line : lines) {
        if (line.rfind("Declination=", 0) == 0) line = "Declination=2e113";
        if (line.rfind("Height=", 0) == 0) line = "Height=1";
        if (line.rfind("Width=", 0) == 0) line = "Width=2";
    }
    const std::string path = folder + "far.st7";
    WriteAll(path, SbigFile(lines, 4));
    ASSERT_EQ(info.ReadFileInfo(path), 0);
    // No sky position has that angle: it counts as unknown, so its cards
    // are left out rather than written in a form nobody can read.
    EXPECT_EQ(info.FitsFileInfo.KeyList.Values("OBJCTDEC"), "");
    EXPECT_EQ(info.FitsFileInfo.KeyList.Values("CRVAL2"), "");
}

} // namespace
