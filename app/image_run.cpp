#include "app/image_run.h"

#include <QCoreApplication>
#include <QThread>

#include <memory>
#include <string>

#include <chrono>
#include <exception>
#include <mutex>
#include <thread>

#include "app/drift_scan.h"
#include "app/esc_watcher.h"
#include "app/frame_reader.h"
#include "app/priority.h"
#include "app/unix_signals.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/temperature.h"
#include "platform/main_thread.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/asked_reads.h"
#include "driver/sbig_driver.h"
#include "imagefiles/file_info.h"
#include "script/event_list.h"

TImageInProgress ImageInProgress;
const char* const kImageRunningText = core::kImageBeingTakenText;
const char* const kCheckSettingsFirstText = "        Check Settings First     \n\n then start image again \n ";
const char* const kNoStampMemoryText =
    "Can not allocate memory for time stamp data, \n  decrease Settings Computer - max.  timestampdata (about 100000 "
    "should be enough) ";
const char* const kExposureNotStartedText = "the camera did not start the exposure";

TImageInProgress& TImageInProgress::operator=(int v)
{
    // The read-out thread's own token ends with its handler, before the
    // image's end has reached the main thread: the token is given back
    // there, by that end, with the hold. Until then the image runs for
    // everyone else (a close of the window waits for it).
    if (platform::OnImageThread()) {
        if (v != 0) value = v;
        return *this;
    }
    value = v;
    core::SetImageBeingTaken(v != 0);
    return *this;
}

namespace {

std::atomic<bool> readoutRunning{false};

// The image's own changes to the persisted settings (those that differ
// between `start` and `end`) put into `settings`, where the user's changes
// made meanwhile stand: the image's values win only on the keys it set.
void CarryImageChanges(TSetting& start, TSetting& end, TSetting& settings)
{
    start.PutToList();
    end.PutToList();
    const core::StringList& before = start.KeyList();
    const core::StringList& after = end.KeyList();
    bool changed = false;
    for (int i = 0; i < after.Count(); ++i) {
        const std::string name = after.Names(i);
        if (name.empty()) continue;
        const std::string value = after.ValueFromIndex(i);
        if (before.Values(name) == value) continue;
        if (!changed) settings.PutToList();
        changed = true;
        settings.SetKeyText(name, value);
    }
    // The working values (lines read, kind of image, ...) are the image's.
    static_cast<TSettingWorkingValues&>(settings) = static_cast<const TSettingWorkingValues&>(end);
}

} // namespace

bool ImageReadoutRunning() { return readoutRunning.load(); }

namespace {

std::mutex priorityRefusedLock;
std::function<void(const std::string&)> priorityRefused;

void TellPriorityRefused(const std::string& text)
{
    if (text.empty()) return;
    std::function<void(const std::string&)> told;
    {
        std::lock_guard<std::mutex> lock(priorityRefusedLock);
        told = priorityRefused;
    }
    if (told) told(text);
}

TPriority& ReadoutPriorities()
{
    // The process-wide priorities, at the levels of the run's priority
    // object when the main window made one.
    static TPriority fallback;
    return Priority1 != nullptr ? *Priority1 : fallback;
}

} // namespace

void SetReadoutPriorityRefused(std::function<void(const std::string&)> told)
{
    std::lock_guard<std::mutex> lock(priorityRefusedLock);
    priorityRefused = std::move(told);
}

TReadoutPriority::TReadoutPriority()
{
    if (Sett1 == nullptr || (!Sett1->UseThreadPriority && !Sett1->UsePriorityClass)) return;
    std::string refusals;
    SetImagingPriority(*Sett1, ReadoutPriorities(), &refusals);
    taken_ = true;
    TellPriorityRefused(refusals);
}

TReadoutPriority::~TReadoutPriority()
{
    if (!taken_) return;
    TPriority& priority = ReadoutPriorities();
    if (!priority.SetDefault()) TellPriorityRefused(priority.LastRefusal());
}

void TImageSnapshot::Take(TSetting& settings, TSetting& imageSettings, TFileInfo& header, TFileInfo& imageHeader)
{
    settings_ = &settings;
    imageSettings_ = &imageSettings;
    header_ = &header;
    imageHeader_ = &imageHeader;
    imageSettings = settings;
    imageHeader = header;
    start_ = std::make_unique<TSetting>(imageSettings);
}

