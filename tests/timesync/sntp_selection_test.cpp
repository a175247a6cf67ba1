// What one SNTP cycle takes as time, over real UDP on loopback: servers on
// 127.0.0.1 that this test opens answer the client's requests with the
// replies a row gives. The client's clocks stand still (virtual counter,
// fake system clock), so every round trip is what the servers' stamps make
// it and every offset is exactly what a server claims. Every wait is
// bounded; the sockets close with their row.
#include "timesync/sntp_client.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkDatagram>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/program_clock.h"
#include "platform/counter.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "tests/event_pump.h"
#include "timesync/clock_source.h"
#include "timesync/sntp_udp_qt.h"

using timesync::TNTP1;

namespace {

using event_pump::PumpUntil;

// The healthy answer of a server `ahead` seconds ahead to `request`,
// received and sent at the same instant.
TNTP1 AnswerTo(const TNTP1& request, long double ahead)
{
    TNTP1 a = request;
    a.CopyTransmitToOriginate();
    const long double t1 = TNTP1::TimestampToTDateTime(a.OriginateSec, a.OriginateFrac);
    a.SetMode(4);
    a.SetVN(4);
    a.SetStratum(2);
    a.SetReceiveTimestamp(t1 + ahead / 86400);
    a.SetTransmitTimestamp(t1 + ahead / 86400);
    return a;
}

using Replies = std::function<std::vector<TNTP1>(const TNTP1& request)>;

// A server on 127.0.0.1 that sends the replies of `replies` to each request.
class Server {
public:
    explicit Server(Replies replies) : replies_(std::move(replies))
    {
        socket_.bind(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(&socket_, &QUdpSocket::readyRead, [this] { Read(); });
    }
    std::string Address() const { return "127.0.0.1:" + std::to_string(socket_.localPort()); }

private:
    void Read()
    {
        while (socket_.hasPendingDatagrams()) {
            const QNetworkDatagram d = socket_.receiveDatagram();
            const QByteArray in = d.data();
            TNTP1 request;
            request.FromBytes(reinterpret_cast<const std::uint8_t*>(in.constData()),
                              static_cast<std::size_t>(in.size()));
            for (const TNTP1& reply : replies_(request)) {
                const auto out = reply.ToBytes();
                socket_.writeDatagram(reinterpret_cast<const char*>(out.data()),
                                      static_cast<qint64>(out.size()), d.senderAddress(),
                                      static_cast<quint16>(d.senderPort()));
            }
        }
    }

    Replies replies_;
    QUdpSocket socket_;
};

// The client's system clock while a cycle runs: a server that answers late
// moves it on by the time it kept the client waiting.
platform::FakeSystemClock* clientClock = nullptr;

// One cycle of a client that sets the system clock (fake) from its answers.
class Cycle {
public:
    Cycle(const std::string& name, const std::vector<Replies>& servers,
          const std::function<void(core::TimeDate&, timesync::TSNTPClient&)>& prepare = {})
        : folder_(test_support::FreshOutputFolder("sntp_selection/" + name))
    {
        timesync::ForgetClockSources();
        system_.SetNow({1906891200, 0});
        clientClock = &system_;
        clock_ = std::make_unique<core::TimeDate>(counter_, system_);
        clock_->SetFrequencyCPU(1'024'000);
        clock_->InitFromSystemTimer();
        timesync::SntpHooks hooks;
        hooks.ShowStatus = [this](const std::string& t) { status_.push_back(t); };
        timer5_.Attach(hooks);
        client_ = std::make_unique<timesync::TSNTPClient>(*clock_, system_, folder_,
                                                          timesync::QtEndpointFactory(), std::move(hooks));
        timer5_.SetClient(client_.get());
        client_->UseRDTSC = 0;
        client_->SetTimerI = 1;
        for (const Replies& r : servers) {
            servers_.push_back(std::make_unique<Server>(r));
            client_->Servers.AddHost(servers_.back()->Address());
            client_->Servers.SetCheckedByIndex(client_->Servers.Count() - 1, 1);
        }
        if (prepare) prepare(*clock_, *client_);
        client_->GetTime();
        PumpUntil([this] { return !client_->CycleRunning(); });
    }
    ~Cycle()
    {
        timesync::ForgetClockSources();
        clientClock = nullptr;
    }

