/*
 * Turns the SNTP window's settings, offset lines, server tables and message files into values and
 * back. The integer settings go through one key table that both Read and Write walk, so the names
 * and their order agree between the two. Imported table lines are split by Field, and their
 * coordinates pass through ParseDegMinSec, where 1000 marks a position that is not known.
 * MessageFileBytes and ReadMessageFile share one byte layout, so a change to one needs the
 * matching change in the other.
 */
#include "timesync/sntp_settings.h"

#include <cmath>
#include <filesystem>

#include "core/ini_file.h"
#include "core/number_format.h"
#include "timesync/ntp_packet.h"

namespace timesync {

namespace {

// Pairs an ini key with the field it fills. The pointer to member lets Read and Write loop over
// one table, so a new integer setting needs its field and one row here.
struct IntKey {
    const char* name;
    int TSntpSettings::*member;
};

// The window's 18 keys in file order, then the port of ours.
const IntKey kIntKeys[] = {
    {"UseRDTSC", &TSntpSettings::UseRDTSC},
    {"PanelNr", &TSntpSettings::PanelNr},
    {"CalibrateFrq", &TSntpSettings::CalibrateFrq},
    {"SetTimerI", &TSntpSettings::SetTimerI},
    {"CallEvery", &TSntpSettings::CallEvery},
    {"CallEverySec", &TSntpSettings::CallEverySec},
    {"WriteOffsetFile", &TSntpSettings::WriteOffsetFile},
    {"CallAtStart", &TSntpSettings::CallAtStart},
    {"ExitAfterCalling", &TSntpSettings::ExitAfterCalling},
    {"ActAsServer", &TSntpSettings::ActAsServer},
    {"ConnectA", &TSntpSettings::ConnectA},
    {"HangUpA", &TSntpSettings::HangUpA},
    {"SecToDail", &TSntpSettings::SecToDail},
    {"NMUDP1Active", &TSntpSettings::NMUDP1Active},
    {"TarveloSetTimer", &TSntpSettings::TarveloSetTimer},
    {"TarveloCalibrateTimer", &TSntpSettings::TarveloCalibrateTimer},
    {"TarveloWriteOffsetFile", &TSntpSettings::TarveloWriteOffsetFile},
    {"TarveloWriteOffsetFileAtLine", &TSntpSettings::TarveloWriteOffsetFileAtLine},
    {"ServerPort", &TSntpSettings::ServerPort},
    {"MaxRoundTripMs", &TSntpSettings::MaxRoundTripMs},
};

// The text before the next ';' (all of it is taken from `rest`); none: "".
std::string Field(std::string& rest)
{
    // Text after the last ';' is dropped, not returned: "a;b" yields "a" and then "". The
    // coordinates of a table line therefore count only when a ';' closes them.
    const auto semi = rest.find(';');
    if (semi == std::string::npos) {
        rest.clear();
        return "";
    }
    std::string field = rest.substr(0, semi);
    rest.erase(0, semi + 1);
    return field == " " ? "zzz?" : field;
}

// Shifting the value makes the result independent of the machine's own byte order: 0x01020304 is
// appended as 01 02 03 04 with bigEndian, otherwise as 04 03 02 01.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v, bool bigEndian)
{
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<std::uint8_t>(v >> shift));
    }
}

// Inverse of PutWord with the same bigEndian; the caller must make sure that four bytes can be
// read at p.
std::uint32_t GetWord(const std::uint8_t* p, bool bigEndian)
{
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const int shift = bigEndian ? 24 - 8 * i : 8 * i;
        // Widened to unsigned before the shift, so a top byte of 0x80 or more does not run into
        // the sign bit of an int.
        v |= static_cast<std::uint32_t>(p[i]) << shift;
    }
    return v;
}

} // namespace

const std::vector<std::string>& TSntpSettings::IntegerKeys()
{
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        for (const IntKey& key : kIntKeys) k.emplace_back(key.name);
        return k;
    }();
    return keys;
}

void TSntpSettings::Read(const std::string& fileName)
{
    core::IniFile ini(fileName);
    // A fresh object supplies the fallbacks: a key missing now gets its default, not the value
    // left by an earlier Read.
    const TSntpSettings defaults;
    for (const IntKey& key : kIntKeys)
        this->*key.member = ini.ReadInteger(kSection, key.name, defaults.*key.member);
    // The table carries no ranges, so the limits are applied after the loop; a port of 0 or 70000
    // becomes 123.
    if (ServerPort < 1 || ServerPort > 65535) ServerPort = 123;
    if (MaxRoundTripMs < 1) MaxRoundTripMs = 1000;
    DialCommand = ini.ReadString(kSection, "DialCommand", "");
    HangUpCommand = ini.ReadString(kSection, "HangUpCommand", "");
    ini.ReportProblems();
}

bool TSntpSettings::Write(const std::string& fileName) const
{
    std::error_code ec;
    // An error here does not end the call; the caller learns the outcome from UpdateFile.
    std::filesystem::create_directories(std::filesystem::path(fileName).parent_path(), ec);
    core::IniFile ini(fileName);
    // Anew, so the keys stand in their order whatever the file held.
    ini.EraseSection(kSection);
    for (const IntKey& key : kIntKeys) ini.WriteInteger(kSection, key.name, this->*key.member);
    ini.WriteString(kSection, "DialCommand", DialCommand);
    ini.WriteString(kSection, "HangUpCommand", HangUpCommand);
    return ini.UpdateFile();
}

