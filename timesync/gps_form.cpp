/*
 * Runs the GPS window: it starts acquisitions, shows their results and sets the system and program
 * clocks from them. Button5Click only starts a run on cycle_; its end comes back later from the
 * event loop through EndAcquisition to Button5Ended, which fills the boxes and hints. In auto mode
 * Timer3 starts the runs, and a good end goes on to AutoCheck, which sets the clocks and stops the
 * timer. An active Timer3 is what marks the auto mode, and autoTick_ marks a run that one of its
 * ticks started. Messages go to the Status log, which SyncStatus copies to ListBox1.
 */
#include "timesync/gps_form.h"

#include <QDialog>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <tuple>
#include <utility>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/image_hold_qt.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/program_clock.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "timesync/gps_acquisition_qt.h"
#include "timesync/comm_settings_form.h"
#include "timesync/gps_algorithm_form.h"
#include "timesync/gps_receiver_pages.h"

TGPS_Form1* GPS_Form1 = nullptr;

namespace {

const char* const kEightBlanks = "        ";

// Latin-1 turns each byte into one character, so odd bytes from a receiver cannot break the
// decoding. A zero byte ends the text, because it is read as a C string.
QString Q(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

// A logged sentence keeps the receiver's line end; the list and the saved
// file show it without (else every sentence is followed by a blank line).
std::string WithoutLineEnd(std::string line)
{
    // The loop takes off a whole run of line ends, so "\r\n" goes completely, and a line of
    // nothing else becomes empty.
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
        line.pop_back();
    return line;
}

QPushButton* Button(const char* name, const char* caption)
{
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    return b;
}

// The explicit hide() keeps the hint hidden when the window itself is shown.
// ClearResultHintsWhenBothSet also relies on this state through isHidden().
QLabel* Hint(const char* name, const char* caption)
{
    auto* l = new QLabel(caption);
    l->setObjectName(name);
    l->setStyleSheet("color: red;");
    l->hide();
    return l;
}

QLineEdit* Field(const char* name)
{
    auto* e = new QLineEdit;
    e->setObjectName(name);
    e->setReadOnly(true);
    return e;
}

} // namespace

TGPS_Form1::TGPS_Form1(QWidget* parent) : QWidget(parent)
{
    setObjectName("GPS_Form1");
    setWindowTitle("GPS");
    // The settings and algorithm dialogs are both run through this member, so assigning another
    // function changes how they are shown and answered.
    ExecModal = [](QDialog& dialog) { return dialog.exec(); };

    Button5 = Button("Button5", "Get GPS-Time! ");
    Button3 = Button("Button3", "Auto: Get GPS-Time, Set Timers !");
    Button4 = Button("Button4", "ESC / Stop ");
    Button7 = Button("Button7", "Settings");
    Button22 = Button("Button22", "Choose Algorithm");
    Button1 = Button("Button1", "Set System Timer !");
    Button2 = Button("Button2", "Set Tarvelo Timer");
    Button10 = Button("Button10", "Set Tarvelo Timer and Frequency ! ");
    Button6 = Button("Button6", "Show Offset and Time");
    Button11 = Button("Button11", "Help ");
    Button9 = Button("Button9", "Hide ");
    Button8 = Button("Button8", "clear");
    Button12 = Button("Button12", "save");
    Button13 = Button("Button13", "Show");
    Button14 = Button("Button14", "Show");
    Button15 = Button("Button15", "GPRMC");
    Button16 = Button("Button16", "GPGGA");
    Button17 = Button("Button17", "GPGLL");
    Button19 = Button("Button19", "GPZDA");
    Edit1 = Field("Edit1");
    Edit2 = Field("Edit2");
    Edit3 = Field("Edit3");
    Edit4 = Field("Edit4");
    Edit5 = Field("Edit5");
    Edit6 = Field("Edit6");
    Edit7 = Field("Edit7");
    Edit8 = Field("Edit8");
    LabelCheckSettings = Hint("LabelCheckSettings", "Check Settings first !");
    LabelGetGPSTime = Hint("LabelGetGPSTime", "Get GPS-Time ");
    LabelOrAuto = Hint("LabelOrAuto", "or: Auto: Get GPS-Time ");
    LabelWait = Hint("LabelWait", "Wait ! ");
    LabelTryAgain = Hint("LabelTryAgain", "try again");
    LabelCheckStatus = Hint("LabelCheckStatus", "Check Status ...");
    LabelCheckOffset = Hint("LabelCheckOffset", "Check Offset");
    LabelTimerSet = Hint("LabelTimerSet", "Timer set ");
    Label13 = Hint("Label13", "Set Timer:");
    Label11 = Hint("Label11", "Set Timer:");
    Label14 = new QLabel(kEightBlanks);
    Label14->setObjectName("Label14");
    Label15 = new QLabel(kEightBlanks);
    Label15->setObjectName("Label15");
    ListBox1 = new QListWidget;
    ListBox1->setObjectName("ListBox1");
    ListBox2 = new QListWidget;
    ListBox2->setObjectName("ListBox2");
    // Column 0 holds the row captions written by FormCreate, which leaves 36 columns for
    // satellites, the limit Button13Click keeps to.
    StringGrid1 = new QTableWidget(5, 37);
    StringGrid1->setObjectName("StringGrid1");
    StringGrid1->horizontalHeader()->hide();
    StringGrid1->verticalHeader()->hide();
    Timer3 = new QTimer(this);
    Timer3->setObjectName("Timer3");

    // Left: the acquisition and its hints; right: setting the clocks.
    auto* get = new QGridLayout;
    get->addWidget(LabelCheckSettings, 0, 0);
    get->addWidget(Button7, 0, 1);
    get->addWidget(Button22, 0, 2);
    get->addWidget(LabelGetGPSTime, 1, 0);
    get->addWidget(Button5, 1, 1);
    get->addWidget(LabelWait, 1, 2);
    get->addWidget(LabelOrAuto, 2, 0);
    get->addWidget(Button3, 2, 1);
    get->addWidget(LabelTimerSet, 2, 2);
    get->addWidget(LabelTryAgain, 3, 0);
    get->addWidget(Button4, 3, 1);
    get->addWidget(Label14, 4, 0);
    get->addWidget(Label15, 4, 1);
    auto* set = new QGridLayout;
    set->addWidget(Label13, 0, 0);
    set->addWidget(Button1, 0, 1);
    set->addWidget(Label11, 1, 0);
    set->addWidget(Button2, 1, 1);
    set->addWidget(Button10, 2, 1);
    set->addWidget(LabelCheckOffset, 3, 0);
    set->addWidget(Button6, 3, 1);
    set->addWidget(LabelCheckStatus, 4, 0);
    auto* top = new QHBoxLayout;
    top->addLayout(get);
    top->addLayout(set);

    PageControl1 = new QTabWidget;
    PageControl1->setObjectName("PageControl1");
    auto* status = new QWidget;
    auto* statusLayout = new QVBoxLayout(status);
    statusLayout->addWidget(ListBox1);
    auto* statusButtons = new QHBoxLayout;
    statusButtons->addWidget(Button8);
    statusButtons->addWidget(Button12);
    statusButtons->addStretch();
    statusLayout->addLayout(statusButtons);
    PageControl1->addTab(status, "Status");

    auto* gsv = new QWidget;
    auto* gsvLayout = new QVBoxLayout(gsv);
    gsvLayout->addWidget(StringGrid1);
    gsvLayout->addWidget(Button13, 0, Qt::AlignLeft);
    PageControl1->addTab(gsv, "GPGSV");

    auto* gsa = new QWidget;
    auto* gsaLayout = new QGridLayout(gsa);
    // The field numbers do not follow the rows: Edit3 holds the PRNs in the third row.
    // Button14Click fills the fields by the same assignment, so change the two together.
    const std::pair<const char*, QLineEdit*> gsaRows[] = {
        {"Mode", Edit4},
        {"Fix Type", Edit5},
        {"PRN's used  in solution:", Edit3},
        {"Position dilution of precision 0.5 to 99.9", Edit6},
        {"Horizontal dilution of precision 0.5 to 99.9", Edit7},
        {"Vertical dilution of precision 0.5 to 99.9", Edit8},
    };
    // Counts on after the last field: six rows take 0 to 5, and Button14 lands in row 6.
    int row = 0;
    for (const auto& [label, edit] : gsaRows) {
        auto* caption = new QLabel(label);
        caption->setBuddy(edit);
        gsaLayout->addWidget(caption, row, 0);
        gsaLayout->addWidget(edit, row++, 1);
    }
    gsaLayout->addWidget(Button14, row, 0, Qt::AlignLeft);
    PageControl1->addTab(gsa, "GPGSA");

    auto* other = new QWidget;
    auto* otherLayout = new QVBoxLayout(other);
    otherLayout->addWidget(ListBox2);
    auto* otherButtons = new QHBoxLayout;
    for (QPushButton* b : {Button15, Button16, Button17, Button19})
        otherButtons->addWidget(b);
    otherButtons->addStretch();
    otherLayout->addLayout(otherButtons);
    PageControl1->addTab(other, "Other ");

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(Button11);
    bottom->addWidget(Button9);
    bottom->addStretch();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    // The two result boxes, each with its caption (the label's buddy).
    auto* results = new QGridLayout;
    const std::tuple<const char*, const char*, QLineEdit*> resultRows[] = {
        {"LabelEdit1", "GPS time (counter at the edge, time, counter rate):", Edit1},
        {"LabelEdit2", "Offsets (GPS time - program clock):", Edit2},
    };
    int resultRow = 0;
    for (const auto& [name, caption, edit] : resultRows) {
        auto* label = new QLabel(caption);
        label->setObjectName(name);
        label->setBuddy(edit);
        results->addWidget(label, resultRow, 0);
        results->addWidget(edit, resultRow++, 1);
    }
    results->setColumnStretch(1, 1);
    layout->addLayout(results);
    layout->addWidget(PageControl1, 1);
    layout->addLayout(bottom);
    resize(760, 560);

    // Getting the GPS time waits for its sentences and edges, and the
    // timers it sets are the clock an image's lines take their times from:
    // those steps are refused while an image is being taken.
    const std::pair<QPushButton*, std::function<void()>> held[] = {
        {Button5, [this] { Button5Click(); }},  {Button3, [this] { Button3Click(); }},
        {Button1, [this] { Button1Click(); }},  {Button2, [this] { Button2Click(); }},
        {Button10, [this] { Button10Click(); }},
    };
    for (const auto& [button, handler] : held)
        core::ConnectHeldDuringImage(button, this, handler);
    // These buttons stay usable while an image is being taken, Stop among them.
    const std::pair<QPushButton*, void (TGPS_Form1::*)()> clicks[] = {
        {Button4, &TGPS_Form1::Button4Click},
        {Button7, &TGPS_Form1::Button7Click},   {Button22, &TGPS_Form1::Button22Click},
        {Button6, &TGPS_Form1::Button6Click},
        {Button11, &TGPS_Form1::Button11Click}, {Button9, &TGPS_Form1::Button9Click},
        {Button8, &TGPS_Form1::Button8Click},   {Button12, &TGPS_Form1::Button12Click},
        {Button13, &TGPS_Form1::Button13Click}, {Button14, &TGPS_Form1::Button14Click},
        {Button15, &TGPS_Form1::Button15Click}, {Button16, &TGPS_Form1::Button16Click},
        {Button17, &TGPS_Form1::Button17Click}, {Button19, &TGPS_Form1::Button19Click},
    };
    // The init capture copies the member pointer out of the structured binding, which cannot be
    // captured by its plain name before C++20.
    for (const auto& [button, handler] : clicks)
        connect(button, &QPushButton::clicked, this, [this, handler = handler] { (this->*handler)(); });
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });

    // Comes last because it fills StringGrid1 and sets up the progress call, which writes to
    // ListBox1; both widgets must exist by then.
    FormCreate();
}

