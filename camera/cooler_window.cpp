/*
 * Shows the camera cooler's state and lets the user or a script steer it: set point, regulation,
 * slow ramps and a temperature log. Commands go through CoolerStep, which first asks whether the
 * camera may be disturbed; after a change of set point or regulation state, Timer1Timer reads the
 * camera back, so the widgets show its answer and not the request. Ramps live in ramps_, are
 * ticked by Timer2 and Timer3 and report their end to RampEnded. Two flags hold back handlers that
 * the code itself sets off: Busy during a refresh, convertingActive_ while one entry field fills
 * the others.
 */
#include "camera/cooler_window.h"

#include <cmath>
#include <optional>

#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include "camera/camera_step.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/command_line.h"
#include "core/edit_confirm.h"
#include "core/edit_confirm_qt.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"

// Neither the constructor nor the destructor touches this pointer: whoever creates the window sets
// it, and it is null until then.
TFormTemperature* FormTemperature = nullptr;

namespace {

// Takes the bytes as Latin-1, one character per byte. The length is passed along, so the text does
// not end at an embedded zero byte.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }

// The labels' normal colour and the warning's.
const char* const kYellow = "background-color: rgb(255, 255, 0);";

// One static checker for the three set-point fields.
core::EditConfirm& Confirm()
{
    // Built at the first call and shared by the three fields and Button1Click. Its error text
    // belongs to the check made last, so it has to be read before another field is checked.
    static core::EditConfirm confirm;
    return confirm;
}

// Writes nothing as long as the program clock does not exist, so a timer may tick before it is
// there.
void Trace(const char* name)
{
    if (core::MainTimeDate)
        core::AddTimerTrace(name, core::MainTimeDate->GetTimeStringHundredths());
}

// Made without a parent: the window owns the field once the grid layout takes it in. A field left
// out of the grid would belong to nobody.
QLineEdit* ReadOnlyEdit(const char* name)
{
    auto* edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setMaximumWidth(90);
    return edit;
}

QLabel* NamedLabel(const char* name, const char* caption)
{
    auto* label = new QLabel(caption);
    label->setObjectName(name);
    return label;
}

}  // namespace

