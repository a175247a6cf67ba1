/*
 * Runs the SNTP tool window: it builds the tabbed pages, keeps the settings, and drives time
 * requests through a client object that reports back through hooks. A request reaches GetTime from
 * a button, a timer or an image line; it may dial first, then hands over to the client, and
 * CycleEnded follows up with a waiting line, hanging up, exiting and callbacks. The flags
 * dialWait_ and DialState, the slot waitingLine_ and the client's own running state decide whether
 * a request starts, waits or is turned away. Settings flow from file to members to controls at
 * creation and back to the file at destruction, with guards that keep loading from looking like
 * user input. Offset records go to two append files that stay open between records.
 */
#include "timesync/sntp_form.h"

#include <optional>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <unistd.h>

#include <cmath>
#include <functional>
#include <utility>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/whole_file.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "timesync/sntp_udp_qt.h"

// The constructor does not set this pointer. The destructor clears it when it still names the form
// being destroyed, so a newer form is left in place.
TSNTPForm1* SNTPForm1 = nullptr;

namespace {

// Text crosses between Qt and std::string as Latin-1, one byte per character in both directions.
// The explicit size keeps embedded zero bytes; characters outside Latin-1 do not survive S.
QString Q(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QString& s) { return s.toLatin1().toStdString(); }

// Puts exactly one slash between the parts when the folder ends in none or one: "/a" and "/a/"
// both give "/a/offset.txt". An empty folder gives the bare name, which is then relative to the
// working directory.
std::string Joined(const std::string& folder, const std::string& name)
{
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The integer of an edit, `fallback` when it is none.
int IntegerOf(const QLineEdit* edit, int fallback)
{
    return core::TextToIntDef(S(edit->text().trimmed()), fallback);
}

// Appends a line and drops the oldest beyond `keep`.
void AddBounded(QListWidget* list, const QString& text, int keep)
{
    // takeItem hands the row to the caller without freeing it, hence the delete in the loop. With
    // keep at 3 and rows a, b, c, adding d removes a.
    list->addItem(text);
    while (list->count() > keep) delete list->takeItem(0);
}

void Colour(QLineEdit* edit, const char* colour)
{
    edit->setStyleSheet(QString("background-color: %1;").arg(colour));
}

// The minutes of a "minutes ahead" edit (1234 stands for no number): none,
// and the edit red, when it holds none.
std::optional<int> MinutesOf(QLineEdit* edit)
{
    const int value = IntegerOf(edit, 1234);
    Colour(edit, value == 1234 ? "red" : "white");
    if (value == 1234) return std::nullopt;
    return value;
}

// A widget of kind W with its caption or text, named for scripts and tests.
template <class W>
W* Named(QWidget* parent, const char* name, const char* text)
{
    // W needs a constructor taking text and parent, in that order. The parent owns the widget, so
    // callers keep plain pointers and delete nothing.
    auto* w = new W(text, parent);
    w->setObjectName(name);
    return w;
}

// Pointers to the instantiations of Named, so that the page builders can write Box(page, name,
// text) instead of spelling out the template argument.
constexpr auto* Box = &Named<QCheckBox>;
constexpr auto* Button = &Named<QPushButton>;
constexpr auto* Edit = &Named<QLineEdit>;
constexpr auto* Label = &Named<QLabel>;

} // namespace

// ---- creation ---------------------------------------------------------------------

TSNTPForm1::TSNTPForm1(QWidget* parent, core::TimeDate* clock, const std::string& programFolder,
                       timesync::SntpEndpointFactory factory)
    : QWidget(parent),
      clock_(clock ? clock : core::MainTimeDate),
      folder_(programFolder.empty() ? platform::ProgramFolder() : programFolder)
{
    setObjectName("SNTPForm1");
    setWindowTitle("SNTP");
    resize(604, 477);

    // The timers come before the pages and the settings, because the box handlers and
    // SettingsToControls start and stop them. The form is their parent and frees them.
    for (QTimer** t : {&Timer2, &Timer3, &Timer4, &Timer6, &Timer7}) {
        *t = new QTimer(this);
    }
    Timer2->setObjectName("Timer2");
    Timer3->setObjectName("Timer3");
    Timer4->setObjectName("Timer4");
    Timer6->setObjectName("Timer6");
    Timer7->setObjectName("Timer7");
    // Timer3, Timer4 and Timer6 have a fixed delay of 1.5 s and their handlers stop them, so they
    // act as single shots. Timer2 and Timer7 get their intervals from CallEverySec and SecToDail
    // when they are used.
    Timer3->setInterval(1500);
    Timer4->setInterval(1500);
    Timer6->setInterval(1500);

    // The cycle and its hooks: the window is the SNTP core's face.
    timer5_ = std::make_unique<timesync::SntpTimer5>();
    timesync::SntpHooks hooks;
    hooks.ShowStatus = [this](const std::string& t) { ShowStatus(t); };
    hooks.CompareLine = [this](const std::string& t) { AddBounded(CompareList, Q(t), kListLines); };
    hooks.Beep = [] { QApplication::beep(); };
    hooks.WriteOffsetRecord = [this](long double key, long double offset) { WriteOffsetRecord(key, offset); };
    hooks.WriteLineRecord = [this](int line, long double offset) { WriteLineRecord(line, offset); };
    hooks.SetupCheckDone = [this] {
        FillServerList();
        EnableTopServers();
    };
    hooks.Trace = [this](const std::string&) { Trace("Timer5Timer"); };
    hooks.CycleEnded = [this] { CycleEnded(); };
    // Attach must see the hooks before they are moved into the client below; after that move the
    // local object is spent.
    timer5_->Attach(hooks);
    if (!clock_) clock_ = core::MainTimeDate;
    client_ = std::make_unique<timesync::TSNTPClient>(
        *clock_, platform::CurrentSystemClock(), folder_,
        factory ? std::move(factory) : timesync::QtEndpointFactory(), std::move(hooks));
    // The cycle timer holds a plain pointer to the client, so the destructor detaches it before
    // the client is freed.
    timer5_->SetClient(client_.get());
    timer5_->Timer().setObjectName("Timer5");
    // Dialling and hanging up are this window's (Timer7, Timer6); the
    // cycle never dials by itself.
    client_->ConnectA = 0;
    client_->HangUpA = 0;

    auto* outer = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName("PageControl1");
    outer->addWidget(PageControl1);
    // There is a single server list for two pages. It is created under the form and MoveServerList
    // hangs it into the host of the page being shown, so selection and ticks are the same on both.
    CheckListBox1 = new QListWidget(this);
    CheckListBox1->setObjectName("CheckListBox1");
    CheckListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    CheckListBox1->setContextMenuPolicy(Qt::ActionsContextMenu);
    // The order of these calls fixes the tab indexes. Get Time must stay at 0, PageChange treats 0
    // and 1 as the pages that hold the server list, and the saved PanelNr is such an index too, so
    // reordering the pages changes the meaning of stored settings.
    BuildGetTimePage();
    BuildServersPage();
    BuildSettingsPage();
    BuildDetailsPage();
    BuildTestPage();
    BuildListPage("Status", StatusList, "StatusList");
    BuildListPage("Results", ResultsList, "ResultsList");
    BuildListPage("Compare", CompareList, "CompareList");
    {
        auto* page = new QWidget;
        auto* l = new QVBoxLayout(page);
        auto* help = Button(page, "HelpButton2", "Help");
        l->addWidget(help);
        l->addStretch();
        connect(help, &QPushButton::clicked, this,
                [this] { core::ShowHelpTopic(this, "help\\tarvl1.chm::/sntp1.htm"); });
        PageControl1->addTab(page, "Help");
    }
    BuildTarveloPage();
    auto* hide = Button(this, "HideButton", "Hide");
    outer->addWidget(hide);
    connect(hide, &QPushButton::clicked, this, [this] { showMinimized(); });
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    StatusBar1->setSizeGripEnabled(false);
    const int widths[3] = {220, 200, 200};
    for (int i = 0; i < 3; ++i) {
        StatusPanels[i] = new QLabel(StatusBar1);
        StatusPanels[i]->setObjectName(QString("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar1->addWidget(StatusPanels[i]);
    }
    outer->addWidget(StatusBar1);

    // Connected once all pages exist, so the currentChanged that the first addTab sends does not
    // reach PageChange with a half-built window. MoveServerList(0) below places the list instead.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this](int i) { PageChange(i); });
    connect(CheckListBox1, &QListWidget::itemChanged, this,
            [this](QListWidgetItem* item) { CheckListItemChanged(item); });
    connect(CheckListBox1, &QListWidget::itemClicked, this, [this] { CheckListBox1Click(); });
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    connect(Timer3, &QTimer::timeout, this, [this] { Timer3Timer(); });
    connect(Timer4, &QTimer::timeout, this, [this] { Timer4Timer(); });
    connect(Timer6, &QTimer::timeout, this, [this] { Timer6Timer(); });
    connect(Timer7, &QTimer::timeout, this, [this] { Timer7Timer(); });
    // Must come before SettingsToControls, whose setChecked calls are meant to reach these
    // handlers, and after the pages are built, since it needs the boxes.
    ConnectSettingsBoxes();

    // FormCreate.
    LocationLabel->setText(Q(Servers().LocationText()));
    FillServerList();
    MoveServerList(0);
    SettingsFileName = Joined(folder_, "setsntp/Settings1.ini");
    // ReadSettings fills members and client fields; SettingsToControls then shows them and acts on
    // them by starting Timer2 or opening the endpoint. Swapping the two would display and apply
    // the values from before the file was read.
    ReadSettings(SettingsFileName);
    SettingsToControls();
    OffsetFileName = DefaultOffsetFileName();
    // The first call waits for Timer3, so it runs from the event loop 1.5 s later and not inside
    // the constructor.
    if (CallAtStart) Timer3->start();
}

TSNTPForm1::~TSNTPForm1()
{
    // FormDestroy: the timers first, so nothing starts a cycle meanwhile.
    for (QTimer* t : {Timer2, Timer3, Timer4, Timer6, Timer7}) t->stop();
    // Timer5 belongs to timer5_ and is not among the form's own timers above, so it is stopped
    // separately.
    timer5_->Timer().stop();
    // Closing can report a write error through ShowStatus. That works here because the child
    // widgets still exist: they are deleted by the base class destructor, after this body.
    CloseOffsetFile();
    CloseLineOffsetFile();
    // The current tab is read just before saving, because PageChange does not keep PanelNr up to
    // date.
    PanelNr = PageControl1->currentIndex();
    // WriteSettings reads most values out of the client, so it has to run while client_ is still
    // there. Its result is not looked at here.
    WriteSettings(SettingsFileName);
    client_->FreeUDP();
    // Detach first, then free: otherwise the cycle timer would be left holding a pointer to a
    // destroyed client.
    timer5_->SetClient(nullptr);
    client_.reset();  // the server list saves itself
    if (SNTPForm1 == this) SNTPForm1 = nullptr;
}

std::string TSNTPForm1::DefaultOffsetFileName() const { return Joined(folder_, "offset.txt"); }

// The list pointer comes in by reference, so the call sets the form's member (StatusList,
// ResultsList or CompareList). The caption serves both as tab title and as the key that picks the
// buttons.
void TSNTPForm1::BuildListPage(const char* caption, QListWidget*& list, const char* name)
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    list = new QListWidget(page);
    list->setObjectName(name);
    l->addWidget(list);
    // Wrapped in std::string to compare the characters; == between two const char pointers would
    // compare addresses.
    if (std::string(caption) == "Status") {
        auto* save = Button(page, "SaveStatusButton", "Save");
        l->addWidget(save);
        connect(save, &QPushButton::clicked, this, [this] { SaveStatusClick(); });
    } else if (std::string(caption) == "Results") {
        auto* view = Button(page, "ViewResultsButton", "View Results");
        auto* calc = Button(page, "CalcOffsetButton", "Calc offset");
        l->addWidget(view);
        l->addWidget(calc);
        connect(view, &QPushButton::clicked, this, [this] { ViewResultsClick(); });
        connect(calc, &QPushButton::clicked, this, [this] { CalcOffsetClick(); });
    } else if (std::string(caption) == "Compare") {
        l->addWidget(Button(page, "SaveCompareButton", "save"));  // does nothing, as ever
    }
    PageControl1->addTab(page, caption);
}

void TSNTPForm1::BuildGetTimePage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    auto* getTime = Button(page, "GetTimeButton", "Get Time");
    SetTimerBox = Box(page, "SetTimerBox", "Set Timer");
    CalibrateFrqBox = Box(page, "CalibrateFrqBox", "Calibrate Intern Timer");
    ActiveBox = Box(page, "ActiveBox", "SNTP is Active ");
    CallEveryBox = Box(page, "CallEveryBox", "call server every sec:");
    CallEverySecEdit = Edit(page, "CallEverySecEdit", "600");
    auto* connectButton = Button(page, "ConnectButton", "Connect");
    auto* hangUp = Button(page, "HangUpButton", "Hang up");
    auto* setup = Button(page, "SetupButton", "Setup:");
    auto* location = Button(page, "SetLocationButton", "Set your location:");
    LocationLabel = Label(page, "LocationLabel", "");
    auto* help = Button(page, "HelpButton1", "Help");
    WaitLabel = Label(page, "WaitLabel", " Wait !");
    WaitLabel->hide();
    // r counts grid rows. Passing r and then r++ puts two widgets side by side, as with
    // CallEveryBox and its edit in row 4; r++ alone gives a widget a row of its own.
    int r = 0;
    grid->addWidget(getTime, r, 0);
    grid->addWidget(WaitLabel, r++, 1);
    grid->addWidget(SetTimerBox, r++, 0);
    grid->addWidget(CalibrateFrqBox, r++, 0);
    grid->addWidget(ActiveBox, r++, 0);
    grid->addWidget(CallEveryBox, r, 0);
    grid->addWidget(CallEverySecEdit, r++, 1);
    grid->addWidget(connectButton, r, 0);
    grid->addWidget(hangUp, r++, 1);
    grid->addWidget(setup, r++, 0);
    grid->addWidget(location, r, 0);
    grid->addWidget(LocationLabel, r++, 1);
    grid->addWidget(help, r++, 0);
    // The host gets an empty layout at once because MoveServerList adds the list through
    // host->layout().
    serverHosts_[0] = new QWidget(page);
    new QVBoxLayout(serverHosts_[0]);
    // Here r equals the number of rows used, 9, so the server list's host takes column 2 over the
    // full height of the page. Widgets added below this line would not be covered by the span.
    grid->addWidget(serverHosts_[0], 0, 2, r, 1);
    connect(getTime, &QPushButton::clicked, this, [this] { GetTimeClick(); });
    connect(connectButton, &QPushButton::clicked, this, [this] { ConnectClick(); });
    connect(hangUp, &QPushButton::clicked, this, [this] { HangUpClick(); });
    connect(setup, &QPushButton::clicked, this, [this] { SetupClick(); });
    connect(location, &QPushButton::clicked, this, [this] { SetLocationClick(); });
    connect(help, &QPushButton::clicked, this, [this] { HelpGetTimeClick(); });
    connect(CallEverySecEdit, &QLineEdit::textChanged, this, [this] { CallEverySecChange(); });
    PageControl1->addTab(page, "Get Time");
}

void TSNTPForm1::BuildSettingsPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    InternMinutesEdit = Edit(page, "InternMinutesEdit", "0");
    SystemMinutesEdit = Edit(page, "SystemMinutesEdit", "0");
    UseRDTSCBox = Box(page, "UseRDTSCBox", "Use intern Timer (clock cycle counter)");
    WriteOffsetFileBox = Box(page, "WriteOffsetFileBox", "write offset file");
    CallAtStartBox = Box(page, "CallAtStartBox", "call servers at program start");
    ExitAfterCallingBox = Box(page, "ExitAfterCallingBox", "Exit after calling servers ");
    // Hidden from the user, yet the box still takes part in loading: SettingsToControls sets it
    // from ExitAfterCalling, which is read from and saved to the settings file.
    ExitAfterCallingBox->hide();
    ActAsServerBox = Box(page, "ActAsServerBox", "Act as a time server ");
    ConnectABox = Box(page, "ConnectABox", "Connect automatically");
    HangUpABox = Box(page, "HangUpABox", "Hang up automatically");
    SecToDailEdit = Edit(page, "SecToDailEdit", "10");
    SecToDailLabel = Label(page, "SecToDailLabel", "10");
    VersionEdit = Edit(page, "VersionEdit", "4");
    ServerPortEdit = Edit(page, "ServerPortEdit", "123");
    int r = 0;
    grid->addWidget(new QLabel("minutes ahead UT (intern Timer)", page), r, 0);
    grid->addWidget(InternMinutesEdit, r++, 1);
    grid->addWidget(new QLabel("minutes ahead UT (System Timer)", page), r, 0);
    grid->addWidget(SystemMinutesEdit, r++, 1);
    for (QCheckBox* b : {UseRDTSCBox, WriteOffsetFileBox, CallAtStartBox, ExitAfterCallingBox,
                         ActAsServerBox, ConnectABox, HangUpABox})
        grid->addWidget(b, r++, 0, 1, 2);
    grid->addWidget(new QLabel("Seconds needed to dail ", page), r, 0);
    grid->addWidget(SecToDailLabel, r++, 1);
    grid->addWidget(SecToDailEdit, r++, 0);
    grid->addWidget(new QLabel("SNTP version number", page), r, 0);
    grid->addWidget(VersionEdit, r++, 1);
    grid->addWidget(new QLabel("Time server port", page), r, 0);
    grid->addWidget(ServerPortEdit, r++, 1);
    grid->setRowStretch(r, 1);
    connect(InternMinutesEdit, &QLineEdit::textChanged, this, [this] { InternMinutesChange(); });
    connect(SystemMinutesEdit, &QLineEdit::textChanged, this, [this] { SystemMinutesChange(); });
    connect(SecToDailEdit, &QLineEdit::textChanged, this, [this] { SecToDailChange(); });
    connect(ServerPortEdit, &QLineEdit::textChanged, this, [this] { ServerPortChange(); });
    // The version goes to the client as typed, without a check here. ReadSettings and
    // WriteSettings do not carry it, so the edit starts at "4" in every new form.
    connect(VersionEdit, &QLineEdit::textChanged, this,
            [this] { client_->VersionText = S(VersionEdit->text()); });
    PageControl1->addTab(page, "Settings");
}

