// The UDP endpoint on loopback: a hand-made server answers the client's
// request; a server port already taken is a status text and the client
// works on. Replies and requests keep the time the kernel received them,
// however long the event loop is held.
#include "timesync/sntp_udp_qt.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "tests/event_pump.h"
#include "tests/timesync/loopback_udp.h"
#include "timesync/clock_source.h"
#include "timesync/udp_receive_stamp.h"

using timesync::TNTP1;

namespace {

using event_pump::PumpUntil;

void App()
{
    static int argc = 1;
    static char name[] = "sntp_udp_qt";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

long double RealtimeTDateTime()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return 25569.0L + (static_cast<long double>(t.tv_sec) + t.tv_nsec / 1e9L) / 86400.0L;
}

// A loopback UDP socket on a thread of its own, so it answers (or asks)
// while the test holds the event loop. Stops with the test, at the latest
// after 60 s.
class LoopbackPeer {
public:
    // `serve`: each datagram in gets this answer back at once; null makes
    // a peer that only asks and collects.
    explicit LoopbackPeer(std::function<TNTP1(const TNTP1&)> serve = {}) : serve_(std::move(serve))
    {
        fd_ = loopback_udp::Bind(port_, 50000);
        thread_ = std::thread([this] { Run(); });
    }
    ~LoopbackPeer()
    {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    std::uint16_t Port() const { return port_; }
    void Ask(std::uint16_t port, const TNTP1& request)
    {
        const auto out = request.ToBytes();
        loopback_udp::SendTo(fd_, port, out.data(), out.size());
    }
    int Received() const { return received_; }
    // The last datagram in and the machine's UT when it came (TDateTime).
    TNTP1 Last() const { return last_; }
    long double LastArrival() const { return lastArrival_; }

private:
    void Run()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            std::uint8_t in[128];
            sockaddr_in from{};
            socklen_t n = sizeof from;
            const ssize_t got = recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &n);
            if (got < 48) continue;
            const long double arrival = RealtimeTDateTime();
            TNTP1 p;
            p.FromBytes(in, static_cast<std::size_t>(got));
            if (serve_) {
                const auto out = serve_(p).ToBytes();
                sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), n);
            } else {
                last_ = p;
                lastArrival_ = arrival;
            }
            ++received_;
        }
    }

    std::function<TNTP1(const TNTP1&)> serve_;
    int fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> received_{0};
    TNTP1 last_;
    long double lastArrival_ = 0;
    std::thread thread_;
};

} // namespace

