// The SNTP window: its settings and pages, the cycle it drives (answered by
// an endpoint of this test, no network), timers, dial-up through a script
// that records its calls, the offset file, the server list and the
// diagnostic pages. Screenshots of every page go to
// build/test-output/sntp_form/.
#include "timesync/sntp_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <map>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "timesync/ntp_packet.h"

namespace {

// Answers a request to "127.0.0.1:<port>" when the port is in `answering`
// with the server clock `offset` s ahead; other hosts cannot be resolved.
struct Responder {
    long double offset = 0.25L;
    // SendTo only looks at whether a port is present as a key, so the mapped bool has no effect: a
    // port entered with false is silent too.
    std::map<std::uint16_t, bool> silent;
    // Counts every SendTo call, including those that end in an invalid host, so silent servers are
    // part of the totals the tests check.
    int requests = 0;
    // In days, as TimestampToTDateTime gives it; a difference of two such values times 86400 is in
    // seconds.
    long double lastT1 = 0;               // the last request's Transmit time
    std::vector<std::uint8_t> served;     // the last answer to a client
};

// Stands in for the socket. SendTo does not call the client back directly but queues the outcome
// with a zero timer, so a cycle goes on once the event loop turns. It holds plain references: the
// client and the Responder must outlive it, and the client must also outlive callbacks still
// queued.
class FakeEndpoint final : public timesync::SntpEndpoint {
public:
    FakeEndpoint(timesync::TSNTPClient& client, Responder& r) : client_(client), r_(r) {}
    bool SendTo(const std::string& host, std::uint16_t port, const std::vector<std::uint8_t>& bytes) override
    {
        ++r_.requests;
        // The queued lambdas copy this pointer, so they depend on the client alone and not on the
        // endpoint or on this call's locals.
        timesync::TSNTPClient* client = &client_;
        if (host != "127.0.0.1" || r_.silent.count(port)) {
            QTimer::singleShot(0, [client] { client->NMUDP1InvalidHost(); });
            return true;
        }
        timesync::TNTP1 reply;
        reply.FromBytes(bytes.data(), bytes.size());
        // Must come before SetTransmitTimestamp below, which overwrites the field that still holds
        // the client's sending time.
        reply.CopyTransmitToOriginate();
        const long double t1 = timesync::TNTP1::TimestampToTDateTime(reply.OriginateSec, reply.OriginateFrac);
        r_.lastT1 = t1;
        // The offset is in seconds and the stamps are in days, hence the 86400. Receive and
        // Transmit get the same value, as if the server took no time to answer, so the measured
        // round trip is only the way there and back.
        reply.SetReceiveTimestamp(t1 + r_.offset / 86400);
        reply.SetTransmitTimestamp(t1 + r_.offset / 86400);
        // In NTP, mode 4 marks a server's answer and leap indicator 0 means no leap second
        // warning. The stratum 2 set here is read back by the details test.
        reply.SetMode(4);
        reply.SetStratum(2);
        reply.SetLI(0);
        const std::vector<std::uint8_t> answer = reply.ToBytes();
        // The answer reaches the machine at once, as on loopback, and keeps
        // that receive time (the kernel's, for a real socket) however late
        // the event loop hands it over.
        timespec received{};
        clock_gettime(CLOCK_REALTIME, &received);
        // The client hears first that its request went out and then that the answer came. Both
        // happen in one callback, so no other event can fall between them.
        QTimer::singleShot(0, [client, port, answer, received] {
            client->NMUDP1DataSend("127.0.0.1", port);
            client->NMUDP1DataReceived(answer.data(), answer.size(), "127.0.0.1", port, &received);
        });
        return true;
    }
    // Takes the answers the client gives when it acts as a server. They are kept for the test to
    // decode and nothing is sent.
    bool Reply(const std::string&, std::uint16_t, const std::vector<std::uint8_t>& bytes) override
    {
        r_.served = bytes;
        return true;
    }

private:
    timesync::TSNTPClient& client_;
    Responder& r_;
};

// Turns the event loop for at least ms milliseconds. It does not sleep between rounds, so queued
// zero timers and due QTimers run promptly.
void Pump(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Each test gets its own folder, clock, recorders and responder, and opens the window itself with
// Open, after Settings if it needs an ini file. The members are declared in dependency order: each
// recorder before the scope built on it, the counter before the clock that uses it, and the window
// last.
class SntpFormTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // QApplication keeps a reference to argc and the pointer to argv, so these must live as
        // long as it does; locals without static would be gone when this function returns.
        static int argc = 1;
        static char name[] = "sntp_form_test";
        static char* argv[] = {name, nullptr};
        // Qt allows one application object per process. It is made on first need and not deleted,
        // so it outlasts the windows of the tests.
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    SntpFormTest() : notifierScope(notifier), shellScope(shell)
    {
        // A global shared by the whole process, so it is set to a known value before each test.
        core::InterpreterActive = 0;
        // Paths are built by plain concatenation, as in folder + "setsntp", so the folder string
        // has to end with a slash.
        folder = test_support::FreshOutputFolder("sntp_form_cases/" + test_support::CurrentTestName());
        std::filesystem::create_directories(folder + "setsntp");
        clock = std::make_unique<core::TimeDate>(counter, platform::CurrentSystemClock());
        // 1'000'000'000 counts per second means that one count is taken as one nanosecond.
        clock->SetFrequencyCPU(1'000'000'000);
        clock->InitFromSystemTimer();
    }
    // The window goes first, while the clock it points to, the responder its endpoint refers to
    // and the folder it writes its settings into still exist.
    ~SntpFormTest() override { form.reset(); }

    // Must run before Open, as the window takes its settings from this file when it is made.
    // Calling it again replaces the whole file.
    void Settings(const std::string& lines)
    {
        test_support::WriteBytes(folder + "setsntp/Settings1.ini", "[SomeSettings]\r\n" + lines);
    }
    void Open()
    {
        // The window calls this factory with its own client, which ties the endpoint to that
        // client while the responder stays with the fixture and can be read after the window is
        // gone. Assigning here builds the new window before the old one is destroyed, so tests
        // that open several reset form first.
        form = std::make_unique<TSNTPForm1>(nullptr, clock.get(), folder, [this](timesync::TSNTPClient& c) {
            return std::make_unique<FakeEndpoint>(c, responder);
        });
    }
    void AddServers(int n, int firstPort = 1000)
    {
        for (int i = 0; i < n; ++i) {
            form->Servers().Add("127.0.0.1:" + std::to_string(firstPort + i), "DE", "BY", "Town", 1, 4, 1,
                                1, 48, 11 + i);
        }
        form->FillServerList();
    }
    // Runs cycles until done (bounded).
    void Cycle()
    {
        // GetTime only starts the cycle; the answers arrive through the event loop, which
        // therefore has to be turned until Done.
        form->GetTime();
        QElapsedTimer t;
        t.start();
        while (!form->Done() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        // A fatal assertion in a helper leaves the helper only. The calling test runs on, with the
        // failure recorded.
        ASSERT_TRUE(form->Done());
    }
    // A script that appends its first argument to calls.txt and exits
    // with `status`.
    std::string Recorder(const std::string& name, int status)
    {
        // Returns only the path. The caller appends the argument to be recorded, as in
        // Recorder("dial.sh", 1) + " dial", which makes each run add the line "dial". The status
        // decides whether the window sees the command succeed (0) or fail.
        const std::string path = folder + name;
        test_support::WriteBytes(path, "#!/bin/sh\necho \"$1\" >> '" + folder + "calls.txt'\nexit " +
                                           std::to_string(status) + "\n");
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }
    // The dial and hang-up scripts append to the same file, so its lines show the order in which
    // they ran as well as how often.
    std::string Calls() { return test_support::ReadBytes(folder + "calls.txt"); }
    // The dial or hang-up command runs beside the event loop: turns it
    // until the command has ended (a generous bound).
    void UntilDialEnded()
    {
        QElapsedTimer t;
        t.start();
        while (form->DialUp.Running() && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 5);
        ASSERT_FALSE(form->DialUp.Running());
    }
    // Copies the texts, so a list taken before an action can be compared with the list after it.
    std::vector<std::string> ListLines(QListWidget* list)
    {
        std::vector<std::string> out;
        for (int i = 0; i < list->count(); ++i) out.push_back(list->item(i)->text().toStdString());
        return out;
    }
    int CheckedCount()
    {
        int n = 0;
        for (int i = 0; i < form->CheckListBox1->count(); ++i)
            n += form->CheckListBox1->item(i)->checkState() == Qt::Checked;
        return n;
    }
    // The list box sits in a container and the container on the page, hence two steps up. The
    // result changes when the window moves the list to another page.
    QWidget* ListPage() { return form->CheckListBox1->parentWidget()->parentWidget(); }

    std::string folder;
    platform::MonotonicRawCounter counter;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    platform::RecordingShell shell;
    platform::ScopedShell shellScope;
    std::unique_ptr<core::TimeDate> clock;
    Responder responder;
    // Empty until Open is called; the tests with a virtual clock leave it so and make a local
    // window instead.
    std::unique_ptr<TSNTPForm1> form;
};

// ---- settings, pages, timers ------------------------------------------------------

TEST_F(SntpFormTest, SettingsShowInTheControlsAndTheListMovesOnlyOntoItsPages)
{
    // Page 20 does not exist among the ten pages and falls back to page 0, as a missing entry
    // does. The list belongs on pages 0 and 1: with page 7 shown it stays on page 0.
    const struct {
        const char* panel;
        int page;
        int listPage;
    } cases[] = {{"PanelNr=7\r\n", 7, 0}, {"PanelNr=1\r\n", 1, 1}, {"PanelNr=20\r\n", 0, 0}, {"", 0, 0}};
    for (const auto& c : cases) {
        // A closing window writes its settings back, so the old one must be gone before Settings
        // writes the next file. Otherwise its PanelNr would replace the one under test.
        form.reset();
        Settings(c.panel);
        Open();
        EXPECT_EQ(form->PageControl1->currentIndex(), c.page) << c.panel;
        EXPECT_EQ(ListPage(), form->PageControl1->widget(c.listPage)) << c.panel;
    }
    EXPECT_EQ(form->PageControl1->tabText(7), "Compare");
    EXPECT_EQ(form->PageControl1->count(), 10);
    EXPECT_EQ(form->windowTitle(), "SNTP");
    // The defaults reach the controls.
    EXPECT_EQ(form->CallEverySecEdit->text(), "600");
    EXPECT_TRUE(form->WriteOffsetFileBox->isChecked());
    EXPECT_EQ(form->SecToDailLabel->text(), "10");
    EXPECT_EQ(form->AtLineLabel->text(), "10000");
    EXPECT_FALSE(form->Timer2->isActive());
    // Changing the page at run time moves the list in the same way as a PanelNr read at the start.
    form->PageControl1->setCurrentIndex(1);
    EXPECT_EQ(ListPage(), form->PageControl1->widget(1));
}

TEST_F(SntpFormTest, TheSecondsEditColoursAndDrivesTimer2)
{
    Settings("CallEvery=1\r\nCallEverySec=30\r\n");
    Open();
    EXPECT_TRUE(form->Timer2->isActive());
    EXPECT_EQ(form->Timer2->interval(), 30000);
    // A low value such as 3 is only marked yellow: it is still taken, and the timer runs at 3000
    // ms.
    form->CallEverySecEdit->setText("3");
    EXPECT_TRUE(form->CallEverySecEdit->styleSheet().contains("yellow"));
    EXPECT_EQ(form->Timer2->interval(), 3000);
    form->CallEverySecEdit->setText("x");
    EXPECT_TRUE(form->CallEverySecEdit->styleSheet().contains("red"));
    // Text that is not a number does not keep the last good value (3 here); the setting becomes
    // 7634.
    EXPECT_EQ(form->CallEverySec, 7634);
    form->CallEverySecEdit->setText("60");
    EXPECT_TRUE(form->CallEverySecEdit->styleSheet().contains("white"));
    form->CallEveryBox->setChecked(false);
    EXPECT_FALSE(form->Timer2->isActive());
    // Timer2 starts a cycle when it fires.
    AddServers(1);
    // Calls the handler directly, as the timer was just stopped and its interval would be a
    // minute. The pump afterwards lets the queued answer arrive.
    form->Timer2Timer();
    Pump(50);
    EXPECT_EQ(responder.requests, 1);
}

TEST_F(SntpFormTest, SettingsAreWrittenBackAtTheEndWithThePageShown)
{
    Settings("SecToDail=25\r\nServerPort=12300\r\n");
    Open();
    form->PageControl1->setCurrentIndex(5);
    form->TarveloSetTimerBox->setChecked(true);
    // Closing the window is what writes the file, including the page shown and the box just
    // checked.
    form.reset();
    // Reads the file through a fresh settings object, so the values checked come from the disk.
    // SecToDail and ServerPort were not touched in the window and must survive the round trip.
    timesync::TSntpSettings s;
    s.Read(folder + "setsntp/Settings1.ini");
    EXPECT_EQ(s.PanelNr, 5);
    EXPECT_EQ(s.SecToDail, 25);
    EXPECT_EQ(s.ServerPort, 12300);
    EXPECT_EQ(s.TarveloSetTimer, 1);
    const std::string text = test_support::ReadBytes(folder + "setsntp/Settings1.ini");
    // The position of the keys in the file is checked as well, so writing them in another order
    // fails here.
    EXPECT_LT(text.find("UseRDTSC="), text.find("PanelNr="));
    EXPECT_LT(text.find("NMUDP1Active="), text.find("TarveloSetTimer="));
}

// The third case has the exit setting on, but its cycle runs between SaveCallFlags and
// RestoreCallFlags, which marks it as called for an image; the program must then go on.
TEST_F(SntpFormTest, ExitAfterCallingEndsTheProgramAfterACycleButNotAfterAnImagesCall)
{
    const struct {
        int exitAfterCalling;
        bool imageCalls;
        int terminations;
    } cases[] = {{1, false, 1}, {0, false, 0}, {1, true, 0}};
    for (const auto& c : cases) {
        form.reset();
        Settings("ExitAfterCalling=" + std::to_string(c.exitAfterCalling) + "\r\n");
        Open();
        int terminated = 0;
        // Replaces what the window does to end the program by a counter, so that the test process
        // keeps running.
        form->Terminate = [&terminated] { ++terminated; };
        EXPECT_EQ(form->ExitAfterCallingBox->isChecked(), c.exitAfterCalling != 0);
        AddServers(1);
        if (c.imageCalls) form->Client().SaveCallFlags();
        Cycle();
        EXPECT_EQ(form->Timer4->isActive(), c.terminations == 1) << c.exitAfterCalling << c.imageCalls;
        const std::vector<std::string> status = ListLines(form->StatusList);
        EXPECT_EQ(std::count(status.begin(), status.end(), "Exit after calling servers"), c.terminations);
        // Timer4: 1.5 s (a busy machine may fire it late).
        QElapsedTimer waited;
        // With no termination expected the loop below is not entered, and the check of Timer4
        // above has already shown that none is on its way.
        waited.start();
        while (terminated < c.terminations && waited.elapsed() < 30000) Pump(20);
        Pump(300);
        EXPECT_EQ(terminated, c.terminations) << c.exitAfterCalling << c.imageCalls;
        // A repeating timer would still be active after its first shot, so this shows that Timer4
        // fires once.
        EXPECT_FALSE(form->Timer4->isActive());
        if (c.imageCalls) form->Client().RestoreCallFlags();
    }
}

// The program clock's Julian day and the system clock are both read in UT:
// the minutes edits move the program clock's display (and with it its UT,
// as the clock keeps the shown time), never the stamps a second time.
TEST_F(SntpFormTest, TimeStampsAreUTWhateverTheMinutesEditsSay)
{
    Open();
    AddServers(1);
    // The system clock in the day count of the stamps, where 25569 is the day of Unix time 0:
    // 43200 s after it gives 25569.5.
    const auto systemUT = [] {
        const timespec t = platform::CurrentSystemClock().Now();
        return 25569.0L + (static_cast<long double>(t.tv_sec) + t.tv_nsec / 1e9L) / 86400.0L;
    };
    // Brings the Julian day to the same day count. Unix time 0 is Julian day 2440587.5, and
    // 2440587.5 - 2415018.5 = 25569, the constant used above.
    const auto programUT = [this] { return clock->GetJulianDay() - 2415018.5L; };
    const struct {
        int useRdtsc;
        const char* intern;
        const char* system;
    } cases[] = {{0, "60", "-120"}, {1, "60", "-120"}, {0, "-300", "0"}, {1, "0", "45"}};
    // The shifts are whole minutes and the tolerance is 1 s. If a 60 minute edit reached the
    // stamps a second time, the difference would be 3600 s.
    for (const auto& c : cases) {
        const std::string name = std::to_string(c.useRdtsc) + " " + c.intern + " " + c.system;
        form->UseRDTSCBox->setChecked(c.useRdtsc != 0);
        form->InternMinutesEdit->setText(c.intern);
        form->SystemMinutesEdit->setText(c.system);
        // Reads the chosen clock anew at each use, so each comparison is made against the time of
        // the check and not the time the case began.
        const auto expected = [&] { return c.useRdtsc ? programUT() : systemUT(); };
        Cycle();
        EXPECT_NEAR(static_cast<double>((responder.lastT1 - expected()) * 86400), 0, 1.0) << name;
        EXPECT_NEAR(static_cast<double>(form->Client().Offset), 0.25, 0.01) << name;

        // Served: a client's request is answered with the same clock.
        form->ActAsServerBox->setChecked(true);
        form->Client().CreateUDP();
        timesync::TNTP1 request;
        // Builds what an NTP client sends: mode 3 is a client's request. The Transmit time comes
        // from the clock under test.
        request.SetVN(4);
        request.SetMode(3);
        request.SetTransmitTimestamp(expected());
        const std::vector<std::uint8_t> bytes = request.ToBytes();
        // Emptied so that the answer served in the previous case cannot pass for this one's.
        responder.served.clear();
        // Hands the packet straight to the receive handler. The answer is expected in served on
        // return, through the endpoint's Reply, without turning the event loop.
        form->Client().NMUDP1DataReceived(bytes.data(), bytes.size(), "127.0.0.1", 40123);
        ASSERT_FALSE(responder.served.empty()) << name;
        timesync::TNTP1 answer;
        answer.FromBytes(responder.served.data(), responder.served.size());
        for (const long double t :
             {timesync::TNTP1::TimestampToTDateTime(answer.ReceiveSec, answer.ReceiveFrac),
              timesync::TNTP1::TimestampToTDateTime(answer.TransmitSec, answer.TransmitFrac)})
            EXPECT_NEAR(static_cast<double>((t - expected()) * 86400), 0, 1.0) << name;
        form->ActAsServerBox->setChecked(false);
    }
}

// ---- cycles and the offset file ---------------------------------------------------

TEST_F(SntpFormTest, TwoCyclesAppendTwoRecordsAndTheCompareList)
{
    Open();
    AddServers(1);
    // The answer comes back whenever the event loop gets to it (late on a
    // busy machine); the server's clock is 0.25 s ahead and it answers at
    // once, so each offset measured is 0.25 s less half its round trip.
    long double offsets[2];
    for (long double& offset : offsets) {
        Cycle();
        offset = form->Client().Offset;
        // With T2 = T3 = T1 + 0.25 and the answer received d seconds after T1, the NTP formula
        // gives an offset of 0.25 - d/2 and a round trip of d. For d = 0.010 that is 0.245 + 0.005
        // = 0.25, so the sum does not depend on how slow the machine is.
        EXPECT_NEAR(static_cast<double>(offset + form->Client().RoundTrip / 2), 0.25, 1e-4);
        EXPECT_GE(form->Client().RoundTrip, 0);
    }
    const std::string text = test_support::ReadBytes(folder + "offset.txt");
    ASSERT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
    // "<Julian day, 6 decimals>=<offset>" CR LF, twice.
    const auto eq = text.find('=');
    ASSERT_NE(eq, std::string::npos);
    // Six decimals put the point seven places before the equals sign, as in ".123456=".
    EXPECT_EQ(text.find('.'), eq - 7) << text;
    EXPECT_NEAR(std::stod(text.substr(eq + 1)), static_cast<double>(offsets[0]), 1e-6) << text;
    // The first line feed must directly follow a carriage return. If there were no CR LF at all,
    // npos + 1 would wrap to 0 and the check would fail.
    EXPECT_EQ(text.find("\n"), text.find("\r\n") + 1);
    EXPECT_EQ(form->CompareList->count(), 2);
    EXPECT_FALSE(form->WaitLabel->isVisible());
}

TEST_F(SntpFormTest, AnOffsetFileThatCannotBeOpenedIsAStatusText)
{
    Open();
    // The folders in this path do not exist, so the file cannot be created. The failure shows as a
    // false result and a status text.
    form->OffsetFileName = folder + "no/such/folder/offset.txt";
    EXPECT_FALSE(form->WriteOffsetRecord(100, 0.5));
    EXPECT_EQ(form->StatusPanel(0), "Can not open the offset file " + form->OffsetFileName);
}

TEST_F(SntpFormTest, ARequestDuringACycleStartsNothing)
{
    Open();
    AddServers(2);
    form->GetTime();
    form->GetTime();  // a read-out line's request while the first cycle runs
    EXPECT_EQ(form->StatusPanel(0), "GetTime: a cycle is running, nothing started");
    QElapsedTimer t;
    t.start();
    while (!form->Done() && t.elapsed() < 30000) QApplication::processEvents();
    // A second cycle, run at once or afterwards, would have raised this to 4.
    EXPECT_EQ(responder.requests, 2);  // each server once
}

// ---- dial-up ----------------------------------------------------------------------

TEST_F(SntpFormTest, WithoutADialCommandTheDialFailsAndSaysSo)
{
    Settings("ConnectA=1\r\nSecToDail=1\r\n");
    Open();
    form->GetTime();
    // Checked without turning the event loop: with no command to run, the dial has already failed
    // when GetTime returns. In these tests DialState is 0 after a failed dial, 1 after a
    // successful one and -1 after hanging up.
    EXPECT_EQ(form->DialState, 0);
    const auto status = ListLines(form->StatusList);
    ASSERT_GE(status.size(), 2u);
    // New lines go to the end of the status list, so the reason stands just before the closing
    // line.
    EXPECT_NE(status[status.size() - 2].find("no dial command set"), std::string::npos);
    EXPECT_EQ(status.back(), "Auto Connect Line:0");
}

TEST_F(SntpFormTest, AFailedDialRepeatsEverySecToDail)
{
    Settings("ConnectA=1\r\nSecToDail=2\r\n");
    Open();
    AddServers(1);
    form->DialUp.DialCommand = Recorder("dial.sh", 1) + " dial";
    form->GetTime();
    // The failed dial does not end the cycle. It stays open and waits for a later dial to succeed
    // or for ConnectA to be cleared.
    EXPECT_EQ(form->Done(), 0);
    // SecToDail counts from the dial's end.
    EXPECT_FALSE(form->Timer7->isActive());
    UntilDialEnded();
    EXPECT_TRUE(form->Timer7->isActive());
    EXPECT_EQ(form->Timer7->interval(), 2000);
    // Calls the handler instead of waiting out the 2 s. With the dial from GetTime, the two calls
    // make the three recorded lines.
    form->Timer7Timer();
    UntilDialEnded();
    form->Timer7Timer();
    UntilDialEnded();
    EXPECT_EQ(Calls(), "dial\ndial\ndial\n");
    EXPECT_EQ(responder.requests, 0);
    // Once ConnectA is cleared the waiting cycle goes on.
    form->ConnectABox->setChecked(false);
    // The same timer handler goes on with the servers when no dial is wanted any more, so the one
    // server gets its request now.
    form->Timer7Timer();
    QElapsedTimer t;
    t.start();
    while (!form->Done() && t.elapsed() < 30000) QApplication::processEvents();
    EXPECT_EQ(responder.requests, 1);
}

TEST_F(SntpFormTest, WithHangUpAOneHangUpAfterEveryCycle)
{
    Settings("ConnectA=1\r\nHangUpA=1\r\nSecToDail=0\r\n");
    Open();
    AddServers(1);
    form->DialUp.DialCommand = Recorder("dial.sh", 0) + " dial";
    form->DialUp.HangUpCommand = Recorder("hangup.sh", 0) + " hangup";
    // The second round shows that hanging up leaves a state from which the next cycle dials again.
    for (int cycle = 0; cycle < 2; ++cycle) {
        form->GetTime();
        UntilDialEnded();
        EXPECT_EQ(form->DialState, 1);
        // The cycle goes SecToDail (0) after the dial.
        QElapsedTimer t;
        t.start();
        while (!form->Done() && t.elapsed() < 30000) QApplication::processEvents();
        EXPECT_TRUE(form->Timer6->isActive());
        // The hang-up is not part of the cycle: Timer6 is armed at its end, and its handler,
        // called here directly, starts the hang-up command.
        form->Timer6Timer();
        UntilDialEnded();
        EXPECT_EQ(form->DialState, -1);
    }
    EXPECT_EQ(Calls(), "dial\nhangup\ndial\nhangup\n");
    EXPECT_EQ(responder.requests, 2);
}

// A dial that takes long holds nothing: the window's timers fire while it
// runs, and the end of the program ends the command and says so.
TEST_F(SntpFormTest, ALongDialRunsBesideTheEventLoopAndEndsWithTheProgram)
{
    Settings("ConnectA=1\r\nSecToDail=0\r\n");
    Open();
    // Sleeps far longer than the 30 s bounds of the waits, so the command cannot end by itself
    // while the test looks at it.
    form->DialUp.DialCommand = "/bin/sleep 600";
    form->GetTime();
    EXPECT_TRUE(form->DialUp.Running());
    int ticks = 0;
    // A timer of the test's own. It can only tick while the event loop turns, so a dial that
    // blocked the window would leave ticks at 0.
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(10);
    QElapsedTimer t;
    t.start();
    while (ticks < 5 && t.elapsed() < 30000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_GE(ticks, 5) << "the event loop turned during the dial";
    EXPECT_TRUE(form->DialUp.Running());
    core::SetSessionEnding(true);
    UntilDialEnded();
    // The flag is global to the process and is put back, as later tests would otherwise start in a
    // program that is ending.
    core::SetSessionEnding(false);
    EXPECT_EQ(form->DialState, 0);
    const auto status = ListLines(form->StatusList);
    ASSERT_GE(status.size(), 2u);
    EXPECT_EQ(status[status.size() - 2], "Dial failed: the dial command was ended: the program ends");
}

// ---- server list ------------------------------------------------------------------

TEST_F(SntpFormTest, ImportingATableTwiceAddsNothing)
{
    Open();
    const std::string table = folder + "setsntp/someservers1.dat";
    // The first record has a blank town, which is stored as "zzz?". The "end;" line is not taken
    // as a server, so two remain.
    test_support::WriteBytes(table, "US;CA;time.example.org; ;34:08:00,-118:08:00;\r\n"
                                    "DE;BE;ntp.example.de;Berlin;52:30,13:24;\r\nend;\r\n");
    form->ImportServerTable(table, 1);
    form->ImportServerTable(table, 1);
    ASSERT_EQ(form->CheckListBox1->count(), 2);
    ASSERT_EQ(form->Servers().Count(), 2);
    const timesync::TServer& s = form->Servers().At(0);
    EXPECT_EQ(s.Town, "zzz?");
    // Degrees, minutes and seconds become decimal degrees: 34 + 8/60 = 34.1333. The minus sign
    // holds for the whole angle: -(118 + 8/60) = -118.1333.
    EXPECT_NEAR(static_cast<double>(s.Latitude), 34.1333, 1e-4);
    EXPECT_NEAR(static_cast<double>(s.Longitude), -118.1333, 1e-4);
    EXPECT_EQ(s.Checked, 0);

    const std::string names = folder + "names.txt";
    // Of the three lines one is added: ntp.example.de is already in the list and "x" is not
    // accepted as a host name.
    test_support::WriteBytes(names, "ntp.example.de\r\nx\r\nother.example.net\r\n");
    form->ImportServerNames(names);
    EXPECT_EQ(form->CheckListBox1->count(), 3);
}

TEST_F(SntpFormTest, DeleteAllExceptNearTheTop)
{
    // Only a number that fits shortens the list of 12. One larger than the list, a text or a
    // negative number leaves it whole.
    const struct {
        const char* answer;
        int left;
    } cases[] = {{"20", 12}, {"3", 3}, {"x", 12}, {"-2", 12}};
    for (const auto& c : cases) {
        form.reset();
        // Removed after the old window is gone and before the next one opens, so the new list
        // starts empty and holds just the 12 servers added below.
        std::filesystem::remove(folder + "setsntp/NTPServers.ini");
        std::filesystem::remove(folder + "setsntp/NTPSettings.ini");
        Open();
        AddServers(12);
        // The answers are queued before the click because the handler asks its questions and
        // returns within one call.
        notifier.QueueAnswer(platform::IDOK);
        notifier.QueueInput(c.answer);
        form->DeleteAllExceptNearTopClick();
        EXPECT_EQ(form->CheckListBox1->count(), c.left) << c.answer;
        EXPECT_EQ(form->Servers().Count(), c.left) << c.answer;
        EXPECT_EQ(form->CheckListBox1->item(0)->text(), "127.0.0.1:1000");
    }
}

TEST_F(SntpFormTest, SortingByDistanceNeedsALocationAndLoadingAgainDoubles)
{
    Open();
    AddServers(3);
    // Puts the three servers on disk, which is what loading again reads at the end of this test.
    form->Servers().SaveToFile();
    // A location no angle text could be read from is no location.
    notifier.QueueInput("north,east");
    form->SetLocationClick();
    // 1000 lies outside the range of a latitude and stands for no location. The failed entry
    // leaves that value in place, so the sort below is refused and the order stays.
    EXPECT_EQ(form->Servers().GetLatitude(), 1000);
    form->SortByDistanceClick();
    ASSERT_FALSE(notifier.Texts().empty());
    EXPECT_EQ(notifier.Texts().back(), " Can not sort by distance, fill in your location first ");
    EXPECT_EQ(form->CheckListBox1->item(0)->text(), "127.0.0.1:1000");

    // The servers lie at 11, 12 and 13 east, all at 48 north, so from 14 east the one on port 1002
    // is nearest and moves to the top.
    form->Servers().SetLocation(48, 14);  // nearest the last one
    form->SortByDistanceClick();
    EXPECT_EQ(form->CheckListBox1->item(0)->text(), "127.0.0.1:1002");

    form->LoadAllServersAgainClick();
    // Loading appends to the list without clearing it or looking for duplicates: 3 + 3 = 6.
    EXPECT_EQ(form->CheckListBox1->count(), 6);
}

TEST_F(SntpFormTest, SetupAnsweredWithCStopsAtTheLocation)
{
    Open();
    AddServers(3);
    notifier.QueueAnswer(platform::IDOK);
    notifier.QueueInput("c");
    form->SetupClick();
    const auto calls = notifier.Calls();
    // The number of dialogs shows where the setup stopped: after "c" at the location prompt no
    // further question is asked.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].text, "Proceed?");
    EXPECT_EQ(calls[2].text, " North , East ");
    EXPECT_EQ(responder.requests, 0);
}

TEST_F(SntpFormTest, AfterTheSetupCheckAtMostFiveServersStayCheckedTheAnsweringFirst)
{
    Open();
    AddServers(8);
    // Three of them never answer; they stand at the top before the check.
    for (std::uint16_t p : {1000, 1001, 1002}) responder.silent[p] = true;
    // The queue has to follow the order in which the setup asks. An added or moved question would
    // receive the answer meant for another.
    notifier.QueueAnswer(platform::IDOK);      // Proceed?
    notifier.QueueInput("48:30,11:00");        // location
    notifier.QueueAnswer(platform::IDCANCEL);  // sort by distance
    notifier.QueueAnswer(platform::IDCANCEL);  // delete all but the nearest
    notifier.QueueAnswer(platform::IDOK);      // check all servers
    form->SetupClick();
    QElapsedTimer t;
    t.start();
    while (!form->Done() && t.elapsed() < 30000) QApplication::processEvents();
    // The silent servers were asked too, since the responder counts a request before it refuses
    // it.
    EXPECT_EQ(responder.requests, 8);
    // 8 servers less 3 silent ones leaves 5, exactly the limit, so each answering server stays
    // checked.
    EXPECT_EQ(CheckedCount(), 5);
    for (int i = 0; i < form->CheckListBox1->count(); ++i) {
        // Goes by host name and not by row, because the check may reorder the list. Row i of the
        // box and record i of the server list must still be the same server.
        const std::string host = form->CheckListBox1->item(i)->text().toStdString();
        const bool silent = host == "127.0.0.1:1000" || host == "127.0.0.1:1001" || host == "127.0.0.1:1002";
        EXPECT_EQ(form->CheckListBox1->item(i)->checkState() == Qt::Checked, !silent) << host;
        EXPECT_EQ(form->Servers().At(i).Checked != 0, !silent) << host;
    }
    EXPECT_EQ(form->LocationLabel->text(), "48:30,11:00");
}

TEST_F(SntpFormTest, ClipboardCheckMarksAndTheEditor)
{
    Open();
    AddServers(2);
    form->SelectServer(1);
    form->CopyClick();
    EXPECT_EQ(QApplication::clipboard()->text(), "127.0.0.1:1001");
    // Another program may change the clipboard between copy and paste. The name is then taken from
    // the clipboard, and the other fields come from the record copied before.
    QApplication::clipboard()->setText("copied.example.org");
    form->PasteClick();
    ASSERT_EQ(form->Servers().Count(), 3);
    EXPECT_EQ(form->Servers().At(2).Town, "Town");  // the copied record under the new name
    // Changing the mark in the box is enough to update the record behind it; no handler is called
    // by hand.
    form->CheckListBox1->item(0)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(form->Servers().At(0).Checked, 0);

    form->PageControl1->setCurrentIndex(1);
    form->SelectServer(0);
    form->CheckListBox1Click();
    EXPECT_EQ(form->HostNameEdit->text(), "127.0.0.1:1000");
    EXPECT_EQ(form->NorthEdit->text(), "48.000000");
    form->NewServerClick();
    form->HostNameEdit->setText("added.example.org");
    form->CheckedBox->setChecked(true);
    form->AddServerClick();
    ASSERT_EQ(form->Servers().Count(), 4);
    // A server added without coordinates gets -1000, outside the range of a latitude. The user's
    // own missing location is 1000 instead, so the two markers must not be mixed up.
    EXPECT_EQ(form->Servers().At(3).Latitude, -1000);
    EXPECT_EQ(form->CheckListBox1->item(3)->checkState(), Qt::Checked);

    form->OpenEditorClick();
    // The recording shell notes the call and starts no editor, so the file it was asked to open
    // can be checked.
    ASSERT_EQ(shell.calls.size(), 1u);
    EXPECT_EQ(shell.calls[0].file, folder + "ServersTemp.txt");
}

TEST_F(SntpFormTest, CodesAreLookedUpInTheirFiles)
{
    Open();
    form->CountryCodeEdit->setText("DE");
    // The argument picks the file: true looks up the country code and false the state code. With
    // no file there yet, the lookup still returns a text and also reports the path.
    EXPECT_EQ(form->CodeName(true), "not found");
    EXPECT_EQ(notifier.Texts().back(), "File not found: " + folder + "setsntp/countrys.ini");
    test_support::WriteBytes(folder + "setsntp/countrys.ini", "[countrys]\r\nDE=Germany\r\n");
    test_support::WriteBytes(folder + "setsntp/states.ini", "[states]\r\nBY=Bavaria\r\n");
    form->CodeDblClick(true);
    ASSERT_EQ(form->CodePopup->actions().size(), 1);
    EXPECT_EQ(form->CodePopup->actions()[0]->text(), "Germany");
    // Closes the popup, which would otherwise stay open through the rest of the test.
    form->CodePopup->hide();
    form->StateCodeEdit->setText("XX");
    EXPECT_EQ(form->CodeName(false), "not found");
    form->StateCodeEdit->setText("BY");
    EXPECT_EQ(form->CodeName(false), "Bavaria");
}

TEST_F(SntpFormTest, GetFrqCpuShowsItsProgress)
{
    // A counter run by the test at 1'000'000 counts per second, so the measurement has a known
    // right answer.
    platform::VirtualCounter virtualCounter{1'000'000};
    core::TimeDate virtualClock(virtualCounter, platform::CurrentSystemClock());
    virtualClock.SetFrequencyCPU(1'000'000);
    virtualClock.InitFromSystemTimer();
    TSNTPForm1 window(nullptr, &virtualClock, folder, [this](timesync::TSNTPClient& c) {
        return std::make_unique<FakeEndpoint>(c, responder);
    });
    window.ShowStatus("before");
    window.GetFrqCpuClick();
    ASSERT_EQ(window.TestList->count(), 2);
    EXPECT_EQ(window.TestList->item(0)->text(), "1000000.000");
    // The first line is the frequency in use and the second the measured one, which may differ by
    // 1000 in 1'000'000, or 0.1 percent.
    EXPECT_NEAR(window.TestList->item(1)->text().toDouble(), 1e6, 1e3);
    // The progress is one line that counted up to its end: the status line
    // shows it once, beside what stood there before.
    int progress = 0;
    for (int i = 0; i < window.StatusList->count(); ++i)
        progress += window.StatusList->item(i)->text().startsWith("Get frq CPU: ");
    EXPECT_EQ(progress, 1);
    const std::string last = window.StatusPanel(0);
    EXPECT_EQ(last.rfind("Get frq CPU: ", 0), 0u) << last;
    const std::string total = last.substr(last.find(" of ") + 4);
    // Checks that the count reached its end without fixing the total: the number before " of "
    // must equal the total without its last two characters.
    EXPECT_EQ("Get frq CPU: " + total.substr(0, total.size() - 2) + " of " + total, last);
    // Panel 0 is the newest status line and panel 1 the one before it. Had each progress step
    // added a line, an earlier step would stand here.
    EXPECT_EQ(window.StatusPanel(1), "before");
    EXPECT_FALSE(virtualClock.GetMeasureProgress());  // the clock's own hook is back
}

// Calibrate while an image is read: the clock keeps its frequency and the
// list says it was not calibrated, with no "new" frequency as if applied.
// Once the image is over, the frequency it works out is the clock's.
TEST_F(SntpFormTest, CalibrateRefusedDuringAnImageListsNoNewFrequency)
{
    platform::VirtualCounter virtualCounter{1'000'000};
    core::TimeDate virtualClock(virtualCounter, platform::CurrentSystemClock());
    virtualClock.SetFrequencyCPU(1'000'000);
    virtualClock.InitFromSystemTimer();
    bool held = true;
    // The predicate refers to the local variable, so changing held below takes effect without
    // setting the hold again. The text is the reason the window shows after "Not calibrated:".
    virtualClock.SetStepHold([&held] { return held; }, " An image is being taken ");
    TSNTPForm1 window(nullptr, &virtualClock, folder, [this](timesync::TSNTPClient& c) {
        return std::make_unique<FakeEndpoint>(c, responder);
    });
    window.CalibrateClick();
    // Each press adds three lines, refused or not, so the second press below brings the list to 6
    // and its result to item 5.
    ASSERT_EQ(window.TestList->count(), 3);
    EXPECT_EQ(window.TestList->item(1)->text(), "1000000.000");
    EXPECT_EQ(window.TestList->item(2)->text(), "Not calibrated: An image is being taken ");
    EXPECT_EQ(virtualClock.GetFrequencyCPU(), 1'000'000);

    // Not held: what is listed is the clock's frequency afterwards.
    held = false;
    window.CalibrateClick();
    ASSERT_EQ(window.TestList->count(), 6);
    EXPECT_EQ(window.TestList->item(5)->text().toStdString(),
              core::FormatFixed(virtualClock.GetFrequencyCPU(), 16, 3));
}

// ---- diagnostic pages -------------------------------------------------------------

TEST_F(SntpFormTest, DetailsShowTheLastMessageAndItsFilesRestoreIt)
{
    Open();
    AddServers(1);
    Cycle();
    form->ShowResultsLastRequestClick();
    EXPECT_EQ(form->DetailsList->count(), 31);

    const std::string file = folder + "message.dat";
    notifier.QueueFile(file);
    form->SaveAllClick();
    EXPECT_EQ(std::filesystem::file_size(file), 218u);
    const std::uint32_t header = form->Client().Request.Header;
    const std::string host = form->Client().Request.Host;
    // Blanks the message in memory, so the values checked after loading can only have come from
    // the file.
    form->Client().Request = timesync::TNTP1();
    notifier.QueueFile(file);
    form->LoadAllClick();
    EXPECT_EQ(form->Client().Request.Header, header);
    EXPECT_EQ(form->Client().Request.Host, host);
    // Each call overwrites the same result edit, so what remains is the last field, the stratum 2
    // set by the fake server.
    for (const char* field : {"LI", "VN", "Mode", "Stratum"}) form->GetFieldClick(field);
    EXPECT_EQ(form->FieldResultEdit->text(), "2");

    // A short file is refused and changes nothing.
    test_support::WriteBytes(folder + "short.dat", std::string(100, '\x7f'));
    notifier.QueueFile(folder + "short.dat");
    form->LoadAllClick();
    EXPECT_EQ(form->Client().Request.Header, header);
    EXPECT_NE(notifier.Texts().back().find("nothing loaded"), std::string::npos);
}

TEST_F(SntpFormTest, TestPageSettersAndLoops)
{
    Open();
    // Precision is a signed byte: -10 is stored as 256 - 10 = 246, binary 11110110, in the last
    // eight bits of the header. Reading it back must restore the sign.
    form->FieldValueEdit->setText("-10");
    form->SetFieldClick("Precision");
    EXPECT_EQ(form->HeaderBitsEdit->text().right(8), "11110110");
    form->GetFieldClick("Precision");
    EXPECT_EQ(form->FieldResultEdit->text(), "-10");
    form->TestResolutionClick();
    EXPECT_EQ(form->TestList->count(), 100);
    form->TestInternSystemClick();
    // The second loop appends its 100 lines to those already there, so its own output begins at
    // item 100 and alternates between the two clocks.
    EXPECT_EQ(form->TestList->count(), 200);
    EXPECT_EQ(form->TestList->item(100)->text().left(3), "I: ");
    EXPECT_EQ(form->TestList->item(101)->text().left(4), "S:  ");
    // The system clock is only recorded (dry): an explicit request.
    form->Add2SecToSystemClick();
    form->ViewResultsClick();
    form->CalcOffsetClick();
    EXPECT_EQ(form->ResultsList->count(), 1);
}

// Menu items and buttons the window shows without a task: they can be
// pressed and change nothing (no list, page, dialog or file).
TEST_F(SntpFormTest, ControlsWithoutATaskDoNothing)
{
    Open();
    // New York stands before California on purpose: a sort by state would swap them, which the
    // last check of this test would notice.
    for (const auto& [host, state] : {std::pair{"127.0.0.1:1001", "NY"}, {"127.0.0.1:1002", "CA"}})
        form->Servers().Add(host, "US", state, "Town", 1, 4, 1, 1, 40, -74);
    form->FillServerList();
    // Fills the status and compare lists first, so that clearing them would be noticed as well as
    // adding to them.
    Cycle();
    form->PageControl1->setCurrentIndex(1);
    const auto fileCount = [this] {
        return std::distance(std::filesystem::directory_iterator(folder + "setsntp"),
                             std::filesystem::directory_iterator());
    };
    const struct {
        const char* name;
        bool isButton;
    } cases[] = {{"SortByState1", false},
                 {"ShowDetailsLastRequest1", false},
                 {"SaveCompareButton", true},
                 {"CalibrBySystemButton", true},
                 {"Button48", true}};
    for (const auto& c : cases) {
        const auto servers = ListLines(form->CheckListBox1);
        const auto status = ListLines(form->StatusList);
        const auto compare = ListLines(form->CompareList);
        const auto files = fileCount();
        // Forgets the dialogs of earlier steps, so that a call found after the press belongs to
        // this control.
        notifier.Clear();
        if (c.isButton) {
            // Controls are found by their Qt object names. findChild returns null for an unknown
            // name, and the fatal assertion stops the test before it is used.
            auto* b = form->findChild<QPushButton*>(c.name);
            ASSERT_NE(b, nullptr) << c.name;
            EXPECT_TRUE(b->isEnabled()) << c.name;
            b->click();
        } else {
            auto* a = form->CheckListBox1->findChild<QAction*>(c.name);
            ASSERT_NE(a, nullptr) << c.name;
            EXPECT_TRUE(a->isEnabled()) << c.name;
            a->trigger();
        }
        // Gives work that a press might only have queued a chance to run before the lists are
        // compared.
        Pump(20);
        EXPECT_EQ(ListLines(form->CheckListBox1), servers) << c.name;
        EXPECT_EQ(ListLines(form->StatusList), status) << c.name;
        EXPECT_EQ(ListLines(form->CompareList), compare) << c.name;
        EXPECT_EQ(form->DetailsList->count(), 0) << c.name;
        EXPECT_EQ(form->TestList->count(), 0) << c.name;
        EXPECT_EQ(form->PageControl1->currentIndex(), 1) << c.name;
        EXPECT_TRUE(notifier.Calls().empty()) << c.name;
        EXPECT_EQ(fileCount(), files) << c.name;
    }
    EXPECT_EQ(form->Servers().At(0).StateCode, "NY");  // the server list keeps its order
}

TEST_F(SntpFormTest, ScreenshotOfEveryPage)
{
    Open();
    AddServers(4);
    // The other tests leave the window hidden; here it is shown so that it is laid out and painted
    // as a user would see it.
    form->show();
    const std::string shots = test_support::OutputFolder("sntp_form");
    for (int i = 0; i < form->PageControl1->count(); ++i) {
        form->PageControl1->setCurrentIndex(i);
        // Lets the page change and its repaint take effect before the window is grabbed. The
        // pictures are numbered from page0.png.
        QApplication::processEvents();
        const QString name = QString::fromStdString(shots) + QString("page%1.png").arg(i);
        EXPECT_TRUE(form->grab().save(name)) << name.toStdString();
    }
}

} // namespace
