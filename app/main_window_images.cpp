// The main window's images: the image objects and their wiring to the
// window, the image commands, the focus mode and Esc.

#include "app/main_window.h"
#include "app/main_window_internal.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>
#include <vector>

#include "app/acquisition_display.h"
#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/esc_watcher.h"
#include "app/fast_focus_image.h"
#include "app/fast_scan_image.h"
#include "app/frame_reader.h"
#include "app/guide_menu.h"
#include "app/image_ledger.h"
#include "app/image_run.h"
#include "app/priority.h"
#include "app/script_waits.h"
#include "app/sntp_image_link.h"
#include "app/speckle_image.h"
#include "app/standard_image.h"
#include "app/sub_array_image.h"
#include "app/sub_frame_image.h"
#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"
#include "camera/driver_commands.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "driver/asked_reads.h"
#include "platform/main_thread.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "liveview/control_image_window.h"
#include "liveview/fast_focus_form.h"
#include "liveview/view_line.h"
#include "platform/paths.h"
#include "setup/settings_model.h"

namespace {

using main_window_internal::Q;

} // namespace

// ---- images ------------------------------------------------------------------------

void TForm_CCD_control::BuildImageObjects()
{
    // Every image works on its own settings and header from its start to
    // its end: the image objects are built on those.
    imageSettings_ = std::make_unique<TSetting>(*Sett1);
    imageHeader_ = std::make_unique<TFileInfo>(*FileInfo1);
    standardSnapshot_ = std::make_unique<TImageSnapshot>();
    TSetting& settings = *imageSettings_;
    TFileInfo& header = *imageHeader_;
    frame_ = std::make_unique<TAcquisitionFrame>(settings, *core::MainTimeDate, header, *ExtList);
    frame_->SharedIni = SharedIniFile;
    driftScan_ = std::make_unique<TDriftScan>(settings, *core::MainTimeDate, header, *frame_, TimeStampData);

    frame_->Hooks.SNTPBeforeImage = [this] { driftScan_->SNTPBeforeImage(); };
    frame_->Hooks.SNTPImageOffsetFile = [this](const std::string& name) { driftScan_->SNTPImageOffsetFile(name); };
    frame_->Hooks.NameChosen = [this](const std::string&) { ++namesChosen_; };
    frame_->Hooks.RunScriptEvent = [](const std::string& name) {
        core::RaiseScriptEvent(name, [] { driver::AnswerAskedReads(); });
    };

    TDriftScan& scan = *driftScan_;
    scan.Guider = guideDrift_.get();
    scan.Cooler = TemperatureClass1;
    scan.EscBreak = escBreak_.get();
    scan.ViewLine = viewLine_.get();
    scan.Priority = Priority1;
    TDriftScanHooks& hooks = scan.Hooks;
    // The read-out waits for each line's time itself: one plain turn of the
    // event loop per line, without the pause of the wheel queries.
    // The hooks are called on the image's read-out thread: what they show
    // is handed to the windows (platform/main_thread.h); the read-out waits only
    // for the steps of its start and end.
    hooks.ProcessMessages = [] { ImageEventTurn(); };
    hooks.StartControlImage = [this] { platform::RunOnMain([this] { DriftScanStartControlImage(); }); };
    hooks.ImageStatus = [](const std::string& text) {
        platform::PostToMain([text] {
            if (Form_Image)
                Form_Image->Label1->setText(Q(text));
        });
    };
    hooks.CoolerStatus = [this](const std::string& text) {
        platform::PostToMain([this, text] { SetLabelText("Label5", text); });
    };
    hooks.PriorityRefused = [this](const std::string& text) {
        platform::PostToMain([this, text] { priorityPanel_->setText(Q(text)); });
    };
    // Every read-out thread's imaging priority is refused into the same place.
    SetReadoutPriorityRefused(hooks.PriorityRefused);
    hooks.Progress = [this](int read, int toRead, double secondsLeft) {
        platform::PostToMain([this, read, toRead, secondsLeft] { ShowScanProgress(read, toRead, secondsLeft); });
    };
    hooks.DisableFifo = [this] { platform::RunOnMain([this] { link_->DisableFifo(); }); };
    hooks.EnableTdi = [this] { platform::RunOnMain([this] { link_->EnableTdi(); }); };
    hooks.DisableTdi = [this] { platform::RunOnMain([this] { link_->DisableTdi(); }); };
    hooks.FanOn = [this] { platform::RunOnMain([this] { link_->FanOn(); }); };
    // The window's "Fan off" asks first; the scan switches the fan itself.
    hooks.FanOff = nullptr;
    // The window learns of the end once the image has let go of the
    // program (its hold released, see ReadImage), so a close asked for
    // meanwhile follows.
    hooks.ScanEnded = [this] {
        if (platform::OnImageThread())
            scanEnded_ = true;
        else
            ImageEnded();
    };
    hooks.OpenSettings = [this] { platform::PostToMain([this] { Button8Click(); }); };
    // On the read-out thread Sett1 and FileInfo1 are the image's own.
    hooks.DeriveChipValues = [](TSetting& s) { RecomputeDerivedValues(s, FileInfo1); };
    BuildStandardImage();
}

