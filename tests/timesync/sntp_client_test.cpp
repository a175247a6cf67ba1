#include "timesync/sntp_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <cmath>
#include <filesystem>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "tests/test_support.h"
#include "timesync/clock_source.h"

using timesync::TNTP1;
using timesync::TSNTPClient;

namespace {

constexpr int64_t kRate = 1'024'000;

struct Sent {
    std::string host;
    std::uint16_t port;
    std::vector<std::uint8_t> bytes;
    bool reply;
};

// Records what the cycle sends; names resolve to a fixed address, except
// names ending in ".invalid", which the test reports as unresolvable.
class FakeEndpoint final : public timesync::SntpEndpoint {
public:
    FakeEndpoint(TSNTPClient& client, std::vector<Sent>& log) : client_(client), log_(log) {}
    bool SendTo(const std::string& host, std::uint16_t port,
                const std::vector<std::uint8_t>& bytes) override
    {
        log_.push_back({host, port, bytes, false});
        if (host.ends_with(".invalid")) return true;
        client_.NMUDP1DataSend(Resolve(host), port);
        return true;
    }
    bool Reply(const std::string& address, std::uint16_t port,
               const std::vector<std::uint8_t>& bytes) override
    {
        log_.push_back({address, port, bytes, true});
        return true;
    }
    static std::string Resolve(const std::string& host)
    {
        return host == "localhost" ? "127.0.0.1" : "10.0.0." + std::to_string(host.size());
    }

private:
    TSNTPClient& client_;
    std::vector<Sent>& log_;
};

// A cycle on the virtual counter and the fake system clock (2030-06-01
// 12:00:00 UT, shown one hour ahead), its program clock at system time
// with MinutesAheadUT 60, so its Julian day is UT.
class SntpClientTest : public ::testing::Test {
protected:
    SntpClientTest()
        : notifierScope(notifier),
          folder(test_support::FreshOutputFolder("sntp_client/" + test_support::CurrentTestName()))
    {
        timesync::ForgetClockSources();  // no clock synchronised yet
        system.SetLocalNow(test_support::Calendar(2030, 6, 1, 13, 0, 0), 60);
        counter.Set(100 * kRate);
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetFrequencyCPU(kRate);
        clock->InitFromSystemTimer();
        clock->SetMinutesAheadUT(60);
        timesync::SntpHooks hooks;
        hooks.ShowStatus = [this](const std::string& t) { status.push_back(t); };
        hooks.CompareLine = [this](const std::string& t) { compare.push_back(t); };
        hooks.StartTimer5 = [this](int ms) { timer5 = ms; };
        hooks.StopTimer5 = [this] { timer5 = 0; };
        hooks.Beep = [this] { ++beeps; };
        hooks.WriteOffsetRecord = [this](long double at, long double offset) {
            records.emplace_back(at, offset);
        };
        hooks.WriteLineRecord = [this](int line, long double offset) { lineRecords.emplace_back(line, offset); };
        hooks.SetupCheckDone = [this] { ++setupChecks; };
        client = std::make_unique<TSNTPClient>(
            *clock, system, folder,
            [this](TSNTPClient& c) { return std::make_unique<FakeEndpoint>(c, sent); },
            std::move(hooks));
    }

    void Servers(std::initializer_list<std::pair<const char*, int>> list)
    {
        for (auto [host, checked] : list) {
            client->Servers.AddHost(host);
            client->Servers.SetCheckedByIndex(client->Servers.Count() - 1, checked);
        }
    }

    // The answer a server `ahead` seconds ahead of UT gives to the last
    // request, holding it `hold` seconds.
    TNTP1 AnswerTo(const Sent& request, long double ahead, long double hold = 0)
    {
        TNTP1 a;
        a.FromBytes(request.bytes.data(), request.bytes.size());
        a.CopyTransmitToOriginate();
        const long double t1 = TNTP1::TimestampToTDateTime(a.OriginateSec, a.OriginateFrac);
        a.SetMode(4);
        a.SetVN(4);
        a.SetStratum(2);
        a.SetReceiveTimestamp(t1 + ahead / 86400.0L);
        a.SetTransmitTimestamp(t1 + (ahead + hold) / 86400.0L);
        return a;
    }

    void Deliver(const TNTP1& packet, const std::string& address, std::uint16_t port,
                 std::size_t size = 48)
    {
        auto bytes = packet.ToBytes();
        bytes.resize(size, 0x41);
        client->NMUDP1DataReceived(bytes.data(), bytes.size(), address, port);
    }

