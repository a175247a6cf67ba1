#include "app/growing_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <initializer_list>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "app/end_of_image.h"
#include "app/fits_cards.h"
#include "app/start_record.h"
#include "app/image_file_names.h"
#include "app/image_run.h"
#include "app/silent_boxes.h"
#include "app/time_stamp_files.h"
#include "core/copy_to_folder.h"
#include "core/file_input.h"
#include "core/whole_file.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/image_settings_file.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_handle.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"
#include "imagefiles/header_rewrite.h"
#include "imagefiles/sbig_header.h"
#include "imagefiles/settings_to_header.h"
#include "platform/file_door.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace {

// The journal's line count: ten digits, so it is rewritten in place.
std::string CountField(int count)
{
    // Ten digits, leading zeros included (a count is never wider).
    std::string field(10, '0');
    char digits[16];
    const char* end = std::to_chars(digits, digits + sizeof digits, std::max(count, 0)).ptr;
    const auto n = static_cast<std::size_t>(end - digits);
    std::memcpy(field.data() + (n < 10 ? 10 - n : 0), digits, std::min<std::size_t>(n, 10));
    return field;
}

// The longest journal record of `stamps` stamps: a line number, then a
// blank and a stamp for each, CR LF.
constexpr std::size_t RecordRoom(int stamps)
{
    return 12 + static_cast<std::size_t>(stamps) * (1 + core::kFixedTextRoom) + 2;
}

// One journal record "<line> <stamp>...\r\n" written at `out`, the stamps
// as the time-stamp files write them (FormatStampNumber with '.'). Written
// in place: a flush journals hundreds of lines, each costing no string.
char* PutRecord(char* out, int line, std::initializer_list<long double> stamps)
{
    out = std::to_chars(out, out + 12, line).ptr;
    for (const long double stamp : stamps) {
        *out++ = ' ';
        out = core::PutFixed(out, stamp, 12, 12);
    }
    *out++ = '\r';
    *out++ = '\n';
    return out;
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




// What an end at once needs of a FITS image that grows: filled in before
// its descriptor is published, read only by BringGrowingImagesInStep.
struct AtOnceImage {
    // The FITS file to mend (its descriptor), or: -1 free, -2 being filled,
    // kNamedOnly an image only named (an ST-x file, whose header counts
    // its lines at every flush, or one whose end is writing its files).
    std::atomic<int> fd{-1};
    std::int64_t headerBytes = 0;
    std::int64_t rowBytes = 0;
    std::int64_t naxis2Offset = 0;
    char card[kCard] = {};
    char path[4096] = {};
    std::atomic<int> lines{0};
    // The image's stamp journal while the image grows (-1 once its end has
    // it) and where its last whole record ends: the lines an end at once
    // keeps are counted there, so the next start finds what it kept.
    std::atomic<int> journalFd{-1};
    std::atomic<std::int64_t> journalEnd{0};
    // The lines the journal counts already (-1 none: no line).
    std::atomic<int> journaledLines{-1};
    // An ST-x file that grows (-1 none): cut back to the lines kept, as a
    // FITS file is (its header counts them at the next start).
    std::atomic<int> stxFd{-1};
};
constexpr int kNamedOnly = -3;
constexpr int kAtOnceImages = 8;
AtOnceImage atOnceImages[kAtOnceImages];

int ClaimAtOnceImage()
{
    for (int i = 0; i < kAtOnceImages; ++i) {
        int free = -1;
        if (atOnceImages[i].fd.compare_exchange_strong(free, -2)) return i;
    }
    return -1;
}

// The text of a non-negative number, without the library (signal-safe).
std::size_t FormatCount(long long value, char* to)
{
    char digits[24];
    std::size_t n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0 && n < sizeof digits);
    for (std::size_t i = 0; i < n; ++i) to[i] = digits[n - 1 - i];
    return n;
}

void SayAll(int fd, const char* text, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, text, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        text += n;
        size -= static_cast<std::size_t>(n);
    }
}

