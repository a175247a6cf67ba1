#include "app/growing_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/end_of_image.h"
#include "app/image_run.h"
#include "app/silent_boxes.h"
#include "app/time_stamp_files.h"
#include "core/whole_file.h"
#include "core/message_log.h"
#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/sbig_header.h"
#include "imagefiles/settings_to_header.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace {

constexpr int kCard = TFitsFileInfo::CardBytes;

// The journal's line count: ten digits, so it is rewritten in place.
std::string CountField(int count)
{
    char field[16];
    std::snprintf(field, sizeof field, "%010d", std::max(count, 0));
    return field;
}

bool WriteAllAt(int fd, const std::string& text, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done,
                                   static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The card with `value` right-aligned in columns 11 to 30, its keyword and
// comment kept.
std::string CardWithInteger(std::string card, long long value)
{
    std::string number = std::to_string(value);
    if (number.size() < 20) number.insert(0, 20 - number.size(), ' ');
    card.replace(10, 20, number);
    return card;
}

std::string ReadLastFileName()
{
    std::ifstream in(platform::ProgramFile("set\\lastfile.ini"), std::ios::binary);
    std::string name;
    std::getline(in, name, '\0');
    return name;
}

} // namespace

std::string StampJournalName(const std::string& imageName)
{
    std::string name = platform::ExtractFileName(imageName);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return platform::ExtractFilePath(imageName) + name + ".tsf.journal";
}

TGrowingImage::TGrowingImage() = default;

TGrowingImage::~TGrowingImage() { Finish(true); }

bool TGrowingImage::Fail(const std::string& what, int error)
{
    error_ = what + ": " + std::strerror(error != 0 ? error : EIO);
    return false;
}

bool TGrowingImage::Begin(FileHandle& file, const std::string& fileName, int headerSpace, const TFileInfo& header,
                          const TSetting& settings, int kindOfImage)
{
    Finish(true);
    error_.clear();
    file_ = &file;
    fits_ = TFileInfo::IsFitsFileName(fileName);
    journaled_ = 0;
    journalBytes_ = 0;
    naxis2Offset_ = -1;
    stxHeader_.reset();
    kind_ = kindOfImage;
    const std::string path = platform::UserPath(fileName);

    {
        TSilentBoxes silent;
        auto trial = std::make_unique<TFileInfo>(header);
        trial->SetQuiet(1);
        CopyToFileInfo(settings, *trial);
        trial->SetUser1(kHeaderUser1);
        trial->SetHeight(0);
        errno = 0;
        if (fits_) {
            trial->SbigToFits();
            trial->FitsFileInfo.Quiet = 1;
            if (trial->FitsFileInfo.SaveFileInfo(path) != 0) return Fail(" Can not write the header of " + path, errno);
            std::string bytes(static_cast<std::size_t>(headerSpace), ' ');
            if (file.ReadAt(0, bytes.data(), bytes.size()) < bytes.size())
                return Fail(" Can not read back the header of " + path, errno);
            for (std::size_t at = 0; at + kCard <= bytes.size(); at += kCard)
                if (bytes.compare(at, 9, "NAXIS2  =") == 0) {
                    naxis2Offset_ = static_cast<std::int64_t>(at);
                    naxis2Card_ = bytes.substr(at, kCard);
                    break;
                }
            if (naxis2Offset_ < 0) return Fail(" No NAXIS2 card in the header of " + path, EINVAL);
        } else {
            const SbigHeaderEncoding encoded = EncodeSbigHeader(trial->Lines().Lines());
            if (file.WriteAt(0, encoded.bytes.data(), encoded.bytes.size()) < encoded.bytes.size())
                return Fail(" Can not write the header of " + path, errno);
            stxHeader_ = std::move(trial);
        }
    }

    journalName_ = StampJournalName(path);
    journalFd_ = ::open(journalName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (journalFd_ < 0) return Fail(" Can not create the time stamp journal " + journalName_, errno);
    // Held while the scan runs and let go by the system when the program
    // dies: a start that finds the journal locked leaves it to its writer.
    [[maybe_unused]] const int locked = ::flock(journalFd_, LOCK_EX | LOCK_NB);
    active_ = true;
    return true;
}

bool TGrowingImage::JournalStamps(core::TimeDate& clock, int stampCount)
{
    if (!active_) return true;
    const int last = std::min<long long>(stampCount, static_cast<long long>(clock.LineStamps.size()));
    if (last <= journaled_) return true;
    std::string text;
    if (journaled_ == 0) {
        // The raw time-stamp file's header; the fourth line gives the moment
        // the stamps count from, which only the clock knows.
        text += "Shiftime=" + FormatStampNumber(clock.GetLineInterval(), 12, 12, '.') + "\r\n";
        // The lines stored, brought up to date in place after each append
        // (a fixed width, so the count never moves the stamps behind it).
        journalCountOffset_ = static_cast<std::int64_t>(text.size()) + 14;
        text += "NumberOfLines=" + CountField(0) + "\r\n";
        text += "KindOfImage=" + core::FormatInt(kind_) + "\r\n";
        text += "StampOrigin=" + clock.RunSecondsToIsoString(clock.GetStampOffset()) + "\r\n";
    }
    text.reserve(text.size() + static_cast<std::size_t>(last - journaled_) * 32);
    for (int i = journaled_; i < last; ++i) {
        text += FormatStampNumber(clock.LineStamps[static_cast<std::size_t>(i)], 12, 12, '.');
        text += "\r\n";
    }
    errno = 0;
    if (!WriteAllAt(journalFd_, text, journalBytes_)) {
        const int error = errno;
        // A part of a record must not stand as a stamp: the journal goes back
        // to its last whole record.
        if (::ftruncate(journalFd_, static_cast<off_t>(journalBytes_)) != 0) {
            // Then the reader's number check meets the part first.
        }
        return Fail(" Can not write the time stamp journal " + journalName_, error);
    }
    journalBytes_ += static_cast<std::int64_t>(text.size());
    journaled_ = last;
    // The stamps are on disk before the count that says so.
    if (!WriteAllAt(journalFd_, CountField(last), journalCountOffset_))
        return Fail(" Can not write the time stamp journal " + journalName_, errno);
    return true;
}

bool TGrowingImage::SetLineCount(int lines)
{
    if (!active_ || file_ == nullptr) return true;
    errno = 0;
    if (fits_) {
        const std::string card = CardWithInteger(naxis2Card_, std::max(lines, 0));
        if (file_->WriteAt(naxis2Offset_, card.data(), card.size()) < card.size())
            return Fail(" Can not write the header", errno);
        return true;
    }
    stxHeader_->SetHeight(std::max(lines, 0));
    const SbigHeaderEncoding encoded = EncodeSbigHeader(stxHeader_->Lines().Lines());
    if (file_->WriteAt(0, encoded.bytes.data(), encoded.bytes.size()) < encoded.bytes.size())
        return Fail(" Can not write the header", errno);
    return true;
}

void TGrowingImage::Finish(bool keep)
{
    if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
    }
    if (active_ && !keep) std::remove(journalName_.c_str());
    active_ = false;
    file_ = nullptr;
    stxHeader_.reset();
}

