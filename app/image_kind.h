#pragma once
// What every image kind beside the drift scan shares: the handler's frame
// (settings guard, readiness, cooler freeze and fan, Esc watcher, imaging
// priority, all given back on every way out), the image file with line
// writes that survive a full disk, the line display, the end of the image
// and the result message. Each kind (standard, sub-array, speckle, fast
// scan, sub frame) derives from TImageKind and adds only its own start,
// line loop and finish; the window reaches it through TDriftScanHooks as
// the drift scan does.
//
// Sound forms kept here for every kind:
//  - cooler, fan and priority come back on every way out, also after an
//    END_READOUT error;
//  - a failed write ends the image as stopped with the whole lines that
//    reached the file; the header and stamp files describe those lines;
//  - one image at a time (ImageInProgress), a second start is refused.

#include <atomic>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/drift_scan.h"
#include "app/image_run.h"
#include "driver/sbig_driver.h"

// After a failed write of `written` of `attempted` bytes at `offset` of a
// file whose pixel rows start at `header`, lines of `lineBytes` each: the
// offset where the file is cut, so only whole lines stand in it (and, for
// FITS, the lines reaching into the last partial block of 2880 bytes give
// their place to the padding the full disk has no room for).
std::int64_t WholeLinesEnd(std::int64_t header, std::int64_t offset, std::size_t written, std::size_t lineBytes,
                           bool fits);

// The line read-outs that read a single row per line (fast scan, fast
// search, fast focus) set the sub-array height to 1 and its exposure to 0;
// this gives both keys back on every way out.
class TKeepSubArrayKeys {
public:
    explicit TKeepSubArrayKeys(TSetting& s);
    ~TKeepSubArrayKeys();
    TKeepSubArrayKeys(const TKeepSubArrayKeys&) = delete;
    TKeepSubArrayKeys& operator=(const TKeepSubArrayKeys&) = delete;

private:
    TSetting& s_;
    std::int32_t height_;
    long double exposure_;
};

class TImageKind {
public:
    TImageKind(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo, TAcquisitionFrame& frame,
               TTimeStampFiles& timeStamps);
    virtual ~TImageKind() = default;
    TImageKind(const TImageKind&) = delete;
    TImageKind& operator=(const TImageKind&) = delete;

    // ---- what the kind uses (as TDriftScan) ----------------------------------
    TDriftScanHooks Hooks;
    TTemperatureClass* Cooler = nullptr;
    TEscBreak* EscBreak = nullptr;
    TPriority* Priority = nullptr;
    TViewLine* ViewLine = nullptr;
    TControlImage* ControlImage = nullptr;
    // The camera type for the file extension; the linked camera's when not set.
    int CameraType = -1;
    int DisplayHeight = 600;
    // Where the time of a line goes (the benchmark's cost split; as the
    // drift scan's): none, nothing is measured.
    TDriftScanProfile* Profile = nullptr;

    // ---- state ------------------------------------------------------------------
    std::array<std::uint16_t, 4100> LineBuffer{};
    // Counted by the read-out thread; the control image and the windows read it.
    std::atomic<std::int32_t> RunningLineCount{0};
    sbig::ReadoutLineParams ReadoutLineParams{};
    sbig::EndReadoutParams EndReadoutParams{};
    sbig::DumpLinesParams DumpLinesParams{};
    // Whole lines in the current image file.
    std::int32_t LinesInFile = 0;
    // The last result message (also while quiet).
    std::string LastResult;
    // Why the last image ended early ("" when it did not).
    std::string LastFault;
    // A stopped image's lines say how far it got ("stopped at 124 of 400
    // lines"); "" for an image read to its end.
    std::string StoppedAt;
    // Images ended since construction (each image is ended once).
    int ImagesEnded = 0;

