#include "app/drift_scan.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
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
#include "platform/main_thread.h"
#include "liveview/view_line.h"
#include "platform/counter.h"
#include "platform/paths.h"

namespace {

// Why a scan that stored no line is not whole.
constexpr const char* kNoLineStoredText =
    "no line was stored (the lines to read end within the chip's first lines, which are not stored)";

const char* const kFocusNote = "\n\n CheckBox \" Focus \" is checked, image is not stored !!!\n";

// Runs a step on every way out of a scope.
template <class F>
class AtExit {
public:
    explicit AtExit(F f) : f_(std::move(f)) {}
    ~AtExit() { f_(); }
    AtExit(const AtExit&) = delete;
    AtExit& operator=(const AtExit&) = delete;

private:
    F f_;
};

// Judged on the image's own events on its read-out thread.
bool EventEnabled(const std::string& name) { return core::ScriptEventEnabled(name); }

} // namespace

// The counter around each step of a line: each step's ticks go to the
// profile's sums and, at the line's end, the line's own share of each step
// to the most any line spent in it. A reading ends one step and begins the
// next, the last of a line the first of the line after (`last`, set by
// Start before the first line): every tick counts once, and a step that
// did nothing this line (no display, nobody told of progress) costs no
// reading of its own.
class TDriftScan::LineClock {
public:
    // `current` names this clock for the steps the loop calls, for the
    // life of the line.
    LineClock(TDriftScanProfile* profile, LineClock*& current, std::int64_t& last)
        : profile_(profile), counter_(CounterOf(profile)), last_(last), current_(current)
    {
        current_ = this;
    }
    static platform::Counter& CounterOf(const TDriftScanProfile* profile)
    {
        return profile != nullptr && profile->Counter != nullptr ? *profile->Counter : platform::CurrentCounter();
    }
    // The reading the first line's steps count from.
    static void Start(const TDriftScanProfile* profile, std::int64_t& last)
    {
        if (profile != nullptr) last = CounterOf(profile).Ticks();
    }
    ~LineClock()
    {
        current_ = nullptr;
        if (profile_ == nullptr) return;
        using P = TDriftScanProfile;
        using S = TDriftScanProfile::Steps;
        static constexpr std::pair<std::int64_t P::*, std::int64_t S::*> kSteps[] = {
            {&P::Read, &S::Read},       {&P::Stamp, &S::Stamp},     {&P::Convert, &S::Convert},
            {&P::Write, &S::Write},     {&P::Display, &S::Display}, {&P::Other, &S::Other},
            {&P::Journal, &S::Journal}, {&P::Post, &S::Post}};
        for (const auto& [sum, most] : kSteps)
            profile_->Most.*most = std::max(profile_->Most.*most, line_.*sum);
    }
    LineClock(const LineClock&) = delete;
    LineClock& operator=(const LineClock&) = delete;
    void Add(std::int64_t TDriftScanProfile::*step)
    {
        if (profile_ == nullptr) return;
        const std::int64_t now = counter_.Ticks();
        profile_->*step += now - last_;
        line_.*step += now - last_;
        last_ = now;
    }

private:
    TDriftScanProfile* profile_;
    platform::Counter& counter_;
    std::int64_t& last_;
    LineClock*& current_;
    TDriftScanProfile line_;
};

TDriftScan::TDriftScan(TSetting& settings, core::TimeDate& clock, TFileInfo& fileInfo, TAcquisitionFrame& frame,
                       TTimeStampFiles& timeStamps)
    : Settings(settings), Clock(clock), FileInfo(fileInfo), Frame_(frame), TimeStamps(timeStamps)
{
}

// ---- handlers ------------------------------------------------------------------

