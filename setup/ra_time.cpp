/*
 * Converts between the fixed-position texts of the program and plain numbers, and reads and writes
 * the planetarium program's two small files. Parsers and formatters come in pairs that must agree
 * on character positions: BuildListEntry joins what SplitListEntry takes apart, and FormatDateMDY
 * writes what ParseDateMDY reads. The functions share no state; ComputeRANow alone changes an
 * object it is given, by setting the header's declination.
 */
#include "setup/ra_time.h"
#include "platform/file_door.h"
#include "core/whole_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

#include "core/calc_time_date.h"
#include "imagefiles/file_info.h"

namespace setup {

namespace {

// The decimal value of `count` characters from `pos`; nothing when they are
// missing or not all digits.
std::optional<int> DigitsAt(const std::string& text, std::size_t pos, std::size_t count)
{
    // A text that is too short gives nothing rather than a smaller number. Callers ask for at most
    // four digits, so value cannot overflow.
    if (count == 0 || pos + count > text.size()) return std::nullopt;
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        char c = text[i];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

std::string TwoDigits(int value)
{
    // Pads but never cuts: 5 gives "05", 123 stays "123". The fixed positions therefore hold only
    // for values from 0 to 99.
    std::string s = std::to_string(value);
    while (s.size() < 2) s.insert(0, "0");
    return s;
}

std::string ThreeDigits(int value)
{
    std::string s = std::to_string(value);
    while (s.size() < 3) s.insert(0, "0");
    return s;
}

// Without the cast, bytes above 127 would be negative where char is signed, and would be trimmed
// like blanks.
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Bytes [pos, pos+count) of `bytes`, cut at the first zero byte and
// trimmed of blanks and control characters.
std::string SlewField(const std::string& bytes, std::size_t pos, std::size_t count)
{
    // substr throws when pos lies beyond the end, so a short file has to be caught here; its field
    // is empty.
    if (pos >= bytes.size()) return {};
    std::string s = bytes.substr(pos, count);
    std::size_t zero = s.find('\0');
    // Cutting comes before trimming, so that blanks standing just before the zero byte are at the
    // end and get removed too.
    if (zero != std::string::npos) s.resize(zero);
    std::size_t b = 0;
    while (b < s.size() && IsTrimmed(s[b])) ++b;
    std::size_t e = s.size();
    while (e > b && IsTrimmed(s[e - 1])) --e;
    return s.substr(b, e - b);
}

} // namespace

bool ParseIsoDate(const std::string& text, DateParts& date)
{
    auto y = DigitsAt(text, 0, 4), m = DigitsAt(text, 5, 2), d = DigitsAt(text, 8, 2);
    // The date is assigned only after all three fields were read, so a failure leaves the caller's
    // value alone. Positions count, not separators: "2004/02/10" reads like "2004-02-10".
    if (!y || !m || !d) return false;
    date = {*y, *m, *d};
    return true;
}

bool ParseDateMDY(const std::string& text, DateParts& date)
{
    auto m = DigitsAt(text, 0, 2), d = DigitsAt(text, 3, 2);
    // Two digits as written now; three (years since 1900) as stored by
    // earlier versions, whose "100" stood for 2000.
    std::size_t yearDigits = text.size() >= 9 ? text.size() - 6 : 2;
    // The year takes whatever follows the sixth character: "02/10/04" has two digits, "02/10/100"
    // three, and a text of 11 characters would have five and is refused.
    if (yearDigits > 4) return false;
    auto y = DigitsAt(text, 6, yearDigits);
    if (!m || !d || !y) return false;
    date = {core::FullYearOfDateText(text.substr(6, yearDigits)), *m, *d};
    return true;
}

bool ParseTimeHMS(const std::string& text, TimeParts& time)
{
    auto h = DigitsAt(text, 0, 2), m = DigitsAt(text, 3, 2), s = DigitsAt(text, 6, 2);
    if (!h || !m || !s) return false;
    int ms = 0;
    // Index 8 is the point, so digits start at 9. They are decimals and are filled up on the
    // right: ".5" becomes "500", where reading it directly would give 5 ms. Digits after the third
    // are cut, not rounded.
    if (text.size() > 9) {
        std::string fraction = text.substr(9, 3);
        while (fraction.size() < 3) fraction += '0';
        auto f = DigitsAt(fraction, 0, 3);
        if (!f) return false;
        ms = *f;
    }
    time = {*h, *m, *s, ms};
    return true;
}

std::string FormatDateMDY(const DateParts& date)
{
    // The remainder of a negative year is negative in C++; adding 100 keeps yy within 0..99 and
    // the field at two characters.
    int yy = ((date.year % 100) + 100) % 100;
    return TwoDigits(date.month) + "/" + TwoDigits(date.day) + "/" + TwoDigits(yy);
}

std::string FormatTimeHMS(const TimeParts& time)
{
    return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second) +
           "." + ThreeDigits(time.millisecond);
}

std::string FormatIsoDate(const DateParts& date)
{
    std::string y = std::to_string(date.year);
    while (y.size() < 4) y.insert(0, "0");
    // Uses '-' because SplitListEntry takes the first '/' as the start of the comment; a date with
    // slashes would break the entry.
    return y + "-" + TwoDigits(date.month) + "-" + TwoDigits(date.day);
}

std::string NormalizeListNumber(const std::string& text)
{
    std::string sign;
    std::string s = text;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        sign = s.substr(0, 1);
        s.erase(0, 1);
    }
    // The point must be there before zeros are appended, or "12" would grow into 12000000000. An
    // empty text ends as "000.0000000".
    if (s.find('.') == std::string::npos) s += '.';
    // At least three places before the point, counting the sign's place.
    while (sign.size() + s.find('.') + 1 < 4) s.insert(0, "0");
    s = sign + s;
    while (s.size() < 11) s += '0';
    // Longer texts are cut, not rounded: "123.456789012" gives "123.4567890".
    return s.substr(0, 11);
}