TFormTemperature::TFormTemperature(TTemperatureClass* cooler, QWidget* parent)
    : QWidget(parent), cooler_(cooler)
{
    setObjectName("FormTemperature");
    setWindowTitle("Set Temperature");
    move(20, 25);

    Edit1 = new QLineEdit("5");
    Edit1->setObjectName("Edit1");
    Edit5 = new QLineEdit;
    Edit5->setObjectName("Edit5");
    Edit8 = new QLineEdit;
    Edit8->setObjectName("Edit8");
    // Fills the other two fields to match the 5 in Edit1: 278.15 K and 41.00 F. The change
    // handlers are not connected yet, so the conversion has to be done by hand here.
    const cooler::EntryConversion initial = cooler::ConvertEntry(cooler::Unit::Celsius, 5);
    Edit5->setText(Q(initial.kelvin));
    Edit8->setText(Q(initial.fahrenheit));
    Edit2 = ReadOnlyEdit("Edit2");
    Edit3 = ReadOnlyEdit("Edit3");
    Edit6 = ReadOnlyEdit("Edit6");
    Edit9 = ReadOnlyEdit("Edit9");
    Edit10 = ReadOnlyEdit("Edit10");
    Edit11 = ReadOnlyEdit("Edit11");
    Edit12 = ReadOnlyEdit("Edit12");
    Edit13 = ReadOnlyEdit("Edit13");
    Edit14 = ReadOnlyEdit("Edit14");
    Edit15 = ReadOnlyEdit("Edit15");
    Edit16 = ReadOnlyEdit("Edit16");
    ProgressBar1 = new QProgressBar;
    ProgressBar1->setObjectName("ProgressBar1");
    // Matches powerBar, which is a whole, truncated per cent: 57.9 shows as 57.
    ProgressBar1->setRange(0, 100);
    RadioButton1 = new QRadioButton("On");
    RadioButton1->setObjectName("RadioButton1");
    RadioButton2 = new QRadioButton("Off");
    RadioButton2->setObjectName("RadioButton2");
    Label1 = NamedLabel("Label1", "Setpoint");
    Label2 = NamedLabel("Label2", "Setpoint CCD");
    Label10 = NamedLabel("Label10", "");
    Label11 = NamedLabel("Label11", "Press this button to");
    Label11->setStyleSheet("color: red;");
    Label12 = NamedLabel("Label12", "ready");
    Label13 = NamedLabel("Label13", "ready");
    Label14 = NamedLabel("Label14", "Power is low!  (< 10 V)");
    Label14->setStyleSheet("color: red;");
    // An explicit hide outlasts the showing of the window, so these labels stay away until a
    // refresh, an activation or a ramp shows them.
    for (QLabel* hidden : {Label11, Label12, Label13, Label14})
        hidden->hide();
    ListBox1 = new QListWidget;
    ListBox1->setObjectName("ListBox1");
    StatusBar1Panel0 = NamedLabel("StatusBar1Panel0", "");
    StatusBar1Panel1 = NamedLabel("StatusBar1Panel1", "");

    // A layout set on the window makes each widget added to it a child of the window, which then
    // deletes it.
    auto* grid = new QGridLayout(this);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(Edit5, 0, 2);
    grid->addWidget(Edit8, 0, 3);
    grid->addWidget(new QLabel("Celsius"), 1, 1);
    grid->addWidget(new QLabel("Kelvin"), 1, 2);
    grid->addWidget(new QLabel("Fahrenheit"), 1, 3);
    grid->addWidget(Label11, 0, 4);
    grid->addWidget(AddButton("Button1", "Change Setpoint", &TFormTemperature::Button1Click), 1, 4);
    // Both radio buttons get the same parent here, and Qt makes such siblings exclusive: checking
    // one unchecks the other.
    grid->addWidget(RadioButton1, 2, 0);
    grid->addWidget(RadioButton2, 2, 1);
    grid->addWidget(Edit2, 2, 2);
    grid->addWidget(Label10, 2, 3, 1, 2);
    grid->addWidget(Label2, 3, 0);
    grid->addWidget(Edit3, 3, 1);
    grid->addWidget(Edit6, 3, 2);
    grid->addWidget(Edit9, 3, 3);
    grid->addWidget(new QLabel("Temperature CCD"), 4, 0);
    grid->addWidget(Edit10, 4, 1);
    grid->addWidget(Edit11, 4, 2);
    grid->addWidget(Edit12, 4, 3);
    grid->addWidget(new QLabel("Temperature ambient"), 5, 0);
    grid->addWidget(Edit13, 5, 1);
    grid->addWidget(Edit14, 5, 2);
    grid->addWidget(Edit15, 5, 3);
    grid->addWidget(new QLabel("(in the camera casing, outside may be lower)"), 6, 1, 1, 3);
    grid->addWidget(new QLabel("Power"), 7, 0);
    grid->addWidget(Edit16, 7, 1);
    grid->addWidget(ProgressBar1, 7, 2, 1, 2);
    grid->addWidget(Label14, 7, 4);
    grid->addWidget(AddButton("Button3", "freeze regulation", &TFormTemperature::Button3Click), 8, 0);
    grid->addWidget(AddButton("Button4", "unfreeze", &TFormTemperature::Button4Click), 8, 1);
    grid->addWidget(AddButton("Button6", "cool down slowly", &TFormTemperature::Button6Click), 9, 0);
    grid->addWidget(Label12, 9, 1);
    grid->addWidget(AddButton("Button7", "warm up slowly", &TFormTemperature::Button7Click), 9, 2);
    grid->addWidget(Label13, 9, 3);
    grid->addWidget(AddButton("Button10", "stop", &TFormTemperature::Button10Click), 9, 4);
    QPushButton* logOn = AddButton("Button8", "templog on", &TFormTemperature::Button8Click);
    QPushButton* logOff = AddButton("Button9", "templog off", &TFormTemperature::Button9Click);
    grid->addWidget(logOn, 10, 0);
    grid->addWidget(logOff, 10, 1);
    grid->addWidget(AddButton("Button11", "clear", &TFormTemperature::Button11Click), 10, 2);
    grid->addWidget(ListBox1, 11, 0, 1, 5);
    grid->addWidget(AddButton("Button2", "Hide", &TFormTemperature::Button2Click), 12, 0);
    grid->addWidget(AddButton("Button5", "Help", &TFormTemperature::Button5Click), 12, 1);
    grid->addWidget(StatusBar1Panel0, 13, 0, 1, 2);
    grid->addWidget(StatusBar1Panel1, 13, 2, 1, 3);
    // The log buttons belong to the hidden test mode.
    const bool hiddenMode = core::IsCommandLineParam("vaxor") == 1;
    // Set after the buttons are in the grid: a widget made visible while it has no parent would
    // open as a window of its own.
    logOn->setVisible(hiddenMode);
    logOff->setVisible(hiddenMode);

    struct TimerDef { QTimer** timer; const char* name; int interval; void (TFormTemperature::*tick)(); };
    // Intervals are in milliseconds: the first status refresh after 3 seconds, ramp steps once a
    // minute, a log line every 10 seconds.
    const TimerDef timers[] = {
        {&Timer1, "Timer1", 3000, &TFormTemperature::Timer1Timer},
        {&Timer2, "Timer2", 60000, &TFormTemperature::Timer2Timer},
        {&Timer3, "Timer3", 60000, &TFormTemperature::Timer3Timer},
        {&Timer4, "Timer4", 10000, &TFormTemperature::Timer4Timer},
    };
    // The timers are created stopped. Timer1 is started by activation, Timer2 and Timer3 by their
    // ramps, Timer4 by a cool-down or the log button.
    for (const TimerDef& def : timers) {
        *def.timer = new QTimer(this);
        (*def.timer)->setObjectName(def.name);
        (*def.timer)->setInterval(def.interval);
        connect(*def.timer, &QTimer::timeout, this, def.tick);
    }

    // textChanged also fires when code sets a text, which is how a set point written into Edit1
    // reaches the Kelvin and Fahrenheit fields. EntryChanged needs its guard flag for the same
    // reason.
    connect(Edit1, &QLineEdit::textChanged, this, &TFormTemperature::Edit1Change);
    connect(Edit5, &QLineEdit::textChanged, this, &TFormTemperature::Edit5Change);
    connect(Edit8, &QLineEdit::textChanged, this, &TFormTemperature::Edit8Change);
    // clicked, unlike toggled, is not emitted by setChecked. Code that checks a button therefore
    // calls the handler itself, as CheckRadio and StartCooling do.
    connect(RadioButton1, &QRadioButton::clicked, this, &TFormTemperature::RadioButton1Click);
    connect(RadioButton2, &QRadioButton::clicked, this, &TFormTemperature::RadioButton2Click);
    // Runs inside the ramp's start or tick call, before that call returns, so the timers and the
    // status text are already settled when the caller goes on.
    ramps_.OnEnd = [this](cooler::TCoolerRamps::Ramp ramp, const cooler::RampStep& step) {
        RampEnded(ramp, step);
    };
}