    bool Ended() const { return !client_->CycleRunning(); }
    std::string Host(int i) const { return servers_[static_cast<std::size_t>(i)]->Address(); }
    bool HasStatus(const std::string& part) const
    {
        return std::any_of(status_.begin(), status_.end(),
                           [&](const std::string& s) { return s.find(part) != std::string::npos; });
    }
    std::string AllStatus() const
    {
        std::string all;
        for (const auto& s : status_) all += s + "\n";
        return all;
    }
    // Seconds the system clock was moved by; nothing when it was not set.
    std::vector<long double> Settings() const
    {
        std::vector<long double> moved;
        for (const auto& r : system_.Records())
            moved.push_back((r.utc.tv_sec - 1906891200) + r.utc.tv_nsec / 1e9L);
        return moved;
    }
    std::vector<std::string> Results() const
    {
        std::vector<std::string> lines;
        client_->OffsetList.ShowInListBox(&lines);
        return lines;
    }
    timesync::TSNTPClient& Client() { return *client_; }
    core::TimeDate& Clock() { return *clock_; }

private:
    std::string folder_;
    platform::VirtualCounter counter_{1'024'000};
    platform::FakeSystemClock system_;
    std::unique_ptr<core::TimeDate> clock_;
    timesync::SntpTimer5 timer5_;
    std::vector<std::unique_ptr<Server>> servers_;
    std::unique_ptr<timesync::TSNTPClient> client_;
    std::vector<std::string> status_;
};

Replies Ahead(long double seconds)
{
    return [seconds](const TNTP1& q) { return std::vector<TNTP1>{AnswerTo(q, seconds)}; };
}

// A server whose clock is `behind` seconds behind the client's and that
// answers `late` seconds after the request (receive = transmit, both
// stamped when it answers): its offset reads late / 2 - behind, its round
// trip `late`.
Replies Late(long double late, long double behind = 0)
{
    return [late, behind](const TNTP1& q) {
        clientClock->AdvanceNanoseconds(static_cast<int64_t>(late * 1e9L));
        return std::vector<TNTP1>{AnswerTo(q, late - behind)};
    };
}

// An honest server `ahead` seconds ahead whose answer takes `roundTrip`,
// half of it each way.
Replies Honest(long double roundTrip, long double ahead = 0)
{
    return [roundTrip, ahead](const TNTP1& q) {
        clientClock->AdvanceNanoseconds(static_cast<int64_t>(roundTrip * 1e9L));
        return std::vector<TNTP1>{AnswerTo(q, roundTrip / 2 + ahead)};
    };
}

class SntpSelection : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        static int argc = 1;
        static char name[] = "sntp_selection_test";
        static char* argv[] = {name, nullptr};
        if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
    }
};

} // namespace

