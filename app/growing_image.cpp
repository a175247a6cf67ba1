#include "app/growing_image.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/end_of_image.h"
#include "app/silent_boxes.h"
#include "app/time_stamp_files.h"
#include "core/message_log.h"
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

bool WriteAll(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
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

// The stamps a journal holds: its lines after the four header lines.
int JournalStampCount(const std::string& journal)
{
    std::ifstream in(journal, std::ios::binary);
    std::string line;
    int lines = 0;
    while (std::getline(in, line))
        if (line.find('=') == std::string::npos && !line.empty() && line != "\r") ++lines;
    return lines;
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
    journalFd_ = ::open(journalName_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    if (journalFd_ < 0) return Fail(" Can not create the time stamp journal " + journalName_, errno);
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
        text += "NumberOfLines=" + core::FormatInt(clock.GetStampCapacity()) + "\r\n";
        text += "KindOfImage=" + core::FormatInt(kind_) + "\r\n";
        text += "StampOrigin=" + clock.RunSecondsToIsoString(clock.GetStampOffset()) + "\r\n";
    }
    text.reserve(text.size() + static_cast<std::size_t>(last - journaled_) * 32);
    for (int i = journaled_; i < last; ++i) {
        text += FormatStampNumber(clock.LineStamps[static_cast<std::size_t>(i)], 12, 12, '.');
        text += "\r\n";
    }
    errno = 0;
    if (!WriteAll(journalFd_, text)) {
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

std::string ReportUnfinishedImage()
{
    const std::string image = ReadLastFileName();
    if (image.empty() || platform::IsNullDevice(image)) return "";
    const std::string path = platform::UserPath(image);
    const std::string journal = StampJournalName(path);
    if (!FileExists(journal)) return "";
    const int stamps = JournalStampCount(journal);
    int lines = -1;
    bool mended = false;
    if (FileExists(path)) {
        TSilentBoxes silent;
        mended = MendUnfinishedImage(path, stamps);
        TFileInfo header;
        header.SetQuiet(1);
        header.FitsFileInfo.Quiet = 1;
        if (header.ReadFileInfo(path) == 0) {
            try {
                lines = header.GetHeight();
            } catch (const std::exception&) {
                lines = -1;
            }
        }
    }
    const std::string text = " Image not finished, the program ended during its read-out: " + image + ", " +
                             (lines >= 0 ? core::FormatInt(lines) : std::string("unknown")) +
                             " lines in the file" + (mended ? " (its header now counts them)" : "") + ", " +
                             core::FormatInt(stamps) + " time stamps in " + journal + " ";
    core::WriteProgramMessage(text);
    return text;
}
