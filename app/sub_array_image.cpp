#include "app/sub_array_image.h"

#include <algorithm>

#include "app/acquisition_frame.h"
#include "app/time_stamp_files.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "platform/main_thread.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"

void TSubArrayImage::TakeSubArrayImage1Click()
{
    if (ImageStartRefused()) return;
    if (!SettingsGuard()) return;
    {
        TImageRunToken token;
        DisableFifo();
        if (!Ready(5)) return;
        FreezeCoolerAndFan(false, true);
        Settings.AutoGrabNumberOfImagesAreTaken = 0;
        SetPriority();
        while (StartSubArrayImage()) {
        }
        GiveBack();
    }
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

bool TSubArrayImage::StartSubArrayImage()
{
    Settings.KindOfImage = 5;
    TimeStamps.KindOfImage = 5;
    TimeStamps.IsFastScan = 0;
    const int height = std::max(Settings.HeightSubArray, 1);
    const int rows = Settings.ReadoutRows;
    Shifts = rows / height + 8;
    Settings.NumberOfLinesToRead_SubArray = rows;
    const int cameraType = CameraType >= 0 ? CameraType : LinkCameraType;
    if (cameraType == 6 || cameraType == 8) {
        Shifts += rows / height;
        Settings.NumberOfLinesToRead_SubArray += rows;
    }
    // Two entries per shift and the start.
    const int entries = 2 * Shifts + 1;
    if (Clock.GetStampCapacity() < entries && Clock.SetStampCapacity(std::max(entries, Settings.MaxTimeStampData)) <= 0) {
        core::ShowMessage(kNoStampMemoryText);
        return false;
    }
    if (!OpenImageFile()) return false;
    // A stop asked while the start routine runs is this image's.
    core::StopFlag = 0;
    RaiseStartEvents("StartSubArrayImage");
    // Stopped while its start routine ran: no strip is exposed nor read,
    // and the image stamps none.
    if (StoppedAtStart) {
        Clock.SetLineCount(0);
        Clock.StampCount = 0;
        return FinishSubArrayImage(false);
    }
    StartDisplay();
    SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
    // A chip the camera did not clear holds more than the first strip's
    // exposure: the image is read all the same, and is not whole.
    if (!ClearChip()) LastFault = kExposureNotStartedText;
    ReadLine();  // dropped
    ViewLineNow();
    if (Settings.DarkOrLight == 1) SetShutter(sbig::kShutterOpen);
    if (Settings.DarkOrLight == 0) SetShutter(sbig::kShutterClose);

    RunningLineCount = 0;
    Clock.SetLineInterval(Settings.ExposureTimePerSubArray);
    Clock.StartRun();
    const long double t0 = Clock.GetCounterSeconds();
    int k = 0;
    // Each entry is the image's last stamp so far: the image's end time is
    // the last one's.
    Clock.MarkStampTime();
    auto entry = [&] {
        Clock.MarkStampTime();
        if (k < static_cast<int>(Clock.LineStamps.size()))
            Clock.LineStamps[static_cast<std::size_t>(k)] = static_cast<double>(Clock.GetLastStampTime() - t0);
    };
    // Entry 0 is the start of the first strip: 0 exactly.
    if (!Clock.LineStamps.empty()) Clock.LineStamps[0] = 0.0;
    // A stop from outside (a signal ending the session) ends the exposure
    // as the stare's Stop button does: no further shift, and the whole
    // sub-array with what it gathered is read and stored.
    bool stoppedExposure = false;
    for (int i = 0; i < Shifts; ++i) {
        // Each strip is exposed its time from the end of the shift before.
        if (!ExposeStrip(static_cast<long double>(Settings.ExposureTimePerSubArray))) {
            stoppedExposure = true;
            break;
        }
        k += 1;
        entry();
        Dump(height, " In StartSubArrayImage  ");
        k += 1;
        entry();
    }
    Clock.SetLineCount(k);
    // Pairs (2i, 2i+1) bracket the strips; the entry after the last shift
    // stays outside the stamps.
    Clock.StampCount = k;
    SetShutter(sbig::kShutterClose);
    Clock.WaitSeconds(0.1);
    if (stoppedExposure) core::StopFlag = 0;
    return FinishSubArrayImage(stoppedExposure);
}

bool TSubArrayImage::ExposeStrip(long double seconds)
{
    const long double start = Clock.GetCounterSeconds();
    exposed_ = seconds;
    if (!Hooks.ProcessMessages) {
        Clock.WaitSeconds(static_cast<double>(seconds));
        return core::StopFlag == 0;
    }
    // In slices, so the event loop takes a stop meanwhile; the last slice
    // ends the strip's time exactly.
    for (;;) {
        if (core::StopFlag != 0) {
            exposed_ = Clock.GetCounterSeconds() - start;
            return false;
        }
        const long double left = seconds - (Clock.GetCounterSeconds() - start);
        // Below a counter tick a wait passes no time.
        if (left <= 1e-7L) return true;
        // On the read-out thread the slices are the wait itself.
        Clock.WaitSeconds(static_cast<double>(std::min(left, 0.05L)));
        if (left > 0.05L && !platform::OnImageThread()) Hooks.ProcessMessages();
    }
}

void TSubArrayImage::ReadSubArray1()
{
    const int toRead = Settings.NumberOfLinesToRead_SubArray;
    for (;;) {
        RunningLineCount += 1;
        // A signal reads the chip to its end, as the stare's read does.
        if (RunningLineCount > toRead || ChipReadStopped() || StoppedAtStart) break;
        if (Settings.EnableBreak != 0 && Hooks.ProcessMessages) Hooks.ProcessMessages();
        const short result = ReadLine();
        if (result != 0) {
            LineFault(result, RunningLineCount, " In ReadSubArray1()  ");
            break;
        }
        ViewLineNow();
        if (!WriteLines(LineBuffer.data(), 1)) break;
    }
    if (Hooks.ProcessMessages) Hooks.ProcessMessages();
    Separator();
    EndReadout(" In readsubarray, End Readout  ");
    RestoreCoolerAndFan();
}

bool TSubArrayImage::FinishSubArrayImage(bool stoppedExposure)
{
    ReadSubArray1();
    // Complete or stopped, the image is ended once; a stop during the
    // exposure is handed on once the sub-array is stored.
    if (stoppedExposure) core::StopFlag = 1;
    const bool stopped = core::StopFlag != 0;
    Clock.UpdateLastStampStrings();
    Status(stopped ? "Stoped" : "Ready");
    Settings.NumberOfLines_AreRead_SubArray = LinesInFile;
    // A stop that still read the whole sub-array (in the exposure, or a
    // signal during the read) leaves it whole; one the read-out or the file
    // cut short is not.
    if (LinesInFile < Settings.NumberOfLinesToRead_SubArray || !LastFault.empty())
        StoppedAt = StoppedText(LinesInFile, Settings.NumberOfLinesToRead_SubArray, LastFault);
    // A stopped exposure's header and .ini give the time it really ran; the
    // setting itself stays what was asked for.
    const long double asked = Settings.ExposureTimePerSubArray;
    if (stoppedExposure) Settings.ExposureTimePerSubArray = exposed_;
    EndTheImage();
    Settings.ExposureTimePerSubArray = asked;
    RaiseEvent("EndSubArrayImage");
    const std::string lines = core::FormatInt(LinesInFile);
    if (stopped) {
        ShowResult(" Image stopped, " + lines + " Lines stored ");
        return false;
    }
    if (Settings.AutoGrabNumberOfImages == 1) {
        ShowResult("    Image complete " + lines + " Lines stored ");
        return false;
    }
    Settings.AutoGrabNumberOfImagesAreTaken += 1;
    return Settings.AutoGrabNumberOfImagesAreTaken < Settings.AutoGrabNumberOfImages;
}