// Servers that contradict each other (beyond their half round trips + 1 ms;
// the round trips here are 0) are never averaged: two that disagree set
// nothing; of three or more the largest group that agrees gives the mean
// and the others are named as left out; without one such group nothing is
// set. Nothing set means nothing served as synchronised either.
TEST_F(SntpSelection, ContradictingServersAreNeverAveraged)
{
    struct Row {
        const char* name;
        std::vector<long double> ahead;
        bool set;                 // the clock is set ...
        long double offset;       // ... by this mean
        std::vector<int> leftOut; // servers named as left out
        const char* status;
    };
    const Row rows[] = {
        {"one right, one 1000 s ahead", {0, 1000}, false, 0, {}, "nothing set, see Results"},
        {"two 1.5 ms apart", {0, 0.0015L}, false, 0, {}, "nothing set, see Results"},
        {"two 0.8 ms apart agree", {0, 0.0008L}, true, 0.0004L, {}, ""},
        {"two right, one 1000 s ahead", {0, 0.0005L, 1000}, true, 0.00025L, {2}, "left out "},
        {"one 1000 s behind, two right", {-1000, 3, 3.0004L}, true, 3.0002L, {0}, "left out "},
        {"three all apart", {0, 500, 1000}, false, 0, {}, "no group of them agrees, nothing set"},
        {"two groups of two", {0, 0.0002L, 1000, 1000.0001L}, false, 0, {},
         "no group of them agrees, nothing set"},
        {"a chain: the ends disagree", {5, 5.0009L, 5.0018L}, false, 0, {},
         "no group of them agrees, nothing set"},
        {"three that agree", {2, 2.0004L, 2.0008L}, true, 2.0004L, {}, ""},
    };
    for (const Row& row : rows) {
        std::vector<Replies> servers;
        for (long double a : row.ahead) servers.push_back(Ahead(a));
        Cycle cycle(row.name, servers);
        ASSERT_TRUE(cycle.Ended()) << row.name << "\n" << cycle.AllStatus();
        ASSERT_EQ(cycle.Client().OffsetList.Count(), static_cast<int>(row.ahead.size())) << row.name;
        const std::vector<long double> moved = cycle.Settings();
        if (row.set) {
            ASSERT_EQ(moved.size(), 1u) << row.name << "\n" << cycle.AllStatus();
            EXPECT_NEAR(static_cast<double>(moved[0]), static_cast<double>(row.offset), 1e-6) << row.name;
            EXPECT_TRUE(timesync::SystemClockSource().Synchronised) << row.name;
        } else {
            EXPECT_TRUE(moved.empty()) << row.name;
            EXPECT_EQ(cycle.Client().Offset, 0) << row.name;
            EXPECT_FALSE(cycle.Client().OffsetList.Decided()) << row.name;
            EXPECT_FALSE(timesync::SystemClockSource().Synchronised) << row.name;
            EXPECT_TRUE(cycle.HasStatus("Servers disagree beyond their round trips (")) << row.name;
        }
        if (*row.status) {
            EXPECT_TRUE(cycle.HasStatus(row.status)) << row.name << "\n" << cycle.AllStatus();
        }
        // The left-out servers are named on the status bar and in the results.
        int flagged = 0;
        for (const std::string& line : cycle.Results()) flagged += line.find(" left out: ") != std::string::npos;
        EXPECT_EQ(flagged, static_cast<int>(row.leftOut.size())) << row.name;
        for (int i : row.leftOut) {
            EXPECT_TRUE(cycle.HasStatus("left out " + cycle.Host(i) + ";")) << row.name << "\n" << cycle.AllStatus();
        }
        if (row.set && row.leftOut.empty()) {
            EXPECT_FALSE(cycle.HasStatus("Servers disagree")) << row.name;
        }
    }
}

