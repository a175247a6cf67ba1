/*
 * Collects bytes one at a time in FeedChar until a sentence is complete, compares its checksum,
 * and hands address and data to DispatchSentence, which picks the parser by the last three address
 * letters. Each parser pulls its fields by position with ExtractField and stores them in the
 * public members, overwriting the previous sentence's values. A missing field either keeps the
 * stored value or falls back to a default, and which of the two applies is decided field by field.
 * Two parsers also depend on earlier sentences: GSV marks satellites from the last GSA list, and
 * GGA derives its vertical speed from an earlier altitude.
 */
#include "timesync/nmea_parser.h"

#include <charconv>
#include <cstring>

namespace timesync {

namespace {

// The longest number at the start of `s`, as the C library's conversions
// read it (0 for text without digits), but independent of the locale.
template <typename Number>
Number LeadingNumber(const std::string& s)
{
    // std::from_chars accepts neither leading blanks nor a plus sign, so both are stepped over by
    // hand before it runs.
    const char* p = s.c_str();
    const char* end = p + s.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    Number value = 0;
    auto r = std::from_chars(p, end, value);
    // Covers text without a number as well as a number too large for the type; both give 0.
    // Characters after the number are no error, so "12abc" gives 12.
    if (r.ec != std::errc())
        return 0;
    return value;
}

double ToDouble(const std::string& s) { return LeadingNumber<double>(s); }
long ToInt(const std::string& s) { return LeadingNumber<long>(s); }

bool AllDigits(const std::string& s, size_t from, size_t count)
{
    // The length is tested first, so the loop below can index without a check of its own. Callers
    // also rely on this test to refuse short fields.
    if (from + count > s.size())
        return false;
    for (size_t i = from; i < from + count; ++i)
        if (s[i] < '0' || s[i] > '9')
            return false;
    return true;
}

int TwoDigits(const std::string& s, size_t at)
{
    // Does no checking: both characters must exist and be digits, so callers run AllDigits over
    // them first.
    return (s[at] - '0') * 10 + (s[at + 1] - '0');
}

// -1 for a character that is not a hexadecimal digit.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A day and month pair (and a year) that a calendar can hold.
bool DateInRange(int day, int month)
{
    return day >= 1 && day <= 31 && month >= 1 && month <= 12;
}

// The length is tested before single letters are read, so address + 2 always leaves exactly three
// letters to compare: "GPGGA" and "GNGGA" both match "GGA".
bool IsTalkerAddress(const char* address, const char* sentence)
{
    // "GP" (GPS alone) and "GN" (several satellite systems combined).
    if (std::strlen(address) != 5 || address[0] != 'G' || (address[1] != 'P' && address[1] != 'N'))
        return false;
    return std::strcmp(address + 2, sentence) == 0;
}

} // namespace

bool ParseNMEATime(const std::string& field, NMEATime& out)
{
    // Only the first six characters must be digits here; whatever follows them is checked further
    // down.
    if (!AllDigits(field, 0, 6))
        return false;
    int hour = TwoDigits(field, 0);
    int minute = TwoDigits(field, 2);
    int second = TwoDigits(field, 4);
    // Second 60 is let through because a leap second is written that way.
    if (hour > 23 || minute > 59 || second > 60)
        return false;
    // Stays 0 for a field without a fraction and for one that ends in the point. Only two digits
    // count and further ones are cut, not rounded: ".987" gives 9 * 10 + 8 = 98, so the result
    // cannot reach 100.
    int hundredths = 0;
    if (field.size() > 6) {
        if (field[6] != '.')
            return false;
        for (size_t i = 7; i < field.size(); ++i)
            if (field[i] < '0' || field[i] > '9')
                return false;
        // The digits after the point are a fraction of the second.
        if (field.size() > 7)
            hundredths = (field[7] - '0') * 10;
        if (field.size() > 8)
            hundredths += field[8] - '0';
    }
    // Written only after every check has passed, so a refused field never leaves a half-updated
    // time in `out`.
    out.Hour = static_cast<uint8_t>(hour);
    out.Minute = static_cast<uint8_t>(minute);
    out.Second = static_cast<uint8_t>(second);
    out.Hundredths = static_cast<uint8_t>(hundredths);
    return true;
}

bool ParseNMEAAngle(const std::string& field, int degreeDigits, double& out)
{
    // The degree part has a fixed width, with leading zeros, because nothing separates it from the
    // minutes.
    if (!AllDigits(field, 0, static_cast<size_t>(degreeDigits)))
        return false;
    int degrees = 0;
    for (int i = 0; i < degreeDigits; ++i)
        degrees = degrees * 10 + (field[static_cast<size_t>(i)] - '0');
    // The rest of the field is minutes, and 60 of them make a degree: "4807.038" with two degree
    // digits gives 48 + 7.038 / 60 = 48.1173. A field that ends after the degrees adds 0 minutes.
    out = degrees + ToDouble(field.substr(static_cast<size_t>(degreeDigits))) / 60.0;
    return true;
}

namespace {

// An angle in field `index` with its hemisphere letter in the field after it:
// negative when the letter is `negative` ("S" or "W"). `out` stays as it was
// when the angle is missing or not digits.
void ReadHemisphereAngle(const char* data, int index, int degreeDigits, const char* negative,
                         double& out)
{
    std::string f;
    double angle;
    // ParseNMEAAngle writes to a local, so `out` changes only once the sign is known too.
    if (!CNMEAParser::ExtractField(data, f, index) || !ParseNMEAAngle(f, degreeDigits, angle))
        return;
    std::string h;
    // The result is not checked: ExtractField clears `h` first, so a missing letter compares
    // unequal and the angle stays positive.
    CNMEAParser::ExtractField(data, h, index + 1);
    out = h == negative ? -angle : angle;
}

} // namespace

CNMEAParser::CNMEAParser()
{
    // Reset leaves these two alone, so they are set here. Checksum and Index need no value yet,
    // since each '$' sets them before they are used.
    State = 0;
    SentenceCount = 0;
    Reset();
}

// Since the receive state is not touched, a sentence that is half received when this runs still
// completes and fills the fields afterwards. A caller that needs to know whether a time arrived
// since the reset can go by the "present" flags, which are cleared here and set only by a parsed
// time.
void CNMEAParser::Reset()
{
    GGATime = {};
    GGATimePresent = false;
    GGALatitude = GGALongitude = 0;
    GGAGPSQuality = 0;
    GGANumOfSatsInUse = 0;
    GGAHDOP = GGAAltitude = 0;
    GGACount = 0;
    GGAOldVSpeedSeconds = 0;
    GGAOldVSpeedAlt = 0;
    GGAVertSpeed = 0;

    GSAMode = 'M';
    GSAFixMode = 1;
    GSASatsInSolution.fill(0);
    GSAPDOP = GSAHDOP = GSAVDOP = 0;
    GSACount = 0;

    GSVTotalNumSatsInView = 0;
    GSVSatInfo.fill(CNPSatInfo{});
    GSVCount = 0;

    RMBDataStatus = 'V';
    RMBCrosstrackError = 0;
    RMBDirectionToSteer = '?';
    RMBOriginWaypoint.clear();
    RMBDestWaypoint.clear();
    RMBDestLatitude = RMBDestLongitude = 0;
    RMBRangeToDest = RMBBearingToDest = RMBDestClosingVelocity = 0;
    RMBArrivalStatus = 'V';
    RMBCount = 0;

    RMCTime = {};
    RMCTimePresent = false;
    RMCDataValid = 'V';
    RMCLatitude = RMCLongitude = 0;
    RMCGroundSpeed = RMCCourse = 0;
    RMCDay = 1;
    RMCMonth = 1;
    RMCYear = 2000;
    RMCDatePresent = false;
    RMCMagVar = 0;
    RMCCount = 0;

    ZDATime = {};
    ZDATimePresent = false;
    ZDADay = 1;
    ZDAMonth = 1;
    ZDAYear = 2000;
    ZDADatePresent = false;
    ZDALocalZoneHour = 0;
    ZDALocalZoneMinute = 0;
    ZDACount = 0;

    GLLLatitude = GLLLongitude = 0;
    GLLTime = {};
    GLLTimePresent = false;
    GLLStatus = 'V';
    GLLMode = 'M';
}

int CNMEAParser::FeedBuffer(const char* bytes, int length)
{
    for (int i = 0; i < length; ++i)
        FeedChar(bytes[i]);
    return 1;
}

void CNMEAParser::FeedChar(char byte)
{
    // A '$' begins a sentence whatever came before: the acquisition cuts the
    // stream between seconds, and the rest of a cut sentence must not take
    // the next sentence with it.
    if (byte == '$') {
        // The checksum starts after the '$', which is not part of it.
        Checksum = 0;
        Index = 0;
        State = 1;
        return;
    }
    switch (State) {
    case 1: // address
        // The separator ends the address but still goes into the running checksum, which covers
        // the commas of a sentence. Index restarts because it now counts characters in Data.
        if (byte == ',' || byte == '*') {
            Address[Index] = '\0';
            Checksum ^= static_cast<uint8_t>(byte);
            Index = 0;
            State = 2;
        } else {
            Address[Index] = byte;
            ++Index;
            Checksum ^= static_cast<uint8_t>(byte);
            // Address holds 8 characters, so 7 letters and the terminator fit. The eighth letter
            // is still stored within the array and then drops the sentence, which keeps a slot
            // free for the terminator above.
            if (Index >= Address.size())
                State = 0; // address too long: dropped
        }
        break;
    case 2: // data
        // The '*' is not added to the checksum, which is complete at this point; the two
        // hexadecimal digits that follow are compared with it.
        if (byte == '*') {
            Data[Index] = '\0';
            State = 3;
        } else if (byte == '\r') {
            // A sentence without checksum is refused: nothing tells a cut or
            // garbled line from a sound one, and its time would set clocks.
            State = 0;
        } else {
            Checksum ^= static_cast<uint8_t>(byte);
            Data[Index] = byte;
            // Same limit as for the address: 255 characters pass and the 256th drops the sentence,
            // so the terminator always has room.
            ++Index;
            if (Index >= Data.size())
                State = 0; // data too long: dropped
        }
        break;
    case 3: { // first checksum digit
        int v = HexValue(byte);
        if (v < 0) {
            State = 0;
            break;
        }
        // The first digit is the high half of the byte: "4" gives 0x40, and a following "7" makes
        // it 0x47.
        ReceivedChecksum = static_cast<uint8_t>(v << 4);
        State = 4;
        break;
    }
    case 4: { // second checksum digit
        int v = HexValue(byte);
        // Set before the outcome is known, so the parser waits for the next '$' whether the
        // sentence is accepted or not.
        State = 0;
        if (v < 0)
            break;
        ReceivedChecksum = static_cast<uint8_t>(ReceivedChecksum | v);
        if (ReceivedChecksum == Checksum)
            DispatchSentence(Address.data(), Data.data());
        break;
    }
    default: // waiting for '$'
        State = 0;
        break;
    }
}

int CNMEAParser::DispatchSentence(const char* address, const char* data)
{
    // Does no checksum test; FeedChar has done that by the time it calls this. Address and data
    // must be zero-terminated.
    if (IsTalkerAddress(address, "GGA"))
        ParseGGA(data);
    else if (IsTalkerAddress(address, "GSA"))
        ParseGSA(data);
    else if (IsTalkerAddress(address, "GSV"))
        ParseGSV(data);
    else if (IsTalkerAddress(address, "RMB"))
        ParseRMB(data);
    else if (IsTalkerAddress(address, "RMC"))
        ParseRMC(data);
    else if (IsTalkerAddress(address, "ZDA"))
        ParseZDA(data);
    else if (IsTalkerAddress(address, "GLL"))
        ParseGLL(data);
    // Counts sentences with an unknown address too, so it can run ahead of the counters kept per
    // type.
    ++SentenceCount;
    return 1;
}

int CNMEAParser::ExtractField(const char* data, std::string& out, int index, int size)
{
    // Cleared before anything can fail, so on a return of 0 the caller sees an empty string and
    // not its previous content.
    out.clear();
    if (data == nullptr || size <= 0)
        return 0;
    const char* p = data;
    // Each pass skips one field and its comma. Empty fields count as well: in "a,,b" index 1 is
    // empty and index 2 is "b".
    for (int field = 0; field < index; ++field) {
        while (*p != '\0' && *p != ',' && *p != '*')
            ++p;
        if (*p != ',')
            return 0; // the data ends before the field
        ++p;
    }
    // With the default size of 25 at most 24 characters are taken. The rest of a longer field is
    // ignored and does not spill into the next index.
    while (*p != '\0' && *p != ',' && *p != '*' && static_cast<int>(out.size()) < size - 1)
        out.push_back(*p++);
    return out.empty() ? 0 : 1;
}

int CNMEAParser::IsSatelliteUsed(int prn) const
{
    // 0 marks an empty slot in the GSA list, so without this test an empty GSV entry would match
    // an empty slot and count as used.
    if (prn == 0)
        return 0;
    for (int i = 0; i < 12; ++i)
        if (GSASatsInSolution[static_cast<size_t>(i)] == prn)
            return 1;
    return 0;
}

void CNMEAParser::ParseGGA(const char* data)
{
    std::string f;
    if (ExtractField(data, f, 0) && ParseNMEATime(f, GGATime))
        GGATimePresent = true;
    ReadHemisphereAngle(data, 1, 2, "S", GGALatitude);
    ReadHemisphereAngle(data, 3, 3, "W", GGALongitude);
    if (ExtractField(data, f, 5))
        GGAGPSQuality = static_cast<uint8_t>(f[0] - '0');
    // Two characters reach at most 99, which fits the 8-bit member.
    if (ExtractField(data, f, 6))
        GGANumOfSatsInUse = static_cast<uint8_t>(ToInt(f.substr(0, 2)));
    if (ExtractField(data, f, 7))
        GGAHDOP = ToDouble(f);
    if (ExtractField(data, f, 8))
        GGAAltitude = ToDouble(f);

    // Vertical speed in altitude units per minute, from the previous fix
    // within the same hour.
    int secondOfHour = GGATime.Minute * 60 + GGATime.Second;
    // Only a later second counts, so the division below never has a zero divisor, and a repeated
    // sentence for the same second leaves the speed alone. A climb of 10 units in 30 seconds gives
    // 10 / 0.5 = 20 per minute.
    if (secondOfHour > GGAOldVSpeedSeconds) {
        double minutes = (secondOfHour - GGAOldVSpeedSeconds) / 60.0;
        GGAVertSpeed = (GGAAltitude - GGAOldVSpeedAlt) / minutes;
        GGAOldVSpeedAlt = GGAAltitude;
        GGAOldVSpeedSeconds = secondOfHour;
    }
    ++GGACount;
}

void CNMEAParser::ParseGSA(const char* data)
{
    std::string f;
    if (ExtractField(data, f, 0))
        GSAMode = f[0];
    if (ExtractField(data, f, 1))
        GSAFixMode = static_cast<uint8_t>(f[0] - '0');
    for (int i = 0; i < 12; ++i) {
        // Starts at 0 for each slot, so a satellite that has left the solution is cleared and not
        // carried over from the previous sentence.
        uint16_t prn = 0;
        if (ExtractField(data, f, 2 + i))
            prn = static_cast<uint16_t>(ToInt(f));
        GSASatsInSolution[static_cast<size_t>(i)] = prn;
    }
    GSAPDOP = ExtractField(data, f, 14) ? ToDouble(f) : 0;
    GSAHDOP = ExtractField(data, f, 15) ? ToDouble(f) : 0;
    GSAVDOP = ExtractField(data, f, 16) ? ToDouble(f) : 0;
    ++GSACount;
}

void CNMEAParser::ParseGSV(const char* data)
{
    std::string f;
    // The satellites in view are spread over several sentences, each with the total number of
    // sentences, its own number and up to four satellites. Without both numbers the sentence is
    // ignored and not counted.
    if (!ExtractField(data, f, 0))
        return;
    long messages = ToInt(f);
    if (messages < 1 || messages > 8)
        return;
    if (!ExtractField(data, f, 1))
        return;
    long message = ToInt(f);
    // Protects the array index below: message 9 writes entries 32 to 35, the last four of the 36.
    if (message < 1 || message > 9)
        return;
    if (ExtractField(data, f, 2))
        GSVTotalNumSatsInView = static_cast<uint16_t>(ToInt(f));
    // Each satellite takes four fields starting at field 3, so the second one (i = 1) is read from
    // fields 7 to 10. Fields absent from a shorter last sentence set their entry to 0.
    for (int i = 0; i < 4; ++i) {
        CNPSatInfo& sat = GSVSatInfo[static_cast<size_t>(4 * (message - 1) + i)];
        sat.PRN = static_cast<uint16_t>(ExtractField(data, f, 3 + 4 * i) ? ToInt(f) : 0);
        sat.Elevation = static_cast<uint16_t>(ExtractField(data, f, 4 + 4 * i) ? ToInt(f) : 0);
        sat.Azimuth = static_cast<uint16_t>(ExtractField(data, f, 5 + 4 * i) ? ToInt(f) : 0);
        sat.SignalQuality = static_cast<uint16_t>(ExtractField(data, f, 6 + 4 * i) ? ToInt(f) : 0);
        // Looks at the GSA list as it stands now; a GSA sentence arriving later does not update
        // this flag until the next GSV.
        sat.UsedInSolution = static_cast<uint32_t>(IsSatelliteUsed(sat.PRN));
    }
    ++GSVCount;
}

void CNMEAParser::ParseRMB(const char* data)
{
    std::string f;
    // Status fields fall back to 'V', their value after a reset, so a missing status never leaves
    // an earlier one standing.
    RMBDataStatus = ExtractField(data, f, 0) ? f[0] : 'V';
    RMBCrosstrackError = ExtractField(data, f, 1) ? ToDouble(f) : 0;
    RMBDirectionToSteer = ExtractField(data, f, 2) ? f[0] : '?';
    // Extracted straight into the members: a missing name empties the waypoint, and a long one is
    // cut at 24 characters.
    ExtractField(data, RMBOriginWaypoint, 3);
    ExtractField(data, RMBDestWaypoint, 4);
    ReadHemisphereAngle(data, 5, 2, "S", RMBDestLatitude);
    ReadHemisphereAngle(data, 7, 3, "W", RMBDestLongitude);
    RMBRangeToDest = ExtractField(data, f, 9) ? ToDouble(f) : 0;
    RMBBearingToDest = ExtractField(data, f, 10) ? ToDouble(f) : 0;
    RMBDestClosingVelocity = ExtractField(data, f, 11) ? ToDouble(f) : 0;
    RMBArrivalStatus = ExtractField(data, f, 12) ? f[0] : 'V';
    ++RMBCount;
}

void CNMEAParser::ParseRMC(const char* data)
{
    std::string f;
    if (ExtractField(data, f, 0) && ParseNMEATime(f, RMCTime))
        RMCTimePresent = true;
    RMCDataValid = ExtractField(data, f, 1) ? f[0] : 'V';
    ReadHemisphereAngle(data, 2, 2, "S", RMCLatitude);
    ReadHemisphereAngle(data, 4, 3, "W", RMCLongitude);
    RMCGroundSpeed = ExtractField(data, f, 6) ? ToDouble(f) : 0;
    RMCCourse = ExtractField(data, f, 7) ? ToDouble(f) : 0;
    // The exact length matters because day, month and year are told apart by position alone.
    if (ExtractField(data, f, 8) && f.size() == 6 && AllDigits(f, 0, 6)) {
        int day = TwoDigits(f, 0);
        int month = TwoDigits(f, 2);
        if (DateInRange(day, month)) {
            RMCDay = static_cast<uint8_t>(day);
            RMCMonth = static_cast<uint8_t>(month);
            // The sentence carries only two digits of the year, so 24 becomes 2024.
            RMCYear = static_cast<uint16_t>(2000 + TwoDigits(f, 4));
            RMCDatePresent = true;
        }
    }
    RMCMagVar = ExtractField(data, f, 9) ? ToDouble(f) : 0;
    // The variation comes without a sign and its direction in the next field, so west is stored as
    // negative, like west longitude.
    if (ExtractField(data, f, 10) && f[0] == 'W')
        RMCMagVar = -RMCMagVar;
    ++RMCCount;
}

void CNMEAParser::ParseZDA(const char* data)
{
    std::string f;
    if (ExtractField(data, f, 0) && ParseNMEATime(f, ZDATime))
        ZDATimePresent = true;
    // The date only as a whole: a part that is missing or wrong keeps the
    // stored date rather than mixing two days.
    std::string d, m, y;
    if (ExtractField(data, d, 1) && ExtractField(data, m, 2) && ExtractField(data, y, 3) &&
        d.size() == 2 && AllDigits(d, 0, 2) && m.size() == 2 && AllDigits(m, 0, 2) &&
        y.size() == 4 && AllDigits(y, 0, 4)) {
        int day = TwoDigits(d, 0);
        int month = TwoDigits(m, 0);
        if (DateInRange(day, month)) {
            ZDADay = static_cast<uint8_t>(day);
            ZDAMonth = static_cast<uint8_t>(month);
            // Four digits were checked above, so the value is at most 9999 and fits 16 bits.
            ZDAYear = static_cast<uint16_t>(ToInt(y));
            ZDADatePresent = true;
        }
    }
    ZDALocalZoneHour = static_cast<uint8_t>(ExtractField(data, f, 4) ? ToInt(f) : 0);
    ZDALocalZoneMinute = static_cast<uint8_t>(ExtractField(data, f, 5) ? ToInt(f) : 0);
    ++ZDACount;
}

void CNMEAParser::ParseGLL(const char* data)
{
    std::string f;
    ReadHemisphereAngle(data, 0, 2, "S", GLLLatitude);
    ReadHemisphereAngle(data, 2, 3, "W", GLLLongitude);
    // In this sentence the position comes first and the time only in field 4, after the two angle
    // and letter pairs.
    if (ExtractField(data, f, 4) && ParseNMEATime(f, GLLTime))
        GLLTimePresent = true;
    GLLStatus = ExtractField(data, f, 5) ? f[0] : 'V';
    if (ExtractField(data, f, 6))
        GLLMode = f[0];
}

} // namespace timesync
