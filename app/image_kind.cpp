#include "app/image_kind.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/acquisition_frame.h"
#include "app/end_of_image.h"
#include "app/esc_watcher.h"
#include "app/priority.h"
#include "app/time_stamp_files.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "liveview/view_line.h"
#include "platform/counter.h"
#include "platform/main_thread.h"

namespace {

TPriority& FallbackPriority()
{
    static TPriority fallback;
    return fallback;
}

} // namespace

std::int64_t WholeLinesEnd(std::int64_t header, std::int64_t offset, std::size_t written, std::size_t lineBytes,
                           bool fits)
{
    if (lineBytes == 0) return offset;
    const auto line = static_cast<std::int64_t>(lineBytes);
    std::int64_t end = offset + static_cast<std::int64_t>(written) / line * line;
    end = header + std::max<std::int64_t>((end - header) / line, 0) * line;
    if (fits) {
        const std::int64_t blocks = (offset + static_cast<std::int64_t>(written)) / 2880 * 2880;
        const std::int64_t keep = std::max<std::int64_t>((blocks - header) / line, 0);
        end = std::min(end, header + keep * line);
    }
    return end;
}

TKeepSubArrayKeys::TKeepSubArrayKeys(TSetting& s)
    : s_(s), height_(s.HeightSubArray), exposure_(s.ExposureTimePerSubArray)
{
    s.HeightSubArray = 1;
    s.ExposureTimePerSubArray = 0;
}

TKeepSubArrayKeys::~TKeepSubArrayKeys()
{
    s_.HeightSubArray = height_;
    s_.ExposureTimePerSubArray = exposure_;
}

TImageKind::TImageKind(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo, TAcquisitionFrame& frame,
                       TTimeStampFiles& timeStamps)
    : Settings(settings), Clock(clock), FileInfo(fileInfo), Frame_(frame), TimeStamps(timeStamps)
{
}

bool TImageKind::SettingsGuard() { return ImageSettingsChecked(Hooks); }

bool TImageKind::Ready(int kind)
{
    Settings.KindOfImage = kind;
    return CheckReadyForImage(Settings, DummyCamera, CameraFound) == 0;
}

void TImageKind::FreezeCoolerAndFan(bool freeze, bool fan) { coolerFan_.Take(Settings, Cooler, Hooks, freeze, fan); }

void TImageKind::RestoreCoolerAndFan() { coolerFan_.Restore(Cooler, Hooks); }

void TImageKind::ArmEscWatcher() { ArmImageEscWatcher(Settings, EscBreak); }

void TImageKind::SetPriority()
{
    // A read-out thread took it at its start (TReadoutPriority).
    if (platform::OnImageThread()) return;
    TPriority& priority = Priority != nullptr ? *Priority : (Priority1 != nullptr ? *Priority1 : FallbackPriority());
    std::string refusals;
    SetImagingPriority(Settings, priority, &refusals);
    if (!refusals.empty() && Hooks.PriorityRefused) Hooks.PriorityRefused(refusals);
}

void TImageKind::RestorePriority()
{
    if (platform::OnImageThread()) return;
    TPriority& priority = Priority != nullptr ? *Priority : (Priority1 != nullptr ? *Priority1 : FallbackPriority());
    if (!priority.SetDefault() && Hooks.PriorityRefused) Hooks.PriorityRefused(priority.LastRefusal());
}

void TImageKind::TakeForImage(bool freeze, bool fan)
{
    FreezeCoolerAndFan(freeze, fan);
    ArmEscWatcher();
    SetPriority();
}

void TImageKind::GiveBack()
{
    RestoreCoolerAndFan();
    RestorePriority();
    Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
}

void TImageKind::DisableFifo() { DisableImageFifo(Hooks); }

void TImageKind::EnableFifo() { SendImageDriverControl(sbig::kControlUsbFifoEnable, 1); }

void TImageKind::SetTdi(bool on) { SetImageTdi(Hooks, on); }

void TImageKind::RaiseEvent(const std::string& name) { RaiseImageEvent(Hooks, name); }

void TImageKind::RaiseStartEvents(const std::string& name)
{
    InStartRoutines = true;
    Frame_.RaiseStartImage();
    RaiseEvent(name);
    InStartRoutines = false;
    StoppedAtStart = core::StopFlag != 0;
}

bool TImageKind::OpenImageFile()
{
    // The line width is fixed for the whole image (and never beyond the line
    // buffer), whatever a handler run between lines does to the settings.
    lineBytes_ = 2 * static_cast<std::size_t>(
                         std::clamp(Settings.PlanetaryModePixelLength, 0, static_cast<int>(LineBuffer.size())));
    LinesInFile = 0;
    LastFault.clear();
    StoppedAt.clear();
    // The start's CCD temperature, measured now (or marked as no reading),
    // stands in the start record for a recovery after a kill; the end
    // measures it again.
    Settings.CCDTempIs = MeasuredCCDTemperature(Cooler);
    const int cameraType = CameraType >= 0 ? CameraType : LinkCameraType;
    if (Frame_.CreateImageFile(cameraType, TimeStamps.KindOfImage) != 0) {
        if (!Frame_.LastCreateError.empty()) LastFault = Frame_.LastCreateError;
        return false;
    }
    writeOffset_ = Frame_.HeaderSpace;
    journalFailed_ = false;
    readOutRecorded_ = false;
    lastJournal_ = -1e9L;
    return true;
}

