#include "app/growing_image.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

#include "app/end_of_image.h"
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

// The start record's own keys, after the settings: never in a user's file.
constexpr const char* kProgramFolderKey = "ProgramFolder";
constexpr const char* kReadOutRecordKey = "ReadOutRecord";
constexpr const char* kEndHeaderKey = "EndHeaderWritten";
constexpr const char* kEndStampsKey = "EndStampFilesWritten";
constexpr const char* kSecondCopyKey = "SecondFolderCopyMade";

// The chip's values the settings file does not keep (the camera gives them
// at each start) that the header and the checks of a recovery need: the
// start record keeps them beside the settings.
struct RecordedChipValue {
    const char* key;
    std::int32_t TSettingWorkingValues::*member;
};
constexpr RecordedChipValue kRecordedChipValues[] = {
    {"BinnedCCDRows", &TSettingWorkingValues::BinnedCCDRows},
    {"BinnedDumpExtra", &TSettingWorkingValues::BinnedDumpExtra},
    {"SelectedCCDRows", &TSettingWorkingValues::SelectedCCDRows},
    {"SelectedCCDDumpExtra", &TSettingWorkingValues::SelectedCCDDumpExtra},
    {"PartialTDI", &TSettingWorkingValues::PartialTDI},
};
constexpr const char* kReadoutRowsKey = "ReadoutRows";

std::vector<std::string> StartRecordOwnKeys()
{
    std::vector<std::string> keys = {kProgramFolderKey, kReadOutRecordKey, kEndHeaderKey, kEndStampsKey,
                                     kSecondCopyKey, kReadoutRowsKey};
    for (const RecordedChipValue& value : kRecordedChipValues) keys.push_back(value.key);
    return keys;
}
constexpr const char* kRunStartDateKey = "RunStartDate";
constexpr const char* kRunStartTimeKey = "RunStartTime";

// What an end at once needs of a FITS image that grows: filled in before
// its descriptor is published, read only by BringGrowingImagesInStep.
struct AtOnceImage {
    std::atomic<int> fd{-1};  // -1 free, -2 being filled
    std::int64_t headerBytes = 0;
    std::int64_t rowBytes = 0;
    std::int64_t naxis2Offset = 0;
    char card[kCard] = {};
    char path[4096] = {};
    std::atomic<int> lines{0};
};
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

bool AppendText(const std::string& path, const std::string& text)
{
    // Only a regular file, without waiting for anything else put there.
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return false;
    const int fd = core::OpenOwnFileToAppend(path);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return ::close(fd) == 0 && done == text.size();
}