void TSNTPForm1::BuildTarveloPage()
{
    auto* page = new QWidget;
    auto* l = new QVBoxLayout(page);
    TarveloSetTimerBox = Box(page, "TarveloSetTimerBox", "Set Timer at the start of an image");
    TarveloCalibrateTimerBox =
        Box(page, "TarveloCalibrateTimerBox", "Calibrate timer (start of the next image)");
    TarveloWriteOffsetFileBox = Box(page, "TarveloWriteOffsetFileBox", "Write Offset File ");
    AtLineEdit = Edit(page, "AtLineEdit", "10000");
    AtLineLabel = Label(page, "AtLineLabel", "10000");
    for (QWidget* w : std::initializer_list<QWidget*>{TarveloSetTimerBox, TarveloCalibrateTimerBox,
                                                      TarveloWriteOffsetFileBox})
        l->addWidget(w);
    l->addWidget(new QLabel("when line % x == 0", page));
    l->addWidget(AtLineEdit);
    l->addWidget(AtLineLabel);
    l->addStretch();
    connect(AtLineEdit, &QLineEdit::textChanged, this, [this] { AtLineChange(); });
    PageControl1->addTab(page, "Tarvelo");
}

// Each settings box sets its member; "call server every sec:" runs Timer2
// with it and "SNTP is Active " keeps the endpoint.
void TSNTPForm1::ConnectSettingsBoxes()
{
    // The settings are ints, so bind turns the box's bool into 1 or 0 before handing it to the
    // setter.
    auto bind = [this](QCheckBox* box, auto apply) {
        connect(box, &QCheckBox::toggled, this, [apply](bool on) { apply(on ? 1 : 0); });
    };
    // Capturing this local reference by reference binds the lambdas to the client object itself,
    // so they stay valid after the function returns. They do require that client_ is not replaced
    // while the boxes can still toggle.
    timesync::TSNTPClient& c = *client_;
    bind(UseRDTSCBox, [&c](int v) { c.UseRDTSC = v; });
    bind(SetTimerBox, [&c](int v) { c.SetTimerI = v; });
    bind(CalibrateFrqBox, [&c](int v) { c.CalibrateFrq = v; });
    bind(WriteOffsetFileBox, [&c](int v) { c.WriteOffsetFile = v; });
    // Ticked, it serves at once: the port opens on the endpoint, which
    // "SNTP is Active " keeps open between cycles.
    bind(ActAsServerBox, [this, &c](int v) {
        c.SetActAsServer(v);
        if (v && !EditGuard && !c.NMUDP1Active) ActiveBox->setChecked(true);
    });
    bind(TarveloSetTimerBox, [&c](int v) { c.TarveloSetTimer = v; });
    bind(TarveloCalibrateTimerBox, [&c](int v) { c.TarveloCalibrateTimer = v; });
    bind(TarveloWriteOffsetFileBox, [&c](int v) { c.TarveloWriteOffsetFile = v; });
    bind(CallAtStartBox, [this](int v) { CallAtStart = v; });
    bind(ExitAfterCallingBox, [this](int v) { ExitAfterCalling = v; });
    bind(ConnectABox, [this](int v) { ConnectA = v; });
    bind(HangUpABox, [this](int v) { HangUpA = v; });
    // Ticking the box starts the periodic calls with the first one a full period away. The period
    // is in seconds and the timer in milliseconds: 600 gives 600000, and zero or less is raised to
    // 1 s.
    bind(CallEveryBox, [this](int v) {
        CallEvery = v;
        if (v)
            Timer2->start(std::max(1, CallEverySec) * 1000);
        else
            Timer2->stop();
    });
    bind(ActiveBox, [this](int v) {
        // LoadingGuard is set while SettingsToControls ticks this box from the stored value. It
        // then opens the endpoint itself if there is none, so the handler must not do so as well.
        if (LoadingGuard) return;
        client_->NMUDP1Active = v;
        if (v)
            client_->CreateUDP();
        else
            client_->FreeUDP();
    });
}

