// FITS header cards, blocks and pixel conversion.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/shared_globals.h"
#include "core/string_list.h"
#include "imagefiles/fits_file_info.h"
#include "platform/notifier.h"
#include "tests/test_support.h"

namespace {

// Checks TFitsFileInfo against files whose bytes are known: saved headers are compared card by
// card, loaded ones entry by entry, and pixel conversion byte by byte. A saving test fills KeyList
// with NAME=value lines, lays down a file of reserved header space and pixels, and lets
// SaveFileInfo write the cards into that space; the file has to exist first, since saving to a
// missing path fails. Reading back is mostly done with a second object, so that nothing left in
// the writer can hide a loss. Messages go to the fixture's recording notifier, where the tests
// count or compare them.
class FitsFileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        // A program-wide global: a value left by an earlier test in the same process would
        // otherwise carry over into this one.
        core::InterpreterActive = 0;
    }

    static std::string ReadAll(const std::string& path) { return test_support::ReadBytes(path); }
    static void WriteAll(const std::string& path, const std::string& bytes) {
        test_support::WriteBytes(path, bytes);
    }
    // Counts cards from 0, so card 36 starts at byte 2880, the first of the second block. A card
    // that starts beyond the end of the bytes makes substr throw, which fails the test.
    static std::string Card(const std::string& bytes, int k) { return bytes.substr(k * 80, 80); }
    // Also cuts: a text longer than 80 characters loses its tail here without notice.
    static std::string Pad80(std::string text) {
        text.resize(80, ' ');
        return text;
    }
    // A file as the acquisition leaves it: two zero blocks, then pixel rows.
    std::string ImageFile(const std::string& name, const std::string& pixels) {
        const std::string path = folder + name;
        // 5760 bytes are 2 blocks of 2880, room for 72 cards. The pixels get no padding here, as
        // rounding the file up to a whole block is part of what SaveFileInfo is tested for.
        WriteAll(path, std::string(5760, '\0') + pixels);
        return path;
    }
    // Appends without clearing, and the order of the lines becomes the order of the cards.
    void Keys(std::initializer_list<const char*> lines) {
        for (const char* line : lines) fits.KeyList.Add(line);
    }

    platform::RecordingNotifier notifier;
    // Must stay below notifier, which it refers to: members are built in this order and destroyed
    // in reverse, so the recorder outlives the scope that uses it.
    platform::ScopedNotifier scoped{notifier};
    std::string folder;
    // New for each test, but a test that saves several times reuses its KeyList and header size
    // unless it clears or replaces them.
    TFitsFileInfo fits;
};

TEST_F(FitsFileInfoTest, CardsStandInTheirColumnsAndAShortHeaderFillsTwoBlocks) {
    // The digits in COMMENT1 and HISTORY1 serve the list alone; the cards carry the bare keyword,
    // as cards 8 and 9 below show. END is the eleventh line here, yet it is expected as card 36.
    Keys({"SIMPLE=T", "BITPIX=16", "NAXIS=2", "NAXIS1=3", "NAXIS2=1", "BZERO=32768.00000",
          "OBJECT=M 42", "DATE=2001-12-06", "COMMENT1=a note", "HISTORY1=R", "END= "});
    const std::string path = ImageFile("short.fit", std::string(6, 'p'));

    ASSERT_EQ(fits.SaveFileInfo(path), 0);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 8640u);  // 5760 header + 6 pixel bytes padded
    EXPECT_EQ(fits.GetHeaderSize(), 5760);
    EXPECT_EQ(Card(bytes, 0),
              Pad80("SIMPLE  =                    T /this file conforms to the FITS standard"));
    // Indexes count from 0 and FITS columns from 1: the 11 characters of the value at indexes 19
    // to 29 fill columns 20 to 30, right-justified as the fixed format wants it.
    const std::string bzero = Card(bytes, 5);
    EXPECT_EQ(bzero.substr(0, 5), "BZERO");
    EXPECT_EQ(bzero[8], '=');
    EXPECT_EQ(bzero.substr(19, 11), "32768.00000");  // ends in column 30
    EXPECT_EQ(bzero[31], '/');                       // column 32
    // 48 is what remains of the 80 columns after the slash at index 31.
    EXPECT_EQ(bzero.substr(32), Pad80(" pixel_value=BZERO+BSCALE*array_value").substr(0, 48));
    EXPECT_EQ(Card(bytes, 6), Pad80("OBJECT  = 'M 42'                     /subject of this image "));
    EXPECT_EQ(Card(bytes, 7), Pad80("DATE    = '2001-12-06'"));
    EXPECT_EQ(Card(bytes, 8), Pad80("COMMENT a note"));
    EXPECT_EQ(Card(bytes, 9), Pad80("HISTORY R"));
    // Blank cards up to the second block, END opens it, blanks after.
    for (int k = 10; k < 36; ++k) EXPECT_EQ(Card(bytes, k), std::string(80, ' ')) << k;
    // FITS data begin at the first block boundary after END. With END as card 10 a reader would
    // look for pixels at byte 2880; as card 36 it puts them at 5760, where they already lie.
    EXPECT_EQ(Card(bytes, 36), Pad80("END"));
    EXPECT_EQ(bytes.substr(37 * 80, 5760 - 37 * 80), std::string(5760 - 37 * 80, ' '));
    EXPECT_EQ(bytes.substr(5760, 6), "pppppp");
    // Data are filled up with zero bytes, the header with blanks.
    EXPECT_EQ(bytes.substr(5766), std::string(8640 - 5766, '\0'));
}

