/*
 * Runs a series of line-by-line camera read-outs. TakeFastScanImage1Click makes the checks, then
 * calls StartFastScanImage until it returns false; each call prepares one image, runs the line
 * loop in ReadFastScanImage, closes down in AfterFastScanLoop and ends in FinishFastScanImage. The
 * steps share core::StopFlag and the line counters in Settings. With ThreadTest set, the loop runs
 * on a second thread that is joined before the closing steps.
 */
#include "app/fast_scan_image.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <thread>

#include "app/acquisition_frame.h"
#include "app/esc_watcher.h"
#include "app/time_stamp_files.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "platform/main_thread.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "liveview/view_line.h"
#include "platform/priority.h"

namespace {

const char* const kThreadNote = "Using Threads, test only, first char in Observer Name is \"!\"  ";
const char* const kNoImageMemory =
    " Can not allocate memory to store the image in the RAM, change the settings, decrease the number of lines to, "
    "read, or store the image on the hard disk";

} // namespace

void TFastScanImage::TakeFastScanImage1Click()
{
    if (ImageStartRefused()) return;
    ThreadTest = !Settings.Observer.empty() && Settings.Observer[0] == '!' ? 1 : 0;
    if (ThreadTest != 0) core::ShowMessage(kThreadNote);
    DisableFifo();
    Settings.AutoGrabNumberOfImagesAreTaken = 0;
    if (!SettingsGuard()) return;
    {
        // The braces end the token's life before ScanEnded is called. The returns inside leave the
        // whole method, so a start refused here calls no ScanEnded.
        TImageRunToken token;
        if (!Ready(7)) return;
        // The strobe period divides the line number.
        if (Settings.StrobeFastScan != 0 && Settings.StrobeAtLineNr < 1) {
            const std::string text = " Strobe at line number is " + core::FormatInt(Settings.StrobeAtLineNr) +
                                     ", it must be at least 1, check Settings ";
            core::ShowMessage(text);
            return;
        }
        TakeForImage(true, true);
        // One TakeForImage and one GiveBack span the whole series; the body is empty because the
        // condition itself does a complete image.
        while (StartFastScanImage()) {
        }
        GiveBack();
    }
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

bool TFastScanImage::StartFastScanImage()
{
    Settings.KindOfImage = 7;
    TimeStamps.KindOfImage = 6;
    TimeStamps.IsFastScan = 1;
    if (!StampCapacity()) return false;
    TKeepSubArrayKeys keep(Settings);
    if (!OpenImageFile()) return false;
    // A stop left by an image before is none of this one's; one asked
    // while the start routine runs is.
    core::StopFlag = 0;
    RaiseStartEvents("StartFastScanImage");
    StartInterlineReadout();

    RunningLineCount = 0;
    SpeckleWaitLines = 0;
    SpeckleFrames = Settings.NumberOfLinesSpeckle;
    // A negative line count becomes 0, so -5 gives a loop that reads nothing; SpeckleFrames keeps
    // the setting unclamped.
    SpeckleCycleLines = std::max(Settings.NumberOfLinesSpeckle, 0);
    LinesToStore = SpeckleCycleLines;
    TimeStamps.ExtraLinesPerFrame = 0;
    TimeStamps.LinesPerFrame = 1;
    Settings.NumberOfLinesReadSpeckle = 0;
    const std::int64_t width = Settings.PlanetaryModePixelLength;
    bool next = false;
    // The cast comes before the sum and the product, so the size is reckoned in 64 bits: 1000
    // lines of 765 pixels ask for 1001 * 766 = 766766, a little above the 765000 pixels to be
    // stored.
    if (Settings.MemStore != 0 &&
        !EnsureBuffer((static_cast<std::int64_t>(Settings.NumberOfLinesSpeckle) + 1) * (width + 1), kNoImageMemory)) {
        // The image file is already open, so this path does its own closing instead of just
        // returning. `next` stays false, which also ends the series.
        core::StopFlag = 1;
        SetShutter(sbig::kShutterClose);
        EndReadout(" In ReadFastScanImage(), End Readout  ");
        EndSpeckleKind("EndFastScanImage");
    } else {
        if (display_) {
            RunningLineCount = 0;
            ViewLine->DrawSeparatorLine(253);
        }
        Clock.SetLineInterval(Settings.ReadOutTimeSpeckle);
        Clock.StartRun();
        if (Settings.StartIndicationPulse != 0) ActivateRelayXPlus(Settings.StartIndicationPulse);
        if (Settings.DarkOrLight == 1) SetShutter(sbig::kShutterOpen);
        if (Settings.DarkOrLight == 0) SetShutter(sbig::kShutterClose);
        Clock.SetLineTimingMode(Settings.NoErrorCompensationFastScan);
        if (ThreadTest != 0) {
            // The thread reads and stores only; everything after the join
            // runs here.
            ThreadPriorityRefusal.clear();
            threadDriverError_ = 0;
            deferMessages_ = true;
            const bool display = display_;
            display_ = false;
            // The reader works for the image as its read-out thread does:
            // the image's settings and header, the camera's owner.
            TSetting* settings = Sett1;
            TFileInfo* header = FileInfo1;
            const bool imageThread = platform::OnImageThread();
            std::thread reader([this, settings, header, imageThread, caller = core::TakeImageCaller()] {
                const core::TImageCallerScope callerOfTheImage(caller);
                Sett1 = settings;
                FileInfo1 = header;
                std::optional<platform::TImageThreadMark> mark;
                if (imageThread) mark.emplace();
                platform::Priorities& priorities = platform::CurrentPriorities();
                // A refusal does not stop the read. The fallback text keeps the string non-empty,
                // because the check after the join takes an empty one as success.
                if (!priorities.SetThreadPriority(platform::ThreadPriority::TimeCritical))
                    ThreadPriorityRefusal = priorities.LastError().empty() ? "time-critical priority refused"
                                                                           : priorities.LastError();
                ReadFastScanImage(true);
            });
            // The calling thread waits here through the whole read-out. The join also makes the
            // reader's plain writes to threadDriverError_ and ThreadPriorityRefusal visible
            // without a lock.
            reader.join();
            display_ = display;
            deferMessages_ = false;
            if (!ThreadPriorityRefusal.empty() && Hooks.PriorityRefused) Hooks.PriorityRefused(ThreadPriorityRefusal);
            if (threadDriverError_ != 0) ShowDriverErrorContext(threadDriverError_, " In ReadFastScanImage()  ");
            ShowDeferred();
            AfterFastScanLoop();
        } else {
            ReadFastScanImage(false);
            AfterFastScanLoop();
        }
        next = FinishFastScanImage();
    }
    if (Settings.Interline) SetTdi(false);
    return next;
}

// Each pass waits for the line's time, stamps, reads, stamps again, shows, stores and only then
// counts the line.
void TFastScanImage::ReadFastScanImage(bool threaded)
{
    const std::size_t width = static_cast<std::size_t>(Width());
    const bool memStore = Settings.MemStore != 0;
    // Checked again because this method can be called without the click's test; a 0 would divide
    // by zero in the loop.
    const bool strobe = Settings.StrobeFastScan != 0 && Settings.StrobeAtLineNr >= 1;
    // The message pump and the Esc check exclude each other: the pump needs EnableBreak non-zero,
    // the Esc check needs it 0, and the test thread uses neither.
    const bool pump = !threaded && Settings.EnableBreak != 0 && Settings.NoBreakAtFastScan == 0;
    StartMemoryFlushes();
    StartMarks();
    for (std::int64_t i = 0; i < SpeckleCycleLines; ++i) {
        if (core::StopFlag != 0) break;
        if (!threaded && Settings.EnableBreak == 0 && EscBreak != nullptr && EscBreak->Check() != 0) {
            core::StopFlag = 1;
            break;
        }
        // A wait the stop ended reads no further line.
        bool due = true;
        if (i == 0)
            for (int d = 0; d < Settings.StartDelay && due; ++d) due = Clock.WaitNextLine(0);
        if (strobe && (i <= Settings.StrobeLastLine || i >= Settings.StrobeAgainLine) &&
            i % Settings.StrobeAtLineNr == 0) {
            if (Settings.StrobeIndicationPulse != 0) ActivateRelayXPlus(Settings.StrobeIndicationPulse);
            for (int d = 0; d < Settings.StrobeWaitTimes && due; ++d) due = Clock.WaitNextLine(0);
        }
        if (pump && Hooks.ProcessMessages) Hooks.ProcessMessages();
        Mark(&TDriftScanProfile::Other);
        if (!due || !Clock.WaitNextLine(0)) {
            core::StopFlag = 1;
            break;
        }
        Clock.StampNow(2);
        Mark(&TDriftScanProfile::Stamp);
        const short result = ReadLine();
        Mark(&TDriftScanProfile::Read);
        Clock.StampNowSecondArray();
        Mark(&TDriftScanProfile::Stamp);
        if (result != 0) {
            if (threaded)
                threadDriverError_ = result;
            else
                ShowDriverErrorContext(result, " In ReadFastScanImage()  ");
            LastFault = DriverFaultText(result, i);
            core::StopFlag = 1;
            break;
        }
        ViewLineNow();
        Mark(&TDriftScanProfile::Display);
        if (memStore) {
            // The count has not gone up yet, so it is this line's index: with 3 lines stored and a
            // width of 765, the copy starts at pixel 2295 and takes 1530 bytes.
            const std::size_t at = static_cast<std::size_t>(Settings.NumberOfLinesReadSpeckle) * width;
            std::memcpy(SpeckleBuffer.get() + at, LineBuffer.data(), width * 2);
        } else if (!WriteLines(LineBuffer.data(), 1)) {
            // Leaves before the count goes up, so a line that failed to write is not counted.
            break;
        } else if (Frame_.Growing.Active()) {
            // Straight to disk, each line's stamp follows it into the journal
            // at once: a kill leaves no line without its stamp beyond the one
            // being written (a failed write is named by the next flush).
            Frame_.Growing.JournalStamps(Clock, StampsToJournal());
        }
        Settings.NumberOfLinesReadSpeckle += 1;
        RunningLineCount = Settings.NumberOfLinesReadSpeckle;
        if (memStore && !FlushMemory(false)) break;
        Mark(&TDriftScanProfile::Write);
        if (Profile != nullptr) ++Profile->Lines;
    }
}

// Runs on the calling thread however the loop ended, so a stopped image also gets its closing
// pulse, of the same setting as the one at the start.
void TFastScanImage::AfterFastScanLoop()
{
    Separator();
    if (Settings.StartIndicationPulse != 0) ActivateRelayXPlus(Settings.StartIndicationPulse);
    SetShutter(sbig::kShutterClose);
    EndReadout(" In ReadFastScanImage(), End Readout  ");
    RestoreCoolerAndFan();
}

// The result of EndSpeckleKind passes through StartFastScanImage to the loop in
// TakeFastScanImage1Click, where true starts another image.
bool TFastScanImage::FinishFastScanImage()
{
    WriteMemory();
    return EndSpeckleKind("EndFastScanImage");
}
