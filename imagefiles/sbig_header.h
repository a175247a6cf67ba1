#pragma once
// The bytes of an SBIG ST-x image header: 2048 bytes of text at the start of
// the file, one line per key ending LF CR, every '=' written " = ", zero
// bytes after the text. The pixel rows follow at offset 2048.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

constexpr int SbigHeaderSize = 2048;
// The header text never grows beyond this many bytes, so readers that stop
// near the end of the block always see its last line.
constexpr int SbigHeaderTextLimit = 2000;

using SbigHeaderBlock = std::array<std::uint8_t, SbigHeaderSize>;

struct SbigHeaderEncoding {
    SbigHeaderBlock bytes{};
    // Lines that did not fit into the text limit and were left out; "End"
    // is never among them.
    std::vector<std::string> droppedLines;
};

// Bytes of the header text of `line` with its line end, as written.
int SbigEncodedLineSize(const std::string& line);
// Bytes of the whole header text of `lines` (an "End" line counted even
// when the list has none, since one is always written).
int SbigEncodedTextSize(const std::vector<std::string>& lines);

// The 2048 header bytes of `lines`. Lines are written in order while they
// fit the text limit with room for "End"; "End" is always written (added
// at the end when the list has no such line).
SbigHeaderEncoding EncodeSbigHeader(const std::vector<std::string>& lines);

struct SbigHeaderDecoding {
    std::vector<std::string> lines;
    bool hasEnd = false;  // the text "End" occurs (also inside "RampEnd")
};

// The header lines of the 2048 bytes read from a file: " = " becomes "=",
// the LF CR line ends become line breaks, the text ends at its first zero
// byte and at a Ctrl-Z behind "End". Lines split at CR LF, CR or LF.
SbigHeaderDecoding DecodeSbigHeader(const SbigHeaderBlock& bytes);

// True for a whole line "End" (any case): the last line of a header.
bool IsSbigEndLine(const std::string& line);