// Forty cards already reach into the second block, so END can follow directly as card 40 and no
// blank cards are needed to hold the data start at 5760.
TEST_F(FitsFileInfoTest, AHeaderWithoutEndGetsOneAfterItsLastCard) {
    for (int i = 0; i < 40; ++i) fits.KeyList.Add("KEY" + std::to_string(i) + "=" + std::to_string(i));
    const std::string path = ImageFile("noend.fit", "");

    ASSERT_EQ(fits.SaveFileInfo(path), 0);
    const std::string bytes = ReadAll(path);
    ASSERT_EQ(bytes.size(), 5760u);
    EXPECT_EQ(Card(bytes, 39).substr(0, 8), "KEY39   ");
    EXPECT_EQ(Card(bytes, 40), Pad80("END"));
}

// Each line is checked twice: as the exact card written, and as the value another object reads
// from it. Known text keywords are quoted; for MYTEXT and MYNUMBER the value decides, 12.5 staying
// a bare number. A value with a slash is quoted as well, or the slash would start the card's
// comment.
TEST_F(FitsFileInfoTest, StringValuesAreValidFitsStringsAndReadBackUnquoted) {
    // A string card has room for 68 characters: 80 less 10 for the keyword and "= " and 2 for the
    // quotes. The 100 here are therefore cut to 68.
    const std::string longText(100, 'x');
    struct Case {
        std::string line;
        // A quote inside a string is written twice. After 67 letters the pair would need columns
        // 68 and 69 of the 68 available, so it is dropped whole; half a pair would read as the
        // closing quote. The two adjacent question marks are split between literals because,
        // followed by a quote, they would spell a trigraph in language modes that have them.
        std::string card;
        // What was cut or replaced on writing stays lost: the long text comes back with 68
        // characters, and the two bytes outside printable ASCII as question marks.
        std::string readBack;
    } cases[] = {
        {"OBSERVER=O'Brien", "OBSERVER= 'O''Brien'", "O'Brien"},
        {"FILTER=R\xfc\x01", "FILTER  = 'R?" "?'", "R?" "?"},
        {"OBJECT=" + longText, "OBJECT  = '" + std::string(68, 'x') + "'", std::string(68, 'x')},
        {"TELESCOP=" + std::string(67, 'y') + "'", "TELESCOP= '" + std::string(67, 'y') + "'",
         std::string(67, 'y')},
        {"MYTEXT=two words", "MYTEXT  = 'two words'", "two words"},
        {"MYNUMBER=12.5", "MYNUMBER= 12.5", "12.5"},
        {"EXPTIME=120/ note", "EXPTIME = '120/ note'", "120/ note"},
        {"NOTE2=a / b", "NOTE2   = 'a / b'", "a / b"},
    };
    // With a fresh object's State the OBJECT card gains an explanatory text, as the first test
    // shows; the cards expected here have none.
    fits.State = 3;  // keep the comment list empty
    for (const auto& c : cases) fits.KeyList.Add(c.line);
    fits.KeyList.Add("END= ");
    const std::string path = ImageFile("strings.fit", "");

    ASSERT_EQ(fits.SaveFileInfo(path), 0);
    const std::string bytes = ReadAll(path);
    TFitsFileInfo back;
    back.Quiet = 1;
    back.LoadFileInfo(path);  // -1: no BITPIX; the cards are read all the same
    for (std::size_t k = 0; k < std::size(cases); ++k) {
        EXPECT_EQ(Card(bytes, static_cast<int>(k)), Pad80(cases[k].card)) << cases[k].line;
        EXPECT_EQ(back.KeyList.ValueFromIndex(static_cast<int>(k)), cases[k].readBack);
    }
    // Written again, a foreign string stays a string.
    back.State = 3;
    const std::string again = ImageFile("again.fit", "");
    ASSERT_EQ(back.SaveFileInfo(again), 0);
    // The list holds the value without quotes, so the writer has to supply them again for a
    // keyword it has no fixed rule for.
    EXPECT_EQ(Card(ReadAll(again), 4), Pad80("MYTEXT  = 'two words'"));
}

