#include "app/stamp_journal_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "app/growing_image.h"
#include "app/start_record.h"
#include "app/time_stamp_files.h"
#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/whole_file.h"
#include "platform/file_door.h"

namespace recovery {

namespace {

constexpr long double kLongestStampSeconds = 100.0L * 366 * 86400;

// A journal read through the file door as a stream of lines, each cut at
// `kLongestJournalLine` bytes (a longer one is damage, read past without
// being kept) and the whole stopped after `mostBytes` bytes: no journal a
// crash or a disk left can hold a start or fill its memory.
constexpr std::size_t kLongestJournalLine = 256;

class JournalLines {
public:
    JournalLines(const std::string& path, std::int64_t mostBytes) : mostBytes_(mostBytes)
    {
        fd_ = platform::OpenFile(path, O_RDONLY, &reason_);
        if (fd_ < 0 && (errno == ENOENT || errno == ENOTDIR)) reason_.clear();
    }
    ~JournalLines()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    JournalLines(const JournalLines&) = delete;
    JournalLines& operator=(const JournalLines&) = delete;

    // The next line without its line end; false at the end of the file (a
    // last line without its line end is no line) or of what is read.
    bool Next(std::string& line)
    {
        line.clear();
        bool cut = false;
        for (;;) {
            if (at_ == end_ && !Fill()) return false;
            const char* start = buffer_ + at_;
            const void* found = std::memchr(start, '\n', end_ - at_);
            const std::size_t take = found ? static_cast<const char*>(found) - start : end_ - at_;
            if (!cut) {
                const std::size_t room = kLongestJournalLine - line.size();
                line.append(start, std::min(take, room));
                if (take > room) cut = true;
            }
            at_ += take;
            if (found) {
                at_ += 1;
                // A line too long for any record is damage, whatever its
                // start reads as.
                if (cut) line.assign("\x7f");
                return true;
            }
        }
    }
    // Why the journal could not be read at all ("" when it could, or is missing).
    const std::string& Reason() const { return reason_; }
    // True when reading stopped at `mostBytes` before the end of the file.
    bool Stopped() const { return stopped_; }
    std::int64_t BytesRead() const { return read_; }

private:
    bool Fill()
    {
        if (fd_ < 0 || stopped_) return false;
        if (read_ >= mostBytes_) {
            char one;
            ssize_t n;
            do {
                n = ::read(fd_, &one, 1);
            } while (n < 0 && errno == EINTR);
            stopped_ = n > 0;
            return false;
        }
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::int64_t>(sizeof buffer_, mostBytes_ - read_));
        ssize_t n;
        do {
            n = ::read(fd_, buffer_, want);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) return false;
        at_ = 0;
        end_ = static_cast<std::size_t>(n);
        read_ += n;
        return true;
    }

