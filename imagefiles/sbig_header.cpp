#include "imagefiles/sbig_header.h"

#include <algorithm>
#include <string_view>

#include "core/string_list.h"

namespace {

constexpr char EndLine[] = "End";
constexpr std::uint8_t CtrlZ = 26;
// A reader stops converting once its text holds more than this many bytes.
constexpr std::size_t DecodedTextLimit = 2045;

// Header text of one line: '=' widened to " = ", then LF CR.
std::string EncodeLine(const std::string& line) {
    std::string out;
    out.reserve(line.size() + 8);
    for (char c : line) {
        if (c == '=')
            out += " = ";
        else
            out += c;
    }
    out += "\n\r";
    return out;
}

} // namespace

bool IsSbigEndLine(const std::string& line) { return core::SameTextAscii(line, EndLine); }

int SbigEncodedLineSize(const std::string& line) {
    const auto equals = std::count(line.begin(), line.end(), '=');
    return static_cast<int>(line.size() + 2 * equals + 2);
}

int SbigEncodedTextSize(const std::vector<std::string>& lines) {
    int size = 0;
    bool hasEnd = false;
    for (const auto& line : lines) {
        size += SbigEncodedLineSize(line);
        hasEnd = hasEnd || IsSbigEndLine(line);
    }
    if (!hasEnd) size += SbigEncodedLineSize(EndLine);
    return size;
}

SbigHeaderEncoding EncodeSbigHeader(const std::vector<std::string>& lines) {
    SbigHeaderEncoding result;
    std::string text;
    bool endWritten = false;
    const std::size_t endSize = static_cast<std::size_t>(SbigEncodedLineSize(EndLine));
    auto append = [&](const std::string& line) {
        const bool isEnd = IsSbigEndLine(line);
        const std::string encoded = EncodeLine(line);
        // Room for "End" stays reserved until it is written, so a header
        // always closes whatever else had to be left out.
        const std::size_t reserve = (endWritten || isEnd) ? 0 : endSize;
        if (text.size() + encoded.size() + reserve <= SbigHeaderTextLimit) {
            text += encoded;
            endWritten = endWritten || isEnd;
        } else {
            result.droppedLines.push_back(line);
        }
    };
    for (const auto& line : lines) append(line);
    if (!endWritten) append(EndLine);
    std::copy(text.begin(), text.end(), result.bytes.begin());
    return result;
}

SbigHeaderDecoding DecodeSbigHeader(const SbigHeaderBlock& bytes) {
    std::string text;
    std::size_t i = 0;
    while (i < bytes.size() && text.size() <= DecodedTextLimit) {
        const char c = static_cast<char>(bytes[i]);
        if (c == ' ' && i + 1 < bytes.size() && bytes[i + 1] == '=') {
            // " = " is the written form of one '='.
            text += '=';
            i += 3;
        } else if (c == '\n') {
            text += '\r';
            ++i;
        } else if (c == '\r') {
            text += '\n';
            ++i;
        } else {
            text += c;
            ++i;
        }
    }
    if (const auto zero = text.find('\0'); zero != std::string::npos) text.resize(zero);

    SbigHeaderDecoding result;
    // Headers of other programs close with "End", a line end and Ctrl-Z.
    // Every "End" is looked at, since "RampEnd" comes before the last line.
    for (auto pos = text.find(EndLine); pos != std::string::npos;
         pos = text.find(EndLine, pos + 1)) {
        result.hasEnd = true;
        if (pos + 5 < text.size() && static_cast<std::uint8_t>(text[pos + 5]) == CtrlZ) {
            text.resize(pos + 5);
            break;
        }
    }

    std::string line;
    for (std::size_t k = 0; k < text.size(); ++k) {
        const char c = text[k];
        if (c == '\r' || c == '\n') {
            result.lines.push_back(line);
            line.clear();
            if (c == '\r' && k + 1 < text.size() && text[k + 1] == '\n') ++k;
        } else {
            line += c;
        }
    }
    if (!line.empty()) result.lines.push_back(line);
    return result;
}
