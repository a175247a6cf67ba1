#pragma once
// TFocusForm1: the fast-focus window ("Focus Form"). The observer watches
// it while turning the focuser: the star's FWHM, moment and peak as large
// seven-segment numbers with level bars, and its profile as 20 bars,
// updated for every line of the fast-focus read-out. "Start" runs the
// main window's fast search and focus; "ESC" (and the Esc key) stops it.
//
// The displays (TFastFocusDisplay) draw into a picture the window paints,
// so nothing is lost when the window is covered. Colours come from a
// QColorDialog; the window's layout settings live in set\SettFocusForm.ini.

#include <QColor>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <optional>

#include "liveview/canvas_qt.h"
#include "liveview/fast_focus.h"

class QAction;
class QColorDialog;
class QLabel;
class QPushButton;

class TFocusForm1 final : public QMainWindow {
    Q_OBJECT
public:
    explicit TFocusForm1(QWidget* parent = nullptr);
    ~TFocusForm1() override;

    // The read-out's per-line call: the 20 pixels around the line's
    // brightest one. Returns 1.
    int AnalyseProfile(const int profile[TFastFocusDisplay::kProfileLength]);

    // "Init" (menu "Init", each "View:" item, a resize, the main window's
    // "Fast Focus").
    void Button8Click();
    // "Start": StopFlag 0, then the main window's fast search and focus.
    void Button10Click();
    // "ESC": StopFlag 1.
    void Button11Click();
    void Test1Click();
    void Help1Click();
    void Background1Click();
    void Segments1Click();
    void Form1Click();
    void ResetColors1Click();

    // What "Start" runs (the main window's FastSearchAndFocus).
    std::function<void()> StartFastSearchAndFocus;
    // The program clock in counter seconds (the displays' sixteenths).
    std::function<long double()> CounterSeconds;
    // How a colour is chosen: the colour dialog by default (nothing on
    // cancel). Tests answer here.
    std::function<std::optional<QColor>(const QColor& initial)> ChooseColor;

    TFastFocusDisplay& Display() { return *display_; }
    const QImage& Picture() const { return canvas_.Image(); }

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button11 = nullptr;
    // The colour dialog, made by the first colour command.
    QColorDialog* ColorDialog1 = nullptr;

    static const char* const kHelpText;

private:
    friend class TFocusPictureWidget;
    void BuildMenus();
    void FormResize();
    void PictureResized(int width, int height);
    QAction* AddAction(QMenu* menu, const char* name, const char* caption, std::function<void()> handler);

    TImageCanvas canvas_;
    std::unique_ptr<TFastFocusDisplay> display_;
    QWidget* picture_ = nullptr;
    QAction* views_[4] = {};
    // Suppresses FormResize while the window is built and taken down.
    int creating_ = 1;
};

// The one fast-focus window of the program (null until it is made).
extern TFocusForm1* FocusForm1;