void TDriftScan::TakeZivorOrodImage_Button6Click()
{
    if (ImageStartRefused()) return;
    {
        TImageRunToken token;
        Frame();
    }
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

void TDriftScan::TakepartialTDIimage1Click()
{
    if (ImageStartRefused()) return;
    {
        TImageRunToken token;
        DisableImageFifo(Hooks);
        Settings.PartialTDI = 1;
        const int storeFirstLines = Settings.StoreFirstLines;
        const int readLastLines = Settings.ReadLastLines;
        AtExit restore([&] {
            Settings.StoreFirstLines = storeFirstLines;
            Settings.ReadLastLines = readLastLines;
            Settings.PartialTDI = 0;
        });
        Settings.StoreFirstLines = Settings.NoRampInPartialTDI != 0 ? 0 : Settings.StoreRampPartialTDI;
        Settings.ReadLastLines = 1;
        Frame();
    }
    if (Hooks.ScanEnded) Hooks.ScanEnded();
}

void TDriftScan::Frame()
{
    DisableImageFifo(Hooks);
    if (!ImageSettingsChecked(Hooks)) return;
    StopReported = 0;
    Settings.AutoGrabNumberOfImagesAreTaken = 0;
    // Readiness judges this image's kind, not the kind of the image before.
    Settings.KindOfImage = Settings.PartialTDI != 0 ? 10 : 1;
    if (CheckReadyForImage(Settings, DummyCamera, CameraFound) != 0) return;
    // A line time the camera cannot keep is refused before anything is
    // changed for the image (cooler, fan, priority, file, the settings).
    if (const std::string refusal = LineTimeRefusal(); !refusal.empty()) {
        LastFault = refusal;
        core::ShowMessage(" " + refusal + " ");
        return;
    }

    // From here every way out gives back cooler, fan and priority.
    TPriority fallback;
    TPriority& priority = Priority != nullptr ? *Priority : (Priority1 != nullptr ? *Priority1 : fallback);
    // A read-out thread took the imaging priority at its start
    // (TReadoutPriority); without one the scan takes it here.
    const bool ownPriority = !platform::OnImageThread();
    AtExit restore([&] {
        coolerFan_.Restore(Cooler, Hooks);
        if (ownPriority && !priority.SetDefault() && Hooks.PriorityRefused)
            Hooks.PriorityRefused(priority.LastRefusal());
        SNTPAfterImage();
        Clock.SetSystemTimer(platform::ClockSetRequest::Implicit);
    });

    coolerFan_.Take(Settings, Cooler, Hooks, true, true);
    ArmImageEscWatcher(Settings, EscBreak);
    std::string refusals;
    if (ownPriority) SetImagingPriority(Settings, priority, &refusals);
    if (!refusals.empty() && Hooks.PriorityRefused) Hooks.PriorityRefused(refusals);

    StartZivorOrodImage();
}

// ---- one image and its series ------------------------------------------------

void TDriftScan::StartZivorOrodImage()
{
    // The images of a series follow one another here; each one's end has
    // run (header, files, events, count) before the next one starts.
    while (RunOneImage() == Outcome::Next) {
    }
}

TDriftScan::Outcome TDriftScan::RunOneImage()
{
    if (Hooks.DeriveChipValues) Hooks.DeriveChipValues(Settings);
    const int kind = Settings.PartialTDI != 0 ? 10 : 1;
    Settings.KindOfImage = kind;
    TimeStamps.KindOfImage = kind;
    TimeStamps.IsFastScan = 0;
    Settings.NrOfLinesStored = 0;
    N_ = Settings.NumberOfLinesToRead;
    lastLinesPhase_ = false;
    stampedStored_ = 0;
    fileFailed_ = false;
    LastFault.clear();
    StoppedAt.clear();
    ClockNotSet.clear();
    // The line width is fixed for the whole image (and never beyond the line
    // buffer), whatever a handler run between lines does to the settings.
    lineBytes_ = 2 * static_cast<std::size_t>(
                          std::clamp(Settings.PlanetaryModePixelLength, 0, static_cast<int>(LineBuffer.size())));

    if (Clock.GetStampCapacity() != Settings.MaxTimeStampData) {
        const unsigned wanted = std::min(static_cast<unsigned>(Settings.MaxTimeStampData), static_cast<unsigned>(N_));
        if (Clock.SetStampCapacity(static_cast<int>(std::min(wanted, 2000000000u))) <= 0) {
            core::ShowMessage(kNoStampMemoryText);
            return Outcome::Done;
        }
    }

    // The stamps' origin of the image before is none of this one's.
    Settings.StampOrigin.clear();
    // The start's CCD temperature, measured now (or marked as no reading),
    // stands in the settings the start record keeps, for a recovery after
    // a kill; the end measures it again.
    Settings.CCDTempIs = MeasuredCCDTemperature(Cooler);
    const int cameraType = CameraType >= 0 ? CameraType : LinkCameraType;
    if (Frame_.CreateImageFile(cameraType, kind) != 0) {
        if (!Frame_.LastCreateError.empty()) LastFault = Frame_.LastCreateError;
        return Outcome::Done;
    }
    writeOffset_ = Frame_.HeaderSpace;
    paddedEnd_ = writeOffset_;
    // Room for a flush's lines and the padding of its last FITS block, made
    // once per image: the line loop only fills it.
    pending_.assign(kWriteChunkBytes + 2 * sizeof(LineBuffer) + 2880, 0);
    pendingBytes_ = 0;
    pendingLines_ = 0;
    lastFlush_ = 0;
    reservedEnd_ = 0;

    // A stop left set by an image before is none of this one's; one asked
    // while the start routine runs (Esc, a signal) is: the scan it was
    // raised for then reads no line.
    core::StopFlag = 0;
    Frame_.RaiseStartImage();
    if (Settings.PartialTDI != 0) {
        if (EventEnabled("StartPartTDIImage"))
            RaiseImageEvent(Hooks, "StartPartTDIImage");
        else
            RaiseImageEvent(Hooks, "StartZivorOrodImage");
    } else {
        RaiseImageEvent(Hooks, "StartZivorOrodImage");
    }

    if (Settings.GuideDuringZivorOrod != 0 && Guider != nullptr) GuidingRounds();

    if (Hooks.StartControlImage) Hooks.StartControlImage();
    display_ = Settings.ViewControlImageNegative != -1 && ViewLine != nullptr && ControlImage != nullptr;
    const bool display = display_;
    RunningLineCount = 0;
    if (display) {
        ViewLine->Init(Settings, *ControlImage, LineBuffer.data(), &RunningLineCount, DisplayHeight, 1, Settings.ZoomH,
                       Settings.ZoomV);
        ViewLine->DrawSeparatorLine();
    }

    sntpAtLines_ = Sntp != nullptr && Sntp->TarveloWriteOffsetFile();
    sntpEveryLines_ = sntpAtLines_ ? Sntp->TarveloWriteOffsetFileAtLine() : 0;
    SetReadoutParams(Settings, ReadoutLineParams, EndReadoutParams, DumpLinesParams);
    if (Settings.Interline) SetImageTdi(Hooks, true);
    StartExposureMinimal();
    EndExposureSkipDelay();
    if (Settings.Interline) Dump(static_cast<uint16_t>(Settings.ReadoutRows + Settings.DumpExtra - 1), " dump lines  ");

    // The first line after the clearing exposure is read and dropped.
    const bool extraPixels = Settings.DeviceType == sbig::kDeviceEthernet && Settings.ReadExtraPixels != 0;
    if (extraPixels)
        ReadoutLineParams.pixelLength =
            static_cast<uint16_t>(std::clamp(Settings.ReadExtraPixels, 0, static_cast<int>(LineBuffer.size())));
    SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, LineBuffer.data());
    if (extraPixels) ReadoutLineParams.pixelLength = static_cast<uint16_t>(Settings.PlanetaryModePixelLength);
    if (display) ViewLine->ViewControlImage();

    if (Settings.DarkOrLight == 1) SetShutter(sbig::kShutterOpen);
    if (Settings.DarkOrLight == 0) SetShutter(sbig::kShutterClose);

    // The record of the read-out's settings is written whole (and synced)
    // now, before the first line is due: its write is no line's to wait for.
    if (!Frame_.Growing.RecordReadOutSettings(Settings)) {
        WriteFailed(0, 0, Frame_.Growing.Error());
        core::StopFlag = 1;
    }

    Clock.SetLineInterval(Settings.SecPerLine);
    Clock.StartRun();
    RunningLineCount = 0;
    const Outcome outcome = FinishZivorOrodImage();
    if (Settings.Interline) SetImageTdi(Hooks, false);
    return outcome;
}