// ---- settings ---------------------------------------------------------------------

void TSNTPForm1::ReadSettings(const std::string& fileName)
{
    // Fills members and client fields without touching a widget. The opposite direction is
    // WriteSettings, so a new setting needs a line in both, or it is lost at the next save.
    timesync::TSntpSettings s;
    s.Read(fileName);
    timesync::TSNTPClient& c = *client_;
    c.UseRDTSC = s.UseRDTSC;
    PanelNr = s.PanelNr;
    c.CalibrateFrq = s.CalibrateFrq;
    c.SetTimerI = s.SetTimerI;
    CallEvery = s.CallEvery;
    CallEverySec = s.CallEverySec;
    c.WriteOffsetFile = s.WriteOffsetFile;
    CallAtStart = s.CallAtStart;
    ExitAfterCalling = s.ExitAfterCalling;
    c.ActAsServer = s.ActAsServer;
    ConnectA = s.ConnectA;
    HangUpA = s.HangUpA;
    c.SecToDail = s.SecToDail;
    c.NMUDP1Active = s.NMUDP1Active;
    c.TarveloSetTimer = s.TarveloSetTimer;
    c.TarveloCalibrateTimer = s.TarveloCalibrateTimer;
    c.TarveloWriteOffsetFile = s.TarveloWriteOffsetFile;
    c.TarveloWriteOffsetFileAtLine = s.TarveloWriteOffsetFileAtLine;
    c.ServerPort = static_cast<std::uint16_t>(s.ServerPort);
    // The file holds milliseconds and the client seconds: 1500 becomes 1.5.
    c.MaxRoundTrip = s.MaxRoundTripMs / 1000.0L;
    DialUp.DialCommand = s.DialCommand;
    DialUp.HangUpCommand = s.HangUpCommand;
}