// Only a valid reply is time: version 1 to 4, mode 4, a transmit time and a
// round trip that is not negative. A datagram that cannot be the answer is
// refused and the wait goes on (the healthy answer behind it, 3 s ahead,
// counts); an answer that declares itself unusable ends the server's try
// and sets nothing. The status names the check that failed.
TEST_F(SntpSelection, OnlyValidRepliesAreTaken)
{
    struct Row {
        const char* name;
        std::function<void(TNTP1&)> change;  // applied to an answer 500 s ahead
        const char* refusal;                 // empty: the reply is taken
        bool endsTry;
        long double offset;                  // what the clock is set by (nothing when the try ends)
    };
    const Row rows[] = {
        {"version 0", [](TNTP1& p) { p.SetVN(0); }, "Error, answer refused: version 0, not 1 to 4", false, 3},
        {"version 7", [](TNTP1& p) { p.SetVN(7); }, "Error, answer refused: version 7, not 1 to 4", false, 3},
        {"version 5", [](TNTP1& p) { p.SetVN(5); }, "Error, answer refused: version 5, not 1 to 4", false, 3},
        {"version 1", [](TNTP1& p) { p.SetVN(1); }, "", false, 500},
        {"version 3", [](TNTP1& p) { p.SetVN(3); }, "", false, 500},
        {"mode 5", [](TNTP1& p) { p.SetMode(5); }, "Error, answer refused: mode 5, not a server's answer", false, 3},
        {"mode 2", [](TNTP1& p) { p.SetMode(2); }, "Error, answer refused: mode 2, not a server's answer", false, 3},
        {"no transmit time", [](TNTP1& p) { p.TransmitSec = p.TransmitFrac = 0; },
         "Error, answer refused: no transmit time", true, 0},
        {"transmit 2 s after receive",
         [](TNTP1& p) {
             const long double t2 = TNTP1::TimestampToTDateTime(p.ReceiveSec, p.ReceiveFrac);
             p.SetTransmitTimestamp(t2 + 2.0L / 86400);
         },
         "Error, answer refused: negative round trip -2.000000 s", true, 0},
    };
    for (const Row& row : rows) {
        Replies replies = [&row](const TNTP1& q) {
            TNTP1 odd = AnswerTo(q, 500);
            row.change(odd);
            return std::vector<TNTP1>{odd, AnswerTo(q, 3)};
        };
        Cycle cycle(row.name, {replies});
        ASSERT_TRUE(cycle.Ended()) << row.name << "\n" << cycle.AllStatus();
        const std::vector<long double> moved = cycle.Settings();
        if (*row.refusal) {
            EXPECT_TRUE(cycle.HasStatus(row.refusal)) << row.name << "\n" << cycle.AllStatus();
        } else {
            EXPECT_FALSE(cycle.HasStatus("Error, answer refused")) << row.name << "\n" << cycle.AllStatus();
        }
        if (row.endsTry) {
            EXPECT_TRUE(moved.empty()) << row.name;
            EXPECT_EQ(cycle.Client().OffsetList.Count(), 0) << row.name;
            EXPECT_NE(cycle.Client().FailureText().find("refused ("), std::string::npos) << row.name;
            EXPECT_FALSE(timesync::SystemClockSource().Synchronised) << row.name;
        } else {
            ASSERT_EQ(moved.size(), 1u) << row.name << "\n" << cycle.AllStatus();
            EXPECT_NEAR(static_cast<double>(moved[0]), static_cast<double>(row.offset), 1e-6) << row.name;
            EXPECT_GE(cycle.Client().RoundTrip, 0) << row.name;
        }
    }
}

// A cycle that finds the program clock held (an image is being read) sets
// neither clock, says so, and serves nothing as synchronised.
TEST_F(SntpSelection, AHeldProgramClockIsNotReportedAsSet)
{
    Cycle cycle("held program clock", {Ahead(3)}, [](core::TimeDate& clock, timesync::TSNTPClient& client) {
        client.UseRDTSC = 1;
        clock.SetStepHold([] { return true; }, " An image is being taken ");
    });
    ASSERT_TRUE(cycle.Ended()) << cycle.AllStatus();
    EXPECT_TRUE(cycle.HasStatus("Can not set intern timer:  An image is being taken ")) << cycle.AllStatus();
    EXPECT_FALSE(cycle.HasStatus("Set intern timer")) << cycle.AllStatus();
    EXPECT_TRUE(cycle.Settings().empty());
    EXPECT_FALSE(cycle.Clock().Setting().Synchronised);
    EXPECT_FALSE(timesync::SystemClockSource().Synchronised);
}