TDriftScan::Outcome TDriftScan::FinishZivorOrodImage()
{
    readline1();

    const int chipLines = Settings.BinnedCCDRows;
    const int extraLines = Settings.BinnedDumpExtra;
    if (Settings.ReadLastLines == 1 && (RunningLineCount > N_ || core::StopFlag != 0)) {
        SavedLinesToRead = N_;
        N_ = N_ + chipLines + extraLines;
        if (Settings.PartialTDI != 0) {
            N_ = SavedLinesToRead;
            const bool storeRamp = Settings.StoreRampPartialTDI != 0;
            const bool chipFlag = Settings.NoRampInPartialTDI != 0;
            if (!storeRamp) {
                Dump(extraLines, " In readline1  ");
                N_ = chipLines;
            } else if (chipFlag) {
                Dump(extraLines, " In readline1  ");
                N_ = N_ + chipLines;
            } else {
                N_ = N_ + chipLines + extraLines;
            }
        }
        if (core::StopFlag != 0) N_ = 0;
        Clock.UpdateLastStampStrings();
        Settings.ReadLastLines = 3;
        lastLinesPhase_ = true;
        Settings.NumberOfLines_AreRead_FirstLines = RunningLineCount - 1;
        SetShutter(sbig::kShutterClose);
        Clock.WaitSeconds(0.1);
        RunningLineCount -= 1;
        readline1();

        const bool stopped = core::StopFlag != 0;
        N_ = SavedLinesToRead;
        if (Hooks.ImageStatus) {
            if (stopped)
                Hooks.ImageStatus("Stoped");
            else if (Settings.AutoGrabNumberOfImages <= 1)
                Hooks.ImageStatus("Ready");
        }
        Settings.ReadLastLines = 1;
        lastLinesPhase_ = false;
        Settings.NumberOfLines_AreRead = RunningLineCount - 1;
        EndTheImage(stopped);
        if (Settings.PartialTDI != 0 && EventEnabled("EndPartTDIImage"))
            RaiseImageEvent(Hooks, "EndPartTDIImage");
        else
            RaiseImageEvent(Hooks, "EndZivorOrodImage");
        return AfterEnd(stopped);
    }

    // Without a last-lines phase. An image is ended once, also when its
    // read-out was complete and the end of the read-out then failed.
    const bool stopped = core::StopFlag != 0;
    Clock.UpdateLastStampStrings();
    if (Hooks.ImageStatus) {
        if (stopped)
            Hooks.ImageStatus("Stoped");
        else if (Settings.AutoGrabNumberOfImages <= 1)
            Hooks.ImageStatus("Ready");
    }
    Settings.NumberOfLines_AreRead = RunningLineCount - 1;
    Settings.NumberOfLines_AreRead_FirstLines = RunningLineCount - 1;
    EndTheImage(stopped);
    RaiseImageEvent(Hooks, "EndZivorOrodImage");
    return AfterEnd(stopped);
}