TGPS_Form1::~TGPS_Form1()
{
    FormDestroy();
}

void TGPS_Form1::FormCreate()
{
    ReadSettingsFile(timesync::GpsSettingsFileName());
    // The status list is brought up to date at every second taken, so the
    // log shows while the acquisition runs.
    cycle_ = std::make_unique<timesync::GpsAcquisitionCycle>();
    cycle_->Progress = [this] { SyncStatus(); };
    for (int r = 0; r < 5; ++r)
        StringGrid1->setItem(r, 0, new QTableWidgetItem(timesync::kSatelliteGridRows[r]));
}

void TGPS_Form1::FormDestroy()
{
    // Allows FormDestroy to be called before the destructor, which calls it again; the second call
    // neither touches the timer nor writes the settings file.
    if (destroyed_)
        return;
    destroyed_ = true;
    // Stopped first, so that no tick can ask for a new acquisition while the window is being taken
    // down. Once cycle_ is reset it is null, which the methods that start or stop a run test for.
    Timer3->stop();
    // A run under way closes its port now; nobody hears its end.
    cycle_.reset();
    WriteSettingsFile();
}

// Both pointers are only stored and nothing here deletes them, so the objects must outlive their
// use by the window. A null clock is allowed: FormActivate then leaves MinutesAheadUT alone.
void TGPS_Form1::Attach(core::TimeDate* programClock, TSetting* settings)
{
    ProgramClock = programClock;
    MainSettings = settings;
}

