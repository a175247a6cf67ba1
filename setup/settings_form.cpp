/*
 * Builds the settings window in code and keeps it in step with the settings and their model. A
 * user action goes from a control to EditChanged, CheckBoxClicked or a lambda, from there into
 * TSettingsModel or straight into Sett1, and Refresh then copies the model's Display and Radios
 * back into the controls. Controls are found by object name through controls_, so that map has to
 * be filled after building and before handlers are connected. The updating_ counter and signal
 * blockers keep the window's own writes from being taken for user input, and editing_ protects the
 * field being typed in.
 */
#include "setup/settings_form.h"

#include "camera/cooler_window.h"

#include <algorithm>

#include <QCheckBox>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFocusEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QTimer>

#include <functional>
#include <optional>

#include "camera/ccd_info.h"
#include "core/image_hold.h"
#include "core/command_line.h"
#include "core/edit_confirm_qt.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/popup_window.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "setup/sim_form.h"

// The constructor does not set this pointer. The destructor clears it, but only while it still
// points to the form being destroyed, so a newer form's pointer survives.
TFormSettings* FormSettings = nullptr;

namespace {

// Text crosses between std::string and QString as Latin-1, one byte for one character. Characters
// outside Latin-1 do not survive S(), so object names and values have to stay within that set.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The window's colours; "buttonface" is the face of the window's buttons.
const QColor kSilver(192, 192, 192);
const QColor kPurple(128, 0, 128);
const QColor kButtonFace(240, 240, 240);

// An unknown name gives white, which is also how "white" itself is resolved. A misspelt colour
// therefore shows as white and raises no error.
QColor ColorOf(const char* name)
{
    const std::string n = name;
    if (n == "red") return QColor(255, 0, 0);
    if (n == "yellow") return QColor(255, 255, 0);
    if (n == "silver") return kSilver;
    if (n == "purple") return kPurple;
    if (n == "buttonface") return kButtonFace;
    return QColor(255, 255, 255);
}

// Text fields paint their background from the Base role, other widgets from Window and Button, so
// the role depends on the widget's type. ControlColorName reads the same roles back and has to
// change together with this. A null widget is accepted, so the result of Control() can be passed
// in directly.
void SetColor(QWidget* w, const char* name)
{
    if (!w)
        return;
    QPalette palette = w->palette();
    if (qobject_cast<QLineEdit*>(w) || qobject_cast<QPlainTextEdit*>(w)) {
        palette.setColor(QPalette::Base, ColorOf(name));
        palette.setColor(QPalette::Text, Qt::black);
    } else {
        palette.setColor(QPalette::Window, ColorOf(name));
        palette.setColor(QPalette::Button, ColorOf(name));
        // Without this a plain child widget such as a label lets its parent's background show
        // through, and the Window colour would not be seen.
        w->setAutoFillBackground(true);
    }
    w->setPalette(palette);
}

// A label that reports a click (several labels choose the lines or time
// mode, Label72 reloads the main settings).
class ClickLabel final : public QLabel {
public:
    ClickLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {}
    // Empty until ConnectHandlers assigns it, so a label nobody assigned ignores the click. The
    // class has no Q_OBJECT, which is why it is looked up with dynamic_cast and not with
    // qobject_cast.
    std::function<void()> Clicked;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        QLabel::mousePressEvent(e);
        if (Clicked)
            Clicked();
    }
};

// Page captions by index; the guiding list (9) is hidden.
constexpr const char* kPageCaptions[] = {"Drift Scan", "Standard", "Sub Array", "Speckle",
                                         "FastScan",   "FastFocus", "FastSearch", "Partial TDI",
                                         "Sub Frame",  "--",        "--"};

// The edits of the drift-scan values that the Drift Scan and the Partial
// TDI page share.
constexpr const char* kDriftShared[] = {"Label1", "Edit1",   "Edit13",  "Edit14",  "GroupBox9",
                                        "CheckBox5", "Label20", "Label22", "Label21", "Label23"};

// Integer edits that store straight into a setting.
struct IntEditRule {
    // One row serves both directions: FillFromSettings writes the member into the edit called
    // name, and the last branch of EditChanged checks the typed text against the limits and stores
    // it. A new row also needs an edit of that name built on a page, and the name must not be
    // caught by an earlier branch of EditChanged.
    const char* name;
    // Pointer to member, so a single loop can reach a different setting for each row through
    // s.*rule.member.
    std::int32_t TSettingValues::*member;
    long double min, max;
    int zeroAllowed;
    long double softMin, softMax;
};
const IntEditRule kIntEdits[] = {
    {"Edit37", &TSettingValues::StrobeAtLineNr, 1, 1e9, 0, 100, 5000},
    {"Edit40", &TSettingValues::StrobeWaitTimes, 0, 1e9, 1, 1, 10},
    {"Edit41", &TSettingValues::StartDelay, 0, 1e9, 1, 0, 20},
    {"Edit42", &TSettingValues::StrobeLastLine, 1, 1e9, 0, 70, 50000},
    {"Edit46", &TSettingValues::StrobeAgainLine, 1, 1e9, 0, 7000, 500000},
    {"Edit45", &TSettingValues::StartIndicationPulse, 0, 65535, 1, 0, 1},
    {"Edit47", &TSettingValues::StrobeIndicationPulse, 0, 65535, 1, 0, 1},
    {"Edit39", &TSettingValues::NrOfFrames, 1, 1e9, 0, 1, 100},
    {"Edit27", &TSettingValues::AutoGrabNumberOfImages, 1, 99999, 0, 1, 99},
    {"Edit32", &TSettingValues::NumberOfLinesSpeckle, 1, 1e8, 0, 100, 50000},
};

// Check boxes that store straight into a setting.
struct CheckRule {
    // Used like the integer rules: FillFromSettings shows the member, and the last branch of
    // CheckBoxClicked stores 1 or 0 in it. Boxes with side effects beyond a colour have their own
    // branch there.
    const char* name;
    std::int32_t TSettingValues::*member;
    // When true the box turns yellow while checked and goes back to the button face when cleared,
    // both on a click and on a fill.
    bool yellowWhenChecked;
};
const CheckRule kChecks[] = {
    {"CheckBox1", &TSettingValues::MemStore, false},
    {"CheckBox6", &TSettingValues::FreezeCooler, false},
    {"CheckBox8", &TSettingValues::Focus, true},
    {"CheckBox10", &TSettingValues::StrobeFastScan, true},
    {"CheckBox11", &TSettingValues::NoBreakAtFastScan, true},
    {"CheckBox12", &TSettingValues::NoErrorCompensationFastScan, false},
};

constexpr const char* kFastScanMessage =
    " Check this Checkbox if you want to use a drift scan image \n as Fast Scan image (to observe "
    "occultations) \n it will be subtracted no time offset for the dark reference lines\n from the "
    "start exposure time \n start exposure time = time when the shutter is opened \n";
constexpr const char* kFanOffQuestion =
    " Are you sure you want to shut off the fan during the exposure? If you are using the second "
    "stage cooling without water this may damage your camera  !!! ";

// The per-page default buttons: load, save, page.
struct DefaultButtons {
    const char* load;
    const char* loadCaption;
    const char* save;
    const char* saveCaption;
    // Serves both as the index of the page that holds the two buttons and as the argument of
    // LoadPageDefault and SavePageDefault, so the buttons act on the page they stand on.
    int page;
};
constexpr DefaultButtons kDefaultButtons[] = {
    {"Button3", "Load Default", "Button4", "Save as Default", pgDriftScan},
    {"Button5", "Load Default", "Button6", "Save as Default", pgStandard},
    {"Button7", "Load Default", "Button8", "Save Default", pgSubArray},
    {"Button9", "Load Default", "Button10", "Save Default", pgSpeckle},
    {"Button11", "Load Default", "Button12", "Save Default", pgFastScan},
    {"Button13", "Load Default", "Button14", "Save Default", pgFastFocus},
    {"Button15", "Load Default", "Button16", "Save Default", pgFastSearch},
    {"Button19", "Load as Default", "Button20", "Save as Default", pgPartialTDI},
};

} // namespace

// Reverses SetColor: it reads the background role that matches the widget's type and turns the
// colour back into its name. A colour outside the named ones comes back as "#rrggbb", and a null
// widget as an empty string.
std::string ControlColorName(const QWidget* widget)
{
    if (!widget)
        return "";
    const bool edit = qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget);
    const QColor c = widget->palette().color(edit ? QPalette::Base : QPalette::Window);
    if (c == QColor(255, 255, 255)) return "white";
    if (c == QColor(255, 0, 0)) return "red";
    if (c == QColor(255, 255, 0)) return "yellow";
    if (c == kSilver) return "silver";
    if (c == kPurple) return "purple";
    if (c == kButtonFace) return "buttonface";
    return c.name().toStdString();
}

// ---- construction ---------------------------------------------------------

