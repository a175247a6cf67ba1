#include "app/image_recovery.h"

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


#include "app/growing_image.h"
#include "app/recovered_files.h"
#include "app/stamp_journal_reader.h"
#include "app/start_record.h"

using namespace recovery;

namespace {


std::string LinesText(int lines) { return lines >= 0 ? core::FormatInt(lines) : std::string("unknown"); }

// The lines of the first `count` whose stamp the journal lost (`missing`
// of them), named as "lines a-b, c" counted from 0; "" none.
std::string LinesWithoutStamp(const StampJournal& journal, std::size_t count, int& missing)
{
    std::string ranges;
    missing = 0;
    const auto has = [&](std::size_t i) { return i < journal.stamps.size() && journal.stamps[i].has_value(); };
    for (std::size_t i = 0; i < count; ++i) {
        if (has(i)) continue;
        std::size_t last = i;
        while (last + 1 < count && !has(last + 1)) ++last;
        missing += static_cast<int>(last - i + 1);
        ranges += std::string(ranges.empty() ? "" : ", ") + std::to_string(i) +
                  (last > i ? "-" + std::to_string(last) : std::string());
        i = last;
    }
    return ranges;
}

void StepDone()
{
    if (RecoveryStepDone) RecoveryStepDone();
}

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
// its chosen folder: a camera's subfolder holds a file of its name, or the
// journal that claimed it.
bool MarksCameraImages(const std::string& path)
{
    namespace fs = std::filesystem;
    const fs::path file(path);
    for (const std::string& camera : CameraFolders(file.parent_path().string())) {
        std::error_code ec;
        const fs::path own = fs::path(camera) / file.filename();
        if (fs::exists(own, ec) || fs::exists(StampJournalName(own.string()), ec)) return true;
    }
    return false;
}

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
        add(fs::path(FullImageFolder(lastImage)).parent_path().string());
    if (Sett1)
        add(FullImageFolder(Sett1->InitialDir));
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

// The image a journal stands beside: the file of the same name with an
// image's extension, or first the file growing under that name before it
// took it (its name + kGrowingFileSuffix), which `growing` then names too.
std::string ImageOfJournal(const std::string& journal, std::string* growing = nullptr)
{
    namespace fs = std::filesystem;
    const std::string suffix = kStampJournalSuffix;
    const fs::path path(journal);
    const std::string name = path.filename().string();
    const std::string stem = name.substr(0, name.size() - suffix.size());
    const std::string growingSuffix = kGrowingFileSuffix;
    std::string named;
    std::error_code ec;
    for (auto it = fs::directory_iterator(path.parent_path(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        const std::string other = it->path().filename().string();
        if (other.size() <= stem.size() + 1 || other.compare(0, stem.size() + 1, stem + ".") != 0) continue;
        const std::string ext = other.substr(stem.size());
        if (IsGrowingFileName(ext) && IsImageExtension(ext.substr(0, ext.size() - growingSuffix.size()))) {
            if (growing != nullptr) *growing = it->path().string();
            return it->path().string();
        }
        if (named.empty() && IsImageExtension(ext)) named = it->path().string();
    }
    return named;
}

// True while an image (of this program or another running one) writes the
// journal, or its end holds it (a journal or the start record beside it).
// Opened without waiting: nothing under the name can hold the start.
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

std::string LeftCameraMark(const std::string& mark);

// The lines the header of `image` counts (-1 when it cannot be read).
int HeaderLines(const std::string& image)
{
    TFileInfo header;
    header.SetQuiet(1);
    header.FitsFileInfo.Quiet = 1;
    try {
        return header.ReadFileInfo(image) == 0 ? header.GetHeight() : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

// What a start says of an image whose program ended before its first line
// reached the file: its files and its start. The same whichever start of
// those a kill ended says it.
std::string NoLineText(const std::string& image, const std::string& journal, const std::string& start)
{
    return " Image not taken, the program ended before its first line was stored: " + image +
           (start.empty() ? std::string() : " (started " + start + ")") + " held no line; no image written: " +
           image + ", its time stamp journal " + journal + " and its start record " + StartRecordOfJournal(journal) +
           " removed; take the image again ";
}

// The files a cut save left half made beside an image: the time-stamp
// files' and the settings file's temporary files (and its backup's), the
// second stamps' journal and the start record's temporary file.
void RemovePartialFiles(const std::string& journal)
{
    const std::string suffix = kStampJournalSuffix;
    const std::string base = journal.substr(0, journal.size() - suffix.size());
    const std::string temp = kStampTempSuffix;
    for (const std::string& file : TimeStampFileSuffixes())
        if (file.size() > temp.size() && file.compare(file.size() - temp.size(), temp.size(), temp) == 0)
            std::remove((base + file).c_str());
    std::remove((base + kImageIniExtension + temp).c_str());
    std::remove((base + kImageIniExtension + ".bak" + temp).c_str());
    std::remove(PairJournalOf(journal).c_str());
    std::remove((StartRecordOfJournal(journal) + temp).c_str());
}

// An image that stored no line (its program ended before the first line
// reached the file) is no image: its file (`held`, under the image's name
// or its growing one; "" none left) is not kept as one. Its
// name and start go to the start record first (made for a journal of an
// older program that has none); then the mark of its set (an image of one
// camera of a set), the image file, the partial files beside it, the
// journal, and last the record go. A start ended at any of these steps
// leaves the next one to say the same and finish.
std::string RemoveImageWithoutLines(const std::string& journal, const std::string& image, const std::string& start,
                                    const std::string& held)
{
    namespace fs = std::filesystem;
    const std::string record = StartRecordOfJournal(journal);
    const std::string text = NoLineText(image, journal, start);
    if (RecordValue(journal, kNoLineImageKey).empty()) {
        const std::string marks =
            std::string(kNoLineStartKey) + "=" + start + "\r\n" + kNoLineImageKey + "=" + image + "\r\n";
        const bool marked =
            RegularFile(record) ? AppendText(record, marks) : core::WriteFileWhole(record, marks, kStampTempSuffix);
        if (!marked) {
            const std::string kept = " Image not taken, the program ended before its first line was stored: " +
                                     image + " held no line; its start record " + record +
                                     " cannot be written, nothing removed; remove " + image + " and " + journal + " ";
            core::WriteProgramMessage(kept);
            return kept;
        }
        StepDone();
    }
    // One camera's image of a set, in the set's numbered subfolder: the
    // empty file of the set's name beside the subfolders goes before the
    // last camera file that tells it for the set's mark.
    std::string said;
    const fs::path file(image);
    const std::string camera = file.parent_path().filename().string();
    if (!camera.empty() && camera.size() <= 4 && camera.find_first_not_of("0123456789") == std::string::npos) {
        const std::string mark = (file.parent_path().parent_path() / file.filename()).string();
        if (RegularFile(mark)) said = LeftCameraMark(mark);
        if (!said.empty()) {
            StepDone();
            core::WriteProgramMessage(said);
        }
    }
    std::error_code ec;
    if (!held.empty() && !fs::remove(held, ec) && ec) {
        const std::string kept = " Image not taken, the program ended before its first line was stored: " + image +
                                 " held no line and could not be removed: " + ec.message() + "; remove " + held +
                                 " and " + journal + " ";
        core::WriteProgramMessage(kept);
        return said + kept;
    }
    StepDone();
    RemovePartialFiles(journal);
    StepDone();
    std::remove(journal.c_str());
    StepDone();
    // Logged before the record goes: a start ended after that leaves
    // nothing for the next one to name.
    core::WriteProgramMessage(text);
    std::remove(record.c_str());
    StepDone();
    return said + text;
}

// One image whose journal was left: checked, its header mended, its
// time-stamp files and settings file written, the journal and start record

std::string RecoverImage(const std::string& journal, bool recover)
{
    // The image's name, and the file that holds it: its growing file until
    // it takes that name.
    std::string growing;
    std::string file = ImageOfJournal(journal, &growing);
    const std::string image =
        growing.empty() ? file : growing.substr(0, growing.size() - std::strlen(kGrowingFileSuffix));
    const std::int64_t journalBound = JournalByteBound(journal, file);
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
    if (const std::string noLine = RecordValue(journal, kNoLineImageKey);
        recover && !noLine.empty() &&
        (image.empty() || std::filesystem::path(image).filename() == std::filesystem::path(noLine).filename())) {
        // A start found the image holding no line and was ended while it
        // removed its files: this one finishes that.
        return RemoveImageWithoutLines(journal, noLine, RecordValue(journal, kNoLineStartKey), file);
    }
    if (recover && EndStampsWritten(journal)) {
        // The end wrote every file of the image and was ended as it removed
        // its journals: the files are the end's and stay as they are. Only
        // the copy to the second folder may be left to make.
        const std::unique_ptr<TSetting> ended = ReadStartRecord(journal);
        const std::string copy = ended && !file.empty() ? SecondFolderCopy(journal, file, *ended) : std::string();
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
    if ((file.empty() || (!growing.empty() && !record)) && stampCount == 0 && stamps.damaged == 0 &&
        stamps.unreadable.empty() && recover) {
        // Killed before the image began (its file not made, or growing
        // without the start record that follows its header): there is no
        // image and nothing was read.
        if (!growing.empty()) std::remove(growing.c_str());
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
    if (!file.empty() && !RegularFile(file)) reason = "it is not a regular file";
    if (!file.empty() && reason.empty()) reason = DisagreementWithJournal(file, record.get(), stampCount, scan);
    // Not whole yet: it keeps its growing name until its recovery names it.
    if (!reason.empty() && !growing.empty()) reason += " (it stays as " + growing + ")";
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
    if (!file.empty()) {
        TSilentBoxes silent;
        // A scan's stamps say how many lines its last flush wrote, unless
        // the journal lost some of them.
        // With the journal's count of the lines written, the stamps journaled
        // bound the lines a kind that stamps each line may hold beyond it.
        const bool colour = record && record->ColorCCD && record->ColorImage;
        const int stamped = std::max(stampCount, stamps.journaled);
        const int cap = !StampsEachLine(kind) ? -1 : scan && colour ? 2 * stamped : stamped;
        // A journal that has not counted the lines in the file yet (a fast
        // scan or speckle image killed after its first lines were written,
        // before their stamps were journaled) counted none: a line it holds
        // is kept only with its stamp.
        int bound = cap;
        int written = stamps.linesInFile;
        if (written < 0 && scan) bound = stamps.damaged == 0 ? stampCount : -1;
        if (written < 0 && !scan && cap >= 0) written = 0;
        mended = MendUnfinishedImage(file, bound, written);
        StepDone();
        // Killed before its first line reached the file: no image. (An end
        // that wrote its header keeps what it wrote; a damaged journal stays
        // for a person to judge.)
        if (recover && HeaderLines(file) == 0 && !EndHeaderWritten(journal) && stamps.damaged == 0 &&
            stamps.unreadable.empty())
            return RemoveImageWithoutLines(journal, image,
                                           record ? RecoveredStartText(*record, stamps.origin) : std::string(), file);
        // A header the end already wrote stays the end's.
        if (recover && record && !EndHeaderWritten(journal)) WriteRecordedHeader(image, *record, stamps.origin, file);
        StepDone();
        lines = HeaderLines(file);
    }
    // The stamps the files get: one per line the journal stamped, as far
    // as the image keeps them (a scan and a fast scan or speckle image
    // those of the lines in the file, the other kinds all).
    const std::size_t stamped = static_cast<std::size_t>(std::max(stampCount, stamps.journaled));
    std::size_t count = stamped;
    if (lines >= 0 && StampsEachLine(kind)) count = std::min(count, static_cast<std::size_t>(lines));
    // Every line of the journal that did not read right, named: a stamp's
    // line then has "missing" in the stamp files, in its place.
    int missing = 0;
    const std::string lost = LinesWithoutStamp(stamps, count, missing);
    const bool damagedJournal = stamps.damaged > 0 || !stamps.unreadable.empty() || missing > 0;
    std::string damage;
    if (stamps.damaged > 0 || missing > 0)
        damage += core::FormatInt(stamps.damaged) + " damaged lines of it passed by, " + core::FormatInt(missing) +
                  " lines without their stamp" + (missing > 0 ? " (counted from 0: " + lost + ")" : std::string());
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
    if (!growing.empty()) {
        // Whole now (its header counts the lines it holds, its rows fill
        // whole blocks): the file takes the image's name before anything
        // is written beside it. A file standing under that name keeps it,
        // unless the user agreed to replace it when the image began.
        if (!NameGrownImage(growing, image, RecordSays(journal, kReplacesFileKey))) {
            const std::string kept = text + "(it stays as " + growing + ", it could not take its name: " +
                                     std::strerror(errno != 0 ? errno : EIO) + "; journal kept) ";
            core::WriteProgramMessage(kept);
            return kept;
        }
        file = image;
        StepDone();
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
        bool isoWritten = false;
        safe = WriteStampFiles(raw, stamps, count, kind == 7, record ? record->NrOfDigitsSec : -1, isoWritten);
        StepDone();
        if (safe) written = "time stamps written to " + raw + (isoWritten ? " and " + raw + kIsoStampSuffix : "");
        // The end writes the second stamps' file whenever the clock took
        // second stamps (a fast scan's).
        if (safe && pairs.present > 0) {
            safe = WritePairFile(raw, pairs, stamps, count);
            StepDone();
            if (safe) written += " and " + raw + kPairStampSuffix;
        }
    }
    const std::string settingsFile = platform::ChangeFileExt(image, kImageIniExtension);
    if (safe && wantSettings && source && !FileExists(settingsFile)) {
        // The image's own settings at its start when recorded, else the
        // settings in use now; with the lines the file holds.
        safe = WriteRecoveredSettings(file, *source, stamps, lines, record != nullptr, exposureRecovered);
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
        const std::string copy = SecondFolderCopy(journal, file, *record);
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

// The mark of an image of all cameras (an empty file of the set's name in
// its chosen folder) whose program ended before the set's end removed it:
// no image, and no FITS file a reader accepts. Removed and named ("" when
// the set is being taken: its program holds the mark locked).
std::string LeftCameraMark(const std::string& mark)
{
    std::error_code ec;
    if (JournalInUse(mark) || std::filesystem::file_size(mark, ec) != 0 || ec) return "";
    const std::string folder = std::filesystem::path(mark).parent_path().string();
    const std::string name = std::filesystem::path(mark).filename().string();
    // A camera's image of the set not recovered (another program folder's,
    // whose start recovers it): the mark stays with it.
    for (const std::string& camera : CameraFolders(folder))
        if (std::filesystem::exists(StampJournalName((std::filesystem::path(camera) / name).string()), ec))
            return "";
    std::filesystem::remove(mark, ec);
    if (ec)
        return " Image of all cameras not finished: its mark " + mark +
               " (an empty file, no image) could not be removed: " + ec.message() + "; remove it ";
    return " Image of all cameras not finished: its mark " + mark +
           " (an empty file, no image) removed; each camera's image is " + folder + "/<camera>/" + name + " ";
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
    // Held by the end of its image (of this program or another one), which
    // removes it once the image's files are written.
    if (base == record && JournalInUse(record)) return "";
    const std::string folder = RecordedProgramFolder(journal);
    if (!folder.empty() && !platform::SameFolder(folder, platform::ProgramFolder())) return "";
    // A start removing the files of an image that held no line was ended
    // before the record, the last of them: named as that start named it.
    if (const std::string noLine = base == record ? RecordValue(journal, kNoLineImageKey) : std::string();
        !noLine.empty()) {
        const std::string start = RecordValue(journal, kNoLineStartKey);
        std::remove(record.c_str());
        return NoLineText(noLine, journal, start);
    }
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

std::string ReportUnfinishedImage()
{
    namespace fs = std::filesystem;
    const std::string suffix = kStampJournalSuffix;
    const std::string sideSuffix = kHeaderRewriteSuffix;
    const std::string recordSuffix = kStartRecordSuffix;
    const std::string recordTemp = recordSuffix + kStampTempSuffix;
    std::vector<std::string> journals, empty, sideCopies, records, strange, marks;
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
                     !fs::exists(StampJournalName(it->path().string()), typeError))
                (MarksCameraImages(it->path().string()) ? marks : empty).push_back(it->path().string());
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
        // The end of the image writes its header through the side copy
        // while it holds the image's journal: that rewrite is its own.
        if (JournalInUse(StampJournalName(side.substr(0, side.size() - sideSuffix.size())))) continue;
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
    std::sort(marks.begin(), marks.end());
    for (const std::string& mark : marks) {
        if (!recover) break;
        const std::string text = LeftCameraMark(mark);
        if (text.empty()) continue;
        StepDone();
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
