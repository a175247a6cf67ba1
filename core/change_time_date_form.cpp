/*
 * Builds the window around one ChangeTimeAndDate object and moves values between its widgets and
 * the clock behind it. Clock to screen runs through Timer1Timer, which ticks only while the window
 * is active; screen to clock runs through the click handlers, which check the typed text with
 * CheckField before handing it on. Three marks coordinate the two directions: LastMinute at -1 is
 * handed to the next refresh, Updating tells text set by code from typed text, and
 * changeFieldsEdited_ keeps typed values from being overwritten. Steps that would move the clock
 * are held back during image taking at the point where the click arrives, so handlers calling each
 * other directly do not pass that check again.
 */
#include "core/image_hold_qt.h"
#include "core/change_time_date_form.h"
#include "core/script_host.h"

#include <set>
#include <cmath>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include "core/edit_confirm_qt.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/popup_window.h"
#include "core/shared_globals.h"

// Neither the constructor nor the destructor touches this pointer; it stays null until the code
// that creates the window assigns it.
TChange_Time_Date* Change_Time_Date = nullptr;

namespace {

// Core strings are read as Latin-1, one byte per character, with the length taken from the string
// itself and not from a terminating zero.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
// The way back to Latin-1: characters outside that set do not survive the conversion.
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// Serves as "no hard limit" in the rules below: every finite number lies between -kInf and kInf.
constexpr long double kInf = INFINITY;

// Selects the Confirm call in CheckField and with it the type the text is read into: int32_t,
// int16_t or long double.
enum class Check { Int, Short, LongDouble };

// The checks of the entry fields: hard limits refuse (red), outside the
// soft range the field turns yellow.
struct FieldRule {
    // Must equal the object name of an entry field. CheckField finds the rule by it, and the
    // constructor looks the field up by it without a null check, so a row without a matching
    // widget would crash at start.
    const char* name;
    Check check;
    long double hardMinimum, hardMaximum;
    // Passed on beside the limits, so whether zero is accepted is stated apart from the range.
    int zeroAllowed;
    long double softMinimum, softMaximum;
};
// Eight of the rows have no hard limits, so a number there is judged by the soft range alone:
// month 13 in Edit5 lies outside 1 to 12 and turns yellow, but is not refused for its size. Edit16
// is the exception, with a hard minimum of 1 and zero not allowed. The range of -1440 to 1440
// minutes is 24 * 60, one day either way.
constexpr FieldRule kFieldRules[] = {
    {"Edit4", Check::Int, -kInf, kInf, 1, 1998, 2099},
    {"Edit5", Check::Short, -kInf, kInf, 1, 1, 12},
    {"Edit6", Check::Short, -kInf, kInf, 1, 1, 31},
    {"Edit10", Check::Short, -kInf, kInf, 1, 0, 24},
    {"Edit11", Check::Short, -kInf, kInf, 1, 0, 60},
    {"Edit12", Check::Short, -kInf, kInf, 1, 0, 60},
    {"Edit15", Check::LongDouble, -kInf, kInf, 1, -1440, 1440},
    {"Edit21", Check::LongDouble, -kInf, kInf, 1, -1440, 1440},
    {"Edit16", Check::LongDouble, 1, kInf, 0, 40000000, 4000000000.0L},
};

// The fields that take a new time and its offsets; they follow the clock.
const QStringList kFollowingFields = {"Edit4", "Edit5", "Edit6", "Edit10", "Edit11", "Edit12", "Edit15", "Edit21"};

// Pairs a control's object name with its help text. The texts are string literals, which matters
// because HelpOn keeps only the pointer.
struct HelpText {
    const char* control;
    const char* text;
};
const HelpText kHelpTexts[] = {
    {"Button5", " The System timer is set to the intern timer of Tarvelo (this will     be also done after every imgae), if the Tarvelo timer is at UT, minutes ahead UT will be regarded "},
    {"Button6", " The intern timer of Tarvelo will be set to the System timer(shown at the right)"},
    {"Button1", "Fills in the time from the Tarvelo timer"},
    {"Button2", " Set the intern Tarvelo timer to the changed time, minutes ahead UT are also changed"},
    {"Button7", " Test the frequency of the CPU, the frequency of the  CPU is used to adjust the Tarvelo timer "},
    {"GroupBox1", " Set the Tarvelo timer to UT or to the system time If the Tarvelo timer is set to UT, the system timer  is still working at local time "},
    {"Label6", " Fill in the current time and press  Set the Tarvelo timer to the changed time"},
    {"Button3", " The minutes ahead UT in the Tarvelo Timer will be changed  The minutes ahead UT are used to calculate the julian day or to set the Tarvelo timer to UT if wanted "},
    {"Button9", " The minutes ahead the system timer(local time) in the Tarvelo timer  will be changed "},
    {"Button8", " Use this frequency.  It may be better to test the frequency then to fill it in   the frequency of the  CPU is used to adjust the Tarvelo timer "},
    {"CheckBox1", " If this is checked, it will be always used the current frequency,  the frequency will not be tested again at the start of the program (faster program start)     "},
    {"Button14", " Use this button to calibrate the frequency of the CPU. \n  The frequency of the  CPU is used to adjust the intern Tarvelo timer. \n To calibrate, set system timer to the current time before the start of Tarvelo.\n  Then Tarvelo should run for an hour or more.\n  Then set the system timer to the current time again.\n  Do this as exact as possible, \n you may use a program to access a time server.\n  Then press the Calibrate button. "},
};

// The object name is more than a label: the rules, the list of following fields and the help texts
// all find the field by it. The field has no parent yet; adding it to the grid gives it one.
QLineEdit* Edit(const char* name, bool readOnly)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(readOnly);
    edit->setMaximumWidth(160);
    return edit;
}