TDriftScan::Outcome TDriftScan::AfterEnd(bool stopped)
{
    // An image not whole (none of its lines stored) is never "complete".
    if (stopped || !StoppedAt.empty()) {
        // Lines of the scan read of those it was to read (the stored ones
        // may leave out the first chip's worth).
        ShowImageResult(" Image stopped ", true);
        StopReported = 1;
        return Outcome::Done;
    }
    if (Settings.AutoGrabNumberOfImages <= 1) {
        ShowImageResult(" Image complete ");
        return Outcome::Done;
    }
    Settings.AutoGrabNumberOfImagesAreTaken += 1;
    return Settings.AutoGrabNumberOfImagesAreTaken < Settings.AutoGrabNumberOfImages ? Outcome::Next
                                                                                      : Outcome::Done;
}

std::string TDriftScan::LineTimeRefusal()
{
    // The line the image will read, from the chip's values derived as the
    // image derives them, on a copy: the refusal changes no setting.
    TSetting probe = Settings;
    if (Hooks.DeriveChipValues) Hooks.DeriveChipValues(probe);
    sbig::ReadoutLineParams line{};
    sbig::EndReadoutParams endReadout{};
    sbig::DumpLinesParams dumpLines{};
    SetReadoutParams(probe, line, endReadout, dumpLines);
    const std::optional<double> read = LineReadSeconds(line);
    if (!read || Settings.SecPerLine >= *read) return "";
    return "The seconds per line " + core::FormatGeneral(Settings.SecPerLine) +
           " lie outside what the camera can read: at least " + core::FormatGeneral(*read) +
           " s, the time it takes to read one line";
}

void TDriftScan::EndTheImage(bool stopped)
{
    // The time-stamp files hold one stamp per line stored while lines were
    // stamped (a colour chip: one per line pair): a line read but not
    // stored (a failed read or write, a stop in the ramp) leaves none.
    const bool colour = Settings.ColorCCD && Settings.ColorImage;
    const int stamps = colour ? (stampedStored_ + 1) / 2 : stampedStored_;
    if (Clock.StampCount > stamps) Clock.StampCount = stamps;

    // The journal's stamps are all in the store: the end writes the
    // time-stamp files from there and then lets the journal go.
    // The blocks taken ahead for lines that did not come go back.
    if (reservedEnd_ > writeOffset_) Frame_.ImageFileHandle.ReleaseReserve();
    reservedEnd_ = 0;

    TEndOfImage end{Settings, Clock, FileInfo, TimeStamps};
    end.TakeJournal(Frame_.Growing);
    if (!ClockNotSet.empty()) end.ClockNote = kClockNotSetNote;
    end.Cooler = Cooler;
    end.ExtraLines = Settings.BinnedDumpExtra;
    end.CoolerStatus = Hooks.CoolerStatus;
    end.RunScriptEvent = [this](const std::string& name) { RaiseImageEvent(Hooks, name); };
    // Lines of the scan in the file of those it was to read (the stored
    // ones may leave out the first chip's worth).
    if (stopped) StoppedAt = StoppedText(Settings.NrOfLinesStored, Settings.NumberOfLinesToRead, LastFault);
    // A scan that stored no line is no image, however its read ended.
    if (StoppedAt.empty() && Settings.NrOfLinesStored <= 0)
        StoppedAt = StoppedText(0, Settings.NumberOfLinesToRead, kNoLineStoredText);
    end.Stopped = StoppedAt;
    EndOfImage(end, Frame_.ImageFileHandle, Frame_.CurrentImageName);
    if (Hooks.Beep) Hooks.Beep();
}