bool TGPS_Form1::event(QEvent* e)
{
    // The window can be activated many times, so FormActivate must be harmless to repeat. The
    // event still goes on to QWidget.
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QWidget::event(e);
}

void TGPS_Form1::keyPressEvent(QKeyEvent* e)
{
    // "ESC / Stop " is the window's cancel button.
    if (e->key() == Qt::Key_Escape) {
        // Goes through the button, so the key does what a mouse click does. Returning without the
        // base call keeps the key from being passed on to a parent widget.
        Button4->click();
        return;
    }
    QWidget::keyPressEvent(e);
}

void TGPS_Form1::FormActivate()
{
    // Until the settings were confirmed once; the window becomes active
    // again when the Settings dialog closes.
    if (!settingsConfirmed_)
        LabelCheckSettings->show();
    // Kept for the file and the dialog; the clock work reads the system
    // clock's UTC and zone, so this value changes no time.
    if (ProgramClock != nullptr)
        MinutesAheadUT = -static_cast<int>(ProgramClock->GetMinutesAheadSystemTimer());
}

void TGPS_Form1::SyncStatus()
{
    const bool dropped = BoundStatus();
    const std::vector<std::string>& lines = Status.Lines();
    if (dropped || static_cast<size_t>(ListBox1->count()) > lines.size())
        ListBox1->clear();
    for (size_t i = static_cast<size_t>(ListBox1->count()); i < lines.size(); ++i)
        ListBox1->addItem(Q(WithoutLineEnd(lines[i])));
    ListBox1->scrollToBottom();
}

