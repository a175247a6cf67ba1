/*
 * Takes an image as a run of short exposures of one band of the chip, each appended to the same
 * image file. The click and TakeSubFrameImage do the checks, StartSubFrameImage opens the file and
 * prepares camera and clock, ReadSubFrames exposes and reads, and FinishSubFrameImage turns what
 * was stored into the result. core::StopFlag carries a stop from one step to the next, and
 * LinesInFile is the count the stored lines are reported from.
 */
#include "app/sub_frame_image.h"

#include <algorithm>

#include "app/acquisition_frame.h"
#include "app/esc_watcher.h"
#include "app/time_stamp_files.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"

namespace {

const char* const kCheckSettingsSubFrame = "   Check Settings First     \n\n then start image again \n ";
const char* const kFocusNote = "\n\n CheckBox \" Focus \" is checked, image is not stored !!!\n";

} // namespace

void TSubFrameImage::Takesubframeimage1Click()
{
    // No driver command under a running image.
    if (ImageStartRefused()) return;
    DisableFifo();
    TakeSubFrameImage();
}

void TSubFrameImage::TakeSubFrameImage()
{
    if (ImageStartRefused()) return;
    if (!ImageSettingsChecked(Hooks, kCheckSettingsSubFrame)) return;
    {
        TImageRunToken token;
        StopReported = 0;
        Settings.AutoGrabNumberOfImagesAreTaken = 0;
        if (!Ready(11)) return;
        TakeForImage(true, false);
        StartSubFrameImage();
        GiveBack();
    }
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

void TSubFrameImage::StartSubFrameImage()
{
    Settings.KindOfImage = 11;
    TimeStamps.KindOfImage = 11;
    TimeStamps.IsFastScan = 0;
    Settings.NrOfLinesStored = 0;
    if (Clock.GetStampCapacity() != Settings.MaxTimeStampData) {
        const int wanted = std::max(std::min(Settings.MaxTimeStampData, Settings.NumberOfLinesToRead), 1);
        // A failure here returns before OpenImageFile; TakeSubFrameImage still runs GiveBack and
        // ScanEnded.
        if (Clock.SetStampCapacity(wanted) <= 0) {
            core::ShowMessage(kNoStampMemoryText);
            return;
        }
    }
    if (!OpenImageFile()) return;
    // A stop asked while the start routine runs is this image's.
    core::StopFlag = 0;
    Frame_.RaiseStartImage();
    StartDisplay();
    SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
    ClearChip();
    ReadLine();  // dropped
    ViewLineNow();
    // A DarkOrLight other than 0 and 1 leaves the shutter as it stands.
    if (Settings.DarkOrLight == 1) SetShutter(sbig::kShutterOpen);
    if (Settings.DarkOrLight == 0) SetShutter(sbig::kShutterClose);
    Clock.SetLineInterval(Settings.ExposureTimePerSubArray);
    Clock.StartRun();
    RunningLineCount = 0;
    FinishSubFrameImage();
}

void TSubFrameImage::ReadSubFrames()
{
    // The stamps count from here, so entry 0 is not zero: it holds the time the first frame's
    // clearing dump took.
    const long double t0 = Clock.GetCounterSeconds();
    const int capacity = Clock.GetStampCapacity();
    const int height = std::max(Settings.HeightSubArray, 1);
    int k = -1;
    auto entry = [&] {
        k += 1;
        if (k < capacity && k < static_cast<int>(Clock.LineStamps.size()))
            Clock.LineStamps[static_cast<std::size_t>(k)] = static_cast<double>(Clock.GetCounterSeconds() - t0);
    };
    bool leave = false;
    for (int f = 0; f < Settings.NrOfFrames && core::StopFlag == 0 && !leave; ++f) {
        Dump(Settings.ReadoutRows, " dump lines  ");
        entry();
        // A stop raised during the wait is acted on at the first row below, so that frame keeps
        // both stamps but adds no row.
        Clock.WaitSeconds(static_cast<double>(Settings.ExposureTimePerSubArray));
        entry();
        Dump(Settings.Y_Start_Pos, " dump lines  ");
        for (int line = 0; line < height; ++line) {
            // Row within the band, not lines stored: with a height of 20 it runs 1 to 19 and then
            // 0 in each full frame.
            RunningLineCount = (RunningLineCount + 1) % height;
            if (core::StopFlag != 0) {
                leave = true;
                break;
            }
            // A stop that ProcessMessages brings in is seen at the next row's check, so the
            // current row is still read; the Esc check leaves before reading.
            if (Settings.EnableBreak != 0) {
                if (Hooks.ProcessMessages) Hooks.ProcessMessages();
            } else if (EscBreak != nullptr && EscBreak->Check() != 0) {
                core::StopFlag = 1;
                leave = true;
                break;
            }
            const short result = ReadLine();
            if (result != 0) {
                ShowDriverErrorContext(result, " In ReadSubFrames()  ");
                LastFault = DriverFaultText(result, LinesInFile + 1);
                // FinishSubFrameImage tells a stopped image by this flag, so a read fault has to
                // raise it.
                core::StopFlag = 1;
                leave = true;
                break;
            }
            ViewLineNow();
            if (!WriteLines(LineBuffer.data(), 1)) {
                leave = true;
                break;
            }
            Settings.NrOfLinesStored = LinesInFile;
        }
    }
    Settings.NrOfLinesStored = LinesInFile;
    // Two entries per frame, the first at index 0.
    const int entries = std::clamp(k + 1, 0, capacity);
    // Three full frames end with k = 5: 6 stamps and a line count of 5.
    // TTimeStampFiles::StampsInUse adds the 1 back for kind 11, so the line count must stay the
    // last index.
    Clock.StampCount = entries;
    Clock.SetLineCount(k);
    Separator();
    SetShutter(sbig::kShutterClose);
    EndReadout(" In ReadSubFrames(), End Readout  ");
    RestoreCoolerAndFan();
}

void TSubFrameImage::FinishSubFrameImage()
{
    ReadSubFrames();
    // A stop (Esc, a signal, a read error) ends the frames early: the image
    // says so, with the frames it holds whole, never "Ready".
    const bool stopped = core::StopFlag != 0;
    const int height = std::max(Settings.HeightSubArray, 1);
    // Whole division drops a cut frame: 50 lines at a height of 20 count as 2 frames.
    const std::string stoppedText = " Image stopped after " + core::FormatInt(LinesInFile / height) + " of " +
                                    core::FormatInt(Settings.NrOfFrames) + " frames ";
    if (Settings.AutoGrabNumberOfImages == 1) Status(stopped ? stoppedText : "Ready");
    Clock.UpdateLastStampStrings();
    Settings.NumberOfLines_AreRead = Settings.NrOfLinesStored;
    Settings.NumberOfLines_AreRead_FirstLines = Settings.NrOfLinesStored;
    // The frames' rows it was to read, of which the file holds LinesInFile.
    const std::int64_t toRead = static_cast<std::int64_t>(Settings.NrOfFrames) * std::max(Settings.HeightSubArray, 1);
    if (core::StopFlag != 0) StoppedAt = StoppedText(LinesInFile, toRead, LastFault);
    EndTheImage();
    ShowSubFrameResult(stopped ? stoppedText : " Ready ");
}

void TSubFrameImage::ShowSubFrameResult(const std::string& text)
{
    int n = Settings.NrOfLinesStored;
    std::string note;
    // With Focus on, the count shown is 0, whatever NrOfLinesStored holds, to agree with the note.
    if (Settings.Focus != 0) {
        n = 0;
        note = kFocusNote;
    }
    ShowResult(text + " \n" + core::FormatInt(n) + " Lines stored \n" + note);
}