// ---- the line loop ----------------------------------------------------------------

void TDriftScan::readline1()
{
    const int firstLines = Settings.BinnedCCDRows + Settings.BinnedDumpExtra;
    const bool colour = Settings.ColorCCD && Settings.ColorImage;
    const bool display = display_;
    const bool fits = FileInfo.IsFits() != 0;
    const bool guiding = Settings.GuideDuringZivorOrod != 0 && Guider != nullptr;

    // Just before each line is due, the wait walks the driver's entry once:
    // after the sleep and the spin the step from the stamp to the read would
    // otherwise meet cold caches and cost microseconds that vary from line
    // to line, all of them between the stamp and the instant the line left
    // the chip.
    struct PrimeOff {
        core::TimeDate& clock;
        ~PrimeOff() { clock.PrimeLineRead = nullptr; }
    } primeOff{Clock};
    Clock.PrimeLineRead = [] { driver::PrimeCommandEntry(); };

    LineClock::Start(Profile, profileMark_);
    for (long i = 0; i < 2000000000L; ++i) {
        LineClock profile(Profile, lineClock_, profileMark_);
        RunningLineCount += 1;
        if (RunningLineCount > N_ || core::StopFlag != 0) break;
        if (Settings.EnableBreak != 0) {
            if (Hooks.ProcessMessages) Hooks.ProcessMessages();
        } else if (EscBreak != nullptr && EscBreak->Check() != 0) {
            core::StopFlag = 1;
            break;
        }
        profile.Add(&TDriftScanProfile::Other);

        int stamped = -1;
        if (!lastLinesPhase_) {
            // Esc or the program's end while the line is not yet due: no
            // line is read out of its time; the lines read stay in the file.
            bool due = true;
            if (colour) {
                if (Settings.NrOfLinesStored % 2 == 0) {
                    stamped = Settings.NrOfLinesStored / 2;
                    due = Clock.WaitNextLineAt(stamped);
                }
            } else {
                stamped = Settings.NrOfLinesStored;
                due = Clock.WaitNextLineAt(stamped);
            }
            if (!due) {
                core::StopFlag = 1;
                break;
            }
        }
        profile.Add(&TDriftScanProfile::Stamp);

        // The counter and the kernel's clock beside it, as at the stamp: a
        // hold between the two is told from a counter step by the kernel.
        const int64_t sent = Clock.GetCounter().Ticks();
        const int64_t sentKernel = Clock.KernelTicks();
        LastDriverResult = static_cast<uint16_t>(
            SBIGUnivDrvCommand(sbig::CC_READOUT_LINE, &ReadoutLineParams, LineBuffer.data()));
        if (stamped >= 0) Clock.MoveStampToCommand(stamped, sent, sentKernel);
        profile.Add(&TDriftScanProfile::Read);

        if (!lastLinesPhase_) {
            if (guiding) GuideStep();
            SntpLineStep();
        }
        if (LastDriverResult != 0) {
            ShowDriverErrorContext(static_cast<short>(LastDriverResult), " In readline1  ");
            LastFault = DriverFaultText(LastDriverResult, RunningLineCount);
            core::StopFlag = 1;
            break;
        }
        profile.Add(&TDriftScanProfile::Other);

        if (display) {
            ViewLine->ViewControlImage();
            profile.Add(&TDriftScanProfile::Display);
        }

        if (Settings.StoreFirstLines == 0 && !lastLinesPhase_ && i + 1 == firstLines) {
            // The image proper starts after this line: the stamps count from
            // the due instant of the next line's wait, and the image's start
            // time (DATE-OBS) is that same instant, not the later moment this
            // line's read-out ended, so header and stamps share one origin.
            Clock.ResetStampOffset();
            Clock.UpdateTimeStringsAt(Clock.GetRunStart() + Clock.GetStampOffset());
        }
        if (i + 1 > firstLines || Settings.StoreFirstLines != 0 || lastLinesPhase_) {
            // Only a line that goes to the file is converted to FITS order,
            // on its way into the pending buffer.
            GatherLine(fits);
            profile.Add(&TDriftScanProfile::Convert);
            if (!StoreLine()) {
                core::StopFlag = 1;
                break;
            }
        }
        profile.Add(&TDriftScanProfile::Write);

        if (Hooks.Progress) {
            const int left = std::max(N_ - RunningLineCount, 0);
            Hooks.Progress(RunningLineCount, N_, lastLinesPhase_ ? 0.0 : left * Settings.SecPerLine);
            profile.Add(&TDriftScanProfile::Post);
        }
        if (Profile != nullptr) ++Profile->Lines;
    }

    if (!FlushLines()) core::StopFlag = 1;
    if (display) ViewLine->DrawSeparatorLine();
    SetShutter(sbig::kShutterClose);
    const short result = SBIGUnivDrvCommand(sbig::CC_END_READOUT, &EndReadoutParams, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result != 0) {
        ShowDriverErrorContext(result, " In readline1, End Readout  ");
        core::StopFlag = 1;
    }
    // Cooler and fan come back whether or not the read-out ended cleanly.
    coolerFan_.Restore(Cooler, Hooks);
}

