// The focus mode of the control-image window: "Start ", Timer1, the turbo
// loop, break, the popup menus, the slewing buttons, the rubber band and
// the peak value. The camera and picture work is TFModeImage's, the frame
// geometry PlanetModeFrame's.

#include "liveview/control_image_window.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QFontDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <thread>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/focus_mode_settings_form.h"
#include "liveview/guide1.h"
#include "liveview/planet_frame.h"
#include "liveview/text_out_qt.h"
#include "platform/main_thread.h"

namespace {

constexpr int kPictureLeft = 0;  // the picture's first pixel, where the frame conversions take it
constexpr int kPictureTop = 20;
constexpr std::uint8_t kRedIndex = 255;
constexpr long double kMinZoom = 0.05L;
constexpr long double kMaxZoom = 20.0L;
constexpr const char* kHelpTopic = "help\\tarvl1.chm::/imageC.htm";
constexpr const char* kImageRuns = " An image is being taken: the focus mode starts when it has ended ";
constexpr const char* kZoomOutOfRange = " The zoom must lie between 0.05 and 20; the zoom stays as it was ";

QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption), parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(20);
    return button;
}

// The framework's text for an entry that is not a number.
std::string NotAFloat(const std::string& text) { return "'" + text + "' is not a valid floating point value"; }

// Asks for an auto-contrast per cent (its current value offered, `fallback`
// for an entry that is not a number) and keeps it in the image and in `key`
// of the settings, when there are any.
void AskPerCent(const char* prompt, long double& value, int fallback, TSetting* settings,
                long double TSetting::*key)
{
    const std::string text =
        core::InputBox("Autocontrast", prompt, std::to_string(static_cast<long long>(std::trunc(value))));
    value = core::TextToIntDef(text, fallback);
    if (settings != nullptr) settings->*key = value;
}

void SetSystemClockImplicit()
{
    if (core::MainTimeDate) core::MainTimeDate->SetSystemTimer(platform::ClockSetRequest::Implicit);
}

} // namespace

TSetting* TForm_Image::FocusSett() const { return FocusSettings != nullptr ? FocusSettings : Sett1; }

TGuide1& TForm_Image::SlewGuide()
{
    if (Guide != nullptr) return *Guide;
    if (!ownGuide_) {
        ownGuide_ = std::make_unique<TGuide1>();
        ownGuide_->LoadGuidingParameters();
    }
    return *ownGuide_;
}

// ---- construction ---------------------------------------------------------------