TEST_F(FitsFileInfoTest, ReaderNamesCommentaryCardsAndKeepsComments) {
    std::string header;
    for (const char* card :
         {"SIMPLE  =                    T / conforms", "BITPIX  =                   16",
          "NAXIS   =                    2", "NAXIS1  =                    1",
          "NAXIS2  =                    1", "EXPTIME =  5 / free format",
          "DATE-OBS= '2009-04-26T21:12:01' / UT date ",
          "COMMENT first / with a slash", "COMMENT ,lettered one", "COMMENT second",
          "COMMENT ,lettered two", "HISTORY done", "        blank keyword text", "END"})
        header += Pad80(card);
    // The 14 cards take 1120 bytes; blanks fill the block that END lies in, which makes the header
    // 2880 bytes long.
    header.resize(2880, ' ');
    const std::string path = folder + "comments.fit";
    WriteAll(path, header + std::string(2880, '\0'));

    ASSERT_EQ(fits.LoadFileInfo(path), 0);
    EXPECT_EQ(fits.State, 3);
    EXPECT_EQ(fits.GetHeaderSize(), 2880);
    // Commentary cards repeat their keyword, so the reader gives each a name of its own. Plain
    // comments are numbered, those with a comma in column 9 are lettered, and the two counts run
    // separately: 1, A, 2, B. A slash stays part of a commentary text, while on a value card such
    // as EXPTIME it splits off the comment.
    const std::vector<std::string> expected = {
        "SIMPLE=T", "BITPIX=16", "NAXIS=2", "NAXIS1=1", "NAXIS2=1", "EXPTIME=5",
        "DATE-OBS=2009-04-26T21:12:01", "COMMENT1=first / with a slash",
        "COMMENTA=,lettered one", "COMMENT2=second", "COMMENTB=,lettered two",
        "HISTORY1=done", "BLank1=blank keyword text", "END="};
    EXPECT_EQ(fits.KeyList.Lines(), expected);
    // The comment keeps its trailing blanks up to column 80, hence 48 characters and not 9.
    EXPECT_EQ(fits.CommentList.Values("SIMPLE"), Pad80(" conforms").substr(0, 48));
    EXPECT_EQ(fits.CommentList.Values("EXPTIME").substr(0, 12), " free format");
    EXPECT_EQ(fits.CommentList.Values("COMMENT1"), "");
    // The file has no BZERO or BSCALE card, so loading leaves 0 and 1, under which a stored number
    // is the pixel value itself. A fresh object converts with an offset of 32768 instead.
    EXPECT_EQ(fits.BZERO, 0.0);
    EXPECT_EQ(fits.BSCALE, 1.0);
    EXPECT_EQ(fits.Simple, 1);

    // Written back, the lettered cards carry "," in column 9 again and a
    // header read from a file keeps its own comments.
    ASSERT_EQ(fits.SaveFileInfo(path), 0);
    TFitsFileInfo again;
    // A new object, so the names below can come only from the cards just written.
    ASSERT_EQ(again.LoadFileInfo(path), 0);
    EXPECT_EQ(again.KeyList.Values("COMMENTA"), ",lettered one");
    EXPECT_EQ(again.KeyList.Values("COMMENTB"), ",lettered two");
    EXPECT_EQ(again.KeyList.Values("COMMENT2"), "second");
    EXPECT_EQ(again.CommentList.Values("EXPTIME").substr(0, 12), " free format");
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(FitsFileInfoTest, ReaderFollowsHeadersOverSeveralBlocks) {
    std::string header = Pad80("SIMPLE  =                    T") +
                         Pad80("BITPIX  =                   16") +
                         Pad80("NAXIS   =                    2") +
                         Pad80("NAXIS1  =                    1") +
                         Pad80("NAXIS2  =                    1");
    for (int i = 0; i < 70; ++i) header += Pad80("HISTORY line " + std::to_string(i));
    header += Pad80("END");
    header.resize(3 * 2880, ' ');
    const std::string path = folder + "three.fit";
    WriteAll(path, header + std::string(2, '\0'));

    ASSERT_EQ(fits.LoadFileInfo(path), 0);
    EXPECT_EQ(fits.GetHeaderSize(), 8640);
    EXPECT_EQ(fits.KeyList.Values("HISTORY70"), "line 69");

    // END beside EXTENDED: the reader goes on into the next block, which
    // is missing here.
    std::string extended = Pad80("SIMPLE  =                    T") +
                           Pad80("EXTENDED=                    T") + Pad80("END");
    extended.resize(2880, ' ');
    WriteAll(path, extended);
    EXPECT_EQ(fits.LoadFileInfo(path), -1);
    EXPECT_EQ(notifier.Texts().back(), " Can not read File");
    // The cards of the first block stay in KeyList although the load returned -1; a caller can't
    // take an empty list as the sign of a failure.
    EXPECT_EQ(fits.KeyList.Values("EXTENDED"), "T");
}

TEST_F(FitsFileInfoTest, FailuresReturnMinusOneWithTheirMessages) {
    const std::string missing = folder + "missing.fit";
    EXPECT_EQ(fits.LoadFileInfo(missing), -1);
    // State is 3 after a failed load too, so it doesn't tell whether a header was read.
    EXPECT_EQ(fits.State, 3);
    EXPECT_EQ(fits.SaveFileInfo(missing), -1);
    EXPECT_FALSE(std::filesystem::exists(missing));

    std::string eightBit = Pad80("SIMPLE  =                    T") +
                           Pad80("BITPIX  =                    8") + Pad80("END");
    eightBit.resize(2880, ' ');
    WriteAll(folder + "eight.fit", eightBit);
    EXPECT_EQ(fits.LoadFileInfo(folder + "eight.fit"), -1);
    // In the order of the calls: the load and the save of the missing file, then the 8-bit image.
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{"Can not open File", "Can not open File",
                                        " Can only read 16 bit FITS files "}));

    // Without this the three messages above would still be in the recorder and the check for
    // silence would fail.
    notifier.Clear();
    fits.Quiet = 1;
    EXPECT_EQ(fits.LoadFileInfo(missing), -1);
    EXPECT_EQ(fits.LoadFileInfo(folder + "eight.fit"), -1);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(FitsFileInfoTest, NaxisOneIsRepairedToTwoWithAMessage) {
    std::string header = Pad80("SIMPLE  =                    T") +
                         Pad80("BITPIX  =                   16") +
                         Pad80("NAXIS   =                    1") +
                         Pad80("NAXIS1  =                    4") + Pad80("END");
    header.resize(2880, ' ');
    WriteAll(folder + "one.fit", header + std::string(8, '\0'));
    fits.Quiet = 1;  // the NAXIS messages are shown all the same

    // The repair counts as a success: NAXIS is changed and NAXIS2, which the file lacks, is added
    // to the list.
    EXPECT_EQ(fits.LoadFileInfo(folder + "one.fit"), 0);
    EXPECT_EQ(fits.KeyList.Values("NAXIS"), "2");
    EXPECT_EQ(fits.KeyList.Values("NAXIS2"), "1");
    EXPECT_EQ(notifier.Texts(),
              (std::vector<std::string>{" NAXIS is 1 , will be changed to 2  with NAXIS2=1, do "
                                        "not save the File Info "}));
}