    long double UtNow() const
    {
        const timespec n = const_cast<platform::FakeSystemClock&>(system).Now();
        return 25569.0L + (n.tv_sec + n.tv_nsec / 1e9L) / 86400.0L;
    }

    platform::VirtualCounter counter{kRate};
    platform::FakeSystemClock system;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier notifierScope;
    std::string folder;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TSNTPClient> client;
    std::vector<Sent> sent;
    std::vector<std::string> status;
    std::vector<std::string> compare;
    int timer5 = 0;
    int beeps = 0;
    int setupChecks = 0;
    std::vector<std::pair<long double, long double>> records;
    std::vector<std::pair<int, long double>> lineRecords;
};

} // namespace

TEST_F(SntpClientTest, VersionEditOutsideOneToFourSendsFour)
{
    Servers({{"time.example", 1}});
    const std::pair<const char*, int> cases[] = {{"0", 4}, {"5", 4}, {"x", 4}, {"", 4},
                                                 {"1", 1}, {"3", 3}, {"4", 4}};
    for (auto [text, version] : cases) {
        sent.clear();
        client->VersionText = text;
        client->GetTime();
        ASSERT_EQ(sent.size(), 1u) << text;
        EXPECT_EQ(sent[0].bytes.size(), 48u);
        EXPECT_EQ(sent[0].bytes[0], (version << 3) | 3) << text;
        EXPECT_EQ(sent[0].port, 123);
        client->Timer5Timer();  // ends the cycle
        ASSERT_FALSE(client->CycleRunning());
    }
}

TEST_F(SntpClientTest, SilentServersEndTheCycleAfterTheirTimeOuts)
{
    Servers({{"a.example", 1}, {"off.example", 0}, {"b.example", 1}, {"c.example:1123", 1},
             {"d.example", 1}, {"[::1]:5000", 1}, {"last.off.example", 0}});
    client->SetTimerI = 1;
    const long double start = clock->GetCounterSeconds();
    client->GetTime();
    while (timer5 != 0) {
        counter.AdvanceSeconds(timer5 / 1000.0L);
        client->Timer5Timer();
    }
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[2].host, "c.example");
    EXPECT_EQ(sent[2].port, 1123);
    EXPECT_EQ(sent[4].host, "::1");
    EXPECT_EQ(sent[4].port, 5000);
    EXPECT_NEAR(static_cast<double>(clock->GetCounterSeconds() - start), 25.0, 1e-9);
    EXPECT_EQ(client->Done(), 1);
    EXPECT_EQ(client->Offset, 0);
    // The status bar ends with why nothing was set.
    EXPECT_EQ(status.back().rfind("Can not set Timer, no server answered: a.example: no answer "
                                  "within 5 s; b.example: no answer within 5 s",
                                  0),
              0u)
        << status.back();
    EXPECT_TRUE(system.Records().empty());
    // A time-out is a call without answer.
    EXPECT_EQ(client->Servers.At(0).Calls, 1);
    EXPECT_EQ(client->Servers.At(0).Responses, 0);
    EXPECT_EQ(client->Servers.At(1).Calls, 0);  // unchecked: never called
    EXPECT_NE(std::find(status.begin(), status.end(), "Time out:  a.example"), status.end());
    // An answer arriving late after the last time-out starts nothing.
    Deliver(AnswerTo(sent[4], 1), "::1", 5000);
    EXPECT_EQ(status.back(), "Error, No Data expected ");
    EXPECT_FALSE(client->CycleRunning());
    EXPECT_EQ(sent.size(), 5u);
}

TEST_F(SntpClientTest, RequestsAreStampedInUTWhicheverClockAndState)
{
    Servers({{"time.example", 1}});
    struct Case {
        int useRdtsc;
        bool atUT;
    };
    for (const Case& c : {Case{1, false}, Case{0, false}, Case{1, true}, Case{0, true}}) {
        if (c.atUT) clock->SetToUT();
        client->UseRDTSC = c.useRdtsc;
        sent.clear();
        client->GetTime();
        ASSERT_EQ(sent.size(), 1u);
        TNTP1 request;
        request.FromBytes(sent[0].bytes.data(), 48);
        const long double t1 = TNTP1::TimestampToTDateTime(request.TransmitSec, request.TransmitFrac);
        EXPECT_NEAR(static_cast<double>((t1 - UtNow()) * 86400.0L), 0.0, 1e-6)
            << c.useRdtsc << c.atUT;
        client->Timer5Timer();
    }
}

