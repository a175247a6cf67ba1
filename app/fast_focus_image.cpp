#include "app/fast_focus_image.h"

#include <algorithm>
#include <cmath>

#include "app/acquisition_frame.h"
#include "app/esc_watcher.h"
#include "app/frame_reader.h"
#include "app/image_run.h"
#include "app/time_stamp_files.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/system_clock.h"

namespace {

// Line periods of the pause before each line (0 here: the exposure is 0;
// 0 also for a line time that is not positive).
int WaitLines(const TSetting& s)
{
    if (!(s.ReadOutTimeSpeckle > 0)) return 0;
    const long double x = std::min(s.ExposureTimePerSubArray / s.ReadOutTimeSpeckle, 1.0e9L);
    return std::max(static_cast<int>(std::trunc(x)) - 1, 0);
}

void SetShutterFor(const TSetting& s)
{
    if (s.DarkOrLight == 1) SetShutter(sbig::kShutterOpen);
    if (s.DarkOrLight == 0) SetShutter(sbig::kShutterClose);
}

// The header's height after a read-out of `i` loop turns.
void NoteHeight(TFileInfo& info, std::int64_t i)
{
    info.SetHeight(static_cast<int>(std::clamp<std::int64_t>(i - 1, 0, 2147483647)));
}

// True when the Esc watcher (armed while break is off) saw Esc released.
bool EscPressed(const TSetting& s, TEscBreak* escBreak)
{
    return s.EnableBreak == 0 && escBreak != nullptr && escBreak->Check() != 0;
}

} // namespace

// ---- what both share ---------------------------------------------------------------

TFastLineImage::TFastLineImage(TSetting& settings, TSetting& main, core::TimeDate& clock, TFileInfo& fileInfo,
                               TAcquisitionFrame& frame, TTimeStampFiles& timeStamps)
    : TImageKind(settings, clock, fileInfo, frame, timeStamps), Main(main)
{
}

bool TFastLineImage::RunLines(int kind, const std::string& name, int dumpLines, std::int64_t cycleLines,
                              const std::function<void()>& read)
{
    if (!Ready(kind)) return false;
    FreezeCoolerAndFan(true, true);
    Settings.KindOfImage = kind;
    TimeStamps.KindOfImage = kind;
    TimeStamps.IsFastScan = 0;
    TKeepSubArrayKeys keep(Settings);
    // A stop asked while the start routine runs is this image's.
    core::StopFlag = 0;
    RaiseEvent("Start" + name + "Image");

    SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
    length_ = std::clamp(static_cast<int>(ReadoutLineParams.pixelLength), 0, static_cast<int>(LineBuffer.size()));
    ClearChip();
    if (Main.Interline) Dump(dumpLines, " dump lines  ");
    SetShutterFor(Settings);
    RunningLineCount = 0;

    SpeckleWaitLines = WaitLines(Settings);
    SpeckleCycleLines = cycleLines;
    TimeStamps.ExtraLinesPerFrame = SpeckleWaitLines;
    TimeStamps.LinesPerFrame = 1;
    Settings.NumberOfLinesReadSpeckle = 0;
    Clock.SetLineInterval(Settings.ReadOutTimeSpeckle);
    Clock.StartRun();
    LastFault.clear();
    read();
    RaiseEvent("End" + name + "Image");
    return true;
}