TEST_F(FitsFileInfoTest, PixelConversionRoundTripsEveryValue) {
    std::vector<std::uint16_t> values(65536);
    // The counter is an int because a 16-bit one would wrap from 65535 to 0 and the loop would not
    // end.
    for (int v = 0; v < 65536; ++v) values[v] = static_cast<std::uint16_t>(v);
    std::vector<std::uint16_t> data = values;

    // The length is given in bytes, here 131072 for 65536 pixels.
    fits.DataToFits(data.data(), data.size() * 2);
    // Unsigned bytes, so that a low byte of 0x80 or more is not sign-extended when the two halves
    // are joined.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
    for (int v = 0; v < 65536; ++v) {
        // Big-endian signed: stored = value - 32768.
        const auto stored = static_cast<std::int16_t>((bytes[2 * v] << 8) | bytes[2 * v + 1]);
        // Value 0 is stored as -32768, bytes 80 00, and 65535 as 32767, bytes 7F FF. The assertion
        // ends the test at the first wrong value instead of reporting thousands.
        ASSERT_EQ(stored, v - 32768) << v;
    }
    fits.DataFromFits(data.data(), data.size() * 2);
    EXPECT_EQ(data, values);

    // BZERO 0 only swaps; an odd last byte is left alone.
    fits.BZERO = 0;
    unsigned char odd[3] = {0x12, 0x34, 0x56};
    fits.DataToFits(odd, 3);
    EXPECT_EQ(odd[0], 0x34);
    EXPECT_EQ(odd[1], 0x12);
    EXPECT_EQ(odd[2], 0x56);
}