bool TSNTPForm1::WriteSettings(const std::string& fileName)
{
    timesync::TSntpSettings s;
    const timesync::TSNTPClient& c = *client_;
    s.UseRDTSC = c.UseRDTSC;
    s.PanelNr = PanelNr;
    s.CalibrateFrq = c.CalibrateFrq;
    s.SetTimerI = c.SetTimerI;
    s.CallEvery = CallEvery;
    s.CallEverySec = CallEverySec;
    s.WriteOffsetFile = c.WriteOffsetFile;
    s.CallAtStart = CallAtStart;
    s.ExitAfterCalling = ExitAfterCalling;
    s.ActAsServer = c.ActAsServer;
    s.ConnectA = ConnectA;
    s.HangUpA = HangUpA;
    s.SecToDail = c.SecToDail;
    s.NMUDP1Active = c.NMUDP1Active;
    s.TarveloSetTimer = c.TarveloSetTimer;
    s.TarveloCalibrateTimer = c.TarveloCalibrateTimer;
    s.TarveloWriteOffsetFile = c.TarveloWriteOffsetFile;
    s.TarveloWriteOffsetFileAtLine = c.TarveloWriteOffsetFileAtLine;
    s.ServerPort = c.ServerPort;
    // Rounded and not cut off, because a value such as 0.29 s may be held slightly below its
    // decimal value and would come back as 289 ms after truncation.
    s.MaxRoundTripMs = static_cast<int>(std::lround(c.MaxRoundTrip * 1000));
    s.DialCommand = DialUp.DialCommand;
    s.HangUpCommand = DialUp.HangUpCommand;
    return s.Write(fileName);
}