void FileStepDone()
{
    if (GrowingImageStepDone) GrowingImageStepDone();
}

} // namespace

std::function<void()> GrowingImageStepDone;

std::string StampJournalName(const std::string& imageName)
{
    std::string name = platform::ExtractFileName(imageName);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return platform::ExtractFilePath(imageName) + name + kStampJournalSuffix;
}

std::vector<std::string> JournalFileSuffixes()
{
    return {kStampJournalSuffix, std::string(kStampJournalSuffix) + kDamagedJournalSuffix, kStartRecordSuffix,
            std::string(kStartRecordSuffix) + kStampTempSuffix, kPairJournalSuffix,
            std::string(kPairJournalSuffix) + kDamagedJournalSuffix};
}

std::string PairJournalOf(const std::string& journalName)
{
    const std::string suffix = kStampJournalSuffix;
    std::string base = journalName;
    if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.erase(base.size() - suffix.size());
    return base + kPairJournalSuffix;
}

std::string StartRecordOfJournal(const std::string& journalName)
{
    const std::string suffix = kStampJournalSuffix;
    std::string base = journalName;
    if (base.size() >= suffix.size() && base.compare(base.size() - suffix.size(), suffix.size(), suffix) == 0)
        base.erase(base.size() - suffix.size());
    return base + kStartRecordSuffix;
}

TGrowingImage::TGrowingImage() = default;

TGrowingImage::~TGrowingImage() { Finish(true); }

bool TGrowingImage::Fail(const std::string& what, int error)
{
    error_ = what + ": " + std::strerror(error != 0 ? error : EIO);
    return false;
}

TGrowingImage::Claim TGrowingImage::ClaimNames(const std::string& fileName, bool replace)
{
    Finish(true);
    error_.clear();
    const std::string journal = StampJournalName(platform::UserPath(fileName));
    int fd = platform::OpenFile(journal, O_WRONLY | O_CREAT | O_NOFOLLOW | (replace ? 0 : O_EXCL));
    if (fd < 0) {
        const int error = errno;
        if (error == EEXIST) return Claim::Taken;
        Fail(" Can not create the time stamp journal " + journal, error);
        errno = error;
        return Claim::Failed;
    }
    struct stat own {};
    struct stat named {};
    // Held while the image runs and let go by the system when the program
    // dies: a start that finds the journal locked leaves it to its writer,
    // and so does a program that would begin an image of the same name.
    bool held = ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &own) == 0 && S_ISREG(own.st_mode);
    // The journal a start found unlocked in the moment before the lock, and
    // removed as one of a program killed before its file was made, is no
    // claim: the name goes to whoever made the journal there now.
    held = held && ::stat(journal.c_str(), &named) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
    if (!held) {
        ::close(fd);
        return Claim::Taken;
    }
    if (replace) {
        // A journal no writer holds, of the image the user agreed to replace.
        [[maybe_unused]] const int emptied = ::ftruncate(fd, 0);
    } else if (ImageNameTaken(platform::UserPath(fileName), journal)) {
        // Another image's file of that name (in any image format) or a side
        // file of one ended meanwhile: its name, its files.
        ::unlink(journal.c_str());
        ::close(fd);
        return Claim::Taken;
    }
    journalFd_ = fd;
    journalName_ = journal;
    replace_ = replace;
    claimed_ = true;
    return Claim::Claimed;
}

bool TGrowingImage::HoldsClaim(const std::string& fileName) const
{
    return claimed_ && !active_ && journalFd_ >= 0 &&
           journalName_ == StampJournalName(platform::UserPath(fileName));
}