TEST_F(SntpClientTest, AnEmptyOrUncheckedListEndsAtOnce)
{
    Servers({{"a.example", 0}});
    client->GetTime();
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(client->Done(), 1);
    EXPECT_FALSE(client->HasUDP());
}

TEST_F(SntpClientTest, OnlyTheAwaitedAnswerIsTime)
{
    struct Case {
        const char* name;
        std::function<void(TNTP1&)> change;
        std::string address;
        std::uint16_t port;
        std::size_t size;
        // The answer itself, declaring the server unusable: the try ends
        // at once and is booked; anything else cannot be the answer and the
        // wait goes on.
        bool endsTry = false;
    };
    const std::string server = FakeEndpoint::Resolve("time.example");
    const Case cases[] = {
        {"short", [](TNTP1&) {}, server, 123, 47},
        {"other address", [](TNTP1&) {}, "10.9.9.9", 123, 48},
        {"other port", [](TNTP1&) {}, server, 124, 48},
        {"broadcast mode", [](TNTP1& p) { p.SetMode(5); }, server, 123, 48},
        {"client mode", [](TNTP1& p) { p.SetMode(3); }, server, 123, 48},
        {"foreign originate", [](TNTP1& p) { p.OriginateFrac ^= 1; }, server, 123, 48},
        {"kiss-o'-death", [](TNTP1& p) { p.SetStratum(0); }, server, 123, 48, true},
        {"stratum 16", [](TNTP1& p) { p.SetStratum(16); }, server, 123, 48, true},
        {"unsynchronized", [](TNTP1& p) { p.SetLI(3); }, server, 123, 48, true},
        {"no transmit", [](TNTP1& p) { p.TransmitSec = p.TransmitFrac = 0; }, server, 123, 48, true},
        {"no receive", [](TNTP1& p) { p.ReceiveSec = p.ReceiveFrac = 0; }, server, 123, 48, true},
        {"transmit before receive",
         [](TNTP1& p) {
             const long double receive = TNTP1::TimestampToTDateTime(p.ReceiveSec, p.ReceiveFrac);
             p.SetTransmitTimestamp(receive - 0.3L / 86400.0L);
         },
         server, 123, 48, true},
    };
    Servers({{"time.example", 1}});
    int calls = 0;
    for (const Case& c : cases) {
        sent.clear();
        status.clear();
        client->GetTime();
        ASSERT_EQ(sent.size(), 1u);
        TNTP1 forged = AnswerTo(sent[0], 30);
        c.change(forged);
        Deliver(forged, c.address, c.port, c.size);
        ++calls;
        const auto refusal = std::find_if(status.begin(), status.end(), [](const std::string& t) {
            return t.rfind("Error, answer refused: ", 0) == 0;
        });
        ASSERT_NE(refusal, status.end()) << c.name;
        // A reply in another mode is named as no server's answer, never as a
        // request to serve.
        if (std::string(c.name).ends_with("mode"))
            EXPECT_NE(refusal->find("not a server's answer"), std::string::npos) << *refusal;
        if (c.endsTry) {
            EXPECT_FALSE(client->CycleRunning()) << c.name;
            EXPECT_EQ(timer5, 0) << c.name;
            EXPECT_EQ(client->OffsetList.Count(), 0) << c.name;
            EXPECT_EQ(client->Servers.At(0).Calls, calls) << c.name;
            EXPECT_NE(status.back().find(refusal->substr(23)), std::string::npos)
                << c.name << ": " << status.back();
            continue;
        }
        EXPECT_EQ(client->Waiting(), 1) << c.name;
        EXPECT_EQ(timer5, 5000) << c.name;
        // The real answer still counts.
        Deliver(AnswerTo(sent[0], 2), server, 123);
        EXPECT_FALSE(client->CycleRunning()) << c.name;
        EXPECT_NEAR(static_cast<double>(client->Offset), 2.0, 1e-6) << c.name;
    }
}