int TImageKind::StampsToJournal()
{
    // A stare keeps no time-stamp files; the others keep what their end saves.
    if (Settings.KindOfImage == 4) return 0;
    TimeStamps.TimeDate2a = &Clock;
    return TimeStamps.StampsInUse();
}

void TImageKind::JournalImage(bool now)
{
    TGrowingImage& growing = Frame_.Growing;
    if (!growing.Active() || journalFailed_) return;
    // A few times a second while lines come (a fast scan writes a line every
    // millisecond); the header always counts only lines already in the file.
    const long double seconds = Clock.GetCounterSeconds();
    if (!now && seconds - lastJournal_ < kJournalSeconds) return;
    lastJournal_ = seconds;
    // The stamps first: a line in the file always has its stamps on disk.
    if (!growing.JournalStamps(Clock, StampsToJournal()) || !growing.SetLineCount(LinesInFile)) {
        // The image goes on; only a kill would now lose its side files.
        journalFailed_ = true;
        Report(growing.Error() + " ");
    }
}

void TImageKind::JournalStampsNow()
{
    TGrowingImage& growing = Frame_.Growing;
    if (!growing.Active() || journalFailed_) return;
    if (!growing.JournalStamps(Clock, StampsToJournal())) {
        journalFailed_ = true;
        Report(growing.Error() + " ");
    }
}

void TImageKind::StartDisplay()
{
    if (Hooks.StartControlImage) Hooks.StartControlImage();
    display_ = Settings.ViewControlImageNegative != -1 && ViewLine != nullptr && ControlImage != nullptr;
    if (display_) {
        RunningLineCount = 0;
        ViewLine->Init(Settings, *ControlImage, LineBuffer.data(), &RunningLineCount, DisplayHeight, 1, Settings.ZoomH,
                       Settings.ZoomV);
        ViewLine->DrawSeparatorLine();
    }
}

void TImageKind::ViewLineNow()
{
    if (display_) ViewLine->ViewControlImage();
}

void TImageKind::Separator()
{
    if (display_) ViewLine->DrawSeparatorLine();
}

bool TImageKind::ClearChip()
{
    const bool started = StartExposureMinimal();
    EndExposureSkipDelay();
    return started;
}

void TImageKind::StartInterlineReadout()
{
    StartDisplay();
    SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
    if (Settings.Interline) SetTdi(true);
    ClearChip();
    if (Settings.Interline) Dump(Settings.ReadoutRows + Settings.DumpExtra - 1, " dump lines  ");
    ReadLine();  // dropped
    ViewLineNow();
}

void TImageKind::RecordReadOut()
{
    readOutRecorded_ = true;
    TGrowingImage& growing = Frame_.Growing;
    if (!growing.Active() || journalFailed_) return;
    if (!growing.RecordReadOutSettings(Settings)) {
        journalFailed_ = true;
        Report(growing.Error() + " ");
    }
}

short TImageKind::ReadLine()
{
    // Every line of every kind comes through here: the settings the
    // read-out runs with reach the start record before the camera gives
    // the image's first line (a stare's after its exposure is measured),
    // never between two lines the clock paces.
    if (!readOutRecorded_) RecordReadOut();
    const short result = SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, LineBuffer.data());
    LastDriverResult = static_cast<uint16_t>(result);
    return result;
}

void TImageKind::LineFault(short result, std::int64_t line, const std::string& context)
{
    ShowDriverErrorContext(result, context);
    LastFault = DriverFaultText(result, line);
    core::StopFlag = 1;
}

bool TImageKind::ReadStampedLine(std::int64_t line, const std::string& context)
{
    Mark(&TDriftScanProfile::Other);
    Clock.StampNow(2);
    Mark(&TDriftScanProfile::Stamp);
    const short result = ReadLine();
    Mark(&TDriftScanProfile::Read);
    if (result == 0) return true;
    LineFault(result, line, context);
    return false;
}

bool TImageKind::EndReadout(const std::string& context)
{
    const short result = SBIGUnivDrvCommand(sbig::CC_END_READOUT, &EndReadoutParams, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result == 0) return true;
    ShowDriverErrorContext(result, context);
    if (LastFault.empty()) LastFault = "end of read-out error " + std::to_string(result);
    core::StopFlag = 1;
    return false;
}