// Returns whether a run was started, not how it went; the result reaches Button5Ended later.
// Timer3Timer depends on this meaning.
bool TGPS_Form1::Button5Click()
{
    // A run under way is left alone, along with its hints; the refusal only goes to the log.
    if (Acquiring()) {
        Status.Add(kAcquisitionRunning);
        SyncStatus();
        return false;
    }
    LabelWait->show();
    for (QLabel* l : {LabelCheckSettings, LabelGetGPSTime, LabelTryAgain, LabelOrAuto, LabelTimerSet,
                      LabelCheckStatus, LabelCheckOffset})
        l->hide();
    Label14->setText(kEightBlanks);
    Label15->setText(kEightBlanks);

    if (!cycle_ || !BeginAcquisition(AcquireFor::Window)) {
        SyncStatus();
        return false;
    }
    // The cycle keeps the addresses of GPSNew and GPSFrequency until the run ends, so both must
    // live that long; FormDestroy ends the cycle while they still exist. The callback is never
    // called inside Start, so this method has returned before Button5Ended hears of a started run.
    const bool started =
        cycle_->Start(GPSNew, WaitSeconds, GPSFrequency, [this](const timesync::GpsRunEnd& end) {
            std::string edit1;
            const int result = EndAcquisition(AcquireFor::Window, end.result, end.lastEdgeTicks,
                                              end.timeOfSecond, edit1);
            Button5Ended(result, edit1);
        });
    // A refused Start never calls the callback, so the acquisition that BeginAcquisition opened is
    // closed here with result -1. Button5Ended takes edit1 by reference and so sees the text
    // EndAcquisition put there.
    if (!started) {
        std::string edit1;
        Button5Ended(EndAcquisition(AcquireFor::Window, -1, 0, {}, edit1), edit1);
        return false;
    }
    SyncStatus();
    return true;
}