TFormSettings::TFormSettings(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("FormSettings");
    setWindowTitle("Settings");
    // The model works on references to these settings objects, so Sett1, SettFastFocus and
    // SettFastSearch must exist before the form is made and outlive it. The model comes first
    // because the handlers connected below refer to it.
    model_ = std::make_unique<TSettingsModel>(*Sett1, *SettFastFocus, *SettFastSearch, FileInfo1);
    model_->Activate = [this] { FormActivate(); };
    // The registered function captures this, so the destructor has to take it back; otherwise a
    // later settings change would call into a destroyed form.
    core::SetSettingsFollower([this] { FollowSettings(); });
    model_->HelpPopup = [this](const std::string& text) { core::ShowHelpPopup(this, text); };

    auto* central = new QWidget(this);
    central->setObjectName("Central");
    setCentralWidget(central);
    auto* top = new QWidget(central);
    top->setObjectName("TopArea");
    top->setGeometry(0, 0, 1260, 372);
    BuildTopArea(top);
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName("PageControl1");
    PageControl1->setGeometry(0, 376, 1260, 300);
    BuildPages();
    BuildMenus();
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(1500);
    resize(1260, 700);

    // Collects the named widgets once, after pages and menus are built. A control created later
    // would not be found by Control(). Labels built with an empty name are left out and stay as
    // they were made.
    for (QWidget* w : findChildren<QWidget*>())
        if (!w->objectName().isEmpty())
            controls_[S(w->objectName())] = w;
    // Connecting comes last so that the changes made while building, such as the tab widget
    // choosing its first page, reach no handler. FormCreate follows because it uses the control
    // map and starts the timer.
    ConnectHandlers();
    FormCreate();
}

TFormSettings::~TFormSettings()
{
    core::SetSettingsFollower(nullptr);
    if (FormSettings == this)
        FormSettings = nullptr;
}

void TFormSettings::FollowSettings()
{
    // Shown, the window shows what a command left: the settings' values
    // and what the model derived from them, without its activation rules
    // (they would change what the command set).
    if (!isVisible())
        return;
    // Raised so that EditChanged and CheckBoxClicked ignore changes made by the fill. It is a
    // counter and not a flag because these sections nest: Refresh raises it again, also when
    // called from inside another one.
    ++updating_;
    FillFromSettings();
    --updating_;
    Refresh();
}

// Returns null for an unknown name. The typed accessors below pass that through qobject_cast, so
// they give null both for a missing control and for one of another type; SetText, SetChecked,
// SetVisible, SetColor and MoveToPage accept that.
QWidget* TFormSettings::Control(const std::string& name) const
{
    auto it = controls_.find(name);
    return it == controls_.end() ? nullptr : it->second;
}
QLineEdit* TFormSettings::Edit(const char* name) const { return qobject_cast<QLineEdit*>(Control(name)); }
QLabel* TFormSettings::Label(const char* name) const { return qobject_cast<QLabel*>(Control(name)); }
QCheckBox* TFormSettings::Check(const char* name) const { return qobject_cast<QCheckBox*>(Control(name)); }
QRadioButton* TFormSettings::Radio(const char* name) const { return qobject_cast<QRadioButton*>(Control(name)); }
QPushButton* TFormSettings::Button(const char* name) const { return qobject_cast<QPushButton*>(Control(name)); }

namespace {

// Builders of the controls: each places one control at (x, y) of its parent.
QLineEdit* NewEdit(QWidget* parent, const char* name, int x, int y, bool readOnly = false, int width = 110)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setGeometry(x, y, width, 22);
    // Read-only has to be set here, at building time, because ConnectHandlers skips read-only
    // edits when it connects textChanged. Silver marks them as results and not as input.
    if (readOnly) {
        edit->setReadOnly(true);
        SetColor(edit, "silver");
    } else {
        SetColor(edit, "white");
    }
    return edit;
}

QLabel* NewLabel(QWidget* parent, const char* name, const char* caption, int x, int y, int width = 150)
{
    // Labels made here are ClickLabels even if nothing listens to them, so ConnectHandlers can
    // make a caption clickable by its name alone.
    auto* label = new ClickLabel(Q(caption), parent);
    label->setObjectName(name);
    label->setGeometry(x, y, width, 22);
    return label;
}

// A caption and its edit in one box, so a page change moves them together.
QLineEdit* NewEditBox(QWidget* parent, const char* name, const char* caption, int x, int y,
                      bool readOnly = false, const char* captionName = "")
{
    auto* box = new QWidget(parent);
    // The suffix is a convention: SetVisible also looks for the name plus "Box", and ShowPage
    // moves such edits by their box name. Renaming it would leave captions behind when an edit is
    // hidden or moved.
    box->setObjectName(QString(name) + "Box");
    // A long caption widens its box: the edit stands after it.
    const int captionWidth = std::max(176, box->fontMetrics().horizontalAdvance(Q(caption)) + 4);
    // With the least caption width of 176 the edit starts at 178 and is 110 wide, ending at 288 in
    // a box 290 wide. A wider caption shifts the edit and the box edge by the same amount.
    box->setGeometry(x, y, captionWidth + 114, 24);
    NewLabel(box, captionName, caption, 0, 1, captionWidth);
    return NewEdit(box, name, captionWidth + 2, 1, readOnly);
}

QCheckBox* NewCheck(QWidget* parent, const char* name, const char* caption, int x, int y, int width = 220)
{
    auto* box = new QCheckBox(Q(caption), parent);
    box->setObjectName(name);
    box->setGeometry(x, y, width, 22);
    return box;
}

QRadioButton* NewRadio(QWidget* parent, const char* name, const char* caption, int x, int y, int width = 110)
{
    auto* radio = new QRadioButton(Q(caption), parent);
    radio->setObjectName(name);
    radio->setGeometry(x, y, width, 22);
    return radio;
}

QPushButton* NewButton(QWidget* parent, const char* name, const char* caption, int x, int y, int width = 130)
{
    auto* button = new QPushButton(Q(caption), parent);
    button->setObjectName(name);
    button->setGeometry(x, y, width, 26);
    return button;
}

QGroupBox* NewGroup(QWidget* parent, const char* name, const char* caption, int x, int y, int w, int h)
{
    auto* group = new QGroupBox(Q(caption), parent);
    group->setObjectName(name);
    group->setGeometry(x, y, w, h);
    return group;
}

} // namespace

void TFormSettings::BuildTopArea(QWidget* top)
{
    // Optics and the read-only values derived from them.
    NewEditBox(top, "Edit2", "Focal length mm", 8, 4);
    NewEditBox(top, "Edit15", "=inch", 8, 30);
    NewEditBox(top, "Edit3", "Declination", 8, 56)->setToolTip("Declination in degree like 3");
    NewEditBox(top, "Edit12", "Sidereal rate", 8, 82);
    // Stands below the Sidereal rate edit: its box starts at 8 and the edit 178 further right,
    // which gives 186.
    NewLabel(top, "Label52", "", 186, 108, 120);
    NewEditBox(top, "Edit4", "Pixel height um", 8, 134, true);
    NewEditBox(top, "Edit7", "Pixel width um", 8, 160, true);
    NewEditBox(top, "Edit6", "Pixel height arc s", 8, 186, true);
    NewEditBox(top, "Edit8", "Pixel width arc s", 8, 212, true);
    NewEditBox(top, "Edit9", "CCD lines (height)", 8, 238, true);
    NewEditBox(top, "Edit10", "CCD columns (width)", 8, 264, true);
    NewEditBox(top, "Edit16", "FOV height arc min", 8, 290, true);
    NewEditBox(top, "Edit17", "FOV width arc min", 8, 316, true);

    // Camera, CCD, binning and readout mode.
    NewLabel(top, "Label4", "Typ: ", 310, 4, 240);
    NewLabel(top, "Label5", "", 310, 24, 240);
    QGroupBox* ccd = NewGroup(top, "GroupBox1", "CCD", 310, 46, 240, 90);
    NewRadio(ccd, "RadioButton13", "Imaging CCD", 8, 18, 200);
    NewRadio(ccd, "RadioButton14", "Tracking CCD", 8, 40, 200);
    NewRadio(ccd, "RadioButton29", "Remote Head", 8, 62, 200);
    QGroupBox* binning = NewGroup(top, "GroupBox2", "Binning", 310, 140, 240, 112);
    NewRadio(binning, "RadioButton1", " 1 x 1 ", 8, 18, 200);
    NewRadio(binning, "RadioButton2", " 2 x 2 ", 8, 40, 200);
    NewRadio(binning, "RadioButton3", " 3 x 3 ", 8, 62, 200);
    NewRadio(binning, "RadioButton28", "9 x 9", 8, 84, 200);
    QGroupBox* chip = NewGroup(top, "GroupBox3", "Binning", 310, 256, 240, 90);
    NewRadio(chip, "RadioButton15", "on Chip", 8, 18, 200);
    NewRadio(chip, "RadioButton16", "off Chip", 8, 40, 200);
    NewRadio(chip, "RadioButton17", "Vertical ", 8, 62, 200);
    NewLabel(top, "Label7", "Vertical Binning", 310, 348, 110);
    NewEdit(top, "Edit5", 420, 348, false, 60);
    QGroupBox* modes = NewGroup(top, "GroupBox4", "Readout Mode", 560, 4, 120, 262);
    modes->setToolTip("0=1x1 , 1=2x2 , 2=3x3  3-5=vertical Binning 6-8=off chip binning");
    // The names are not in sequence: mode 9 is RadioButton27. ConnectHandlers and Refresh repeat
    // this table, and the three have to agree, or a button would set one mode and show another.
    const char* modeNames[10] = {"RadioButton4",  "RadioButton5",  "RadioButton6",  "RadioButton7",
                                 "RadioButton8",  "RadioButton9",  "RadioButton10", "RadioButton11",
                                 "RadioButton12", "RadioButton27"};
    for (int m = 0; m < 10; ++m)
        NewRadio(modes, modeNames[m], QString::number(m).toLatin1().constData(), 8, 18 + 24 * m, 100);

    // Planetary columns.
    QGroupBox* planet = NewGroup(top, "GroupBox5", "Planetary Mode, columns", 690, 4, 280, 48);
    NewRadio(planet, "RadioButton20", "Yes", 8, 20, 80);
    NewRadio(planet, "RadioButton21", "No", 100, 20, 80);
    NewEditBox(top, "Edit20", "Start", 690, 56);
    NewEditBox(top, "Edit21", "Length", 690, 82);
    NewEditBox(top, "Edit22", "Start in use", 690, 108, true);
    NewEditBox(top, "Edit23", "Length in use", 690, 134, true);
    NewLabel(top, "Label72", " ---", 690, 170, 200);
    auto* panel = new QFrame(top);
    panel->setObjectName("Panel1");
    panel->setFrameShape(QFrame::Panel);
    panel->setGeometry(690, 196, 270, 24);

    // Light or dark, series, cooler, fan, focus, break mode.
    QGroupBox* light = NewGroup(top, "GroupBox6", "Light or dark frame", 980, 4, 270, 48);
    NewRadio(light, "RadioButton18", "light frame", 8, 20, 120);
    NewRadio(light, "RadioButton19", "dark frame", 136, 20, 120);
    NewLabel(top, "Label31", "Auto Grab, number of images", 980, 56, 200);
    NewEdit(top, "Edit27", 1180, 56, false, 70);
    NewCheck(top, "CheckBox6", "freeze cooler regulation for readout", 980, 82, 270)
        ->setToolTip("Temperature regulation is working on constant power during readout");
    NewCheck(top, "CheckBox7", "Fan off during exposure", 980, 106, 270);
    NewCheck(top, "CheckBox8", "Focus", 980, 130, 270)->setToolTip("No image is stored");
    QGroupBox* brk = NewGroup(top, "GroupBox7", "Brake(ESC) while taking an image", 980, 156, 270, 90);
    NewRadio(brk, "RadioButton24", "enable", 8, 18, 200);
    NewRadio(brk, "RadioButton25", "disable", 8, 40, 200);
    NewRadio(brk, "RadioButton26", "only Esc key", 8, 62, 200);
    NewLabel(top, "Label47", "", 980, 250, 270);
    NewButton(top, "Button1", "Hide", 980, 280, 120);
    NewButton(top, "Button18", "Help", 1110, 280, 120);
}