void TDriftScan::GatherLine(bool fits)
{
    std::uint8_t* to = pending_.data() + pendingBytes_;
    if (fits)
        FileInfo.FitsFileInfo.DataToFits(LineBuffer.data(), to, lineBytes_);
    else
        std::memcpy(to, LineBuffer.data(), lineBytes_);
    pendingBytes_ += lineBytes_;
}

bool TDriftScan::StoreLine()
{
    // Lines gather in memory and go to the file in pieces of about 1 MB
    // (at most half a second of lines): one write, one journal record and
    // one header update per piece instead of per line; at fast line rates
    // those fixed costs per write are what a smaller piece pays for. Every
    // way out of the loop writes what is gathered first.
    pendingLines_ += 1;
    Settings.NrOfLinesStored += 1;
    if (!lastLinesPhase_) stampedStored_ = Settings.NrOfLinesStored;
    const long double now = Clock.GetElapsedAtStamp();
    if (pendingBytes_ >= kWriteChunkBytes || now - lastFlush_ >= 0.5L || lastLinesPhase_) return FlushLines();
    return true;
}

bool TDriftScan::FlushLines()
{
    lastFlush_ = Clock.GetElapsedAtStamp();
    if (pendingBytes_ == 0) return true;
    // The stamps go first: a line in the file always has its stamp on disk.
    if (!Frame_.Growing.RecordReadOutSettings(Settings) || !Frame_.Growing.JournalStamps(Clock, StampsOfStoredLines()))
        return WriteFailed(0, 0, Frame_.Growing.Error());
    if (lineClock_ != nullptr) lineClock_->Add(&TDriftScanProfile::Journal);

    // A FITS file stays whole blocks long: the lines and the padding of
    // their last block go in one write, and the next flush writes its lines
    // over that padding.
    const std::size_t lineData = pendingBytes_;
    std::size_t toWrite = lineData;
    if (FileInfo.IsFits() != 0) {
        const std::int64_t end = writeOffset_ + static_cast<std::int64_t>(lineData);
        const auto pad = static_cast<std::size_t>((2880 - end % 2880) % 2880);
        std::memset(pending_.data() + lineData, 0, pad);
        toWrite += pad;
    }
    ReserveBlocks(toWrite);
    FileHandle& file = Frame_.ImageFileHandle;
    errno = 0;
    const std::size_t written = file.WriteAt(writeOffset_, pending_.data(), toWrite);
    if (written < toWrite) return WriteFailed(written, errno, "");
    writeOffset_ += static_cast<std::int64_t>(lineData);
    paddedEnd_ = std::max(paddedEnd_, writeOffset_ + static_cast<std::int64_t>(toWrite - lineData));
    pendingBytes_ = 0;
    pendingLines_ = 0;
    // Only now does the header count the new lines.
    if (!Frame_.Growing.SetLineCount(Settings.NrOfLinesStored)) return WriteFailed(0, 0, Frame_.Growing.Error());
    return true;
}

void TDriftScan::ReserveBlocks(std::size_t toWrite)
{
    const std::int64_t end = writeOffset_ + static_cast<std::int64_t>(toWrite);
    if (end <= reservedEnd_) return;
    // The lines still to come in this phase, and a last-lines phase's chip
    // after it: what is taken beyond them would only be given back.
    const std::int64_t left = std::max(N_ - RunningLineCount, 0) +
                              (lastLinesPhase_ || Settings.ReadLastLines != 1
                                   ? 0
                                   : std::max(Settings.BinnedCCDRows + Settings.BinnedDumpExtra, 0));
    const std::int64_t ahead =
        std::min(kReserveAheadBytes, left * static_cast<std::int64_t>(lineBytes_) + 2 * 2880);
    const std::int64_t size = std::max(static_cast<std::int64_t>(toWrite), ahead);
    FileHandle& file = Frame_.ImageFileHandle;
    if (file.Reserve(writeOffset_, static_cast<std::size_t>(size)))
        reservedEnd_ = writeOffset_ + size;
    else if (size > static_cast<std::int64_t>(toWrite) && file.Reserve(writeOffset_, toWrite))
        reservedEnd_ = end;
}