// The common end of a window acquisition, for runs that finished, were stopped or could not start.
// Only a result of 0 counts as success.
void TGPS_Form1::Button5Ended(int result, const std::string& edit1)
{
    LastAcquisitionResult = result;
    SyncStatus();
    // Read and cleared at each end, before the failure return, so that a later run started by hand
    // cannot inherit the flag and set the clocks.
    const bool autoTick = std::exchange(autoTick_, false);
    if (result != 0) {
        // The lines above still show the last good result: say it is not
        // this acquisition's. "Wait ! " stays only while the auto mode
        // goes on trying.
        const QString marker = " (previous result, the last acquisition failed)";
        // An empty box never held a result and stays empty. The endsWith test keeps a series of
        // failures from adding the marker again each time; the next good result replaces the whole
        // text.
        for (QLineEdit* e : {Edit1, Edit2})
            if (!e->text().isEmpty() && !e->text().endsWith(marker))
                e->setText(e->text() + marker);
        if (!Timer3->isActive()) {
            LabelWait->hide();
            LabelTryAgain->show();
            LabelCheckStatus->show();
        }
        return;
    }

    Edit1->setText(Q(edit1));
    std::string multiLine;
    Edit2->setText(Q(OffsetsText(multiLine)));
    // A result of 0 can still come with a receiver warning. The hints then lead back to another
    // acquisition instead of on to setting the timers.
    const bool warning = GPSNew.HasReceiverWarning() != 0;
    // The hints name the next step for someone working by hand, so they are left out while the
    // auto mode takes that step itself.
    if (!Timer3->isActive()) {
        if (warning) {
            LabelTryAgain->show();
            LabelGetGPSTime->show();
            LabelOrAuto->show();
        } else {
            Label13->show();
            Label11->show();
            LabelGetGPSTime->hide();
            LabelOrAuto->hide();
        }
        LabelCheckStatus->show();
        LabelCheckOffset->show();
    }
    Label15->setText(Q("Sats used: " + std::to_string(CountSatellitesUsed())));
    Label14->setText(warning ? "Receiver Warning" : "Data OK");
    LabelWait->hide();
    // Both conditions count. Stop clears autoTick_ and halts Timer3 before it ends the run, so a
    // run that ends here because of Stop sets no clock even if its result is good. AutoCheck comes
    // last because it works on the finished result and may stop the timer tested above.
    if (autoTick && Timer3->isActive())
        AutoCheck();
}

// The same run as Button5Click, but without its hints, result boxes or LastAcquisitionResult: the
// result and its report go to `ended`. A return of false means `ended` will not be called. It is
// not called either when the window is destroyed during the run, because the cycle then drops its
// callback.
bool TGPS_Form1::StartScriptAcquisition(std::function<void(int result, const std::string& report)> ended)
{
    std::string report;
    if (!cycle_ || !BeginAcquisition(AcquireFor::Script, &report))
        return false;
    const bool started = cycle_->Start(GPSNew, WaitSeconds, GPSFrequency,
                                       [this, ended = std::move(ended)](const timesync::GpsRunEnd& end) {
                                           std::string unused;
                                           std::string why;
                                           const int result =
                                               EndAcquisition(AcquireFor::Script, end.result, end.lastEdgeTicks,
                                                              end.timeOfSecond, unused, &why);
                                           // The list is brought up to date before the caller is
                                           // told, so it already shows the end of the run when
                                           // `ended` executes.
                                           SyncStatus();
                                           if (ended)
                                               ended(result, why);
                                       });
    // Closes what BeginAcquisition opened, as in Button5Click, since no callback will do it.
    if (!started) {
        std::string unused;
        EndAcquisition(AcquireFor::Script, -1, 0, {}, unused);
        return false;
    }
    return true;
}