TEST(SntpUdpQt, AnswersFromALoopbackServerAndATakenServerPort)
{
    App();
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

    // Real clocks: a reply stamped by the kernel arrives in real time, which
    // a frozen clock could only place before its own request.
    platform::MonotonicRawCounter counter;
    platform::LinuxSystemClock system;
    core::TimeDate clock(counter, system);
    clock.SetFrequencyCPU(1'000'000'000);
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
    // The server echoes T1 + 3 s as its receive and transmit times, so the
    // offset is 3 s less half the round trip, exactly.
    EXPECT_GE(client.RoundTrip, 0);
    EXPECT_NEAR(static_cast<double>(client.Offset + client.RoundTrip / 2), 3.0, 1e-6);
    EXPECT_FALSE(timer5.Timer().isActive());
    EXPECT_FALSE(client.HasUDP());  // freed at the end of the cycle (NMUDP1Active 0)
}

// The client's reply and our server's request both come in while the event
// loop is held for 1 s: each keeps the time the kernel received it, so the
// offset stays right (3 s ahead, and our own clock). Stamped when the loop
// got to them, each would be off by half the hold (0.5 s). The bound leaves
// room for the peer's thread being held up on a busy machine.
TEST(SntpUdpQt, AReplyStampedByTheKernelKeepsItsOffsetWhileTheEventLoopIsHeld)
{
    App();
    const std::string folder = test_support::FreshOutputFolder("sntp_udp_qt_held");
    // A server whose clock is the machine's plus 3 s, answering at once.
    LoopbackPeer server([](const TNTP1& request) {
        TNTP1 p = request;
        p.SetReceiveTimestamp(RealtimeTDateTime() + 3.0L / 86400);
        p.CopyTransmitToOriginate();
        p.SetMode(4);
        p.SetStratum(1);
        p.SetLI(0);
        p.SetTransmitTimestamp(RealtimeTDateTime() + 3.0L / 86400);
        return p;
    });
    LoopbackPeer asker;
    const auto hold = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1000)); };
    loopback_udp::ReceiveStampsOn stamps;
    ASSERT_TRUE(stamps.Wait()) << "the kernel does not stamp datagrams as they arrive";

    platform::MonotonicRawCounter counter;
    platform::LinuxSystemClock system;
    for (const int useRdtsc : {0, 1}) {
        SCOPED_TRACE("UseRDTSC=" + std::to_string(useRdtsc));
        core::TimeDate clock(counter, system);
        clock.SetFrequencyCPU(1'000'000'000);
        clock.InitFromSystemTimer();
        timesync::SntpTimer5 timer5;
        timesync::SntpHooks hooks;
        timer5.Attach(hooks);
        timesync::TSNTPClient client(clock, system, folder, timesync::QtEndpointFactory(),
                                     std::move(hooks));
        timer5.SetClient(&client);
        client.UseRDTSC = useRdtsc;
        client.SetTimerI = 0;
        client.NMUDP1Active = 1;
        client.Servers.AddHost("127.0.0.1:" + std::to_string(server.Port()));
        client.Servers.SetCheckedByIndex(0, 1);

        // The client: the request goes out, the answer comes during the hold.
        client.GetTime();
        hold();
        PumpUntil([&] { return !client.CycleRunning(); }, 10000);
        ASSERT_EQ(client.OffsetList.Count(), 1);
        EXPECT_NEAR(static_cast<double>(client.Offset), 3.0, 0.2);

        // Our server: a request comes during the hold.
        QUdpSocket probe;
        ASSERT_TRUE(probe.bind(QHostAddress::LocalHost, 0));
        const std::uint16_t port = probe.localPort();
        probe.close();
        client.SetServerPort(port);
        client.SetActAsServer(1);
        TNTP1 q;
        q.SetVN(4);
        q.SetMode(3);
        const long double t1 = RealtimeTDateTime();
        q.SetTransmitTimestamp(t1);
        const int before = asker.Received();
        asker.Ask(port, q);
        hold();
        PumpUntil([&] { return asker.Received() > before; }, 10000);
        ASSERT_GT(asker.Received(), before) << "our server did not answer";
        const TNTP1 r = asker.Last();
        const long double t2 = TNTP1::TimestampToTDateTime(r.ReceiveSec, r.ReceiveFrac);
        const long double t3 = TNTP1::TimestampToTDateTime(r.TransmitSec, r.TransmitFrac);
        const long double offset = ((t2 - t1) + (t3 - asker.LastArrival())) / 2 * 86400;
        EXPECT_NEAR(static_cast<double>(offset), 0.0, 0.2);
        client.FreeUDP();
    }
}

namespace {

// A clock is read against CLOCK_REALTIME (the kernel's receive stamps, the
// server thread's time) in a bracket of two readings of it, of a few the
// narrowest: a pause of the reading thread between two clocks' reads (here
// the first read of a clock 10 s ahead is held a second before it takes its
// value) does not go into their difference, as it would whole after a
// reading of CLOCK_REALTIME alone, or half in a single bracket; the bound
// leaves room for a busy machine.
// A receive stamp 2 s old gives the clock at that instant; one in the
// future (CLOCK_REALTIME stepped back meanwhile) gives the clock now.
TEST(ReceiveStampClock, AClockReadInABracketLeavesOutAPauseBetweenTheReads)
{
    int reads = 0;
    const auto read = [&reads] {
        if (reads++ == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        return timesync::RealtimeDays(timesync::RealtimeNow()) + 10.0L / 86400;
    };
    const auto seconds = [](long double days) { return static_cast<double>(days * 86400); };
    const timesync::BracketedReading r = timesync::ReadBracketed(read);
    EXPECT_NEAR(seconds(r.clock - r.realtime), 10.0, 0.2);

    struct Row {
        const char* name;
        int stampAge;        // seconds
        bool atStamp;        // the clock at the stamp, else now
    };
    const Row rows[] = {{"a stamp 2 s old", 2, true}, {"a stamp an hour ahead", -3600, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        timespec stamp = timesync::RealtimeNow();
        stamp.tv_sec -= row.stampAge;
        reads = 0;
        const long double clock = timesync::ClockAtRealtime(stamp, read);
        const long double at = row.atStamp ? timesync::RealtimeDays(stamp) : timesync::RealtimeDays(timesync::RealtimeNow());
        EXPECT_NEAR(seconds(clock - at), 10.0, 0.2);
    }
}

}  // namespace