void TForm_Image::BuildFocusMode()
{
    Button18 = MakeButton(this, "Button18", "Start ");
    Button18->setVisible(false);
    Button5 = MakeButton(this, "Button5", "Help");
    Button8 = MakeButton(this, "Button8", "slew");
    if (auto* column = qobject_cast<QVBoxLayout*>(layout()))
        if (auto* bar = qobject_cast<QHBoxLayout*>(column->itemAt(0)->layout())) {
            bar->insertWidget(0, Button18);
            const int end = bar->count() - 1;  // before the stretch
            bar->insertWidget(end, Button5);
            bar->insertWidget(end + 1, Button8);
        }

    // The slewing buttons float over the picture, hidden until "slew".
    Button12 = MakeButton(this, "Button12", "^");
    Button13 = MakeButton(this, "Button13", "v");
    Button10 = MakeButton(this, "Button10", "< --");
    Button11 = MakeButton(this, "Button11", "-->");
    Button14 = MakeButton(this, "Button14", "");
    Button15 = MakeButton(this, "Button15", "");
    Button16 = MakeButton(this, "Button16", "");
    Button17 = MakeButton(this, "Button17", "");
    Button9 = MakeButton(this, "Button9", "10");
    Button7 = MakeButton(this, "Button7", "Stop");
    for (QPushButton* b : {Button12, Button13, Button10, Button11, Button14, Button15, Button16, Button17, Button9,
                           Button7}) {
        b->setFixedWidth(b->text().isEmpty() ? 20 : 40);
        b->setVisible(false);
    }
    Panel1 = new QLabel(QStringLiteral("Move"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFixedSize(40, 20);
    Panel1->setCursor(Qt::SizeAllCursor);
    Panel1->setVisible(false);
    Panel1->installEventFilter(this);
    Panel2 = new QLabel(QStringLiteral("Slew "), this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setVisible(false);
    Panel1DragDrop(20, 60);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));

    PopupMenu3 = new QMenu(this);
    PopupMenu3->setObjectName(QStringLiteral("PopupMenu3"));
    const auto item = [this](const char* name, const char* caption, void (TForm_Image::*handler)()) {
        QAction* action = PopupMenu3->addAction(QString::fromLatin1(caption));
        action->setObjectName(QString::fromLatin1(name));
        if (handler != nullptr) connect(action, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
    };
    item("focusmodesizesubframe1", "focus mode - size sub frame ", &TForm_Image::FocusSubFrameClick);
    item("otherimagesplanetarymode1", "other images - planetary mode ", &TForm_Image::PlanetaryModeClick);
    PopupMenu3->addSeparator();
    item("BackgroundvalperCent1", "Background val per cent", &TForm_Image::BackgroundPerCentClick);
    item("LightvalperCent1", "Light val per cent", &TForm_Image::LightPerCentClick);
    PopupMenu3->addSeparator();
    item("Startoneimage1", "Start one image", &TForm_Image::StartOneImageClick);
    item("Startmanyimages1", "Start many images", &TForm_Image::StartManyImagesClick);
    item("StartTurboMode1", "Start Turbo Mode", &TForm_Image::StartTurboModeClick);
    PopupMenu3->addSeparator();
    item("ShowSettings1", "ShowSettings", nullptr);
    PopupMenu3->addSeparator();
    item("PeakvalueoutSetPosition1", "Peak value out, Set Position", &TForm_Image::PeakPositionClick);
    item("PeakvalueChoseFont1", "Peak value, Choose Font", &TForm_Image::PeakFontClick);
    item("ZoomFaktorchange1", "Zoom Factor change", &TForm_Image::ZoomFaktorChangeClick);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    SlewSeconds1 = PopupMenu2->addAction(QStringLiteral("Slew seconds"));
    SlewSeconds1->setObjectName(QStringLiteral("Slewseconds1"));
    SlewPixels1 = PopupMenu2->addAction(QStringLiteral("Slew Pixels"));
    SlewPixels1->setObjectName(QStringLiteral("SlewPixels1"));
    for (QAction* a : {SlewSeconds1, SlewPixels1}) a->setCheckable(true);
    SlewPixels1->setChecked(true);
    Button9->setContextMenuPolicy(Qt::CustomContextMenu);

    PeakFont = font();
    PeakText = std::make_unique<TMyTextOut>(&ControlImage, nullptr, &PeakFont);
    PeakText->LoadFont();
    RubberBandCanvas.Invalidate = [this] { update(); };
    ControlImageFRect.SetCanvas(&RubberBandCanvas);
    PlanetModeFrame.SetRect(&ControlImageFRect);
    // The read-out offers the event loop a turn before each line, so the
    // break button and the timers run between lines. A turn with nothing to
    // do still polls the window system, which for a whole frame cost as much
    // as reading it; one turn per millisecond keeps the break as quick to the
    // observer and leaves the read at the camera's pace.
    // On the read-out thread there is no event loop to turn: the break
    // reaches the read through the stop flag.
    FModeImage.ProcessMessages = [last = std::chrono::steady_clock::time_point{}]() mutable {
        if (!platform::OnMainThread()) return;
        const auto now = std::chrono::steady_clock::now();
        if (now - last < std::chrono::milliseconds(1)) return;
        QCoreApplication::processEvents();
        last = std::chrono::steady_clock::now();
    };

    connect(Button18, &QPushButton::clicked, this, [this] { Button18Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { core::ShowHelpTopic(this, kHelpTopic); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button9, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { PopupMenu2->popup(Button9->mapToGlobal(at)); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    const std::pair<QPushButton*, std::pair<int, int>> arrows[] = {
        {Button10, {-1, 0}}, {Button11, {1, 0}},  {Button12, {0, -1}}, {Button13, {0, 1}},
        {Button14, {-1, -1}}, {Button15, {1, -1}}, {Button16, {-1, 1}}, {Button17, {1, 1}},
    };
    for (const auto& [button, d] : arrows)
        connect(button, &QPushButton::clicked, this, [this, d = d] { Slew(d.first, d.second); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // The two slew units are always checked opposite.
    connect(SlewSeconds1, &QAction::triggered, this, [this] {
        SlewSeconds1->setChecked(true);
        SlewPixels1->setChecked(false);
    });
    connect(SlewPixels1, &QAction::triggered, this, [this] {
        SlewPixels1->setChecked(true);
        SlewSeconds1->setChecked(false);
    });
}

void TForm_Image::EndFocusMode()
{
    if (Timer1) Timer1->stop();
    // A loop that still runs nested below ends at its next check.
    if (Busy) core::StopFlag = 1;
    if (PeakText) PeakText->SaveFont();
    if (ControlImageFRect.GetCanvas() == &RubberBandCanvas) {
        ControlImageFRect.SetCanvas(nullptr);
        ControlImageFRect.Reset();
    }
    RubberBandCanvas.Invalidate = nullptr;
}

// ---- the focus frames -------------------------------------------------------------

void TForm_Image::RedLine(int length)
{
    // Shows that a start was taken, until the first picture comes.
    TakeStartMarkAway();
    const int n = std::min({length, ControlImage.ImageWidth, ControlImage.ImageHeight});
    for (int i = 0; i < n; ++i) {
        const std::size_t at = static_cast<std::size_t>(i) * ControlImage.ImageWidth + i;
        StartMark.emplace_back(at, ControlImage.ImageBitmap[at]);
        ControlImage.ImageBitmap[at] = kRedIndex;
    }
    update();
}

void TForm_Image::TakeStartMarkAway()
{
    if (StartMark.empty()) return;
    for (const auto& [at, was] : StartMark)
        if (at < ControlImage.ImageBitmap.size()) ControlImage.ImageBitmap[at] = was;
    // The picture that follows repaints only its own rows: where the mark
    // lay beside or below it, the window is asked to show it gone.
    const std::size_t width = static_cast<std::size_t>(std::max(ControlImage.ImageWidth, 1));
    const auto [first, last] = std::minmax_element(
        StartMark.begin(), StartMark.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    const int top = static_cast<int>(first->first / width);
    const int bottom = static_cast<int>(last->first / width);
    update(QRect(0, top, ControlImage.ImageWidth, bottom - top + 1));
    StartMark.clear();
}

void TForm_Image::SetRowMarks()
{
    const TSetting& s = *FocusSett();
    FModeImage.Image.SetLineSpacing(s.FModeSett_Mark_Vert_Binn * s.FModeSett_Mark_Vert_Binn_draw);
}

void TForm_Image::PrepareControlBitmaps() { ControlImage.PrepareLineBitmaps(PlanetModeFrame.GetFocusWidth(), Zoom); }

void TForm_Image::DrawFrame(TMyImage& image)
{
    const long double zoom = FocusSett()->FModeZoom;
    image.Draw(kPictureLeft, kPictureTop, &ControlImage, nullptr, zoom, zoom);
}

bool TForm_Image::ImageRuns() const { return Hooks.ImageRunning && Hooks.ImageRunning(); }

void TForm_Image::Button18Click(bool fromTimer)
{
    if (Busy && !fromTimer) return;
    TSetting* settings = FocusSett();
    if (settings == nullptr) return;
    if (ImageRuns()) {
        Busy = 0;
        if (!fromTimer) core::ShowMessage(kImageRuns);
        return;
    }
    const TSetting& s = *settings;
    core::StopFlag = 0;
    Busy = 1;
    if (!fromTimer) RedLine(700);
    if (s.FModeSett_Mode == 2) {
        Busy = 0;
        TurboLoop();
        Busy = 0;
        return;
    }
    TMyImage& image = FModeImage.Image;
    if (s.FModeSett_MarkPlanet && s.PlanetaryModeYesNo) {
        PlanetModeFrame.SetPlanetLeft(s.PlanetaryModePixelStart);
        PlanetModeFrame.SetPlanetWidth(s.PlanetaryModePixelLength);
        PlanetModeFrame.SetPlanetTop(0);
        PlanetModeFrame.SetPlanetHeight(s.BinnedCCDRows);
        PlanetModeFrame.MarkerFromPlanet();
        image.SetMarkColumns(1);
        image.SetMarkStart(PlanetModeFrame.MarkerFrame.Left);
        image.SetMarkLength(PlanetModeFrame.MarkerFrame.Width);
    } else {
        image.SetMarkColumns(0);
    }
    SetRowMarks();
    image.DarkPerCent = s.FModePerCentDarks;
    image.LightPerCent = s.FModePerCentLights;
    FModeImage.SetupFromSettings(s, PlanetModeFrame);
    PrepareControlBitmaps();
    Timer1->setInterval(FocusTimerInterval(s.FModeSett_Exposure));
    FModeImage.CheckLastError();
    FModeImage.StartExposure();
    FModeImage.OpenShutter();
    Label1->setText(QStringLiteral("Wait"));
    Label3->setText(QStringLiteral(" "));
    Label1->setVisible(true);
    Label3->setVisible(true);
    if (Hooks.ReadFrame) {
        ReadFrameOnReadout();
        return;
    }
    Timer1->start();
}

void TForm_Image::Timer1Timer()
{
    Timer1->stop();
    // An image started meanwhile has the camera (its start cleared the chip
    // and our exposure with it): this frame is given up, nothing is sent.
    if (ImageRuns()) {
        FrameGivenUp();
        return;
    }
    ReadFocusFrame();
    FocusFrameRead();
}

void TForm_Image::FrameGivenUp()
{
    Busy = 0;
    Label1->setText(QStringLiteral(" "));
}

void TForm_Image::ReadFocusFrame()
{
    const TSetting& s = *FocusSett();
    FModeImage.EndExposure();
    SetRowMarks();
    if (s.FModeSett_Mode < 2) FModeImage.CloseShutter();
    FModeImage.ReadImage();
    if (s.FModeSett_Mode < 2) FModeImage.EndReadOut();
}

void TForm_Image::FocusFrameRead()
{
    if (closeShutterAfterRead_) {
        closeShutterAfterRead_ = false;
        FModeImage.CloseShutter();
    }
    const TSetting& s = *FocusSett();
    const bool next = s.FModeSett_Mode > 0 && core::StopFlag == 0;
    if (next && s.FModeSett_Mode == 1 && Hooks.ReadFrame) {
        // The next frame is started first: its exposure and read go on on
        // the read-out thread while this one is drawn from its own buffer,
        // so the drawing costs the frames no time. The labels end as a
        // start leaves them.
        FModeImage.HandOver(shownFrame_);
        drawnFromShown_ = true;
        Button18Click(true);
        ShowHandedFrame(s);
        if (Busy) {
            Label1->setText(QStringLiteral("Wait"));
            Label3->setText(QStringLiteral(" "));
        }
    } else {
        // A frame that a break cut short is not shown over the frames
        // before it: the buffer it went to holds an older one. The last
        // whole frame is drawn again.
        const bool last = drawnFromShown_ && !FModeImage.WholeFrame;
        drawnFromShown_ = false;
        ShowReadImage(s, last ? shownFrame_ : FModeImage.Image);
        if (next) Button18Click(true);
    }
    if (core::StopFlag || s.FModeSett_Mode == 0) Busy = 0;
    SetSystemClockImplicit();
}

void TForm_Image::ReadFrameOnReadout()
{
    // The exposure's time passes on the read-out thread, so a held main
    // thread lengthens no exposure; Timer1's interval is its length.
    const auto exposure = std::chrono::milliseconds(Timer1->interval());
    frameGivenUp_ = false;
    const bool started = Hooks.ReadFrame(
        [this, exposure] {
            const auto due = std::chrono::steady_clock::now() + exposure;
            while (core::StopFlag == 0) {
                const auto now = std::chrono::steady_clock::now();
                if (now >= due) break;
                std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                    due - now, std::chrono::milliseconds(5)));
            }
            if (ImageRuns()) {
                frameGivenUp_ = true;
                return;
            }
            ReadFocusFrame();
        },
        [this] {
            if (frameGivenUp_.exchange(false))
                FrameGivenUp();
            else
                FocusFrameRead();
        });
    if (!started) FrameGivenUp();
}

void TForm_Image::ShowReadImage(const TSetting& s, TMyImage& image)
{
    if (ClearRequest) {
        Button4Click();
        ClearRequest = 0;
    }
    TakeStartMarkAway();
    DrawFrame(image);
    Label1->setText(QStringLiteral(" "));
    ++ImageCount;
    Label3->setText(QString::number(ImageCount));
    if (s.FModeTextOut) PeakText->Write(std::to_string(image.PeakValue));
}

void TForm_Image::ShowHandedFrame(const TSetting& s)
{
    ShowReadImage(s, shownFrame_);
    shownFrame_.DropFromCaches();
}

void TForm_Image::TurboLoop()
{
    if (Busy) return;
    TSetting* settings = FocusSett();
    if (settings == nullptr) return;
    if (ImageRuns()) {
        core::ShowMessage(kImageRuns);
        return;
    }
    const TSetting& s = *settings;
    SetRowMarks();
    Busy = 1;
    core::StopFlag = 0;
    RedLine(500);
    TMyImage& image = FModeImage.Image;
    image.DarkPerCent = s.FModePerCentDarks;
    image.LightPerCent = s.FModePerCentLights;
    FModeImage.SetupFromSettings(s, PlanetModeFrame);
    PrepareControlBitmaps();
    FModeImage.CheckLastError();
    FModeImage.StartExposure();
    FModeImage.OpenShutter();
    Label1->setText(QStringLiteral("Turbo"));
    Label3->setText(QStringLiteral(" "));
    Label1->setVisible(true);
    Label3->setVisible(true);
    // The shutter stays open from here on: every read-out gathers light from
    // the end of the previous one.
    FModeImage.EndExposure();
    FModeImage.OpenShutter();
    TurboLoopRunning = true;
    if (Hooks.ReadFrame) {
        // The frames are read on the read-out thread and shown here.
        if (!Hooks.ReadFrame([this] { TurboFrames(true); }, [this] { TurboEnded(); })) TurboEnded();
        return;
    }
    TurboFrames(false);
    TurboEnded();
}

void TForm_Image::TurboFrames(bool onReadout)
{
    const TSetting& s = *FocusSett();
    while (core::StopFlag == 0) {
        FModeImage.ReadImage(true);
        if (core::MainTimeDate) core::MainTimeDate->StartRunWithInterval(s.FModeSett_Exposure);
        FModeImage.CheckLastError();
        if (onReadout) {
            // A frame waits to be shown at most: while the main thread is
            // held the read goes on and only the newest frame is shown. The
            // frame goes to the shown buffer by trading buffers, which the
            // main thread gives back once it has drawn it. A frame a break
            // cut short is shown too, as far as it was read: a break during
            // the first frame shows what came.
            if (!turboShownPending_.load(std::memory_order_acquire)) {
                FModeImage.HandOver(shownFrame_);
                turboShownPending_.store(true, std::memory_order_release);
                platform::PostToMain([this] {
                    ShowHandedFrame(*FocusSett());
                    turboShownPending_.store(false, std::memory_order_release);
                });
            }
        } else {
            ShowReadImage(s, FModeImage.Image);
            QCoreApplication::processEvents();
        }
        if (core::MainTimeDate) core::MainTimeDate->WaitNextLine(0);
    }
    FModeImage.EndReadOut();
}

void TForm_Image::TurboEnded()
{
    if (closeShutterAfterRead_) {
        closeShutterAfterRead_ = false;
        FModeImage.CloseShutter();
    }
    TurboLoopRunning = false;
    Busy = 0;
    SetSystemClockImplicit();
}

void TForm_Image::Button2Click()
{
    core::StopFlag = 1;
    if (Hooks.AlarmOff) Hooks.AlarmOff();
    // A read on the read-out thread owns the camera: the shutter closes
    // once it has ended.
    if (Hooks.FrameReading && Hooks.FrameReading())
        closeShutterAfterRead_ = true;
    else
        FModeImage.CloseShutter();
    const bool standard = Hooks.StandardExposureRunning && Hooks.StandardExposureRunning();
    // Whether a script waits for the break is the hook's to judge.
    if (!standard && Hooks.AfterBreak) Hooks.AfterBreak();
    if (standard && Hooks.EndStandardExposure) {
        Hooks.EndStandardExposure();
        core::StopFlag = 0;
    }
}

// ---- popup menu ------------------------------------------------------------------

void TForm_Image::FocusSubFrameClick()
{
    const bool taken = PlanetModeFrame.FocusFromRect();
    ControlImageFRect.Erase();
    if (taken) ClearRequest = 1;
}

void TForm_Image::PlanetaryModeClick()
{
    ControlImageFRect.Erase();
    if (PlanetModeFrame.PlanetFromRect()) PlanetModeFrame.StoreToSetting();
}

void TForm_Image::BackgroundPerCentClick()
{
    AskPerCent("Background per cent", FModeImage.Image.DarkPerCent, 6, FocusSett(), &TSetting::FModePerCentDarks);
}

void TForm_Image::LightPerCentClick()
{
    AskPerCent("Light per cent", FModeImage.Image.LightPerCent, 3, FocusSett(), &TSetting::FModePerCentLights);
}

void TForm_Image::StartOneImageClick()
{
    if (TSetting* s = FocusSett()) s->FModeSett_Mode = 0;
    Button18Click();
}

void TForm_Image::StartManyImagesClick()
{
    if (TSetting* s = FocusSett()) s->FModeSett_Mode = 1;
    Button18Click();
}

void TForm_Image::StartTurboModeClick() { TurboLoop(); }

void TForm_Image::PeakPositionClick() { PeakText->ApplyPendingPosition(); }

void TForm_Image::PeakFontClick()
{
    QFont chosen = PeakFont;
    bool ok = false;
    if (ChooseFont) {
        ok = ChooseFont(chosen);
    } else {
        QFontDialog dialog(PeakFont, this);
        dialog.setObjectName(QStringLiteral("FontDialog1"));
        ok = dialog.exec() == QDialog::Accepted;
        chosen = dialog.selectedFont();
    }
    if (!ok) return;
    PeakFont = chosen;
    PeakText->Resize();
}

void TForm_Image::ZoomFaktorChangeClick()
{
    TSetting* s = FocusSett();
    if (s == nullptr) return;
    const std::string text =
        core::InputBox("Zoom Factor", " > 1 zoom in,  < 1 zoom out", core::FormatFixed(s->FModeZoom, 18, 2));
    const auto zoom = core::TextToFloat(text);
    if (!zoom) {
        core::ShowMessage(NotAFloat(text));
        return;
    }
    // The frame conversions divide by the zoom, and the picture is drawn at
    // it: a zoom no picture can have is refused.
    if (*zoom < kMinZoom || *zoom > kMaxZoom) {
        core::ShowMessage(kZoomOutOfRange);
        return;
    }
    s->FModeZoom = *zoom;
    PlanetModeFrame.SetZoomX(*zoom);
    PlanetModeFrame.SetZoomY(*zoom);
}

// ---- slewing ------------------------------------------------------------------------

void TForm_Image::Button8Click()
{
    const bool show = !Button9->isVisible();
    for (QWidget* w : {static_cast<QWidget*>(Button9), static_cast<QWidget*>(Button10),
                       static_cast<QWidget*>(Button11), static_cast<QWidget*>(Button12),
                       static_cast<QWidget*>(Button7), static_cast<QWidget*>(Button13),
                       static_cast<QWidget*>(Panel1), static_cast<QWidget*>(Button14),
                       static_cast<QWidget*>(Button15), static_cast<QWidget*>(Button16),
                       static_cast<QWidget*>(Button17)})
        w->setVisible(show);
}

void TForm_Image::Button9Click()
{
    const bool pixels = SlewPixels1->isChecked();
    const std::string text =
        core::InputBox(pixels ? "Slew pixels  " : "Slew seconds  ", pixels ? "pixels" : "sec", "10.0");
    const auto amount = core::TextToFloat(text);
    if (!amount) {
        core::ShowMessage(NotAFloat(text));
        return;
    }
    SlewAmount = *amount;
    Button9->setText(Q(text));
}

void TForm_Image::Slew(int dx, int dy)
{
    const long double x = dx * SlewAmount, y = dy * SlewAmount;
    if (SlewPixels1->isChecked())
        SlewGuide().GotoPixelDiff(x, y);
    else
        PulseWithoutBacklash(x, y);
}

void TForm_Image::PulseWithoutBacklash(long double dx, long double dy)
{
    TGuide1& guide = SlewGuide();
    const std::int32_t regard = guide.RegardBacklash;
    guide.RegardBacklash = 0;
    guide.PulseOut(dx, dy);
    guide.RegardBacklash = regard;
}

void TForm_Image::Button7Click() { SlewGuide().ActivateRelayTracked(0, 0, 0, 0); }

void TForm_Image::Panel1DragDrop(int x, int y)
{
    Panel1->move(x, y);
    const QRect p = Panel1->geometry();
    Button10->move(p.left() + p.width(), p.top() + p.height());
    Button9->move(Button10->x() + Button10->width() + 3, Button10->y());
    Button11->move(Button10->x() + Button10->width() + Button9->width() + 6, Button10->y());
    Button13->move(Button9->x(), Button9->y() + Button9->height() + 3);
    Button12->move(Button9->x(), p.top());
    Button7->move(Button11->x() + Button11->width(), Button13->y());
    Button14->move(Button10->x(), Button12->y());
    Button15->move(Button11->x(), Button12->y());
    Button16->move(Button10->x(), Button13->y());
    Button17->move(Button11->x(), Button13->y());
}

// ---- mouse, keys, paint ----------------------------------------------------------------

void TForm_Image::MouseDown(int button, int x, int y)
{
    ControlImageFRect.Begin(button, x, y);
    PeakText->SetPendingPosition(x, y);
}

void TForm_Image::MouseMove(int x, int y) { ControlImageFRect.Track(x, y); }

void TForm_Image::MouseUp() { ControlImageFRect.EndTracking(); }

void TForm_Image::mousePressEvent(QMouseEvent* event)
{
    const int button = event->button() == Qt::LeftButton ? TMyFRect::LeftButton : 2;
    const QPoint at = event->position().toPoint();
    MouseDown(button, at.x(), at.y());
}

void TForm_Image::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    MouseMove(at.x(), at.y());
}

void TForm_Image::mouseReleaseEvent(QMouseEvent*) { MouseUp(); }

void TForm_Image::contextMenuEvent(QContextMenuEvent* event) { PopupMenu3->popup(event->globalPos()); }

void TForm_Image::keyPressEvent(QKeyEvent* event)
{
    // "break / Esc" is the window's cancel button.
    if (event->key() == Qt::Key_Escape) {
        Button2Click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void TForm_Image::showEvent(QShowEvent* event)
{
    Button18->setVisible(ShowStartButton != 0);
    QWidget::showEvent(event);
}

bool TForm_Image::eventFilter(QObject* watched, QEvent* event)
{
    // "Move" is dragged over the window and dropped where the mouse lets go.
    if (watched == Panel1) {
        if (event->type() == QEvent::MouseButtonPress) {
            panelGrab_ = static_cast<QMouseEvent*>(event)->position().toPoint();
            return true;
        }
        if (event->type() == QEvent::MouseMove || event->type() == QEvent::MouseButtonRelease) {
            const QPoint at = mapFromGlobal(static_cast<QMouseEvent*>(event)->globalPosition().toPoint()) - panelGrab_;
            if (event->type() == QEvent::MouseMove)
                Panel1->move(at);
            else
                Panel1DragDrop(at.x(), at.y());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm_Image::PaintFocusOverlay(QPainter& painter)
{
    if (RubberBandCanvas.Shown.empty()) return;
    // The focus-rectangle stroke: a dotted line that shows on any picture.
    QPen pen(Qt::white, 1, Qt::DotLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    for (const TFRect& r : RubberBandCanvas.Shown)
        painter.drawRect(QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)).normalized());
}

// ---- the Focus Mode command --------------------------------------------------------------

bool TForm_Image::FocusModeCommand(TSetting& settings, const std::function<void()>& enableFifo, QWidget* parent)
{
    TForm_Settings_Focus_Mode form(settings, parent);
    if (form.exec() != QDialog::Accepted) return false;
    if (enableFifo) enableFifo();
    PlanetModeFrame.SetSetting(&settings);
    PlanetModeFrame.InitFromSetting();
    ShowStartButton = 1;
    ImageCount = 0;
    Button1Click();
    showMaximized();
    Button18->setVisible(true);
    Button18Click();
    return true;
}