namespace {

// A killed program may have stopped between writing a flush's lines and
// counting them in the header (or, after a power loss, the disk may hold a
// header ahead of the lines). The header is brought in line with what the
// file holds: the journal's stamps say how many lines the last flush wrote.
// True when the header was changed.
bool MendFitsLineCount(const std::string& path, int stamps)
{
    FileHandle file = FileHandle::OpenReadWrite(path);
    if (!file.IsOpen()) return false;
    const std::int64_t size = static_cast<std::int64_t>(::lseek(file.Fd(), 0, SEEK_END));
    const std::size_t room = static_cast<std::size_t>(std::min<std::int64_t>(size, 4 * 2880 * 25));
    std::string bytes(room, ' ');
    if (file.ReadAt(0, bytes.data(), bytes.size()) < bytes.size()) return false;
    std::int64_t naxis2At = -1, header = -1;
    long long width = -1, lines = -1;
    for (std::size_t at = 0; at + kCard <= bytes.size() && header < 0; at += kCard) {
        const std::string card = bytes.substr(at, kCard);
        if (card.compare(0, 9, "NAXIS1  =") == 0) width = std::atoll(card.c_str() + 10);
        if (card.compare(0, 9, "NAXIS2  =") == 0) {
            naxis2At = static_cast<std::int64_t>(at);
            lines = std::atoll(card.c_str() + 10);
        }
        if (card.compare(0, 3, "END") == 0 && card.find_first_not_of(' ', 3) == std::string::npos)
            header = static_cast<std::int64_t>((at / 2880 + 1) * 2880);
    }
    if (header < 0 || naxis2At < 0 || width < 1 || lines < 0) return false;
    const std::int64_t row = 2 * width;
    const auto fileFor = [&](std::int64_t n) { return header + (n * row + 2879) / 2880 * 2880; };
    if (fileFor(lines) == size) return false;
    // The lines of the last flush went to the file with their padding in one
    // write, after their stamps: a file as long as the journal's lines need
    // holds them. Otherwise the lines the file holds whole, padded.
    std::int64_t whole = std::max<std::int64_t>((size - header) / row, 0);
    if (fileFor(stamps) == size) whole = stamps;
    if (fileFor(whole) > size) {
        const std::string zeros(static_cast<std::size_t>(fileFor(whole) - size), '\0');
        if (file.WriteAt(size, zeros.data(), zeros.size()) < zeros.size()) return false;
    } else if (::ftruncate(file.Fd(), static_cast<off_t>(fileFor(whole))) != 0) {
        return false;
    }
    const std::string card = CardWithInteger(bytes.substr(static_cast<std::size_t>(naxis2At), kCard), whole);
    return file.WriteAt(naxis2At, card.data(), card.size()) == card.size();
}

// The ST-x rows follow the header unpadded: the file says how many there are.
bool MendStxLineCount(const std::string& path)
{
    TFileInfo header;
    header.SetQuiet(1);
    if (header.ReadFileInfo(path) != 0) return false;
    const long long row = 2LL * header.GetWidth();
    const std::int64_t size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    if (row < 1 || size < 2048) return false;
    const long long whole = (size - 2048) / row;
    if (whole == header.GetHeight()) return false;
    header.SetHeight(static_cast<int>(std::min<long long>(whole, 2000000000)));
    FileHandle file = FileHandle::OpenReadWrite(path);
    return file.IsOpen() && header.WriteFileInfoToHandle(file) == 0;
}

} // namespace