QLabel* Label(const char* name, const char* caption)
{
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    return label;
}

}  // namespace

// The order matters. Widgets must be in the grid, and so be children of the window, before
// findChild can attach help and checks to them. change_ is created near the end, so nothing before
// it may call a handler that uses the clock.
TChange_Time_Date::TChange_Time_Date(core::TimeDate* clock, QWidget* parent) : QWidget(parent)
{
    setObjectName("Change_Time_Date");
    setWindowTitle("Change Time and Date");
    move(15, 20);

    Edit1 = Edit("Edit1", true);
    Edit2 = Edit("Edit2", true);
    Edit3 = Edit("Edit3", true);
    Edit7 = Edit("Edit7", true);
    Edit8 = Edit("Edit8", true);
    Edit9 = Edit("Edit9", true);
    Label25 = Label("Label25", "");
    Edit13 = Edit("Edit13", true);
    Edit14 = Edit("Edit14", true);
    Edit17 = Edit("Edit17", true);
    Edit20 = Edit("Edit20", true);
    Edit18 = Edit("Edit18", true);
    Edit19 = Edit("Edit19", true);
    Edit22 = Edit("Edit22", true);
    // Lifts the limit of 160 pixels set by Edit, so that this field can fill the four columns it
    // spans.
    Edit22->setMaximumWidth(QWIDGETSIZE_MAX);
    Edit4 = Edit("Edit4", false);
    Edit5 = Edit("Edit5", false);
    Edit6 = Edit("Edit6", false);
    Edit10 = Edit("Edit10", false);
    Edit11 = Edit("Edit11", false);
    Edit12 = Edit("Edit12", false);
    Edit15 = Edit("Edit15", false);
    Edit15->setToolTip("Put in the minutes ahead UT, to calculate the Julian day");
    Label17 = Label("Label17", "Minutes ahead UT");
    Edit21 = Edit("Edit21", false);
    Label24 = Label("Label24", "Minutes ahead System time (local time)");
    Edit16 = Edit("Edit16", false);
    RadioButton1 = new QRadioButton("use UT");
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton("use system time");
    RadioButton2->setObjectName("RadioButton2");
    CheckBox1 = new QCheckBox("Always use the current frequency (faster program  start)");
    CheckBox1->setObjectName("CheckBox1");
    StatusLabel = Label("StatusLabel", "");

    auto* grid = new QGridLayout(this);
    // The row number is raised in the call that adds the last widget of a row. A widget added
    // after that call lands in the next row.
    int row = 0;
    grid->addWidget(new QLabel("Tarvelo-Timer"), row, 0);
    grid->addWidget(new QLabel("year / month / day"), row, 1);
    grid->addWidget(Edit1, row, 2);
    grid->addWidget(Edit2, row, 3);
    grid->addWidget(Edit3, row, 4);
    grid->addWidget(Label25, row++, 5);
    grid->addWidget(new QLabel("hour / minute / second"), row, 1);
    grid->addWidget(Edit7, row, 2);
    grid->addWidget(Edit8, row, 3);
    grid->addWidget(Edit9, row++, 4);
    grid->addWidget(new QLabel("minutes ahead UT / Julian day"), row, 1);
    grid->addWidget(Edit13, row, 2);
    grid->addWidget(Edit14, row++, 3, 1, 2);
    grid->addWidget(new QLabel("FrequencyCPU / minutes ahead system time"), row, 1);
    grid->addWidget(Edit17, row, 2, 1, 2);
    grid->addWidget(Edit20, row++, 4);
    grid->addWidget(new QLabel("set from / bound now"), row, 1);
    grid->addWidget(Edit22, row++, 2, 1, 4);
    grid->addWidget(new QLabel("System timer"), row, 0);
    grid->addWidget(Edit18, row, 2);
    grid->addWidget(Edit19, row++, 3);
    grid->addWidget(AddButton("Button5", "Set system Timer to Tarvelo Timer ->", &TChange_Time_Date::Button5Click), row, 0, 1, 2);
    grid->addWidget(AddButton("Button6", "Set Tarvelo-Timer to system timer <-", &TChange_Time_Date::Button6Click), row++, 2, 1, 2);
    grid->addWidget(Label("Label6", "Change time: year / month / day"), row, 1);
    grid->addWidget(Edit4, row, 2);
    grid->addWidget(Edit5, row, 3);
    grid->addWidget(Edit6, row++, 4);
    grid->addWidget(new QLabel("hour / minute / second"), row, 1);
    grid->addWidget(Edit10, row, 2);
    grid->addWidget(Edit11, row, 3);
    grid->addWidget(Edit12, row++, 4);
    grid->addWidget(AddButton("Button1", "Time now (from Tarvelo -Timer)", &TChange_Time_Date::Button1Click), row, 0, 1, 2);
    grid->addWidget(AddButton("Button2", "Set the Tarvelo- Timer to the changed time", &TChange_Time_Date::Button2Click), row++, 2, 1, 3);
    grid->addWidget(Label17, row, 1);
    grid->addWidget(Edit15, row, 2);
    Button3 = AddButton("Button3", "Change only minutes ahead UT", &TChange_Time_Date::Button3Click);
    grid->addWidget(Button3, row++, 3, 1, 2);
    grid->addWidget(Label24, row, 1);
    grid->addWidget(Edit21, row, 2);
    Button9 = AddButton("Button9", "Change only minutes ahead System time", &TChange_Time_Date::Button9Click);
    grid->addWidget(Button9, row++, 3, 1, 2);
    auto* group = new QGroupBox("time zone");
    group->setObjectName("GroupBox1");
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->addWidget(RadioButton1);
    groupLayout->addWidget(RadioButton2);
    grid->addWidget(group, row, 0, 2, 2);
    grid->addWidget(AddButton("Button13", "Change Time Zone", &TChange_Time_Date::Button13Click), row++, 2);
    grid->addWidget(CheckBox1, row++, 2, 1, 4);
    grid->addWidget(new QLabel("CPU frequency"), row, 1);
    grid->addWidget(Edit16, row, 2);
    auto* test = AddButton("Button7", "Test frequency CPU (12 s)", &TChange_Time_Date::Button7Click);
    test->setToolTip("To test the frequency of the CPU and use this frequency to adjust the Tarvelo timer");
    grid->addWidget(test, row, 3);
    auto* use = AddButton("Button8", "Use this frequency", &TChange_Time_Date::Button8Click);
    use->setToolTip("Use this frequency to adjust the Tarvelo timer");
    grid->addWidget(use, row, 4);
    grid->addWidget(AddButton("Button14", "Calibrate", &TChange_Time_Date::Button14Click), row++, 5);
    grid->addWidget(AddButton("Button12", "Hide", &TChange_Time_Date::Button12Click), row, 0);
    grid->addWidget(AddButton("Button4", "Help", &TChange_Time_Date::Button4Click), row, 1);
    grid->addWidget(new QLabel("( press right mouse button for help on an item)"), row++, 2, 1, 3);
    grid->addWidget(StatusLabel, row++, 0, 1, 6);
    // Kept for the clock's settings file; not shown.
    for (QPushButton* hidden : {AddButton("Button10", "Load from file", &TChange_Time_Date::Button10Click),
                                AddButton("Button11", "Save Settings", &TChange_Time_Date::Button11Click)}) {
        // These two are in no layout, so they get their parent here; it frees them with the window
        // and lets findChild reach them.
        hidden->setParent(this);
        hidden->hide();
    }

    PopupMenu10 = new QMenu(this);
    PopupMenu10->setObjectName("PopupMenu10");
    for (const core::TimeZoneItem& zone : core::kTimeZones) {
        QAction* item = PopupMenu10->addAction(zone.caption);
        item->setObjectName(zone.name);
        const int minutes = zone.minutes;
        // The minutes are captured by value, so each item keeps its own zone. The hold is tested
        // here because N0London1Click calls the button handlers directly, past the check that
        // AddButton puts on a click.
        connect(item, &QAction::triggered, this, [this, minutes] {
            if (!ClockHeld("Change Time Zone")) N0London1Click(minutes);
        });
    }
    PopupMenu10->addSeparator();
    Daylightsavingtime1 = PopupMenu10->addAction("Day light saving time (check or uncheck this)");
    Daylightsavingtime1->setObjectName("Daylightsavingtime1");
    Daylightsavingtime1->setCheckable(true);
    connect(Daylightsavingtime1, &QAction::triggered, this, &TChange_Time_Date::Daylightsavingtime1Click);

    // A name without a matching widget is skipped silently, so renaming a control loses its help
    // without any error.
    for (const HelpText& help : kHelpTexts)
        if (auto* control = findChild<QWidget*>(help.control))
            HelpOn(control, help.text);

    // Only set up here; FormActivate starts it. Two ticks a second show each new second within
    // about half a second.
    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TChange_Time_Date::Timer1Timer);

    // A switch refused while the clock is held puts the buttons back.
    const auto radio = [this](QRadioButton* button, const char* step, void (TChange_Time_Date::*handler)()) {
        // The clicked signal comes from a click and not from setChecked, so the timer can set
        // these buttons without switching the clock.
        connect(button, &QRadioButton::clicked, this, [this, step, handler] {
            if (!ClockHeld(step)) {
                (this->*handler)();
                return;
            }
            // Qt has already moved the mark when clicked arrives, so a refusal must undo it. The
            // checked button of an exclusive pair ignores setChecked(false); the change is made by
            // whichever of the two calls passes true, and therefore both are needed.
            RadioButton1->setChecked(change_->IsAtUT() != 0);
            RadioButton2->setChecked(change_->IsAtUT() == 0);
        });
    };
    radio(RadioButton1, "use UT", &TChange_Time_Date::RadioButton1Click);
    radio(RadioButton2, "use system time", &TChange_Time_Date::RadioButton2Click);
    connect(CheckBox1, &QCheckBox::clicked, this, &TChange_Time_Date::CheckBox1Click);
    // Runs for each change of the text, by typing or by code. Edit16 is checked too, but is not in
    // kFollowingFields, so typing a frequency does not stop the time fields from following the
    // clock.
    for (const FieldRule& rule : kFieldRules) {
        auto* edit = findChild<QLineEdit*>(rule.name);
        // The colour tells the check; the value is used by the buttons only.
        connect(edit, &QLineEdit::textChanged, this, [this, edit] {
            CheckField(edit, nullptr);
            // What the user types (or a time zone puts in) stays until it
            // is used; until then the fields follow the clock.
            if (!Updating && kFollowingFields.contains(edit->objectName()))
                changeFieldsEdited_ = true;
        });
    }

    // Without a given clock MainTimeDate is dereferenced on the next line, so it must exist before
    // this window is created.
    core::TimeDate* target = clock ? clock : core::MainTimeDate;
    change_ = std::make_unique<core::ChangeTimeAndDate>(*target);
    change_->Validity = 1234;
    change_->Busy = 0;
    // Comes last because it needs change_. It also shows the right one of the two minutes rows
    // before the window first appears.
    FillEditsFromClock();
}

