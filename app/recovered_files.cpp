#include "app/recovered_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "app/end_of_image.h"
#include "core/clock_setting.h"
#include "app/fits_cards.h"
#include "app/growing_image.h"
#include "app/image_run.h"
#include "app/silent_boxes.h"
#include "app/start_record.h"
#include "app/time_stamp_files.h"
#include "core/image_settings_file.h"
#include "core/calc_time_date.h"
#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/whole_file.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/file_info.h"
#include "imagefiles/settings_to_header.h"
#include "platform/paths.h"

namespace {

// A killed program may have stopped between writing a flush's lines and
// counting them in the header (or, after a power loss, the disk may hold a
// header ahead of the lines). The header is brought in line with what the
// file holds: the journal's stamps say how many lines the last flush wrote.
// True when the header was changed.
bool MendFitsLineCount(const std::string& path, int stamps, int written)
{
    FileHandle file = FileHandle::OpenReadWrite(path);
    if (!file.IsOpen()) return false;
    const std::int64_t size = static_cast<std::int64_t>(::lseek(file.Fd(), 0, SEEK_END));
    const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(size, 4 * 2880 * 25));
    std::string bytes(room, ' ');
    if (file.ReadAt(0, bytes.data(), bytes.size()) < bytes.size()) return false;
    std::int64_t naxis2At = -1;
    long long width = -1, lines = -1;
    const std::int64_t header = VisitHeaderCards(bytes, [&](std::size_t at, const std::string& card) {
        if (card.compare(0, 9, "NAXIS1  =") == 0) width = std::atoll(card.c_str() + 10);
        if (card.compare(0, 9, "NAXIS2  =") == 0) {
            naxis2At = static_cast<std::int64_t>(at);
            lines = std::atoll(card.c_str() + 10);
        }
    });
    if (header < 0 || naxis2At < 0 || width < 1 || lines < 0) return false;
    const std::int64_t row = 2 * width;
    const auto fileFor = [&](std::int64_t n) { return header + (n * row + 2879) / 2880 * 2880; };
    // The lines of the last flush went to the file with their padding in one
    // write, after their stamps: a file as long as the journal's lines need
    // holds them. Otherwise the lines the file holds whole, padded; a file
    // as long as its header's lines need keeps them.
    std::int64_t whole = std::max<std::int64_t>((size - header) / row, 0);
    if (written >= 0) {
        // The journal's count of the lines written, as far as the file
        // holds them (a disk may lose what a power loss cut). Rows beyond
        // the block those lines were padded to were written after them, as
        // lines (a padding is never there), and count as far as they have
        // their stamps; a row inside that block may be padding and never counts.
        const std::int64_t bySize = whole;
        whole = std::min<std::int64_t>(written, bySize);
        if (size > fileFor(written)) whole = std::max(whole, stamps >= 0 ? std::min<std::int64_t>(bySize, stamps) : bySize);
    } else {
        // A journal of an older program: the file's shape tells.
        if (fileFor(lines) == size) whole = lines;
        if (stamps >= 0 && fileFor(stamps) == size) whole = stamps;
    }
    // The fill after the last whole line is zeros (FITS asks so), whatever a
    // cut write of the next lines left there.
    const std::int64_t dataEnd = header + whole * row;
    const std::int64_t end = fileFor(whole);
    bool changed = false;
    std::string fill(static_cast<std::size_t>(std::max<std::int64_t>(std::min(size, end) - dataEnd, 0)), '\0');
    if (!fill.empty()) {
        if (file.ReadAt(dataEnd, fill.data(), fill.size()) < fill.size()) return false;
        if (fill.find_first_not_of('\0') != std::string::npos) {
            const std::string zeros(fill.size(), '\0');
            if (file.WriteAt(dataEnd, zeros.data(), zeros.size()) < zeros.size()) return false;
            changed = true;
        }
    }
    if (end > size) {
        const std::string zeros(static_cast<std::size_t>(end - size), '\0');
        if (file.WriteAt(size, zeros.data(), zeros.size()) < zeros.size()) return false;
        changed = true;
    } else if (end < size) {
        if (::ftruncate(file.Fd(), static_cast<off_t>(end)) != 0) return false;
        changed = true;
    }
    if (whole == lines) return changed;
    const std::string card = CardWithInteger(bytes.substr(static_cast<std::size_t>(naxis2At), kCard), whole);
    return file.WriteAt(naxis2At, card.data(), card.size()) == card.size();
}