TFormTemperature::~TFormTemperature()
{
    for (QTimer* timer : {Timer1, Timer2, Timer3, Timer4})
        timer->stop();
}

QPushButton* TFormTemperature::AddButton(const char* name, const char* caption,
                                         void (TFormTemperature::*handler)())
{
    auto* button = new QPushButton(caption);
    button->setObjectName(name);
    connect(button, &QPushButton::clicked, this, handler);
    return button;
}

// Looked up anew on each call, so a global cooler created after the window is still found. The
// result may be null, and callers have to check it.
TTemperatureClass* TFormTemperature::Cooler() const
{
    return cooler_ ? cooler_ : TemperatureClass1;
}

bool TFormTemperature::event(QEvent* e)
{
    // A platform without a window manager may never activate the window:
    // being shown counts as an activation.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::Show)
        FormActivate();
    else if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    // The event is still passed on to the base class. One opening can bring both Show and
    // WindowActivate, so FormActivate has to bear being run twice.
    return QWidget::event(e);
}

// Closing only minimises: the window object lives on, and the ramp and log timers keep running.
// Just the status refresh stops, until the next activation.
void TFormTemperature::closeEvent(QCloseEvent* e)
{
    Timer1->stop();
    e->ignore();
    showMinimized();
}

void TFormTemperature::FormActivate()
{
    Timer1->start();
    if (TTemperatureClass* c = Cooler())
        CheckRadio(c->IsRegulationEnabled() != 0);
    // Replaces a value that was typed but not sent with the set point kept in the settings. If the
    // text changes, Edit1Change converts it for the other two fields.
    if (Sett1)
        Edit1->setText(Q(core::FormatGeneral(Sett1->SetPoint)));
    TTemperatureClass* c = Cooler();
    // The order of the conditions matters: the supply is read only for an ST-L whose regulation is
    // on. This reading bypasses PowerCheck, so its counter does not move.
    Label14->setVisible(CCDInfoImaging.cameraType == cooler::kCameraTypeSTL && c &&
                        c->IsRegulationEnabled() != 0 && IsPowerSupplyLow());
}