TEST_F(SntpClientTest, AnAnswerIsBookedWithItsFields)
{
    Servers({{"time.example", 1}});
    client->GetTime();
    ASSERT_EQ(sent.size(), 1u);
    // T1 is UT, whatever the zone.
    TNTP1 request;
    request.FromBytes(sent[0].bytes.data(), 48);
    EXPECT_NEAR(static_cast<double>(TNTP1::TimestampToTDateTime(request.TransmitSec,
                                                                request.TransmitFrac) -
                                    UtNow()) * 86400.0,
                0.0, 1e-6);
    counter.AdvanceSeconds(0.02L);
    // 200 bytes: the record takes 180 of them.
    Deliver(AnswerTo(sent[0], 1.25L, 0.005L), FakeEndpoint::Resolve("time.example"), 123, 200);
    EXPECT_NEAR(static_cast<double>(client->RoundTrip), 0.015, 1e-6);
    EXPECT_NEAR(static_cast<double>(client->Offset), 1.25 - 0.0075, 1e-6);
    EXPECT_EQ(client->Request.FieldText(18), "MessageDigest          " + std::string(128, 'A'));
    EXPECT_EQ(client->Request.GetMode(), 4);
    EXPECT_EQ(client->Servers.At(0).Responses, 1);
    EXPECT_NEAR(static_cast<double>(client->Servers.At(0).MeanRoundTrip), 0.015, 1e-6);
    ASSERT_EQ(client->OffsetList.Count(), 1);
    EXPECT_EQ(client->OffsetList.Records[0]->Host, "time.example");
    ASSERT_EQ(compare.size(), 1u);
    EXPECT_EQ(compare[0].substr(0, compare[0].find('\t')), "1.242500");
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(timer5, 0);
    EXPECT_EQ(client->Done(), 1);
}

TEST_F(SntpClientTest, RequestsFromOthersAreAnsweredFromTheirOwnRecord)
{
    Servers({{"time.example", 1}});
    client->ActAsServer = 1;
    client->UseRDTSC = 0;  // stamps from the system clock's UTC
    client->GetTime();
    ASSERT_EQ(sent.size(), 1u);
    TNTP1 theirs;
    theirs.SetVN(3);
    theirs.SetMode(3);
    theirs.SetPoll(6);
    theirs.TransmitSec = 0xDEADBEEF;
    theirs.TransmitFrac = 0x12345678;
    // Fields that are the client's own business, never to come back.
    theirs.RootDelay = 2 << 16;
    theirs.RootDispersion = 3 << 16;
    theirs.ReferenceIdentifier = 0x41424344;  // "ABCD"
    theirs.ReferenceSec = 0xCAFEF00D;
    Deliver(theirs, "192.168.1.7", 40123);
    ASSERT_EQ(sent.size(), 2u);
    const Sent& reply = sent[1];
    EXPECT_TRUE(reply.reply);
    EXPECT_EQ(reply.host, "192.168.1.7");
    EXPECT_EQ(reply.port, 40123);
    TNTP1 r;
    r.FromBytes(reply.bytes.data(), reply.bytes.size());
    EXPECT_EQ(r.GetMode(), 4);
    EXPECT_EQ(r.GetVN(), 3);     // the client's version
    EXPECT_EQ(r.GetLI(), 3);     // this clock was never synchronised
    EXPECT_EQ(r.GetStratum(), 0);
    EXPECT_EQ(r.RootDelay, 0);
    EXPECT_EQ(r.RootDispersion, 0u);
    EXPECT_EQ(r.ReferenceIdentifier, 0u);
    EXPECT_EQ(r.ReferenceSec, 0u);
    EXPECT_EQ(r.GetPrecision(), -10);
    EXPECT_EQ(r.GetPoll(), 6);
    EXPECT_EQ(r.OriginateSec, 0xDEADBEEFu);
    EXPECT_EQ(r.OriginateFrac, 0x12345678u);
    EXPECT_NEAR(static_cast<double>(TNTP1::TimestampToTDateTime(r.ReceiveSec, r.ReceiveFrac) -
                                    UtNow()) * 86400.0,
                0.0, 1e-6);
    // The cycle waits on for its own answer.
    EXPECT_EQ(timer5, 5000);
    EXPECT_EQ(client->Waiting(), 1);
    Deliver(AnswerTo(sent[0], -0.5L), FakeEndpoint::Resolve("time.example"), 123);
    EXPECT_NEAR(static_cast<double>(client->Offset), -0.5, 1e-6);

    client->ActAsServer = 0;
    client->NMUDP1Active = 1;
    client->CreateUDP();
    Deliver(theirs, "192.168.1.7", 40123);
    EXPECT_EQ(status.back(), " Error, request received, server functions not activated, check "
                             "\"Settings, Act as a time server\" ");
}