void TForm_CCD_control::WireImageKind(TImageKind& kind)
{
    kind.Cooler = TemperatureClass1;
    kind.EscBreak = escBreak_.get();
    kind.ViewLine = viewLine_.get();
    kind.Priority = Priority1;
    kind.Hooks = driftScan_->Hooks;
    kind.Hooks.StartControlImage = [this, &kind] {
        platform::RunOnMain([this, &kind] {
            priorityPanel_->clear();
            SetLabelText("LabelProgress", "");  // a scan's progress is not this image's
            if (!Form_Image) {
                kind.ControlImage = nullptr;
                return;
            }
            Form_Image->SetSettings(Sett1);
            StartControlImage(*Sett1, *Form_Image, *viewLine_, kind.LineBuffer.data(), &kind.RunningLineCount);
            kind.ControlImage = &Form_Image->Image();
            kind.DisplayHeight = Form_Image->height();
        });
    };
}

void TForm_CCD_control::BuildStandardImage()
{
    subFrame_ = std::make_unique<TSubFrameImage>(*imageSettings_, *core::MainTimeDate, *imageHeader_, *frame_,
                                                     TimeStampData);
    WireImageKind(*subFrame_);
    subArray_ = std::make_unique<TSubArrayImage>(*imageSettings_, *core::MainTimeDate, *imageHeader_, *frame_,
                                                     TimeStampData);
    WireImageKind(*subArray_);
    speckle_ = std::make_unique<TSpeckleImage>(*imageSettings_, *core::MainTimeDate, *imageHeader_, *frame_,
                                                     TimeStampData);
    WireImageKind(*speckle_);
    fastScan_ = std::make_unique<TFastScanImage>(*imageSettings_, *core::MainTimeDate, *imageHeader_, *frame_,
                                                     TimeStampData);
    WireImageKind(*fastScan_);
    // The fast focus reads on copies of its two settings taken at each
    // read's start.
    fastFocusSettings_ = std::make_unique<TSetting>(*SettFastFocus);
    fastSearchSettings_ = std::make_unique<TSetting>(*SettFastSearch);
    fastFocus_ = std::make_unique<TFastFocusImage>(*fastFocusSettings_, *fastSearchSettings_, *imageSettings_,
                                                   *core::MainTimeDate, *imageHeader_, *frame_, TimeStampData);
    fastFocus_->ProgramFocusSettings = SettFastFocus;
    fastFocus_->ProgramSearchSettings = SettFastSearch;
    WireImageKind(*fastFocus_);
    // Called for each line on the read-out thread: the window's drawing is
    // handed to the main thread with a copy of the line's profile.
    fastFocus_->Window.AnalyseProfile = [](const int* profile) {
        std::array<int, TFastFocusImage::kProfileLength> line{};
        std::copy_n(profile, line.size(), line.begin());
        platform::PostToMain([line] {
            if (FocusForm1)
                FocusForm1->AnalyseProfile(line.data());
        });
        return 1;
    };
    fastFocus_->Window.ShowFocusWindow = [this] {
        if (!FocusForm1)
            return;
        FocusForm1->StartFastSearchAndFocus = [this] { FastSearchAndFocus(); };
        FocusForm1->CounterSeconds = [] { return core::MainTimeDate ? core::MainTimeDate->GetCounterSeconds() : 0.0L; };
        FocusForm1->showMaximized();
        FocusForm1->Button8Click();
    };
    standard_ = std::make_unique<TStandardImage>(*imageSettings_, *core::MainTimeDate, *imageHeader_, *frame_,
                                                     TimeStampData);
    TStandardImage& image = *standard_;
    WireImageKind(image);
    TStandardWindowHooks& window = image.Window;
    // Both forms are read on the image's thread: its window steps are
    // handed to the windows' thread.
    window.SetTimer = [this](const std::string& name, bool on, int intervalMs) {
        // Handed over, never waited for: the read-out goes on while the
        // windows' thread is held.
        platform::PostToMain([this, name, on, intervalMs] {
            QTimer* timer = timers_[name];
            if (intervalMs >= 0)
                timer->setInterval(intervalMs);
            if (on)
                timer->start();
            else
                timer->stop();
        });
    };
    window.GuidingTimerEnabled = [this] { return guidingTimerOn_.load(); };
    window.SetGuidingTimer = [this](bool on) {
        platform::PostToMain([this, on] {
            SetTimerEnabled("Timer10", on);
            SetControlVisible("Label23", on);
        });
    };
    window.SetLabel = [this](const std::string& name, const std::string& text) {
        platform::PostToMain([this, name, text] { SetLabelText(name, text); });
    };
    window.SetVisible = [this](const std::string& name, bool on) {
        platform::PostToMain([this, name, on] { SetControlVisible(name, on); });
    };
    window.StartReadout = [this](std::function<void()> readOut, std::function<void()> ended) {
        if (sntpLink_) sntpLink_->TakeAtImageStart();
        return StartImageReadout(*imageSettings_, *imageHeader_, std::move(readOut),
                                 [this, ended = std::move(ended)](const std::string& failure) {
                                     standardReadoutFailure_ = failure;
                                     if (ended) ended();
                                 });
    };
    // The stare's end (on the timer's or its read-out's end) is the one end
    // every image kind has.
    window.ContinueScript = [this] { ImageRunEnded(std::exchange(standardReadoutFailure_, std::string())); };
    window.RepaintControlImage = [] {
        platform::PostToMain([] {
            if (Form_Image)
                Form_Image->update();
        });
    };
    window.ShowImageCount = [](int taken) {
        platform::PostToMain([taken] {
            if (Form_Image)
                Form_Image->Label3->setText(QString::number(taken));
        });
    };
}