bool TGrowingImage::Begin(FileHandle& file, const std::string& fileName, int headerSpace, const TFileInfo& header,
                          const TSetting& settings, int kindOfImage)
{
    const std::string claimedPath = platform::UserPath(fileName);
    if (!claimed_ || journalName_ != StampJournalName(claimedPath)) {
        // Begun without a claim: the names are taken over as they stand.
        if (ClaimNames(fileName, true) != Claim::Claimed) {
            if (error_.empty()) Fail(" Can not create the time stamp journal " + StampJournalName(claimedPath), EEXIST);
            return false;
        }
    }
    error_.clear();
    file_ = &file;
    fits_ = TFileInfo::IsFitsFileName(fileName);
    journaled_ = 0;
    journalBytes_ = 0;
    linesJournaled_ = -1;
    naxis2Offset_ = -1;
    stxHeader_.reset();
    kind_ = kindOfImage;
    const std::string path = platform::UserPath(fileName);
    growingName_ = GrowingFileName(path);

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
            // Through the open file itself: it takes its name only once its
            // header is whole.
            const std::string own = "/proc/self/fd/" + std::to_string(file.Fd());
            if (trial->FitsFileInfo.SaveFileInfo(own) != 0) return Fail(" Can not write the header of " + path, errno);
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
            rowBytes_ = 0;
            headerBytes_ = 0;
            for (std::size_t at = 0; at + kCard <= bytes.size(); at += kCard) {
                if (bytes.compare(at, 9, "NAXIS1  =") == 0) rowBytes_ = 2 * std::atoll(bytes.c_str() + at + 10);
                if (bytes.compare(at, 3, "END") == 0 && bytes.find_first_not_of(' ', at + 3) >= at + kCard) {
                    headerBytes_ = static_cast<std::int64_t>((at / 2880 + 1) * 2880);
                    break;
                }
            }
        } else {
            const SbigHeaderEncoding encoded = EncodeSbigHeader(trial->Lines().Lines());
            if (file.WriteAt(0, encoded.bytes.data(), encoded.bytes.size()) < encoded.bytes.size())
                return Fail(" Can not write the header of " + path, errno);
            headerBytes_ = TFileInfo::SbigHeaderBytes;
            rowBytes_ = 2 * static_cast<std::int64_t>(std::max(trial->GetWidth(), 0));
            stxHeader_ = std::move(trial);
        }
    }

    // The journal is this image's since its claim; the start record follows
    // it (a start record without its journal is one a recovery left). A
    // record found here is a stale one of this program (the name was free
    // of it).
    recordName_ = StartRecordOfJournal(journalName_);
    std::remove(recordName_.c_str());
    // The second stamps' journal is made with the first pair; a stale one
    // must not stand for this image's.
    pairName_ = PairJournalOf(journalName_);
    std::remove(pairName_.c_str());
    pairsJournaled_ = 0;
    pairBytes_ = 0;
    recordFinal_ = false;
    if (!WriteRecord(settings)) {
        const int error = errno;
        std::remove(recordName_.c_str());
        return Fail(" Can not write the start record " + recordName_, error);
    }
    active_ = true;
    if ((slot_ = ClaimAtOnceImage()) >= 0) {
        AtOnceImage& image = atOnceImages[slot_];
        const bool mend = fits_ && rowBytes_ > 0 && headerBytes_ > 0;
        image.headerBytes = headerBytes_;
        image.rowBytes = rowBytes_;
        image.naxis2Offset = naxis2Offset_;
        if (mend) std::memcpy(image.card, naxis2Card_.data(), kCard);
        std::snprintf(image.path, sizeof image.path, "%s", path.c_str());
        image.lines = 0;
        image.journalEnd = journalBytes_;
        image.journaledLines = -1;
        image.journalFd = journalFd_;
        image.stxFd = !fits_ && rowBytes_ > 0 ? file.Fd() : -1;
        image.fd = mend ? file.Fd() : kNamedOnly;
    }
    return true;
}