int TDriftScan::StampsOfStoredLines() const
{
    const bool colour = Settings.ColorCCD && Settings.ColorImage;
    return std::min(colour ? (stampedStored_ + 1) / 2 : stampedStored_, Clock.StampCount);
}

bool TDriftScan::WriteFailed(std::size_t written, int error, const std::string& what)
{
    const std::size_t bytes = lineBytes_;
    // The lines that reached the file whole stay; a part of a line must not
    // stand as a line.
    const int whole = std::min(pendingLines_, static_cast<int>(bytes > 0 ? written / bytes : 0));
    const int lost = pendingLines_ - whole;
    const std::int64_t reached = writeOffset_ + static_cast<std::int64_t>(written);
    writeOffset_ += static_cast<std::int64_t>(whole) * static_cast<std::int64_t>(bytes);
    Settings.NrOfLinesStored -= lost;
    // A FITS file must end on a whole block of 2880 bytes, and a full disk
    // gives no room to pad it: the lines that reach into the last partial
    // block give their place to the padding.
    if (FileInfo.IsFits() != 0 && bytes > 0) {
        const std::int64_t header = Frame_.HeaderSpace;
        const std::int64_t blocks = std::max(reached, paddedEnd_) / 2880 * 2880;
        const std::int64_t keep = std::max<std::int64_t>((blocks - header) / static_cast<std::int64_t>(bytes), 0);
        if (keep < Settings.NrOfLinesStored) {
            writeOffset_ = header + keep * static_cast<std::int64_t>(bytes);
            Settings.NrOfLinesStored = static_cast<std::int32_t>(keep);
        }
    }
    FileHandle& file = Frame_.ImageFileHandle;
    if (file.IsOpen() && ::ftruncate(file.Fd(), static_cast<off_t>(writeOffset_)) != 0) {
        // The header still says how many lines count.
    }
    Frame_.Growing.SetLineCount(Settings.NrOfLinesStored);
    stampedStored_ = std::min(stampedStored_, Settings.NrOfLinesStored);
    pendingBytes_ = 0;
    pendingLines_ = 0;
    fileFailed_ = true;
    const std::string reason = !what.empty() ? what : std::string(std::strerror(error != 0 ? error : ENOSPC));
    LastFault = "the image file could not be written at line " + std::to_string(RunningLineCount) + ": " + reason;
    core::ShowMessage(WriteFailureText(reason, Settings.NrOfLinesStored));
    return false;
}

// ---- guiding and SNTP during the scan -------------------------------------------------

void TDriftScan::GuidingRounds()
{
    TDriftGuider& g = *Guider;
    const double third = Settings.SecPerLine / 3.0;
    SetShutter(sbig::kShutterOpen);
    g.StopGuideTimer();
    g.InitVariables();
    g.SearchGuideStar();
    g.InitGuiding();
    for (int round = 0; round < 5; ++round) {
        Clock.WaitSeconds(third);
        g.ShiftReferenceAndPulse();
        if (Settings.EnableBreak != 0 && Hooks.ProcessMessages) Hooks.ProcessMessages();
        if (core::StopFlag != 0) break;
        if (g.StarYPx() >= g.SubFrameHeight() + 3) {
            Clock.WaitSeconds(third);
        } else {
            if (g.SearchDarksTaken() == 0) g.TakeSearchDarkFrames();
            g.SearchGuideStar();
            g.InitGuiding();
        }
        g.GuideOnce();
        Clock.WaitSeconds(third);
    }
    SetShutter(sbig::kShutterClose);
    Clock.WaitSeconds(0.5);
}

void TDriftScan::GuideStep()
{
    TDriftGuider& g = *Guider;
    g.ShiftReference();
    const long double gain = g.GetGain();
    g.SetGain(100.0L);
    g.GuideOnce();
    g.SetGain(gain);
    if (g.StarYPx() >= g.SubFrameHeight() + 3) {
        Clock.WaitSeconds(Settings.SecPerLine * 0.5);
    } else {
        g.SearchGuideStar();
        g.InitGuiding();
    }
    g.GuideOnce();
}

void TDriftScan::SntpLineStep()
{
    // The SNTP window's choice as it stood at the image's start.
    if (Sntp == nullptr || !sntpAtLines_) return;
    // A request every 0 lines means none (it would divide by zero).
    const int n = sntpEveryLines_;
    if (n <= 0) return;
    Sntp->LineRead(RunningLineCount);
    if ((static_cast<long long>(n) + RunningLineCount + DialLeadLines) % n == 0) {
        Sntp->SetLineNumber(RunningLineCount);
        Sntp->AutoConnect();
    }
    if (RunningLineCount % n == 0) {
        Sntp->GetTimeAtLine(RunningLineCount);
        lineCycleAsked_ = true;
    }
}