// Only the refresh pauses while another window is active; a running ramp and its log go on.
void TFormTemperature::FormDeactivate() { Timer1->stop(); }

void TFormTemperature::CheckRadio(bool on)
{
    // Checking from code runs the click handler, as a click would; the
    // status refresh sets Busy first so nothing is sent then.
    QRadioButton* target = on ? RadioButton1 : RadioButton2;
    // Without this return each refresh would run the click handler again, even with the regulation
    // unchanged.
    if (target->isChecked())
        return;
    target->setChecked(true);
    if (on)
        RadioButton1Click();
    else
        RadioButton2Click();
}

// ---- the set-point entry --------------------------------------------------------

void TFormTemperature::EntryChanged(cooler::Unit unit, QLineEdit* edit)
{
    // Checks the field against its unit's limits, then writes the converted values into the other
    // two. There is no hard maximum, hence the infinity: a high value is at most marked as outside
    // the soft range.
    const cooler::EntryRule& rule = cooler::EntryRuleOf(unit);
    core::LineEditControl control(edit);
    double value = 0;
    const double inf = INFINITY;
    if (!Confirm().ConfirmDouble(control, &value, rule.hardMinimum, inf, 1, rule.softMinimum,
                                 rule.softMaximum)) {
        // The other two fields still show what an earlier part of the typing
        // came to (-30 on the way to -300): a refused entry converts to nothing.
        if (!convertingActive_) {
            // Clearing a field fires its own textChanged and comes back in here with an empty
            // text. The flag keeps that nested call from clearing the field the user is typing in.
            convertingActive_ = true;
            for (QLineEdit* other : {Edit1, Edit5, Edit8})
                if (other != edit)
                    other->clear();
            convertingActive_ = false;
        }
        return;
    }
    // Tested after ConfirmDouble and not before, so that a field filled by conversion still gets
    // its own limit check.
    if (convertingActive_)
        return;  // filled by one of the other two fields
    convertingActive_ = true;
    converting_ = unit;
    // Entering 25 in Celsius gives 298.15 K and 77.00 F. The entered field is not rewritten, so
    // the user's text and cursor stay as they are.
    const cooler::EntryConversion out = cooler::ConvertEntry(unit, value);
    if (unit != cooler::Unit::Celsius)
        Edit1->setText(Q(out.celsius));
    if (unit != cooler::Unit::Kelvin)
        Edit5->setText(Q(out.kelvin));
    if (unit != cooler::Unit::Fahrenheit)
        Edit8->setText(Q(out.fahrenheit));
    convertingActive_ = false;
}

void TFormTemperature::Edit1Change() { EntryChanged(cooler::Unit::Celsius, Edit1); }
void TFormTemperature::Edit5Change() { EntryChanged(cooler::Unit::Kelvin, Edit5); }
void TFormTemperature::Edit8Change() { EntryChanged(cooler::Unit::Fahrenheit, Edit8); }

