#pragma once
// The journals of an image read back after a kill: the stamp journal and
// the second-stamp journal, each record on the line it names, and the
// time-stamp files written from them as the end of the image writes its own.
// A record that does not read right costs its own line's value only.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace recovery {

// The values of one line of a journal, by the line they stamp: a record
// the disk or a crash damaged is missing (nothing), the rest stay on their
// own lines.
template <typename Value>
using LineValues = std::vector<std::optional<Value>>;

// The journal of an image as read back: its header values and its stamps.
struct StampJournal {
    long double shiftime = 0;
    int kind = 6;
    std::string origin;  // StampOrigin: the moment the stamps count from
    // The stamp of each line, by its line; the lines a damaged record
    // stamped have none.
    LineValues<long double> stamps;
    int present = 0;  // stamps that read right
    // Lines that are neither a header value nor a stamp that reads right
    // (bytes a crash or a disk left in the journal): passed by, counted.
    int damaged = 0;
    // Header values that do not read right, each named ("" none).
    std::string unreadable;
    // The stamps the writer had journaled (NumberOfLines), -1 unknown: a
    // line below it without its stamp lost it to damage.
    int journaled = -1;
    // The lines the image file holds as its writer last recorded them
    // (LinesInFile), -1 for a journal without the record.
    int linesInFile = -1;
};

// The second-stamp journal as read back: the run's start and the pairs of
// stamp and second stamp that read right, each on its line.
struct PairJournal {
    std::string date, time;
    LineValues<std::pair<long double, long double>> pairs;
    int present = 0;
    int damaged = 0;
};

// The most bytes a journal beside `image` can rightly hold (read no further).
std::int64_t JournalByteBound(const std::string& journal, const std::string& image);

StampJournal ReadStampJournal(const std::string& path, std::int64_t mostBytes);
PairJournal ReadPairJournal(const std::string& path, std::int64_t mostBytes);

// "YYYY-MM-DDThh:mm:ss.sss" as a Julian day and its decimals; false when
// the text is not that.
bool IsoToJulianDay(const std::string& text, long double& jd, int& decimals);

// The raw time-stamp file and its ISO file, written from the journal of the
// image as its end would have written them (the ISO times with `decimals`
// decimals, the end's) for `count` lines. The ISO file only when the
// journal's origin reads right (`isoWritten`).
bool WriteStampFiles(const std::string& raw, const StampJournal& journal, std::size_t count, bool fastScan,
                     int decimals, bool& isoWritten);
// The second-stamp file as the end writes it for the first `count` lines.
// A line whose pair the journal of second stamps lacks (its second stamp
// was not journaled yet, or damage took it) keeps its stamp from `stamps`,
// the stamp journal, beside "missing"; "missing" twice only when neither
// journal holds its stamp.
bool WritePairFile(const std::string& raw, const PairJournal& journal, const StampJournal& stamps, std::size_t count);

} // namespace recovery