// The ST-x rows follow the header unpadded: the journal's count of the lines
// written says how many there are (the file's size for an older journal).
bool MendStxLineCount(const std::string& path, int stamps, int written)
{
    TFileInfo header;
    header.SetQuiet(1);
    if (header.ReadFileInfo(path) != 0) return false;
    const long long row = 2LL * header.GetWidth();
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    if (row < 1 || size < 2048) return false;
    long long whole = (size - 2048) / row;
    if (written >= 0) {
        // The journal's count of the lines written; the whole rows after
        // them were written as lines, and count as far as they have their
        // stamps (`stamps` < 0: the kind stamps no line of its own).
        const long long bySize = whole;
        whole = std::min<long long>(written, bySize);
        if (bySize > written) whole = std::max(whole, stamps >= 0 ? std::min<long long>(bySize, stamps) : bySize);
    }
    // Rows after the lines counted were never counted: they go.
    if (written >= 0 && 2048 + whole * row < size && ::truncate(path.c_str(), static_cast<off_t>(2048 + whole * row)) != 0) return false;
    if (whole == header.GetHeight()) return false;
    header.SetHeight(static_cast<int>(std::min<long long>(whole, 2000000000)));
    FileHandle file = FileHandle::OpenReadWrite(path);
    return file.IsOpen() && header.WriteFileInfoToHandle(file) == 0;
}

} // namespace

bool MendUnfinishedImage(const std::string& path, int stamps, int linesWritten)
{
    try {
        return TFileInfo::IsFitsFileName(path) ? MendFitsLineCount(path, stamps, linesWritten)
                                               : MendStxLineCount(path, stamps, linesWritten);
    } catch (const std::exception&) {
        // A header whose numbers cannot be read is left as it is.
        return false;
    }
}

namespace recovery {

namespace {

bool ParseCardInteger(const std::string& card, long long& value)
{
    const std::string field = card.substr(10, 20);
    const auto first = field.find_first_not_of(' ');
    if (first == std::string::npos) return false;
    const char* begin = field.c_str() + first;
    char* end = nullptr;
    errno = 0;
    value = std::strtoll(begin, &end, 10);
    if (errno != 0 || end == begin) return false;
    return std::string(end).find_first_not_of(' ') == std::string::npos;
}

} // namespace

// Why the image file cannot be the one the journal and start record belong
// to ("" when it can): recovery rewrites only a file whose header and size
// agree with what the scan wrote.
std::string DisagreementWithJournal(const std::string& image, const TSetting* record, int stamps, bool scan)
{
    std::error_code ec;
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(image, ec));
    if (ec) return "its size cannot be read";
    const long long expectedWidth = record ? record->PlanetaryModePixelLength : -1;
    long long width = -1;
    std::int64_t header = 0;
    if (TFileInfo::IsFitsFileName(image)) {
        FileHandle file = FileHandle::OpenRead(image);
        if (!file.IsOpen()) return "it cannot be opened";
        std::string bytes(static_cast<std::size_t>(std::min<std::int64_t>(size, 4 * 2880 * 25)), ' ');
        if (file.ReadAt(0, bytes.data(), bytes.size()) < bytes.size()) return "it cannot be read";
        long long bitpix = 0, naxis = -1;
        bool haveBitpix = false, haveNaxis = false, haveWidth = false;
        header = VisitHeaderCards(bytes, [&](std::size_t, const std::string& card) {
            if (card.compare(0, 9, "BITPIX  =") == 0) haveBitpix = ParseCardInteger(card, bitpix);
            if (card.compare(0, 9, "NAXIS   =") == 0) haveNaxis = ParseCardInteger(card, naxis);
            if (card.compare(0, 9, "NAXIS1  =") == 0) haveWidth = ParseCardInteger(card, width);
        });
        if (size == 0) return "the file is empty (the program ended as it was made)";
        if (header < 0) return "its header has no END card";
        if (!haveBitpix || bitpix != 16)
            return "BITPIX is " + (haveBitpix ? std::to_string(bitpix) : std::string("missing")) + ", the program wrote 16";
        if (!haveNaxis || naxis != 2)
            return "NAXIS is " + (haveNaxis ? std::to_string(naxis) : std::string("missing")) + ", the program wrote 2";
        if (!haveWidth || width < 1) return "NAXIS1 is missing or not a line length";
        if (expectedWidth >= 0 && width != expectedWidth)
            return "NAXIS1 is " + std::to_string(width) + ", the image has lines of " +
                   std::to_string(expectedWidth) + " pixels";
    } else {
        if (size == 0) return "the file is empty (the program ended as it was made)";
        header = TFileInfo::SbigHeaderBytes;
        if (size < header) return "the file of " + std::to_string(size) + " bytes is shorter than its header";
        TFileInfo info;
        info.SetQuiet(1);
        TSilentBoxes silent;
        try {
            if (info.ReadFileInfo(image) != 0) return "its header cannot be read";
            width = info.GetWidth();
        } catch (const std::exception&) {
            return "its header cannot be read";
        }
        if (width < 1) return "its Width is not a line length";
        if (expectedWidth >= 0 && width != expectedWidth)
            return "its Width is " + std::to_string(width) + ", the image has lines of " +
                   std::to_string(expectedWidth) + " pixels";
    }
    if (size < header)
        return "the file of " + std::to_string(size) + " bytes is shorter than its header of " +
               std::to_string(header) + " bytes";
    if (scan && record && stamps < record->MaxTimeStampData) {
        // Every stored line has its stamp, one per line pair on a colour chip,
        // except those of the last lines' ramp (at most the chip's rows and
        // extra lines), until the stamp store is full.
        const bool colour = record->ColorCCD && record->ColorImage;
        const long long most = static_cast<long long>(stamps) * (colour ? 2 : 1) +
                               std::max(record->BinnedCCDRows, 0) + std::max(record->BinnedDumpExtra, 0) + 1;
        const long long whole = (size - header) / (2 * width);
        if (whole > most)
            return "the file holds " + std::to_string(whole) + " lines, more than its " + std::to_string(stamps) +
                   " time stamps account for";
    }
    return "";
}