std::string RepairListNumber(const std::string& text)
{
    std::size_t minus = text.find('-');
    if (minus == std::string::npos || minus == 0) return text;
    for (std::size_t i = 0; i < minus; ++i)
        if (text[i] != '0') return text;
    // "0-5.8000000": the zeros went in front of the sign.
    std::string body = text.substr(minus + 1);
    // The zeros move behind the sign and the length stays the same: "00-5.800000" becomes
    // "-005.800000". A text such as "1-5" was returned above, because something other than zeros
    // precedes its minus.
    return "-" + std::string(minus, '0') + body;
}

std::string BuildListEntry(const std::string& declinationText, const std::string& raText,
                           const DateParts& date, const TimeParts& time,
                           const std::string& minutesText, const std::string& comment)
{
    // The texts before the comment go in without a check for marker letters, so they must not
    // contain R, D, T, M or '/'. The comment may, since it comes last.
    return NormalizeListNumber(declinationText) + "R" + NormalizeListNumber(raText) + "D" +
           FormatIsoDate(date) + "T" + FormatTimeHMS(time) + "M" + minutesText + "/" + comment;
}

std::optional<RaTimeEntry> SplitListEntry(const std::string& line)
{
    std::size_t r = line.find('R'), d = line.find('D'), t = line.find('T'), m = line.find('M'),
                slash = line.find('/');
    if (r == std::string::npos || d == std::string::npos || t == std::string::npos ||
        m == std::string::npos || slash == std::string::npos)
        return std::nullopt;
    // The strict order also keeps the lengths below from wrapping around. In the header's sample
    // entry the markers stand at 11, 23, 34, 47 and 49, so the right ascension has 23 - 11 - 1 =
    // 11 characters.
    if (!(r < d && d < t && t < m && m < slash)) return std::nullopt;
    RaTimeEntry e;
    e.declination = line.substr(0, r);
    e.rightAscension = line.substr(r + 1, d - r - 1);
    e.isoDate = line.substr(d + 1, t - d - 1);
    e.time = line.substr(t + 1, m - t - 1);
    e.minutesAheadUT = line.substr(m + 1, slash - m - 1);
    e.comment = line.substr(slash + 1);
    return e;
}