// ---- buttons ---------------------------------------------------------------------

bool TFormTemperature::CoolerStep(const char* what, const std::function<void(TTemperatureClass&)>& step)
{
    // Returns true when the step was run, which does not mean that the camera accepted it:
    // ChangeSetPoint looks at LastResult for that. Without a cooler nothing happens and nothing is
    // shown.
    TTemperatureClass* c = Cooler();
    if (!c)
        return false;
    // Refused: the window shows again what the cooler does, not what the
    // click asked (a radio button checked by it).
    if (CameraStepRefused(what)) {
        Timer1Timer();
        return false;
    }
    step(*c);
    ShowCameraAnswer(*c);
    return true;
}

// Remembers the error it wrote in cameraErrorShown_ and clears the panel only while that same text
// is still there. If a ramp's failure text has replaced the camera error, a later refresh without
// error leaves the failure text standing.
void TFormTemperature::ShowCameraAnswer(const TTemperatureClass& cooler)
{
    const std::string error = cooler.ConfirmedErrorText();
    if (!error.empty()) {
        StatusBar1Panel1->setText(Q(error));
    } else if (!cameraErrorShown_.empty() && StatusBar1Panel1->text() == Q(cameraErrorShown_)) {
        // Other texts (a refused entry, a ramp's end) stay until replaced.
        StatusBar1Panel1->clear();
    }
    cameraErrorShown_ = error;
}

// Has to follow SetSetpoint directly: it goes by the result of the last command, and another
// command in between would be judged instead.
void TFormTemperature::KeepConfirmedSetPoint(TTemperatureClass& c, double degrees)
{
    // The settings keep the set point the camera took, never one only
    // asked: images record it and the next start shows it.
    if (c.LastResult() == 0 && Sett1)
        Sett1->SetPoint = degrees;
}

void TFormTemperature::RadioButton1Click()
{
    // Busy means that the refresh checked the button to mirror the camera. Sending the command
    // then would echo the camera's own state back to it and start a refresh inside the refresh.
    if (Busy)
        return;
    CoolerStep("Regulation on", [this](TTemperatureClass& c) {
        Timer1->stop();
        c.RegulationOn();
        // Starts the refresh even if it was not running, for example when a script switches the
        // cooling on while the window is minimised.
        Timer1->start();
    });
    // Reads the state back, so the radio buttons end up showing what the camera reports even if
    // the command failed.
    Timer1Timer();
}

void TFormTemperature::RadioButton2Click()
{
    if (Busy)
        return;
    CoolerStep("Regulation off", [](TTemperatureClass& c) { c.RegulationOff(); });
    Timer1Timer();
}

void TFormTemperature::Button1Click()
{
    // The Celsius field's own rule decides: a text that is no number (or
    // below absolute zero) sends nothing.
    const cooler::EntryRule& rule = cooler::EntryRuleOf(cooler::Unit::Celsius);
    // The Celsius field alone is sent. A Kelvin or Fahrenheit entry reaches the camera through its
    // converted text, rounded to two decimals: 0 F becomes -17.78.
    core::LineEditControl control(Edit1);
    double value = 0;
    if (!Confirm().ConfirmDouble(control, &value, rule.hardMinimum, INFINITY, 1, rule.softMinimum,
                                 rule.softMaximum)) {
        StatusBar1Panel1->setText(Q(" Setpoint refused:" + Confirm().GetErrorText()));
        return;
    }
    ChangeSetPoint("Change Setpoint", value);
}

void TFormTemperature::ChangeSetPoint(const char* what, double degrees)
{
    // Stays false when there is no cooler or the step is refused, so those cases restore the field
    // just as a failed command does. Capturing it by reference works because CoolerStep runs the
    // step before it returns.
    bool taken = false;
    CoolerStep(what, [this, degrees, &taken](TTemperatureClass& c) {
        c.SetSetpoint(degrees);
        KeepConfirmedSetPoint(c, degrees);
        taken = c.LastResult() == 0;
    });
    // A set point refused (an image is being taken, the camera did not take
    // it) is not left in the field as if it were the set point: the field
    // shows the one kept.
    if (!taken && Sett1)
        Edit1->setText(Q(core::FormatGeneral(Sett1->SetPoint)));
    // Compares the camera's set point with the field as it now stands, so the warning follows at
    // once.
    Timer1Timer();
}