void TSNTPForm1::SettingsToControls()
{
    timesync::TSNTPClient& c = *client_;
    // setText and setChecked send the same signals as a user's edit. With EditGuard set, the
    // handlers for the period, the minutes and the port return at once, so loading does not write
    // back to the clock or the port. It must be cleared again on the way out.
    EditGuard = 1;
    UseRDTSCBox->setChecked(c.UseRDTSC != 0);
    // A stored page number outside the existing tabs, negative or too large, leaves the current
    // tab as it is.
    if (PanelNr >= 0 && PanelNr < PageControl1->count()) {
        // The list moves only onto the pages it belongs on.
        const QSignalBlocker quiet(PageControl1);
        PageControl1->setCurrentIndex(PanelNr);
        if (PanelNr == 0 || PanelNr == 1) MoveServerList(PanelNr);
    }
    CalibrateFrqBox->setChecked(c.CalibrateFrq != 0);
    SetTimerBox->setChecked(c.SetTimerI != 0);
    WriteOffsetFileBox->setChecked(c.WriteOffsetFile != 0);
    CallEverySecEdit->setText(QString::number(CallEverySec));
    // setChecked runs the box's handler, which reduces CallEvery to 0 or 1. Keeping the loaded
    // number aside preserves it: a stored 2 would otherwise be saved back as 1.
    const int callEvery = CallEvery;
    CallEveryBox->setChecked(callEvery != 0);
    CallEvery = callEvery;
    // Set explicitly because toggled fires on a change of state. If the box already had the right
    // state its handler did not run, and Timer2 would miss a new period.
    if (CallEvery)
        Timer2->start(std::max(1, CallEverySec) * 1000);
    else
        Timer2->stop();
    CallAtStartBox->setChecked(CallAtStart != 0);
    ExitAfterCallingBox->setChecked(ExitAfterCalling != 0);
    ActAsServerBox->setChecked(c.ActAsServer != 0);
    ConnectABox->setChecked(ConnectA != 0);
    HangUpABox->setChecked(HangUpA != 0);
    // The handler of this edit does not look at EditGuard, so it runs here and stores the same
    // number back into the client.
    SecToDailEdit->setText(QString::number(c.SecToDail));
    SecToDailLabel->setText(QString::number(c.SecToDail));
    ServerPortEdit->setText(QString::number(c.ServerPort));
    LoadingGuard = 1;
    ActiveBox->setChecked(c.NMUDP1Active != 0);
    LoadingGuard = 0;
    // HasUDP keeps an endpoint that is already open from being created a second time.
    if (c.NMUDP1Active && !c.HasUDP()) c.CreateUDP();
    // Serving as loaded, and saying why it cannot when it cannot.
    c.SetActAsServer(c.ActAsServer);
    if (clock_) {
        // The offset from UT is shown in one of the two edits and the other gets 0. With the clock
        // at UT, the system timer's value is shown with its sign turned: -60 from the clock reads
        // as 60. Otherwise the clock's own minutes ahead of UT are shown. The casts drop a
        // fraction of a minute.
        if (clock_->GetIsAtUT()) {
            InternMinutesEdit->setText("0");
            SystemMinutesEdit->setText(
                QString::number(static_cast<long long>(-clock_->GetMinutesAheadSystemTimer())));
        } else {
            InternMinutesEdit->setText(
                QString::number(static_cast<long long>(clock_->GetMinutesAheadUT())));
            SystemMinutesEdit->setText("0");
        }
    }
    TarveloSetTimerBox->setChecked(c.TarveloSetTimer != 0);
    TarveloCalibrateTimerBox->setChecked(c.TarveloCalibrateTimer != 0);
    TarveloWriteOffsetFileBox->setChecked(c.TarveloWriteOffsetFile != 0);
    AtLineEdit->setText(QString::number(c.TarveloWriteOffsetFileAtLine));
    AtLineLabel->setText(QString::number(c.TarveloWriteOffsetFileAtLine));
    EditGuard = 0;
}