std::string ReadLastFileName()
{
    const std::string path = platform::ProgramFile("set\\lastfile.ini");
    // Anything but a regular file there could hold the start: the one reader
    // reads nothing else.
    std::string bytes;
    if (core::ReadWholeFile(path, bytes) != core::FileRead::Read) return "";
    return bytes.substr(0, bytes.find('\0'));
}

} // namespace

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
    claimed_ = true;
    return Claim::Claimed;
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
    if (fits_ && rowBytes_ > 0 && headerBytes_ > 0 && (slot_ = ClaimAtOnceImage()) >= 0) {
        AtOnceImage& image = atOnceImages[slot_];
        image.headerBytes = headerBytes_;
        image.rowBytes = rowBytes_;
        image.naxis2Offset = naxis2Offset_;
        std::memcpy(image.card, naxis2Card_.data(), kCard);
        std::snprintf(image.path, sizeof image.path, "%s", path.c_str());
        image.lines = 0;
        image.fd = file.Fd();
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
    std::string own = std::string(kProgramFolderKey) + "=" + platform::ProgramFolder() + "\r\n";
    for (const RecordedChipValue& value : kRecordedChipValues)
        own += std::string(value.key) + "=" + core::FormatInt(settings.*value.member) + "\r\n";
    own += std::string(kReadoutRowsKey) + "=" + core::FormatInt(settings.ReadoutRows) + "\r\n";
    if (recordFinal_) own += std::string(kReadOutRecordKey) + "=1\r\n";
    std::remove(temp.c_str());
    if (record.SaveToFile(temp) == 0 || !AppendText(temp, own) ||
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
        journalCountOffset_ = static_cast<std::int64_t>(text.size()) + 14;
        text += "NumberOfLines=" + CountField(0) + "\r\n";
        text += "KindOfImage=" + core::FormatInt(kind_) + "\r\n";
        // To the microsecond, as the end writes it: the times a recovery
        // gives are the end's, not times cut to the display's decimals.
        text += "StampOrigin=" + clock.StampOriginIsoString() + "\r\n";
    }
    text.reserve(text.size() + static_cast<std::size_t>(last - journaled_) * 44);
    // Each record names the line it stamps: a record the disk damages costs
    // that line's stamp and never moves the others.
    for (int i = journaled_; i < last; ++i) {
        text += core::FormatInt(i) + " ";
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
    for (int i = pairsJournaled_; i < last; ++i) {
        text += core::FormatInt(i) + " " + FormatStampNumber(clock.LineStamps[static_cast<std::size_t>(i)], 12, 12, '.') +
                " " + FormatStampNumber(clock.ReadoutStamps[static_cast<std::size_t>(i)], 12, 12, '.') + "\r\n";
    }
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
        }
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

void TGrowingImage::LinesWritten(int lines)
{
    if (slot_ >= 0) atOnceImages[slot_].lines = std::max(lines, 0);
}

void BringGrowingImagesInStep(int out)
{
    static const char zeros[2880] = {};
    for (AtOnceImage& image : atOnceImages) {
        const int fd = image.fd.load();
        if (fd < 0) continue;
        const long long lines = image.lines.load();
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
        char number[24];
        const std::size_t digits = FormatCount(lines, number);
        std::memset(card + 10, ' ', 20);
        std::memcpy(card + 30 - digits, number, digits);
        [[maybe_unused]] const ssize_t put = ::pwrite(fd, card, kCard, static_cast<off_t>(image.naxis2Offset));
        const char* keeps = " keeps ";
        const char* rest = " lines; the next start finishes its side files\n";
        SayAll(out, "Tarvelo: ", 9);
        SayAll(out, image.path, std::strlen(image.path));
        SayAll(out, keeps, std::strlen(keeps));
        SayAll(out, number, digits);
        SayAll(out, rest, std::strlen(rest));
    }
}

void TGrowingImage::ReleaseLock()
{
    if (heldLockFd_ >= 0) {
        ::close(heldLockFd_);
        heldLockFd_ = -1;
    }
}

void TGrowingImage::Finish(bool keep, bool holdLock)
{
    ReleaseLock();
    if (slot_ >= 0) {
        atOnceImages[slot_].fd = -1;
        slot_ = -1;
    }
    // Removed while still locked: no start takes them for a killed image's
    // in the moment between.
    if ((active_ || claimed_) && !keep) {
        std::remove(journalName_.c_str());
        if (active_) {
            std::remove(pairName_.c_str());
            std::remove(recordName_.c_str());
        }
    }
    if (journalFd_ >= 0) {
        if (holdLock && keep)
            heldLockFd_ = journalFd_;
        else
            ::close(journalFd_);
        journalFd_ = -1;
    }
    if (pairFd_ >= 0) {
        ::close(pairFd_);
        pairFd_ = -1;
    }
    active_ = false;
    claimed_ = false;
    file_ = nullptr;
    stxHeader_.reset();
}

namespace {

// The header at the start of a FITS file's bytes: `visit` sees each card
// (with its offset) up to and with the END card; the header ends where the
// END card's block ends (-1 without an END card among the bytes).
std::int64_t VisitHeaderCards(const std::string& bytes,
                              const std::function<void(std::size_t, const std::string&)>& visit)
{
    for (std::size_t at = 0; at + kCard <= bytes.size(); at += kCard) {
        const std::string card = bytes.substr(at, kCard);
        visit(at, card);
        if (card.compare(0, 3, "END") == 0 && card.find_first_not_of(' ', 3) == std::string::npos)
            return static_cast<std::int64_t>((at / 2880 + 1) * 2880);
    }
    return -1;
}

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
    if (fileFor(lines) == size) whole = lines;
    if (stamps >= 0 && fileFor(stamps) == size) whole = stamps;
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

void StepDone()
{
    if (RecoveryStepDone) RecoveryStepDone();
}

constexpr long double kLongestStampSeconds = 100.0L * 366 * 86400;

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
};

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

bool IsoToJulianDay(const std::string& text, long double& jd, int& decimals);

// The words for a journal read only up to its bound, or not at all.
std::string UnreadText(const JournalLines& in, const std::string& path, std::int64_t bound)
{
    if (!in.Reason().empty()) return "the journal " + in.Reason() + "; ";
    if (!in.Stopped()) return "";
    const std::int64_t size = platform::RegularFileSize(path);
    return "the journal of " + std::to_string(size) + " bytes is larger than the " + std::to_string(bound) +
           " bytes the stamps of its image can fill, the rest was passed by; ";
}

StampJournal ReadStampJournal(const std::string& path, std::int64_t mostBytes)
{
    StampJournal journal;
    JournalLines in(path, mostBytes);
    std::string line, key, value;
    std::vector<std::pair<long long, long double>> records;
    // A journal of an older program: bare stamps, one per line in order.
    std::vector<long double> bare;
    int lines = 0;
    while (NextJournalRecord(in, line)) {
        lines += 1;
        if (HeaderRecord(line, {"Shiftime", "NumberOfLines", "KindOfImage", "StampOrigin"}, key, value)) {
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
        // Every line from the first has its record: no record names a line
        // beyond the journal's own lines.
        journal.stamps = PlaceOnLines(records, lines, journal.damaged);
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
    count = std::min(count, journal.stamps.size());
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
        if (!journal.stamps[i]) {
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

// The numbered subfolders (0, 1, ...) of `folder`, where the image of all
// cameras of a set keeps each camera's file.
std::vector<std::string> CameraFolders(const std::string& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> cameras;
    std::error_code ec;
    int seen = 0;
    // Bounded as the walk of the images folder is.
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator() && seen < 10000;
         it.increment(ec), ++seen) {
        const std::string name = it->path().filename().string();
        std::error_code typeError;
        if (!name.empty() && name.size() <= 4 && name.find_first_not_of("0123456789") == std::string::npos &&
            it->is_directory(typeError))
            cameras.push_back(it->path().string());
    }
    return cameras;
}

// True for the empty file that marks an image of all cameras of a set in
// its chosen folder: a camera's subfolder holds a file of its name.
bool MarksCameraImages(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path file(path);
    for (const std::string& camera : CameraFolders(file.parent_path().string())) {
        std::error_code ec;
        if (fs::exists(fs::path(camera) / file.filename(), ec)) return true;
    }
    return false;
}

// The second-stamp journal as read back: the run's start and the pairs of
// stamp and second stamp that read right, each on its line.
struct PairJournal {
    std::string date, time;
    LineValues<std::pair<long double, long double>> pairs;
    int present = 0;
    int damaged = 0;
};

PairJournal ReadPairJournal(const std::string& path, std::int64_t mostBytes)
{
    PairJournal journal;
    JournalLines in(path, mostBytes);
    std::string line, key, value;
    std::vector<std::pair<long long, std::pair<long double, long double>>> records;
    std::vector<std::pair<long double, long double>> bare;
    int lines = 0;
    while (NextJournalRecord(in, line)) {
        lines += 1;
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
        journal.pairs = PlaceOnLines(records, lines, journal.damaged);
    }
    journal.present = CountPresent(journal.pairs);
    // A pair journal beyond its bound is damage too: it is kept.
    if (!UnreadText(in, path, mostBytes).empty()) journal.damaged += 1;
    return journal;
}

// The second-stamp file as the end writes it (the run's start, then stamp
// and second stamp of each line) for the first `count` lines that have
// their pair (the end writes those the clock took, in order).
bool WritePairFile(const std::string& raw, const PairJournal& journal, std::size_t count)
{
    const TTimeStampSeparators separators = ReadTimeStampSeparators();
    const char dec = separators.Decimal;
    std::string time = journal.time;
    if (dec != '.') std::replace(time.begin(), time.end(), '.', dec);
    std::string text = journal.date + "\r\n" + time + "\r\n";
    count = std::min(count, journal.pairs.size());
    for (std::size_t i = 0; i < count; ++i) {
        if (!journal.pairs[i]) {
            text += std::string(kMissingStampText) + separators.Column + kMissingStampText + "\r\n";
            continue;
        }
        text += FormatStampNumber(journal.pairs[i]->first, 12, 12, dec) + separators.Column +
                FormatStampNumber(journal.pairs[i]->second, 12, 12, dec) + "\r\n";
    }
    return core::WriteFileWhole(raw + kPairStampSuffix, text, kStampTempSuffix);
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
    // The image of all cameras of a set puts each camera's file into a
    // numbered subfolder (0, 1, ...) of the folder chosen for it.
    const std::size_t chosen = folders.size();
    for (std::size_t i = 0; i < chosen; ++i)
        for (const std::string& camera : CameraFolders(folders[i])) add(camera);
    return folders;
}

// True for a regular file (symbolic links followed): a FIFO, device or
// folder under a journal's or image's name is never opened.
bool RegularFile(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The image a journal stands beside: the file of the same name with an
// image's extension.
std::string ImageOfJournal(const std::string& journal)
{
    namespace fs = std::filesystem;
    const std::string suffix = kStampJournalSuffix;
    const fs::path path(journal);
    const std::string name = path.filename().string();
    const std::string stem = name.substr(0, name.size() - suffix.size());
    std::error_code ec;
    for (auto it = fs::directory_iterator(path.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string other = it->path().filename().string();
        if (other.size() <= stem.size() + 1 || other.compare(0, stem.size() + 1, stem + ".") != 0) continue;
        if (IsImageExtension(other.substr(stem.size()))) return it->path().string();
    }
    return "";
}

// True while a scan (of this program or another running one) writes the
// journal. Opened without waiting: nothing under the name can hold the start.
bool JournalInUse(const std::string& journal)
{
    std::string reason;
    const int fd = platform::OpenFile(journal, O_RDONLY, &reason);
    // What is no regular file is no journal being written, nor one to read.
    if (fd < 0) return errno == EISDIR || errno == EINVAL;
    const bool inUse = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return inUse;
}

// The settings of the image at its start, from the record beside its
// journal; null when there is none to read.
std::string RecordValue(const std::string& journal, const char* key);

std::unique_ptr<TSetting> ReadStartRecord(const std::string& journal)
{
    const std::string path = StartRecordOfJournal(journal);
    if (!Sett1 || !RegularFile(path)) return nullptr;
    auto record = std::make_unique<TSetting>(*Sett1);
    TSilentBoxes silent;
    if (record->LoadFromFile(path) == 0) return nullptr;
    // The record's own keys stay out of the settings a recovery writes.
    for (const std::string& key : StartRecordOwnKeys()) record->SetKeyText(key, "");
    // The chip the image was taken with, not the one linked now (a record
    // of an older program keeps the values in use).
    for (const RecordedChipValue& value : kRecordedChipValues) {
        const std::string text = RecordValue(journal, value.key);
        if (!text.empty()) (*record).*value.member = core::TextToIntDef(text, (*record).*value.member);
    }
    const std::string rows = RecordValue(journal, kReadoutRowsKey);
    if (!rows.empty())
        record->ReadoutRows = static_cast<std::uint16_t>(std::clamp(core::TextToIntDef(rows, 0), 0, 65535));
    return record;
}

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

// The header of the recovered image with the start record's values for the
// lines the file holds (its exposure, line time, temperature; the record
// holds the line time its stamps give), as the end would have written
// them; the times of its start stay.
bool WriteRecordedHeader(const std::string& image, const TSetting& record, const std::string& origin)
{
    TSilentBoxes silent;
    TFileInfo header;
    header.SetQuiet(1);
    header.FitsFileInfo.Quiet = 1;
    try {
        if (header.ReadFileInfo(image) != 0) return false;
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
        // The cards the end writes for an image of these lines, not those
        // the provisional header of no lines had.
        header.FitsFileInfo.State = 1;
        return header.WriteFileInfo(image, 1) == 0;
    } catch (const std::exception&) {
        return false;
    }
}

std::string LinesText(int lines) { return lines >= 0 ? core::FormatInt(lines) : std::string("unknown"); }

// The image kinds that stamp every line they store (drift scans, partial
// TDI): their stamps say how many lines the file may hold.
bool StampsEveryLine(int kindOfImage) { return kindOfImage == 1 || kindOfImage == 10; }

// The value the start record beside `journal` holds for one of its own
// keys ("" when it holds none, or there is no record).
std::string RecordValue(const std::string& journal, const char* key)
{
    const std::string path = StartRecordOfJournal(journal);
    if (!RegularFile(path)) return "";
    core::FileInput in(path);
    std::string line;
    const std::string wanted = std::string(key) + "=";
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, wanted.size(), wanted) == 0) return line.substr(wanted.size());
    }
    return "";
}

// The program folder the start record names ("" for a record of an older
// program that did not name it).
std::string RecordedProgramFolder(const std::string& journal) { return RecordValue(journal, kProgramFolderKey); }

// True when the start record beside `journal` holds `key`=1.
bool RecordSays(const std::string& journal, const char* key) { return RecordValue(journal, key) == "1"; }

bool EndHeaderWritten(const std::string& journal) { return RecordSays(journal, kEndHeaderKey); }
bool EndStampsWritten(const std::string& journal) { return RecordSays(journal, kEndStampsKey); }

// The end of the image as the display clock of the start record tells it
// (the form of DateTimeStartImage), from the moment of the last stamp; the
// start when there is no stamp.
std::string RecoveredEndText(const TSetting& record, const StampJournal& journal)
{
    long double jd = 0;
    int decimals = 0;
    auto last = std::find_if(journal.stamps.rbegin(), journal.stamps.rend(), [](const auto& v) { return v.has_value(); });
    if (last == journal.stamps.rend() || !IsoToJulianDay(journal.origin, jd, decimals)) return record.DateTimeStartImage;
    jd += **last / 86400.0L + record.MinutesAheadUT / 1440.0L;
    int year = 0, month = 0, day = 0, hour = 0, minute = 0;
    long double seconds = 0;
    core::TimeUtility::CalendarOfJulianDay(jd, year, month, day, hour, minute, seconds);
    char text[40];
    std::snprintf(text, sizeof text, "%02d/%02d/%02dT%02d:%02d:%05.2f", month, day, year % 100, hour, minute,
                  std::floor(static_cast<double>(seconds) * 100) / 100);
    return text;
}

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

// The steps from each stamp of the journal to the next one's; a stamp a
// damaged record lost leaves out both steps it would have made.
std::vector<long double> JournalStampSteps(const StampJournal& journal)
{
    std::vector<long double> steps;
    for (std::size_t i = 1; i < journal.stamps.size(); ++i)
        if (journal.stamps[i] && journal.stamps[i - 1]) steps.push_back(*journal.stamps[i] - *journal.stamps[i - 1]);
    return steps;
}

// The image's settings file as its end writes it: the start record's
// settings (its camera and driver lines as they were, not those of the
// camera linked now) with the lines the file holds.
bool WriteRecoveredSettings(const std::string& image, const TSetting& source, const StampJournal& journal, int lines,
                            bool recorded, bool exposureRecovered)
{
    TSetting settings(source);
    SetRecoveredLineCounts(settings, lines);
    if (recorded) settings.DateTimeEndImage = RecoveredEndText(source, journal);
    settings.StampOrigin = RecoveredStampOrigin(source, journal.origin);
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
    std::string recoveredKeys = kRecoveredKeysLine;
    if (exposureRecovered) recoveredKeys.insert(recoveredKeys.size() - 2, ",ExposureTimeStandardImage_Is");
    return !text.empty() && core::WriteFileWhole(path, text + recoveredKeys, kStampTempSuffix);
}

// The most bytes a journal beside `image` can rightly hold. It holds at
// most one record per stamp the clock could take (the start record's stamp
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
// image's own night folder's name under PathTo.
std::string SecondFolderCopy(const std::string& journal, const std::string& image, const TSetting& record)
{
    if (record.CopyFiles == 0 || image.empty() || RecordSays(journal, kSecondCopyKey)) return "";
    const std::string night = std::filesystem::path(image).parent_path().filename().string();
    const std::string folder = SecondImageFolder(record, IsNightFolderName(night) ? night : std::string());
    std::string failure;
    if (CopyFileToFolder(folder, image, &failure) == 0)
        return "the copy to the second folder " + folder + " could not be made: " + failure;
    MarkSecondFolderCopyMade(journal);
    return "copied to the second folder " + folder;
}

// One image whose journal was left: checked, its header mended, its
// time-stamp files and settings file written, the journal and start record
// removed once they are safe (a damaged journal is kept under its own name).
std::string RecoverImage(const std::string& journal, bool recover)
{
    const std::string image = ImageOfJournal(journal);
    const std::int64_t journalBound = JournalByteBound(journal, image);
    const StampJournal stamps = ReadStampJournal(journal, journalBound);
    // The lines the journal stamps (a damaged record's line among them) and
    // the stamps that read right.
    const int stampCount = static_cast<int>(stamps.stamps.size());
    const int present = stamps.present;
    const std::string folder = RecordedProgramFolder(journal);
    if (!folder.empty() && !platform::SameFolder(folder, platform::ProgramFolder())) {
        // A copy of another program folder: its images are that folder's to
        // recover; nothing here is changed.
        const std::string text = " Image not finished, left alone: " + (image.empty() ? journal : image) +
                                 " belongs to the program folder " + folder + "; start the program there (--home " +
                                 folder + ") to recover it ";
        core::WriteProgramMessage(text);
        return text;
    }
    if (recover && EndStampsWritten(journal)) {
        // The end wrote every file of the image and was ended as it removed
        // its journals: the files are the end's and stay as they are. Only
        // the copy to the second folder may be left to make.
        const std::unique_ptr<TSetting> ended = ReadStartRecord(journal);
        const std::string copy = ended && !image.empty() ? SecondFolderCopy(journal, image, *ended) : std::string();
        std::remove(journal.c_str());
        std::remove(PairJournalOf(journal).c_str());
        std::remove(StartRecordOfJournal(journal).c_str());
        const std::string text = " Image ended, the program ended as it removed its journal: " +
                                 (image.empty() ? journal : image) + ", its files are the end's; " +
                                 (copy.empty() ? "" : copy + "; ") + journal + " removed ";
        core::WriteProgramMessage(text);
        return text;
    }
    const std::unique_ptr<TSetting> record = ReadStartRecord(journal);
    // A stare killed before its read-out never measured its exposure: the
    // record's measured exposure is the image before it's. The exposure set
    // stands in for it, named as recovered.
    const bool exposureRecovered = record && record->KindOfImage == 4 && !RecordSays(journal, kReadOutRecordKey);
    if (exposureRecovered) record->ExposureTimeStandardImage_Is = record->ExposureTimeStandardImage;
    // The header and the settings file get the line time the lines were
    // read at, as the end gives it, from the stamps the journal kept.
    if (record) TakeReadLineTime(*record, JournalStampSteps(stamps));
    // Journals without a record came only from drift scans.
    const int kind = record ? record->KindOfImage : 1;
    const bool scan = StampsEveryLine(kind);
    if (image.empty() && stampCount == 0 && stamps.damaged == 0 && stamps.unreadable.empty() && recover) {
        // Killed before the image file took its name: there is no image and
        // nothing was read.
        std::remove(journal.c_str());
        std::remove(PairJournalOf(journal).c_str());
        std::remove(StartRecordOfJournal(journal).c_str());
        const std::string text = " Image not taken, the program ended before its file was made: " + journal +
                                 " removed, nothing was read; take the image again ";
        core::WriteProgramMessage(text);
        return text;
    }
    const std::string named = image.empty() ? journal : image;
    // An image whose end wrote its header but not its time-stamp files (a
    // full disk) ended; only its side files are left to write.
    const std::string opening =
        EndHeaderWritten(journal)
            ? " Image ended, its time-stamp files could not be written then: " + named + ", "
            : " Image not finished, the program ended during its read-out: " + named + ", ";
    std::string reason;
    if (!image.empty() && !RegularFile(image)) reason = "it is not a regular file";
    if (!image.empty() && reason.empty()) reason = DisagreementWithJournal(image, record.get(), stampCount, scan);
    if (!reason.empty()) {
        // Nothing is changed: the journal and the file stay for a person to judge.
        const std::string text = opening + "not recovered, " + reason + "; " + core::FormatInt(present) +
                                 " time stamps kept in " + journal +
                                 "; look at the image, and remove the journal once its stamps are not needed ";
        core::WriteProgramMessage(text);
        return text;
    }
    int lines = -1;
    bool mended = false;
    if (!image.empty()) {
        TSilentBoxes silent;
        // A scan's stamps say how many lines its last flush wrote, unless
        // the journal lost some of them.
        mended = MendUnfinishedImage(image, scan && stamps.damaged == 0 ? stampCount : -1);
        StepDone();
        // A header the end already wrote stays the end's.
        if (recover && record && !EndHeaderWritten(journal)) WriteRecordedHeader(image, *record, stamps.origin);
        StepDone();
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
    // Every line of the journal that did not read right, named: a stamp's
    // line then has "missing" in the stamp files, in its place.
    const bool damagedJournal = stamps.damaged > 0 || !stamps.unreadable.empty();
    std::string damage;
    if (stamps.damaged > 0)
        damage += core::FormatInt(stamps.damaged) + " damaged lines of it passed by, " +
                  core::FormatInt(stampCount - present) + " lines without their stamp";
    if (!stamps.unreadable.empty()) {
        std::string unreadable = stamps.unreadable;
        unreadable.erase(unreadable.size() - 2);
        damage += std::string(damage.empty() ? "" : "; ") + unreadable;
    }
    if (!damage.empty()) damage = " (" + damage + ")";
    const std::string text = opening + LinesText(lines) + " lines in the file" +
                             (mended ? " (its header now counts them)" : "") + ", " + core::FormatInt(present) +
                             " time stamps in " + journal + damage + " ";
    // An image being taken keeps its journal; one that cannot be read keeps
    // its stamps where they are.
    if (lines < 0 || !recover) {
        core::WriteProgramMessage(text);
        return text;
    }
    const std::string raw = journal.substr(0, journal.size() - std::string(".journal").size());
    // What the end of the image writes: the stamp files when the settings
    // ask for them (never for a stare), the settings file likewise. A scan's
    // files hold the stamps of the lines stored; other kinds keep them all.
    const TSetting* source = record ? record.get() : Sett1;
    const bool wantStamps = kind != 4 && (!record || record->SaveAlwaysTimeStampData != 0);
    const bool wantSettings = !record || record->SaveAlwaysIniFile != 0;
    bool safe = true;
    std::string written;
    const std::string pairJournal = PairJournalOf(journal);
    const bool havePairs = RegularFile(pairJournal);
    PairJournal pairs;
    if (havePairs) pairs = ReadPairJournal(pairJournal, journalBound);
    if (wantStamps) {
        const std::size_t count = scan ? static_cast<std::size_t>(lines) : stamps.stamps.size();
        bool isoWritten = false;
        safe = WriteStampFiles(raw, stamps, count, kind == 7, record ? record->NrOfDigitsSec : -1, isoWritten);
        StepDone();
        if (safe) written = "time stamps written to " + raw + (isoWritten ? " and " + raw + kIsoStampSuffix : "");
        // The end writes the second stamps' file whenever the clock took
        // second stamps (a fast scan's).
        if (safe && pairs.present > 0) {
            safe = WritePairFile(raw, pairs, std::min(count, stamps.stamps.size()));
            StepDone();
            if (safe) written += " and " + raw + kPairStampSuffix;
        }
    }
    const std::string settingsFile = platform::ChangeFileExt(image, kImageIniExtension);
    if (safe && wantSettings && source && !FileExists(settingsFile)) {
        // The image's own settings at its start when recorded, else the
        // settings in use now; with the lines the file holds.
        safe = WriteRecoveredSettings(image, *source, stamps, lines, record != nullptr, exposureRecovered);
        StepDone();
        if (safe) written += std::string(written.empty() ? "" : ", ") + "settings to " + settingsFile;
    }
    if (safe && havePairs) {
        // The second stamps are in their file; a damaged journal of them
        // stays for a person to judge.
        const std::string keptPairs = pairJournal + kDamagedJournalSuffix;
        if (pairs.damaged == 0)
            std::remove(pairJournal.c_str());
        else if (std::rename(pairJournal.c_str(), keptPairs.c_str()) == 0)
            written += ", damaged journal of the second stamps kept as " + keptPairs + ": look at it before you remove it";
    }
    if (safe && record) {
        // The copy the end makes to the second folder, made now (the end
        // never came), or named when it cannot be.
        const std::string copy = SecondFolderCopy(journal, image, *record);
        if (!copy.empty()) written += std::string(written.empty() ? "" : ", ") + copy;
        StepDone();
    }
    const std::string kept = journal + kDamagedJournalSuffix;
    if (safe && damagedJournal && std::rename(journal.c_str(), kept.c_str()) == 0) {
        StepDone();
        // Every stamp that reads right is in the files; the journal itself
        // stays for a person to judge what the damaged lines held.
        std::remove(StartRecordOfJournal(journal).c_str());
        written += ", damaged journal kept as " + kept + ": look at it before you remove it";
    } else if (safe && !damagedJournal && std::remove(journal.c_str()) == 0) {
        StepDone();
        std::remove(StartRecordOfJournal(journal).c_str());
        std::remove((StartRecordOfJournal(journal) + kStampTempSuffix).c_str());
        written += ", journal removed";
    } else {
        written += std::string(written.empty() ? "" : ", ") + "journal kept";
    }
    core::WriteProgramMessage(text + "(" + written + ") ");
    return text + "(" + written + ") ";
}

// An image file left empty: the program ended right after it made the file,
// before its header (a scan's journal is made after the header).
std::string EmptyImageText(const std::string& image)
{
    return " Image not finished, the program ended as its file was made: " + image +
           " is empty (0 bytes), no lines and no time stamps; remove it and take the image again ";
}

// A start record found without its stamp journal: its image was recovered
// whole (the journal goes before the record) or never took its name; the
// record is removed and the image named ("" when the journal is there, or
// the record is another program folder's).
std::string OrphanStartRecord(const std::string& record)
{
    // The record, or the record being written (its temporary name).
    std::string base = record;
    if (base.size() > std::strlen(kStampTempSuffix) &&
        base.compare(base.size() - std::strlen(kStampTempSuffix), std::string::npos, kStampTempSuffix) == 0)
        base.erase(base.size() - std::strlen(kStampTempSuffix));
    const std::string suffix = kStartRecordSuffix;
    const std::string journal = base.substr(0, base.size() - suffix.size()) + kStampJournalSuffix;
    std::error_code ec;
    if (std::filesystem::exists(journal, ec) || ec) return "";
    // Gone meanwhile: the recovery of its journal in this start removed it.
    if (!RegularFile(record)) return "";
    const std::string folder = RecordedProgramFolder(journal);
    if (!folder.empty() && !platform::SameFolder(folder, platform::ProgramFolder())) return "";
    // The end's own record (its end wrote the image's files): nothing to say.
    const bool ended = base == record && (EndHeaderWritten(journal) || EndStampsWritten(journal));
    std::remove(record.c_str());
    // A record cut while it was written says nothing a start needs.
    if (base != record || ended) return "";
    const std::string image = ImageOfJournal(journal);
    if (image.empty())
        return " Image not taken, the program ended before its file was made: " + record +
               " removed, nothing was read; take the image again ";
    return " Image not finished, recovered by a start that ended before it named it: " + image +
           " (its start record " + record + " removed) ";
}

} // namespace

std::function<void()> RecoveryStepDone;

void MarkEndHeaderWritten(const std::string& journal)
{
    AppendText(StartRecordOfJournal(journal), std::string(kEndHeaderKey) + "=1\r\n");
}

void MarkEndStampFilesWritten(const std::string& journal)
{
    AppendText(StartRecordOfJournal(journal), std::string(kEndStampsKey) + "=1\r\n");
}

void MarkSecondFolderCopyMade(const std::string& journal)
{
    AppendText(StartRecordOfJournal(journal), std::string(kSecondCopyKey) + "=1\r\n");
}

std::string ReportUnfinishedImage()
{
    namespace fs = std::filesystem;
    const std::string suffix = kStampJournalSuffix;
    const std::string sideSuffix = kHeaderRewriteSuffix;
    const std::string recordSuffix = kStartRecordSuffix;
    const std::string recordTemp = recordSuffix + kStampTempSuffix;
    std::vector<std::string> journals, empty, sideCopies, records, strange;
    for (const std::string& folder : ImageFolders(ReadLastFileName())) {
        // An image's settings file whose save a kill cut off: the
        // temporary file no running save holds.
        core::ClearCutOffSaves(folder);
        std::error_code ec;
        for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
            std::error_code typeError;
            const std::string name = it->path().filename().string();
            // A FIFO, device or folder is no journal or image of this program;
            // one under a journal's name is named, never opened.
            if (!it->is_regular_file(typeError)) {
                if (name.size() > suffix.size() &&
                    name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                    strange.push_back(it->path().string());
                continue;
            }
            const auto dot = name.rfind('.');
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                journals.push_back(it->path().string());
            else if ((name.size() > recordSuffix.size() &&
                      name.compare(name.size() - recordSuffix.size(), recordSuffix.size(), recordSuffix) == 0) ||
                     (name.size() > recordTemp.size() &&
                      name.compare(name.size() - recordTemp.size(), recordTemp.size(), recordTemp) == 0))
                records.push_back(it->path().string());
            else if (name.size() > sideSuffix.size() &&
                     name.compare(name.size() - sideSuffix.size(), sideSuffix.size(), sideSuffix) == 0)
                sideCopies.push_back(it->path().string());
            else if (dot != std::string::npos && dot > 0 && IsImageExtension(name.substr(dot)) &&
                     it->file_size(typeError) == 0 && !typeError &&
                     !fs::exists(StampJournalName(it->path().string()), typeError) &&
                     !MarksCameraImages(it->path().string()))
                empty.push_back(it->path().string());
        }
    }
    std::sort(journals.begin(), journals.end());
    std::sort(empty.begin(), empty.end());
    std::sort(sideCopies.begin(), sideCopies.end());
    std::string report;
    // A scan running now writes its own journal: it is left to it.
    const bool recover = ImageInProgress == 0;
    // A header rewrite a kill may have cut is finished first: the recovery
    // of the image's journal reads that header.
    for (const std::string& side : sideCopies) {
        if (!recover) break;
        const std::string text = FinishHeaderRewrite(side, platform::ProgramFolder());
        StepDone();
        if (text.empty()) continue;
        core::WriteProgramMessage(text);
        report += text;
    }
    for (const std::string& journal : journals)
        if (!JournalInUse(journal)) report += RecoverImage(journal, recover);
    // A start record whose journal is gone: a start that recovered the
    // image was ended between removing the one and the other.
    for (const std::string& record : records) {
        if (!recover) break;
        const std::string text = OrphanStartRecord(record);
        if (text.empty()) continue;
        core::WriteProgramMessage(text);
        report += text;
    }
    std::sort(strange.begin(), strange.end());
    for (const std::string& journal : strange) {
        struct stat st {};
        const char* what = ::lstat(journal.c_str(), &st) == 0 ? platform::NotAFileReason(st.st_mode)
                                                               : "is not a regular file";
        const std::string text = " Time stamp journal " + journal + " " + what +
                                 ": nothing read from it, left as it is; remove it ";
        core::WriteProgramMessage(text);
        report += text;
    }
    for (const std::string& image : empty) {
        const std::string text = EmptyImageText(image);
        core::WriteProgramMessage(text);
        report += text;
    }
    // Named to the user as well, not only in the log: a box beside the main
    // window, or stderr when nobody watches.
    if (!report.empty()) core::ShowNotice(report);
    return report;
}