void TFastLineImage::ReadLines(std::int64_t limit, const std::string& name, const std::function<void()>& onLine)
{
    // Built once: the loop runs at the line rate.
    const std::string readContext = " In Read" + name + "Image()  ";
    StartMarks();
    for (std::int64_t i = 0; i < limit; ++i) {
        if (i > SpeckleCycleLines || core::StopFlag != 0) {
            NoteHeight(FileInfo, i);
            break;
        }
        if (!Clock.WaitNextLine(0)) {
            // The stop came while the line was not yet due.
            core::StopFlag = 1;
            NoteHeight(FileInfo, i);
            break;
        }
        Mark(&TDriftScanProfile::Stamp);
        if (Settings.EnableBreak != 0) {
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
        } else if (EscPressed(Settings, EscBreak)) {
            core::StopFlag = 1;
            continue;
        }
        if (!ReadStampedLine(i, readContext)) break;
        onLine();
        if (Profile != nullptr) ++Profile->Lines;
    }
    SetShutter(sbig::kShutterClose);
    EndReadout(" In Read" + name + "Image(), End Readout  ");
    RestoreCoolerAndFan();
}

// ---- the search --------------------------------------------------------------------

TFastSearchImage::TFastSearchImage(TSetting& settings, TSetting& main, core::TimeDate& clock, TFileInfo& fileInfo,
                                   TAcquisitionFrame& frame, TTimeStampFiles& timeStamps)
    : TFastLineImage(settings, main, clock, fileInfo, frame, timeStamps)
{
}

bool TFastSearchImage::StartFastSearch()
{
    return RunLines(8, "FastSearch", Main.ReadoutRows + Main.DumpExtra - 1, Settings.ReadoutRows,
                    [this] { FastSearchRead(); }) &&
           core::StopFlag == 0;
}

void TFastSearchImage::FastSearchRead()
{
    ClearColumnSums();
    ReadFastSearchImage();
    FindBrightestColumn();
    const std::string column = core::FormatInt(BrightestColumn);
    const std::string lines = core::FormatInt(RunningLineCount - 1);
    if (Settings.NumberOfLinesSpeckle < RunningLineCount)
        ShowResult("    Image complete " + lines + " Lines read  , pos brightest pixels , x " + column);
    if (core::StopFlag != 0) ShowResult(" Image stopped, " + lines + " Lines read , pos brightest pixels , x " + column);
}

void TFastSearchImage::ReadFastSearchImage()
{
    ReadLines(1000000, "FastSearch", [this] {
        AddLineToColumnSums();
        Mark(&TDriftScanProfile::Other);
        RunningLineCount += 1;
    });
}

void TFastSearchImage::ClearColumnSums() { std::fill_n(ColumnSums.begin(), length_, 0); }

void TFastSearchImage::AddLineToColumnSums()
{
    for (int i = 0; i < length_; ++i) ColumnSums[static_cast<std::size_t>(i)] += LineBuffer[static_cast<std::size_t>(i)];
}

void TFastSearchImage::FindBrightestColumn()
{
    // The width of the last search (the settings' before any).
    const int length = length_ > 0 ? length_ : std::clamp(Settings.PlanetaryModePixelLength, 1, int(ColumnSums.size()));
    const auto end = ColumnSums.begin() + length;
    BrightestColumn = static_cast<int>(std::max_element(ColumnSums.begin(), end) - ColumnSums.begin());
    BrightestColumnFraction = Settings.ReadoutColumns > 0
                                  ? static_cast<double>(Settings.PlanetaryModePixelStart + BrightestColumn) /
                                        Settings.ReadoutColumns
                                  : 0.0;
}

// ---- the focus ---------------------------------------------------------------------

TFastFocusImage::TFastFocusImage(TSetting& focus, TSetting& search, TSetting& main, core::TimeDate& clock,
                                 TFileInfo& fileInfo, TAcquisitionFrame& frame, TTimeStampFiles& timeStamps)
    : TFastLineImage(focus, main, clock, fileInfo, frame, timeStamps),
      Search(search, main, clock, fileInfo, frame, timeStamps), searchSettings_(search)
{
}

void TFastFocusImage::FastFocus1Click()
{
    DisableFifo();
    if (!SettingsGuard()) return;
    if (Window.ShowFocusWindow) Window.ShowFocusWindow();
    Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
}