void TForm_CCD_control::DriftScanStartControlImage()
{
    TDriftScan& scan = *driftScan_;
    priorityPanel_->clear();
    if (!Form_Image) {
        scan.ControlImage = nullptr;
        return;
    }
    Form_Image->SetSettings(Sett1);
    StartControlImage(*Sett1, *Form_Image, *viewLine_, scan.LineBuffer.data(), &scan.RunningLineCount);
    scan.ControlImage = &Form_Image->Image();
    scan.DisplayHeight = Form_Image->height();
}

void TForm_CCD_control::ShowScanProgress(int read, int toRead, double secondsLeft)
{
    const long seconds = std::lround(std::ceil(std::max(secondsLeft, 0.0)));
    SetLabelText("LabelProgress", core::FormatInt(std::min(read, toRead)) + " of " + core::FormatInt(toRead) +
                                      " lines read, " + core::FormatInt(int(seconds)) + " s left");
}

void TForm_CCD_control::ImageEnded()
{
    if (standardSnapshot_->Taken() && !standard_->Running())
        standardSnapshot_->Give();
    // A progress text describes its image only: it goes with the image's
    // end, complete or stopped, so the next image starts without it.
    SetLabelText("LabelProgress", "");
    // The image closed the shutter at its end (or left it as it says):
    // the label shows that, not the state it had while lines were read.
    SetLabelText("Label2", ShutterStateText(ShutterOpen));
    if (!closeAfterImage_)
        return;
    closeAfterImage_ = false;
    close();
}