bool TGrowingImage::WriteRecord(const TSetting& settings)
{
    TSilentBoxes silent;
    TSetting record(settings);
    const std::string temp = recordName_ + kStampTempSuffix;
    errno = 0;
    // The record names the program folder it belongs to: a start in another
    // folder (a copy of this one) leaves the image to this one. Written
    // whole under another name, then put in place.
    // The record of the read-out says so: a recovery then knows the
    // exposure it holds was measured for this image.
    std::string own = recovery::StartRecordOwnLines(settings, recordFinal_);
    if (replace_) own += std::string(recovery::kReplacesFileKey) + "=1\r\n";
    std::remove(temp.c_str());
    if (record.SaveToFile(temp) == 0 || !recovery::AppendText(temp, own) ||
        std::rename(temp.c_str(), recordName_.c_str()) != 0) {
        const int error = errno;
        std::remove(temp.c_str());
        errno = error;
        return false;
    }
    return true;
}

bool TGrowingImage::RecordReadOutSettings(const TSetting& settings)
{
    if (!active_ || recordFinal_) return true;
    recordFinal_ = true;
    if (!WriteRecord(settings)) return Fail(" Can not write the start record " + recordName_, errno);
    return true;
}

bool TGrowingImage::JournalStamps(core::TimeDate& clock, int stampCount)
{
    if (!active_) return true;
    const int last = std::min<long long>(stampCount, static_cast<long long>(clock.LineStamps.size()));
    if (last <= journaled_) return JournalPairs(clock, last);
    std::string text;
    if (journaled_ == 0) {
        // The raw time-stamp file's header; the fourth line gives the moment
        // the stamps count from, which only the clock knows.
        text += "Shiftime=" + FormatStampNumber(clock.GetLineInterval(), 12, 12, '.') + "\r\n";
        // The lines stored, brought up to date in place after each append
        // (a fixed width, so the count never moves the stamps behind it).
        journalCountOffset_ = journalBytes_ + static_cast<std::int64_t>(text.size()) + 14;
        text += "NumberOfLines=" + CountField(0) + "\r\n";
        text += "KindOfImage=" + core::FormatInt(kind_) + "\r\n";
        // To the microsecond, as the end writes it: the times a recovery
        // gives are the end's, not times cut to the display's decimals.
        text += "StampOrigin=" + clock.StampOriginIsoString() + "\r\n";
    }
    // Each record names the line it stamps: a record the disk damages costs
    // that line's stamp and never moves the others. The records are written
    // straight into room made for the longest, then cut to what they took.
    const std::size_t head = text.size();
    text.resize(head + static_cast<std::size_t>(last - journaled_) * RecordRoom(1));
    char* out = text.data() + head;
    for (int i = journaled_; i < last; ++i)
        out = PutRecord(out, i, {clock.LineStamps[static_cast<std::size_t>(i)]});
    text.resize(static_cast<std::size_t>(out - text.data()));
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
    PublishJournalEnd();
    journaled_ = last;
    FileStepDone();
    // The stamps are on disk before the count that says so.
    if (!WriteAllAt(journalFd_, CountField(last), journalCountOffset_))
        return Fail(" Can not write the time stamp journal " + journalName_, errno);
    FileStepDone();
    return JournalPairs(clock, last);
}

