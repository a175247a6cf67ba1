// The bytes of the ST-x header block: what is written and what is read.

#include <gtest/gtest.h>

#include <string>

#include "imagefiles/sbig_header.h"

namespace {

// Checks the ST-x header block in both directions, from lines to bytes and back. EncodeSbigHeader
// turns a list of lines into a zero-filled block of fixed size and reports the lines it had to
// leave out; DecodeSbigHeader turns a block into lines and says whether an end was found. BlockOf
// and TextOf convert between strings and blocks, so that the tests can compare or supply exact
// bytes.
SbigHeaderBlock BlockOf(const std::string& text) {
    SbigHeaderBlock block{};
    // The text has to fit the block, since the copy runs to the end of the text; the rest of the
    // block stays zero.
    std::copy(text.begin(), text.end(), block.begin());
    return block;
}

std::string TextOf(const SbigHeaderBlock& block) {
    return std::string(block.begin(), block.end());
}

// The line end is LF then CR, the reverse of the usual pair. Every equals sign gets a blank on
// both sides, also the second one in a line, as User_4 shows.
TEST(SbigHeaderBytes, WritesLfCrLineEndsWidenedEqualsAndZeroFill) {
    const auto encoded = EncodeSbigHeader(
        {"ST-7 Image", "File_version=3", "User_4=Y2KYear=2002", "End"});
    const std::string text =
        "ST-7 Image\n\r"
        "File_version = 3\n\r"
        "User_4 = Y2KYear = 2002\n\r"
        "End\n\r";
    const std::string bytes = TextOf(encoded.bytes);
    EXPECT_EQ(bytes.substr(0, text.size()), text);
    EXPECT_EQ(bytes.substr(text.size()), std::string(SbigHeaderSize - text.size(), '\0'));
    EXPECT_TRUE(encoded.droppedLines.empty());
}

TEST(SbigHeaderBytes, EndIsWrittenEvenWhenLinesMustBeLeftOut) {
    std::vector<std::string> lines = {"ST-7 Image"};
    // Too much for the block on purpose: a line takes 39 or 40 bytes once encoded, so the 60 lines
    // need 2390.
    for (int i = 0; i < 60; ++i) lines.push_back("Key" + std::to_string(i) + "=" + std::string(30, 'x'));
    lines.push_back("End");
    lines.push_back("After=" + std::string(40, 'y'));
    const auto encoded = EncodeSbigHeader(lines);
    const std::string bytes = TextOf(encoded.bytes);
    const auto zero = bytes.find('\0');
    ASSERT_NE(zero, std::string::npos);
    EXPECT_LE(zero, static_cast<std::size_t>(SbigHeaderTextLimit));
    // The text stops at the first zero byte, so the five bytes before it are the last line
    // written.
    EXPECT_EQ(bytes.substr(zero - 5, 5), "End\n\r");
    EXPECT_FALSE(encoded.droppedLines.empty());
    // A line behind End is left out too, and is reported as it was given, without widened equals
    // signs.
    EXPECT_EQ(encoded.droppedLines.back(), "After=" + std::string(40, 'y'));

    // A list without "End" still gets one.
    const auto noEnd = EncodeSbigHeader({"ST-7 Image", "A=1"});
    // The length is given because the string would otherwise end at its zero byte: 12 + 7 + 5
    // bytes of text and one of fill.
    EXPECT_EQ(TextOf(noEnd.bytes).substr(0, 25), std::string("ST-7 Image\n\rA = 1\n\rEnd\n\r\0", 25));
}

TEST(SbigHeaderBytes, EncodedSizeCountsWidenedEqualsAndAnEndLine) {
    // 19 characters, two more for each of the two equals signs, and two for the line end make 25.
    EXPECT_EQ(SbigEncodedLineSize("User_4=Y2KYear=2002"), 19 + 4 + 2);
    EXPECT_EQ(SbigEncodedTextSize({"A=1", "End"}), 7 + 5);
    // The End line's 5 bytes are counted even if the list has none, matching what the encoder
    // adds.
    EXPECT_EQ(SbigEncodedTextSize({"A=1"}), 7 + 5);
}

TEST(SbigHeaderBytes, ReadsBackWhatWasWritten) {
    const std::vector<std::string> lines = {"SBIG ST-7 Image", "User_4=Y2KYear=2002", "Note=a b",
                                            "End"};
    const auto decoded = DecodeSbigHeader(EncodeSbigHeader(lines).bytes);
    EXPECT_EQ(decoded.lines, lines);
    EXPECT_TRUE(decoded.hasEnd);
}

// LF CR ends one line, but CR LF ends two, hence the empty lines. A blank before an equals sign
// makes the reader drop the character after it, which undoes the writer's " = " but loses the 1 of
// "A =1". RampEnd sets hasEnd without an End line being added to the list.
TEST(SbigHeaderBytes, ReadsHeadersOfOtherPrograms) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> lines;
        bool hasEnd;
    };
    const Case cases[] = {
        {"Ctrl-Z after End", "ST-7 Image\n\rA = 1\n\rEnd\n\r\x1a", {"ST-7 Image", "A=1", "End"}, true},
        {"Ctrl-Z after End with RampEnd before",
         "ST-7 Image\n\rRampEnd = 0\n\rEnd\n\r\x1a", {"ST-7 Image", "RampEnd=0", "End"}, true},
        {"CR LF gives an empty line between", "ST-7 Image\r\nA = 1\r\n",
         {"ST-7 Image", "", "A=1", ""}, false},
        {"RampEnd alone counts as End", "ST-7 Image\n\rRampEnd = 0\n\r",
         {"ST-7 Image", "RampEnd=0"}, true},
        {"blank before = eats the next character", "A =1\n\r", {"A="}, false},
    };
    for (const auto& c : cases) {
        const auto decoded = DecodeSbigHeader(BlockOf(c.bytes));
        EXPECT_EQ(decoded.lines, c.lines) << c.name;
        EXPECT_EQ(decoded.hasEnd, c.hasEnd) << c.name;
    }
}

} // namespace