namespace {

// The line counts the end of each kind of image puts into its settings.
void SetRecoveredLineCounts(TSetting& settings, int lines)
{
    switch (settings.KindOfImage) {
    case 1:
    case 10: {
        // A scan reads the chip's rows and extra lines before the image
        // proper, and stores them only when asked to.
        const int firstLines = std::max(settings.BinnedCCDRows, 0) + std::max(settings.BinnedDumpExtra, 0);
        const int read = lines + (settings.StoreFirstLines == 0 ? firstLines : 0);
        settings.NrOfLinesStored = lines;
        settings.NumberOfLines_AreRead = read;
        settings.NumberOfLines_AreRead_FirstLines = read;
        break;
    }
    case 4: settings.NumberOfLines_AreRead_Standard = lines; break;
    case 5: settings.NumberOfLines_AreRead_SubArray = lines; break;
    case 6:
    case 7: settings.NumberOfLinesReadSpeckle = lines; break;
    case 11:
        settings.NrOfLinesStored = lines;
        settings.NumberOfLines_AreRead = lines;
        settings.NumberOfLines_AreRead_FirstLines = lines;
        break;
    default: break;
    }
}

// The stamps' origin the end writes into a scan's settings file and header
// (a drift scan's only), from the journal's.
std::string RecoveredStampOrigin(const TSetting& record, const std::string& origin)
{
    long double jd = 0;
    int decimals = 0;
    return record.KindOfImage == 1 && IsoToJulianDay(origin, jd, decimals) ? origin : std::string();
}


} // namespace

// The header of the recovered image with the start record's values for the
// lines the file holds (its exposure, line time, temperature; the record
// holds the line time its stamps give), as the end would have written
// them. A drift scan's start is dated as its end dates it (DateScanStart:
// the chip's extra lines of its binning before the moment its stamps count
// from), whatever the provisional header of its start held.
bool WriteRecordedHeader(const std::string& image, const TSetting& record, const std::string& origin,
                         const std::string& file)
{
    TSilentBoxes silent;
    TFileInfo header;
    header.SetQuiet(1);
    header.FitsFileInfo.Quiet = 1;
    const std::string& holder = file.empty() ? image : file;
    try {
        if (header.ReadFileInfo(holder) != 0) return false;
        const int lines = header.GetHeight();
        TSetting settings(record);
        SetRecoveredLineCounts(settings, lines);
        settings.StampOrigin = RecoveredStampOrigin(record, origin);
        // The FITS cards of a scan's times (its extra lines, the stamps'
        // origin) come from the program's settings: this image's, for the
        // time of the write (a recovery runs before any image).
        struct ImageSettings {
            TSetting* kept = Sett1;
            explicit ImageSettings(TSetting& image) { Sett1 = &image; }
            ~ImageSettings() { Sett1 = kept; }
        } imageSettings(settings);
        CopyToFileInfo(settings, header);
        // The each-exposure card follows the settings' exposure, as the
        // end's does, not the provisional header's read back.
        header.SetEachExposureSeconds(0);
        header.SetUser1(kHeaderUser1);
        header.SetHeight(lines);
        if (settings.KindOfImage == 1 && settings.AsFastScan == 0)
            DateScanStart(header, settings, origin, std::max(settings.BinnedDumpExtra, 0));
        // The cards the end writes for an image of these lines, not those
        // the provisional header of no lines had.
        header.FitsFileInfo.State = 1;
        return header.WriteFileInfo(image, 1, file) == 0;
    } catch (const std::exception&) {
        return false;
    }
}