    // The start routines of the image under way were met by a stop (see
    // RaiseStartEvents): no line of it is read.
    bool StoppedAtStart = false;
    // While the start routines run (read by the windows' thread: Esc then
    // stops the image, it does not end an exposure not yet begun).
    std::atomic<bool> InStartRoutines{false};

protected:
    // The settings guard: false after "Check Settings First" (the settings
    // window opened).
    bool SettingsGuard();
    // Readiness for `kind` (KindOfImage set first, so the check judges it).
    bool Ready(int kind);
    // Cooler freeze and fan off as the settings ask; RestoreCoolerAndFan
    // gives back only what was taken, once.
    void FreezeCoolerAndFan(bool freeze, bool fan);
    void RestoreCoolerAndFan();
    void ArmEscWatcher();
    void SetPriority();
    void RestorePriority();
    // The start of a handler's image run: cooler and fan as asked, the Esc
    // watcher armed, the imaging priority set.
    void TakeForImage(bool freeze, bool fan);
    // The end of a handler's image run: cooler, fan and priority given back
    // and the program clock free to set the system timer.
    void GiveBack();
    void DisableFifo();
    void EnableFifo();
    void SetTdi(bool on);
    void RaiseEvent(const std::string& name);
    // The start events of an image whose file OpenImageFile created:
    // "StartImage", then the kind's own `name`. A stop asked while their
    // routines ran (Esc, a signal, a client's ExitProgram) is the image's
    // end before it began: StoppedAtStart is set and no line of it is read.
    void RaiseStartEvents(const std::string& name);
    // Creates the image file and begins its journal; false when it was not
    // created.
    bool OpenImageFile();
    // The stamps and line count gathered so far, to the image's journal and
    // header: after writes of lines at most every kJournalSeconds, and
    // whenever `now`.
    void JournalImage(bool now);
    // The stamps taken so far, to the image's journal at once: before each
    // write of lines.
    void JournalStampsNow();
    // The start record again, with the settings as the read-out runs with
    // them; once per image.
    void RecordReadOut();
    static constexpr long double kJournalSeconds = 0.25L;
    int StampsToJournal();
    // Starts the control image and (unless -1) the line display with a
    // separator line; display_ says whether lines are drawn.
    void StartDisplay();
    void ViewLineNow();
    void Separator();
    // Clears the chip as every line read-out image does (a short exposure
    // ended at once); false when the camera refused to start it.
    bool ClearChip();
    // The start of a line read-out that may run in TDI mode (interline
    // cameras): display, read-out parameters, TDI on, chip cleared, the
    // chip's rows dumped, the first line read and dropped.
    void StartInterlineReadout();
    // One READOUT_LINE into LineBuffer; its result. The image's first read
    // (also one that is dropped) writes the read-out's settings to the
    // start record before it (RecordReadOut).
    short ReadLine();
    // A driver error at line `line`: shown with `context`, kept in LastFault
    // and the image stopped.
    void LineFault(short result, std::int64_t line, const std::string& context);
    // The stamped read of line `line` (stamp, read, each step marked); false
    // after a driver error (LineFault with `context`).
    bool ReadStampedLine(std::int64_t line, const std::string& context);
    // END_READOUT with its context text; false (StopFlag set) on an error.
    bool EndReadout(const std::string& context);
    // DUMP_LINES of `lines`; the result is reported with `context`.
    short Dump(int lines, const std::string& context);
    // Converts (FITS) and writes `lines` lines from `data` at the end of the
    // file. False after a failed write (reported, file cut to whole lines,
    // LinesInFile counts them, StopFlag set).
    bool WriteLines(std::uint16_t* data, int lines);
    std::size_t LineBytes() const { return lineBytes_; }
    // The end of the image (header, settings and stamp files) and a beep.
    // StoppedAt says by then how far an image that is not whole got.
    void EndTheImage();
    // The result message unless a script runs; kept in LastResult.
    void ShowResult(const std::string& text);
    void Status(const std::string& text);
    // A message of the read-out: shown at once, or kept while a read-out
    // runs on another thread (ShowDeferred shows them on the GUI thread).
    void Report(const std::string& text);
    void ShowDeferred();
    // X+ relay pulse of `hundredths` (ACTIVATE_RELAY); the driver's result.
    short ActivateRelayXPlus(int hundredths);
    bool deferMessages_ = false;
    // Adds the ticks since the last mark to `step` of Profile.
    void Mark(std::int64_t TDriftScanProfile::*step);
    void StartMarks();
    std::int64_t lastMark_ = 0;

    TSetting& Settings;
    core::TimeDate& Clock;
    TFileInfo& FileInfo;
    TAcquisitionFrame& Frame_;
    TTimeStampFiles& TimeStamps;
    bool display_ = false;

private:
    TCoolerFanHold coolerFan_;
    std::int64_t writeOffset_ = 0;
    std::size_t lineBytes_ = 0;
    bool journalFailed_ = false;
    bool readOutRecorded_ = true;  // until an image file is opened
    long double lastJournal_ = 0;
    std::vector<std::string> deferred_;
};
