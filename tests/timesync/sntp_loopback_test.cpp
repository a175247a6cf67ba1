// The SNTP window over real UDP on loopback: a peer on 127.0.0.1 that this
// test opens and closes answers as a healthy, a spoofed, an unsynchronised
// or a silent server, and asks our time server as a client would. Every
// loop is bounded; the peer's socket closes with the test.
#include "timesync/sntp_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QListWidget>
#include <QNetworkDatagram>
#include <QUdpSocket>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>

#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "timesync/clock_source.h"
#include "timesync/ntp_packet.h"

using timesync::TNTP1;

namespace {

void PumpUntil(const std::function<bool()>& done, int ms = 30000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A server on 127.0.0.1: each request takes the next behaviour queued
// (the last one stays).
class Peer {
public:
    enum Kind { Answer, Silent, Unsynchronised, SpoofThenAnswer };
    struct Behaviour {
        Kind kind = Answer;
        long double ahead = 0;  // seconds ahead of the asking clock
    };

    Peer()
    {
        socket_.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { Read(); });
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(socket_.localPort()); }
    void Queue(Behaviour b) { behaviours_.push_back(b); }
    int Requests() const { return requests_; }

private:
    void Read()
    {
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket_.receiveDatagram();
            ++requests_;
            Behaviour b = behaviours_.empty() ? Behaviour{} : behaviours_.front();
            if (behaviours_.size() > 1) behaviours_.pop_front();
            if (b.kind == Silent) continue;
            const QByteArray in = d.data();
            TNTP1 p;
            p.FromBytes(reinterpret_cast<const std::uint8_t*>(in.constData()),
                        static_cast<std::size_t>(in.size()));
            p.CopyTransmitToOriginate();
            const long double t1 = TNTP1::TimestampToTDateTime(p.OriginateSec, p.OriginateFrac);
            p.SetMode(4);
            p.SetStratum(2);
            p.RootDelay = 1 << 14;        // 0.25 s
            p.RootDispersion = 1 << 13;   // 0.125 s
            if (b.kind == Unsynchronised) p.SetLI(3);
            if (b.kind == SpoofThenAnswer) {
                TNTP1 spoof = p;
                spoof.OriginateFrac ^= 0x100;
                spoof.SetReceiveTimestamp(t1 + 1000.0L / 86400);
                spoof.SetTransmitTimestamp(t1 + 1000.0L / 86400);
                Send(spoof, d);
            }
            p.SetReceiveTimestamp(t1 + b.ahead / 86400);
            p.SetTransmitTimestamp(t1 + b.ahead / 86400);
            Send(p, d);
        }
    }
    void Send(const TNTP1& p, const QNetworkDatagram& to)
    {
        const auto out = p.ToBytes();
        socket_.writeDatagram(reinterpret_cast<const char*>(out.data()),
                              static_cast<qint64>(out.size()), to.senderAddress(),
                              static_cast<quint16>(to.senderPort()));
    }

    QUdpSocket socket_;
    std::deque<Behaviour> behaviours_;
    int requests_ = 0;
};

// A client on 127.0.0.1 asking our time server.
class Asker {
public:
    Asker() { socket_.bind(QHostAddress(QHostAddress::LocalHost), 0); }
    // Sends a request of `version` with fields of its own that must never
    // come back.
    TNTP1 Ask(std::uint16_t port, int version, std::uint32_t transmitFrac)
    {
        TNTP1 q;
        q.SetVN(version);
        q.SetMode(3);
        q.SetPoll(6);
        q.RootDelay = 2 << 16;
        q.RootDispersion = 3 << 16;
        q.ReferenceIdentifier = 0x41424344;  // "ABCD"
        q.TransmitSec = 0xE0000000u;
        q.TransmitFrac = transmitFrac;
        const auto out = q.ToBytes();
        socket_.writeDatagram(reinterpret_cast<const char*>(out.data()),
                              static_cast<qint64>(out.size()), QHostAddress(QHostAddress::LocalHost),
                              port);
        return q;
    }
    // The next answer (mode 0 when none came within the bound).
    TNTP1 Next()
    {
        PumpUntil([this] { return socket_.hasPendingDatagrams(); });
        TNTP1 r;
        if (!socket_.hasPendingDatagrams()) return r;
        const QByteArray in = socket_.receiveDatagram().data();
        r.FromBytes(reinterpret_cast<const std::uint8_t*>(in.constData()),
                    static_cast<std::size_t>(in.size()));
        return r;
    }

private:
    QUdpSocket socket_;
};