// What the time server tells after cycles: a clock measured 2 s off and not
// set stays unsynchronised; once set from a stratum-2 server it serves
// stratum 3 with that server as its reference.
TEST_F(SntpClientTest, TheServedStateFollowsTheClockSetting)
{
    Servers({{"time.example", 1}});
    client->ActAsServer = 1;
    client->NMUDP1Active = 1;  // the endpoint stays between cycles
    client->UseRDTSC = 1;
    const auto ask = [this] {
        TNTP1 q;
        q.SetVN(4);
        q.SetMode(3);
        q.TransmitSec = 0xE0000000u;
        const std::size_t before = sent.size();
        Deliver(q, "127.0.0.1", 40000);
        TNTP1 r;
        EXPECT_EQ(sent.size(), before + 1) << "no answer";
        if (sent.size() == before + 1) r.FromBytes(sent.back().bytes.data(), sent.back().bytes.size());
        return r;
    };
    const auto answer = [this](long double ahead) {
        client->GetTime();
        TNTP1 a = AnswerTo(sent.back(), ahead);
        a.RootDelay = 1 << 15;  // 0.5 s
        a.RootDispersion = 1 << 14;
        Deliver(a, FakeEndpoint::Resolve("time.example"), 123);
    };
    answer(2);  // SetTimerI 0: measured, not set
    EXPECT_EQ(ask().GetLI(), 3);
    client->SetTimerI = 1;
    answer(2);
    const long double setAt = client->StampNow();
    const TNTP1 r = ask();
    EXPECT_EQ(r.GetLI(), 0);
    EXPECT_EQ(r.GetStratum(), 3);
    EXPECT_EQ(r.ReferenceIdentifier, timesync::ReferenceIdOfAddress(FakeEndpoint::Resolve("time.example").c_str()));
    EXPECT_NEAR(static_cast<double>((TNTP1::TimestampToTDateTime(r.ReferenceSec, r.ReferenceFrac) - setAt) * 86400),
                0.0, 1e-3);
    EXPECT_EQ(r.RootDelay, 1 << 15);  // the server's 0.5 s and a zero round trip
    EXPECT_GE(r.RootDispersion, 1u << 14);
    // The clock taken from an unsynchronised system clock afterwards, or
    // stepped by hand, is served as unsynchronised.
    clock->SetToSystemTimer();
    EXPECT_EQ(ask().GetLI(), 3);
    answer(2);
    EXPECT_EQ(ask().GetLI(), 0);
    clock->AddSeconds(2);
    EXPECT_EQ(ask().GetLI(), 3);
    EXPECT_EQ(ask().GetStratum(), 0);
}

// Acting as a time server while the endpoint is not kept open answers only
// during a cycle: the status says so when the server is switched on and
// each time a cycle closes the endpoint.
TEST_F(SntpClientTest, AServerThatCannotAnswerSaysWhy)
{
    Servers({{"time.example", 1}});
    const auto silence = [this] {
        return std::count_if(status.begin(), status.end(), [](const std::string& s) {
            return s.find("Act as a time server is on, but SNTP is not active") != std::string::npos;
        });
    };
    client->NMUDP1Active = 0;
    client->SetActAsServer(1);
    EXPECT_EQ(silence(), 1);
    client->GetTime();
    Deliver(AnswerTo(sent.back(), 2), FakeEndpoint::Resolve("time.example"), 123);
    EXPECT_FALSE(client->HasUDP());
    EXPECT_EQ(silence(), 2);
    // Kept open, it answers and says nothing of the kind.
    client->NMUDP1Active = 1;
    client->SetActAsServer(1);
    EXPECT_EQ(client->ServerSilence(), "");
    EXPECT_EQ(silence(), 2);
}

TEST_F(SntpClientTest, TheEndOfACycleWritesOffsetsAndFinishesTheSetupCheck)
{
    Servers({{"slow.example", 1}, {"fast.example", 1}});
    client->WriteOffsetFile = 1;
    client->WriteAtLine = 1;
    client->SetupCheck = 1;
    client->GetTime();
    client->Timer5Timer();  // slow.example never answers
    ASSERT_EQ(sent.size(), 2u);
    counter.AdvanceSeconds(0.01L);
    Deliver(AnswerTo(sent[1], 0.5L), FakeEndpoint::Resolve("fast.example"), 123);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].first, clock->GetJulianDay());
    EXPECT_NEAR(static_cast<double>(records[0].second), 0.5 - 0.005, 1e-6);
    EXPECT_TRUE(lineRecords.empty());  // no line asked for this cycle
    EXPECT_EQ(setupChecks, 1);
    EXPECT_EQ(client->SetupCheck, 0);
    // Sorted by performance (the one that answered first), none checked.
    EXPECT_EQ(client->Servers.At(0).HostName, "fast.example");
    EXPECT_EQ(client->Servers.At(0).Checked, 0);
    EXPECT_EQ(client->Servers.At(1).Checked, 0);
}