// Setting the stop flag alone would leave the run until its next look. LookNow takes that look at
// once, so the end callback, and with it Button5Ended, can run inside this call. Without a run
// LookNow does nothing.
void TGPS_Form1::EndAcquisitionNow()
{
    GPSNew.SetStop(1);
    if (cycle_)
        cycle_->LookNow();
}

void TGPS_Form1::Button3Click()
{
    LabelTimerSet->hide();
    // Twice the acquisition's length in milliseconds, so that a run can normally end before the
    // next tick: a WaitSeconds of 20 gives 40000 ms.
    Timer3->setInterval(static_cast<int>(WaitSeconds * 1000.0 * 2));
    // Started before the first try, because Button5Ended takes an active Timer3 as the sign of the
    // auto mode.
    Timer3->start();
    // The timer's own first tick comes only after a whole interval, so the first try is made
    // directly.
    Timer3Timer();
}

// Setting autoTick_ after Button5Click is early enough, because a started run reports its end only
// from the event loop. If a run started by hand is still going, Button5Click returns false and the
// flag stays off, so the end of that run is not taken for an auto one.
void TGPS_Form1::Timer3Timer()
{
    // A failed acquisition leaves the previous GPS clock in place; judging
    // that stale clock could set the clocks from old data. The timer stays
    // on and the next tick tries again; the check comes at the
    // acquisition's end.
    if (Button5Click())
        autoTick_ = true;
}

// Reached only from a successful end of a run that a tick started. A refused check leaves Timer3
// on, and the next tick acquires again.
void TGPS_Form1::AutoCheck()
{
    const timesync::GpsAutoCheck check = CheckAuto();
    if (!check.pass) {
        // The auto mode tries again; the observer sees why each time.
        Status.Add(AutoRefusalText(check));
        SyncStatus();
        return;
    }
    // The first result that passes ends the auto mode, so the clocks are set once and not at each
    // interval.
    Timer3->stop();
    if (setSystemTimer)
        Button1Click();
    // setFrequency only chooses between the two ways of setting this timer; without
    // setTarveloTimer it has no effect here.
    if (setTarveloTimer) {
        if (setFrequency)
            Button10Click();
        else
            Button2Click();
    }
    LabelTimerSet->show();
    for (const std::string& line : AutoSuccessLines(check))
        Status.Add(line);
    SyncStatus();
}

// Ends the auto mode as well as the current run. The timer and autoTick_ must be off before
// EndAcquisitionNow, which can run Button5Ended inside the call: that method would otherwise treat
// the end as an auto one and could go on to AutoCheck.
void TGPS_Form1::Button4Click()
{
    LabelWait->hide();
    Timer3->stop();
    autoTick_ = false;
    if (cycle_ && cycle_->Running())
        EndAcquisitionNow();
    else
        GPSNew.SetStop(1);
}

