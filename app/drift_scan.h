#pragma once
// The drift scan and the partial-TDI image: the telescope stands still,
// the sky drifts along the chip's columns, and the camera is read out one
// line at a time at the drift rate; each line is stamped by the program
// clock, shown and appended to the image file.
//
// TDriftScan is the model the main window's handlers call. It runs the
// whole frame of the image (readiness, cooler, Esc watcher, priority, file,
// read-out, end of image, automatic series, result message) on the calling
// thread and reaches the window only through TDriftScanHooks, so it runs
// without a window in tests and benchmarks.
//
// Sound forms kept here:
//  - every way out restores the cooler regulation, the fan, the priority,
//    ReadLastLines and (partial TDI) StoreFirstLines;
//  - the images of a series follow one another in a loop, not nested;
//  - a driver error, a failed write or a stop ends the scan with every line
//    read so far in the file, the header and the time-stamp files written
//    for the lines stored (one stamp per stored line);
//  - a second image start while one runs is refused with a message;
//  - the file is valid at every flush of lines (TGrowingImage): a killed
//    program leaves the lines flushed, a header counting them and their
//    stamps in a journal beside the image.

#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/growing_image.h"
#include "app/image_run.h"
#include "driver/sbig_driver.h"

class TSetting;
class TFileInfo;
class TAcquisitionFrame;
class TTimeStampFiles;
class TTemperatureClass;
class TViewLine;
struct TControlImage;
class TEscBreak;
class TPriority;
namespace core {
class TimeDate;
}
namespace platform {
class Counter;
}

// The autoguider as the drift scan uses it (the guider plugs in here; no
// guider: the scan does not guide even with GuideDuringZivorOrod set).
class TDriftGuider {
public:
    virtual ~TDriftGuider() = default;
    virtual void StopGuideTimer() = 0;
    virtual void InitVariables() = 0;
    virtual void SearchGuideStar() = 0;
    virtual void InitGuiding() = 0;
    virtual void TakeSearchDarkFrames() = 0;
    virtual int SearchDarksTaken() const = 0;
    virtual void ShiftReferenceAndPulse() = 0;
    virtual void ShiftReference() = 0;
    virtual void GuideOnce() = 0;
    virtual long double GetGain() const = 0;
    virtual void SetGain(long double gain) = 0;
    // Row of the last star measurement (chip pixels) and the height of the
    // guider's sub-frame.
    virtual int StarYPx() const = 0;
    virtual int SubFrameHeight() const = 0;
};

// The SNTP window as the image steps use it (Parts of the time service
// plug in here; none: no SNTP step runs).
class TSntpImageLink {
public:
    virtual ~TSntpImageLink() = default;
    // Settings of the SNTP window.
    virtual bool TarveloSetTimer() const = 0;
    virtual bool TarveloCalibrateTimer() const = 0;
    virtual bool TarveloWriteOffsetFile() const = 0;
    virtual int TarveloWriteOffsetFileAtLine() const = 0;
    virtual double SecToDail() const = 0;
    // The calibrate flag as it stands (setting the clock before an image
    // keeps it unless the image asks to calibrate).
    virtual bool CalibrateFrq() const { return false; }
    // Call flags and their save and restore.
    virtual void SaveCallFlags() = 0;
    virtual void RestoreCallFlags() = 0;
    virtual void SetCallFlags(bool setTimer, bool calibrate, bool writeAtLine, bool writeOffsetFile) = 0;
    virtual void SetLineNumber(int line) = 0;
    // One cycle (not waited for) and its done flag; dialling ahead.
    virtual void GetTime() = 0;
    // The cycle a line asks for: its record goes to the image's offset
    // file, keyed to the line being read (LineRead) when it is measured.
    virtual void GetTimeAtLine(int line) = 0;
    // The line the scan reads now, told once a line.
    virtual void LineRead(int /*line*/) {}
    // The general offset file's flag as it stands: cycles no line asks for
    // keep writing there while an image runs.
    virtual bool WriteOffsetFile() const { return false; }
    virtual bool Done() const = 0;
    virtual void AutoConnect() = 0;
    virtual void CloseOffsetFile() = 0;
    virtual void SetOffsetFileName(const std::string& name) = 0;
    // Why the last cycle set no clock ("" when it set it).
    virtual std::string ClockSetProblem() const { return ""; }
};