// Where a cycle's record goes: a cycle an image's line asked for writes
// its line's record only, keyed to the line read when its first request
// went out however far the scan has read by its end; any other cycle
// writes the general record only, also while an image runs.
TEST_F(SntpClientTest, ALinesCycleIsKeyedToItsMeasuringLineAndOthersGoToTheGeneralFile)
{
    Servers({{"slow.example", 1}, {"fast.example", 1}});
    const struct {
        bool forALine;
        int writeOffsetFile, writeAtLine;
        std::size_t general, lines;
    } cases[] = {
        {true, 1, 1, 0, 1}, {true, 0, 1, 0, 1}, {true, 1, 0, 0, 0}, {false, 1, 1, 1, 0}, {false, 0, 1, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.forALine << c.writeOffsetFile << c.writeAtLine);
        records.clear();
        lineRecords.clear();
        sent.clear();
        client->WriteOffsetFile = c.writeOffsetFile;
        client->WriteAtLine = c.writeAtLine;
        int reading = 300;
        if (c.forALine)
            client->GetTime([&reading] { return reading; });
        else
            client->GetTime();
        EXPECT_EQ(client->CycleForALine(), c.forALine);
        reading = 321;  // the scan reads on while the first server is silent
        client->Timer5Timer();
        ASSERT_EQ(sent.size(), 2u);
        reading = 360;
        counter.AdvanceSeconds(0.01L);
        Deliver(AnswerTo(sent[1], 0.25L), FakeEndpoint::Resolve("fast.example"), 123);
        ASSERT_FALSE(client->CycleRunning());
        EXPECT_FALSE(client->CycleForALine());
        EXPECT_EQ(records.size(), c.general);
        ASSERT_EQ(lineRecords.size(), c.lines);
        if (c.lines == 1) {
            EXPECT_EQ(lineRecords[0].first, 300);
            EXPECT_NEAR(static_cast<double>(lineRecords[0].second), 0.25 - 0.005, 1e-6);
        }
    }
    // A line's cycle without an answer writes nothing and says so.
    lineRecords.clear();
    sent.clear();
    client->WriteAtLine = 1;
    client->GetTime([] { return 400; });
    client->Timer5Timer();
    client->Timer5Timer();
    EXPECT_TRUE(lineRecords.empty());
    EXPECT_NE(std::find(status.begin(), status.end(), "No offset record written: no server answered"), status.end());
}

TEST_F(SntpClientTest, OutsideRequestsDuringACycleStartNothing)
{
    Servers({{"a.example", 1}, {"b.example", 1}});
    client->GetTime();
    client->GetTime();
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(status.back(), "GetTime: a cycle is running, nothing started");
    EXPECT_TRUE(client->CycleRunning());
}

TEST_F(SntpClientTest, AnUnresolvableHostIsBookedAndSkipped)
{
    Servers({{"gone.invalid", 1}, {"b.example", 1}});
    client->GetTime();
    client->NMUDP1InvalidHost();
    EXPECT_EQ(client->Servers.At(0).Calls, 1);
    EXPECT_EQ(client->Servers.At(0).Responses, 0);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].host, "b.example");
    client->NMUDP1InvalidHost();  // a second report for the old lookup changes nothing
    EXPECT_EQ(client->Servers.At(1).Calls, 1);
}

// ---- setting the clocks ---------------------------------------------------------------

