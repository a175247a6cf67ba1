// Our SNTP client and server against a real chronyd, over loopback only;
// our server's answer tells its own state before and after it follows
// chronyd.
// chronyd runs with -x (it never touches the clock) as a child of this test,
// its conf, pid file and log in the test's output folder, and is stopped
// by its pid before the test ends.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>
#include <QUdpSocket>

#include <cmath>
#include <fstream>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "timesync/clock_source.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_client.h"
#include "timesync/sntp_udp_qt.h"

namespace {

// A UDP port free on loopback just now.
std::uint16_t FreePort()
{
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}

void Pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Asks our time server as a version-3 client whose own fields (root delay
// 2 s, root dispersion 3 s, reference "ABCD") must not come back; the
// answer, or a record of mode 0 when none came within 10 s.
timesync::TNTP1 AskOurServer(std::uint16_t port)
{
    QUdpSocket socket;
    socket.bind(QHostAddress(QHostAddress::LocalHost), 0);
    timesync::TNTP1 q;
    q.SetVN(3);
    q.SetMode(3);
    q.SetPoll(6);
    q.RootDelay = 2 << 16;
    q.RootDispersion = 3 << 16;
    q.ReferenceIdentifier = 0x41424344;
    q.TransmitSec = 0xE0000000u;
    q.TransmitFrac = 77;
    const auto out = q.ToBytes();
    socket.writeDatagram(reinterpret_cast<const char*>(out.data()), static_cast<qint64>(out.size()),
                         QHostAddress(QHostAddress::LocalHost), port);
    QElapsedTimer waited;
    waited.start();
    while (!socket.hasPendingDatagrams() && waited.elapsed() < 10000) Pump(5);
    timesync::TNTP1 r;
    if (socket.hasPendingDatagrams()) {
        const QByteArray in = socket.receiveDatagram().data();
        r.FromBytes(reinterpret_cast<const std::uint8_t*>(in.constData()),
                    static_cast<std::size_t>(in.size()));
    }
    return r;
}

class Chronyd {
public:
    Chronyd(const std::string& folder, std::uint16_t port)
    {
        const std::string conf = folder + "chrony.conf";
        std::ofstream(conf) << "port " << port << "\n"
                            << "bindaddress 127.0.0.1\n"
                            << "allow 127.0.0.1\n"
                            << "local stratum 3\n"
                            << "cmdport 0\n"
                            << "bindcmdaddress /\n"
                            << "pidfile " << folder << "chronyd.pid\n";
        process_.setStandardOutputFile(QString::fromStdString(folder + "chronyd.log"));
        process_.setStandardErrorFile(QString::fromStdString(folder + "chronyd.log"),
                                      QIODevice::Append);
        process_.start("chronyd", {"-d", "-x", "-f", QString::fromStdString(conf)});
        started_ = process_.waitForStarted(5000);
    }
    ~Chronyd()
    {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();  // SIGTERM to its pid
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(2000);
        }
    }
    bool Started() const { return started_; }
    bool Running() const { return process_.state() == QProcess::Running; }

private:
    QProcess process_;
    bool started_ = false;
};

} // namespace

