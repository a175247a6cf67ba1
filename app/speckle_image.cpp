#include "app/speckle_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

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

const char* const kNoImageMemory =
    " Can not allocate memory to store the image in the RAM, change the settings, decrease the number of lines to, "
    "read, or store the image on the hard disk";
const char* const kNoPartMemory =
    " Can not allocate memory to store a part of the image in the RAM, change the settings , restart computer  ";

} // namespace

int TSpeckleImage::Width() const { return static_cast<int>(LineBytes() / 2); }

void TSpeckleImage::TakeSpeckleImage1Click()
{
    if (ImageStartRefused()) return;
    DisableFifo();
    Settings.AutoGrabNumberOfImagesAreTaken = 0;
    if (!SettingsGuard()) return;
    {
        TImageRunToken token;
        if (!Ready(6)) return;
        TakeForImage(true, true);
        while (StartSpeckleImage()) {
        }
        GiveBack();
    }
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

bool TSpeckleImage::StampCapacity()
{
    if (Clock.GetStampCapacity() == Settings.MaxTimeStampData) return true;
    const int wanted = std::max(std::min(Settings.MaxTimeStampData, Settings.NumberOfLinesSpeckle), 1);
    if (Clock.SetStampCapacity(wanted) > 0) return true;
    core::ShowMessage(kNoStampMemoryText);
    return false;
}

bool TSpeckleImage::EnsureBuffer(std::int64_t pixels, const char* message)
{
    if (SpeckleBufferCapacity >= pixels) return true;
    SpeckleBuffer.reset();
    SpeckleBufferCapacity = 0;
    try {
        SpeckleBuffer.reset(new std::uint16_t[static_cast<std::size_t>(pixels + 100)]);
        // Every page is touched now, before the clock starts: no line of
        // the read-out then waits for the kernel to find it memory.
        std::memset(SpeckleBuffer.get(), 0, static_cast<std::size_t>(pixels + 100) * sizeof(std::uint16_t));
        SpeckleBufferCapacity = pixels + 90;
        return true;
    } catch (const std::bad_alloc&) {
    }
    SpeckleBuffer.reset();
    SpeckleBufferCapacity = 0;
    Settings.MemStore = 0;
    core::ShowMessage(message);
    return false;
}

bool TSpeckleImage::StartSpeckleImage()
{
    Settings.KindOfImage = 6;
    TimeStamps.KindOfImage = 6;
    TimeStamps.IsFastScan = 0;
    if (!StampCapacity()) return false;
    if (!OpenImageFile()) return false;
    // A stop left by an image before is none of this one's; one asked
    // while the start routine runs is.
    core::StopFlag = 0;
    RaiseStartEvents("StartSpeckleImage");
    StartInterlineReadout();
    if (Settings.DarkOrLight == 1) SetShutter(sbig::kShutterOpen);
    if (Settings.DarkOrLight == 0) SetShutter(sbig::kShutterClose);

    RunningLineCount = 0;
    const int h = std::max(Settings.HeightSubArray, 1);
    const long double x =
        Settings.ReadOutTimeSpeckle > 0 ? Settings.ExposureTimePerSubArray / Settings.ReadOutTimeSpeckle : 0.0L;
    SpeckleFrames = Settings.NumberOfLinesSpeckle / h;
    SpeckleWaitLines = std::max(static_cast<int>(std::trunc(std::min(x, 1.0e9L))) - 1, 0);
    SpeckleCycleLines = static_cast<std::int64_t>(SpeckleWaitLines + h) * SpeckleFrames;
    LinesToStore = static_cast<std::int64_t>(SpeckleFrames) * h;
    TimeStamps.ExtraLinesPerFrame = SpeckleWaitLines;
    TimeStamps.LinesPerFrame = h;
    Settings.NumberOfLinesReadSpeckle = 0;

    const std::int64_t width = Settings.PlanetaryModePixelLength;
    bool memory = true;
    if (Settings.MemStore != 0)
        memory = EnsureBuffer((static_cast<std::int64_t>(Settings.NumberOfLinesSpeckle) + 2 * h + 1) * (width + 1),
                              kNoImageMemory);
    else
        memory = EnsureBuffer((width + 2) * (h + 2) + 1600, kNoPartMemory);
    bool next = false;
    if (memory) {
        Clock.SetLineInterval(Settings.ReadOutTimeSpeckle);
        Clock.StartRun();
        next = ReadCCDForSpeckleImage();
    } else {
        // The file made for the image stays, ended without lines.
        core::StopFlag = 1;
        SetShutter(sbig::kShutterClose);
        EndReadout(" In ReadSpeckleImage(), End Readout  ");
        EndSpeckleKind("EndSpeckleImage");
    }
    if (Settings.Interline) SetTdi(false);
    return next;
}

void TSpeckleImage::ReadSpeckleImage()
{
    const int h = std::max(Settings.HeightSubArray, 1);
    const int w = SpeckleWaitLines;
    const std::size_t width = static_cast<std::size_t>(Width());
    const bool memStore = Settings.MemStore != 0;
    StartMemoryFlushes();
    StartMarks();
    // The main window's progress, after each line's work (a line read or a
    // line of a pause), where the drift scan gives its own: lines stored of
    // the series' lines, and the time the series still takes.
    const int toRead = static_cast<int>(std::min<std::int64_t>(static_cast<std::int64_t>(SpeckleFrames) * h, std::numeric_limits<int>::max()));
    const auto progress = [&](std::int64_t i) {
        if (Hooks.Progress)
            Hooks.Progress(Settings.NumberOfLinesReadSpeckle, toRead,
                           static_cast<double>((SpeckleCycleLines - i - 1) * Settings.ReadOutTimeSpeckle));
    };
    for (std::int64_t i = 0; i < SpeckleCycleLines; ++i) {
        const int r = static_cast<int>(i % (w + h));
        if (!Clock.WaitNextLine(0)) {
            // Stopped while the line was not yet due: the frame's lines read
            // so far go to the file, as at Esc.
            core::StopFlag = 1;
            if (!memStore && w > 0 && r > 0 && r <= h) WriteLines(SpeckleBuffer.get(), r);
            break;
        }
        Mark(&TDriftScanProfile::Stamp);
        if (r >= h) {
            if (r == h) {
                if (!memStore && !WriteLines(SpeckleBuffer.get(), h)) break;
                Mark(&TDriftScanProfile::Write);
                if (core::StopFlag != 0) break;
            }
            progress(i);
            continue;
        }
        // Without pauses a stop takes effect between frames (and before the
        // first, when it came while the start routine ran).
        if (r == 0 && (w == 0 || i == 0) && core::StopFlag != 0) break;
        if (Settings.EnableBreak == 0) {
            if (EscBreak != nullptr && EscBreak->Check() != 0) {
                core::StopFlag = 1;
                // The lines of the frame read so far go to the file.
                if (!memStore && w > 0) WriteLines(SpeckleBuffer.get(), r);
                break;
            }
        } else if (Hooks.ProcessMessages) {
            Hooks.ProcessMessages();
        }
        if (!ReadStampedLine(i, " In ReadSpeckleImage()  ")) {
            if (!memStore && w > 0) WriteLines(SpeckleBuffer.get(), r);
            break;
        }
        ViewLineNow();
        Mark(&TDriftScanProfile::Display);
        if (memStore) {
            const std::size_t at = static_cast<std::size_t>(Settings.NumberOfLinesReadSpeckle) * width;
            std::memcpy(SpeckleBuffer.get() + at, LineBuffer.data(), width * 2);
        } else if (w > 0) {
            std::memcpy(SpeckleBuffer.get() + static_cast<std::size_t>(r) * width, LineBuffer.data(), width * 2);
        } else if (!WriteLines(LineBuffer.data(), 1)) {
            Settings.NumberOfLinesReadSpeckle += 1;
            break;
        }
        Settings.NumberOfLinesReadSpeckle += 1;
        RunningLineCount = Settings.NumberOfLinesReadSpeckle;
        if (memStore && !FlushMemory(false)) break;
        Mark(&TDriftScanProfile::Write);
        progress(i);
        if (Profile != nullptr) ++Profile->Lines;
    }
    Separator();
    SetShutter(sbig::kShutterClose);
    EndReadout(" In ReadSpeckleImage(), End Readout  ");
    RestoreCoolerAndFan();
}

void TSpeckleImage::StartMemoryFlushes()
{
    lastFlush_ = Clock.GetCounterSeconds();
    flushFailed_ = false;
}

bool TSpeckleImage::FlushMemory(bool now)
{
    if (Settings.MemStore == 0 || flushFailed_ || !SpeckleBuffer) return !flushFailed_;
    const std::int64_t pending = static_cast<std::int64_t>(Settings.NumberOfLinesReadSpeckle) - LinesInFile;
    if (pending <= 0) return true;
    const long double seconds = Clock.GetCounterSeconds();
    if (!now && seconds - lastFlush_ < kJournalSeconds) return true;
    lastFlush_ = seconds;
    // The lines before LinesInFile are in the file (and, for FITS, turned to
    // its byte order in the buffer): only those after them go.
    std::uint16_t* from = SpeckleBuffer.get() + static_cast<std::size_t>(LinesInFile) * static_cast<std::size_t>(Width());
    if (!WriteLines(from, static_cast<int>(pending))) {
        flushFailed_ = true;
        return false;
    }
    // The header counts them and their stamps are on disk now, not a
    // journal period later.
    JournalImage(true);
    return true;
}

void TSpeckleImage::WriteMemory()
{
    if (Settings.MemStore == 0 || flushFailed_) return;
    if (!FlushMemory(true))
        core::ShowMessage(
            " Error storing File on the hard disk, in ReadCCDForSpeckleImage(), Number of lines stored to the hard "
            "disk " +
            core::FormatInt(LinesInFile));
}

bool TSpeckleImage::ReadCCDForSpeckleImage()
{
    ReadSpeckleImage();
    WriteMemory();
    return EndSpeckleKind("EndSpeckleImage");
}

bool TSpeckleImage::EndSpeckleKind(const std::string& endEvent)
{
    // The file holds LinesInFile whole lines; header, settings file and
    // stamps describe those.
    const bool stopped = core::StopFlag != 0;
    Settings.NumberOfLinesReadSpeckle = LinesInFile;
    RunningLineCount = LinesInFile;
    if (Clock.StampCount > LinesInFile) Clock.StampCount = LinesInFile;
    if (Clock.ReadoutStampCount > LinesInFile) Clock.ReadoutStampCount = LinesInFile;
    Clock.UpdateLastStampStrings();
    Status(stopped ? "Stoped" : "Ready");
    Settings.NumberOfLines_AreRead_SubArray = LinesInFile;
    if (stopped) StoppedAt = StoppedText(LinesInFile, LinesToStore, LastFault);
    EndTheImage();
    RaiseEvent(endEvent);
    const std::string lines = core::FormatInt(LinesInFile);
    const bool escCounted = EscBreak != nullptr && EscBreak->Count != 0;
    if (stopped) {
        if (escCounted) ShowResult(" Ready ");
        ShowResult(" Image stopped, " + lines + " Lines stored ");
        return false;
    }
    if (Settings.AutoGrabNumberOfImages == 1) {
        if (escCounted) ShowResult(" Ready ");
        ShowResult("    Image complete " + lines + " Lines stored ");
        return false;
    }
    Settings.AutoGrabNumberOfImagesAreTaken += 1;
    if (Settings.AutoGrabNumberOfImagesAreTaken < Settings.AutoGrabNumberOfImages) return true;
    ShowResult("    Image complete " + lines + " Lines stored ");
    return false;
}