std::uint16_t FreePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.localPort();
}

class SntpLoopbackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "sntp_loopback_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    SntpLoopbackTest() : notifierScope(notifier)
    {
        core::InterpreterActive = 0;
        timesync::ForgetClockSources();
        folder = test_support::FreshOutputFolder("sntp_loopback/" + test_support::CurrentTestName());
        std::filesystem::create_directories(folder + "setsntp");
        clock = std::make_unique<core::TimeDate>(counter, platform::CurrentSystemClock());
        clock->SetFrequencyCPU(1'000'000'000);
        clock->InitFromSystemTimer();
    }
    ~SntpLoopbackTest() override { form.reset(); }

    void Open(const std::string& settings)
    {
        test_support::WriteBytes(folder + "setsntp/Settings1.ini", "[SomeSettings]\r\n" + settings);
        form = std::make_unique<TSNTPForm1>(nullptr, clock.get(), folder);
    }
    void AddServer(const std::string& host)
    {
        form->Servers().AddHost(host);
        form->Servers().SetCheckedByIndex(form->Servers().Count() - 1, 1);
        form->FillServerList();
    }
    void Cycle()
    {
        form->GetTime();
        PumpUntil([this] { return form->Done() == 1; });
        ASSERT_EQ(form->Done(), 1);
    }
    std::vector<std::string> StatusLines()
    {
        std::vector<std::string> out;
        for (int i = 0; i < form->StatusList->count(); ++i)
            out.push_back(form->StatusList->item(i)->text().toStdString());
        return out;
    }
    bool HasStatus(const std::string& part)
    {
        for (const auto& s : StatusLines())
            if (s.find(part) != std::string::npos) return true;
        return false;
    }
    std::string OffsetFile() { return folder + "offset.txt"; }

    std::string folder;
    platform::MonotonicRawCounter counter;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TSNTPForm1> form;
};

} // namespace

// An unsynchronised and a silent server: no record, both calls booked, the
// reason on the status bar, and the Details page says the last request had
// no answer. Then a spoofed reply before the real one: the real one counts.
TEST_F(SntpLoopbackTest, AFailedCycleWritesNoRecordAndSaysWhy)
{
    Peer unsynchronised, silent, healthy;
    unsynchronised.Queue({Peer::Unsynchronised, 0});
    silent.Queue({Peer::Silent, 0});
    healthy.Queue({Peer::SpoofThenAnswer, 0.5L});
    Open("WriteOffsetFile=1\r\nSetTimerI=1\r\nUseRDTSC=0\r\n");
    AddServer(unsynchronised.Address());
    AddServer(silent.Address());

    Cycle();
    EXPECT_EQ(unsynchronised.Requests(), 1);
    EXPECT_EQ(silent.Requests(), 1);
    // Nothing written: no "=0.000000" for a cycle without an answer.
    EXPECT_EQ(test_support::ReadBytes(OffsetFile()), "");
    EXPECT_EQ(form->Servers().At(0).Calls, 1);
    EXPECT_EQ(form->Servers().At(0).Responses, 0);
    EXPECT_EQ(form->Servers().At(1).Calls, 1);
    EXPECT_EQ(form->Servers().At(1).Responses, 0);
    // The unusable answer ended that try: no time-out for it.
    EXPECT_TRUE(HasStatus("Error, answer refused: server not synchronized"));
    EXPECT_FALSE(HasStatus("Time out:  " + unsynchronised.Address()));
    EXPECT_TRUE(HasStatus("Time out:  " + silent.Address()));
    const std::string bar = form->StatusPanel(0);
    EXPECT_NE(bar.find("Can not set Timer, no server answered"), std::string::npos) << bar;
    EXPECT_NE(bar.find(unsynchronised.Address() + ": refused (server not synchronized)"),
              std::string::npos)
        << bar;
    EXPECT_NE(bar.find(silent.Address() + ": no answer within 5 s"), std::string::npos) << bar;

    form->DetailsList->clear();
    form->ShowResultsLastRequestClick();
    ASSERT_EQ(form->DetailsList->count(), 2);
    EXPECT_EQ(form->DetailsList->item(1)->text().toStdString(),
              " The last request to " + silent.Address() + " had no answer");

    // A spoofed reply (1000 s) comes first; the real answer (0.5 s) is the
    // one recorded.
    form->Servers().SetCheckedByIndex(0, 0);
    form->Servers().SetCheckedByIndex(1, 0);
    AddServer(healthy.Address());
    Cycle();
    const std::string file = test_support::ReadBytes(OffsetFile());
    ASSERT_EQ(std::count(file.begin(), file.end(), '\n'), 1) << file;
    const double offset = std::stod(file.substr(file.find('=') + 1));
    EXPECT_NEAR(offset, 0.5, 0.05) << file;
    EXPECT_TRUE(HasStatus("not the answer to the request sent"));
    form->DetailsList->clear();
    form->ShowResultsLastRequestClick();
    EXPECT_GT(form->DetailsList->count(), 2);
}