namespace {

// A moment (Julian day, UT) as the display clock of the start record tells
// it, in the form of DateTimeStartImage.
std::string DisplayText(const TSetting& record, long double jd)
{
    jd += record.MinutesAheadUT / 1440.0L;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double seconds = 0;
    core::TimeUtility::CalendarOfJulianDay(jd, year, month, day, hour, minute, seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%02dT%02d:%02d:%05.2f", month, day, year % 100, hour, minute,
                  std::floor(static_cast<double>(seconds) * 100) / 100);
    return text;
}

// The end of the image as the display clock tells it, from the moment of
// the last stamp; the start when there is no stamp.
std::string RecoveredEndText(const TSetting& record, const StampJournal& journal)
{
    long double jd = 0;
    int decimals = 0;
    auto last = std::find_if(journal.stamps.rbegin(), journal.stamps.rend(), [](const auto& v) { return v.has_value(); });
    if (last == journal.stamps.rend() || !IsoToJulianDay(journal.origin, jd, decimals)) return record.DateTimeStartImage;
    return DisplayText(record, jd + **last / 86400.0L);
}

} // namespace

// A drift scan's start as its end writes it into DateTimeStartImage: the
// moment its stamps count from (the start record's, from before its first
// lines, otherwise).
std::string RecoveredStartText(const TSetting& record, const std::string& origin)
{
    long double jd = 0;
    int decimals = 0;
    if (record.KindOfImage != 1 || !IsoToJulianDay(origin, jd, decimals)) return record.DateTimeStartImage;
    return DisplayText(record, jd);
}

namespace {

// The values only the end of an image measures: a recovery writes the
// start's (or the last stamp's) and names them in the settings file.
constexpr const char* kRecoveredKeysLine = "RecoveredKeys=DateTimeEndImage,CCDTempIs,FrequencyCPU_Current\r\n";

// The backup name the settings writer would give `path` ("x.ini.tmp~" ->
// "x.ini.bak.tmp~"), left by an older program's recovery cut off there.
std::string StaleBackupOf(const std::string& path)
{
    const std::string extension = platform::ExtractFileExt(path);
    return path.substr(0, path.size() - extension.size()) + ".bak" + extension;
}

} // namespace

// The steps from each stamp of the journal to the next one's; a stamp a
// damaged record lost leaves out both steps it would have made.
std::vector<long double> JournalStampSteps(const StampJournal& journal)
{
    std::vector<long double> steps;
    for (std::size_t i = 1; i < journal.stamps.size(); ++i)
        if (journal.stamps[i] && journal.stamps[i - 1]) steps.push_back(*journal.stamps[i] - *journal.stamps[i - 1]);
    return steps;
}

