/*
 * Builds the fast-focus window around a TFastFocusDisplay, which draws into canvas_, while a child
 * widget copies that picture to the screen. Menu commands and buttons end in a call on the
 * display, a change of core::StopFlag or a callback the owner has set. The display answers through
 * the hooks set in the constructor: it asks for the time, places the labels and requests repaints.
 * A resize passes from the picture widget through PictureResized and FormResize to Button8Click,
 * which lays the displays out again. Until the constructor ends, creating_ holds that last part
 * back.
 */
#include "liveview/fast_focus_form.h"

#include <QAction>
#include <QColorDialog>
#include <QFont>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>

#include "core/messages.h"
#include "core/shared_globals.h"

TFocusForm1* FocusForm1 = nullptr;

const char* const TFocusForm1::kHelpText =
    " Use this Form to focus fast, \n first palce a bright star near the top of a standard image \n then call: "
    "Camera, FastFocus \n this Form is shown, \n FWHM, Moment, Peak and Profile are shown \n Values of FWHM in "
    "pixels, \n Moment in Value * Distans_from_center \n the telescope must follow the star \n the CCD is read out "
    "very fast \n it may be used the tracking CCD \n a trail of the star caused by readout is eveluted \n to start "
    "press   <start>  \n to stop press <ESC> (on the keyboard) \n ";

// The client area: paints the displays' picture and reports its size.
class TFocusPictureWidget final : public QWidget {
public:
    explicit TFocusPictureWidget(TFocusForm1& form) : QWidget(&form), form_(form)
    {
        setObjectName("FocusPicture");
        // Qt does not clear the background before a paint, which avoids flicker. This relies on
        // the image covering the whole widget, so PictureResized must keep the canvas at the
        // widget's size.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(0, 0, form_.canvas_.Image());
    }
    void resizeEvent(QResizeEvent* event) override { form_.PictureResized(event->size().width(), event->size().height()); }

private:
    TFocusForm1& form_;
};

namespace {

QLabel* MakeLabel(QWidget* parent, const char* name, const char* text)
{
    auto* label = new QLabel(QString::fromLatin1(text), parent);
    label->setObjectName(name);
    QFont font("Arial");
    font.setPixelSize(21);
    label->setFont(font);
    // No layout manages the labels, so each must take its size from its text and font here;
    // PlaceLabel later only moves, shows or hides it.
    label->adjustSize();
    return label;
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, int left)
{
    auto* button = new QPushButton(QString::fromLatin1(text), parent);
    button->setObjectName(name);
    QFont font = button->font();
    font.setPixelSize(16);
    button->setFont(font);
    // Top and height hold only until FormResize sets them from the picture's height. Left and
    // width stay: with lefts of 20 and 140 and a width of 100, the two buttons keep a gap of 20
    // pixels.
    button->setGeometry(left, 380, 100, 30);
    return button;
}

} // namespace

TFocusForm1::TFocusForm1(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("FocusForm1");
    setWindowTitle("Focus Form");
    FocusForm1 = this;

    picture_ = new TFocusPictureWidget(*this);
    setCentralWidget(picture_);
    Label1 = MakeLabel(picture_, "Label1", "FWHM");
    Label2 = MakeLabel(picture_, "Label2", "Moment");
    Label3 = MakeLabel(picture_, "Label3", "Peak");
    Button10 = MakeButton(picture_, "Button10", "Start", 20);
    Button11 = MakeButton(picture_, "Button11", "ESC", 140);
    BuildMenus();

    // The display keeps the pointer to canvas_, so the canvas must outlive it: canvas_ is declared
    // first in the class and is therefore destroyed last.
    display_ = std::make_unique<TFastFocusDisplay>(&canvas_);
    TFastFocusDisplay& display = *display_;
    // The member is looked up at each call, so the owner may set CounterSeconds after the window
    // is built; until then the clock reads 0.
    display.CounterSeconds = [this] { return CounterSeconds ? CounterSeconds() : 0.0L; };
    display.PlaceLabel = [this](int label, int left, int top, bool visible) {
        QLabel* labels[3] = {Label1, Label2, Label3};
        if (label < 0 || label > 2) return;
        if (visible) labels[label]->move(left, top);
        labels[label]->setVisible(visible);
    };
    // update() only schedules a paint, so several changes in a row can end in a single repaint.
    display.Changed = [this] { picture_->update(); };
    // BuildMenus ticked every item before the display existed; now the ticks follow the display's
    // Views. setChecked does not emit triggered, so this starts no Init.
    for (int view = 0; view < 4; ++view) views_[view]->setChecked(display.Views[static_cast<std::size_t>(view)]);

    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button11, &QPushButton::clicked, this, [this] { Button11Click(); });
    // ESC is the window's cancel button: the Esc key presses it.
    auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setObjectName("EscShortcut");
    connect(esc, &QShortcut::activated, this, [this] { Button11->click(); });
    ChooseColor = [this](const QColor& initial) -> std::optional<QColor> {
        // Made when first needed: until a colour command opens it, its
        // controls (the screen colour picker among them) are not there.
        if (ColorDialog1 == nullptr) {
            ColorDialog1 = new QColorDialog(this);
            ColorDialog1->setObjectName("ColorDialog1");
        }
        // The dialog is kept between commands, so it must be given the current colour each time or
        // it would open with the one from its last use.
        ColorDialog1->setCurrentColor(initial);
        if (ColorDialog1->exec() != QDialog::Accepted) return std::nullopt;
        return ColorDialog1->selectedColor();
    };

    move(5, 5);
    resize(630, 450);
    creating_ = 0;
}

TFocusForm1::~TFocusForm1()
{
    creating_ = 1;
    display_->SaveSettings();
    // A window made later has taken over the pointer, which must then stay as it is.
    if (FocusForm1 == this) FocusForm1 = nullptr;
}