// Builds the pages with their controls in the place where each is first needed. Some controls
// serve several pages but exist once; they are built on one page here and ShowPage moves them to
// the page on view.
void TFormSettings::BuildPages()
{
    // The loop index is the page number used by the pg constants, kPageCaptions and the model's
    // ShownPage, so the order of the tabs must not change. The object names count from one: page 0
    // is TabSheet1.
    for (int i = 0; i < 11; ++i) {
        auto* page = new QWidget(PageControl1);
        page->setObjectName(QString("TabSheet%1").arg(i + 1));
        pages_[i] = page;
        PageControl1->addTab(page, kPageCaptions[i]);
    }
    // Hiding a tab keeps its index, so the numbers of the other pages stay valid. Removing the tab
    // would shift those after it.
    PageControl1->setTabVisible(pgGuideList, false);
    // The last page holds nothing: a tab that opens onto nothing is not shown.
    PageControl1->setTabVisible(pgEmpty, false);
    // The shared drift-scan controls fill the area down to y = 94, where GroupBox9 ends (30 + 64).
    // What belongs to a single page starts at y = 100 or stands to the right at x = 560, so the
    // shared ones do not cover it on either page.
    QWidget* drift = pages_[pgDriftScan];

    // The drift-scan values (moved between Drift Scan and Partial TDI).
    NewLabel(drift, "Label1", "Time per line s", 8, 8)
        ->setToolTip("Direct inoput of the time to read a line, may be overwritten");
    NewEdit(drift, "Edit1", 160, 8);
    QGroupBox* linesTime = NewGroup(drift, "GroupBox9", "Length given in", 8, 30, 130, 64);
    NewRadio(linesTime, "RadioButton22", "lines", 6, 18, 110);
    NewRadio(linesTime, "RadioButton23", "time", 6, 40, 110);
    NewLabel(drift, "Label20", "Number of lines to read ", 146, 38, 170);
    NewEdit(drift, "Edit13", 320, 38);
    NewLabel(drift, "Label21", "Time for the whole image s", 146, 64, 170);
    NewEdit(drift, "Edit14", 320, 64);
    NewLabel(drift, "Label22", "lines", 434, 38, 60);
    NewLabel(drift, "Label23", "s", 434, 64, 60);
    NewCheck(drift, "CheckBox5", "Fixed", 320, 8, 100);

    NewLabel(drift, "Label16", "Exposure time (effective) s", 8, 100, 280);
    NewEdit(drift, "Edit11", 300, 100, true);
    NewLabel(drift, "Label53", "", 414, 100, 130);
    NewLabel(drift, "Label17", "Differential trailing north, Pixel", 8, 126, 280);
    NewEdit(drift, "Edit18", 300, 126, true);
    NewLabel(drift, "Label18", "Differential trailing south, Pixel", 8, 152, 280);
    NewEdit(drift, "Edit19", 300, 152, true);
    NewCheck(drift, "CheckBox3", "Store first lines (ramping)", 560, 8, 300);
    NewCheck(drift, "CheckBox2", "Store last lines (ramping)", 560, 32, 300);
    NewLabel(drift, "Label50", "Image Height", 560, 58, 130);
    NewEdit(drift, "Edit29", 700, 58, true);
    NewCheck(drift, "CheckBox9", "FastScan", 560, 84)
        ->setToolTip("use for FastScan ( no time offset for dark reference)");
    NewCheck(drift, "CheckBox13", "Color", 560, 108);
    NewButton(drift, "Button17", "simulate trailing", 560, 140);

    QWidget* standard = pages_[pgStandard];
    NewEditBox(standard, "Edit24", "Exposure Time", 8, 8);

    // Sub array, speckle and sub frame share the sub-array values; speckle
    // and the fast pages share the line time and count.
    QWidget* speckle = pages_[pgSpeckle];
    NewEditBox(speckle, "Edit25", "Exposure Time per Sub Array", 8, 8);
    NewEditBox(speckle, "Edit26", "Height Sub Array", 8, 34);
    NewEditBox(speckle, "Edit30", "Time per line s", 8, 60);
    NewEditBox(speckle, "Edit31", "Time for the hole image s", 8, 86, true, "Label43");
    NewEditBox(speckle, "Edit32", "Number of lines to read ", 8, 112, false, "Label42");
    NewCheck(speckle, "CheckBox1", "store first to memory", 8, 140, 270);
    NewButton(speckle, "Button2", "Set to defaults", 8, 170);
    NewEditBox(speckle, "Edit33", "Number of sub frames", 310, 86, true);

    QWidget* fastScan = pages_[pgFastScan];
    // Has the position that Edit31 has on the Speckle page. ShowPage does not bring Edit31's box
    // to Fast Scan, so the two do not meet.
    NewEditBox(fastScan, "Edit28", "Time for the whole image s", 8, 86, true);
    NewEditBox(fastScan, "Edit37", "At LineNr ", 310, 8);
    NewEditBox(fastScan, "Edit40", "Strobe delay  x* shiftime", 310, 34);
    NewEditBox(fastScan, "Edit41", "Start delay x * shiftime", 310, 60);
    NewEditBox(fastScan, "Edit42", "last line to strobe", 310, 86);
    NewEditBox(fastScan, "Edit46", "strobe again at", 310, 112);
    NewEditBox(fastScan, "Edit45", "Start ind. pulse", 310, 138);
    NewEditBox(fastScan, "Edit47", "Strobe ind. pulse", 310, 164);
    NewCheck(fastScan, "CheckBox10", "Strobe readout time", 610, 8);
    NewCheck(fastScan, "CheckBox11", "no break", 610, 32);
    NewCheck(fastScan, "CheckBox12", "No error compensation", 610, 56);

    QWidget* tdi = pages_[pgPartialTDI];
    NewLabel(tdi, "Label55", "Effective Exposure Time", 8, 100);
    auto* shape = new QFrame(tdi);
    shape->setObjectName("Shape1");
    shape->setFrameShape(QFrame::Box);
    shape->setGeometry(280, 104, 14, 14);
    SetColor(shape, "white");
    NewLabel(tdi, "", "Differential trailing north, Pixel", 8, 126, 280);
    NewEdit(tdi, "Edit35", 300, 126, true);
    NewLabel(tdi, "", "Differential trailing south, Pixel", 8, 152, 280);
    NewEdit(tdi, "Edit36", 300, 152, true);
    NewCheck(tdi, "CheckBox4", "Store ramping", 560, 8);
    NewLabel(tdi, "Label51", "Image Height about:", 560, 58, 130);
    NewEdit(tdi, "Edit34", 700, 58, true);

    QWidget* subFrame = pages_[pgSubFrame];
    // The page's own fields stand on the right because the two sub-array boxes, built at x = 8,
    // take the left side when ShowPage moves them here.
    NewEditBox(subFrame, "Edit38", "Y Start pos (relative to standard)", 310, 8);
    NewEditBox(subFrame, "Edit39", "Number of frames", 310, 34);
    NewLabel(subFrame, "Label70", "Center rel. ", 300, 60, 270);
    NewLabel(subFrame, "Label69", " Start absolute", 300, 84, 270);

    QWidget* guide = pages_[pgGuideList];
    ListBox1 = new QListWidget(guide);
    ListBox1->setObjectName("ListBox1");
    ListBox1->setToolTip("Click on the Item to change");
    ListBox1->setGeometry(8, 8, 260, 250);
    // Shows the key of the chosen list line and is read-only; the value next to it can be edited
    // and is stored by "Apply", not while typing.
    NewEdit(guide, "Edit43", 280, 8, true, 200);
    NewEdit(guide, "Edit44", 280, 34, false, 200)->setToolTip("change the value in this field");
    Memo1 = new QPlainTextEdit(guide);
    Memo1->setObjectName("Memo1");
    Memo1->setGeometry(280, 60, 440, 150);
    NewButton(guide, "Button21", "Apply", 280, 220)->setToolTip("store changed value in the Settings");

    for (const DefaultButtons& d : kDefaultButtons) {
        NewButton(pages_[d.page], d.load, d.loadCaption, 880, 180);
        NewButton(pages_[d.page], d.save, d.saveCaption, 1020, 180);
    }
}