void TSNTPForm1::CallEverySecChange()
{
    if (EditGuard) return;
    // 7634 marks text that is no number. Red means no number, yellow a period below 4 s, which is
    // still accepted: "3" turns the edit yellow and a running Timer2 goes on at 3000 ms.
    CallEverySec = IntegerOf(CallEverySecEdit, 7634);
    if (CallEverySec == 7634)
        Colour(CallEverySecEdit, "red");
    else if (CallEverySec < 4)
        Colour(CallEverySecEdit, "yellow");
    else
        Colour(CallEverySecEdit, "white");
    // A zero or negative period would spin: Timer2 waits at least 1 s.
    if (Timer2->isActive()) Timer2->start(std::max(1, CallEverySec) * 1000);
}

void TSNTPForm1::InternMinutesChange()
{
    if (EditGuard) return;
    const std::optional<int> minutes = MinutesOf(InternMinutesEdit);
    if (!minutes) return;
    // The number takes effect on the clock at once, and the client gets it as text. Text without a
    // number has returned above, so both keep their last good value.
    if (clock_) clock_->SetMinutesAheadUT(*minutes);
    client_->InternMinutesText = std::to_string(*minutes);
}

void TSNTPForm1::SystemMinutesChange()
{
    if (EditGuard) return;
    const std::optional<int> minutes = MinutesOf(SystemMinutesEdit);
    if (!minutes) return;
    // Unlike the intern minutes, this value does not go to the clock; it is kept in the form and
    // passed to the client as text.
    SystemMinutes = *minutes;
    client_->SystemMinutesText = std::to_string(*minutes);
}

void TSNTPForm1::SecToDailChange()
{
    // Text that is no number counts as 10 s. Negative numbers are stored as they are and raised to
    // 0 when GetTime sets Timer7.
    client_->SecToDail = IntegerOf(SecToDailEdit, 10);
    SecToDailLabel->setText(QString::number(client_->SecToDail));
}

void TSNTPForm1::ServerPortChange()
{
    if (EditGuard) return;
    // The fallback 0 lies outside the valid range, so "abc" and "0" fail the same test as "70000":
    // the edit turns red and the client keeps its former port. The check also makes the cast to 16
    // bits exact.
    const int port = IntegerOf(ServerPortEdit, 0);
    const bool ok = port >= 1 && port <= 65535;
    Colour(ServerPortEdit, ok ? "white" : "red");
    if (ok) client_->SetServerPort(static_cast<std::uint16_t>(port));
}

void TSNTPForm1::AtLineChange()
{
    client_->SetWriteOffsetFileAtLineText(S(AtLineEdit->text().trimmed()));
    // The label shows what the client holds after taking the text, which tells the user which
    // number is in force while typing.
    AtLineLabel->setText(QString::number(client_->TarveloWriteOffsetFileAtLine));
}

void TSNTPForm1::FormActivate()
{
    if (!clock_) return;
    // Without the guard: the edits' handlers apply the values again.
    InternMinutesEdit->setText(QString::number(static_cast<long long>(clock_->GetMinutesAheadUT())));
    SystemMinutesEdit->setText(
        QString::number(static_cast<long long>(-clock_->GetMinutesAheadSystemTimer())));
}

bool TSNTPForm1::event(QEvent* e)
{
    // The edits are refreshed before the base class handles the event, and the event is still
    // passed on so that normal activation goes ahead.
    if (e->type() == QEvent::WindowActivate) FormActivate();
    return QWidget::event(e);
}

// Closing does not save the settings; the destructor does that.
void TSNTPForm1::closeEvent(QCloseEvent* e)
{
    // A tool window: closing hides it; the program frees it at its end.
    e->accept();
}

// ---- pages ------------------------------------------------------------------------

void TSNTPForm1::MoveServerList(int page)
{
    // page must be 0 or 1. Adding the list to the other host's layout also makes that host its
    // parent and takes it off the former page. Nothing happens when the host is missing or already
    // holds the list.
    QWidget* host = serverHosts_[page];
    if (!host || CheckListBox1->parentWidget() == host) return;
    host->layout()->addWidget(CheckListBox1);
    // Qt hides a widget when its parent changes, so it has to be shown again.
    CheckListBox1->show();
}

void TSNTPForm1::PageChange(int index)
{
    if (index == 0 || index == 1) MoveServerList(index);
}

// ---- status -----------------------------------------------------------------------

void TSNTPForm1::ShowStatus(const std::string& text)
{
    // Shifted from the last panel to the first, so no text is overwritten before it is copied: A,
    // B, C with a new D becomes D, A, B, and C remains in StatusList alone.
    StatusPanels[2]->setText(StatusPanels[1]->text());
    StatusPanels[1]->setText(StatusPanels[0]->text());
    StatusPanels[0]->setText(Q(text));
    AddBounded(StatusList, Q(text), kListLines);
}

// Overwrites the newest message in both places without shifting the panels, so repeated updates
// take up one line. With an empty list the text is added as a first line.
void TSNTPForm1::ReplaceStatus(const std::string& text)
{
    StatusPanels[0]->setText(Q(text));
    if (StatusList->count() > 0)
        StatusList->item(StatusList->count() - 1)->setText(Q(text));
    else
        AddBounded(StatusList, Q(text), kListLines);
}

// index must be 0, 1 or 2; it is not checked.
std::string TSNTPForm1::StatusPanel(int index) const { return S(StatusPanels[index]->text()); }