bool MendUnfinishedImage(const std::string& path, int stamps)
{
    try {
        return TFileInfo::IsFitsFileName(path) ? MendFitsLineCount(path, stamps) : MendStxLineCount(path);
    } catch (const std::exception&) {
        // A header whose numbers cannot be read is left as it is.
        return false;
    }
}

namespace {

constexpr long double kLongestStampSeconds = 100.0L * 366 * 86400;

// The journal of a scan as read back: its header values and its stamps.
struct StampJournal {
    long double shiftime = 0;
    int kind = 6;
    std::string origin;  // StampOrigin: the moment the stamps count from
    std::vector<long double> stamps;
};

StampJournal ReadStampJournal(const std::string& path)
{
    StampJournal journal;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
            const std::string key = line.substr(0, eq);
            const std::string value = line.substr(eq + 1);
            if (key == "Shiftime" && !ReadStampNumber(value, journal.shiftime)) journal.shiftime = 0;
            if (key == "KindOfImage") journal.kind = core::TextToIntDef(value, 6);
            if (key == "StampOrigin") journal.origin = value;
            continue;
        }
        long double stamp = 0;
        // A part of a record (the kill fell inside a write) ends the stamps,
        // and so does a value no scan's clock gives (beyond a century).
        if (!ReadStampNumber(line, stamp) || !std::isfinite(stamp) || std::fabs(stamp) > kLongestStampSeconds) break;
        journal.stamps.push_back(stamp);
    }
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
// image as its end would have written them; the stamps are the lines the
// image file holds.
bool WriteStampFiles(const std::string& raw, const StampJournal& journal, int lines)
{
    const TTimeStampSeparators separators = ReadTimeStampSeparators();
    const char dec = separators.Decimal;
    const std::size_t count = std::min<std::size_t>(journal.stamps.size(), static_cast<std::size_t>(std::max(lines, 0)));
    std::string rawText = "Shiftime=" + FormatStampNumber(journal.shiftime, 12, 12, dec) + "\r\n" +
                          "NumberOfLines=" + core::FormatInt(static_cast<int>(count)) + "\r\n" +
                          "KindOfImage=" + core::FormatInt(journal.kind) + "\r\n" + "IsFastScan=0\r\n";
    std::string isoText;
    long double originJd = 0;
    int decimals = 0;
    const bool dated = IsoToJulianDay(journal.origin, originJd, decimals);
    core::TimeUtility calendar(decimals);
    for (std::size_t i = 0; i < count; ++i) {
        const long double stamp = journal.stamps[i];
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
    return core::WriteFileWhole(raw, rawText) && core::WriteFileWhole(raw + ".txt", isoText);
}

// The folders the program writes images to: the last image's, the one the
// settings name for new images, and the program's images folder with its
// folders of the day.
std::vector<std::string> ImageFolders(const std::string& lastImage)
{
    namespace fs = std::filesystem;
    std::vector<std::string> folders;
    auto add = [&](const std::string& folder) {
        std::error_code ec;
        if (folder.empty() || !fs::is_directory(folder, ec)) return;
        const std::string canonical = fs::weakly_canonical(folder, ec).string();
        const std::string key = ec ? folder : canonical;
        if (std::find(folders.begin(), folders.end(), key) == folders.end()) folders.push_back(key);
    };
    if (!lastImage.empty() && !platform::IsNullDevice(lastImage))
        add(fs::path(platform::UserPath(lastImage)).parent_path().string());
    if (Sett1 && !Sett1->InitialDir.empty() && Sett1->InitialDir != "93721")
        add(platform::UserPath(Sett1->InitialDir));
    const std::string images = platform::ProgramFile("images");
    add(images);
    std::error_code ec;
    int seen = 0;
    // Bounded: a folder of thousands of entries is not walked at every start.
    for (auto it = fs::directory_iterator(images, ec); !ec && it != fs::directory_iterator() && seen < 10000;
         it.increment(ec), ++seen)
        if (it->is_directory(ec)) add(it->path().string());
    return folders;
}

// The image a journal stands beside: the file of the same name with an
// image's extension.
std::string ImageOfJournal(const std::string& journal)
{
    namespace fs = std::filesystem;
    const std::string suffix = ".tsf.journal";
    const fs::path path(journal);
    const std::string name = path.filename().string();
    const std::string stem = name.substr(0, name.size() - suffix.size());
    std::error_code ec;
    for (auto it = fs::directory_iterator(path.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string other = it->path().filename().string();
        if (other.size() <= stem.size() + 1 || other.compare(0, stem.size() + 1, stem + ".") != 0) continue;
        std::string extension = other.substr(stem.size());
        for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (extension == ".fit" || extension == ".fits" || extension == ".fts" ||
            (extension.size() >= 4 && extension.compare(0, 3, ".st") == 0 && extension != ".tsf"))
            return it->path().string();
    }
    return "";
}

// One image whose journal was left: its header mended, its time-stamp files
// and settings file written, the journal removed once they are safe.
// True while a scan (of this program or another running one) writes the
// journal.
bool JournalInUse(const std::string& journal)
{
    const int fd = ::open(journal.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return inUse;
}

std::string RecoverImage(const std::string& journal, bool recover)
{
    const std::string image = ImageOfJournal(journal);
    const StampJournal stamps = ReadStampJournal(journal);
    int lines = -1;
    bool mended = false;
    if (!image.empty()) {
        TSilentBoxes silent;
        mended = MendUnfinishedImage(image, static_cast<int>(stamps.stamps.size()));
        TFileInfo header;
        header.SetQuiet(1);
        header.FitsFileInfo.Quiet = 1;
        if (header.ReadFileInfo(image) == 0) {
            try {
                lines = header.GetHeight();
            } catch (const std::exception&) {
                lines = -1;
            }
        }
    }
    const std::string named = image.empty() ? journal : image;
    const std::string text = " Image not finished, the program ended during its read-out: " + named + ", " +
                             (lines >= 0 ? core::FormatInt(lines) : std::string("unknown")) + " lines in the file" +
                             (mended ? " (its header now counts them)" : "") + ", " +
                             core::FormatInt(static_cast<int>(stamps.stamps.size())) + " time stamps in " + journal +
                             " ";
    // An image being taken keeps its journal; one that cannot be read keeps
    // its stamps where they are.
    if (lines < 0 || !recover) {
        core::WriteProgramMessage(text);
        return text;
    }
    const std::string raw = journal.substr(0, journal.size() - std::string(".journal").size());
    bool safe = WriteStampFiles(raw, stamps, lines);
    std::string written = safe ? "time stamps written to " + raw + " and " + raw + ".txt" : "";
    const std::string settingsFile = platform::ChangeFileExt(image, ".ini");
    if (safe && Sett1 && !FileExists(settingsFile)) {
        // The settings in use now, with the lines the file holds: the
        // image's own settings at its start are in its header.
        TSetting settings(*Sett1);
        settings.NumberOfLines_AreRead = lines;
        settings.NrOfLinesStored = lines;
        TSilentBoxes silent;
        safe = settings.SaveImageIniFile(image) != 0;
        if (safe) written += ", settings to " + settingsFile;
    }
    if (safe && std::remove(journal.c_str()) == 0)
        written += ", journal removed";
    else
        written += std::string(written.empty() ? "" : ", ") + "journal kept";
    core::WriteProgramMessage(text + "(" + written + ") ");
    return text + "(" + written + ") ";
}

} // namespace

std::string ReportUnfinishedImage()
{
    namespace fs = std::filesystem;
    std::vector<std::string> journals;
    for (const std::string& folder : ImageFolders(ReadLastFileName())) {
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const std::string name = it->path().filename().string();
            const std::string suffix = ".tsf.journal";
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                journals.push_back(it->path().string());
        }
    }
    std::sort(journals.begin(), journals.end());
    std::string report;
    // A scan running now writes its own journal: it is named, not taken.
    const bool recover = ImageInProgress == 0;
    for (const std::string& journal : journals)
        report += RecoverImage(journal, recover && !JournalInUse(journal));
    return report;
}