void TImageSnapshot::TakeSettings(TSetting& settings, TSetting& imageSettings)
{
    settings_ = &settings;
    imageSettings_ = &imageSettings;
    header_ = nullptr;
    imageHeader_ = nullptr;
    imageSettings = settings;
    start_ = std::make_unique<TSetting>(imageSettings);
}

void TImageSnapshot::Give()
{
    if (!start_) return;
    CarryImageChanges(*start_, *imageSettings_, *settings_);
    if (header_ != nullptr && imageHeader_ != nullptr) *header_ = *imageHeader_;
    start_.reset();
}

TImageSnapshot::~TImageSnapshot() = default;

namespace {

// A read-out started without a wait for it (StartImageReadout), and
// whether its work has returned.
std::thread startedReader;
std::atomic<bool> startedReaderDone{true};

bool OwnThreadPossible()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread() && platform::HasMainThreadPoster() &&
           !platform::OnImageThread() && !readoutRunning.load();
}

// The read-out thread's work: the image's handler on the image's own
// settings and header.
void ReadOnThisThread(TSetting& imageSettings, TFileInfo& imageHeader, core::ImageEvents events,
                      core::ImageCaller caller, const std::function<void()>& handler, std::exception_ptr& failure)
{
    platform::TImageThreadMark mark;
    const core::TImageEventsScope eventsOfTheImage(std::move(events));
    const core::TImageCallerScope callerOfTheImage(caller);
    Sett1 = &imageSettings;
    FileInfo1 = &imageHeader;
    NoteImageWriterThread(true);
    {
        TReadoutPriority priority;
        try {
            handler();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    NoteImageWriterThread(false);
}

void TakeTheCamera()
{
    // A live view's frame that still reads (a guide cycle beside a stare's
    // exposure) gives the camera up first.
    EndFrameRead();
    readoutRunning = true;
    platform::SetCameraOwned(true);
}

void GiveBackTheCamera()
{
    // What the read-out handed over (its last lines, its progress) is shown
    // before its end is.
    platform::RunPostedWork();
    platform::SetCameraOwned(false);
    readoutRunning = false;
}

} // namespace

namespace {

// Why a read-out's handler failed, as its notice and its caller say it.
std::string ReadoutFailureText(const std::exception_ptr& failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "unknown failure";
    }
}

} // namespace

void NoticeReadoutFailure(const std::exception_ptr& failure, const char* what)
{
    if (!failure) return;
    core::ShowNotice(std::string(" The ") + what + "'s read-out failed: " + ReadoutFailureText(failure) + " ");
}

namespace {

// The one start of a read-out thread: `handler` on the image's settings and
// header; `ended` on the main thread, from its event loop, once the thread
// has returned and the camera is given back.
void StartReadoutThread(TSetting& imageSettings, TFileInfo& imageHeader, std::function<void()> handler,
                        ImageEndedFn ended)
{
    JoinImageReadout();
    TakeTheCamera();
    // The events the list enables now are the image's, with its settings.
    core::ImageEvents events = core::TakeImageEvents(script::ScriptEventNames());
    // So is the answer of its caller: whether a script line started it and
    // its boxes are kept away. Its read-out and its end answer by it alone,
    // whoever's line runs or ends meanwhile.
    const core::ImageCaller caller = core::TakeImageCaller();
    startedReaderDone = false;
    startedReader = std::thread([&imageSettings, &imageHeader, events = std::move(events), caller,
                                 handler = std::move(handler), ended = std::move(ended)]() mutable {
        std::exception_ptr failure;
        ReadOnThisThread(imageSettings, imageHeader, std::move(events), caller, handler, failure);
        // The end is the image's own work, handed over as its other steps
        // are (a wait that serves only the image runs it too).
        platform::TImageThreadMark mark;
        startedReaderDone = true;
        platform::PostToMain([ended = std::move(ended), failure, caller] {
            const core::TImageCallerScope callerOfTheImage(caller);
            JoinImageReadout();
            GiveBackTheCamera();
            NoticeReadoutFailure(failure, "image");
            if (ended) ended(failure ? ReadoutFailureText(failure) : std::string());
        });
    });
}

} // namespace