void TSNTPForm1::SaveStatusClick()
{
    platform::FileDialogRequest r;
    r.initialFolder = Joined(folder_, "setsntp/");
    r.defaultExtension = "txt";
    r.filter = "*.txt|*.txt";
    const auto answer = platform::CurrentNotifier().SaveFile(r);
    if (!answer.ok) return;
    // The lines are put together in memory and written in one go, each ended by CR LF. A failed
    // write shows up as a new status line, which is not part of the text just built.
    std::string text;
    for (int i = 0; i < StatusList->count(); ++i) text += S(StatusList->item(i)->text()) + "\r\n";
    if (!core::WriteFileWhole(answer.fileName, text)) ShowStatus("Can not write " + answer.fileName);
}

void TSNTPForm1::HelpGetTimeClick()
{
    core::ShowMessage(" First press \"Setup\" and follow the instructions \n"
                      " then press \"GetTime\" to call timer servers and set the clock \n"
                      " \"Set Timer\" should be checked \n");
}

// ---- cycle, timers and dial-up ----------------------------------------------------

void TSNTPForm1::Trace(const char* handler)
{
    core::AddTimerTrace(std::string("TSNTPForm1::") + handler + "(TObject *Sender)",
                        clock_ ? clock_->GetTimeStringHundredths() : "");
}

// The common entry for the button, the timers and image lines. With automatic dialling and no line
// up, it sets dialWait_, dials and waits on Timer7, whose handler calls GetTime again. If the dial
// worked, DialState is 1 and the client starts; if not, the same path dials once more. exchange
// empties waitingLine_ as it is handed over, so CycleEnded does not run that line's cycle a second
// time.
void TSNTPForm1::GetTime()
{
    // A request while a cycle runs or a dial wait is pending would skip the
    // awaited server: it starts nothing and says so.
    if (client_->CycleRunning() || dialWait_) {
        ShowStatus("GetTime: a cycle is running, nothing started");
        return;
    }
    // DialState is 1 after a successful dial, -1 after a successful hang-up and 0 after either has
    // failed. Anything but 1 leads to a dial here.
    if (ConnectA && DialState != 1) {
        // Set before dialling, so that requests arriving while the command runs are turned away by
        // the test above.
        dialWait_ = true;
        // SecToDail is in seconds: 10 waits 10000 ms, a negative value 0 ms.
        Timer7->setInterval(std::max(0, client_->SecToDail) * 1000);
        // SecToDail after the dial has ended, whatever it came to.
        AutoConnect([this] {
            if (dialWait_)
                Timer7->start();
        });
        return;
    }
    // A line's cycle that waited goes with the first cycle that starts.
    client_->GetTime(std::exchange(waitingLine_, nullptr));
}

// One line's cycle can wait at a time. When idle it is stored and GetTime takes it along at once,
// or after dialling. When busy it stays in the slot until CycleEnded or the end of the dial wait
// picks it up; a second one in that time is refused with a status line.
void TSNTPForm1::GetTimeAtLine(std::function<int()> readingLine)
{
    const bool busy = client_->CycleRunning() || dialWait_;
    if (busy && waitingLine_) {
        ShowStatus("GetTime: a line's cycle waits already, nothing added");
        return;
    }
    waitingLine_ = std::move(readingLine);
    if (busy) {
        ShowStatus("GetTime: the line's cycle goes after the running one");
        return;
    }
    GetTime();
}

// Gives 1 when nothing is under way or pending: no dial wait, no waiting line and a client that is
// done. Asking the client alone would miss a request that is still dialling.
int TSNTPForm1::Done() const { return !dialWait_ && !waitingLine_ && client_->Done() ? 1 : 0; }

void TSNTPForm1::SetLineNumber(int line)
{
    LineNumber = line;
}

void TSNTPForm1::GetTimeClick()
{
    GetTime();
    // Tested after the call because a cycle may already have ended inside GetTime. CycleEnded
    // would then have hidden the label before it was shown, and it would stay up.
    if (!Done()) WaitLabel->show();
}

void TSNTPForm1::CycleEnded()
{
    WaitLabel->hide();
    // The line's cycle that waited for this one goes right after it (not
    // from inside the ending cycle).
    if (waitingLine_ && !dialWait_)
        QTimer::singleShot(0, this, [this] {
            // Tested again because the event loop runs in between: a callback below or a timer may
            // have started a cycle or a dial by now, and that one takes the waiting line with it.
            // With the form as context, the shot is dropped if the form is destroyed first.
            if (waitingLine_ && !client_->CycleRunning() && !dialWait_) GetTime();
        });
    // The hang-up comes 1.5 s after the cycle through Timer6. A cycle that ends sooner starts the
    // wait again, and a line already hung up (-1) is left alone.
    if (HangUpA && DialState != -1) Timer6->start();
    // "Exit after calling servers": the program ends 1.5 s after a cycle
    // (the time to see its result), but never from the calls of an image,
    // which would end the acquisition in the middle of it.
    if (ExitAfterCalling && !client_->ImageCalls() && !Timer4->isActive()) {
        ShowStatus("Exit after calling servers");
        Timer4->start();
    }
    // Those told may start the next cycle: the list is emptied first.
    for (auto& told : std::exchange(toldAtCycleEnd_, {}))
        told();
}

void TSNTPForm1::WhenCycleEnded(std::function<void()> told)
{
    // Each callback is told once. One that registers again while being told lands in the fresh
    // list and hears of the next cycle's end.
    toldAtCycleEnd_.push_back(std::move(told));
}

void TSNTPForm1::Timer2Timer()
{
    Trace("Timer2Timer");
    // A tick that falls into a running cycle or a dial wait is not queued: GetTime reports it, and
    // the next tick tries again.
    GetTime();
}

void TSNTPForm1::Timer3Timer()
{
    Trace("Timer3Timer");
    // QTimer repeats until stopped; without this the start-up call would come again every 1.5 s.
    Timer3->stop();
    GetTime();
}

void TSNTPForm1::Timer4Timer()
{
    Trace("Timer4Timer");
    Timer4->stop();
    // An owner can set Terminate to end the program its own way; without it the Qt application
    // quits.
    if (Terminate)
        Terminate();
    else
        QApplication::quit();
}

