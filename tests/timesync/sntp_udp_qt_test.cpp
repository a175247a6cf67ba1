// The QUdpSocket endpoint on loopback: a hand-made server answers the
// client's request; a server port already taken is a status text and the
// client works on.
#include "timesync/sntp_udp_qt.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"

using timesync::TNTP1;

namespace {

void PumpUntil(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

} // namespace

TEST(SntpUdpQt, AnswersFromALoopbackServerAndATakenServerPort)
{
    int argc = 1;
    char name[] = "sntp_udp_qt";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    const std::string folder = test_support::FreshOutputFolder("sntp_udp_qt");

    // A server 3 s ahead that answers from the port asked.
    QUdpSocket server;
    ASSERT_TRUE(server.bind(QHostAddress::LocalHost, 0));
    int requests = 0;
    QObject::connect(&server, &QUdpSocket::readyRead, [&] {
        while (server.hasPendingDatagrams()) {
            const QNetworkDatagram d = server.receiveDatagram();
            const QByteArray in = d.data();
            TNTP1 p;
            p.FromBytes(reinterpret_cast<const std::uint8_t*>(in.constData()),
                        static_cast<std::size_t>(in.size()));
            ++requests;
            p.CopyTransmitToOriginate();
            const long double t1 = TNTP1::TimestampToTDateTime(p.OriginateSec, p.OriginateFrac);
            p.SetMode(4);
            p.SetStratum(1);
            p.SetReceiveTimestamp(t1 + 3.0L / 86400);
            p.SetTransmitTimestamp(t1 + 3.0L / 86400);
            const auto out = p.ToBytes();
            server.writeDatagram(reinterpret_cast<const char*>(out.data()),
                                 static_cast<qint64>(out.size()), d.senderAddress(),
                                 static_cast<quint16>(d.senderPort()));
        }
    });
    // The port our time server wants is taken.
    QUdpSocket blocker;
    ASSERT_TRUE(blocker.bind(QHostAddress::Any, 0));

    platform::VirtualCounter counter(1'024'000);
    platform::FakeSystemClock system;
    system.SetNow({1906891200, 0});
    core::TimeDate clock(counter, system);
    clock.SetFrequencyCPU(1'024'000);
    clock.InitFromSystemTimer();
    timesync::SntpTimer5 timer5;
    timesync::SntpHooks hooks;
    std::vector<std::string> status;
    hooks.ShowStatus = [&](const std::string& t) { status.push_back(t); };
    timer5.Attach(hooks);
    timesync::TSNTPClient client(clock, system, folder, timesync::QtEndpointFactory(),
                                 std::move(hooks));
    timer5.SetClient(&client);
    client.UseRDTSC = 0;
    client.ActAsServer = 1;
    client.ServerPort = blocker.localPort();
    client.Servers.AddHost("127.0.0.1:" + std::to_string(server.localPort()));
    client.Servers.SetCheckedByIndex(0, 1);
    client.GetTime();
    const std::string refused = "Status: Can not act as a time server on port " +
                                std::to_string(blocker.localPort()) + ": ";
    bool sawRefusal = false;
    for (const auto& s : status) sawRefusal = sawRefusal || s.rfind(refused, 0) == 0;
    EXPECT_TRUE(sawRefusal);
    PumpUntil([&] { return !client.CycleRunning(); }, 5000);
    EXPECT_EQ(requests, 1);
    ASSERT_FALSE(client.CycleRunning()) << status.back();
    EXPECT_NEAR(static_cast<double>(client.Offset), 3.0, 1e-6);
    EXPECT_FALSE(timer5.Timer().isActive());
    EXPECT_FALSE(client.HasUDP());  // freed at the end of the cycle (NMUDP1Active 0)
}
