#pragma once
// The standard image: a timed (stare) exposure of the whole chip, light
// (shutter open) or dark (shutter closed), then the chip read line by line
// into the image file. The timed form returns to its caller during the
// exposure: in the program the read-out thread waits the exposure to its
// time and reads the chip (StartReadout); without it Timer4 ends it (fired
// 0.8 s plus the fraction of a second early, the rest waited on the program
// clock). Timer8 counts the seconds down. The synchronous form waits inside the handler, letting the event
// loop turn. Lines are not time-stamped; the clock times the exposure.
//
// The window's timers, labels and buttons are reached through
// TStandardWindowHooks; the model keeps the timers' state itself, so tests
// run the handlers without a window.
//
// Sound forms kept here: an END_READOUT error still gives back cooler and
// fan and the image is ended once (as stopped); a failed write ends the
// image as stopped with its whole lines; the read-out reads the chip's
// lines whatever their number; Esc during an exposure ends it now as a
// complete image (no wait for the rest of a long exposure).

#include <atomic>
#include <functional>
#include <string>

#include "app/image_kind.h"

struct TStandardWindowHooks {
    // Timer4 (exposure end) and Timer8 (countdown): on/off, the interval in
    // ms (negative: unchanged).
    std::function<void(const std::string& timer, bool on, int intervalMs)> SetTimer;
    // Timer10 (guiding): its state, and switching it (with Label23).
    std::function<bool()> GuidingTimerEnabled;
    std::function<void(bool on)> SetGuidingTimer;
    std::function<void(const std::string& label, const std::string& text)> SetLabel;
    std::function<void(const std::string& control, bool visible)> SetVisible;
    // The timed image (its series) has ended, its state released: whoever
    // waits for it hears it (the script line that started it). Empty: a
    // script line that started it goes on
    // (core::CurrentScriptHost().ContinueRunLoopLater()).
    std::function<void()> ContinueScript;
    // The control-image window: repaint, and its large count label.
    std::function<void()> RepaintControlImage;
    std::function<void(int taken)> ShowImageCount;
    // Runs the exposure's wait and the read-out (`readOut`) on the image's
    // read-out thread while the caller goes on; `ended` then runs on the
    // windows' thread. False (nothing started) when no thread can be
    // started; empty: the exposure ends on Timer4 on the calling thread.
    std::function<bool(std::function<void()> readOut, std::function<void()> ended)> StartReadout;
};

class TStandardImage : public TImageKind {
public:
    using TImageKind::TImageKind;

    // ---- the handlers ---------------------------------------------------------
    // "Take Standard Image" (menu), "Take Standard image" (button), script
    // TakeStandardImage.
    void TakeStandardImage1Click();
    // "Standard image - sync" and script TakeStandardImageSync.
    void TakeStandardImageSync();
    void Standardimagesync1Click() { TakeStandardImageSync(); }
    // Exposure end (Timer4) and countdown (Timer8).
    void Timer4Timer();
    void Timer8Timer();
    // "Stop Standard image" and the window's cancel button.
    void Button16Click();
    void Button29Click();
    // Esc of the main window: a running exposure ends now and the image is
    // read as complete. True when an exposure was running.
    bool EndExposureByEsc();

    // ---- the steps ----------------------------------------------------------------
    // 0 started, 1 not (no file).
    int StartStandardExposure();
    void FinishStandardImage();
    void ReadStandardImage();

    TStandardWindowHooks Window;
    std::atomic<int> StandardImageStop{0};
    // Timer4Enabled: the timed exposure runs (whether Timer4 or the read-out
    // thread ends it).
    std::atomic<bool> Timer4Enabled{false};
    std::atomic<bool> Timer8Enabled{false};
    int Timer4Interval = 110;
    // Hundredths of a second asked of START_EXPOSURE last (before the
    // driver layer raises them to its minimum).
    long LastExposureHundredths = 0;
    // An exposure (or its series) is running in the timed form.
    bool Running() const { return running_; }

private:
    // The start both forms share: refusals (an image running, settings
    // unchecked, not ready), then the run taken with the fan as asked.
    bool BeginRun();
    int StartExposureStep(bool timed);
    // The two halves of that step: the image's file (false: none), then the
    // start events (whose routines the exposure waits for where the read-out
    // thread raises them) and the exposure itself.
    bool OpenExposureFile();
    void BeginExposure(bool timed);
    void EndExposureAndRead(bool continueScript);
    // The exposure's end, the read of the chip and the next exposure of a
    // series; then, unless a series goes on, the run's end and the script.
    void ReadAfterExposure();
    void ImageOver(bool continueScript);
    // The timed form on the read-out thread: each exposure of the series
    // waited to its time (or its stop), then read.
    void ExposeAndReadOnThread();
    // The exposure's time is over (or it was stopped): its timers, the stop
    // buttons and the trace, whichever ends it.
    void ExposureTimeEnded();
    void EndRun();
    void SetTimer(const char* name, bool on, int intervalMs = -1);
    void Label(const char* name, const std::string& text);
    void Visible(const char* name, bool on);
    void ShutterLabel();
    bool running_ = false;
    std::atomic<bool> endNow_{false};
    // The timed exposure is waited and read on the read-out thread.
    std::atomic<bool> onThread_{false};
    bool seriesGoesOn_ = false;
    // The synchronous form runs: it waits for each exposure of its series
    // itself, untimed, and returns once the series has ended.
    bool syncRun_ = false;
    // The exposure's end lets the script line that started it go on.
    bool lineWaits_ = false;
    // The camera started the exposure asked for (else the header claims none).
    bool exposureStarted_ = true;
};