std::string GuideFolder(const std::string& text)
{
    if (text.empty()) return {};
    std::string folder = text;
    char last = folder.back();
    if (last != '/' && last != '\\') folder += '/';
    std::error_code ec;
    // With the error code an unreadable path counts as no folder instead of throwing.
    if (!std::filesystem::is_directory(folder, ec)) return {};
    return folder;
}

bool ReadSlewFile(const std::string& path, std::string& raText, std::string& decText)
{
    std::string bytes;
    if (core::ReadWholeFile(path, bytes) != core::FileRead::Read) return false;
    // The last byte used is 28, the end of the Dec field. A file of 12 bytes still succeeds, with
    // an empty Dec text.
    if (bytes.size() > 29) bytes.resize(29);
    ParseSlewBytes(bytes, raText, decText);
    return true;
}

void ParseSlewBytes(const std::string& bytes, std::string& raText, std::string& decText)
{
    raText = SlewField(bytes, 1, 10);
    decText = SlewField(bytes, 19, 10);
}

std::string SlewRaText(const std::string& raText, long double ra)
{
    std::string s = raText;
    if (ra < 1) s.insert(0, " ");
    if (ra < 10) s.insert(0, " ");
    if (ra < 100) s.insert(0, " ");
    // Blanks keep the units digit in one column: "5.25" gives three blanks before the 5, "123.456"
    // one before the 1, so the units digit is at index 3 both times.
    s = " " + s + "    ";
    return s.substr(0, 9);
}

std::string SlewDecText(const std::string& decText, long double dec, long double ra)
{
    std::string s = decText;
    if (dec < 1) s.insert(0, " ");
    if (dec < 10) s.insert(0, " ");
    if (ra > 0) s.insert(0, " ");
    // Not cut to nine characters here; SlewOutBytes does that, while the message box shows the
    // longer text.
    return " " + s + "    ";
}

std::string SlewOutBytes(const std::string& raField, const std::string& decField)
{
    std::string bytes = raField.substr(0, 9);
    // Zero bytes fill a short field so that Dec starts at byte 9. This is not the layout of
    // slew.dat, so ParseSlewBytes cannot read it back.
    bytes.resize(9, '\0');
    std::string dec = decField.substr(0, 9);
    dec.resize(9, '\0');
    return bytes + dec;
}

bool WriteSlewOutFile(const std::string& path, const std::string& bytes)
{
    // Read-write without truncation: the planetarium program may keep more
    // after the first 18 bytes.
    int fd = platform::OpenFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return false;
    std::size_t done = 0;
    bool ok = true;
    while (done < bytes.size()) {
        // pwrite may take fewer bytes than offered, so the loop goes on from done. An interrupted
        // call is repeated; a result of 0 counts as failure, or the loop might never end.
        ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                             static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Some file systems report a failed write only on closing, so this result counts too.
    if (::close(fd) != 0) ok = false;
    return ok;
}

long double ComputeRANow(TFileInfo& header, const RaReference& reference,
                         const std::string& nowTime, const std::string& nowDate,
                         long double clockMinutesAheadUT)
{
    if (!header.HasValidMagic()) return 999.999L;
    // Stays set in the caller's header after the call, so later calculations with the same object
    // start from this declination.
    header.SetDeclination(static_cast<double>(reference.declination));
    long double dec = 0.0L;
    return header.GetRAAtDateTime(reference.rightAscension, reference.time, reference.date, nowTime,
                                  nowDate, dec, reference.minutesAheadUT, clockMinutesAheadUT);
}

} // namespace setup