bool RunImageReadout(TSetting& settings, TSetting& imageSettings, TFileInfo& header, TFileInfo& imageHeader,
                     const std::function<void()>& handler, ImageEndedFn ended, const std::function<bool()>& started)
{
    if (!OwnThreadPossible()) {
        handler();
        if (ended) ended({});
        return false;
    }
    // The hold starts here, before the thread: nothing that comes meanwhile
    // may start a second image or find the camera free.
    ImageInProgress = 1;
    auto snapshot = std::make_shared<TImageSnapshot>();
    snapshot->Take(settings, imageSettings, header, imageHeader);
    auto over = std::make_shared<std::atomic<bool>>(false);
    StartReadoutThread(imageSettings, imageHeader, handler,
                       [snapshot, over, ended = std::move(ended)](const std::string& failure) {
                           // The image's own values reach the program's settings, and
                           // the token is given back, before anyone hears of the end.
                           snapshot->Give();
                           ImageInProgress = 0;
                           *over = true;
                           if (ended) ended(failure);
                       });
    // A script line's value is the image's file: the line returns once the
    // read-out has named it (or has returned). Meanwhile this thread runs
    // only what the read-out hands over (its start questions, its own start
    // event, its first lines shown), never a turn of the event loop: no other
    // caller's line and no other window's handler runs inside the line. The
    // read-out waits for this thread only through such work, so the wait
    // cannot hold it. Nor through an event routine it waits for, which
    // runs once the line has ended: the line goes on then.
    if (started) {
        while (!startedReaderDone.load() && !started() && !core::RoutineAwaited()) {
            platform::RunImageHandedWork();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // The ask of a routine the read-out waits for was handed over
        // before it waited: the routine is asked inside the line.
        platform::RunImageHandedWork();
        // An image that ended without a name (refused at its start, its
        // settings not checked) has its end here: the line is judged now,
        // and the next line finds the program free.
        if (startedReaderDone.load())
            while (!over->load() && platform::HasMainThreadPoster()) {
                platform::RunImageHandedWork();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
    }
    return !over->load();
}

void TImageEndWaiters::Tell(const std::string& readoutFailure)
{
    // A waiter may start the next image, whose waiters are its own.
    std::vector<ImageEndedFn> told;
    told.swap(waiters_);
    for (const auto& waiter : told)
        if (waiter) waiter(readoutFailure);
}

bool StartImageReadout(TSetting& imageSettings, TFileInfo& imageHeader, std::function<void()> handler,
                       ImageEndedFn ended)
{
    if (!OwnThreadPossible()) return false;
    StartReadoutThread(imageSettings, imageHeader, std::move(handler), std::move(ended));
    return true;
}

void JoinImageReadout()
{
    if (startedReader.joinable() && startedReader.get_id() != std::this_thread::get_id()) startedReader.join();
}

void FinishStartedImageReadout()
{
    if (!startedReader.joinable()) return;
    core::StopFlag = 1;
    // The read-out may wait for work it handed to this thread (its window
    // steps): that work runs here until the read-out has returned.
    while (!startedReaderDone.load()) {
        platform::RunPostedWork();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    JoinImageReadout();
    platform::RunPostedWork();
}

void ImageWaitTurn(const std::function<void()>& processMessages, core::TimeDate& clock)
{
    if (processMessages && !platform::OnImageThread()) {
        processMessages();
        return;
    }
    // The reads others asked of the camera meanwhile are answered here, in
    // the image's own time.
    driver::AnswerAskedReads();
    clock.WaitSeconds(0.01);
}

void ImageEventTurn(bool withSockets)
{
    // The read-out thread has no event loop to turn: the main thread turns
    // its own.
    if (platform::OnImageThread()) return;
    core::TImageTurn turn;
    QCoreApplication::processEvents(withSockets ? QEventLoop::AllEvents : QEventLoop::ExcludeSocketNotifiers);
}

bool ChipReadStopped() { return core::StopFlag != 0 && !core::SessionEnding(); }

bool ImageStartRefused()
{
    // The image's own handler starts on its read-out thread, inside the
    // hold taken for it.
    if (platform::OnImageThread()) return false;
    if (ImageInProgress == 0 && !readoutRunning.load()) {
        // A live view's frame that still reads gives the camera up to the
        // image.
        EndFrameRead();
        return false;
    }
    // The start comes from inside the running image's read-out (its turn of
    // the event loop): a box that held its caller would hold the read-out
    // with it, and a drift scan would trail its stars for as long as the box
    // stays open.
    core::ShowNotice(kImageRunningText);
    return true;
}

bool ImageSettingsChecked(const TDriftScanHooks& hooks, const char* text)
{
    // The settings check is the user's: an image a script line started
    // (now, or the image whose end starts this one) does not ask for it.
    if (core::SettingsChecked != 0 || core::ScriptAsks()) return true;
    core::ShowMessage(text);
    if (hooks.OpenSettings) hooks.OpenSettings();
    return false;
}

void DisableImageFifo(const TDriftScanHooks& hooks)
{
    if (hooks.DisableFifo)
        hooks.DisableFifo();
    else
        SendImageDriverControl(sbig::kControlUsbFifoEnable, 0);
}

void ArmImageEscWatcher(const TSetting& settings, TEscBreak* escBreak)
{
    if (escBreak == nullptr) return;
    escBreak->Count = 0;
    if (settings.EnableBreak == 0) {
        escBreak->Enabled = settings.UseEscBreak;
        escBreak->Reset();
    }
}

std::string WriteFailureText(const std::string& reason, int linesStored)
{
    return " Can not write the image file: " + reason + " \n " + std::to_string(linesStored) +
           " lines are stored, the image is ended ";
}

std::string DriverFaultText(int result, std::int64_t line)
{
    std::string text = ErrorCodeToText(result);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return "driver error " + std::to_string(result) + (text.empty() ? "" : " (" + text + ")") + " at line " +
           std::to_string(line);
}

std::string StoppedText(std::int64_t linesInFile, std::int64_t toRead, const std::string& fault)
{
    return "stopped at " + std::to_string(linesInFile) + (toRead >= 0 ? " of " + std::to_string(toRead) : "") +
           " lines: " + (fault.empty() ? std::string("stopped on request (Esc, a stop button or a signal)") : fault);
}

void SendImageDriverControl(std::uint16_t control, std::uint32_t value)
{
    sbig::SetDriverControlParams params{control, 0, value};
    ShowDriverError(static_cast<short>(SBIGUnivDrvCommand(sbig::CC_SET_DRIVER_CONTROL, &params, nullptr)));
}

void SetImageFan(std::uint16_t on)
{
    ShowDriverError(SendMiscellaneousControl([on](sbig::MiscellaneousControlParams& block) {
        block.fanEnable = on;
        block.shutterCommand = sbig::kShutterLeave;
    }));
}

void SetImageTdi(const TDriftScanHooks& hooks, bool on)
{
    if (on && hooks.EnableTdi) return hooks.EnableTdi();
    if (!on && hooks.DisableTdi) return hooks.DisableTdi();
    SendImageDriverControl(sbig::kControlTdiModeEnable, on ? 1 : 0);
}

void RaiseImageEvent(const TDriftScanHooks& hooks, const std::string& name)
{
    if (hooks.RunScriptEvent)
        hooks.RunScriptEvent(name);
    else
        // While the read-out waits for the event's routine, the camera's
        // reads others ask (the routine's own) are answered.
        core::RaiseScriptEvent(name, [] { driver::AnswerAskedReads(); });
    // The end asked while the routine ran (a signal, a client's
    // ExitProgram) stops the image it was raised for: none of its lines is
    // read after it, and no image of a series starts.
    if (core::SessionEnding()) core::StopFlag = 1;
}

void TCoolerFanHold::Take(const TSetting& settings, TTemperatureClass* cooler, const TDriftScanHooks& hooks,
                          bool freeze, bool fan)
{
    if (freeze && settings.FreezeCooler != 0 && cooler != nullptr && !coolerFrozen_) {
        cooler->SetRegulation(sbig::kRegulationFreeze);
        coolerFrozen_ = true;
        if (hooks.CoolerStatus) hooks.CoolerStatus(cooler->ConfirmedErrorText());
    }
    if (fan && settings.FanOff != 0 && !fanSwitchedOff_) {
        if (hooks.FanOff)
            hooks.FanOff();
        else
            SetImageFan(0);
        fanSwitchedOff_ = true;
    }
}

void TCoolerFanHold::Restore(TTemperatureClass* cooler, const TDriftScanHooks& hooks)
{
    if (coolerFrozen_ && cooler != nullptr) {
        coolerFrozen_ = false;
        cooler->SetRegulation(sbig::kRegulationUnfreeze);
        if (hooks.CoolerStatus) hooks.CoolerStatus(cooler->ConfirmedErrorText());
    }
    if (fanSwitchedOff_) {
        fanSwitchedOff_ = false;
        if (hooks.FanOn)
            hooks.FanOn();
        else
            SetImageFan(1);
    }
}
