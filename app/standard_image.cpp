#include "app/standard_image.h"

#include <algorithm>
#include <cmath>

#include "app/acquisition_frame.h"
#include "app/esc_watcher.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"

namespace {

constexpr const char* kInProgress = " Standard image is in progress ";
constexpr const char* kTimer4Trace = "TForm_CCD_control::Timer4Timer(TObject *Sender)";
constexpr const char* kTimer8Trace = "TForm_CCD_control::Timer8Timer(TObject *Sender)";

// Timer4 fires 0.8 s before the exposure's whole seconds end (the program
// clock waits the rest); 1 ms when that would be negative.
int Timer4IntervalFor(long double exposure)
{
    const long double whole = std::trunc(std::clamp(exposure, 0.0L, 2.0e6L));
    const long double ms = whole * 1000.0L - 800.0L;
    return ms < 0 ? 1 : static_cast<int>(ms);
}

} // namespace

// ---- helpers of the window ----------------------------------------------------------

void TStandardImage::SetTimer(const char* name, bool on, int intervalMs)
{
    if (std::string(name) == "Timer4") {
        Timer4Enabled = on;
        if (intervalMs >= 0) Timer4Interval = intervalMs;
        // The read-out thread ends the exposure: the window's timer stays off.
        if (onThread_) return;
    } else if (std::string(name) == "Timer8") {
        Timer8Enabled = on;
    }
    if (Window.SetTimer) Window.SetTimer(name, on, intervalMs);
}

void TStandardImage::Label(const char* name, const std::string& text)
{
    if (Window.SetLabel) Window.SetLabel(name, text);
}

void TStandardImage::Visible(const char* name, bool on)
{
    if (Window.SetVisible) Window.SetVisible(name, on);
}

void TStandardImage::ShutterLabel() { Label("Label2", ShutterStateText(ShutterOpen)); }