void TFormSettings::BuildMenus()
{
    // The handler is copied into the connection, since the parameter is gone by the time the menu
    // entry is used. Actions are not widgets, so their object names do not appear in controls_.
    auto add = [this](QMenu* menu, const char* name, const char* caption, std::function<void()> handler) {
        QAction* action = menu->addAction(Q(caption));
        action->setObjectName(name);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
        return action;
    };
    QMenu* file = menuBar()->addMenu("File");
    file->setObjectName("File1");
    add(file, "SaveSettingsinDefaultFile1", "Save Settings in Default File",
        [this] { SaveSettingsInDefaultFile1Click(); });
    add(file, "LoadSettingsformDefaultFile1", "Load Settings from Default File",
        [this] { LoadSettingsFormDefaultFile1Click(); });
    add(file, "SaveSettingsto1", "Save Settings to...", [this] { SaveSettingsTo1Click(); });
    add(file, "LoadSettingsfrom1", "Load Settings from...", [this] { LoadSettingsFrom1Click(); });
    add(file, "Print1", "Print", [this] { Print1Click(); });
    add(file, "SetSettingstoDefault1", "Set Settings to Default", [this] { SetSettingsToDefault1Click(); });
    QMenu* view = menuBar()->addMenu("View:");
    view->setObjectName("View1");
    add(view, "Settingstemperature1", "Settings temperature", [] {
        // Tested at the moment of the click, since the temperature form may not exist then.
        // showNormal brings it back if it was minimised, which show alone does not do.
        if (FormTemperature) {
            FormTemperature->show();
            FormTemperature->showNormal();
            FormTemperature->raise();
        }
    });
    QMenu* hide = menuBar()->addMenu("Hide");
    hide->setObjectName("Hide1");
    add(hide, "Hide2", "Hide", [this] { showMinimized(); });
    QMenu* help = menuBar()->addMenu("Help");
    help->setObjectName("Help1");
    add(help, "Help2", "Help", [this] { core::ShowHelpTopic(this, "help\\tarvl1.chm::/sett1.htm"); });
}