// The vector steps take 16 or 32 pixels at a time: every length around them, and
// a start off the natural alignment, must give what one pixel at a time
// gives, in place and into another buffer (the source left as it was).
TEST_F(FitsFileInfoTest, PixelConversionAgreesForEveryLengthAndAlignment) {
    // Lengths below, at and above 16, 32 and 64 leave different remainders after the wide steps;
    // 765, for one, is 23 times 32, plus 16, plus 13 single pixels. With 0 pixels there is just
    // the odd last byte.
    for (std::size_t pixels : {0u, 1u, 15u, 16u, 17u, 31u, 32u, 33u, 47u, 48u, 63u, 64u, 65u, 80u, 765u, 4096u}) {
        for (std::size_t shift : {0u, 1u}) {
            // Room for the pixels, one odd byte after them and the unused byte in front when shift
            // is 1.
            std::vector<unsigned char> source(2 * pixels + 1 + shift);
            // 37 is odd, so 256 neighbouring bytes all differ and a pixel written to the wrong
            // place shows up.
            for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<unsigned char>(i * 37 + 11);
            unsigned char* from = source.data() + shift;
            std::vector<unsigned char> expected(from, from + 2 * pixels + 1);
            for (std::size_t p = 0; p < pixels; ++p) {
                // Puts the pixel together from its bytes, low byte first, one at a time. The first
                // one without shift is 0B 30, so 0x300B; less 0x8000, modulo 65536, that is
                // 0xB00B, stored as B0 0B.
                const auto v = static_cast<std::uint16_t>(expected[2 * p] | (expected[2 * p + 1] << 8));
                const auto stored = static_cast<std::uint16_t>(v - 32768u);
                expected[2 * p] = static_cast<unsigned char>(stored >> 8);
                expected[2 * p + 1] = static_cast<unsigned char>(stored & 0xFF);
            }
            const std::vector<unsigned char> before = source;
            std::vector<unsigned char> copy(2 * pixels + 1, 0xAB);
            fits.DataToFits(from, copy.data(), 2 * pixels + 1);
            EXPECT_EQ(source, before) << pixels;
            copy.back() = expected.back();  // the odd byte is not the copy's to write
            EXPECT_EQ(copy, expected) << pixels << " pixels, shift " << shift;

            // Comes after the conversion into the copy, because it overwrites the source that the
            // copy was made from.
            fits.DataToFits(from, 2 * pixels + 1);
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), from)) << pixels << " in place";
        }
    }
}

TEST_F(FitsFileInfoTest, FileIsPaddedToAMultipleOf2880) {
    Keys({"SIMPLE=T", "BITPIX=16", "END= "});
    struct Case {
        // 2880 pixel bytes fill their block exactly and add no empty one; one byte more makes 8641
        // in all and needs a fourth block, 11520.
        std::size_t pixelBytes;
        std::size_t length;
    } cases[] = {{0, 5760}, {2, 8640}, {2880, 8640}, {2881, 11520}};
    for (const auto& c : cases) {
        // Writes the file anew on each pass, so that the length reached by the pass before can't
        // be mistaken for padding.
        const std::string path = ImageFile("pad.fit", std::string(c.pixelBytes, 'p'));
        ASSERT_EQ(fits.SaveFileInfo(path), 0);
        const std::string bytes = ReadAll(path);
        EXPECT_EQ(bytes.size(), c.length) << c.pixelBytes;
        EXPECT_EQ(bytes.substr(5760, c.pixelBytes), std::string(c.pixelBytes, 'p'));
        EXPECT_EQ(bytes.find_first_not_of('\0', 5760 + c.pixelBytes), std::string::npos);
    }
}