    int fd_ = -1;
    std::string reason_;
    std::int64_t mostBytes_;
    std::int64_t read_ = 0;
    bool stopped_ = false;
    char buffer_[1 << 16];
    std::size_t at_ = 0, end_ = 0;
};

// The next record of a journal, without its line end; false at the end.
// A last line without its line end is a record the kill cut inside its
// write: no record, and no damage either. Zero bytes before or after a
// record (a block the disk never wrote) leave the record itself readable;
// lines of nothing else are passed by.
bool NextJournalRecord(JournalLines& in, std::string& line)
{
    while (in.Next(line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\0')) line.pop_back();
        const auto first = line.find_first_not_of('\0');
        line.erase(0, first == std::string::npos ? line.size() : first);
        if (!line.empty()) return true;
    }
    return false;
}

// A journal's header line "Key=value" of one of `keys`; false for any other
// line (a damaged record that holds a '=' is no header value).
bool HeaderRecord(const std::string& line, std::initializer_list<const char*> keys, std::string& key,
                  std::string& value)
{
    const auto eq = line.find('=');
    if (eq == std::string::npos || line.find('\0') != std::string::npos) return false;
    for (const char* known : keys)
        if (line.compare(0, eq, known) == 0 && eq == std::strlen(known)) {
            key = known;
            value = line.substr(eq + 1);
            return true;
        }
    return false;
}

// A value a clock gives: a finite number within a century.
bool ReadJournalValue(const std::string& text, long double& value)
{
    return !text.empty() && text.find('\0') == std::string::npos && ReadStampNumber(text, value) &&
           std::isfinite(value) && std::fabs(value) <= kLongestStampSeconds;
}

// A record "<line> <value> ..." with `count` values: its line and values;
// false when it is not exactly that.
bool ReadLineRecord(const std::string& record, std::size_t count, long long& line, long double* values)
{
    std::vector<std::string> fields;
    std::size_t at = 0;
    while (at <= record.size() && fields.size() <= count + 1) {
        const auto blank = record.find(' ', at);
        fields.push_back(record.substr(at, blank == std::string::npos ? std::string::npos : blank - at));
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    if (fields.size() != count + 1) return false;
    const std::string& number = fields[0];
    if (number.empty() || number.size() > 10 || number.find_first_not_of("0123456789") != std::string::npos)
        return false;
    line = std::atoll(number.c_str());
    // In the form the journal writes, digit for digit: a record cut inside
    // its value reads as a number, but not as this one.
    for (std::size_t i = 0; i < count; ++i)
        if (!ReadJournalValue(fields[i + 1], values[i]) || FormatStampNumber(values[i], 12, 12, '.') != fields[i + 1])
            return false;
    return true;
}

// The records read right put on their lines. A line named twice (one of
// the two was damaged into the other's number) keeps neither, and both
// records count as damaged; so does a line beyond `most` (a number no
// journal of these records can reach).
template <typename Value>
LineValues<Value> PlaceOnLines(const std::vector<std::pair<long long, Value>>& records, long long most, int& damaged)
{
    long long lines = 0;
    for (const auto& [line, value] : records)
        if (line < most) lines = std::max(lines, line + 1);
    LineValues<Value> placed(static_cast<std::size_t>(lines));
    std::vector<int> seen(static_cast<std::size_t>(lines), 0);
    for (const auto& [line, value] : records) {
        if (line >= most) {
            damaged += 1;
            continue;
        }
        const auto i = static_cast<std::size_t>(line);
        seen[i] += 1;
        placed[i] = value;
    }
    for (std::size_t i = 0; i < placed.size(); ++i)
        if (seen[i] > 1) {
            placed[i].reset();
            damaged += seen[i];
        }
    return placed;
}

template <typename Value>
int CountPresent(const LineValues<Value>& values)
{
    return static_cast<int>(std::count_if(values.begin(), values.end(), [](const auto& v) { return v.has_value(); }));
}

// The words for a journal read only up to its bound, or not at all.
std::string UnreadText(const JournalLines& in, const std::string& path, std::int64_t bound)
{
    if (!in.Reason().empty()) return "the journal " + in.Reason() + "; ";
    if (!in.Stopped()) return "";
    const std::int64_t size = platform::RegularFileSize(path);
    return "the journal of " + std::to_string(size) + " bytes is larger than the " + std::to_string(bound) +
           " bytes the stamps of its image can fill, the rest was passed by; ";
}

// The most lines the records of a journal of the bytes read can name: a
// record is a line number, a blank and a stamp of at least 14 characters,
// and the lines from the first each have one. A line number beyond is
// damage. Bounded by the bytes, never by the count of text lines a
// damaged stretch (a run of zeros) leaves: every record that reads right
// keeps its place.
long long MostLines(const JournalLines& in) { return in.BytesRead() / 16 + 1; }

// A count of the journal ("%010d" or plain digits); `count` kept when the
// text is not one.
void ReadCount(const std::string& text, int& count)
{
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos) return;
    const long long value = std::atoll(text.c_str());
    if (value <= std::numeric_limits<int>::max()) count = static_cast<int>(value);
}

} // namespace

StampJournal ReadStampJournal(const std::string& path, std::int64_t mostBytes)
{
    StampJournal journal;
    JournalLines in(path, mostBytes);
    std::string line, key, value;
    std::vector<std::pair<long long, long double>> records;
    // A journal of an older program: bare stamps, one per line in order.
    std::vector<long double> bare;
    while (NextJournalRecord(in, line)) {
        if (HeaderRecord(line, {"Shiftime", "NumberOfLines", "KindOfImage", "StampOrigin", kLinesInFileKey}, key,
                         value)) {
            // The counts are rewritten in place or appended as they grow:
            // the last one that reads right holds.
            if (key == "NumberOfLines") ReadCount(value, journal.journaled);
            if (key == kLinesInFileKey) ReadCount(value, journal.linesInFile);
            if (key == "Shiftime" && !ReadJournalValue(value, journal.shiftime)) {
                journal.shiftime = 0;
                journal.unreadable += "Shiftime=" + value.substr(0, 40) + " is no line time (0 written); ";
            }
            if (key == "KindOfImage") journal.kind = core::TextToIntDef(value, 6);
            if (key == "StampOrigin") journal.origin = value;
            continue;
        }
        long long stamped = 0;
        long double stamp = 0;
        if (ReadLineRecord(line, 1, stamped, &stamp)) {
            records.emplace_back(stamped, stamp);
        } else if (ReadJournalValue(line, stamp) && line.find(' ') == std::string::npos) {
            bare.push_back(stamp);
        } else {
            // Any other line, a "key=value" of no header key too.
            journal.damaged += 1;
        }
    }
    if (records.empty() && !bare.empty()) {
        // Without line numbers a damaged record's place is unknown: the
        // stamps are taken in order, the damage counted.
        for (long double stamp : bare) journal.stamps.emplace_back(stamp);
    } else {
        journal.damaged += static_cast<int>(bare.size());
        journal.stamps = PlaceOnLines(records, MostLines(in), journal.damaged);
    }
    journal.unreadable += UnreadText(in, path, mostBytes);
    journal.present = CountPresent(journal.stamps);
    long double jd = 0;
    int decimals = 0;
    if ((!journal.origin.empty() || journal.present > 0) && !IsoToJulianDay(journal.origin, jd, decimals))
        journal.unreadable += "StampOrigin=" + journal.origin.substr(0, 40) + " is no moment (no ISO times); ";
    return journal;
}

// "YYYY-MM-DDThh:mm:ss.sss" as a Julian day and its decimals; false when
// the text is not that.
bool IsoToJulianDay(const std::string& text, long double& jd, int& decimals)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    char t = 0;
    int used = 0;
    if (std::sscanf(text.c_str(), "%d-%d-%d%c%d:%d:%n", &year, &month, &day, &t, &hour, &minute, &used) < 6 ||
        t != 'T' || used <= 0)
        return false;
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59)
        return false;
    long double seconds = 0;
    const std::string rest = text.substr(static_cast<std::size_t>(used));
    if (!ReadStampNumber(rest, seconds) || !(seconds >= 0 && seconds < 61)) return false;
    const auto dot = rest.find('.');
    decimals = dot == std::string::npos ? 0 : std::min(static_cast<int>(rest.size() - dot - 1), 9);
    jd = core::TimeUtility::JulianDay(year, month, day, hour, minute, seconds);
    return true;
}

