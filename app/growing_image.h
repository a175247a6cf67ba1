#pragma once
// The image file of every image kind while it grows, from the moment it is
// made to its end. A scan may run for hours, a stare or fast scan for
// minutes; if the program dies meanwhile (killed, crashed, power gone) what
// was read must stay usable. So the file is kept valid at every flush of
// lines:
//  - the file grows under its growing name beside its own (GrowingFileName:
//    "<image>.growing") and takes its own name only at its end, once its
//    header is the end's and its rows are padded to whole blocks (or at the
//    recovery of a killed image, once it is mended); while it grows, its
//    claimed journal keeps its name from every other image;
//  - a complete provisional header (0 lines) is written into the header
//    space before its journal's start record;
//  - each time lines reach the file the line count of the header (FITS
//    NAXIS2, ST-x Height) is brought up to date in place, and a FITS file
//    is padded to its whole block;
//  - the stamps of the lines go, before the lines themselves, to a stamp
//    journal beside the image ("<image>.tsf.journal": the raw time-stamp
//    file's four header lines, then one record "<line> <stamp>" per line,
//    so a damaged record costs its own line's stamp only; the time-stamp
//    window loads it). The end of the image writes the time-stamp files,
//    says so in the start record and then removes the journal; when they
//    cannot be written the journal stays.
//  - the image's settings at its start (its kind, line time, format, start
//    time and CCD temperature) go to a start record beside the journal
//    ("<image>.ini.journal", a settings file, with the program folder it
//    belongs to), written again once with the settings the read-out runs
//    with; a recovery writes the image's settings file and header from it.
// At the next start an image whose journal is still there is reported in
// the message log, its header mended when the kill fell between a flush's
// lines and its line count (ReportUnfinishedImage).
//
// Cost per line: none. Per flush: one journal append and one header write
// (80 bytes for FITS, the 2048-byte header for ST-x).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class FileHandle;
class TFileInfo;
class TSetting;
namespace core {
class TimeDate;
}

// The names of the journals beside an image: the stamp journal, the start
// record, and the name a damaged stamp journal is kept under once every
// stamp that reads right is recovered from it (the journal's name + ".damaged").
constexpr const char* kStampJournalSuffix = ".tsf.journal";
constexpr const char* kStartRecordSuffix = ".ini.journal";
constexpr const char* kDamagedJournalSuffix = ".damaged";
// The journal of a fast scan's second stamps (the read-out's end of each
// line), for its ".tsf.t2t" file: "RunStartDate=" and "RunStartTime=" of
// the run, then one line of stamp and second stamp per line.
constexpr const char* kPairJournalSuffix = ".tsf.t2t.journal";
constexpr const char* kRunStartDateKey = "RunStartDate";
constexpr const char* kRunStartTimeKey = "RunStartTime";
// The stamp journal's record of the lines in the image file: appended each
// time the header is about to count new lines ("LinesInFile=<n>"), so the
// line count a recovery takes is the lines written, the last record that
// reads right.
constexpr const char* kLinesInFileKey = "LinesInFile";
// All of them, as suffixes of the image's base name.
std::vector<std::string> JournalFileSuffixes();

// The stamp journal's name for an image: the raw time-stamp file's name
// (image name without extension + ".tsf") + ".journal".
std::string StampJournalName(const std::string& imageName);

// The second-stamp journal beside a stamp journal: "<image>.tsf.t2t.journal"
// for "<image>.tsf.journal".
std::string PairJournalOf(const std::string& journalName);

// The start record beside a stamp journal: "<image>.ini.journal" for
// "<image>.tsf.journal".
std::string StartRecordOfJournal(const std::string& journalName);

// The lock of an ended image's journal and start record, held by what
// writes the image's end: while it stands, no other program's start takes
// the image for a killed one (nor its name for a new one), and an end at
// once (a second signal) names the image. Given up when destroyed, so the
// end that owns it holds it past its last write of the image's files.
class TEndLock {
public:
    TEndLock() = default;
    ~TEndLock();
    TEndLock(TEndLock&& other) noexcept;
    TEndLock& operator=(TEndLock&& other) noexcept;
    TEndLock(const TEndLock&) = delete;
    TEndLock& operator=(const TEndLock&) = delete;

    bool Held() const { return journalFd_ >= 0; }
    // Every file of the image is written (header, settings and time-stamp
    // files, the second folder's copy): an end at once from now on leaves
    // nothing for the next start and no longer names the image so (the
    // ledger named it on stdout already). The journals stay locked until
    // the lock goes.
    void FilesWritten();

private:
    friend class TGrowingImage;
    void Release();
    int journalFd_ = -1;
    int recordFd_ = -1;
    int slot_ = -1;  // its place among those an end at once names
};

class TGrowingImage {
public:
    TGrowingImage();
    ~TGrowingImage();
    TGrowingImage(const TGrowingImage&) = delete;
    TGrowingImage& operator=(const TGrowingImage&) = delete;