// More cards than the reserved blocks hold never reach the pixel rows:
// padding goes first, then the explanatory comments, then keywords from
// the end, and the caller is told.
TEST_F(FitsFileInfoTest, CardsBeyondTheReservedSpaceNeverOverwritePixels) {
    // Two blocks hold 72 cards, END included. The first row has 87, and dropping 15 of its 20
    // padding cards is enough. The second has 75 and no padding, so 3 lettered comments go. The
    // third has 88: 5 padding cards, 2 comments and 9 keywords go, which leaves 71 keywords and
    // END.
    struct Case {
        int keywords, padding, lettered;
        // Losing explanatory comments still counts as success, with a message; -1 is for lost
        // keywords.
        int result;
        int lettereddropped;
        bool message;
    } cases[] = {
        {60, 20, 6, 0, 0, false},  // padding dropped silently
        {68, 0, 6, 0, 3, true},    // three explanatory comments dropped
        {80, 5, 2, -1, 2, true},   // keywords dropped as well
    };
    std::string pixels;
    // Neighbouring bytes differ, so a card or blank fill running into the pixels can't pass
    // unnoticed.
    for (int i = 0; i < 4000; ++i) pixels += static_cast<char>(i * 7 + 1);
    for (const auto& c : cases) {
        notifier.Clear();
        fits.KeyList.Clear();
        for (int i = 0; i < c.keywords; ++i)
            fits.KeyList.Add("KEY" + std::to_string(i) + "=" + std::to_string(i));
        for (int i = 0; i < c.padding; ++i) fits.KeyList.Add("BLank" + std::to_string(i) + "=");
        for (int i = 0; i < c.lettered; ++i)
            fits.KeyList.Add(std::string("COMMENT") + static_cast<char>('A' + i) + "=,note");
        fits.KeyList.Add("END= ");
        const std::string path = ImageFile("full.fit", pixels);

        EXPECT_EQ(fits.SaveFileInfo(path), c.result) << c.keywords;
        const std::string bytes = ReadAll(path);
        EXPECT_EQ(bytes.substr(5760, pixels.size()), pixels);
        EXPECT_EQ(fits.GetHeaderSize(), 5760);
        // Checked before back loads the file, since that object reports to the same recorder.
        EXPECT_EQ(notifier.Texts().size(), c.message ? 1u : 0u);

        TFitsFileInfo back;
        ASSERT_EQ(back.LoadFileInfo(path), -1);  // no BITPIX, read all the same
        EXPECT_EQ(back.GetHeaderSize(), 5760);
        EXPECT_EQ(back.KeyList.Names(back.KeyList.Count() - 1), "END");
        // 71 is the 72 cards less END. For 80 keywords KEY70 is the last one kept and KEY71 must
        // be absent.
        const int kept = std::min(c.keywords, 71);
        EXPECT_EQ(back.KeyList.Values("KEY" + std::to_string(kept - 1)),
                  std::to_string(kept - 1));
        EXPECT_EQ(back.KeyList.IndexOfName("KEY" + std::to_string(kept)), -1);
        int lettered = 0;
        for (int i = 0; i < back.KeyList.Count(); ++i)
            if (back.KeyList.Names(i).rfind("COMMENT", 0) == 0) ++lettered;
        EXPECT_EQ(lettered, c.keywords >= 71 ? 0 : c.lettered - c.lettereddropped);
    }
}

