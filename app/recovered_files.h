#pragma once
// What a recovery writes of an image a kill left: the header's line count
// mended to the lines the file holds, the checks that the file is the
// journal's image, and the header and settings file as the image's end
// would have written them.

#include <string>

#include "app/stamp_journal_reader.h"
#include "core/settings.h"

namespace recovery {

// Why the image file cannot be the one the journal and start record belong
// to ("" when it can): recovery rewrites only a file whose header and size
// agree with what the image wrote.
std::string DisagreementWithJournal(const std::string& image, const TSetting* record, int stamps, bool scan);

// The header of the recovered image with the start record's values for the
// lines the file holds, as the end would have written them; into `file`
// where given (the image still under its growing name).
bool WriteRecordedHeader(const std::string& image, const TSetting& record, const std::string& origin,
                         const std::string& file = "");

// The image's settings file as its end writes it, with the lines the file holds.
bool WriteRecoveredSettings(const std::string& image, const TSetting& source, const StampJournal& journal, int lines,
                            bool recorded, bool exposureRecovered);

// The image's start as its end writes it into DateTimeStartImage (a drift
// scan's: the moment its stamps count from, `origin`; the record's start
// otherwise).
std::string RecoveredStartText(const TSetting& record, const std::string& origin);

// The steps from each stamp of the journal to the next one's.
std::vector<long double> JournalStampSteps(const StampJournal& journal);

// The image kinds that stamp every line they store (drift scans, partial
// TDI): their stamps say how many lines the file may hold.
inline bool StampsEveryLine(int kindOfImage) { return kindOfImage == 1 || kindOfImage == 10; }
// The kinds whose every line has a stamp of its own, taken as it is read
// (the scans, the speckle image and the fast scan): their files' stamps are
// those of the lines in the file.
inline bool StampsEachLine(int kindOfImage) { return StampsEveryLine(kindOfImage) || kindOfImage == 6 || kindOfImage == 7; }

} // namespace recovery