    // Takes the names of the image `fileName` before anything of it is
    // written: its stamp journal is created where none is (an exclusive
    // create) and held locked from then on, and no other file of the
    // image's name may stand beside it (ImageNameTaken), so two programs
    // in one folder never begin images of one name. With `replace` (the
    // user agreed to replace the image of that name) a journal no writer
    // holds is taken over and the files there are left to the image's
    // create; one another program writes never is. Taken: the name is
    // another image's, nothing was made or removed. Failed: errno and
    // Error() say why.
    enum class Claim { Claimed, Taken, Failed };
    Claim ClaimNames(const std::string& fileName, bool replace);
    // True while the names of `fileName` are claimed (ClaimNames) and its
    // image not yet begun.
    bool HoldsClaim(const std::string& fileName) const;
    // Writes the provisional header of `header` with the settings copied in
    // (the settings hold the image's kind and 0 lines stored) into the `headerSpace` bytes at the start of the open `file` named
    // `fileName`, and begins the stamp journal (claimed before, else taken
    // over as ClaimNames with `replace` takes it) and the start record (the
    // settings as they are now). False (with the reason in Error()) when any
    // of them cannot be written.
    bool Begin(FileHandle& file, const std::string& fileName, int headerSpace, const TFileInfo& header,
               const TSetting& settings, int kindOfImage);
    // The start record again with the settings as the read-out runs with
    // them (what the image's start worked out after the file was made);
    // once per image, the first call only.
    bool RecordReadOutSettings(const TSetting& settings);
    // Appends the stamps from the last one journaled up to `stampCount`
    // (stamps of the clock's store), and as far as the clock holds second
    // stamps for them, the pairs to the second-stamp journal. False
    // (Error()) when they could not be written whole.
    bool JournalStamps(core::TimeDate& clock, int stampCount);
    // Puts `lines` as the header's line count into the file in place; a
    // FITS file is first padded with zeros to the whole block of its lines.
    bool SetLineCount(int lines);
    // `lines` whole lines are in the file now (counted in the header or
    // not yet): what an end at once keeps (BringGrowingImagesInStep).
    void LinesWritten(int lines);
    // The image has ended: the journal is closed, and removed unless `keep`
    // (also a journal only claimed); without `keep` a begun image's growing
    // file goes too (no image: it never takes its name).
    void Finish(bool keep);
    // The image has ended and its end writes the image's files from the
    // journal: the journal is closed and its lock handed to the end (see
    // TEndLock), which holds it until its last write.
    TEndLock FinishForEnd();

    bool Active() const { return active_; }
    const std::string& JournalName() const { return journalName_; }
    // The name the file grows under until its end names it ("" before Begin).
    const std::string& GrowingName() const { return growingName_; }
    // The user agreed to replace a file of the image's name.
    bool ReplacesFile() const { return replace_; }
    const std::string& Error() const { return error_; }

private:
    bool Fail(const std::string& what, int error);
    bool JournalPairs(core::TimeDate& clock, int stampCount);
    bool WriteRecord(const TSetting& settings);
    bool JournalLineCount(int lines);
    // Where the journal's last whole record ends, for an end at once.
    void PublishJournalEnd();

    int slot_ = -1;  // this image's place among those an end at once brings in step
    std::int64_t headerBytes_ = 0;
    std::int64_t rowBytes_ = 0;
    bool active_ = false;
    bool claimed_ = false;
    bool recordFinal_ = false;
    bool replace_ = false;
    bool fits_ = false;
    int kind_ = 1;
    FileHandle* file_ = nullptr;
    std::unique_ptr<TFileInfo> stxHeader_;  // the ST-x header, rewritten per flush
    std::string naxis2Card_;                // the FITS NAXIS2 card as written
    std::int64_t naxis2Offset_ = -1;
    int journalFd_ = -1;
    int journaled_ = 0;
    int linesJournaled_ = -1;
    std::int64_t journalBytes_ = 0;
    std::int64_t journalCountOffset_ = 0;
    int pairFd_ = -1;
    int pairsJournaled_ = 0;
    std::int64_t pairBytes_ = 0;
    std::string pairName_;
    std::string journalName_;
    std::string growingName_;
    std::string recordName_;
    std::string error_;
};

// Gives the whole image in `growing` (its growing name) its name `name`:
// a file standing under that name is replaced only with `replace` (the
// user agreed to replace it), else it keeps its name and the image its
// growing one. False (errno tells why) when the image was not named.
bool NameGrownImage(const std::string& growing, const std::string& name, bool replace);

// Called after each write of an image's file or journal that a kill may
// cut (a test ends the program there: the next start must recover it).
extern std::function<void()> GrowingImageStepDone;

// The end at once (a second signal, the watchdog): every image that grows,
// or whose end is writing its files, is named; every image that grows is
// cut back to the lines last reported whole (LinesWritten) and its stamp
// journal counts them (the next start finds the lines this end says it
// kept, never a row of padding as a line); a FITS file is padded with
// zeros to its whole block and its header counts them, so the file left
// passes as FITS whatever moment of a write the end fell on; its journals
// stay for the next start. One line per image goes to `fd` ("Tarvelo:
// <image> keeps N lines, ..."). Only async-signal-safe calls: made from a
// signal handler, on the thread that writes the images.
void BringGrowingImagesInStep(int fd);

// The empty file that marks the name of an image of all cameras while its
// set is taken ("" none): an end at once removes it, as the set's end
// would, so no empty file is left under an image's name.
void SetAtOnceMark(const std::string& path);

// The recovery of images a kill left, for the image ends that mark their steps.
#include "app/image_recovery.h"