// Joins the controls to the model. The usual pattern is to let the model work first and call
// Refresh afterwards, so the window shows what the model decided and not what was clicked.
void TFormSettings::ConnectHandlers()
{
    // textChanged is also sent when the program writes a text, which is why SetText blocks signals
    // and EditChanged tests updating_. The check boxes below use clicked, which setChecked does
    // not send.
    for (QLineEdit* edit : findChildren<QLineEdit*>()) {
        if (edit->isReadOnly())
            continue;
        const std::string name = S(edit->objectName());
        connect(edit, &QLineEdit::textChanged, this, [this, name] { EditChanged(name.c_str()); });
    }
    for (QCheckBox* box : findChildren<QCheckBox*>()) {
        const std::string name = S(box->objectName());
        connect(box, &QCheckBox::clicked, this, [this, name](bool on) { CheckBoxClicked(name.c_str(), on); });
    }
    // The lambdas keep a reference to this object, so model_ must not be replaced once the
    // handlers are connected.
    TSettingsModel& m = *model_;
    // Refresh follows the handler because the model may refuse a choice or change others with it.
    // The radio that Qt has just checked is then set back to the state the model holds.
    auto radio = [this](const char* name, std::function<void()> handler) {
        connect(Radio(name), &QRadioButton::clicked, this, [this, handler] {
            handler();
            Refresh();
        });
    };
    radio("RadioButton1", [&m] { m.BinningClick(1); });
    radio("RadioButton2", [&m] { m.BinningClick(2); });
    radio("RadioButton3", [&m] { m.BinningClick(3); });
    radio("RadioButton28", [&m] { m.BinningClick(9); });
    const char* modeNames[10] = {"RadioButton4",  "RadioButton5",  "RadioButton6",  "RadioButton7",
                                 "RadioButton8",  "RadioButton9",  "RadioButton10", "RadioButton11",
                                 "RadioButton12", "RadioButton27"};
    for (int mode = 0; mode < 10; ++mode)
        radio(modeNames[mode], [&m, mode] { m.ModeClick(mode); });
    radio("RadioButton15", [&m] { m.OnChipClick(); });
    radio("RadioButton16", [&m] { m.OffChipClick(); });
    radio("RadioButton17", [&m] { m.VerticalClick(); });
    radio("RadioButton13", [&m] { m.ImagingCCDClick(); });
    radio("RadioButton14", [&m] { m.TrackingCCDClick(); });
    radio("RadioButton29", [&m] { m.RemoteHeadClick(); });
    radio("RadioButton18", [&m] { m.LightFrameClick(); });
    radio("RadioButton19", [&m] { m.DarkFrameClick(); });
    radio("RadioButton20", [&m] { m.PlanetaryYesClick(); });
    radio("RadioButton21", [&m] { m.PlanetaryNoClick(); });
    radio("RadioButton22", [&m] { m.SelectLinesGiven(); });
    radio("RadioButton23", [&m] { m.SelectTimeGiven(); });
    radio("RadioButton24", [&m] { m.EnableBreakClick(); });
    radio("RadioButton25", [&m] { m.DisableBreakClick(); });
    radio("RadioButton26", [&m] { m.OnlyEscBreakClick(); });

    // Labels and edits that choose which of lines and time is given.
    auto choose = [this](const char* name, bool lines) {
        // Clicking the caption makes the same choice as the "lines" or "time" radio button, so the
        // user can pick the quantity next to its field.
        if (auto* label = dynamic_cast<ClickLabel*>(Control(name)))
            label->Clicked = [this, lines] {
                lines ? model_->SelectLinesGiven() : model_->SelectTimeGiven();
                Refresh();
            };
    };
    // Each caption stands beside its box; the Partial TDI page shows the
    // Drift Scan page's own (they move there with their boxes).
    for (const char* name : {"Label42", "Label20"})
        choose(name, true);
    for (const char* name : {"Label16", "Label43", "Label21"})
        choose(name, false);
    // Edit31 is read-only and gets no textChanged connection, but a click in it still chooses the
    // time through the event filter.
    for (const char* name : {"Edit13", "Edit14", "Edit31"})
        Control(name)->installEventFilter(this);
    if (auto* label = dynamic_cast<ClickLabel*>(Control("Label72")))
        label->Clicked = [this] {
            model_->ReloadMainTemp();
            Refresh();
        };

    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(Button("Button21"), &QPushButton::clicked, this, [this] {
        Button21Click();
    });
    connect(Button("Button17"), &QPushButton::clicked, this, [this] { Button17Click(); });
    connect(Button("Button1"), &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(Button("Button18"), &QPushButton::clicked, this,
            [this] { core::ShowHelpTopic(this, "help\\tarvl1.chm::/sett1.htm"); });
    connect(Button("Button2"), &QPushButton::clicked, this, [this] {
        model_->SetSpeckleDefaults();
        Refresh();
    });
    for (const DefaultButtons& d : kDefaultButtons) {
        const int page = d.page;
        connect(Button(d.load), &QPushButton::clicked, this, [this, page] {
            model_->LoadPageDefault(page);
            Refresh();
        });
        connect(Button(d.save), &QPushButton::clicked, this, [this, page] { model_->SavePageDefault(page); });
    }
    if (auto* label = dynamic_cast<ClickLabel*>(Control("Label31")))
        label->Clicked = [this] { showMinimized(); };
}

// Last step of construction: places the window, starts the start-up timer, loads the hints for the
// guiding list and decides whether the fan box is offered.
void TFormSettings::FormCreate()
{
    move(10, 20);
    // Set before the timer starts. The model is asked on each timeout, and Timer1Timer stops the
    // timer as soon as the model returns false.
    model_->StartupTicks = 4;
    Timer1->start();
    model_->GuideList.LoadHints(platform::ProgramFile("set\\set_guide_hint.ini"));
    // True when the parameter is given. Then the fan check box is shown in place of the panel;
    // without it the panel is shown and the box is not.
    const bool hidden = core::IsCommandLineParam("vaxor") == 1;
    SetVisible("CheckBox7", hidden);
    SetVisible("Panel1", !hidden);
    // Without the check box the user could not see or undo a stored FanOff, so the fan setting is
    // cleared here.
    if (!hidden)
        Sett1->FanOff = 0;
}

// ---- events ------------------------------------------------------------------

bool TFormSettings::event(QEvent* e)
{
    // Runs before the base class handles the event. It comes with each activation of the window,
    // not just the first, so FormActivate has to bear being repeated.
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    else if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QMainWindow::event(e);
}

// Watches Edit13, Edit14 and Edit31. Edit13 chooses the lines and the other two the time, so a
// further field added to the filter would choose the time as well. The event is passed on, so the
// field still handles the click or key itself.
bool TFormSettings::eventFilter(QObject* watched, QEvent* e)
{
    // A click in, or typing into, the lines or the time field chooses which
    // of them is given; Tab only passes through (leaving "Number of lines"
    // by Tab chose the time).
    bool chooses = e->type() == QEvent::MouseButtonPress;
    // Reasons other than Tab and Backtab count as a choice, including the focus coming back when
    // the window is activated again.
    if (e->type() == QEvent::FocusIn) {
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
        chooses = reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason;
    }
    // Keys without text, such as arrows and Shift, choose nothing. Tab and Escape do carry a
    // control character as text, so they have to be excluded by key. The filter runs before the
    // field takes the character, so the choice is already in force when EditChanged gets the new
    // text.
    if (e->type() == QEvent::KeyPress)
        chooses = !static_cast<QKeyEvent*>(e)->text().isEmpty() && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Tab &&
                  static_cast<QKeyEvent*>(e)->key() != Qt::Key_Backtab && static_cast<QKeyEvent*>(e)->key() != Qt::Key_Escape;
    if (chooses) {
        if (watched == Control("Edit13"))
            model_->SelectLinesGiven();
        else
            model_->SelectTimeGiven();
        Refresh();
    }
    return QMainWindow::eventFilter(watched, e);
}

void TFormSettings::keyPressEvent(QKeyEvent* e)
{
    // Escape closes the window (it is minimised) as it closes the dialogs.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        // Goes through closeEvent, which turns the close into minimising. Returning here keeps the
        // key from the base class.
        close();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TFormSettings::closeEvent(QCloseEvent* e)
{
    // Closing the settings window only minimises it.
    e->ignore();
    showMinimized();
}

// Brings the window in line with the settings when it becomes active: fill from Sett1, let the
// model apply its activation rules, show the page the model names and copy its display. The model
// can call this again through its Activate callback.
void TFormSettings::FormActivate()
{
    // Entering Fast Focus or Fast Search swaps the settings and activates
    // again from inside; the model's flags end that after one level.
    if (activating_ > 2)
        return;
    // While an image is being taken the window only shows the settings: its
    // activation rules (camera limits, the page's mode) would change them
    // under the image.
    if (core::ImageBeingTaken()) {
        ++updating_;
        FillFromSettings();
        --updating_;
        Refresh();
        return;
    }
    ++activating_;
    // The counter stays up during ActivateModel too, so that a nested activation filling the
    // controls is not taken for typing.
    ++updating_;
    FillFromSettings();
    model_->ActivateModel();
    --updating_;
    // The page comes after the model has run, because ActivateModel may change ShownPage. Refresh
    // is last, since it shows the texts and colours which that run has left in Display.
    ShowPage(model_->ShownPage);
    Refresh();
    --activating_;
}

// Writes the controls from Sett1, past the model's Display. Callers raise updating_ around it and
// call Refresh afterwards, which lays the model's derived texts, colours and visibility over these
// values.
void TFormSettings::FillFromSettings()
{
    const TSetting& s = *Sett1;
    SetText("Edit2", core::FormatGeneral(s.FocalLength));
    // Writing the millimetres showed the inches as well.
    SetText("Edit15", core::FormatFixed(s.FocalLength * 0.039370078740157L, 8, 6));
    SetText("Edit3", core::FormatGeneral(s.Declination));
    SetText("Edit12", core::FormatGeneral(s.SideralRate));
    SetText("Edit13", core::FormatInt(s.NumberOfLinesToRead));
    // A fixed line time is never derived again: the box shows the one in use.
    SetText("Edit1", core::FormatGeneral(s.SecPerLine));
    SetText("Label4", "Typ: " + core::FormatInt(CCDInfoImaging.cameraType));
    // The name is a fixed-size character array that may be filled to its last byte with no
    // terminator. strnlen stops at the array's size, so the read stays inside it.
    SetText("Label5", std::string(CCDInfoImaging.name, strnlen(CCDInfoImaging.name, sizeof CCDInfoImaging.name)));
    SetText("Edit20", core::FormatInt(s.PlanetaryModePixelStart));
    SetText("Edit21", core::FormatInt(s.PlanetaryModePixelLength));
    SetVisible("CheckBox13", s.ColorCCD);
    SetChecked("CheckBox13", s.ColorImage);
    // 1 means that the lines are given and 2 the time. With another value both buttons end up
    // unchecked, which SetChecked makes possible.
    SetChecked("RadioButton22", s.SelectedLines_Time == 1);
    SetChecked("RadioButton23", s.SelectedLines_Time == 2);
    SetText("Edit24", core::FormatFixed(s.ExposureTimeStandardImage, 5, 5));
    SetText("Edit25", core::FormatFixed(s.ExposureTimePerSubArray, 8, 8));
    SetText("Edit26", core::FormatInt(s.HeightSubArray));
    for (const IntEditRule& rule : kIntEdits)
        SetText(rule.name, core::FormatInt(s.*rule.member));
    // The field shows the start relative to the value for the selected CCD. With Y_Start_Pos 30
    // and a DumpExtra of 10 it shows 20. EditChanged uses the same subtraction for its lower
    // limit, so the two have to change together.
    const int dumpExtra = s.ImagingOrTrackingCCD != 0 ? s.DumpExtraTr : s.DumpExtra;
    SetText("Edit38", core::FormatInt(s.Y_Start_Pos - dumpExtra));
    SetChecked("CheckBox3", s.StoreFirstLines == 1);
    SetChecked("CheckBox2", s.ReadLastLines == 1);
    SetChecked("CheckBox4", s.StoreRampPartialTDI != 0);
    SetChecked("CheckBox5", s.SelectedSecPerLineFixed != 0);
    SetChecked("CheckBox7", s.FanOff != 0);
    SetChecked("CheckBox9", s.AsFastScan != 0);
    // Checking a box showed its colour as a click does (without the
    // fast-scan message).
    for (const CheckRule& rule : kChecks) {
        SetChecked(rule.name, s.*rule.member != 0);
        if (rule.yellowWhenChecked)
            SetColor(Control(rule.name), s.*rule.member != 0 ? "yellow" : "buttonface");
    }
    SetColor(Control("CheckBox9"), s.AsFastScan != 0 ? "yellow" : "buttonface");
    SetChecked("RadioButton18", s.DarkOrLight == 1);
    SetChecked("RadioButton19", s.DarkOrLight == 0);
    SetText("Edit30", core::FormatFixed(s.ReadOutTimeSpeckle, 6, 8));
    // The same model step that follows typing in Edit25, Edit30 or Edit32. What it leaves in
    // Display reaches the window with the Refresh that the callers do after the fill.
    model_->SpeckleValueTyped();
    // Filled in only while empty, so a name the user picked in a file dialog is not replaced at
    // the next activation.
    if (saveFileName_.empty())
        saveFileName_ = platform::ProgramFile("set\\settings.ini");
    if (openFileName_.empty())
        openFileName_ = platform::ProgramFile("set\\settings.ini");
}

// The model may settle on another page when the window is left, so the page is set again before
// the display is copied.
void TFormSettings::FormDeactivate()
{
    model_->FormDeactivate();
    ShowPage(model_->ShownPage);
    Refresh();
}

// Shows a page and fetches the controls it shares with others. A widget has one parent, so a
// shared control belongs to the page that claimed it last; a page that needs one must list it
// here, or the control stays where it was. An index out of range falls back to the Standard page.
void TFormSettings::ShowPage(int index)
{
    if (index < 0 || index >= PageControl1->count())
        index = pgStandard;
    {
        // Without the blocker setCurrentIndex would send currentChanged and run
        // PageControl1Change, which calls this method again and tells the model of a page change
        // the user did not make.
        const QSignalBlocker block(PageControl1);
        PageControl1->setCurrentIndex(index);
    }
    // Shared controls follow the page shown.
    switch (index) {
    case pgSubArray:
    case pgSubFrame:
        MoveToPage("Edit25Box", index);
        MoveToPage("Edit26Box", index);
        break;
    case pgDriftScan:
    case pgPartialTDI:
        // GroupBox9 takes the "lines" and "time" radio buttons along as its children, so they need
        // no entry of their own.
        for (const char* name : kDriftShared)
            MoveToPage(name, index);
        break;
    case pgSpeckle:
        for (const char* name : {"Edit25Box", "Edit26Box", "Edit30Box", "Edit31Box", "Edit32Box", "CheckBox1", "Button2"})
            MoveToPage(name, index);
        break;
    case pgFastScan:
        for (const char* name : {"Edit30Box", "Edit32Box", "CheckBox1", "Button2"})
            MoveToPage(name, index);
        break;
    case pgFastFocus:
    case pgFastSearch:
        MoveToPage("Edit30Box", index);
        break;
    default:
        break;
    }
}

void TFormSettings::MoveToPage(const char* name, int page)
{
    QWidget* w = Control(name);
    if (!w || w->parentWidget() == pages_[page])
        return;
    // setParent hides the widget, so its state is noted first and restored afterwards. isHidden
    // tells whether the control itself was hidden; isVisible would also be false merely because
    // its page is not on view, and the control would then stay hidden.
    const bool hidden = w->isHidden();
    w->setParent(pages_[page]);
    w->setVisible(!hidden);
}

// Handles a tab chosen by the user. The page is shown at once, then the model is told; the model
// may refuse it or lead elsewhere, and in that case its ShownPage is shown in its place.
void TFormSettings::PageControl1Change()
{
    const int index = PageControl1->currentIndex();
    ShowPage(index);
    model_->PageControl1Change(index);
    if (model_->ShownPage != index)
        ShowPage(model_->ShownPage);
    Refresh();
}

void TFormSettings::Timer1Timer()
{
    // The clock object may not exist when the timer fires, and the trace then gets an empty time.
    core::AddTimerTrace("TFormSettings::Timer1Timer(TObject *Sender)",
                        core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "");
    if (!model_->Timer1Timer())
        Timer1->stop();
}

// ---- edits and check boxes ------------------------------------------------

void TFormSettings::EditChanged(const char* nameText)
{
    // Leaves the settings alone when the change came from the program. Signals are blocked in
    // SetText as well, but this also covers changes made to a field by other means during a fill
    // or refresh.
    if (updating_)
        return;
    // A change made while an image is being taken applies from the next
    // image: the running one keeps the settings of its start.
    const std::string name = nameText;
    QLineEdit* edit = Edit(nameText);
    core::LineEditControl control(edit);
    TSetting& s = *Sett1;
    TSettingsModel& m = *model_;
    // The value is taken after the check has written it.
    auto asOptional = [](int ok, const auto& value) {
        // The value comes in by reference on purpose. C++ does not fix the order in which
        // arguments are evaluated, so a copy could be made before the check has written its
        // result; through the reference it is read after both are done. A refused entry becomes
        // nullopt, so the model learns of the refusal.
        return ok ? std::optional(std::decay_t<decltype(value)>(value)) : std::nullopt;
    };

    // The branches differ in who stores the value. Where a local v is checked, the model gets the
    // result and decides what to do with it; Edit24, Edit25, Edit30 and the table-driven integers
    // hand the setting's own address to the check, which writes it directly.
    if (name == "Edit2") {
        double v = s.FocalLength;
        m.FocalLengthMmTyped(asOptional(Confirm.ConfirmDouble(control, &v, 0, 1e9, 0, 1, 20000), v));
    } else if (name == "Edit15") {
        long double v = s.FocalLength;
        m.FocalLengthInchTyped(asOptional(Confirm.ConfirmLongDouble(control, &v, 0, 1e9, 0, 1, 20000), v));
    } else if (name == "Edit3") {
        double v = s.Declination;
        m.DeclinationTyped(asOptional(Confirm.ConfirmDouble(control, &v, -89.9, 89.9, 1, -89.9, 89.9), v));
    } else if (name == "Edit12") {
        // The range runs through zero, so zero has to be excluded by the separate flag after the
        // two limits, here 0.
        double v = s.SideralRate;
        m.SideralRateTyped(asOptional(Confirm.ConfirmDouble(control, &v, -500, 500, 0, -500, 500), v));
    } else if (name == "Edit5") {
        // While the model holds this guard, a change of Edit5 is left alone altogether, without a
        // colour and without a refresh.
        if (m.VerticalBinningGuard)
            return;
        // This field does not go through Confirm: the model judges the text itself, and the colour
        // is set here from its answer.
        SetColor(edit, m.VerticalBinningTyped(S(edit->text())) ? "white" : "red");
    } else if (name == "Edit1") {
        // The range of the setting's key, as the script's line-time setter
        // and a settings file take.
        const TSettingKey& key = *FindSettingKey("SecPerLine");
        // Turns the key's refusal flag into the opposite sense that the check expects: flag set
        // gives 0, flag clear gives 1.
        const int zeroAllowed = (key.flags & kZeroRefused) ? 0 : 1;
        double v = s.SecPerLine;
        m.SecPerLineTyped(asOptional(
            Confirm.ConfirmDouble(control, &v, key.minimum, key.maximum, zeroAllowed, key.minimum, key.maximum), v));
    } else if (name == "Edit13") {
        // The count is 32 bits wide: a larger one is refused, never wrapped.
        double v = 0;
        // Checked as a double because a double holds each 32-bit whole number exactly. 4294967295
        // still passes and 4294967296 is outside the limit.
        m.LinesTyped(asOptional(Confirm.ConfirmDouble(control, &v, 0, 4294967295.0, 1, 0, 4294967295.0), v));
    } else if (name == "Edit14") {
        long double v = m.TimeWholeImage;
        m.TimeTyped(asOptional(Confirm.ConfirmLongDouble(control, &v, 0, 1e9, 1, 1, 45000), v));
    } else if (name == "Edit24") {
        Confirm.ConfirmLongDouble(control, &s.ExposureTimeStandardImage, 0.001, 86000, 0, 0.11, 3600);
    } else if (name == "Edit25") {
        if (Confirm.ConfirmLongDouble(control, &s.ExposureTimePerSubArray, 0, 3600, 1, 0.005, 1))
            m.SpeckleValueTyped();
    } else if (name == "Edit26") {
        std::int32_t v = s.HeightSubArray;
        m.HeightSubArrayTyped(asOptional(Confirm.ConfirmInt(control, &v, 1, 1e9, 0, 1, 100), v));
    } else if (name == "Edit30") {
        Confirm.ConfirmLongDouble(control, &s.ReadOutTimeSpeckle, 0.000001, 36, 1, 0.0006, 0.01);
        m.SpeckleValueTyped();
    } else if (name == "Edit38") {
        const int dumpExtra = s.ImagingOrTrackingCCD != 0 ? s.DumpExtraTr : s.DumpExtra;
        std::int32_t v = 0;
        // The limits are in the shown, relative numbers. With a DumpExtra of 10 the lowest entry
        // is -9, which stands for position 1. The upper limit takes the sub array's height off:
        // 512 rows and a height of 100 give 412.
        m.YStartTyped(asOptional(Confirm.ConfirmInt(control, &v, 1 - dumpExtra,
                                                    (long double)s.ReadoutRows - s.HeightSubArray, 0, 1, 100),
                                 v));
    } else if (name == "Edit20") {
        std::int32_t v = 0;
        const long double columns = s.ReadoutColumns;
        // Columns count from 0, so with 1024 columns the last start is 1023. The second upper
        // limit is the last start at which the present length still fits: with a length of 300 it
        // is 724.
        m.PlanetStartTyped(asOptional(Confirm.ConfirmInt(control, &v, 0, columns - 1, 1, 0,
                                                         columns - s.PlanetaryModePixelLength),
                                      v));
    } else if (name == "Edit21") {
        std::int32_t v = 0;
        const long double columns = s.ReadoutColumns;
        // Here the whole width is a valid length, so the limit is columns and not columns - 1. The
        // second limit is what remains after the start: with 1024 columns and a start of 200 it is
        // 824.
        m.PlanetLengthTyped(asOptional(
            Confirm.ConfirmInt(control, &v, 0, columns, 1, 0, columns - s.PlanetaryModePixelStart), v));
    } else if (name == "Edit44" || name == "Edit43") {
        return;  // stored by "Apply"
    } else {
        for (const IntEditRule& rule : kIntEdits)
            if (name == rule.name) {
                // The check gets the address of the setting itself, so nothing has to be copied
                // after it. A name that matches no rule falls through to the refresh without
                // storing anything.
                Confirm.ConfirmInt(control, &(s.*rule.member), rule.min, rule.max, rule.zeroAllowed,
                                   rule.softMin, rule.softMax);
                if (name == "Edit32")
                    m.SpeckleValueTyped();
            }
    }
    // The edit being typed in keeps its text and the colour of its check.
    editing_ = edit;
    // With editing_ set, SetText passes over this field. Otherwise a reformatted number could
    // replace a half-typed one and put the cursor back to the start.
    Refresh();
    // Cleared at once so that later refreshes can write the field again. A text the model derived
    // for it in the meantime is dropped and not kept for later, because Refresh empties the texts
    // of the typed fields.
    editing_ = nullptr;
}

// Stores the new state of a check box. Boxes whose state other values depend on go through the
// model, the rest write Sett1 directly, and the refresh at the end shows the consequences.
void TFormSettings::CheckBoxClicked(const char* nameText, bool checked)
{
    if (updating_)
        return;
    const std::string name = nameText;
    TSetting& s = *Sett1;
    if (name == "CheckBox5") {
        // The model answers with the state the box should have, which may differ from the click,
        // so the box is set from the answer.
        SetChecked("CheckBox5", model_->FixedClicked(checked));
    } else if (name == "CheckBox3") {
        model_->StoreFirstLinesClicked(checked);
    } else if (name == "CheckBox2") {
        model_->ReadLastLinesClicked(checked);
    } else if (name == "CheckBox4") {
        model_->PartialTDIStoreRampClicked(checked);
    } else if (name == "CheckBox13") {
        s.ColorImage = checked;
    } else if (name == "CheckBox9") {
        s.AsFastScan = checked ? 1 : 0;
        SetColor(Control(nameText), checked ? "yellow" : "buttonface");
        if (checked)
            core::ShowMessage(kFastScanMessage);
    } else if (name == "CheckBox7") {
        s.FanOff = checked ? 1 : 0;
        // No and Cancel both take the setting back. SetChecked blocks signals and does not send
        // clicked, so clearing the box does not come back into this method.
        if (checked && core::AskYesNoCancel(kFanOffQuestion) != platform::IDYES) {
            s.FanOff = 0;
            SetChecked("CheckBox7", false);
        }
    } else {
        for (const CheckRule& rule : kChecks)
            if (name == rule.name) {
                s.*rule.member = checked ? 1 : 0;
                if (rule.yellowWhenChecked)
                    SetColor(Control(nameText), checked ? "yellow" : "buttonface");
            }
    }
    Refresh();
}

// ---- copying the model into the controls --------------------------------

// A number too long for its field is shown rounded to the digits that fit
// (at least six), not cut after them; the model keeps the whole value (a
// field is read only when the user types in it).
QString TFormSettings::FittingText(const QLineEdit& edit, const std::string& text)
{
    const QFontMetrics metrics(edit.font());
    // An edit of the usual width of 110 leaves 100 pixels for the text.
    const int room = edit.width() - 10;  // the frame and the text margins
    if (metrics.horizontalAdvance(Q(text)) <= room)
        return Q(text);
    // A text that is not a number is returned whole, since rounding it makes no sense; the field
    // then shows as much as fits.
    const std::optional<long double> value = core::TextToFloat(text);
    if (!value)
        return Q(text);
    // Tries 14 digits down to 7 and takes the first that fits. If each character were 7 pixels
    // wide and the room 100, 1.23456789123456 would need 112; 14 digits still need 105, and 13
    // digits, 1.234567891235, fit with 98.
    for (int digits = 14; digits > 6; --digits) {
        const QString rounded = Q(core::FormatGeneral(*value, digits));
        if (metrics.horizontalAdvance(rounded) <= room)
            return rounded;
    }
    // Six digits are returned without measuring, so a very long exponent form or a narrow field
    // may still cut the text.
    return Q(core::FormatGeneral(*value, 6));
}

// Writes a text into whichever kind of control has the name: an edit, a label, or the caption of a
// button, check box or radio button. It does nothing for an unknown name and for the field being
// typed in.
void TFormSettings::SetText(const char* name, const std::string& text)
{
    QWidget* w = Control(name);
    if (!w || w == editing_)
        return;
    // Keeps textChanged from reaching EditChanged, which would treat the shown and possibly
    // rounded number as input and store it in place of the full value.
    const QSignalBlocker block(w);
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const QString shown = FittingText(*edit, text);
        // An unchanged text is not written again, so the cursor and a selection in the field
        // survive a refresh. After a change the cursor goes to the start, so that the leading
        // digits are in view.
        if (edit->text() != shown) {
            edit->setText(shown);
            edit->setCursorPosition(0);
        }
        // The whole number stays at hand when the field shows it rounded.
        edit->setToolTip(shown != Q(text) ? Q(text) : QString());
    } else if (auto* label = qobject_cast<QLabel*>(w)) {
        label->setText(Q(text));
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        button->setText(Q(text));
    }
}

void TFormSettings::SetChecked(const char* name, bool checked)
{
    auto* button = qobject_cast<QAbstractButton*>(Control(name));
    if (!button || button->isChecked() == checked)
        return;
    const QSignalBlocker block(button);
    // An exclusive radio cannot be cleared by itself; its group may show
    // none checked (a refused choice stays checked, as the model says).
    const bool exclusive = button->autoExclusive();
    // Exclusivity is lifted just for this one change and restored right after it. Left off, the
    // radio buttons of the group could all be checked together.
    if (!checked)
        button->setAutoExclusive(false);
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
}

// Hides or shows an edit together with its caption box, if it has one. The edit's own state is set
// too, so the two agree and showing the box alone would not be enough.
void TFormSettings::SetVisible(const char* name, bool visible)
{
    if (QWidget* w = Control(name))
        w->setVisible(visible);
    const std::string box = std::string(name) + "Box";
    if (QWidget* w = Control(box))
        w->setVisible(visible);
}

void TFormSettings::ApplyRadio(const char* name, const TRadioState& state)
{
    SetChecked(name, state.Checked);
    SetVisible(name, state.Visible);
    SetColor(Control(name), state.Yellow ? "yellow" : "buttonface");
}

// Copies the model's display and radio states into the controls; it does not read Sett1 except for
// light or dark and lines or time. It also empties some of the model's texts, so a second call in
// a row does not write those fields again.
void TFormSettings::Refresh()
{
    ++updating_;
    const TSettingsDisplay& d = model_->Display;
    const std::pair<const char*, const std::string*> texts[] = {
        {"Edit4", &d.Edit4},   {"Edit7", &d.Edit7},     {"Edit6", &d.Edit6},     {"Edit8", &d.Edit8},
        {"Edit9", &d.Edit9},   {"Edit10", &d.Edit10},   {"Edit16", &d.Edit16},   {"Edit17", &d.Edit17},
        {"Label52", &d.Label52}, {"Label53", &d.Label53}, {"Edit1", &d.Edit1},   {"Edit13", &d.Edit13},
        {"Edit14", &d.Edit14}, {"Edit11", &d.Edit11},   {"Edit18", &d.Edit18},   {"Edit19", &d.Edit19},
        {"Edit29", &d.Edit29}, {"Edit2", &d.Edit2},     {"Edit15", &d.Edit15},   {"Edit20", &d.Edit20},
        {"Edit21", &d.Edit21}, {"Edit22", &d.Edit22},   {"Edit23", &d.Edit23},   {"Edit34", &d.Edit34},
        {"Edit35", &d.Edit35}, {"Edit36", &d.Edit36},   {"Label55", &d.Label55}, {"Edit31", &d.Edit31},
        {"Edit33", &d.Edit33}, {"Edit28", &d.Edit28},   {"Label70", &d.Label70}, {"Label69", &d.Label69},
        {"Label47", &d.Label47}, {"Label72", &d.Label72}, {"CheckBox1", &d.CheckBox1Caption},
        {"CheckBox2", &d.CheckBox2Caption}, {"CheckBox3", &d.CheckBox3Caption},
    };
    // An empty text means that the model has nothing new for the control, so what it shows is
    // left. A model step therefore cannot blank one of these controls by giving it an empty text.
    for (const auto& [name, text] : texts)
        if (!text->empty())
            SetText(name, *text);
    // The edits a user types in are written only when an operation derived
    // a new text for them; a text left from an earlier operation must not
    // overwrite what was typed since.
    TSettingsDisplay& written = model_->Display;
    for (std::string* text : {&written.Edit1, &written.Edit2, &written.Edit13, &written.Edit14, &written.Edit15,
                              &written.Edit20, &written.Edit21})
        text->clear();

    SetColor(Control("Edit29"), d.Edit29Purple ? "purple" : "silver");
    SetColor(Control("Label50"), d.Edit29Purple ? "red" : "buttonface");
    // Millimetres and inches are two views of one value. While either is being typed in, both keep
    // their colours, so the result of the check stays visible on the typed one.
    if (editing_ != Control("Edit2") && editing_ != Control("Edit15")) {
        SetColor(Control("Edit2"), d.FocalYellow ? "yellow" : "white");
        SetColor(Control("Edit15"), d.FocalYellow ? "yellow" : "white");
    }
    SetColor(Control("Edit12"), d.Edit12Yellow ? "yellow" : "buttonface");
    SetColor(Control("CheckBox5"), d.CheckBox5Yellow ? "yellow" : "white");
    SetVisible("Edit20", d.PlanetEditsVisible);
    SetVisible("Edit21", d.PlanetEditsVisible);
    SetChecked("RadioButton20", d.PlanetYesChecked);
    SetChecked("RadioButton21", !d.PlanetYesChecked);
    SetColor(Control("Edit34"), d.Edit34Red ? "red" : "silver");
    SetColor(Control("Shape1"), d.Shape1Yellow ? "yellow" : "white");
    SetVisible("RadioButton25", d.BreakRadiosVisible);
    SetVisible("RadioButton26", d.BreakRadiosVisible);
    SetChecked("RadioButton24", d.BreakChecked == 0);
    SetChecked("RadioButton25", d.BreakChecked == 1);
    SetChecked("RadioButton26", d.BreakChecked == 2);
    SetColor(Control("RadioButton25"), d.DisableRadioYellow ? "yellow" : "buttonface");
    // Taken from the setting and not from Display, so a change of Sett1 made elsewhere shows at
    // the next refresh.
    SetChecked("RadioButton18", Sett1->DarkOrLight == 1);
    SetChecked("RadioButton19", Sett1->DarkOrLight == 0);
    // Red wins over yellow when both flags are set.
    SetColor(Control("RadioButton19"), d.DarkRadioRed ? "red" : d.DarkRadioYellow ? "yellow" : "buttonface");
    SetChecked("RadioButton22", Sett1->SelectedLines_Time == 1);
    SetChecked("RadioButton23", Sett1->SelectedLines_Time == 2);

    const TBinningRadios& r = model_->Radios;
    ApplyRadio("RadioButton1", r.Bin1);
    ApplyRadio("RadioButton2", r.Bin2);
    ApplyRadio("RadioButton3", r.Bin3);
    ApplyRadio("RadioButton28", r.Bin9);
    ApplyRadio("RadioButton15", r.OnChip);
    ApplyRadio("RadioButton16", r.OffChip);
    ApplyRadio("RadioButton17", r.Vertical);
    const char* modeNames[10] = {"RadioButton4",  "RadioButton5",  "RadioButton6",  "RadioButton7",
                                 "RadioButton8",  "RadioButton9",  "RadioButton10", "RadioButton11",
                                 "RadioButton12", "RadioButton27"};
    for (int mode = 0; mode < 10; ++mode)
        ApplyRadio(modeNames[mode], r.Mode[mode]);
    ApplyRadio("RadioButton13", r.ImagingCCD);
    ApplyRadio("RadioButton14", r.TrackingCCD);
    ApplyRadio("RadioButton29", r.RemoteHead);
    SetVisible("GroupBox1", r.CCDGroupVisible);
    SetVisible("GroupBox2", r.BinningGroupVisible);
    SetVisible("GroupBox3", r.ChipGroupVisible);
    SetVisible("GroupBox4", r.ModeGroupVisible);
    SetVisible("Label7", r.VerticalEditVisible);
    SetVisible("Edit5", r.VerticalEditVisible);
    // Unlike the texts in the table above, this one is written even when it is empty, except while
    // the user is typing in Edit5.
    SetText("Edit5", r.Edit5);
    SetText("RadioButton1", r.Caption1);
    SetText("RadioButton2", r.Caption2);
    SetText("RadioButton3", r.Caption3);

    // The guiding list: its lines as the model holds them.
    const auto& lines = model_->GuideList.Lines();
    {
        const QSignalBlocker block(ListBox1);
        // With an unchanged number of lines the items are rewritten in place, which keeps the
        // current row; clearing the list would lose the user's selection each time. Just a
        // different count forces a rebuild.
        if (ListBox1->count() != int(lines.size())) {
            ListBox1->clear();
            for (const std::string& line : lines)
                ListBox1->addItem(Q(line));
        } else {
            for (int i = 0; i < int(lines.size()); ++i)
                ListBox1->item(i)->setText(Q(lines[i]));
        }
    }
    --updating_;
}

// ---- guiding list --------------------------------------------------------------

void TFormSettings::ListBox1Click()
{
    TGuideList& list = model_->GuideList;
    const int row = ListBox1->currentRow();
    // The list is told the row first, also when it is -1 for no row. Button21Click passes no row
    // to Apply, so the line to change has to be known to the list from here.
    list.Select(row);
    Memo1->clear();
    if (row < 0)
        return;
    SetText("Edit43", list.Key(row));
    SetText("Edit44", list.Value(row));
    for (const std::string& hint : list.HintLines(list.Key(row)))
        Memo1->appendPlainText(Q(hint));
    Memo1->setFocus();
    QTextCursor cursor = Memo1->textCursor();
    cursor.setPosition(1);
    // Selects the second character of the hints. The minimum keeps the end inside the text: with
    // "abc" the document counts 4 characters, its closing mark included, so the end is min(2, 3) =
    // 2; an empty document counts 1 and gives 0.
    cursor.setPosition(std::min(2, Memo1->document()->characterCount() - 1), QTextCursor::KeepAnchor);
    Memo1->setTextCursor(cursor);
}

void TFormSettings::Button21Click()
{
    // Apply writes the typed value into the settings and returns the reason if it refuses; an
    // empty answer means it was accepted. The refresh then shows the line as the list holds it, in
    // both cases.
    const std::string refusal = model_->GuideList.Apply(S(Edit("Edit44")->text()), *Sett1);
    if (!refusal.empty())
        core::ShowMessage(refusal);
    Refresh();
}

void TFormSettings::Button17Click()
{
    if (!SimForm1)
        return;
    // The form's present parameters go in and come back changed, so the model can leave alone
    // those it does not set. They are handed over before the form is shown.
    SimForm1->Parameters = model_->TrailParamsForSimulation(SimForm1->Parameters);
    SimForm1->showNormal();
    SimForm1->raise();
    SimForm1->activateWindow();
}

// ---- "File" menu ---------------------------------------------------------------

void TFormSettings::SaveSettingsInDefaultFile1Click() { Sett1->SaveSettings(); }

void TFormSettings::LoadSettingsFormDefaultFile1Click()
{
    model_->LoadMainSettings("");
    Refresh();
}

namespace {
// Shared by saving and loading, so both dialogs start in the same folder with the same filter and
// file name.
platform::FileDialogRequest SettingsDialog(const std::string& title)
{
    platform::FileDialogRequest request;
    request.title = title;
    request.initialFolder = platform::ProgramFile("set\\");
    request.filter = "ini|*.ini";
    request.fileName = "settings.ini";
    request.defaultExtension = "ini";
    return request;
}
} // namespace

void TFormSettings::SaveSettingsTo1Click()
{
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().SaveFile(SettingsDialog("Save Settings to..."));
    // Cancelling, or an answer without a name, leaves both the settings and the remembered file
    // name as they were.
    if (!answer.ok || answer.fileName.empty())
        return;
    saveFileName_ = answer.fileName;
    Sett1->SaveToFile(answer.fileName);
}

void TFormSettings::LoadSettingsFrom1Click()
{
    const platform::FileDialogAnswer answer = platform::CurrentNotifier().OpenFile(SettingsDialog("Load Settings from..."));
    if (!answer.ok || answer.fileName.empty())
        return;
    openFileName_ = answer.fileName;
    // Loading goes through the model, not straight into Sett1 as saving does from it, so that the
    // refresh that follows has a matching display to show.
    model_->LoadMainSettings(answer.fileName);
    Refresh();
}

void TFormSettings::SetSettingsToDefault1Click()
{
    model_->SetAllDefaults();
    Refresh();
}

void TFormSettings::Print1Click()
{
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    PrintSettings(printer);
}

// Prints the model's lines and returns the number of pages, or 0 if the printer could not be
// started. It is apart from Print1Click so that it works with a printer set up without the dialog.
// With no lines it still returns 1, for the empty page.
int TFormSettings::PrintSettings(QPrinter& printer)
{
    QPainter painter;
    if (!painter.begin(&printer))
        return 0;
    // A fixed-width face: columns line up and no two letters join into a
    // ligature, so the print-out reads back as the lines it printed.
    painter.setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Taken from the painter after the font is set, so the sizes are in the printer's units and
    // not the screen's.
    const QFontMetrics metrics = painter.fontMetrics();
    const int lineHeight = metrics.boundingRect("XXXXYYYY").height() + 4;
    const int pageHeight = painter.viewport().height();
    int pages = 1;
    int y = 0;
    for (const std::string& line : model_->PrintLines()) {
        // A line that would pass the page's end starts the next page, at
        // the top, as the first page began.
        if (y > 0 && y + lineHeight > pageHeight) {
            // With a line height of 40 and a page of 100, lines go at 0 and 40; the third would
            // end at 120, so it starts a new page and five lines take three pages. The test for y
            // > 0 keeps a line taller than the page from causing an empty page before it.
            printer.newPage();
            ++pages;
            y = 0;
        }
        // drawText places the baseline at the given point, so the ascent is added to put the top
        // of the letters at y; without it the first line would lie above the page.
        painter.drawText(QPoint(60, y + metrics.ascent()), Q(line));
        y += lineHeight;
    }
    painter.end();
    return pages;
}