namespace {

// The lines the camera and the driver give the settings file (the camera
// linked at the image's start): by their keys' starts.
constexpr const char* kCameraLineKeys[] = {
    "cameraType",      "firmwareVersion",     "CameraName",         "badColumns",
    "imagingABG",      "serialNumber",        "readoutModesImgCCD", "readoutModesTraCCD",
    "ReadOutModeImgCCD_Nr_", "ReadOutModeTraCCD_Nr_", "ReadOutModeNr_ImgCCD_", "ReadOutModeNr_TraCCD_",
    "adSize",          "filterType",          "EstablishLinkResults_cameraType", "DriverInfo_",
};

bool IsCameraLine(const std::string& key)
{
    for (const char* start : kCameraLineKeys)
        if (key.compare(0, std::strlen(start), start) == 0) return true;
    return false;
}

// The settings text `text` with every camera line the start record at
// `record` holds, in its place (or added at the end): the recovered file
// tells of the camera the image was taken with.
std::string WithRecordedCameraLines(const std::string& text, const std::string& record)
{
    std::string bytes;
    if (core::ReadWholeFile(record, bytes) != core::FileRead::Read) return text;
    std::vector<std::pair<std::string, std::string>> recorded;
    std::size_t at = 0;
    while (at < bytes.size()) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos) end = bytes.size();
        std::string line = bytes.substr(at, end - at);
        at = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto eq = line.find('=');
        if (eq != std::string::npos && eq > 0 && IsCameraLine(line.substr(0, eq)))
            recorded.emplace_back(line.substr(0, eq), line);
    }
    std::string out = text;
    for (const auto& [key, line] : recorded) {
        const std::string wanted = key + "=";
        std::size_t found = out.compare(0, wanted.size(), wanted) == 0 ? 0 : out.find("\n" + wanted);
        if (found != std::string::npos && found > 0) found += 1;
        if (found == std::string::npos) {
            out += line + "\r\n";
            continue;
        }
        const std::size_t lineEnd = out.find("\r\n", found);
        out.replace(found, (lineEnd == std::string::npos ? out.size() : lineEnd) - found, line);
    }
    return out;
}

} // namespace

namespace {

// The seconds from the start record's start (its DateTimeStartImage, the
// instant its TimeSource was taken) to the image's last stamp; 0 when
// either does not read. Both are the display clock's.
long double SecondsFromStartToEnd(const TSetting& record, const StampJournal& journal)
{
    const auto jdOf = [](const std::string& text, long double& jd) {
        const std::size_t t = text.find('T');
        if (t == std::string::npos) return false;
        core::TCalcTimeDate calc([](const std::string&) {});
        jd = calc.JulianDayOfText(text.substr(0, t), text.substr(t + 1));
        return std::isfinite(jd) && jd > 0;
    };
    long double start = 0, end = 0;
    if (!jdOf(record.DateTimeStartImage, start) || !jdOf(RecoveredEndText(record, journal), end)) return 0;
    return std::max((end - start) * 86400.0L, 0.0L);
}

} // namespace

// The image's settings file as its end writes it: the start record's
// settings (its camera and driver lines as they were, not those of the
// camera linked now) with the lines the file holds.
bool WriteRecoveredSettings(const std::string& image, const TSetting& source, const StampJournal& journal, int lines,
                            bool recorded, bool exposureRecovered)
{
    TSetting settings(source);
    SetRecoveredLineCounts(settings, lines);
    if (recorded) settings.DateTimeEndImage = RecoveredEndText(source, journal);
    if (recorded) settings.DateTimeStartImage = RecoveredStartText(source, journal.origin);
    settings.StampOrigin = RecoveredStampOrigin(source, journal.origin);
    // What the clock was set from at the image's start, as its start record
    // keeps it, with its bound grown to the image's last line as the end
    // writes it; what the settings hold now is another image's (and a
    // record of an older program kept none: then none is written).
    settings.TimeSource = recorded ? core::GrownSettingText(RecordValue(StampJournalName(image), kStartTimeSourceKey),
                                                            SecondsFromStartToEnd(source, journal))
                                   : std::string();
    TSilentBoxes silent;
    const TSettingInfoSource* linked = CurrentSettingInfoSource();
    if (recorded) SetSettingInfoSource(nullptr);
    // Whole, with the keys it names, before it takes its name: written
    // under one temporary name of its own (a start cut off there leaves it
    // to the next start's recovery of this image, which writes it anew),
    // with no backup beside it.
    const std::string path = platform::ChangeFileExt(image, kImageIniExtension);
    // A backup an older program's recovery left, cut off in its save.
    std::remove(StaleBackupOf(path + kStampTempSuffix).c_str());
    std::string text = settings.FileText();
    SetSettingInfoSource(linked);
    if (recorded) text = WithRecordedCameraLines(text, StartRecordOfJournal(StampJournalName(image)));
    std::string recoveredKeys = kRecoveredKeysLine;
    if (exposureRecovered) recoveredKeys.insert(recoveredKeys.size() - 2, ",ExposureTimeStandardImage_Is");
    return !text.empty() && core::WriteFileWhole(path, text + recoveredKeys, kStampTempSuffix);
}


} // namespace recovery
