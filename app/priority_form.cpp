/*
 * Builds the priority window and carries its choices to one of two places. The "Set current"
 * buttons pass the chosen name to TPriority at once and then read the level back, while the
 * "Priority for imaging" buttons and the presets only store names and switches in the settings, to
 * be applied by SetImagingPriority. Each showing copies the settings into the check boxes and
 * labels, with Loading keeping the boxes' handlers from writing back. Without a priority object
 * the handlers that need one show a message; without settings the writes are skipped.
 */
#include "app/priority_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/script_host.h"
#include "app/priority.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "platform/counter.h"

namespace {

const char* const kNoPriority = " Intern Error    Priority1==NULL  in TPriorityForm1";
// These must match the names in the tables of app/priority.cpp letter for letter, or TPriority
// refuses the choice. Their order is the order in the combo box, and the first one is selected at
// the start.
const char* const kClassNames[] = {"NORMAL_PRIORITY_CLASS", "IDLE_PRIORITY_CLASS", "HIGH_PRIORITY_CLASS",
                                   "REALTIME_PRIORITY_CLASS"};
const char* const kThreadNames[] = {"THREAD_PRIORITY_IDLE",         "THREAD_PRIORITY_LOWEST",
                                    "THREAD_PRIORITY_BELOW_NORMAL", "THREAD_PRIORITY_NORMAL",
                                    "THREAD_PRIORITY_ABOVE_NORMAL", "THREAD_PRIORITY_HIGHEST",
                                    "THREAD_PRIORITY_TIME_CRITICAL"};

// Latin-1 maps each byte to one character, so text from the settings comes back from Bytes
// unchanged. Characters outside Latin-1 would not survive Bytes.
QString Latin1(const std::string& text) { return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size())); }
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }

// The parent owns the button and deletes it. The object name is what findChild finds it by.
QPushButton* Button(QWidget* parent, const char* name, const char* caption)
{
    auto* b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

QLabel* Label(QWidget* parent, const char* name, const char* text)
{
    auto* l = new QLabel(QString::fromLatin1(text), parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

} // namespace

TPriorityForm1* PriorityForm1 = nullptr;

// Both pointers may be null and are then looked up at each use. The child widgets belong to this
// window, so none is deleted by hand.
TPriorityForm1::TPriorityForm1(TPriority* priority, TSetting* settings, QWidget* parent)
    : QWidget(parent), priority_(priority), settings_(settings)
{
    setObjectName("PriorityForm1");
    setWindowTitle("Priority Form");
    move(27, 24);

    auto* getThread = Button(this, "Button1", "GetThreadPriority");
    auto* getClass = Button(this, "Button2", "Get Priority Class");
    auto* setThread = Button(this, "Button3", "Set current ThreadPriority");
    auto* setClass = Button(this, "Button4", "Set current PriorityClass");
    auto* threadImaging = Button(this, "Button5", "Priority for imaging");
    auto* classImaging = Button(this, "Button6", "Priority for imaging");
    auto* setDefault = Button(this, "Button7", "Set current priority to Default");
    auto* presetDrift = Button(this, "Button8", "drift scan");
    auto* presetFast = Button(this, "Button9", "fast scan");
    auto* presetAccurate = Button(this, "Button10", "fast scan high accuracy");
    auto* hide = Button(this, "Button11", "Hide");
    auto* help = Button(this, "Button12", "Help");
    auto* test = Button(this, "Button13", "test (will last 3 sec. )");
    auto* stop = Button(this, "Button14", "ESC (stop test)");
    test->setVisible(false);
    stop->setVisible(false);
    stop->setShortcut(Qt::Key_Escape);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName("Edit1");
    Edit2 = new QLineEdit(this);
    Edit2->setObjectName("Edit2");
    Edit3 = new QLineEdit(this);
    Edit3->setObjectName("Edit3");
    ComboBox1 = new QComboBox(this);
    ComboBox1->setObjectName("ComboBox1");
    for (const char* name : kClassNames) ComboBox1->addItem(QString::fromLatin1(name));
    ComboBox2 = new QComboBox(this);
    ComboBox2->setObjectName("ComboBox2");
    for (const char* name : kThreadNames) ComboBox2->addItem(QString::fromLatin1(name));
    // The first name added is the idle priority, so normal must be selected explicitly.
    ComboBox2->setCurrentText("THREAD_PRIORITY_NORMAL");
    CheckBox1 = new QCheckBox("Always use this ThreadPriority for imaging:", this);
    CheckBox1->setObjectName("CheckBox1");
    CheckBox2 = new QCheckBox("Always use this PriorityClass for imaging:", this);
    CheckBox2->setObjectName("CheckBox2");
    Label5 = Label(this, "Label5", "");
    Label6 = Label(this, "Label6", "");
    hintThread_[0] = Label(this, "Label1", "press");
    hintThread_[1] = Label(this, "Label2", "or press");
    hintClass_[0] = Label(this, "Label3", "press");
    hintClass_[1] = Label(this, "Label4", "or press");
    // Both hint pairs start hidden and appear once another name is chosen in their combo box.
    // Hidden explicitly, they stay so when the window itself is shown.
    ShowHints(true, false);
    ShowHints(false, false);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    // The rounds and the "break" of the timing test stand with its hidden
    // buttons: shown without them they would be boxes nothing ever fills.
    Edit3->setVisible(false);
    ListBox1->setVisible(false);

    // In rows 0 to 4 the columns 0 and 1 are the thread side and 2 and 3 the class side. The
    // widget numbers do not follow this: Edit2 and ComboBox2 belong to the thread, but so does
    // CheckBox1.
    auto* grid = new QGridLayout;
    grid->addWidget(getThread, 0, 0);
    grid->addWidget(Edit2, 0, 1);
    grid->addWidget(getClass, 0, 2);
    grid->addWidget(Edit1, 0, 3);
    grid->addWidget(ComboBox2, 1, 0, 1, 2);
    grid->addWidget(ComboBox1, 1, 2, 1, 2);
    grid->addWidget(hintThread_[0], 2, 0);
    grid->addWidget(setThread, 2, 1);
    grid->addWidget(hintClass_[0], 2, 2);
    grid->addWidget(setClass, 2, 3);
    grid->addWidget(hintThread_[1], 3, 0);
    grid->addWidget(threadImaging, 3, 1);
    grid->addWidget(hintClass_[1], 3, 2);
    grid->addWidget(classImaging, 3, 3);
    grid->addWidget(CheckBox1, 4, 0);
    grid->addWidget(Label5, 4, 1);
    grid->addWidget(CheckBox2, 4, 2);
    grid->addWidget(Label6, 4, 3);
    grid->addWidget(setDefault, 5, 0, 1, 2);
    grid->addWidget(presetDrift, 6, 0);
    grid->addWidget(presetFast, 6, 1);
    grid->addWidget(presetAccurate, 6, 2);
    grid->addWidget(test, 7, 0);
    grid->addWidget(stop, 7, 1);
    grid->addWidget(Edit3, 7, 2);
    grid->addWidget(ListBox1, 8, 0, 1, 4);
    grid->addWidget(hide, 9, 2);
    grid->addWidget(help, 9, 3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label(this, "Label7", "Only make changes, if necessary. Changes may affect the stability of the system"));
    QLabel* linux = Label(this, "Label8", "On Linux (see README, Priorities): idle = SCHED_IDLE, high = nice -10, realtime = nice -20, "
                                                "time critical = SCHED_FIFO; "
                                                "raising needs root or a raised nice/rtprio limit, a refusal is reported");
    linux->setWordWrap(true);
    layout->addWidget(linux);
    layout->addLayout(grid);

    // The signals are connected last, so filling the combo boxes and selecting the start entry
    // above calls no handler. With this window as context, the connections end when it does.
    connect(getThread, &QPushButton::clicked, this, [this] { GetThreadPriorityClick(); });
    connect(getClass, &QPushButton::clicked, this, [this] { GetPriorityClassClick(); });
    connect(setThread, &QPushButton::clicked, this, [this] { SetThreadPriorityClick(); });
    connect(setClass, &QPushButton::clicked, this, [this] { SetPriorityClassClick(); });
    connect(threadImaging, &QPushButton::clicked, this, [this] { ThreadForImagingClick(); });
    connect(classImaging, &QPushButton::clicked, this, [this] { ClassForImagingClick(); });
    // The toggled signal also comes from setChecked in the code, not just from a user's click,
    // which is why FormActivate needs Loading.
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { UseThreadPriorityClick(); });
    connect(CheckBox2, &QCheckBox::toggled, this, [this] { UsePriorityClassClick(); });
    connect(setDefault, &QPushButton::clicked, this, [this] { SetDefaultClick(); });
    connect(presetDrift, &QPushButton::clicked, this, [this] { PresetDriftScanClick(); });
    connect(presetFast, &QPushButton::clicked, this, [this] { PresetFastScanClick(); });
    connect(presetAccurate, &QPushButton::clicked, this, [this] { PresetFastScanHighAccuracyClick(); });
    connect(test, &QPushButton::clicked, this, [this] { TestClick(); });
    connect(stop, &QPushButton::clicked, this, [this] { StopTestClick(); });
    connect(hide, &QPushButton::clicked, this, [this] { showMinimized(); });
    connect(help, &QPushButton::clicked, this, [this] { core::ShowHelpTopic(this, "help\\tarvl1.chm::/priority.htm"); });
    // This fires only when the text changes; choosing the same name again brings no hints.
    connect(ComboBox2, &QComboBox::currentTextChanged, this, [this] { ShowHints(true, true); });
    connect(ComboBox1, &QComboBox::currentTextChanged, this, [this] { ShowHints(false, true); });
}

// An object given to the constructor wins over the global one. The global is read at each call, so
// it may be set after the window is built.
TPriority* TPriorityForm1::Priority() const { return priority_ != nullptr ? priority_ : Priority1; }
TSetting* TPriorityForm1::Settings() const { return settings_ != nullptr ? settings_ : Sett1; }

void TPriorityForm1::ShowHints(bool threadSide, bool visible)
{
    // The choice between the two arrays works because they have the same type. With different
    // lengths they would turn into pointers and the loop would not compile.
    for (QLabel* hint : threadSide ? hintThread_ : hintClass_) hint->setVisible(visible);
}

// Runs at each showing, so settings changed elsewhere in the meantime are picked up.
void TPriorityForm1::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    FormActivate();
}