void TFormTemperature::Button2Click()
{
    Timer1->stop();
    showMinimized();
}

// No refresh follows here: the frozen text in Label10 changes with the next tick of Timer1.
void TFormTemperature::Button3Click()
{
    CoolerStep("freeze regulation", [](TTemperatureClass& c) { c.SetRegulation(sbig::kRegulationFreeze); });
}

void TFormTemperature::Button4Click()
{
    CoolerStep("unfreeze", [](TTemperatureClass& c) { c.SetRegulation(sbig::kRegulationUnfreeze); });
}

void TFormTemperature::Button5Click() { core::ShowHelpTopic(this, "help\\tarvl1.chm::/settemp.htm"); }

void TFormTemperature::Button6Click() { StartRamp(cooler::TCoolerRamps::Ramp::CoolDown); }
void TFormTemperature::Button7Click() { StartRamp(cooler::TCoolerRamps::Ramp::WarmUp); }

// True means that the ramp was handed `ended`, even if its first query then failed: that failure
// is reported through `ended`. After false, `ended` is never called.
bool TFormTemperature::StartRamp(cooler::TCoolerRamps::Ramp ramp,
                                 std::function<void(const std::string& failure)> ended)
{
    // A ramp refused at its start never runs: no log, no timers that would
    // look as if it did.
    const bool cool = ramp == cooler::TCoolerRamps::Ramp::CoolDown;
    TTemperatureClass* c = Cooler();
    // The empty step sends nothing. CoolerStep is used here for its refusal check, and it shows
    // the camera's current answer along the way.
    if (!c || !CoolerStep(cool ? "cool down slowly" : "warm up slowly", [](TTemperatureClass&) {}))
        return false;
    if (cool)
        CoolDownNow(c, std::move(ended));
    else
        WarmUpNow(c, std::move(ended));
    return true;
}

void TFormTemperature::CoolDownNow(TTemperatureClass* c, std::function<void(const std::string& failure)> ended)
{
    // Stops the timers of either ramp first, so that a cool-down and a warm-up never tick side by
    // side.
    StopRampTimers();
    Label12->hide();
    // Cleared before the start, because a ramp that fails at once has already written its failure
    // text when StartCoolDown returns.
    StatusBar1Panel1->clear();
    // Set at each start, since Cooler() may return another object than last time.
    ramps_.SetCooler(*c);
    if (ramps_.StartCoolDown(std::move(ended)).outcome == cooler::RampOutcome::Failed)
        return;
    Label11->hide();
    Timer1Timer();
    // The start has already sent the first set point; the first tick comes a full minute later.
    // Timer4 logs the temperature meanwhile.
    Timer2->start();
    Timer4->start();
}

void TFormTemperature::WarmUpNow(TTemperatureClass* c, std::function<void(const std::string& failure)> ended)
{
    StopRampTimers();
    Label13->hide();
    StatusBar1Panel1->clear();
    ramps_.SetCooler(*c);
    if (ramps_.StartWarmUp(std::move(ended)).outcome == cooler::RampOutcome::Failed)
        return;
    // Unlike the cool-down, the warm-up does not start the log timer.
    Timer3->start();
}

// The log shares Timer4 with the cool-down: the end of either ramp also stops a log started by
// hand, and switching the log off during a cool-down leaves the ramp running.
void TFormTemperature::Button8Click() { Timer4->start(); }
void TFormTemperature::Button9Click() { Timer4->stop(); }

void TFormTemperature::Button10Click()
{
    // A line that waits for the ramp ends with it, failed: the ramp did not
    // reach its end.
    ramps_.Stop(" slow ramp stopped with the stop button");
    StopRampTimers();
}

void TFormTemperature::StopRampTimers()
{
    Timer2->stop();
    Timer3->stop();
    Timer4->stop();
    // Shown without comparing set points; the next refresh with a camera decides whether it stays.
    Label11->show();
}