// A server that answers seconds late agrees with an honest one only because
// it knows the time to half its round trip: it never moves the clock off
// the honest server's time. Beyond the round-trip limit (1 s unless set) it
// is refused by name; within a raised limit its weight (1 / bound squared)
// leaves it next to nothing. Alone within a raised limit it sets the clock
// and the clock is served with the bound it was set with.
TEST_F(SntpSelection, ASlowServerNeverMovesTheClockOffAnHonestOne)
{
    struct Row {
        const char* name;
        std::vector<Replies> servers;
        std::vector<int> slow;    // servers whose answers are slow
        long double offset;       // what the honest servers give
    };
    const long double loopback = 0.0002L;  // an honest server's round trip
    // The honest servers stand 2 ms ahead (an offset of 0 sets nothing).
    const long double ahead = 0.002L;
    const Row rows[] = {
        {"honest and 3.5 s late", {Honest(loopback, ahead), Late(3.5L)}, {1}, ahead},
        {"honest and 2.5 s late", {Honest(loopback, ahead), Late(2.5L)}, {1}, ahead},
        {"honest and a late liar 3.4 s behind", {Honest(loopback, ahead), Late(3.5L, 3.4L)}, {1}, ahead},
        {"two honest and 3.5 s late", {Honest(loopback, ahead), Late(3.5L), Honest(loopback, ahead + 0.0001L)},
         {1}, ahead + 0.00005L},
        {"3.5 s late first", {Late(3.5L), Honest(loopback, ahead)}, {0}, ahead},
    };
    for (const long double limit : {1.0L, 10.0L}) {
        for (const Row& row : rows) {
            const std::string name = std::string(row.name) + (limit > 1 ? ", limit 10 s" : "");
            Cycle cycle(name, row.servers, [limit](core::TimeDate&, timesync::TSNTPClient& client) {
                client.MaxRoundTrip = limit;
            });
            ASSERT_TRUE(cycle.Ended()) << name << "\n" << cycle.AllStatus();
            ASSERT_TRUE(cycle.Client().OffsetList.Decided()) << name << "\n" << cycle.AllStatus();
            EXPECT_NEAR(static_cast<double>(cycle.Client().Offset), static_cast<double>(row.offset), 0.001)
                << name << "\n" << cycle.AllStatus();
            EXPECT_EQ(cycle.Settings().size(), 1u) << name << "\n" << cycle.AllStatus();
            EXPECT_TRUE(timesync::SystemClockSource().Synchronised) << name;
            for (int i : row.slow) {
                const bool refused = cycle.HasStatus("round trip ") &&
                                     cycle.Client().FailureText().find(cycle.Host(i) + ": refused (round trip ") !=
                                         std::string::npos;
                EXPECT_EQ(refused, limit == 1) << name << "\n" << cycle.AllStatus() << cycle.Client().FailureText();
            }
        }
    }

    // Alone: refused by name within the default limit, nothing set ...
    {
        Cycle cycle("3.5 s late alone", {Late(3.5L)});
        ASSERT_TRUE(cycle.Ended()) << cycle.AllStatus();
        EXPECT_TRUE(cycle.Settings().empty());
        EXPECT_FALSE(timesync::SystemClockSource().Synchronised);
        // (The round trip is the servers' 3.5 s less the microseconds the
        // datagram waited for the event loop.)
        EXPECT_TRUE(cycle.HasStatus("Error, answer refused: round trip 3.4")) << cycle.AllStatus();
        EXPECT_TRUE(cycle.HasStatus(" s beyond the limit of 1 s")) << cycle.AllStatus();
        EXPECT_TRUE(cycle.HasStatus("no server answered: " + cycle.Host(0) + ": refused (round trip 3.4"))
            << cycle.AllStatus();
    }
    // ... and within a raised one it sets the clock and serves it with its
    // true bound: half its 3.5 s round trip.
    {
        Cycle cycle("3.5 s late alone, limit 10 s", {Late(3.5L)},
                    [](core::TimeDate&, timesync::TSNTPClient& client) { client.MaxRoundTrip = 10; });
        ASSERT_TRUE(cycle.Ended()) << cycle.AllStatus();
        EXPECT_NEAR(static_cast<double>(cycle.Client().Offset), 1.75, 1e-4);
        const timesync::ClockSource& served = timesync::SystemClockSource();
        ASSERT_TRUE(served.Synchronised);
        EXPECT_NEAR(static_cast<double>(served.RootDelay / 2 + served.RootDispersion), 1.75, 1e-4);
    }
}