void TGPS_Form1::Button7Click()
{
    TCommSettingsForm local;
    // The program's shared dialog is used if there is one, otherwise the local one, which lives
    // only for this call.
    TCommSettingsForm& d = CommSettingsForm != nullptr ? *CommSettingsForm : local;
    d.Edit2->setEnabled(false);
    d.SetPPSKind(PPS_Kind);
    d.SetPort(Port);
    d.SetBaud(Baud);
    d.SetWaitSeconds(WaitSeconds);
    d.SetMinutesAheadUT(MinutesAheadUT);
    d.SetAddOffset(AddOffset);
    d.SetMaxOffset(maxOffset);
    d.SetMinSatUsedNumber(minSatUsedNumber);
    d.SetDataMustBeValid(dataMustBeValid);
    d.SetSetSystemTimer(setSystemTimer);
    d.SetSetTarveloTimer(setTarveloTimer);
    d.SetSetFrequency(setFrequency);
    d.SetPortDevicePattern(PortDevicePattern);
    // Each value handed to the dialog above is read back here, and Cancel changes none of them. A
    // new setting needs a line in both lists, or it is lost on the way in or out.
    if (ExecModal(d) == QDialog::Accepted) {
        PPS_Kind = d.GetPPSKind();
        Port = d.GetPort();
        Baud = d.GetBaud();
        WaitSeconds = d.GetWaitSeconds();
        MinutesAheadUT = d.GetMinutesAheadUT();
        AddOffset = d.GetAddOffset();
        maxOffset = d.GetMaxOffset();
        minSatUsedNumber = d.GetMinSatUsedNumber();
        dataMustBeValid = d.GetDataMustBeValid();
        setSystemTimer = d.GetSetSystemTimer();
        setTarveloTimer = d.GetSetTarveloTimer();
        setFrequency = d.GetSetFrequency();
        PortDevicePattern = d.GetPortDevicePattern();
        // Set by OK alone. After Cancel the check hint is hidden below, but FormActivate shows it
        // again at the next activation.
        settingsConfirmed_ = true;
    }
    LabelCheckSettings->hide();
    LabelGetGPSTime->show();
    LabelOrAuto->show();
}

void TGPS_Form1::Button22Click()
{
    TForm_GPS_Algorithm local;
    TForm_GPS_Algorithm& d = Form_GPS_Algorithm != nullptr ? *Form_GPS_Algorithm : local;
    // Needed before each showing: a shared dialog may still display edits from an earlier Cancel.
    // The groups come back whole, and only on OK.
    d.SetGroups(Frequency, Time);
    if (ExecModal(d) == QDialog::Accepted) {
        Frequency = d.FrequencyGroup();
        Time = d.TimeGroup();
    }
}

// Label13 stands for the system clock still to be set and Label11 for the Tarvelo timer. While
// either is showing, the other hints stay; after Button1 alone, for example, Label11 makes this
// return early. Callers must hide their own label first. isHidden() is used because isVisible()
// would also be false for labels of a window that is not on screen.
void TGPS_Form1::ClearResultHintsWhenBothSet()
{
    if (!Label13->isHidden() || !Label11->isHidden())
        return;
    LabelCheckOffset->hide();
    LabelCheckStatus->hide();
    LabelTryAgain->hide();
    Label14->setText(kEightBlanks);
    Label15->setText(kEightBlanks);
}

void TGPS_Form1::Button1Click()
{
    // Without GPS data the system clock is not touched, and the log tells why.
    if (GPSDataReady)
        SetSystemTimerToGPS();
    else
        Status.Add(kNoDataForSystemClock);
    SyncStatus();
    Label13->hide();
    ClearResultHintsWhenBothSet();
}

void TGPS_Form1::Button2Click()
{
    Label11->hide();
    ClearResultHintsWhenBothSet();
    SetTarveloTimerToGPS();
    SyncStatus();
}

void TGPS_Form1::Button10Click()
{
    // The same hint as in Button2Click, because both buttons set the same timer; this one sets its
    // frequency too.
    Label11->hide();
    ClearResultHintsWhenBothSet();
    SetTarveloTimerAndFRQToGPS();
    SyncStatus();
}

void TGPS_Form1::Button6Click()
{
    if (!GPSDataReady) {
        core::ShowMessage("  get GPS Time first ");
        return;
    }
    std::string multiLine;
    // One call gives both forms of the offsets, so the message box, Edit2 and the log all show the
    // same values, even though the last two are written after the box is closed.
    const std::string oneLine = OffsetsText(multiLine);
    core::ShowMessage(TimeText(5) + " \n " + multiLine);
    Edit2->setText(Q(oneLine));
    for (int kind : {1, 2, 3, 6})
        Status.Add(TimeText(kind));
    Status.Add(oneLine);
    SyncStatus();
}