void TDriftScan::AwaitLineCycle()
{
    if (!lineCycleAsked_) return;
    lineCycleAsked_ = false;
    // The answer to a line's request (the image's last line, say) arrives
    // while the event loop turns; its record belongs to this image's
    // ".off", so the file is not closed or renamed before it is written.
    // The link's own limit ends the wait when no answer comes.
    while (Sntp != nullptr && !Sntp->Done() && Hooks.ProcessMessages) Hooks.ProcessMessages();
}

void TDriftScan::SNTPBeforeImage()
{
    const double secToDial = Sntp != nullptr ? Sntp->SecToDail() : 0.0;
    // Seconds per line of 0 or less are refused before any image; here they
    // give no dial lead rather than a division by zero.
    DialLeadLines = Settings.SecPerLine > 0 ? static_cast<int>(std::trunc(secToDial / Settings.SecPerLine)) : 0;
    if (Sntp == nullptr || !Sntp->TarveloSetTimer()) return;
    // No line is read yet: the image's own setting of the clock passes the
    // hold that refuses steps while the image runs.
    core::TimeDate::StepRelease release(Clock);
    Sntp->SaveCallFlags();
    Sntp->SetCallFlags(true, Sntp->TarveloCalibrateTimer() || Sntp->CalibrateFrq(), false, false);
    Sntp->GetTime();
    // The clock is set by the cycle's answer, which arrives while the event
    // loop turns; a stop gives up waiting.
    while (!Sntp->Done() && core::StopFlag == 0 && Hooks.ProcessMessages) Hooks.ProcessMessages();
    Sntp->RestoreCallFlags();
    // A scan on a clock that was to be set and was not: its stamps are not
    // what the settings promised, and the image says so.
    const std::string problem = !Sntp->Done() ? std::string("the wait for the answer was stopped")
                                              : Sntp->ClockSetProblem();
    if (!problem.empty()) {
        ClockNotSet = "the program clock was not set by SNTP before the first line: " + problem;
        core::AddInterpreterError(ClockNotSet);
    }
}

void TDriftScan::SNTPImageOffsetFile(const std::string& imageName)
{
    if (Sntp == nullptr || !Sntp->TarveloWriteOffsetFile()) return;
    // One save per series: the images after the first must not save the
    // flags the first image changed, or the end would restore those.
    if (!sntpFlagsSaved_) {
        Sntp->SaveCallFlags();
        sntpFlagsSaved_ = true;
    }
    AwaitLineCycle();
    // The image's lines write to its file; other cycles meanwhile set no
    // clock and write where they wrote before.
    Sntp->SetCallFlags(false, false, true, Sntp->WriteOffsetFile());
    Sntp->CloseOffsetFile();
    std::string name = platform::ExtractFileName(imageName);
    const auto dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    Sntp->SetOffsetFileName(platform::ExtractFilePath(imageName) + name + kOffsetFileExtension);
}

void TDriftScan::SNTPAfterImage()
{
    if (Sntp == nullptr || !Sntp->TarveloWriteOffsetFile()) return;
    AwaitLineCycle();
    Sntp->CloseOffsetFile();
    if (sntpFlagsSaved_) {
        Sntp->RestoreCallFlags();
        sntpFlagsSaved_ = false;
    }
}

// ---- small steps ---------------------------------------------------------------------

void TDriftScan::ShowImageResult(const std::string& text, bool stopped)
{
    int n = Settings.NrOfLinesStored;
    std::string note;
    if (Settings.Focus != 0) {
        n = 0;
        note = kFocusNote;
    }
    const int read = RunningLineCount - 1;
    std::string message = text + " \n" +
                          (stopped ? core::FormatInt(std::min(read, N_)) + " of " + core::FormatInt(N_)
                                   : core::FormatInt(read)) +
                          " Lines read \n" + core::FormatInt(n) + " Lines stored \n";
    if (n >= 3)
        message += "  Sec per line                :" + core::FormatGeneral(Clock.GetMeanLineInterval()) +
                   "\n Sec per line should be :" + core::FormatFixed(Settings.SecPerLine, 12, 12);
    message += note;
    LastResult = message;
    if (!core::Quiet()) core::ShowMessage(message);
}

void TDriftScan::Dump(int lines, const std::string& context)
{
    if (lines <= 0) return;
    DumpLinesParams.lineLength = static_cast<uint16_t>(lines);
    const short result = SBIGUnivDrvCommand(sbig::CC_DUMP_LINES, &DumpLinesParams, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    ShowDriverErrorContext(result, context);
}

int TDriftScan::LinesToRead() const { return N_; }