// An answer that waited in the socket while the clock stood still (a
// clock that does not run with the kernel's, or a busy machine between the
// datagram's arrival and its read) has its arrival held to its request's
// send: its round trip is none, never a fraction below none, and the answer
// counts, with either clock stamping. A clearly negative round trip is
// still refused.
TEST_F(SntpClientTest, AnAnswerHeldToItsSendCountsAsNoRoundTrip)
{
    Servers({{"time.example", 1}});
    for (int step = 0; step < 64; ++step) {
        const int rdtsc = step % 2;
        // Sends at odd fractions of a second, as a clock that ran for a
        // while has them.
        system.AdvanceNanoseconds(3'500'000'000LL + 200'017LL * step);
        counter.AdvanceSeconds(0.0002L * step + 3.5L);
        sent.clear();
        status.clear();
        client->UseRDTSC = rdtsc;
        client->GetTime();
        ASSERT_FALSE(sent.empty());
        const TNTP1 answer = AnswerTo(sent.back(), 0.002L);
        auto bytes = answer.ToBytes();
        timespec received{};
        clock_gettime(CLOCK_REALTIME, &received);
        received.tv_sec -= 1;
        client->NMUDP1DataReceived(bytes.data(), bytes.size(), FakeEndpoint::Resolve("time.example"), 123,
                                   &received);
        for (const std::string& line : status) EXPECT_EQ(line.find("refused"), std::string::npos) << line;
        EXPECT_EQ(client->RoundTrip, 0) << rdtsc;
        EXPECT_NEAR(static_cast<double>(client->Offset), 0.002, 1e-6) << rdtsc;
        EXPECT_EQ(client->Done(), 1) << rdtsc;
    }
    // Two seconds the other way: no clock's rounding, refused.
    status.clear();
    client->GetTime();
    ASSERT_FALSE(sent.empty());
    Deliver(AnswerTo(sent.back(), 0.0L, 2.0L), FakeEndpoint::Resolve("time.example"), 123);
    EXPECT_TRUE(std::any_of(status.begin(), status.end(),
                            [](const std::string& line) { return line.find("negative round trip -2.000000 s") !=
                                                                 std::string::npos; }));
}

TEST_F(SntpClientTest, SystemClockMovesByTheOffsetAtFullResolution)
{
    client->UseRDTSC = 0;
    const long double before = clock->GetJulianDay();
    for (long double offset : {0.25L, 0.999L}) {
        system.SetNow({1906891200, 0});  // a whole second
        const timespec now = system.Now();
        client->Offset = offset;
        client->SetClocks();
        ASSERT_FALSE(system.Records().empty());
        const timespec set = system.Records().back().utc;
        const long double moved =
            (set.tv_sec - now.tv_sec) + (set.tv_nsec - now.tv_nsec) / 1e9L;
        EXPECT_NEAR(static_cast<double>(moved), static_cast<double>(offset), 1e-6);
        EXPECT_EQ(status.back(), "Set system timer, offset: " + core::FormatFixed(offset, 12, 6));
    }
    EXPECT_EQ(system.Records().back().utc.tv_nsec / 1000000, 999);  // not cut to hundredths
    EXPECT_EQ(clock->GetJulianDay(), before);
    system.RefuseWith("Operation not permitted");
    client->SetClocks();
    EXPECT_EQ(status.back(), "Can not set system timer: Operation not permitted");
}

TEST_F(SntpClientTest, ProgramClockShiftsAndTheSystemClockFollows)
{
    for (bool atUT : {false, true}) {
        if (atUT) clock->SetToUT();
        const long double jd = clock->GetJulianDay();
        client->Offset = -1.5L;
        client->SetClocks();
        EXPECT_NEAR(static_cast<double>((clock->GetJulianDay() - jd) * 86400.0L), -1.5, 1e-6);
        ASSERT_FALSE(system.Records().empty());
        // The system clock takes the program clock's UT.
        const timespec set = system.Records().back().utc;
        const long double setJd = 2440587.5L + (set.tv_sec + set.tv_nsec / 1e9L) / 86400.0L;
        EXPECT_NEAR(static_cast<double>((setJd - clock->GetJulianDay()) * 86400.0L), 0.0, 0.011);
        system.SetNow(set);
    }
}