std::string TForm_CCD_control::ImageFileName() const { return ImageLedger().LastFile(); }

// A start while an image runs is refused before anything is touched: the
// running image's file name, header, stamps and journal are its own until
// its end writes them. The image files the handlers create and how they
// end go to the session's ledger of images where the files are named and
// ended.
template <typename Handler>
void TForm_CCD_control::TakeImage(Handler handler)
{
    if (ImageStartRefused())
        return;
    ReadImage(handler);
}

void TForm_CCD_control::ReadImage(const std::function<void()>& handler)
{
    // The caller goes on at once; a script line once the image has chosen
    // its file's name (the image started).
    const int named = ImageLedger().Named();
    const int chosen = NamesChosen();
    std::function<bool()> startedFn;
    if (ScriptWantsFileName)
        startedFn = [this, named, chosen] { return ImageLedger().Named() != named || NamesChosen() != chosen; };
    // What the read-out needs of the SNTP window is taken now: it never
    // waits for this thread.
    if (sntpLink_) sntpLink_->TakeAtImageStart();
    RunImageReadout(
        *Sett1, *imageSettings_, *FileInfo1, *imageHeader_, handler,
        [this](const std::string& readoutFailure) {
            if (scanEnded_.exchange(false))
                ImageEnded();
            ImageRunEnded(readoutFailure);
        },
        startedFn);
}

bool TForm_CCD_control::WhenImageEnded(std::function<void(const std::string& readoutFailure)> ended)
{
    if (!ImageReadoutRunning() && !(standard_ && standard_->Running()))
        return false;
    imageEndWaiters_.Add(std::move(ended));
    return true;
}

void TForm_CCD_control::ImageRunEnded(const std::string& readoutFailure) { imageEndWaiters_.Tell(readoutFailure); }

void TForm_CCD_control::TakeZivorOrodImage_Button6Click()
{
    TakeImage([this] { driftScan_->TakeZivorOrodImage_Button6Click(); });
}

void TForm_CCD_control::TakepartialTDIimage1Click()
{
    TakeImage([this] { driftScan_->TakepartialTDIimage1Click(); });
}

void TForm_CCD_control::TakeStandardImage1Click()
{
    // The caller goes on during the exposure: the image runs on its own copy
    // of the settings from its start to its end, its exposure and read-out
    // on the read-out thread.
    if (ImageStartRefused())
        return;
    standardSnapshot_->Take(*Sett1, *imageSettings_, *FileInfo1, *imageHeader_);
    standard_->TakeStandardImage1Click();
    if (!standard_->Running())
        standardSnapshot_->Give();
}

void TForm_CCD_control::Standardimagesync1Click()
{
    TakeImage([this] { standard_->Standardimagesync1Click(); });
}

void TForm_CCD_control::TakeFastScanImage1Click()
{
    TakeImage([this] { fastScan_->TakeFastScanImage1Click(); });
}

void TForm_CCD_control::Button49Click()
{
    TakeImage([this] { fastScan_->Button49Click(); });
}