void TFormTemperature::Button11Click() { ListBox1->clear(); }

// Called before the script line that started the ramp is told. That line may start another ramp at
// once, and stopping the timers after it would halt the new ramp.
void TFormTemperature::RampEnded(cooler::TCoolerRamps::Ramp ramp, const cooler::RampStep& step)
{
    Timer4->stop();
    if (ramp == cooler::TCoolerRamps::Ramp::CoolDown)
        Timer2->stop();
    else
        Timer3->stop();
    // A failed ramp returns before the "ready" labels, so they appear only for a ramp that reached
    // its end.
    if (step.outcome == cooler::RampOutcome::Failed) {
        StatusBar1Panel1->setText(Q(ramps_.FailureText()));
        return;
    }
    if (ramp == cooler::TCoolerRamps::Ramp::CoolDown) {
        Label12->show();
        Label11->show();
    } else {
        Timer1Timer();
        Label13->show();
    }
}

// ---- timers ----------------------------------------------------------------------

void TFormTemperature::Timer1Timer()
{
    // Held until the last line, because CheckRadio below runs the click handlers. A return added
    // in between would leave Busy set, and the radio buttons would send nothing from then on.
    Busy = 1;
    Trace("TFormTemperature::Timer1Timer(TObject *Sender)");
    // After the first 3 seconds the refresh runs every 2. On a stopped timer this changes just the
    // interval, so a refresh called from a script does not start the ticking.
    Timer1->setInterval(2000);
    TTemperatureClass* c = Cooler();
    int regulation = 0;
    // Without a camera the temperature fields keep their last texts; only the status panel says
    // so.
    if (!CameraFound || !c) {
        StatusBar1Panel0->setText("No Camera found ");
    } else {
        StatusBar1Panel0->setText(" Camera found ");
        regulation = c->IsRegulationEnabled();
        CheckRadio(regulation != 0);
        Edit2->setText(Q(cooler::RegulationStateText(regulation != 0)));
        const cooler::CoolerReading reading = cooler::Query(*c);
        const cooler::StatusTexts t = cooler::StatusTextsOf(reading);
        // Rows and columns follow the order in StatusTexts: set point, CCD, ambient, each as
        // Celsius, Kelvin, Fahrenheit. Changing one side alone would put values in the wrong
        // fields.
        QLineEdit* rows[3][3] = {{Edit3, Edit6, Edit9}, {Edit10, Edit11, Edit12}, {Edit13, Edit14, Edit15}};
        const std::string* texts[3] = {t.setpoint, t.ccd, t.ambient};
        for (int row = 0; row < 3; ++row)
            for (int unit = 0; unit < 3; ++unit)
                rows[row][unit]->setText(Q(texts[row][unit]));
        Edit16->setText(Q(t.power));
        ProgressBar1->setValue(t.powerBar);
        Label10->setText(Q(t.frozen));
        // Comes after Query, so the panel reflects this refresh's query.
        ShowCameraAnswer(*c);
        // Compares the camera with the typed text, or with the settings if the text is no number.
        // With the camera at 5, typing 8 warns (3 degrees apart) and typing 7 does not (exactly
        // 2).
        const std::optional<long double> typed = core::TextToFloat(Edit1->text().toStdString());
        const bool warn = typed ? cooler::SetpointWarning(c->SetpointDegrees(), static_cast<double>(*typed))
                                : Sett1 && cooler::SetpointWarning(c->SetpointDegrees(), Sett1->SetPoint);
        Label11->setVisible(warn);
        Label1->setStyleSheet(warn ? kYellow : "");
        Label2->setStyleSheet(warn ? kYellow : "");
    }
    // Runs without a found camera too, as long as there is a cooler object; the regulation was not
    // read above in that case and is read here.
    if (CCDInfoImaging.cameraType == cooler::kCameraTypeSTL && c) {
        if (!CameraFound)
            regulation = c->IsRegulationEnabled();
        // Refresh has to stand first, because it does the counting. Starting from 1 it reaches 30
        // on the 29th refresh with regulation on, about 58 seconds at 2 seconds each; refreshes
        // set off by buttons count too.
        Label14->setVisible(cooler::PowerCheck.Refresh(CCDInfoImaging.cameraType, regulation != 0) &&
                            IsPowerSupplyLow());
    } else {
        Label14->hide();
    }
    Busy = 0;
}