TEST(SntpInterop, ClientAndServerAgainstChronyd)
{
    int argc = 1;
    char name[] = "sntp_interop";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string folder = test_support::FreshOutputFolder("sntp_interop");

    platform::MonotonicRawCounter counter;
    platform::LinuxSystemClock systemClock;
    core::TimeDate clock(counter, systemClock);
    clock.InitFromSystemTimer();

    timesync::SntpTimer5 timer5;
    timesync::SntpHooks hooks;
    std::vector<std::string> status;
    hooks.ShowStatus = [&](const std::string& t) { status.push_back(t); };
    timer5.Attach(hooks);
    timesync::TSNTPClient client(clock, systemClock, folder, timesync::QtEndpointFactory(),
                                 std::move(hooks));
    timer5.SetClient(&client);
    client.UseRDTSC = 0;  // compare the system clocks both sides read
    client.SetTimerI = 0;  // never set a clock
    timesync::ForgetClockSources();

    // ---- our server before any synchronisation: it says so ----
    client.ActAsServer = 1;
    client.NMUDP1Active = 1;
    client.ServerPort = FreePort();
    client.CreateUDP();
    {
        const timesync::TNTP1 r = AskOurServer(client.ServerPort);
        ASSERT_EQ(r.GetMode(), 4) << "our time server did not answer";
        EXPECT_EQ(r.GetLI(), 3);
        EXPECT_EQ(r.GetStratum(), 0);
        EXPECT_EQ(r.GetVN(), 3);
        EXPECT_EQ(r.RootDelay, 0);
        EXPECT_EQ(r.ReferenceIdentifier, 0u);
    }

    // ---- our client asks chronyd ----
    const std::uint16_t chronyPort = FreePort();
    long double clientOffset = 99, clientRoundTrip = 99;
    {
        Chronyd chronyd(folder, chronyPort);
        ASSERT_TRUE(chronyd.Started()) << "chronyd missing (make test installs chrony)";
        client.Servers.AddHost("127.0.0.1:" + std::to_string(chronyPort));
        client.Servers.SetCheckedByIndex(0, 1);
        // chronyd needs a moment before it serves; ask until it has
        // answered four times and keep the answer with the shortest round
        // trip, as an NTP client does, so a busy machine does not decide.
        QElapsedTimer waited;
        waited.start();
        int answers = 0;
        while (answers < 4 && waited.elapsed() < 20000 && chronyd.Running()) {
            client.GetTime();
            while (client.CycleRunning()) Pump(5);
            if (client.OffsetList.Count() > 0) {
                ++answers;
                if (client.RoundTrip < clientRoundTrip) {
                    clientRoundTrip = client.RoundTrip;
                    clientOffset = client.Offset;
                }
            }
            Pump(answers ? 50 : 200);
        }
        ASSERT_GT(answers, 0) << (status.empty() ? "" : status.back());
    }
    EXPECT_LT(std::fabs(static_cast<double>(clientOffset)), 0.001);
    EXPECT_GT(clientRoundTrip, 0);
    EXPECT_LT(clientRoundTrip, 0.005);

    // ---- our server now follows chronyd (found right against it) ----
    {
        const timesync::TNTP1 r = AskOurServer(client.ServerPort);
        ASSERT_EQ(r.GetMode(), 4) << "our time server did not answer";
        EXPECT_EQ(r.GetLI(), 0);
        EXPECT_EQ(r.GetStratum(), 4);  // chronyd serves stratum 3
        EXPECT_EQ(r.GetVN(), 3);
        EXPECT_EQ(r.ReferenceIdentifier, 0x7F000001u);
        EXPECT_NE(r.ReferenceSec, 0u);
        EXPECT_EQ(r.OriginateSec, 0xE0000000u);
        EXPECT_EQ(r.OriginateFrac, 77u);
        // Its own root values: small on loopback, never the client's 2 s and 3 s.
        EXPECT_LT(r.RootDelay, 1 << 16);
        EXPECT_LT(r.RootDispersion, 1u << 16);
    }

    // ---- chronyd -Q asks our server ----
    QProcess query;
    query.setProcessChannelMode(QProcess::MergedChannels);
    query.start("chronyd", {"-Q", "-f", "/dev/null",
                            QString("server 127.0.0.1 port %1 iburst maxsamples 4")
                                .arg(client.ServerPort)});
    ASSERT_TRUE(query.waitForStarted(5000));
    QElapsedTimer waited;
    waited.start();
    while (query.state() != QProcess::NotRunning && waited.elapsed() < 30000) Pump(20);
    if (query.state() != QProcess::NotRunning) {
        query.kill();
        query.waitForFinished(2000);
    }
    const QString out = QString::fromLocal8Bit(query.readAll());
    std::ofstream(folder + "chronyd_query.log") << out.toStdString();
    const auto match =
        QRegularExpression("System clock wrong by ([-+0-9.eE]+) seconds").match(out);
    ASSERT_TRUE(match.hasMatch()) << out.toStdString();
    const double chronyOffset = match.captured(1).toDouble();
    EXPECT_LT(std::fabs(chronyOffset), 0.001);
    int served = 0;
    for (const auto& s : status) served += s == "SendTime to a Client";
    EXPECT_GE(served, 1);

    std::ofstream(folder + "interop.txt")
        << "client_offset=" << core::FormatFixed(clientOffset, 12, 9) << "\n"
        << "client_round_trip=" << core::FormatFixed(clientRoundTrip, 12, 9) << "\n"
        << "chrony_offset=" << core::FormatFixed(chronyOffset, 12, 9) << "\n";
    client.FreeUDP();
}