void TForm_CCD_control::TakeSpeckleImage1Click()
{
    TakeImage([this] { speckle_->TakeSpeckleImage1Click(); });
}

void TForm_CCD_control::FastFocus1Click()
{
    // Its window would switch the USB FIFO and set the system clock under
    // the running image.
    if (ImageStartRefused())
        return;
    fastFocus_->FastFocus1Click();
}

void TForm_CCD_control::FastSearchAndFocus() { fastFocus_->FastSearchAndFocus(); }

void TForm_CCD_control::TakeSubArrayImage1Click()
{
    TakeImage([this] { subArray_->TakeSubArrayImage1Click(); });
}

void TForm_CCD_control::Takesubframeimage1Click()
{
    TakeImage([this] { subFrame_->Takesubframeimage1Click(); });
}

void TForm_CCD_control::Timer4Timer() { standard_->Timer4Timer(); }

// ---- focus mode -------------------------------------------------------------

void TForm_CCD_control::FocusMode1Click()
{
    // Its settings box would hold the running image's read-out, and the
    // command would switch the USB FIFO and the focus frame under it.
    if (ImageStartRefused())
        return;
    if (!Form_Image || !Sett1)
        return;
    WireControlImage(*Form_Image);
    Form_Image->FocusModeCommand(*Sett1, [this] { link_->EnableFifo(); }, this);
}

void TForm_CCD_control::WireControlImage(TForm_Image& image)
{
    // The focus mode takes no frame while an image runs; "break / Esc" of
    // the control image reaches the alarm, a running standard exposure and a
    // running script as the window's own Esc does.
    image.Hooks.ImageRunning = [] { return ImageInProgress != 0; };
    image.Hooks.AlarmOff = [this] { AlarmOn = 0; };
    image.Hooks.StandardExposureRunning = [this] {
        return standard_ && Sett1 && Sett1->KindOfImage == 4 && standard_->Timer4Enabled;
    };
    image.Hooks.EndStandardExposure = [this] {
        if (standard_)
            standard_->EndExposureByEsc();
    };
    image.Hooks.AfterBreak = [this] { waits_->EscPressed(); };
    // The focus mode's frames are read on the read-out thread.
    image.Hooks.ReadFrame = [](std::function<void()> read, std::function<void()> shown) {
        return StartFrameRead(std::move(read), std::move(shown));
    };
    image.Hooks.FrameReading = [] { return FrameReadReading(); };
}

void TForm_CCD_control::Timer8Timer() { standard_->Timer8Timer(); }

void TForm_CCD_control::Button16Click() { standard_->Button16Click(); }

void TForm_CCD_control::Button29Click() { standard_->Button29Click(); }

void TForm_CCD_control::keyPressEvent(QKeyEvent* e)
{
    // Esc presses the window's cancel button while a standard exposure
    // shows it, else "Esc" (also while the exposure's start routines run:
    // the image is stopped before it began).
    if (e->key() == Qt::Key_Escape) {
        auto* cancel = findChild<QPushButton*>("Button29");
        if (cancel && cancel->isVisible() && !(standard_ && standard_->InStartRoutines))
            Button29Click();
        else
            Button41Click();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TForm_CCD_control::Button9Click()
{
    SetTimeStampFormTimeDate(core::MainTimeDate);
    if (!TimeStampForm)
        return;
    TimeStampForm->showNormal();
    TimeStampForm->ClearListbox1Click();
}

void TForm_CCD_control::Button41Click()
{
    // A running standard exposure ends now and is read as a complete image;
    // a running script stops after its line, a wait is disarmed, and Timer6
    // asks whether the script goes on.
    // The exposure's end is asked for before the stop flag is raised: the
    // read-out thread must not take Esc for a stop from outside.
    AlarmOn = 0;
    const bool exposureEnded = standard_ && standard_->EndExposureByEsc();
    if (!exposureEnded)
        core::StopFlag = 1;
    waits_->EscPressed();
}