TChange_Time_Date::~TChange_Time_Date()
{
    Timer1->stop();
    LastMinute = -1;
}

// The name decides how a click is treated: a name outside the set below is refused while an image
// is being taken, so a new button is held back unless it is listed. This covers clicks only; a
// direct call of the handler is not checked here.
QPushButton* TChange_Time_Date::AddButton(const char* name, const char* caption,
                                          void (TChange_Time_Date::*handler)())
{
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    // Every step of this window but reading the time, its help and hiding it
    // steps or measures the clock the lines of an image take their times
    // from: refused while an image is being taken.
    static const std::set<std::string> kAnswerDuringImage = {"Button1", "Button4", "Button12", "Button13"};
    // Button13 may answer because it only opens the menu; each zone item asks ClockHeld when it is
    // picked.
    if (kAnswerDuringImage.count(name) != 0)
        connect(button, &QPushButton::clicked, this, handler);
    else
        core::ConnectHeldDuringImage(button, this, [this, handler] { (this->*handler)(); });
    return button;
}

// The text is captured as a pointer and read when help is asked for, so it must live as long as
// the control.
void TChange_Time_Date::HelpOn(QWidget* control, const char* text)
{
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(control, &QWidget::customContextMenuRequested, this, [this, control, text](const QPoint& at) {
        QMenu menu;
        QAction* help = menu.addAction("Help");
        // exec blocks until the menu closes and returns null when it is dismissed, so help opens
        // only on a real choice.
        if (menu.exec(control->mapToGlobal(at)) == help)
            core::ShowHelpPopup(this, text);
    });
}