std::string OffsetRecordText(long double key, long double offset)
{
    // Only a key equal to its truncated value takes the integer form: 45000 does, 45000.25 keeps
    // its decimals.
    const long double whole = std::trunc(key);
    const std::string keyText = whole == key ? core::FormatInt(static_cast<std::int64_t>(whole))
                                             : core::FormatFixed(key, 16, 6);
    return keyText + "=" + core::FormatFixed(offset, 12, 6);
}

long double ParseDegMinSec(const std::string& text)
{
    std::string degrees = text, minutes, seconds;
    if (const auto c1 = text.find(':'); c1 != std::string::npos) {
        degrees = text.substr(0, c1);
        const std::string rest = text.substr(c1 + 1);
        minutes = rest;
        if (const auto c2 = rest.find(':'); c2 != std::string::npos) {
            minutes = rest.substr(0, c2);
            seconds = rest.substr(c2 + 1);
            // A third ':' and what follows it are ignored, so "52:30:36:9" reads as "52:30:36".
            if (const auto c3 = seconds.find(':'); c3 != std::string::npos) seconds.erase(c3);
        }
    }
    // The sign is taken off the text and applied to the whole sum, so minutes and seconds count
    // away from zero too: "-0:30" is -0.5, which a signed number of degrees alone would lose.
    long double sign = 1;
    if (!degrees.empty() && degrees.front() == '-') {
        sign = -1;
        degrees.erase(0, 1);
    }
    if (degrees.empty()) return 1000;
    long double parts[3] = {0, 0, 0};
    const std::string* texts[3] = {&degrees, &minutes, &seconds};
    for (int i = 0; i < 3; ++i) {
        // Empty minutes or seconds count as 0, so "52::36" is 52.01.
        if (texts[i]->empty()) continue;
        const auto v = core::TextToFloat(*texts[i]);
        if (!v) return 1000;
        parts[i] = *v;
    }
    // A number beyond any angle (a huge exponent, "inf") is no position
    // either: the distances to the observer would come out infinite.
    const long double angle = sign * (parts[0] + parts[1] / 60 + parts[2] / 3600);
    // "-52:30:36" gives -(52 + 0.5 + 0.01) = -52.51. The test is put as "within range" so that a
    // NaN, which fails every comparison, also ends as 1000.
    return std::fabs(angle) <= 360 ? angle : 1000;
}

std::vector<TServerTableLine> ParseServerTable(const std::string& text)
{
    std::vector<TServerTableLine> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Stripped before the tests below, so "end;" is also recognised in a text with CR LF line
        // ends.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line == "end;") break;
        if (line.size() <= 2) continue;
        TServerTableLine s;
        std::string rest = line;
        s.CountryCode = Field(rest);
        s.StateCode = Field(rest);
        s.HostName = Field(rest);
        s.Town = Field(rest);
        const std::string coordinates = Field(rest);
        // Blank or very short coordinates leave both fields at their default of 1000. With
        // "52:30,5:15" the result is 52.5 and 5.25; without a comma only the latitude is read.
        if (coordinates.size() > 2 && coordinates != "zzz?") {
            const auto comma = coordinates.find(',');
            s.Latitude = ParseDegMinSec(coordinates.substr(0, comma));
            s.Longitude =
                comma == std::string::npos ? 1000 : ParseDegMinSec(coordinates.substr(comma + 1));
        }
        out.push_back(std::move(s));
    }
    return out;
}

std::vector<std::uint8_t> MessageFileBytes(const TNTP1& record, bool full)
{
    std::vector<std::uint8_t> out = record.ToBytes();
    // The key identifier goes out big-endian, unlike the destination words further down;
    // ReadMessageFile counts on those being little-endian.
    PutWord(out, record.KeyIdentifier, true);
    out.insert(out.end(), record.Digest.begin(), record.Digest.end());
    if (!full) return out;
    PutWord(out, record.DestinationSec, false);
    PutWord(out, record.DestinationFrac, false);
    // Bounded: at most 30 bytes of host text, the rest zeros.
    for (std::size_t i = 0; i < 30; ++i)
        out.push_back(i < record.Host.size() ? static_cast<std::uint8_t>(record.Host[i]) : 0);
    return out;
}

bool ReadMessageFile(const std::vector<std::uint8_t>& bytes, bool full, TNTP1& record)
{
    // Checked before anything is touched: the fixed offsets below rely on this size, and a refused
    // file leaves the record unchanged.
    if (bytes.size() != (full ? kMessageFileBytes : kRecordFileBytes)) return false;
    // FromBytes clears what it reads; the client's own stamps are kept.
    const std::uint32_t sentSec = record.SentTransmitSec, sentFrac = record.SentTransmitFrac;
    // Saved because a reply-only file has neither destination nor host; for it, the record's
    // present values are put back after FromBytes.
    std::uint32_t destSec = record.DestinationSec, destFrac = record.DestinationFrac;
    std::string host = record.Host;
    record.FromBytes(bytes.data(), kRecordFileBytes);
    record.SentTransmitSec = sentSec;
    record.SentTransmitFrac = sentFrac;
    if (full) {
        destSec = GetWord(bytes.data() + 180, false);
        destFrac = GetWord(bytes.data() + 184, false);
        host.clear();
        // A host text of the full 30 bytes has no closing zero, so the bound at 218 ends it.
        for (std::size_t i = 188; i < 218 && bytes[i] != 0; ++i)
            host.push_back(static_cast<char>(bytes[i]));
    }
    record.DestinationSec = destSec;
    record.DestinationFrac = destFrac;
    record.Host = host;
    return true;
}

} // namespace timesync