void TPriorityForm1::FormActivate()
{
    TSetting* s = Settings();
    if (s == nullptr) return;
    // The setChecked calls below would otherwise run the boxes' handlers, and merely showing the
    // window would write to the settings. Loading must be back at 0 before the user can click, or
    // the clicks would be ignored.
    Loading = 1;
    CheckBox1->setChecked(s->UseThreadPriority);
    CheckBox2->setChecked(s->UsePriorityClass);
    Label5->setText(Latin1(s->ThreadPriority));
    Label6->setText(Latin1(s->PriorityClass));
    Loading = 0;
}

void TPriorityForm1::GetThreadPriorityClick()
{
    TPriority* p = Priority();
    if (p == nullptr) return core::ShowMessage(kNoPriority);
    const int value = p->GetThreadPriority();
    // Shows number and name together: 2 appears as "2 = THREAD_PRIORITY_HIGHEST".
    Edit2->setText(Latin1(core::FormatInt(value) + " = " + TPriority::ThreadPriorityName(value)));
}

void TPriorityForm1::GetPriorityClassClick()
{
    TPriority* p = Priority();
    if (p == nullptr) return core::ShowMessage(kNoPriority);
    const int value = p->GetPriorityClass();
    // A level outside the table appears as "0 = Error".
    Edit1->setText(Latin1(core::FormatInt(value) + " = " + TPriority::PriorityClassName(value)));
}

void TPriorityForm1::SetThreadPriorityClick()
{
    TPriority* p = Priority();
    if (p == nullptr) return core::ShowMessage(kNoPriority);
    ShowHints(true, false);
    if (!p->SetThreadPriorityByName(Bytes(ComboBox2->currentText()))) core::ShowMessage(" Error " + p->LastRefusal());
    // Read back after a refusal too, so the field shows what TPriority reports rather than what
    // was asked for.
    GetThreadPriorityClick();
}

void TPriorityForm1::SetPriorityClassClick()
{
    TPriority* p = Priority();
    if (p == nullptr) return core::ShowMessage(kNoPriority);
    ShowHints(false, false);
    if (!p->SetPriorityClassByName(Bytes(ComboBox1->currentText()))) core::ShowMessage("Error " + p->LastRefusal());
    GetPriorityClassClick();
}

// Changes the settings only, not the current priority. The stored name takes effect in
// SetImagingPriority, and only while UseThreadPriority is on.
void TPriorityForm1::ThreadForImagingClick()
{
    ShowHints(true, false);
    if (TSetting* s = Settings()) s->ThreadPriority = Bytes(ComboBox2->currentText());
    Label5->setText(ComboBox2->currentText());
}