// Where the drift scan reaches the main window. Every hook may be empty.
struct TDriftScanHooks {
    // One turn of the event loop (once per line when EnableBreak is set).
    std::function<void()> ProcessMessages;
    // Script events ("StartPartTDIImage" ...): raised when the event list
    // enables them. Empty: core::RaiseScriptEvent.
    std::function<void(const std::string&)> RunScriptEvent;
    // The window part of the control-image start (show, clear, labels);
    // the line display itself is TDriftScan::ViewLine.
    std::function<void()> StartControlImage;
    // The control image's status label ("Ready", "Stoped").
    std::function<void(const std::string&)> ImageStatus;
    // The cooler's status text (Label5).
    std::function<void(const std::string&)> CoolerStatus;
    // A priority refusal, for the status bar.
    std::function<void(const std::string&)> PriorityRefused;
    // Lines read of lines to read and seconds left, once per line.
    std::function<void(int read, int toRead, double secondsLeft)> Progress;
    std::function<void()> Beep;
    // The settings guard: opens the settings window (the handler stops).
    std::function<void()> OpenSettings;
    // Before every image: the chip's derived values (rows, binning, pixel
    // size) from the linked camera's information, so the header never
    // states another chip. Empty: the settings are taken as they stand.
    std::function<void(TSetting&)> DeriveChipValues;
    // Driver controls of the main window; empty: sent here directly.
    std::function<void()> DisableFifo;
    std::function<void()> EnableTdi;
    std::function<void()> DisableTdi;
    std::function<void()> FanOn;
    std::function<void()> FanOff;
    // Called when the scan (and its series) has ended, so the window can
    // carry out a close that was asked for meanwhile.
    std::function<void()> ScanEnded;
};

// Where the time of a line goes (the benchmark's cost split): each member
// adds the ticks of its step on `Counter` (the program's counter when
// none; a benchmark on the virtual counter gives a real one). Stamp is the
// line's wait and its stamp, Journal the stamps and records written before
// a piece of lines, Write the lines' own write, Post what is handed to the
// windows (the line display has its own member).
struct TDriftScanProfile {
    std::int64_t Read = 0, Stamp = 0, Convert = 0, Write = 0, Display = 0, Other = 0;
    std::int64_t Journal = 0, Post = 0;
    std::int64_t Lines = 0;
    // The drift scan's loop keeps, besides the sums, the most one line
    // spent in each step: a single late line shows which step held it.
    struct Steps {
        std::int64_t Read = 0, Stamp = 0, Convert = 0, Write = 0, Display = 0, Other = 0, Journal = 0, Post = 0;
    } Most;
    platform::Counter* Counter = nullptr;
};

// The extension of the SNTP offset file kept beside an image.
constexpr const char* kOffsetFileExtension = ".off";

class TDriftScan {
public:
    TDriftScan(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo, TAcquisitionFrame& frame,
               TTimeStampFiles& timeStamps);

    // ---- the handlers ------------------------------------------------------
    // "Take drift scan Image" (button, menu, script "TakeZivorOrodImage").
    void TakeZivorOrodImage_Button6Click();
    // "Take partial TDI image" (menu, script "TakePartialTDIImage").
    void TakepartialTDIimage1Click();

    // ---- the steps (public for the tests) -----------------------------------
    // Start sequence and read-out of one image and the rest of its series.
    void StartZivorOrodImage();
    // The SNTP steps around an image (the acquisition frame's hooks).
    void SNTPBeforeImage();
    void SNTPImageOffsetFile(const std::string& imageName);
    void SNTPAfterImage();
    // The result message (not while quiet).
    // `stopped`: the lines read are told of those the scan was to read.
    void ShowImageResult(const std::string& text, bool stopped = false);

    // ---- what the scan uses ---------------------------------------------------
    TDriftScanHooks Hooks;
    TTemperatureClass* Cooler = nullptr;     // none: no freeze
    TEscBreak* EscBreak = nullptr;           // none: no Esc without break
    TPriority* Priority = nullptr;           // none: Priority1 (or nothing)
    // The line display and the bitmaps it draws into (both or none).
    TViewLine* ViewLine = nullptr;
    TControlImage* ControlImage = nullptr;
    TDriftGuider* Guider = nullptr;
    TSntpImageLink* Sntp = nullptr;
    TDriftScanProfile* Profile = nullptr;
    // The camera type for the file extension; the linked camera's when
    // not set.
    int CameraType = -1;
    // The control image's height for the line display.
    int DisplayHeight = 600;