// Both Show and WindowActivate may arrive for one opening. Running FormActivate twice does no
// harm, since starting a running timer only restarts its interval. The event still goes on to
// QWidget, which delivers closeEvent and keyPressEvent.
bool TChange_Time_Date::event(QEvent* e)
{
    // A platform without a window manager may never activate the window:
    // being shown counts as an activation.
    if (e->type() == QEvent::Show)
        FillEditsFromClock();  // opened: the fields start at the time now
    // Showing the window again refills the fields and drops typed values, while merely activating
    // it keeps them.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        FormActivate();
    else if (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Hide)
        FormDeactivate();
    return QWidget::event(e);
}

void TChange_Time_Date::closeEvent(QCloseEvent* e)
{
    LastMinute = -1;
    Timer1->stop();
    // Ignoring the event makes Qt abandon the close, so the window and its state live on and can
    // be restored.
    e->ignore();
    showMinimized();
}

void TChange_Time_Date::keyPressEvent(QKeyEvent* e)
{
    // Only a bare Escape counts. It goes through close() and so ends in closeEvent, the same path
    // as the window frame.
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TChange_Time_Date::FormActivate()
{
    LastMinute = -1;
    // The mark may have been changed elsewhere while the window was inactive, so it is read from
    // the clock again at each activation.
    Daylightsavingtime1->setChecked(change_->Clock().GetDLSaving() != 0);
    Timer1->start();
}

void TChange_Time_Date::FormDeactivate()
{
    // While another window is active nothing is refreshed; unedited fields catch up at the first
    // tick after activation.
    Timer1->stop();
    LastMinute = -1;
}

// Returns true if the field's text is accepted by its rule. The number is stored in value only
// then, so on refusal the caller's own start value stands; value may be null when only the colour
// or the verdict matters. A field without a rule counts as refused.
bool TChange_Time_Date::CheckField(QLineEdit* edit, long double* value)
{
    for (const FieldRule& rule : kFieldRules) {
        if (edit->objectName() != rule.name)
            continue;
        core::LineEditControl control(edit);
        int ok = 0;
        long double v = 0;
        if (rule.check == Check::Int) {
            int32_t i = 0;
            ok = confirm_.ConfirmInt(control, &i, rule.hardMinimum, rule.hardMaximum, rule.zeroAllowed,
                                     rule.softMinimum, rule.softMaximum);
            // Whole numbers are widened to long double so that all three kinds leave through the
            // same variable: "2024" is read as the integer 2024 and returned as 2024.0.
            v = i;
        } else if (rule.check == Check::Short) {
            int16_t s = 0;
            ok = confirm_.ConfirmShort(control, &s, rule.hardMinimum, rule.hardMaximum, rule.zeroAllowed,
                                       rule.softMinimum, rule.softMaximum);
            v = s;
        } else {
            ok = confirm_.ConfirmLongDouble(control, &v, rule.hardMinimum, rule.hardMaximum,
                                            rule.zeroAllowed, rule.softMinimum, rule.softMaximum);
        }
        if (ok && value)
            *value = v;
        return ok != 0;
    }
    return false;
}

// Replaces all typed values with the clock's. With the clock at UT the row for minutes ahead of
// system time is shown, otherwise the row for minutes ahead of UT.
void TChange_Time_Date::FillEditsFromClock()
{
    // Each setText below may emit textChanged, which would mark the fields as typed in. With
    // Updating set they are still checked and coloured, but not marked.
    Updating = 1;
    const bool atUT = change_->IsAtUT() != 0;
    for (QWidget* w : std::initializer_list<QWidget*>{Edit21, Label24, Button9})
        w->setVisible(atUT);
    for (QWidget* w : std::initializer_list<QWidget*>{Edit15, Label17, Button3})
        w->setVisible(!atUT);
    const core::ChangeFields f = change_->FillEditsFromClock();
    Edit4->setText(Q(f.year));
    Edit5->setText(Q(f.month));
    Edit6->setText(Q(f.day));
    Edit10->setText(Q(f.hour));
    Edit11->setText(Q(f.minute));
    Edit12->setText(Q(f.second));
    // Both minutes fields are filled although one is hidden, because Button2Click reads Edit15 in
    // either mode.
    Edit15->setText(Q(f.minutesAheadUT));
    Edit21->setText(Q(f.minutesAheadSystemTimer));
    Updating = 0;
    changeFieldsEdited_ = false;
}

// One refresh of the window. Seconds, system time, Julian day and clock setting are written at
// every tick; the rest of the display waits for minuteChanged. LastMinute goes into
// RefreshDisplay, and the handlers set it to -1, which no real minute equals.
void TChange_Time_Date::Timer1Timer()
{
    core::AddTimerTrace("TChange_Time_Date::Timer1Timer(TObject *Sender)",
                        change_->Clock().GetTimeStringHundredths());
    const core::ClockDisplay d = change_->RefreshDisplay(LastMinute);
    // Busy makes the radio handlers return at once, so that showing the mode can't be taken for a
    // request to switch it.
    change_->Busy = 1;
    RadioButton1->setChecked(d.atUT);
    RadioButton2->setChecked(!d.atUT);
    change_->Busy = 0;
    // The change fields keep up with the clock until the user types in one,
    // so "Set the Tarvelo-Timer to the changed time" never sets a time that
    // has long passed.
    if (d.refillChangeFields || !changeFieldsEdited_)
        FillEditsFromClock();
    Edit9->setText(Q(d.second));
    Edit19->setText(Q(d.systemTime));
    if (d.minuteChanged) {
        Edit1->setText(Q(d.year));
        Edit2->setText(Q(d.month));
        Edit3->setText(Q(d.day));
        Edit7->setText(Q(d.hour));
        Edit8->setText(Q(d.minute));
        Edit18->setText(Q(d.systemDate));
        Label25->setText(Q(d.weekday));
        Edit17->setText(Q(d.frequency));
        Edit13->setText(Q(d.minutesAheadUT));
        Edit20->setText(Q(d.minutesAheadSystemTimer));
    }
    Edit14->setText(Q(d.julianDay));
    Edit22->setText(Q(d.clockSetting));
    // The frequency field is filled once, on the first update: afterwards it
    // holds what the user types.
    if (!frequencyFilled_) {
        frequencyFilled_ = true;
        // Updating also makes CheckBox1Click return early, so showing the stored choice does not
        // write it back.
        Updating = 1;
        Edit16->setText(Q(core::FormatFixed(change_->GetFrequencyCPU(), 14, 3)));
        CheckBox1->setChecked(change_->GetAlwaysSameFrequency() != 0);
        Updating = 0;
    }
}

void TChange_Time_Date::Button1Click()
{
    // The user asked for the time now, so typed values are dropped without a question.
    LastMinute = -1;
    FillEditsFromClock();
}

bool TChange_Time_Date::ClockHeld(const std::string& step)
{
    // While an image takes its times from the clock every step that would
    // move it is refused; the notice names the step the person took (a time
    // zone picked runs a minutes step of its own, a radio button a switch
    // a script reaches by its own name). The buttons' steps are named by
    // their door (ConnectHeldDuringImage).
    core::TimeDate& clock = change_->Clock();
    // A true result means the caller must skip its step; the notice has then been shown already.
    if (!clock.StepHeldNow()) return false;
    core::ShowNotice(" " + step + ":" + clock.StepHeldText());
    return true;
}

// Gathers whatever passes the checks and leaves the decision to SetClockFromEdits, which answers
// with an empty string on success and the reason otherwise.
void TChange_Time_Date::Button2Click()
{
    // Each part is optional: a field that fails its check stays empty here, so it can be told from
    // a typed 0.
    core::TypedTime typed;
    struct Target { QLineEdit* edit; std::optional<int>* field; };
    const Target targets[] = {{Edit4, &typed.year}, {Edit5, &typed.month}, {Edit6, &typed.day},
                              {Edit10, &typed.hour}, {Edit11, &typed.minute}, {Edit12, &typed.second}};
    for (const Target& t : targets) {
        long double v = 0;
        if (CheckField(t.edit, &v))
            *t.field = static_cast<int>(v);
    }
    long double minutes = 0;
    if (CheckField(Edit15, &minutes))
        typed.minutesAheadUT = minutes;
    const std::string refusal = change_->SetClockFromEdits(typed);
    // An empty answer clears the text of an earlier refusal.
    StatusLabel->setText(Q(refusal));
    // The refusal of a held clock was shown as a notice already.
    if (!refusal.empty() && refusal != change_->Clock().StepHeldText())
        core::ShowMessage(refusal);
    // After a refusal the mark stays, so the next tick does not wipe out what the user needs to
    // correct.
    if (refusal.empty())
        changeFieldsEdited_ = false;
    LastMinute = -1;
}

void TChange_Time_Date::Button3Click()
{
    LastMinute = -1;
    // The text itself is passed on, not the checked number. On success the mark is cleared for all
    // change fields together, so a date typed but not yet used is overwritten at the next tick; on
    // refusal everything typed stays.
    if (CheckField(Edit15, nullptr) && change_->ChangeMinutesAheadUT(S(Edit15->text())))
        changeFieldsEdited_ = false;
}

void TChange_Time_Date::Button9Click()
{
    LastMinute = -1;
    // Works as Button3Click does, for the minutes field shown while the clock is at UT.
    if (CheckField(Edit21, nullptr) && change_->ChangeMinutesAheadSystemTimer(S(Edit21->text())))
        changeFieldsEdited_ = false;
}

void TChange_Time_Date::Button4Click()
{
    LastMinute = -1;
    core::ShowHelpTopic(this, "help\\tarvl1.chm::/chtida1.htm");
}

void TChange_Time_Date::Button5Click()
{
    LastMinute = -1;
    // An explicit request; the clock shows a refusal itself.
    const platform::ClockSetResult result = change_->SetSystemTimer();
    // A success clears the status text, so an old error does not linger.
    StatusLabel->setText(result.Ok() ? QString() : Q(" The system timer was not set: " + result.error));
}

void TChange_Time_Date::Button6Click()
{
    LastMinute = -1;
    change_->SetToSystemTimer();
}

// Measures twice: a short run from a fixed start value gives f1, which is the start value for the
// longer run. Only f2 reaches the clock and Edit16.
void TChange_Time_Date::Button7Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LastMinute = -1;
    // The measurement turns the event loop: no script line runs inside it.
    const core::HandlerTurnsLoop noLines;
    core::TimeDate& clock = change_->Clock();
    // The measurement waits for seconds: the window says so and repaints.
    const core::TimeDate::MeasureProgress previous = clock.GetMeasureProgress();
    clock.SetMeasureProgress([this](long double done, long double total) {
        StatusLabel->setText(Q(" Testing the frequency of the CPU: " + core::FormatFixed(done, 4, 1) +
                               " s of " + core::FormatFixed(total, 4, 1) + " s "));
        // Lets the label repaint during the wait. User input is left out, so a second click can't
        // start another measurement inside this one; timer events still run.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    });
    const long double f1 = change_->MeasureFrequencyCPU(0.5L, 233000000.0L);
    const long double f2 = change_->MeasureFrequencyCPU(9.0L, f1);
    clock.SetMeasureProgress(previous);
    change_->SetFrequencyCPU(f2);
    Edit16->setText(Q(core::FormatGeneral(f2)));
    StatusLabel->clear();
    // Override cursors are stacked, so each set needs its own restore; a new early return in this
    // handler would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
}

void TChange_Time_Date::Button8Click()
{
    LastMinute = -1;
    long double hz = 0;
    // A refused frequency leaves the clock's present one in force.
    if (CheckField(Edit16, &hz))
        change_->SetFrequencyCPU(hz);
}

void TChange_Time_Date::Button10Click()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    LastMinute = -1;
    const std::string name = core::SettingsTimeFileName();
    // Without a settings file the present settings stay, and the radio buttons below simply show
    // the current mode again.
    if (std::filesystem::exists(name))
        change_->LoadSettings(name);
    change_->Busy = 1;
    RadioButton1->setChecked(change_->IsAtUT() != 0);
    RadioButton2->setChecked(change_->IsAtUT() == 0);
    change_->Busy = 0;
    QApplication::restoreOverrideCursor();
}

void TChange_Time_Date::Button11Click()
{
    LastMinute = -1;
    change_->SaveSettings(core::SettingsTimeFileName());
}

void TChange_Time_Date::Button12Click()
{
    LastMinute = -1;
    // The timer is stopped here directly, without relying on the platform to report a deactivation
    // when minimising.
    Timer1->stop();
    showMinimized();
}

// The position is in screen coordinates, not relative to the button. popup returns at once; the
// choice arrives later through the items' own signals.
void TChange_Time_Date::Button13Click() { PopupMenu10->popup(QPoint(250, 10)); }

// Asks twice: before calibrating, and again with the result. Any answer but Yes to the second
// question leaves the frequency, the check box and the time as they were.
void TChange_Time_Date::Button14Click()
{
    if (core::AskYesNo(" The frequency of the CPU can be calibrated by the system timer .\n Set the system timer to the current time .\n Then press Yes to calibrate or No if you don't want to calibrate \n Tarvelo should have been running for more then an hour \n") != platform::IDYES)
        return;
    StatusLabel->setText(" Calibrating the frequency of the CPU ");
    // Stays in force to the end of the handler, so the second question is covered as well.
    const core::HandlerTurnsLoop noLines;
    // Paints the status text before the calibration starts; user input waits.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    const long double f = change_->CalibrateFrequencyCPU();
    StatusLabel->clear();
    const std::string text = core::FormatFixed(f, 12, 1);
    if (core::AskYesNo(" Set the frequency of the CPU to: " + text + "\n" +
                       " And set the intern timer by the system timer to the current time \n" +
                       " Then press Yes to proceed  or No if you don't want to change the frequency or time \n") !=
        platform::IDYES)
        return;
    // setChecked does not emit clicked, so the handler is called by hand to pass the choice to the
    // clock.
    CheckBox1->setChecked(true);
    CheckBox1Click();
    // The result travels through Edit16: Button8Click reads it back under the same check as a
    // typed frequency, so the clock gets the figure the question showed. The time is set from the
    // system timer last, after the frequency step.
    Edit16->setText(Q(text));
    Button8Click();
    Button6Click();
}

void TChange_Time_Date::RadioButton1Click()
{
    LastMinute = -1;
    if (change_->Busy)
        return;
    change_->SetToUT();
    // The buttons are set from the mode the clock really has, not from the one asked for, with
    // Busy raised so the change can't lead back into a switch.
    change_->Busy = 1;
    // The clock may have refused the switch (held while an image is read).
    RadioButton1->setChecked(change_->IsAtUT() != 0);
    RadioButton2->setChecked(change_->IsAtUT() == 0);
    change_->Busy = 0;
    // Refills the change fields for the new mode, which also swaps the visible minutes row and
    // drops typed values.
    Button1Click();
}

void TChange_Time_Date::RadioButton2Click()
{
    LastMinute = -1;
    if (change_->Busy)
        return;
    change_->SetToSystemTime();
    change_->Busy = 1;
    // The clock may have refused the switch (held while an image is read).
    RadioButton1->setChecked(change_->IsAtUT() != 0);
    RadioButton2->setChecked(change_->IsAtUT() == 0);
    change_->Busy = 0;
    // As after the switch to UT, the refill swaps the minutes row to suit the mode now in force.
    Button1Click();
}

void TChange_Time_Date::CheckBox1Click()
{
    if (Updating)
        return;
    change_->SetAlwaysSameFrequency(CheckBox1->isChecked() ? 1 : 0);
}

void TChange_Time_Date::Daylightsavingtime1Click()
{
    // The minutes fields are not touched here. The mark is read again by N0London1Click, so it
    // counts for a zone picked after it was set.
    change_->Clock().SetDLSaving(Daylightsavingtime1->isChecked() ? 1 : 0);
}

// ChooseTimeZone returns the text and tells which minutes field it belongs to; the matching button
// handler then applies it as if typed.
void TChange_Time_Date::N0London1Click(int minutes)
{
    const core::TimeZoneChoice choice = change_->ChooseTimeZone(minutes, Daylightsavingtime1->isChecked());
    if (choice.minutesAheadUTField) {
        // Updating is 0 here, so new text marks the fields as edited and a tick can't replace it.
        // Button3Click clears the mark if the clock takes the value; if not, the text stays in
        // view.
        Edit15->setText(Q(choice.text));
        Button3Click();
    } else {
        Edit21->setText(Q(choice.text));
        Button9Click();
    }
}