QAction* TFocusForm1::AddAction(QMenu* menu, const char* name, const char* caption, std::function<void()> handler)
{
    QAction* action = menu != nullptr ? menu->addAction(QString::fromLatin1(caption))
                                      : menuBar()->addAction(QString::fromLatin1(caption));
    action->setObjectName(name);
    // The inner lambda takes no argument, so the checked state that triggered carries is dropped.
    if (handler) connect(action, &QAction::triggered, this, [handler] { handler(); });
    return action;
}

void TFocusForm1::BuildMenus()
{
    QMenu* color = menuBar()->addMenu("Color");
    color->setObjectName("Color1");
    AddAction(color, "Background1", "Background", [this] { Background1Click(); });
    AddAction(color, "Segments1", "Segments", [this] { Segments1Click(); });
    AddAction(color, "Form1", "Form", [this] { Form1Click(); });
    AddAction(color, "ResetColors1", "Reset Colors", [this] { ResetColors1Click(); });

    QMenu* view = menuBar()->addMenu("View:");
    view->setObjectName("View1");
    // The index ties name, caption, views_ and the display's Views together: 0 FWHM, 1 Moment, 2
    // Peak, 3 Profile. Change the order in all of them or in none.
    const char* names[4] = {"FWHM1", "Moment1", "Peak1", "Profile1"};
    const char* captions[4] = {"FWHM", "Moment", "Peak", "Profile"};
    for (int i = 0; i < 4; ++i) {
        views_[i] = AddAction(view, names[i], captions[i], nullptr);
        views_[i]->setCheckable(true);
        views_[i]->setChecked(true);
        // triggered comes from the user's choice and after the tick has flipped, so checked is
        // already the new state. display_ is still null when this is connected, but is only used
        // when the item is chosen.
        connect(views_[i], &QAction::triggered, this, [this, i](bool checked) {
            display_->Views[static_cast<std::size_t>(i)] = checked;
            Button8Click();
        });
    }
    AddAction(nullptr, "Init1", "Init", [this] { Button8Click(); });
    AddAction(nullptr, "Test1", "Test", [this] { Test1Click(); });
    QMenu* help = menuBar()->addMenu("Help");
    help->setObjectName("Help1");
    AddAction(help, "Help2", "Help", [this] { Help1Click(); });
    AddAction(nullptr, "N1", "", nullptr);
    AddAction(nullptr, "Hide1", "Hide", [this] { hide(); });
}

void TFocusForm1::PictureResized(int width, int height)
{
    // The canvas gets its new size first, because FormResize ends in an Init that draws on it. A
    // resize that comes before the display is made only sizes the canvas, in the default colour.
    canvas_.Resize(width, height, display_ ? display_->FormColor : kClBtnFace);
    if (!display_) return;
    display_->ClientWidth = width;
    display_->ClientHeight = height;
    FormResize();
}

void TFocusForm1::FormResize()
{
    if (creating_ != 0) return;
    const int h = picture_->height();
    const int buttonHeight = std::max(h / 20, 1);
    for (QPushButton* button : {Button10, Button11}) {
        // For a picture 450 high, h / 20 is 22: the buttons are 22 high, start at 450 - 22 - 45 =
        // 383 and get a 21 pixel font. Below 20 pixels h / 20 is 0, so height and font are held at
        // 1, as Qt wants a pixel size above 0.
        button->setGeometry(button->x(), h - h / 20 - 45, button->width(), buttonHeight);
        QFont font = button->font();
        font.setPixelSize(std::max(buttonHeight - 1, 1));
        button->setFont(font);
    }
    Button8Click();
}

void TFocusForm1::Button8Click()
{
    display_->Init();
    picture_->update();
}

int TFocusForm1::AnalyseProfile(const int profile[TFastFocusDisplay::kProfileLength])
{
    // No update() here: a repaint for a new profile has to come through the display's Changed
    // hook.
    return display_->AnalyseProfile(profile);
}

void TFocusForm1::Button10Click()
{
    // Cleared before the run starts, since an earlier ESC leaves the flag at 1 and loops that test
    // it would end at once.
    core::StopFlag = 0;
    if (StartFastSearchAndFocus) StartFastSearchAndFocus();
}

// Only raises the flag; the running loop must notice it by itself, as TFModeImage::ReadImage does
// before each line.
void TFocusForm1::Button11Click() { core::StopFlag = 1; }

void TFocusForm1::Test1Click()
{
    display_->Test();
    picture_->update();
}

void TFocusForm1::Help1Click() { core::ShowMessage(kHelpText); }

void TFocusForm1::Background1Click()
{
    // A cancelled dialog gives no colour, and SetBackground is then not called at all.
    if (auto chosen = ChooseColor(ToQColor(display_->BackgroundColor))) display_->SetBackground(FromQColor(*chosen));
}

void TFocusForm1::Segments1Click()
{
    if (auto chosen = ChooseColor(ToQColor(display_->SegmentColor))) display_->SetSegments(FromQColor(*chosen));
}

void TFocusForm1::Form1Click()
{
    // The window takes the dialog's colour also after a cancel: the one it
    // was opened with.
    const QColor initial = ToQColor(display_->FormColor);
    const auto chosen = ChooseColor(initial);
    // On a cancel the default kClBtnFace is left alone, so it is not replaced by what the trip
    // through QColor and back would give.
    if (chosen || display_->FormColor != kClBtnFace) display_->SetForm(FromQColor(chosen.value_or(initial)));
}

void TFocusForm1::ResetColors1Click()
{
    if (core::AskYesNo("Reset colors ??") == platform::IDYES) display_->ResetColors();
}