    // ---- state -------------------------------------------------------------------
    std::array<std::uint16_t, 4100> LineBuffer{};
    // Counted by the read-out thread; the control image and the windows read it.
    std::atomic<std::int32_t> RunningLineCount{0};
    int StopReported = 0;
    int SavedLinesToRead = 0;
    int DialLeadLines = 0;
    sbig::ReadoutLineParams ReadoutLineParams{};
    sbig::EndReadoutParams EndReadoutParams{};
    sbig::DumpLinesParams DumpLinesParams{};
    // The last result message (also while quiet).
    std::string LastResult;
    // Why the last image's loop ended early ("" when it did not).
    std::string LastFault;
    // A stopped image says how far it got ("stopped at 124 of 400 lines");
    // "" for an image read to its end.
    std::string StoppedAt;
    // Why the program clock was not set before the first line when the
    // SNTP settings asked for it ("" when set, or not asked for).
    std::string ClockNotSet;

private:
    enum class Outcome { Next, Done };
    void Frame();
    Outcome RunOneImage();
    Outcome FinishZivorOrodImage();
    void readline1();
    void ReadLine(int index);
    void GatherLine(bool fits);
    bool StoreLine();
    bool FlushLines();
    // The profile clock of the line being read (none: not profiled).
    class LineClock;
    LineClock* lineClock_ = nullptr;
    // The profile's last reading of its counter: a line's steps count from
    // where the line before stopped counting.
    std::int64_t profileMark_ = 0;
    bool WriteFailed(std::size_t written, int error, const std::string& what);
    int StampsOfStoredLines() const;
    void GuidingRounds();
    void GuideStep();
    void SntpLineStep();
    // Waits for the answer to a request asked at a line of this image.
    void AwaitLineCycle();
    void EndTheImage(bool stopped);
    // Why the line time asked for is one the camera cannot read, before a
    // file is made ("" when it can, or its driver cannot tell).
    std::string LineTimeRefusal();
    Outcome AfterEnd(bool stopped);
    void Dump(int lines, const std::string& context);
    int LinesToRead() const;

    TSetting& Settings;
    core::TimeDate& Clock;
    TFileInfo& FileInfo;
    TAcquisitionFrame& Frame_;
    TTimeStampFiles& TimeStamps;

    int N_ = 0;                 // lines to read in the current phase
    std::int64_t writeOffset_ = 0;
    int stampedStored_ = 0;     // lines stored while lines were stamped
    bool lastLinesPhase_ = false;
    TCoolerFanHold coolerFan_;
    bool fileFailed_ = false;
    std::size_t lineBytes_ = 0;   // bytes of one stored line, fixed per image
    bool sntpFlagsSaved_ = false; // the SNTP window's flags wait to be restored
    bool lineCycleAsked_ = false; // a line's request may still await its answer
    bool display_ = false;
    // The SNTP requests at lines, as the SNTP window asked at the start.
    bool sntpAtLines_ = false;
    int sntpEveryLines_ = 0;
    // Lines stored but not yet written (see StoreLine).
    static constexpr std::size_t kWriteChunkBytes = 1024 * 1024;
    std::vector<std::uint8_t> pending_;
    std::size_t pendingBytes_ = 0;
    int pendingLines_ = 0;
    long double lastFlush_ = 0;
    // Disk blocks are taken for several flushes at once (at most
    // kReserveAheadBytes, never more than the image's lines still to come
    // need): taking them costs the system about as much for 8 MB as for 1.
    // The file's end at the image's end gives back what no line filled.
    static constexpr std::int64_t kReserveAheadBytes = 8 * 1024 * 1024;
    std::int64_t reservedEnd_ = 0;
    void ReserveBlocks(std::size_t toWrite);
    // The file kept valid while it grows (provisional header, line count,
    // stamp journal) and the end of its last whole FITS block.
    std::int64_t paddedEnd_ = 0;
};