void TSNTPForm1::Timer6Timer()
{
    Trace("Timer6Timer");
    // AutoHangUp looks at HangUpA and DialState again, since either may have changed during the
    // delay.
    AutoHangUp();
    Timer6->stop();
}

void TSNTPForm1::Timer7Timer()
{
    Trace("Timer7Timer");
    Timer7->stop();
    // Cleared before GetTime, which would otherwise see its own dial wait and refuse to start.
    dialWait_ = false;
    // Once the program ends nothing is dialled again, nor a cycle started.
    if (core::SessionEnding())
        return;
    // Dialled: the cycle goes; not dialled: dial again after SecToDail.
    GetTime();
}

// The dial and hang-up commands run beside the event loop; their ends
// set DialState and say what happened.
void TSNTPForm1::Dial(const std::string& done, std::function<void()> then)
{
    // The answer arrives later, when the form may be gone. QPointer turns null once the form is
    // destroyed, and the test on it comes before any member is used. This also covers callbacks
    // passed as then, which capture the form as a plain pointer.
    QPointer<TSNTPForm1> form(this);
    DialUp.Dial([form, done, then = std::move(then)](bool dialled, const std::string& why) {
        if (!form)
            return;
        // A failure puts its reason in the status first and the text done after it; then runs in
        // both cases, so a caller waiting on it is released even when the dial failed.
        form->DialState = dialled ? 1 : 0;
        if (!dialled) form->ShowStatus("Dial failed: " + why);
        form->ShowStatus(done);
        if (then) then();
    });
}

void TSNTPForm1::HangUp(const std::string& done)
{
    QPointer<TSNTPForm1> form(this);
    DialUp.HangUp([form, done](bool hungUp, const std::string& why) {
        if (!form)
            return;
        // A failed hang-up gives 0 and not the former 1. The next AutoHangUp therefore tries
        // again, and with automatic dialling the next GetTime dials anew.
        form->DialState = hungUp ? -1 : 0;
        if (!hungUp) form->ShowStatus("Hang up failed: " + why);
        form->ShowStatus(done);
    });
}

void TSNTPForm1::AutoConnect(std::function<void()> then)
{
    // Built before dialling, so the message names the line at which the dial was asked for, even
    // if LineNumber moves on meanwhile.
    const std::string done = "Auto Connect Line:" + std::to_string(LineNumber);
    if (ConnectA && DialState != 1) {
        Dial(done, std::move(then));
        return;
    }
    ShowStatus(done);
    // With no dial needed, then runs before this function returns; otherwise it runs when the dial
    // command ends. Callers must cope with both.
    if (then) then();
}

void TSNTPForm1::AutoHangUp()
{
    if (HangUpA && DialState != -1) {
        HangUp("Auto Hang up");
        return;
    }
    ShowStatus("Auto Hang up");
}

// No follow-up is passed: connecting by hand sets DialState but starts no cycle. A later GetTime
// finds the line up and skips dialling.
void TSNTPForm1::ConnectClick() { Dial("Connect by User", {}); }

void TSNTPForm1::HangUpClick() { HangUp(" Hang up by user "); }

// ---- offset file ------------------------------------------------------------------

namespace {

// Appends one record to `file`, opening `name` first when needed; a status
// text (and false) when it cannot.
bool AppendRecord(std::FILE*& file, const std::string& name, const std::string& record,
                  const std::function<void(const std::string&)>& status)
{
    if (!file) {
        // Only a regular file: a FIFO under the name never holds the window.
        const int fd = name.empty() ? -1 : core::OpenOwnFileToAppend(name);
        // On success the stream owns the descriptor and fclose closes both. If fdopen fails the
        // descriptor is still ours and is closed below, or it would leak.
        file = fd >= 0 ? ::fdopen(fd, "ab") : nullptr;
        if (fd >= 0 && !file) ::close(fd);
        // file stays null after a failure, so the next record tries to open the file again.
        if (!file) {
            status("Can not open the offset file " + name);
            return false;
        }
    }
    const std::string line = record + "\r\n";
    // Flushed at once: the record is there even when the program stops.
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size() || std::fflush(file) != 0) {
        status("Can not write the offset file " + name);
        return false;
    }
    return true;
}

void CloseRecords(std::FILE*& file, const std::string& name, const std::function<void(const std::string&)>& status)
{
    // Nothing to do when no record opened the file. fclose can still fail while writing out data,
    // hence the status; the stream is gone in either case, so the pointer is cleared regardless.
    if (!file) return;
    if (std::fclose(file) != 0) status("Can not write the offset file " + name);
    file = nullptr;
}

} // namespace

bool TSNTPForm1::WriteOffsetRecord(long double key, long double offset)
{
    // The file stays open between records, so a new OffsetFileName takes effect after
    // CloseOffsetFile has run. The name is kept on closing, and a later record reopens the file
    // and appends.
    return AppendRecord(offsetFile_, OffsetFileName, timesync::OffsetRecordText(key, offset),
                        [this](const std::string& t) { ShowStatus(t); });
}

void TSNTPForm1::CloseOffsetFile()
{
    CloseRecords(offsetFile_, OffsetFileName, [this](const std::string& t) { ShowStatus(t); });
}

bool TSNTPForm1::WriteLineRecord(int line, long double offset)
{
    // Line records have no default file, unlike the offset file: without a name set for an image
    // the record is refused and the status names the line.
    if (LineOffsetFileName.empty()) {
        ShowStatus("No offset record written: no image takes the record of line " + std::to_string(line));
        return false;
    }
    return AppendRecord(lineOffsetFile_, LineOffsetFileName, timesync::OffsetRecordText(line, offset),
                        [this](const std::string& t) { ShowStatus(t); });
}

void TSNTPForm1::CloseLineOffsetFile()
{
    CloseRecords(lineOffsetFile_, LineOffsetFileName, [this](const std::string& t) { ShowStatus(t); });
    // Cleared after closing, because CloseRecords puts the name in its error message. From here on
    // line records are refused until a new name is set, so none end up in the previous image's
    // file.
    LineOffsetFileName.clear();
}