bool TGrowingImage::JournalPairs(core::TimeDate& clock, int stampCount)
{
    // The second-stamp file pairs each stamp with its second stamp as far
    // as the clock took second stamps.
    const int last = std::min<long long>(
        {static_cast<long long>(stampCount), static_cast<long long>(clock.ReadoutStampCount),
         static_cast<long long>(clock.ReadoutStamps.size()), static_cast<long long>(clock.LineStamps.size())});
    if (last <= pairsJournaled_) return true;
    std::string text;
    if (pairFd_ < 0) {
        pairFd_ = platform::OpenFile(pairName_, O_WRONLY | O_CREAT | O_TRUNC);
        if (pairFd_ < 0) return Fail(" Can not create the time stamp journal " + pairName_, errno);
        text += std::string(kRunStartDateKey) + "=" + clock.GetRunStartDateNumbers() + "\r\n";
        text += std::string(kRunStartTimeKey) + "=" + clock.GetRunStartTimeNumbers() + "\r\n";
    }
    const std::size_t head = text.size();
    text.resize(head + static_cast<std::size_t>(last - pairsJournaled_) * RecordRoom(2));
    char* out = text.data() + head;
    for (int i = pairsJournaled_; i < last; ++i)
        out = PutRecord(out, i,
                        {clock.LineStamps[static_cast<std::size_t>(i)], clock.ReadoutStamps[static_cast<std::size_t>(i)]});
    text.resize(static_cast<std::size_t>(out - text.data()));
    errno = 0;
    if (!WriteAllAt(pairFd_, text, pairBytes_)) {
        const int error = errno;
        if (::ftruncate(pairFd_, static_cast<off_t>(pairBytes_)) != 0) {
            // Then the reader passes the part by as a damaged line.
        }
        return Fail(" Can not write the time stamp journal " + pairName_, error);
    }
    pairBytes_ += static_cast<std::int64_t>(text.size());
    pairsJournaled_ = last;
    return true;
}

bool TGrowingImage::SetLineCount(int lines)
{
    if (!active_ || file_ == nullptr) return true;
    errno = 0;
    LinesWritten(lines);
    // The lines are in the file: the journal says so before the header
    // does. A recovery takes this count, never the file's size (a FITS
    // block's padding of a row or more is no line), and a line is counted
    // only once both it and its stamp are on disk.
    if (!JournalLineCount(std::max(lines, 0))) return false;
    if (fits_) {
        // The lines' block whole before the header counts them: the file is
        // FITS again once the card is written.
        // The fill after them zeros, also over a part of a line a failed
        // write left in their block (a full disk, a file-size limit).
        struct stat st {};
        const std::int64_t data = headerBytes_ + static_cast<std::int64_t>(std::max(lines, 0)) * rowBytes_;
        const std::int64_t padded = headerBytes_ + (data - headerBytes_ + 2879) / 2880 * 2880;
        if (headerBytes_ > 0 && ::fstat(file_->Fd(), &st) == 0 && st.st_size >= data && st.st_size < padded) {
            const std::string zeros(static_cast<std::size_t>(padded - data), '\0');
            if (file_->WriteAt(data, zeros.data(), zeros.size()) < zeros.size())
                return Fail(" Can not write the header", errno);
            FileStepDone();
        }
        const std::string card = CardWithInteger(naxis2Card_, std::max(lines, 0));
        if (file_->WriteAt(naxis2Offset_, card.data(), card.size()) < card.size())
            return Fail(" Can not write the header", errno);
        FileStepDone();
        return true;
    }
    stxHeader_->SetHeight(std::max(lines, 0));
    const SbigHeaderEncoding encoded = EncodeSbigHeader(stxHeader_->Lines().Lines());
    if (file_->WriteAt(0, encoded.bytes.data(), encoded.bytes.size()) < encoded.bytes.size())
        return Fail(" Can not write the header", errno);
    FileStepDone();
    return true;
}

bool TGrowingImage::JournalLineCount(int lines)
{
    if (journalFd_ < 0 || lines == linesJournaled_) return true;
    const std::string text = std::string(kLinesInFileKey) + "=" + core::FormatInt(lines) + "\r\n";
    errno = 0;
    if (!WriteAllAt(journalFd_, text, journalBytes_)) {
        const int error = errno;
        [[maybe_unused]] const int cut = ::ftruncate(journalFd_, static_cast<off_t>(journalBytes_));
        return Fail(" Can not write the time stamp journal " + journalName_, error);
    }
    journalBytes_ += static_cast<std::int64_t>(text.size());
    PublishJournalEnd();
    linesJournaled_ = lines;
    if (slot_ >= 0) atOnceImages[slot_].journaledLines = lines;
    FileStepDone();
    return true;
}

void TGrowingImage::LinesWritten(int lines)
{
    if (slot_ >= 0) atOnceImages[slot_].lines = std::max(lines, 0);
}