// Ticking "Act as a time server" serves at once on the port the window
// shows; the answer tells the server's own state: unsynchronised (LI 3)
// before any cycle, then stratum, reference and root values of the server
// it follows. The client's version comes back; other versions are dropped.
TEST_F(SntpLoopbackTest, TheTimeServerAnswersWithItsOwnState)
{
    const std::uint16_t port = FreePort();
    Open("UseRDTSC=0\r\nSetTimerI=0\r\n");
    form->ServerPortEdit->setText(QString::number(port));
    EXPECT_EQ(form->Client().ServerPort, port);
    // Serving needs the endpoint kept between cycles: "SNTP is Active "
    // comes on with it.
    form->ActAsServerBox->setChecked(true);
    EXPECT_TRUE(form->ActiveBox->isChecked());
    EXPECT_TRUE(form->Client().HasUDP());

    Asker asker;
    // Versions it does not speak get no answer: the v4 answer comes first.
    asker.Ask(port, 0, 1);
    asker.Ask(port, 2, 2);
    asker.Ask(port, 4, 3);
    TNTP1 r = asker.Next();
    ASSERT_EQ(r.GetMode(), 4) << "no answer from the time server";
    EXPECT_EQ(r.OriginateFrac, 3u);
    EXPECT_EQ(r.GetVN(), 4);
    EXPECT_EQ(r.GetLI(), 3);  // never synchronised
    EXPECT_EQ(r.GetStratum(), 0);
    EXPECT_EQ(r.RootDelay, 0);
    EXPECT_EQ(r.RootDispersion, 0u);
    EXPECT_EQ(r.ReferenceIdentifier, 0u);
    EXPECT_EQ(r.ReferenceSec, 0u);
    EXPECT_EQ(r.GetPoll(), 6);  // copied, as a stateless server does
    // The server answers from a thread of its own; its status lines reach
    // the window when the event loop turns.
    PumpUntil([this] { return HasStatus("Request of version 0 from 127.0.0.1 not answered"); });
    EXPECT_TRUE(HasStatus("Request of version 0 from 127.0.0.1 not answered"));

    // A cycle finds our clock right against a stratum-2 server.
    Peer peer;
    peer.Queue({Peer::Answer, 0});
    AddServer(peer.Address());
    Cycle();
    ASSERT_EQ(form->Client().OffsetList.Count(), 1);
    const long double roundTrip = form->Client().RoundTrip;

    asker.Ask(port, 3, 4);
    r = asker.Next();
    ASSERT_EQ(r.GetMode(), 4);
    EXPECT_EQ(r.OriginateFrac, 4u);
    EXPECT_EQ(r.GetVN(), 3);
    EXPECT_EQ(r.GetLI(), 0);
    EXPECT_EQ(r.GetStratum(), 3);
    EXPECT_EQ(r.ReferenceIdentifier, 0x7F000001u);  // the server it follows
    EXPECT_NE(r.ReferenceSec, 0u);
    const long double delay = r.RootDelay / 65536.0L;
    EXPECT_NEAR(static_cast<double>(delay), static_cast<double>(0.25L + roundTrip), 1e-4);
    EXPECT_GE(r.RootDispersion, static_cast<std::uint32_t>(1 << 13));
    EXPECT_NE(r.RootDelay, 2 << 16);
    EXPECT_NE(r.RootDispersion, static_cast<std::uint32_t>(3 << 16));

    // Unticked, the port closes; ticked again, it serves again.
    form->ActAsServerBox->setChecked(false);
    form->ActAsServerBox->setChecked(true);
    asker.Ask(port, 4, 5);
    r = asker.Next();
    EXPECT_EQ(r.OriginateFrac, 5u);
}

