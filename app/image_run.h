#pragma once
// The pieces every image handler shares, the drift scan and the image
// kinds alike: the one-image-at-a-time token, the texts of a refused start,
// the driver controls sent when the window gives no hook, the script event
// of a step, and the cooler freeze and fan switch-off given back once on
// every way out.

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/image_hold.h"

class TSetting;
class TFileInfo;
class TTemperatureClass;
class TEscBreak;
struct TDriftScanHooks;
namespace core {
class TimeDate;
}

// The one image that may run at a time (every image kind takes it). Its
// every change tells the image hold (core/image_hold.h), which keeps the
// image's read-out free of work beside it.
// An image's own read-out thread may only take it: the token and the hold
// are given back by the main thread, at the image's end it hands over.
struct TImageInProgress {
    std::atomic<int> value{0};
    TImageInProgress& operator=(int v);
    operator int() const { return value.load(); }
};
extern TImageInProgress ImageInProgress;
// The text of a refused second start.
extern const char* const kImageRunningText;
extern const char* const kCheckSettingsFirstText;
extern const char* const kNoStampMemoryText;
// Why an image is not whole whose camera refused to start its exposure
// (its chip holds no exposure of the asked time; its header claims none).
extern const char* const kExposureNotStartedText;

// Takes the one-image-at-a-time token for the life of a handler. A live
// view (the fast focus: frames looked at, not stored, for as long as the
// observer focuses) takes it with `holdsWork` false: a second image is
// refused, but the program's other work is not held for it.
class TImageRunToken {
public:
    explicit TImageRunToken(bool holdsWork = true)
    {
        ImageInProgress.value = 1;
        if (holdsWork) core::SetImageBeingTaken(true);
    }
    ~TImageRunToken() { ImageInProgress = 0; }
    TImageRunToken(const TImageRunToken&) = delete;
    TImageRunToken& operator=(const TImageRunToken&) = delete;
};

// The read-out thread. `handler` (an image handler: its frame, read-out,
// end and series) runs on a thread of its own that never turns the event
// loop, so nothing the main thread does (a modal window, a device call, a
// slow disk, a handler that waits) holds a line. The caller returns at once:
// the main thread goes on serving the windows, the bus and the script,
// under the image hold's rules, and shows what the read-out hands over
// (platform/main_thread.h). Nothing waits for the read-out in a nested
// event loop.
//
// The image works on a copy of the settings and the header taken at its
// start (`imageSettings`, `imageHeader`: what the image objects are built
// on, and what Sett1 and FileInfo1 are on the read-out thread). A change
// made meanwhile, by any window, command or client, goes to the program's
// settings (`settings`) and applies from the next image. At the end the
// values the image itself set (the lines read, the last file, the start's
// temperature...) are carried into the program's settings, and its header
// becomes the program's header.
//
// `ended` runs on the main thread from its event loop once the image has
// ended and given back the camera, its settings and the one-image token,
// with why its read-out failed ("" it did not: a handler that threw; the
// notice says so too). It is the one place an image's caller learns of the
// end (the end box, the script's line, the bus answer).
//
// While it runs, the image owns the camera (platform/main_thread.h). Without
// an event loop on the calling thread (model tests) the handler runs at once
// on the calling thread, as does `ended` after it (a throw of the handler
// reaches the caller then, and `ended` does not run). True when the image
// runs on after the return.
//
// `started` (empty: none, the call returns at once) says when the image's
// start is over (its file's name chosen): the call returns only then, or
// once the handler has returned, so a script line knows whether an image
// started (its value, the file created last, is taken at the image's end). Meanwhile the main thread runs only the steps the read-out hands
// it (platform::RunImageHandedWork: its start questions and events), no
// turn of its event loop. A step that needs the event loop itself (the
// SNTP cycle asked for before the image) gets it only after this wait.
using ImageEndedFn = std::function<void(const std::string& readoutFailure)>;
bool RunImageReadout(TSetting& settings, TSetting& imageSettings, TFileInfo& header, TFileInfo& imageHeader,
                     const std::function<void()>& handler, ImageEndedFn ended = {},
                     const std::function<bool()>& started = {});
// Who waits for the end of an image that runs on after its start (a script
// line, a client's call): each is told once, at that end, with why its
// read-out failed ("" it did not).
class TImageEndWaiters {
public:
    void Add(ImageEndedFn ended) { waiters_.push_back(std::move(ended)); }
    void Tell(const std::string& readoutFailure);

private:
    std::vector<ImageEndedFn> waiters_;
};

// The read-out thread for an image that keeps its own settings snapshot and
// one-image token (the timed standard image, whose exposure may also end on
// a timer): `handler` runs on the thread on the image's settings and header
// (already its snapshot); `ended` runs afterwards on the main thread, from
// its event loop, once the camera is given back. False, and nothing
// started, without an event loop (the caller then runs the image on its own
// thread).
bool StartImageReadout(TSetting& imageSettings, TFileInfo& imageHeader, std::function<void()> handler,
                       ImageEndedFn ended);