void TGrowingImage::PublishJournalEnd()
{
    if (slot_ >= 0) atOnceImages[slot_].journalEnd = journalBytes_;
}

namespace {

// The lines an end at once keeps, appended to the image's stamp journal
// after its last whole record (a record the end cut in two goes), as the
// image's own flush would count them.
void JournalLinesKept(const AtOnceImage& image, const char* number, std::size_t digits)
{
    const int journal = image.journalFd.load();
    // A journal that counts them already is left as it is.
    if (journal < 0 || image.lines.load() == std::max(image.journaledLines.load(), 0)) return;
    const std::int64_t end = image.journalEnd.load();
    char record[64];
    std::size_t size = 0;
    for (const char* key = kLinesInFileKey; *key != '\0'; ++key) record[size++] = *key;
    record[size++] = '=';
    std::memcpy(record + size, number, digits);
    size += digits;
    record[size++] = '\r';
    record[size++] = '\n';
    [[maybe_unused]] const int cut = ::ftruncate(journal, static_cast<off_t>(end));
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = ::pwrite(journal, record + done, size - done, static_cast<off_t>(end + std::int64_t(done)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// The mark of the set being taken (SetAtOnceMark): written before it is
// published, read only by BringGrowingImagesInStep.
char atOnceMark[4096] = {};
std::atomic<bool> atOnceMarkSet{false};

} // namespace

void SetAtOnceMark(const std::string& path)
{
    atOnceMarkSet = false;
    if (path.empty() || path.size() >= sizeof atOnceMark) return;
    std::memcpy(atOnceMark, path.c_str(), path.size() + 1);
    atOnceMarkSet = true;
}

void BringGrowingImagesInStep(int out)
{
    static const char zeros[2880] = {};
    if (atOnceMarkSet.exchange(false)) {
        struct stat st {};
        if (::stat(atOnceMark, &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0) ::unlink(atOnceMark);
    }
    for (AtOnceImage& image : atOnceImages) {
        const int fd = image.fd.load();
        if (fd < 0 && fd != kNamedOnly) continue;
        const long long lines = image.lines.load();
        char number[24];
        const std::size_t digits = FormatCount(lines, number);
        const char* keeps = " keeps ";
        const char* rest = " lines; the next start finishes its side files\n";
        // The journal counts the lines kept before the file is cut to them.
        JournalLinesKept(image, number, digits);
        if (fd == kNamedOnly) {
            if (const int stx = image.stxFd.load(); stx >= 0 && image.rowBytes > 0) {
                [[maybe_unused]] const int cut =
                    ::ftruncate(stx, static_cast<off_t>(image.headerBytes + lines * image.rowBytes));
            }
            SayAll(out, "Tarvelo: ", 9);
            SayAll(out, image.path, std::strlen(image.path));
            SayAll(out, keeps, std::strlen(keeps));
            SayAll(out, number, digits);
            SayAll(out, rest, std::strlen(rest));
            continue;
        }
        const std::int64_t data = image.headerBytes + lines * image.rowBytes;
        const std::int64_t padded = image.headerBytes + (lines * image.rowBytes + 2879) / 2880 * 2880;
        // Lines written after the last ones reported whole go; the block of
        // those kept ends in zeros.
        for (std::int64_t at = data; at < padded;) {
            const ssize_t n = ::pwrite(fd, zeros, static_cast<std::size_t>(std::min<std::int64_t>(padded - at, 2880)),
                                       static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            at += n;
        }
        [[maybe_unused]] const int cut = ::ftruncate(fd, static_cast<off_t>(padded));
        char card[kCard];
        std::memcpy(card, image.card, kCard);
        std::memset(card + 10, ' ', 20);
        std::memcpy(card + 30 - digits, number, digits);
        [[maybe_unused]] const ssize_t put = ::pwrite(fd, card, kCard, static_cast<off_t>(image.naxis2Offset));
        SayAll(out, "Tarvelo: ", 9);
        SayAll(out, image.path, std::strlen(image.path));
        SayAll(out, keeps, std::strlen(keeps));
        SayAll(out, number, digits);
        SayAll(out, rest, std::strlen(rest));
    }
}

TEndLock::~TEndLock() { Release(); }

TEndLock::TEndLock(TEndLock&& other) noexcept
    : journalFd_(std::exchange(other.journalFd_, -1)), recordFd_(std::exchange(other.recordFd_, -1)),
      slot_(std::exchange(other.slot_, -1))
{
}

TEndLock& TEndLock::operator=(TEndLock&& other) noexcept
{
    if (this != &other) {
        Release();
        journalFd_ = std::exchange(other.journalFd_, -1);
        recordFd_ = std::exchange(other.recordFd_, -1);
        slot_ = std::exchange(other.slot_, -1);
    }
    return *this;
}

void TEndLock::FilesWritten()
{
    if (slot_ >= 0) atOnceImages[std::exchange(slot_, -1)].fd = -1;
}

void TEndLock::Release()
{
    if (slot_ >= 0) atOnceImages[std::exchange(slot_, -1)].fd = -1;
    if (recordFd_ >= 0) ::close(std::exchange(recordFd_, -1));
    if (journalFd_ >= 0) ::close(std::exchange(journalFd_, -1));
}

TEndLock TGrowingImage::FinishForEnd()
{
    TEndLock lock;
    if (journalFd_ >= 0) {
        // The start record is whole by now and only appended to by the end:
        // locked too, so a start that finds it after the journal is gone
        // leaves it to the end that removes it.
        lock.recordFd_ = active_ ? platform::OpenFile(recordName_, O_RDONLY | O_NOFOLLOW) : -1;
        if (lock.recordFd_ >= 0 && ::flock(lock.recordFd_, LOCK_EX | LOCK_NB) != 0)
            ::close(std::exchange(lock.recordFd_, -1));
        lock.journalFd_ = std::exchange(journalFd_, -1);
        // While the end writes the files an end at once still names the
        // image; its file and journal are the end's and are not mended.
        if (slot_ >= 0) {
            atOnceImages[slot_].journalFd = -1;
            atOnceImages[slot_].stxFd = -1;
            atOnceImages[slot_].fd = kNamedOnly;
            lock.slot_ = std::exchange(slot_, -1);
        }
    }
    Finish(true);
    return lock;
}

void TGrowingImage::Finish(bool keep)
{
    if (slot_ >= 0) {
        atOnceImages[slot_].journalFd = -1;
        atOnceImages[slot_].stxFd = -1;
        atOnceImages[slot_].fd = -1;
        slot_ = -1;
    }
    // Removed while still locked: no start takes them for a killed image's
    // in the moment between.
    if ((active_ || claimed_) && !keep) {
        if (active_) std::remove(growingName_.c_str());
        std::remove(journalName_.c_str());
        if (active_) {
            std::remove(pairName_.c_str());
            std::remove(recordName_.c_str());
        }
    }
    if (journalFd_ >= 0) {
        ::close(journalFd_);
        journalFd_ = -1;
    }
    if (pairFd_ >= 0) {
        ::close(pairFd_);
        pairFd_ = -1;
    }
    active_ = false;
    claimed_ = false;
    replace_ = false;
    growingName_.clear();
    file_ = nullptr;
    stxHeader_.reset();
}

bool NameGrownImage(const std::string& growing, const std::string& name, bool replace)
{
    if (replace) return std::rename(growing.c_str(), name.c_str()) == 0;
    // Never over a file another took the name with meanwhile.
    if (::renameat2(AT_FDCWD, growing.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot rename without replacing: a second name,
    // which no file standing there gives up, then the growing one goes.
    if (::link(growing.c_str(), name.c_str()) != 0) return false;
    std::remove(growing.c_str());
    return true;
}