void TGPS_Form1::Button11Click()
{
    core::ShowHelpTopic(this, "help\\tarvl1.chm::/gps1.htm");
}

void TGPS_Form1::Button9Click()
{
    // Only minimized: the window object stays, and a run under way and the auto mode go on.
    // ShowGPSForm brings it back.
    showMinimized();
}

// Log and list are cleared together. If only the log were, it could grow back to the list's length
// before the next SyncStatus, which would then keep the old items as if they were current.
void TGPS_Form1::Button8Click()
{
    Status.Clear();
    ListBox1->clear();
}

void TGPS_Form1::Button12Click()
{
    platform::FileDialogRequest request;
    request.initialFolder = platform::ProgramFolder();
    request.filter = "txt|*.txt";
    request.fileName = "status.txt";
    request.defaultExtension = "txt";
    platform::FileDialogAnswer answer = platform::CurrentNotifier().SaveFile(request);
    if (!answer.ok)
        return;
    // Saves the log itself, not the items of the list, through a copy without the line ends, so
    // the log keeps its lines as received.
    core::StringList shown;
    for (const std::string& line : Status.Lines())
        shown.Add(WithoutLineEnd(line));
    if (!shown.SaveToFile(answer.fileName))
        core::ShowMessage(" Can not write " + answer.fileName + " ");
}

void TGPS_Form1::Button13Click()
{
    std::vector<timesync::CNPSatInfo> satellites;
    GPSNew.GetSatellites(satellites);
    // Satellite i goes to column i + 1, since column 0 has the captions: the first lands in column
    // 1 and the 36th in column 36, the last one. Further satellites are not shown. setItem hands
    // each item to the table, which deletes the one it replaces.
    for (size_t i = 0; i < satellites.size() && i < 36; ++i) {
        const auto column = timesync::SatelliteColumn(satellites[i]);
        for (int r = 0; r < 5; ++r)
            StringGrid1->setItem(r, static_cast<int>(i) + 1, new QTableWidgetItem(Q(column[r])));
    }
}

// Shows what the parser holds at the moment of the click; the page does not follow later sentences
// by itself. The sentence buttons further down work the same way.
void TGPS_Form1::Button14Click()
{
    const timesync::GsaTexts t = timesync::GsaPage(GPSNew.GetParser());
    Edit4->setText(Q(t.Mode));
    Edit5->setText(Q(t.FixType));
    Edit3->setText(Q(t.PrnsUsed));
    Edit6->setText(Q(t.PDOP));
    Edit7->setText(Q(t.HDOP));
    Edit8->setText(Q(t.VDOP));
}

// The four sentence buttons share ListBox2, so each click replaces what the one before had shown.
void TGPS_Form1::ShowLines(const std::vector<std::string>& lines)
{
    ListBox2->clear();
    for (const std::string& line : lines)
        ListBox2->addItem(Q(line));
}

void TGPS_Form1::Button15Click()
{
    ShowLines(timesync::RmcLines(GPSNew.GetParser()));
}

void TGPS_Form1::Button16Click()
{
    ShowLines(timesync::GgaLines(GPSNew.GetParser()));
}

void TGPS_Form1::Button17Click()
{
    ShowLines(timesync::GllLines(GPSNew.GetParser()));
}

void TGPS_Form1::Button19Click()
{
    ShowLines(timesync::ZdaLines(GPSNew.GetParser()));
}

// Does nothing until GPS_Form1 has been set. Attach must come before the window is shown and
// activated, because activation runs FormActivate, which reads the program clock. A repeated call
// takes the new pointers and brings the window to the front, also when it was minimized.
void ShowGPSForm(core::TimeDate* programClock, TSetting* settings)
{
    if (GPS_Form1 == nullptr)
        return;
    GPS_Form1->Attach(programClock, settings);
    GPS_Form1->showNormal();
    GPS_Form1->raise();
    GPS_Form1->activateWindow();
}