TEST_F(FitsFileInfoTest, AFileWithALargerHeaderKeepsItsOwnSpace) {
    // Blanks up to card 72 push END into a third block, so the existing header is 8640 bytes long.
    // SaveFileInfo has to take the space from the file: the 91 cards to be written would not fit
    // the usual 72, and pixels start at 8640.
    std::string header = Pad80("SIMPLE  =                    T");
    header.resize(72 * 80, ' ');
    header += Pad80("END");
    header.resize(3 * 2880, ' ');
    const std::string pixels(100, 'p');
    const std::string path = folder + "large.fit";
    WriteAll(path, header + pixels);
    for (int i = 0; i < 90; ++i)
        fits.KeyList.Add("KEY" + std::to_string(i) + "=" + std::to_string(i));

    ASSERT_EQ(fits.SaveFileInfo(path), 0);
    const std::string bytes = ReadAll(path);
    EXPECT_EQ(fits.GetHeaderSize(), 8640);
    EXPECT_EQ(Card(bytes, 89).substr(0, 8), "KEY89   ");
    EXPECT_EQ(Card(bytes, 90), Pad80("END"));
    EXPECT_EQ(bytes.substr(8640, 100), pixels);
}

TEST_F(FitsFileInfoTest, RemoveKeyMatchesCase) {
    Keys({"FL=1", "fl=2", "FL=3", "FOCALLEN=4"});
    // Removes each entry of exactly this name, both FL=1 and FL=3, and leaves a name that differs
    // in case or merely begins with the same letter.
    fits.RemoveKey("FL");
    EXPECT_EQ(fits.KeyList.Lines(), (std::vector<std::string>{"fl=2", "FOCALLEN=4"}));
}

} // namespace

namespace {

// Notes longer than a card are wrapped over cards and read back whole,
// whatever lies at the cards' edges (blanks, the continuation mark itself),
// and the numbered notes after them keep their numbers.
TEST_F(FitsFileInfoTest, LongNotesAreWrappedOverCardsAndReadBackWhole) {
    const std::string step = "ANote; The counter TSC stepped by -3.000000 s against the kernel's clock at line 1234: "
                             "the clock was taken anew from the system clock, not synchronised";
    // The 300 letters have no blank to break at, and the closing mark is text, not a sign that
    // another card follows.
    std::vector<std::string> notes = {step, "", "short", std::string(300, 'x') + "&"};
    // Every length about the edges of one, two and three cards, ending in
    // the mark, in a blank or in a letter.
    for (const std::size_t length : {70u, 71u, 72u, 73u, 141u, 142u, 143u, 212u, 213u, 214u})
        for (const char last : {'x', '&', ' '}) {
            // A commentary card has 72 columns of text, 71 when one goes to the continuation mark.
            // The lengths lie about 72, 142 (2 times 71) and 213 (3 times 71), where an error of
            // one column would lose or double a character.
            std::string note(length, 'n');
            note[length / 2] = ' ';
            note[length - 2] = '&';
            note[length - 1] = last;
            // This kind ends in blank, mark, full stop. A blank as the very last character could
            // not be told from the blanks that fill the card, so it could not be read back.
            if (last == ' ') note[length - 1] = '.', note[length - 3] = ' ';
            notes.push_back(note);
        }
    for (const std::string& note : notes) {
        SCOPED_TRACE(note.size());
        // A new object for each note, so that neither entries nor header size carry over.
        TFitsFileInfo header;
        header.KeyList.Add("SIMPLE=T");
        header.KeyList.Add("BITPIX=16");
        header.KeyList.Add("NAXIS=2");
        header.KeyList.Add("NAXIS1=1");
        header.KeyList.Add("NAXIS2=1");
        header.KeyList.Add("COMMENT1=" + note);
        header.KeyList.Add("COMMENT2=the note after");
        header.KeyList.Add("END= ");
        const std::string path = ImageFile("notes.fit", std::string(2, 'p'));
        ASSERT_EQ(header.SaveFileInfo(path), 0);
        // Every card of the note is a commentary card of its own.
        const std::string bytes = ReadAll(path);
        // Cards 0 to 4 are the five keywords, so the note starts at card 5 and runs to the card of
        // the note after it.
        for (std::size_t k = 5; k * 80 < bytes.find("COMMENT the note after"); ++k)
            EXPECT_EQ(bytes.compare(k * 80, 8, "COMMENT "), 0) << k;
        TFitsFileInfo back;
        ASSERT_EQ(back.LoadFileInfo(path), 0);
        EXPECT_EQ(back.KeyList.Values("COMMENT1"), note.empty() ? "" : note);
        // If continuation cards were counted as notes, this one would come back under a higher
        // number.
        EXPECT_EQ(back.KeyList.Values("COMMENT2"), "the note after");
        EXPECT_EQ(back.KeyList.Values("COMMENT3"), "");
    }
}

}  // namespace