// Cycles that set and calibrate the program clock against an exact server
// (a round trip of 100 us) while the clock runs 20 ppm slow: the first set
// after the start and one 20 s later calibrate nothing and say so; one
// 10 minutes after the first takes the counter's rate within 1 ppm. Every
// set moves the time to the server's.
TEST_F(SntpClientTest, ARateIsCalibratedOnlyOverASpanThatGivesItWithin1Ppm)
{
    clock->SetFrequencyCPU(kRate * (1 + 20e-6L));
    const long double trueStart = clock->GetJulianDay();
    const int64_t trueTicks = counter.Peek();
    const auto ahead = [&] {
        const long double trueNow = trueStart + static_cast<long double>(counter.Peek() - trueTicks) / kRate / 86400.0L;
        return (trueNow - clock->GetJulianDay()) * 86400.0L;
    };
    Servers({{"time.example", 1}});
    client->SetTimerI = 1;
    client->CalibrateFrq = 1;
    core::StringList errors;
    core::InterpreterErrors = &errors;
    struct Row {
        long double after;  // seconds since the previous set
        bool calibrates;
        const char* why;
    };
    const Row rows[] = {
        {1.2L, false, "no earlier set by a time source to calibrate from"},
        {20, false, "ppm over 20.0 s is beyond the limit of 1.0 ppm"},
        {580, true, ""},
    };
    for (const Row& row : rows) {
        counter.AdvanceSeconds(row.after);
        sent.clear();
        status.clear();
        client->GetTime();
        ASSERT_EQ(sent.size(), 1u);
        counter.AdvanceSeconds(100e-6L);
        // The server's stamps at the middle of the round trip.
        Deliver(AnswerTo(sent[0], ahead() + 50e-6L), FakeEndpoint::Resolve("time.example"), 123);
        ASSERT_FALSE(client->CycleRunning());
        EXPECT_NEAR(static_cast<double>(ahead()), 0.0, 1e-6) << row.after;
        bool calibrated = false;
        for (const auto& t : status) calibrated = calibrated || t.find("calibrate:  FrqCpu: ") != std::string::npos;
        EXPECT_EQ(calibrated, row.calibrates) << row.after;
        if (!row.calibrates) {
            EXPECT_EQ(client->CalibrationNote.rfind("the frequency was kept, no rate calibrated: ", 0), 0u);
            EXPECT_NE(client->CalibrationNote.find(row.why), std::string::npos) << client->CalibrationNote;
            EXPECT_EQ(errors.Lines().back(), " SNTP: the program clock was set; " + client->CalibrationNote + " ");
        }
    }
    core::InterpreterErrors = nullptr;
    EXPECT_NEAR(static_cast<double>(clock->GetFrequencyCPU() / kRate - 1), 0.0, 1e-6);
}

TEST_F(SntpClientTest, CallFlagsComeBackAsSaved)
{
    client->WriteAtLine = 1;
    client->SetTimerI = 0;
    client->WriteOffsetFile = 1;
    client->CalibrateFrq = 0;
    client->SaveCallFlags();
    client->WriteAtLine = 0;
    client->SetTimerI = 1;
    client->WriteOffsetFile = 0;
    client->CalibrateFrq = 1;
    client->RestoreCallFlags();
    EXPECT_EQ(client->WriteAtLine, 1);
    EXPECT_EQ(client->SetTimerI, 0);
    EXPECT_EQ(client->WriteOffsetFile, 1);
    EXPECT_EQ(client->CalibrateFrq, 0);

    client->SetWriteOffsetFileAtLineText("250");
    EXPECT_EQ(client->WriteOffsetFileAtLineText(), "250");
    client->SetWriteOffsetFileAtLineText("every line");
    EXPECT_EQ(client->TarveloWriteOffsetFileAtLine, 10000);
}

TEST(SntpServerText, HostAndPort)
{
    struct Case {
        const char* text;
        bool ok;
        const char* host;
        int port;
    };
    for (const Case& c : {Case{"time.example", true, "time.example", 123},
                          Case{"127.0.0.1:4123", true, "127.0.0.1", 4123},
                          Case{"[::1]:99", true, "::1", 99}, Case{"fe80::1", true, "fe80::1", 123},
                          Case{"[::1]", true, "::1", 123}, Case{"host:0", false, "", 0},
                          Case{"host:x", false, "", 0}, Case{"host:", false, "", 0},
                          Case{"[::1", false, "", 0}}) {
        std::string host;
        std::uint16_t port = 0;
        EXPECT_EQ(timesync::ParseServerText(c.text, host, port), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
}

namespace {

// While the program clock's zone is not applied (the program's start, its
// frequency being measured) its day is local time taken as UT: the served
// clock says not to answer; the system clock, or the program clock with
// its zone applied, is served.
TEST_F(SntpClientTest, NothingIsServedFromTheProgramClockBeforeItsZoneIsApplied)
{
    clock->SetZonePending(true);
    client->UseRDTSC = 1;
    EXPECT_FALSE(client->ServedClockNow().Serve);
    client->UseRDTSC = 0;
    EXPECT_TRUE(client->ServedClockNow().Serve);
    client->UseRDTSC = 1;
    const std::string name = folder + "SettingsTime.ini";
    core::StringList defaults;
    core::TimeDate::WriteDefaultSettings(defaults);
    defaults.SaveToFile(name);
    clock->SetAlwaysSameFrequency(1);
    clock->LoadSettings(name);
    EXPECT_FALSE(clock->ZonePending());
    EXPECT_TRUE(client->ServedClockNow().Serve);
}

}  // namespace