// The counterpart for the class, which takes effect only while UsePriorityClass is on. The label
// follows the combo box even when there are no settings to write to.
void TPriorityForm1::ClassForImagingClick()
{
    ShowHints(false, false);
    if (TSetting* s = Settings()) s->PriorityClass = Bytes(ComboBox1->currentText());
    Label6->setText(ComboBox1->currentText());
}

void TPriorityForm1::UseThreadPriorityClick()
{
    // While FormActivate fills the boxes, a toggle is no choice of the user.
    if (Loading != 0) return;
    if (TSetting* s = Settings()) s->UseThreadPriority = CheckBox1->isChecked();
}

void TPriorityForm1::UsePriorityClassClick()
{
    if (Loading != 0) return;
    if (TSetting* s = Settings()) s->UsePriorityClass = CheckBox2->isChecked();
}

void TPriorityForm1::SetDefaultClick()
{
    TPriority* p = Priority();
    if (p == nullptr) return core::ShowMessage(kNoPriority);
    if (!p->SetDefault()) core::ShowMessage("Error " + p->LastRefusal());
    // Both fields are refreshed even after a failure, because the class may have been restored
    // before the thread priority was refused.
    GetThreadPriorityClick();
    GetPriorityClassClick();
}

// Stores a whole set of imaging choices at once; the current priority and the combo boxes stay as
// they are. The names are not checked here, so a wrong one would be refused only when an image
// asks for it.
void TPriorityForm1::Preset(const char* thread, const char* priorityClass, bool use)
{
    if (TSetting* s = Settings()) {
        s->ThreadPriority = thread;
        s->PriorityClass = priorityClass;
    }
    Label5->setText(QString::fromLatin1(thread));
    Label6->setText(QString::fromLatin1(priorityClass));
    ShowHints(true, false);
    ShowHints(false, false);
    CheckBox1->setChecked(use);
    CheckBox2->setChecked(use);
    // The boxes' handlers write the two Use... keys (also when unchanged).
    UseThreadPriorityClick();
    UsePriorityClassClick();
}

// The names are stored but both switches go off, so SetImagingPriority requests nothing and
// returns 0.
void TPriorityForm1::PresetDriftScanClick() { Preset("THREAD_PRIORITY_NORMAL", "NORMAL_PRIORITY_CLASS", false); }
// With both switches on, SetImagingPriority requests 2 for the thread and 128 for the class, and
// returns 1 if both are accepted.
void TPriorityForm1::PresetFastScanClick() { Preset("THREAD_PRIORITY_HIGHEST", "HIGH_PRIORITY_CLASS", true); }
void TPriorityForm1::PresetFastScanHighAccuracyClick()
{
    Preset("THREAD_PRIORITY_TIME_CRITICAL", "REALTIME_PRIORITY_CLASS", true);
}

// Counts how many rounds of fixed floating-point work fit into three seconds. It runs in the
// window's own thread, so the window responds only between rounds.
void TPriorityForm1::TestClick()
{
    // A stop from an earlier run leaves this at 1, which would end the new run after its first
    // round.
    StopTest = 0;
    Edit3->clear();
    // The test turns the event loop for seconds: no script line runs
    // inside it.
    const core::HandlerTurnsLoop noLines;
    platform::Counter& counter = platform::CurrentCounter();
    const std::int64_t start = counter.Ticks();
    // The end is in the counter's own ticks: at 1000000 ticks per second it lies 3000000 after the
    // start.
    const std::int64_t end = start + 3 * counter.TicksPerSecond();
    double rounds = 0;
    // The range bounds the test as well: from 1.1 in steps of 0.123 it allows 8123 rounds, so a
    // machine that does them in under three seconds ends early.
    for (double c = 1.1; c < 1000.2; c += 0.123) {
        volatile double sink = 0;
        // Each round makes 2942 passes. The volatile target keeps the compiler from dropping the
        // work as unused.
        for (double m = 0; m < 1000.1; m += 0.34) sink = std::fmod(m * m * m, 1001.3);
        (void)sink;  // the work is the point, not its result
        rounds += 1;
        // The click on the stop button is delivered here and sets StopTest, so a stop waits for
        // the current round at most.
        QCoreApplication::processEvents();
        // The round is counted before this check, so a run reports at least 1.
        if (StopTest != 0 || counter.Ticks() >= end) break;
    }
    if (StopTest != 0) Edit3->setText("break");
    // A stopped run adds its count as well, and the rows of earlier runs stay for comparison.
    ListBox1->addItem(Latin1(core::FormatFixed(rounds, 15, 1)));
}