// Two servers 1 s apart with short round trips, each known to 0.25 s (half
// its root delay and its root dispersion): no mean is taken, and the
// results and the status say the two disagree.
TEST_F(SntpLoopbackTest, TwoDisagreeingServersAreFlagged)
{
    Peer a, b;
    a.Queue({Peer::Answer, 0});
    b.Queue({Peer::Answer, 1.0L});
    Open("UseRDTSC=0\r\nSetTimerI=0\r\n");
    AddServer(a.Address());
    AddServer(b.Address());
    Cycle();
    ASSERT_EQ(form->Client().OffsetList.Count(), 2);
    EXPECT_EQ(form->Client().Offset, 0);
    EXPECT_TRUE(HasStatus("Servers disagree beyond their round trips"));
    EXPECT_TRUE(HasStatus("nothing set, see Results"));
    form->ViewResultsClick();
    int flagged = 0;
    for (int i = 0; i < form->ResultsList->count(); ++i)
        flagged += form->ResultsList->item(i)->text().contains("disagrees");
    EXPECT_EQ(flagged, 2);
}

// The Status page keeps its last lines however many requests are served.
TEST_F(SntpLoopbackTest, TheStatusPageIsARing)
{
    Open("");
    for (int i = 0; i < TSNTPForm1::kListLines + 500; ++i) form->ShowStatus("line " + std::to_string(i));
    ASSERT_EQ(form->StatusList->count(), TSNTPForm1::kListLines);
    EXPECT_EQ(form->StatusList->item(TSNTPForm1::kListLines - 1)->text().toStdString(),
              "line " + std::to_string(TSNTPForm1::kListLines + 499));
}

// An image's line asks for a cycle while a timed one runs: the line's cycle
// goes right after it (the window is not done until then), keyed to the
// line read when its request went out; the timed cycle's record goes to
// offset.txt and the line's to the image's file, each once.
TEST_F(SntpLoopbackTest, ALinesCycleGoesAfterTheRunningOneKeyedToWhereItWent)
{
    Peer healthy;
    healthy.Queue({Peer::Answer, 0.25L});
    Open("WriteOffsetFile=1\r\nUseRDTSC=0\r\n");
    AddServer(healthy.Address());
    form->Client().WriteAtLine = 1;
    form->LineOffsetFileName = folder + "image.off";
    int reading = 200;
    form->GetTime();
    form->GetTimeAtLine([&reading] { return reading; });
    EXPECT_EQ(form->StatusPanel(0), "GetTime: the line's cycle goes after the running one");
    form->GetTimeAtLine([] { return -1; });
    EXPECT_EQ(form->StatusPanel(0), "GetTime: a line's cycle waits already, nothing added");
    reading = 230;  // the scan reads on while the first cycle runs
    PumpUntil([&] { return healthy.Requests() == 2; });
    reading = 260;  // and on while the line's cycle runs
    PumpUntil([this] { return form->Done() == 1; });
    ASSERT_EQ(form->Done(), 1);
    EXPECT_EQ(healthy.Requests(), 2);
    form->CloseOffsetFile();
    form->CloseLineOffsetFile();
    const std::string general = test_support::ReadBytes(OffsetFile());
    EXPECT_NE(general.find("=0.2"), std::string::npos) << general;
    EXPECT_EQ(std::count(general.begin(), general.end(), '\n'), 1) << general;
    const std::string line = test_support::ReadBytes(folder + "image.off");
    EXPECT_EQ(line.rfind("230=0.2", 0), 0u) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
}