short TImageKind::Dump(int lines, const std::string& context)
{
    if (lines <= 0) return 0;
    DumpLinesParams.lineLength = static_cast<uint16_t>(std::min(lines, 65535));
    const short result = SBIGUnivDrvCommand(sbig::CC_DUMP_LINES, &DumpLinesParams, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    ShowDriverErrorContext(result, context);
    return result;
}

bool TImageKind::WriteLines(std::uint16_t* data, int lines)
{
    if (lines <= 0 || lineBytes_ == 0) return true;
    const std::size_t bytes = lineBytes_ * static_cast<std::size_t>(lines);
    // The lines' stamps reach the journal before the lines reach the file:
    // a line in the file has its stamp on disk whatever moment a kill or
    // an end at once falls on, so the next start keeps every line the
    // file holds.
    JournalStampsNow();
    // Whole lines of even length: one pass over all of them.
    if (FileInfo.IsFits() != 0) FileInfo.FitsFileInfo.DataToFits(data, bytes);
    FileHandle& file = Frame_.ImageFileHandle;
    errno = 0;
    const std::size_t written = file.WriteAt(writeOffset_, data, bytes);
    if (written >= bytes) {
        writeOffset_ += static_cast<std::int64_t>(bytes);
        LinesInFile += lines;
        Frame_.Growing.LinesWritten(LinesInFile);
        // A kill may fall here, the lines in the file before the journal
        // counts them.
        if (GrowingImageStepDone) GrowingImageStepDone();
        JournalImage(false);
        return true;
    }
    const int error = errno != 0 ? errno : ENOSPC;
    const std::int64_t header = Frame_.HeaderSpace;
    writeOffset_ = WholeLinesEnd(header, writeOffset_, written, lineBytes_, FileInfo.IsFits() != 0);
    LinesInFile = static_cast<std::int32_t>((writeOffset_ - header) / static_cast<std::int64_t>(lineBytes_));
    Frame_.Growing.LinesWritten(LinesInFile);
    if (file.IsOpen() && ::ftruncate(file.Fd(), static_cast<off_t>(writeOffset_)) != 0) {
        // The header still says how many lines count.
    }
    JournalImage(true);
    LastFault = "the image file could not be written at line " + std::to_string(RunningLineCount) + ": " +
                std::strerror(error);
    core::StopFlag = 1;
    Report(WriteFailureText(std::strerror(error), LinesInFile));
    return false;
}

void TImageKind::EndTheImage()
{
    // Everything the image gathered is in its journal before the end writes
    // the files from it: a kill during the end leaves an image the next
    // start recovers whole. An image that read no line records the
    // read-out's settings now.
    if (!readOutRecorded_) RecordReadOut();
    JournalImage(true);
    TEndOfImage end{Settings, Clock, FileInfo, TimeStamps};
    end.TakeJournal(Frame_.Growing);
    end.Cooler = Cooler;
    end.CoolerStatus = Hooks.CoolerStatus;
    end.RunScriptEvent = [this](const std::string& name) { RaiseEvent(name); };
    end.Stopped = StoppedAt;
    EndOfImage(end, Frame_.ImageFileHandle, Frame_.CurrentImageName);
    ImagesEnded += 1;
    if (Hooks.Beep) Hooks.Beep();
}

void TImageKind::ShowResult(const std::string& text)
{
    LastResult = text;
    if (!core::Quiet()) core::ShowMessage(text);
}

void TImageKind::Status(const std::string& text)
{
    // The read-out has ended when its status is told: what it gathered goes
    // to the journal before anything else is done with it.
    JournalImage(true);
    if (Hooks.ImageStatus) Hooks.ImageStatus(text);
}

void TImageKind::Report(const std::string& text)
{
    if (deferMessages_)
        deferred_.push_back(text);
    else
        core::ShowMessage(text);
}

void TImageKind::ShowDeferred()
{
    std::vector<std::string> texts;
    texts.swap(deferred_);
    for (const std::string& text : texts) core::ShowMessage(text);
}

short TImageKind::ActivateRelayXPlus(int hundredths)
{
    sbig::ActivateRelayParams relay{};
    relay.tXPlus = static_cast<uint16_t>(std::clamp(hundredths, 0, 65535));
    return SBIGUnivDrvCommand(sbig::CC_ACTIVATE_RELAY, &relay, nullptr);
}

void TImageKind::StartMarks()
{
    if (Profile == nullptr) return;
    platform::Counter& counter = Profile->Counter != nullptr ? *Profile->Counter : platform::CurrentCounter();
    lastMark_ = counter.Ticks();
}

void TImageKind::Mark(std::int64_t TDriftScanProfile::*step)
{
    if (Profile == nullptr) return;
    platform::Counter& counter = Profile->Counter != nullptr ? *Profile->Counter : platform::CurrentCounter();
    const std::int64_t now = counter.Ticks();
    Profile->*step += now - lastMark_;
    lastMark_ = now;
}