// The raw time-stamp file and its ISO file, written from the journal of the
// image as its end would have written them (the ISO times with `decimals`
// decimals, the end's); the stamps are the lines the image file holds. The
// ISO file only when the journal's origin reads right (`isoWritten`).
bool WriteStampFiles(const std::string& raw, const StampJournal& journal, std::size_t count, bool fastScan,
                     int decimals, bool& isoWritten)
{
    const TTimeStampSeparators separators = ReadTimeStampSeparators();
    const char dec = separators.Decimal;
    std::string rawText = "Shiftime=" + FormatStampNumber(journal.shiftime, 12, 12, dec) + "\r\n" +
                          "NumberOfLines=" + core::FormatInt(static_cast<int>(count)) + "\r\n" +
                          "KindOfImage=" + core::FormatInt(journal.kind) + "\r\n" + "IsFastScan=" +
                          (fastScan ? "1" : "0") + "\r\n";
    std::string isoText;
    long double originJd = 0;
    int originDecimals = 0;
    const bool dated = IsoToJulianDay(journal.origin, originJd, originDecimals);
    core::TimeUtility calendar(decimals >= 0 ? decimals : originDecimals);
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= journal.stamps.size() || !journal.stamps[i]) {
            rawText += std::string(kMissingStampText) + "\r\n";
            isoText += std::string(kMissingStampText) + "\r\n";
            continue;
        }
        const long double stamp = *journal.stamps[i];
        rawText += FormatStampNumber(stamp, 12, 12, dec) + "\r\n";
        if (!dated) continue;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0;
        long double seconds = 0;
        core::TimeUtility::CalendarOfJulianDay(originJd + stamp / 86400.0L, year, month, day, hour, minute, seconds);
        std::string iso = calendar.FormatIsoDateTime(year, month, day, hour, minute, seconds);
        if (dec != '.')
            for (char& c : iso)
                if (c == '.') c = dec;
        isoText += iso + "\r\n";
    }
    isoWritten = dated;
    return core::WriteFileWhole(raw, rawText, kStampTempSuffix) &&
           (!dated || core::WriteFileWhole(raw + kIsoStampSuffix, isoText, kStampTempSuffix));
}