// Waits for a started read-out's thread to have returned.
void JoinImageReadout();
// Tells the user that a read-out thread ended by `failure` (nothing when
// null); `what` names what was read ("image", "frame").
void NoticeReadoutFailure(const std::exception_ptr& failure, const char* what);
// The program ends: a started read-out is stopped, waited for, and its end
// run now.
void FinishStartedImageReadout();
// True while an image is read on its read-out thread.
bool ImageReadoutRunning();

// The imaging priority the Priority window's settings ask for, taken by
// every read-out thread at its start (an image's, a frame read's) on the
// settings of that start, and given back at its end: no image kind can
// miss it. Without a thread of its own (model tests) the image kinds take
// it themselves. Refusals (no right to raise) go to the handler set here,
// called on the read-out thread; the image runs all the same.
class TReadoutPriority {
public:
    TReadoutPriority();
    ~TReadoutPriority();
    TReadoutPriority(const TReadoutPriority&) = delete;
    TReadoutPriority& operator=(const TReadoutPriority&) = delete;

private:
    bool taken_ = false;
};
void SetReadoutPriorityRefused(std::function<void(const std::string&)> told);

// The copy of the settings and header an image works on: Take copies the
// program's into the image's; Give carries the image's own changes back
// (as RunImageReadout does at the end) and makes its header the program's.
// For an image that runs on the main thread (the timed standard image,
// whose exposure ends on a timer).
class TImageSnapshot {
public:
    TImageSnapshot() = default;
    ~TImageSnapshot();
    TImageSnapshot(const TImageSnapshot&) = delete;
    TImageSnapshot& operator=(const TImageSnapshot&) = delete;
    void Take(TSetting& settings, TSetting& imageSettings, TFileInfo& header, TFileInfo& imageHeader);
    // The settings alone (a read's own settings beside the main ones).
    void TakeSettings(TSetting& settings, TSetting& imageSettings);
    void Give();
    bool Taken() const { return start_ != nullptr; }

private:
    TSetting* settings_ = nullptr;
    TSetting* imageSettings_ = nullptr;
    TFileInfo* header_ = nullptr;
    TFileInfo* imageHeader_ = nullptr;
    std::unique_ptr<TSetting> start_;
};

// One turn of a wait inside an image (an exposure, a strip): the event
// loop's turn on the main thread, a short sleep on the read-out thread.
void ImageWaitTurn(const std::function<void()>& processMessages, core::TimeDate& clock);

// One turn of the event loop given by an image (its read-out's pump, its
// Esc watcher's poll, a guider beside it): what runs inside runs beside the
// image, under the image hold's rules. `withSockets` false keeps socket
// notifiers out (the Esc watcher's poll).
void ImageEventTurn(bool withSockets = true);

// Whether a stop ends the read-out of a stare's chip where it is: Esc and
// the stop buttons do; a stop by a signal reads the chip to its end, so the
// stare a signal ends is whole.
bool ChipReadStopped();

// True (after kImageRunningText, shown without waiting for its OK) when an
// image is already running, so a second start is refused.
bool ImageStartRefused();

// The settings guard: true when the settings were checked (or a script
// runs); otherwise `text` is shown, the settings window opened, false.
bool ImageSettingsChecked(const TDriftScanHooks& hooks, const char* text = kCheckSettingsFirstText);
// USB FIFO off through the window's hook, or straight to the driver.
void DisableImageFifo(const TDriftScanHooks& hooks);
// The Esc watcher armed for an image (none: nothing to arm).
void ArmImageEscWatcher(const TSetting& settings, TEscBreak* escBreak);

// The message of a failed image-file write: why, and the whole lines the
// file keeps.
std::string WriteFailureText(const std::string& reason, int linesStored);

// How far an image that is not whole got, as the line naming it says:
// "stopped at <lines in the file> of <lines to read> lines: <why>"
// (`toRead` < 0: no count was planned). The lines are those the file holds,
// whatever was read.
// Why a read-out stopped at a driver error: "driver error 8 (Receive
// timeout) at line 1481".
std::string DriverFaultText(int result, std::int64_t line);

std::string StoppedText(std::int64_t linesInFile, std::int64_t toRead, const std::string& fault);

// CC_SET_DRIVER_CONTROL and the fan switch sent straight to the driver
// (a driver error is shown).
void SendImageDriverControl(std::uint16_t control, std::uint32_t value);
void SetImageFan(std::uint16_t on);
// TDI mode through the window's hooks, or straight to the driver.
void SetImageTdi(const TDriftScanHooks& hooks, bool on);
// A script event through the window's hook, or core::RaiseScriptEvent.
void RaiseImageEvent(const TDriftScanHooks& hooks, const std::string& name);

// The cooler freeze and fan switch-off an image takes as the settings ask;
// Restore gives back only what was taken, once.
class TCoolerFanHold {
public:
    void Take(const TSetting& settings, TTemperatureClass* cooler, const TDriftScanHooks& hooks, bool freeze,
              bool fan);
    void Restore(TTemperatureClass* cooler, const TDriftScanHooks& hooks);

private:
    bool coolerFrozen_ = false;
    bool fanSwitchedOff_ = false;
};