void TFastFocusImage::FastSearchAndFocus()
{
    if (ImageStartRefused()) return;
    // A second image is refused while the focus reads, but the program's
    // other work is not held for it (a live view). The lines are read on
    // the read-out thread; the window learns of the end on its own thread.
    ImageInProgress.value = 1;
    const bool started = StartFrameRead([this] { SearchAndFocus(); },
                                        [this] {
                                            ImageInProgress = 0;
                                            if (Hooks.ScanEnded) Hooks.ScanEnded();
                                        },
                                        {{ProgramFocusSettings, &Settings}, {ProgramSearchSettings, &searchSettings_}});
    if (started) return;
    // Another live view's frame has the camera still.
    ImageInProgress = 0;
    core::ShowNotice(kImageRunningText);
}

void TFastFocusImage::SearchAndFocus()
{
    // The search runs with the focus's wiring.
    Search.Hooks = Hooks;
    Search.Cooler = Cooler;
    Search.EscBreak = EscBreak;
    Search.Priority = Priority;
    Search.Profile = Profile;
    ArmFocusEscWatcher();
    SetPriority();
    if (Main.Interline) SetTdi(true);
    if (Search.StartFastSearch()) {
        PlaceFocusWindow();
        StartFastFocus();
    }
    if (Main.Interline) SetTdi(false);
    RestorePriority();
    Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
}

void TFastFocusImage::PlaceFocusWindow()
{
    const int width = Settings.ReadoutColumns;
    const int length = Settings.PlanetaryModePixelLength;
    int start = static_cast<int>(std::trunc(width * Search.BrightestColumnFraction - length / 2));
    if (start + length > width) start = width - length;
    // Near the chip's first column the window starts at it (a negative start
    // would wrap in the read-out block).
    Settings.PlanetaryModePixelStart = std::max(start, 0);
}

void TFastFocusImage::ArmFocusEscWatcher()
{
    if (EscBreak == nullptr) return;
    EscBreak->Count = 0;
    if (Settings.EnableBreak == 0) {
        // Without break the Esc key is the only way to end the focus
        // read-out: the watcher listens whatever UseEscBreak says.
        EscBreak->Enabled = 1;
        EscBreak->Reset();
    }
}

void TFastFocusImage::StartFastFocus()
{
    RunLines(9, "FastFocus", Main.ReadoutRows, kFocusLines, [this] {
        SpeckleFrames = Settings.NumberOfLinesSpeckle / std::max(Settings.HeightSubArray, 1);
        FinishFastFocus();
    });
}

void TFastFocusImage::FinishFastFocus()
{
    ReadFastFocusImage();
    if (core::StopFlag != 0)
        ShowResult(" Image stopped, Planetary mode start:  " + core::FormatInt(Settings.PlanetaryModePixelStart) +
                   " length " + core::FormatInt(Settings.PlanetaryModePixelLength) + " from pixels " +
                   core::FormatInt(Settings.ReadoutColumns));
}

void TFastFocusImage::ReadFastFocusImage()
{
    ReadLines(kFocusLines, "FastFocus", [this] {
        ExtractFocusProfile();
        Mark(&TDriftScanProfile::Other);
        if (Window.AnalyseProfile) Window.AnalyseProfile(FocusProfile.data());
        Mark(&TDriftScanProfile::Display);
        Settings.NumberOfLinesReadSpeckle += 1;
        RunningLineCount = Settings.NumberOfLinesReadSpeckle;
    });
}

void TFastFocusImage::ExtractFocusProfile()
{
    // The readiness check keeps the window at 20 pixels or more.
    const int length = std::max(length_, kProfileLength);
    const auto first = LineBuffer.begin();
    int c = static_cast<int>(std::max_element(first, first + length_) - first);
    c = std::min(std::max(c, 10), length - 10);
    for (int k = 0; k < kProfileLength; ++k)
        FocusProfile[static_cast<std::size_t>(k)] = LineBuffer[static_cast<std::size_t>(c - 10 + k)];
}