PairJournal ReadPairJournal(const std::string& path, std::int64_t mostBytes)
{
    PairJournal journal;
    JournalLines in(path, mostBytes);
    std::string line, key, value;
    std::vector<std::pair<long long, std::pair<long double, long double>>> records;
    std::vector<std::pair<long double, long double>> bare;
    while (NextJournalRecord(in, line)) {
        if (HeaderRecord(line, {kRunStartDateKey, kRunStartTimeKey}, key, value)) {
            (key == kRunStartDateKey ? journal.date : journal.time) = value;
            continue;
        }
        long long stamped = 0;
        long double values[2] = {};
        if (ReadLineRecord(line, 2, stamped, values)) {
            records.push_back({stamped, {values[0], values[1]}});
            continue;
        }
        // A journal of an older program: "stamp second" in order.
        const auto blank = line.find(' ');
        if (blank != std::string::npos && ReadJournalValue(line.substr(0, blank), values[0]) &&
            ReadJournalValue(line.substr(blank + 1), values[1])) {
            bare.emplace_back(values[0], values[1]);
            continue;
        }
        journal.damaged += 1;
    }
    if (records.empty() && !bare.empty()) {
        for (const auto& pair : bare) journal.pairs.emplace_back(pair);
    } else {
        journal.damaged += static_cast<int>(bare.size());
        journal.pairs = PlaceOnLines(records, MostLines(in), journal.damaged);
    }
    journal.present = CountPresent(journal.pairs);
    // A pair journal beyond its bound is damage too: it is kept.
    if (!UnreadText(in, path, mostBytes).empty()) journal.damaged += 1;
    return journal;
}

// The second-stamp file as the end writes it (the run's start, then stamp
// and second stamp of each line) for the first `count` lines that have
// their pair (the end writes those the clock took, in order).
bool WritePairFile(const std::string& raw, const PairJournal& journal, const StampJournal& stamps, std::size_t count)
{
    const TTimeStampSeparators separators = ReadTimeStampSeparators();
    const char dec = separators.Decimal;
    std::string time = journal.time;
    if (dec != '.') std::replace(time.begin(), time.end(), '.', dec);
    std::string text = journal.date + "\r\n" + time + "\r\n";
    for (std::size_t i = 0; i < count; ++i) {
        if (i >= journal.pairs.size() || !journal.pairs[i]) {
            const bool stamped = i < stamps.stamps.size() && stamps.stamps[i];
            text += (stamped ? FormatStampNumber(*stamps.stamps[i], 12, 12, dec) : std::string(kMissingStampText)) +
                    separators.Column + kMissingStampText + "\r\n";
            continue;
        }
        text += FormatStampNumber(journal.pairs[i]->first, 12, 12, dec) + separators.Column +
                FormatStampNumber(journal.pairs[i]->second, 12, 12, dec) + "\r\n";
    }
    return core::WriteFileWhole(raw + kPairStampSuffix, text, kStampTempSuffix);
}

// The folders the program writes images to: the last image's, the one the

// store), or, for a journal without a record, one per line the image file
// can hold (a line is at least one pixel); each record is a line number and
// one or two stamps. Whatever lies beyond is no record of this image: a
// start reads that far and no further, whatever size a crash or a disk gave
// the journal.
constexpr std::int64_t kLongestJournalRecord = 128;
constexpr std::int64_t kJournalHeaderBytes = 64 * 1024;

std::int64_t JournalByteBound(const std::string& journal, const std::string& image)
{
    std::int64_t records = 1 << 20;
    const long long stampStore = core::TextToIntDef(RecordValue(journal, "MaxTimeStampData"), -1);
    const std::int64_t imageBytes = image.empty() ? -1 : platform::RegularFileSize(image);
    if (stampStore > 0)
        records = stampStore;
    else if (imageBytes >= 0)
        records = imageBytes / 2;
    if (stampStore > 0 && imageBytes >= 0) records = std::min<std::int64_t>(records, imageBytes / 2 + (1 << 16));
    return kJournalHeaderBytes + (records + 16) * kLongestJournalRecord;
}

// The copy of the image to the second folder its settings ask for
// (CopyFiles), unless made already (the record says so): "" when none is
// asked for or it was made before; else what was done, "copied to <folder>"
// or why the copy could not be made. The second folder of the day is the

} // namespace recovery