void TFormTemperature::Timer2Timer()
{
    Trace("TFormTemperature::Timer2Timer(TObject *Sender)");
    // The returned step is not needed: a ramp that ends has already gone through RampEnded, which
    // stops this timer.
    ramps_.CoolDownTimer();
    ShowRampWaiting();
}

void TFormTemperature::Timer3Timer()
{
    Trace("TFormTemperature::Timer3Timer(TObject *Sender)");
    ramps_.WarmUpTimer();
    ShowRampWaiting();
}

void TFormTemperature::ShowRampWaiting()
{
    // The status bar says the ramp is held while it is, and no longer.
    const QString waiting = Q(cooler::kRampWaitsText);
    // The text is compared before it is cleared, so a failure text written by RampEnded during the
    // same tick survives.
    if (ramps_.Waiting())
        StatusBar1Panel1->setText(waiting);
    else if (StatusBar1Panel1->text() == waiting)
        StatusBar1Panel1->clear();
}

// Each line costs a query of the cooler. The list grows until the clear button empties it.
void TFormTemperature::Timer4Timer()
{
    Trace("TFormTemperature::Timer4Timer(TObject *Sender)");
    ListBox1->addItem(Q(ramps_.LogTimer()));
}

// ---- script entry points ---------------------------------------------------------

void TFormTemperature::StartCooling()
{
    // setChecked emits no click, so the handler is called by hand. Unlike CheckRadio this sends
    // the command even if the button was already checked.
    RadioButton1->setChecked(true);
    RadioButton1Click();
}

void TFormTemperature::StopCooling()
{
    RadioButton2->setChecked(true);
    RadioButton2Click();
}

bool TFormTemperature::ChangeTemperatureSetPoint(const std::string& text)
{
    // Applies the hard minimum only; the soft range is not looked at. True means that the value
    // was valid and was tried, not that the camera took it.
    const std::optional<long double> value = core::TextToFloat(text);
    if (!value || *value < cooler::EntryRuleOf(cooler::Unit::Celsius).hardMinimum) {
        core::ShowMessage(" ChangeTemperatureSetPoint: \"" + text + "\" is no valid set point, nothing changed ");
        return false;
    }
    ChangeSetPoint("ChangeTemperatureSetPoint", static_cast<double>(*value));
    return true;
}

bool TFormTemperature::CoolDownSlowly(std::function<void(const std::string& failure)> ended)
{
    return StartRamp(cooler::TCoolerRamps::Ramp::CoolDown, std::move(ended));
}

bool TFormTemperature::WarmUpSlowly(std::function<void(const std::string& failure)> ended)
{
    return StartRamp(cooler::TCoolerRamps::Ramp::WarmUp, std::move(ended));
}

void TFormTemperature::EndScriptRamp()
{
    // Drop forgets the waiting callback without calling it, where the stop button reports a
    // failure to it. It comes first, so nothing is left to be told once the timers stop.
    ramps_.Drop();
    StopRampTimers();
}

// Queries first, so the value is fresh and not the one from the last refresh. Without a cooler the
// caller gets kFailedTemperature and has to test for it before using the number.
double TFormTemperature::QueryCCDTemperature()
{
    TTemperatureClass* c = Cooler();
    if (!c)
        return TTemperatureClass::kFailedTemperature;
    c->QueryStatus();
    return c->CCDTemperature();
}

// Makes a query of its own, so a CCD and an ambient value fetched one after the other come from
// two different readings.
double TFormTemperature::QueryAmbientTemperature()
{
    TTemperatureClass* c = Cooler();
    if (!c)
        return TTemperatureClass::kFailedTemperature;
    c->QueryStatus();
    return c->AmbientTemperature();
}
