#pragma once
// TForm_Image: the control-image window, as far as the line display needs
// it: the one-line bitmap and the backing image (TControlImage, drawn by
// TViewLine), the status labels the acquisition writes, "Clear",
// "repaint", "Hide" and the invisible "Button1" that prepares the line
// bitmaps. The backing image is shown as an 8-bit indexed QImage with the
// program's palette; nothing paints outside paintEvent.
//
// The focus mode lives here too (focus_mode_window.cpp): "Start ", Timer1
// and the turbo loop take frames through TFModeImage and draw them into the
// backing image; the popup menu, the rubber band, the peak value and the
// slewing buttons act on PlanetModeFrame, the settings and the guider.

#include <QFont>
#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "liveview/focus_image.h"
#include "liveview/rubber_band.h"
#include "liveview/view_line.h"

class QAction;
class QFontDialog;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;
class TGuide1;
class TMyTextOut;
class TSetting;

class TForm_Image final : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Image(QWidget* parent = nullptr);
    ~TForm_Image() override;

    // The settings the line bitmaps are sized from (Sett1 when not given).
    void SetSettings(const TSetting* settings) { Settings = settings; }

    // The model the line display draws into.
    TControlImage& Image() { return ControlImage; }

    // Sizes the backing image (the acquisition sizes it to the screen).
    void SizeImageBitmap(int width, int height);
    void SizeImageBitmapToScreen();

    // Prepares the line bitmaps from PlanetaryModePixelLength and Zoom.
    void Button1Click();
    // Blackens the window and the backing image.
    void Button4Click();
    // Repaints and shows the caption-bar controls.
    void Button6Click();
    // Hides the caption-bar controls so the picture uses the whole window.
    void HideControls();
    void ShowControls();

    // The backing image as an indexed QImage with the palette (a copy).
    QImage ControlImageCopy() const;

    // The line display's horizontal zoom, written by the acquisition.
    double Zoom = 1.0;

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button6 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LabelViewImage = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;

    // ---- focus mode (focus_mode_window.cpp) ----
    // The settings the focus mode reads and writes (Sett1 when not given).
    void SetFocusSettings(TSetting* settings) { FocusSettings = settings; }
    TSetting* FocusSett() const;
    // The guider the slew arrows move the telescope through. Without one
    // the window keeps its own for the arrows.
    void SetGuide(TGuide1* guide) { Guide = guide; }
    TGuide1& SlewGuide();
    // What the focus mode needs of the main window (each may be empty).
    struct MainWindowHooks {
        // True while an image runs: the image owns the camera, so the focus
        // mode takes no frame then.
        std::function<bool()> ImageRunning;
        // What "break / Esc" does in the main window:
        std::function<void()> AlarmOff;
        // True while a standard exposure runs (KindOfImage 4, its timer on).
        std::function<bool()> StandardExposureRunning;
        // Ends that exposure at once (its timer's handler).
        std::function<void()> EndStandardExposure;
        // The main window's after-break flag and timer of a running script.
        std::function<void()> AfterBreak;
        // A frame's read (the exposure's wait, the chip read) handed to the
        // read-out thread, and what shows it afterwards on this thread; false
        // when refused (another live view's frame reads). Empty: the frame
        // ends on Timer1 and is read on this thread.
        std::function<bool(std::function<void()> read, std::function<void()> shown)> ReadFrame;
        // True while a frame's read runs on the read-out thread.
        std::function<bool()> FrameReading;
    } Hooks;

    // The main window's "Focus Mode": the settings dialog (modal), then on
    // OK the driver's FIFO, the frames from the settings, the window shown
    // maximised and the first frame. False when the dialog was cancelled.
    bool FocusModeCommand(TSetting& settings, const std::function<void()>& enableFifo, QWidget* parent);
    // "Start " (also called by Timer1 with fromTimer for the next frame).
    void Button18Click(bool fromTimer = false);
    void Timer1Timer();
    void TurboLoop();
    // "break / Esc".
    void Button2Click();
    // Prepares the line bitmaps from the focus frame's width.
    void PrepareControlBitmaps();
    // The popup menu's items.
    void FocusSubFrameClick();
    void PlanetaryModeClick();
    void BackgroundPerCentClick();
    void LightPerCentClick();
    void StartOneImageClick();
    void StartManyImagesClick();
    void StartTurboModeClick();
    void PeakPositionClick();
    void PeakFontClick();
    void ZoomFaktorChangeClick();
    // Slewing.
    void Button8Click();
    void Button9Click();
    void Slew(int dx, int dy);
    void PulseWithoutBacklash(long double dx, long double dy);
    void Button7Click();
    // Drops the "Move" panel at (x, y) and lays out the arrows around it.
    void Panel1DragDrop(int x, int y);
    // The mouse on the picture (button 1 = left).
    void MouseDown(int button, int x, int y);
    void MouseMove(int x, int y);
    void MouseUp();

    QPushButton* Button18 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button14 = nullptr;
    QPushButton* Button15 = nullptr;
    QPushButton* Button16 = nullptr;
    QPushButton* Button17 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* Panel2 = nullptr;
    QTimer* Timer1 = nullptr;
    QMenu* PopupMenu3 = nullptr;
    QMenu* PopupMenu2 = nullptr;
    QAction* SlewSeconds1 = nullptr;
    QAction* SlewPixels1 = nullptr;
    // The font of the peak value; chosen through FontDialog1 (made when
    // used; ChooseFont may stand in for it in tests).
    QFont PeakFont;
    std::function<bool(QFont&)> ChooseFont;

    long double SlewAmount = 10.0L;
    std::int32_t SlewMarkLeft = 0, SlewMarkTop = 0;
    std::int32_t ShowStartButton = 0;
    TFModeImage FModeImage;
    std::int32_t ImageCount = 0;
    std::int32_t Busy = 0;
    // The turbo loop is on the stack, turning the event loop itself.
    bool TurboLoopRunning = false;
    std::int32_t ClearRequest = 0;
    std::unique_ptr<TMyTextOut> PeakText;
    // The rectangles the rubber band has standing on the window.
    TFRectCanvas RubberBandCanvas;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QImage ImageView() const;
    // The colours of the backing image as last painted where the painter's
    // device cannot take them in place (see paintEvent).
    QImage Shown;
    // The region's colours straight into the painter's device; false when
    // that device cannot take them so.
    bool PaintColoursInPlace(class QPainter& painter, const QRegion& region);
    // The colours of the backing image's rectangle `part` into the 32-bit
    // rows at `bits`, shifted by `shift`.
    void PaintColours(uchar* bits, qsizetype bytesPerLine, const QRect& part, QPoint shift) const;
    void BuildFocusMode();
    void EndFocusMode();
    void PaintFocusOverlay(class QPainter& painter);
    void SetRowMarks();
    void DrawFrame(TMyImage& image);
    // After each read-out (timed or turbo): a pending clear, the frame
    // drawn, the image counted and its peak written when asked.
    void ShowReadImage(const TSetting& s, TMyImage& image);
    // ShowReadImage of the frame handed over to shownFrame_; its pixels are
    // then dropped from the caches for the read-out thread's read after next.
    void ShowHandedFrame(const TSetting& s);
    // A timed frame's camera work after its exposure: end of exposure,
    // shutter, read, end of read-out (on the read-out thread when handed
    // there). Then what follows on this thread: the frame shown and the
    // next started.
    void ReadFocusFrame();
    void FocusFrameRead();
    // The frame's exposure and read handed to the read-out thread.
    void ReadFrameOnReadout();
    // The turbo loop's frames until a stop; `onReadout`: each frame read is
    // handed to this thread to be shown (one waits at most), else shown
    // here with a turn of the event loop. Then its end.
    void TurboFrames(bool onReadout);
    void TurboEnded();
    // A frame given up because an image took the camera.
    void FrameGivenUp();
    std::atomic<bool> frameGivenUp_{false};
    // The frame being drawn while the next is read into FModeImage.Image
    // (continuous frames on the read-out thread, the turbo loop there).
    TMyImage shownFrame_;
    // The last frame drawn was drawn from shownFrame_.
    bool drawnFromShown_ = false;
    // The turbo loop's frame is in shownFrame_ and not yet drawn: the
    // read-out thread leaves the buffer alone meanwhile.
    std::atomic<bool> turboShownPending_{false};
    // "break / Esc" during a read on the read-out thread: the shutter is
    // closed once the read has given the camera back.
    bool closeShutterAfterRead_ = false;
    void RedLine(int length);
    // The start mark's pixels with what they held before, put back when the
    // first picture after a start is drawn: a picture smaller than the mark
    // would otherwise leave its ends standing beside it.
    std::vector<std::pair<std::size_t, std::uint8_t>> StartMark;
    void TakeStartMarkAway();
    bool ImageRuns() const;

    TSetting* FocusSettings = nullptr;
    TGuide1* Guide = nullptr;
    std::unique_ptr<TGuide1> ownGuide_;
    QPoint panelGrab_;

    TControlImage ControlImage;
    const TSetting* Settings = nullptr;
};

// The one control-image window of the program; created and freed by the
// main window (null until then).
extern TForm_Image* Form_Image;
