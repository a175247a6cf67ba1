#pragma once
// What the SNTP window keeps in setsntp/Settings1.ini and the small texts and
// readers its pages use: the settings record with its key table, the offset
// file's record line, the angle reader of the server editor and the reader
// of the server tables it imports. Standard C++ only, so all of it is tested
// without a window.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace timesync {

// [SomeSettings] of setsntp/Settings1.ini. The first 18 keys are the
// window's own, in the order they are read and written; ServerPort,
// MaxRoundTripMs, DialCommand and HangUpCommand follow them (ours: the port
// "Act as a time server " listens on, the longest round trip an answer may
// take to count, and the commands Linux dials and hangs up with).
struct TSntpSettings {
    int UseRDTSC = 0;
    int PanelNr = 0;
    int CalibrateFrq = 0;
    int SetTimerI = 0;
    int CallEvery = 0;
    int CallEverySec = 600;
    int WriteOffsetFile = 1;
    int CallAtStart = 0;
    int ExitAfterCalling = 0;
    int ActAsServer = 0;
    int ConnectA = 0;
    int HangUpA = 0;
    int SecToDail = 10;
    int NMUDP1Active = 0;
    int TarveloSetTimer = 0;
    int TarveloCalibrateTimer = 0;
    int TarveloWriteOffsetFile = 0;
    int TarveloWriteOffsetFileAtLine = 10000;
    int ServerPort = 123;
    int MaxRoundTripMs = 1000;
    std::string DialCommand;
    std::string HangUpCommand;

    static constexpr const char* kSection = "SomeSettings";
    // The integer keys in file order.
    static const std::vector<std::string>& IntegerKeys();

    // A missing file or key gives the defaults above; a port outside
    // 1..65535 gives 123, a round-trip limit below 1 ms gives 1000.
    void Read(const std::string& fileName);
    // Writes the section anew, keys in order; false when the file could
    // not be written.
    bool Write(const std::string& fileName) const;
};

// One line of the offset file without its line end: the key as a decimal
// integer when it is whole, else fixed-point with 16 significant digits
// and 6 decimals; "="; the offset with 12 and 6.
std::string OffsetRecordText(long double key, long double offset);

// Degrees, "deg:min" or "deg:min:sec", '-' before the degrees for south or
// west; 1000 when a part is no number, the degrees are empty or the angle
// is beyond +-360 degrees (or no finite number at all).
long double ParseDegMinSec(const std::string& text);

// One server of an imported table line ("CC;SC;host;town;lat,lon;").
struct TServerTableLine {
    std::string CountryCode, StateCode, HostName, Town;
    long double Latitude = 1000, Longitude = 1000;
};
// The servers of a table text, up to a line "end;"; lines of 2 characters
// or fewer are skipped; a field of one blank is "zzz?".
std::vector<TServerTableLine> ParseServerTable(const std::string& text);

// The 218-byte message file of the "Details " page: 180 bytes of the
// record, the destination seconds and fraction (host order, little
// endian) and 30 bytes of host text, zero-filled, cut at 30.
constexpr std::size_t kMessageFileBytes = 218;
constexpr std::size_t kRecordFileBytes = 180;
class TNTP1;
// The full file (218 bytes) or the reply-only one (180 bytes).
std::vector<std::uint8_t> MessageFileBytes(const TNTP1& record, bool full);
// Takes a file of exactly that size into `record`; any other size is
// refused (false) and the record stays as it was.
bool ReadMessageFile(const std::vector<std::uint8_t>& bytes, bool full, TNTP1& record);

} // namespace timesync