void TStandardImage::EndRun()
{
    if (!running_) return;
    running_ = false;
    RestoreCoolerAndFan();
    ImageInProgress = 0;
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

bool TStandardImage::BeginRun()
{
    if (ImageStartRefused()) return false;
    if (!SettingsGuard()) return false;
    core::StopFlag = 0;
    StandardImageStop = 0;
    if (!Ready(4)) return false;
    ImageInProgress = 1;
    running_ = true;
    FreezeCoolerAndFan(false, true);
    Settings.AutoGrabNumberOfImagesAreTaken = 0;
    return true;
}

// ---- timed form -----------------------------------------------------------------------

void TStandardImage::TakeStandardImage1Click()
{
    if (!BeginRun()) return;
    onThread_ = static_cast<bool>(Window.StartReadout);
    // On the read-out thread the exposure begins there, after its start
    // routines have ended: a routine that waits holds the exposure, not
    // the line that waits for the image.
    if ((onThread_ ? (OpenExposureFile() ? 0 : 1) : StartStandardExposure()) != 0) {
        onThread_ = false;
        EndRun();
        return;
    }
    // A script line started it: that line runs until the image has ended,
    // whoever sent it (the command file, an automation client).
    lineWaits_ = core::CurrentScriptHost().LineRunning();
    ShutterLabel();
    Label("Label3", kInProgress);
    Visible("Button16", true);
    Visible("Button29", true);
    Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
    // The timed exposure is under way from here (its start routines
    // first). Nothing the windows' thread does meanwhile (a modal window, a
    // device call) may lengthen the exposure or hold the read-out.
    if (onThread_) Timer4Enabled = true;
    if (onThread_ && !Window.StartReadout(
                         [this] {
                             BeginExposure(true);
                             ExposeAndReadOnThread();
                         },
                         [this] { ImageOver(true); })) {
        onThread_ = false;
        BeginExposure(true);
    }
}

void TStandardImage::ExposeAndReadOnThread()
{
    do {
        for (;;) {
            if (StandardImageStop != 0 || endNow_ || StoppedAtStart) break;
            // A stop from outside (a signal) is the Stop button's: the whole
            // chip is read, and the stop handed on after the read-out.
            if (core::StopFlag != 0) {
                core::StopFlag = 0;
                StandardImageStop = 1;
                break;
            }
            const long double rest =
                Settings.ExposureTimeStandardImage - (Clock.GetCounterSeconds() - Clock.GetRunStart());
            if (rest <= 0) break;
            Clock.WaitSeconds(static_cast<double>(std::min(rest, 0.02L)));
        }
        ExposureTimeEnded();
        endNow_ = false;
        ReadAfterExposure();
    } while (seriesGoesOn_);
}

int TStandardImage::StartStandardExposure() { return StartExposureStep(true); }

int TStandardImage::StartExposureStep(bool timed)
{
    // The file stands under its name from here, its header this image's:
    // the exposure set stands for the one the read-out measures (what the
    // image before measured is none of this one's).
    Settings.ExposureTimeStandardImage_Is = Settings.ExposureTimeStandardImage;
    if (!OpenExposureFile()) return 1;
    BeginExposure(timed);
    return 0;
}

bool TStandardImage::OpenExposureFile()
{
    ArmEscWatcher();
    return OpenImageFile();
}

void TStandardImage::BeginExposure(bool timed)
{
    // A stop left by an image before is none of this one's; one asked
    // while the start routines run (Esc, a signal) is.
    core::StopFlag = 0;
    RaiseStartEvents("StartStandardImage");
    Settings.NumberOfLinesToRead_Standard = Settings.ReadoutRows;
    if (StoppedAtStart) {
        // No exposure starts; the image ends at once with no line read.
        exposureStarted_ = false;
        return;
    }
    SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
    if (timed) EnableFifo();
    RunningLineCount = 0;
    const long double exposure = Settings.ExposureTimeStandardImage;
    if (timed) Timer4Interval = Timer4IntervalFor(exposure);
    LastExposureHundredths = static_cast<long>(std::trunc(std::clamp(exposure * 100.0L, 0.0L, 4.0e9L)));
    // Any other DarkOrLight starts no exposure (the chip is read as it is).
    // A camera that refused to start the exposure leaves a chip that holds
    // no exposure of that length: the image is read all the same, and ends
    // as not whole, saying why.
    exposureStarted_ = true;
    if ((Settings.DarkOrLight == 1 || Settings.DarkOrLight == 0) &&
        !StartExposure(static_cast<uint32_t>(LastExposureHundredths),
                       Settings.DarkOrLight == 1 ? sbig::kShutterOpen : sbig::kShutterClose)) {
        exposureStarted_ = false;
        LastFault = kExposureNotStartedText;
    }
    Clock.StartRun();
    if (timed) SetTimer("Timer4", true, Timer4Interval);
    SetTimer("Timer8", true);
    ShutterLabel();
}

void TStandardImage::Timer8Timer()
{
    core::AddTimerTrace(kTimer8Trace, Clock.GetTimeStringHundredths());
    // A stop asked for from outside the window (a signal ending the
    // session) ends the exposure as its Stop button does: the chip is read
    // and the image stored, instead of the session waiting for the rest of
    // a long exposure.
    if (core::StopFlag != 0 && Timer4Enabled && StandardImageStop == 0) {
        // The stop is the Stop button's: the exposure ends and the whole
        // chip is read (a read-out that saw the flag would store no line).
        // The read-out hands the stop on afterwards.
        core::StopFlag = 0;
        Button16Click();
        return;
    }
    const long double left =
        Clock.GetRunStart() + Settings.ExposureTimeStandardImage - Clock.GetCounterSeconds();
    Label("Label4", core::FormatInt(static_cast<int>(std::trunc(std::max(left, -1.0e9L)))));
}

void TStandardImage::ExposureTimeEnded()
{
    core::AddTimerTrace(kTimer4Trace, Clock.GetTimeStringHundredths());
    SetTimer("Timer4", false);
    SetTimer("Timer8", false);
    Visible("Button16", false);
    Visible("Button29", false);
}

void TStandardImage::Timer4Timer()
{
    ExposureTimeEnded();
    if (StandardImageStop == 0 && !endNow_) {
        // The timer fired early on purpose: the exposure ends on the clock.
        const long double elapsed = Clock.GetCounterSeconds() - Clock.GetRunStart();
        const long double rest = Settings.ExposureTimeStandardImage - elapsed;
        if (rest > 0) Clock.WaitSeconds(static_cast<double>(rest));
    }
    endNow_ = false;
    EndExposureAndRead(true);
}

void TStandardImage::EndExposureAndRead(bool continueScript)
{
    ReadAfterExposure();
    ImageOver(continueScript);
}

void TStandardImage::ReadAfterExposure()
{
    Clock.MarkStampTime();
    // An exposure never begun (stopped in its start routines) has no end.
    if (!StoppedAtStart) EndExposure();
    Clock.UpdateLastStampStrings();
    // A refused exposure is no exposure: the header claims none.
    Settings.ExposureTimeStandardImage_Is = exposureStarted_ ? Clock.GetLastStampElapsed() : 0.0L;
    Label("Label4", "-");
    if (Settings.ViewControlImageNegative != -1) {
        StartDisplay();
        Separator();
    } else {
        display_ = false;
    }
    const bool guiding = Window.GuidingTimerEnabled && Window.GuidingTimerEnabled();
    if (guiding && Window.SetGuidingTimer) Window.SetGuidingTimer(false);

    FinishStandardImage();

    ShutterLabel();
    Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
    if (guiding) {
        if (Window.SetGuidingTimer) Window.SetGuidingTimer(true);
        // Guiding goes on with the shutter open.
        SetShutter(sbig::kShutterOpen);
        ShutterLabel();
    }
}

void TStandardImage::ImageOver(bool continueScript)
{
    // The script waits for the whole series. It goes on only once the image
    // is over and its state released, and from the event loop: run nested
    // in this handler, its next image would find this one still running.
    if (seriesGoesOn_) return;
    EndRun();
    onThread_ = false;
    const bool lineWaits = lineWaits_;
    lineWaits_ = false;
    if (!continueScript) return;
    // The window hears every timed stare's end (a line that waits for it
    // asked the window); without one, the waiting line goes on.
    if (Window.ContinueScript)
        Window.ContinueScript();
    else if (lineWaits)
        core::CurrentScriptHost().ContinueRunLoopLater();
}

// ---- read-out and finish ------------------------------------------------------------

void TStandardImage::ReadStandardImage()
{
    FreezeCoolerAndFan(true, false);
    const int toRead = Settings.NumberOfLinesToRead_Standard;
    // The count runs one past the lines read; every line of the chip is
    // read, whatever its number.
    for (;;) {
        RunningLineCount += 1;
        if (RunningLineCount > toRead || ChipReadStopped() || StoppedAtStart) break;
        if (Settings.EnableBreak == 0) {
            if (EscBreak != nullptr && EscBreak->Check() != 0) {
                core::StopFlag = 1;
                break;
            }
        } else if (Hooks.ProcessMessages) {
            Hooks.ProcessMessages();
        }
        const short result = ReadLine();
        if (result != 0) {
            LineFault(result, RunningLineCount, " In ReadStandardImage() ");
            break;
        }
        ViewLineNow();
        if (!WriteLines(LineBuffer.data(), 1)) break;
    }
    Separator();
    EndReadout(" In ReadStandardImage(), End Readout  ");
    // Cooler and fan come back whether or not the read-out ended cleanly.
    RestoreCoolerAndFan();
    if (core::StopFlag == 0) core::StopFlag = StandardImageStop.load();
}

void TStandardImage::FinishStandardImage()
{
    seriesGoesOn_ = false;
    ReadStandardImage();
    // Complete or stopped, the image is ended once; a complete read-out
    // whose end failed counts as stopped.
    const bool stopped = core::StopFlag != 0;
    const bool quiet = core::Quiet();
    Status(stopped ? "Stoped" : "Ready");
    Settings.NumberOfLines_AreRead_Standard = LinesInFile;
    // A stop of the exposure still reads the whole chip: that image is
    // whole. One the read-out or the file cut short is not.
    if (LinesInFile < Settings.NumberOfLinesToRead_Standard || !LastFault.empty())
        StoppedAt = StoppedText(LinesInFile, Settings.NumberOfLinesToRead_Standard, LastFault);
    EndTheImage();
    RaiseEvent("EndStandardImage");
    const std::string lines = core::FormatInt(LinesInFile);
    if (!stopped) {
        if (Settings.AutoGrabNumberOfImages == 1) {
            // One box says how the image ended (a " Ready " box before it
            // said nothing more and was too narrow for its own title).
            if (!quiet) {
                ShowResult("    Image complete " + lines + " Lines stored ");
            } else {
                LastResult = "    Image complete " + lines + " Lines stored ";
            }
        } else {
            Settings.AutoGrabNumberOfImagesAreTaken += 1;
            if (Settings.AutoGrabNumberOfImagesAreTaken < Settings.AutoGrabNumberOfImages) {
                // The next exposure of the series runs on Timer4 again; the
                // synchronous form waits for it itself.
                seriesGoesOn_ = StartExposureStep(!syncRun_) == 0;
                if (seriesGoesOn_) {
                    Label("Label3", kInProgress);
                    Visible("Button16", true);
                    Visible("Button29", true);
                }
            }
        }
    } else {
        const std::string text = "    Image stopped " + lines + " Lines stored ";
        if (!quiet) {
            ShowResult(text);
        } else {
            LastResult = text;
        }
    }
    if (Settings.AutoGrabNumberOfImagesAreTaken > 1 && Window.ShowImageCount)
        Window.ShowImageCount(Settings.AutoGrabNumberOfImagesAreTaken);
    if (Window.RepaintControlImage) Window.RepaintControlImage();
    if (!seriesGoesOn_) {
        Label("Label3", "-");
        Visible("Button16", false);
        Visible("Button29", false);
    }
}

// ---- stop, cancel, Esc ---------------------------------------------------------------

void TStandardImage::Button16Click()
{
    StandardImageStop = 1;
    if (Settings.KindOfImage == 4 && Timer4Enabled && !onThread_) Timer4Timer();
}

void TStandardImage::Button29Click()
{
    const int enableBreak = Settings.EnableBreak;
    // The read-out that follows lets the event loop turn instead of
    // watching for Esc.
    if (Settings.EnableBreak == 0 && EscBreak != nullptr && EscBreak->Enabled != 0) Settings.EnableBreak = 1;
    Button16Click();
    Settings.EnableBreak = enableBreak;
}

bool TStandardImage::EndExposureByEsc()
{
    if (Settings.KindOfImage != 4 || !Timer4Enabled || InStartRoutines) return false;
    core::StopFlag = 0;
    endNow_ = true;
    if (!onThread_) Timer4Timer();
    core::StopFlag = 0;
    return true;
}

// ---- synchronous form --------------------------------------------------------------

void TStandardImage::TakeStandardImageSync()
{
    if (!BeginRun()) return;
    if (StartExposureStep(false) != 0) {
        SetTimer("Timer8", false);
        EndRun();
        return;
    }
    // Each exposure of a series is waited for and read here: the line that
    // took the series ends with its last image, and no image of it runs
    // on after the line on a timer.
    struct SyncRun {
        bool& on;
        ~SyncRun() { on = false; }
    } syncRun{syncRun_};
    syncRun_ = true;
    do {
        Label("Label3", kInProgress);
        Visible("Button16", true);
        Visible("Button29", true);
        Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
        // A stop from outside (a signal) ends the wait as the Stop button does.
        while (StandardImageStop == 0 && core::StopFlag == 0 &&
               Clock.GetCounterSeconds() - Clock.GetRunStart() < Settings.ExposureTimeStandardImage)
            ImageWaitTurn(Hooks.ProcessMessages, Clock);
        SetTimer("Timer8", false);
        Visible("Button16", false);
        Visible("Button29", false);
        // A stop from outside is the Stop button's: the whole chip is read (a
        // read-out that saw the flag would store no line) and the stop handed
        // on afterwards.
        if (core::StopFlag != 0 && StandardImageStop == 0) {
            core::StopFlag = 0;
            StandardImageStop = 1;
        }
        EndExposureAndRead(false);
    } while (seriesGoesOn_);
}
