#include "timesync/sntp_client.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/number_format.h"
#include "core/shared_globals.h"
#include "timesync/clock_source.h"
#include "timesync/udp_receive_stamp.h"
#include "core/program_clock.h"
#include "platform/system_clock.h"

namespace timesync {

namespace {

std::string Fixed(long double v) { return core::FormatFixed(v, 12, 6); }

// Seconds to and from the NTP short format (16.16 fixed point).
long double ShortSeconds(std::uint32_t value) { return value / 65536.0L; }
std::uint32_t ShortOf(long double seconds)
{
    if (!(seconds > 0)) return 0;
    const long double v = std::round(seconds * 65536.0L);
    return v >= 4294967295.0L ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
}

int IntegerOf(const std::string& text, int fallback)
{
    int value = 0;
    const char* b = text.data();
    const char* e = b + text.size();
    auto [p, ec] = std::from_chars(b, e, value);
    return (ec == std::errc() && p == e && b != e) ? value : fallback;
}

} // namespace

bool ParseServerText(const std::string& text, std::string& host, std::uint16_t& port)
{
    port = 123;
    std::string portText;
    if (!text.empty() && text.front() == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos) return false;
        host = text.substr(1, close - 1);
        const std::string rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
        }
    } else {
        const auto colon = text.find(':');
        if (colon != std::string::npos && text.find(':', colon + 1) == std::string::npos) {
            host = text.substr(0, colon);
            portText = text.substr(colon + 1);
        } else {
            host = text;  // a name, an IPv4 address or a bare IPv6 address
        }
    }
    if (host.empty()) return false;
    if (!portText.empty() || (text.size() && text.back() == ':')) {
        const int p = IntegerOf(portText, -1);
        if (p < 1 || p > 65535) return false;
        port = static_cast<std::uint16_t>(p);
    }
    return true;
}

TSNTPClient::TSNTPClient(core::TimeDate& clock, platform::SystemClock& systemClock,
                         const std::string& programFolder, SntpEndpointFactory factory,
                         SntpHooks hooks)
    : Servers(programFolder), Clock(clock), System(systemClock), Factory(std::move(factory)),
      Hooks(std::move(hooks))
{
}

TSNTPClient::~TSNTPClient() { FreeUDP(); }

void TSNTPClient::Status(const std::string& text)
{
    if (Hooks.ShowStatus) Hooks.ShowStatus(text);
}

void TSNTPClient::StopTimer5()
{
    Timer5Running = 0;
    if (Hooks.StopTimer5) Hooks.StopTimer5();
}

long double TSNTPClient::StampNow()
{
    if (UseRDTSC) return TDateTimeOfJulianDay(Clock.GetJulianDay());
    return RealtimeDays(System.Now());
}

std::vector<std::uint8_t> TSNTPClient::RequestBytesNow()
{
    if (WaitingFlag) {
        Request.SetTransmitTimestamp(StampNow());
        Compare.SetTransmitTimestamp(TDateTimeOfJulianDay(Clock.GetJulianDay()));
    }
    return Request.ToBytes();
}

TSNTPClient::ServedClock TSNTPClient::ServedClockNow()
{
    ServedClock c;
    // Read in a bracket: a turn of the scheduler between the readings would
    // put the whole pause into the served time.
    const BracketedReading r = ReadBracketed([this] { return StampNow(); });
    c.AheadOfRealtime = r.clock - r.realtime;
    c.Source = UseRDTSC ? Clock.Setting() : ServedSystemClockSource(System, r.clock);
    c.Serve = !(UseRDTSC && Clock.ZonePending());
    return c;
}

void TSNTPClient::CreateUDP()
{
    if (!NMUDP1 && Factory) NMUDP1 = Factory(*this);
}

void TSNTPClient::FreeUDP() { NMUDP1.reset(); }

void TSNTPClient::SetActAsServer(int on)
{
    ActAsServer = on;
    if (NMUDP1) NMUDP1->Serve(on != 0, ServerPort);
    if (!ServerSilence().empty()) Status(ServerSilence());
}

std::string TSNTPClient::ServerSilence() const
{
    if (!ActAsServer || NMUDP1Active) return "";
    return "Act as a time server is on, but SNTP is not active: requests are answered only while "
           "a cycle runs, until \"SNTP is Active\" is ticked";
}

void TSNTPClient::SetServerPort(std::uint16_t port)
{
    if (port == 0 || port == ServerPort) return;
    ServerPort = port;
    if (NMUDP1 && ActAsServer) NMUDP1->Serve(true, port);
}

std::string TSNTPClient::FailureText() const
{
    std::string text;
    for (const auto& f : Failures) text += (text.empty() ? "" : "; ") + f;
    return text;
}

void TSNTPClient::NoteFailure(const std::string& why)
{
    Failures.push_back(RemoteHostText + ": " + why);
}

void TSNTPClient::GetTime(std::function<int()> readingLine)
{
    if (CycleRunning()) {
        Status("GetTime: a cycle is running, nothing started");
        return;
    }
    CycleLine = std::move(readingLine);
    MeasuredLine = -1;
    Step();
}

void TSNTPClient::Step()
{
    DoneFlag = 0;
    if (ServerIndex == -1 && ConnectA && DialState != 1) {
        if (Hooks.AutoConnect && Hooks.AutoConnect())
            DialState = 1;
        else
            Status("No dial-up connection, calling over the present network");
    }
    CreateUDP();
    ++ServerIndex;
    if (ServerIndex == 0) {
        OffsetList.Clear();
        Failures.clear();
        // The cycle's offsets are the program clock's on the counter it
        // runs on now; on another they are no measurement.
        CycleCounterEpoch = Clock.CounterEpoch();
    }
    for (;; ++ServerIndex) {
        if (ServerIndex >= Servers.Count()) {
            EndCycle();
            return;
        }
        std::string entry;
        int checked = 0;
        Servers.GetHostAndChecked(ServerIndex, entry, checked);
        if (!checked) continue;

        RemoteHostText = entry;
        Status("GetTime: Call Time server:" + entry);
        LastRequestAnswered = 0;
        TryFailure.clear();
        if (!ParseServerText(entry, AwaitedHost, AwaitedPort)) {
            Status("Invalid Host " + entry);
            Servers.AddCallResult(entry, 1, 0);
            NoteFailure("invalid host");
            continue;
        }
        Timer5Running = 1;
        if (Hooks.StartTimer5) Hooks.StartTimer5(5000);

        int version = IntegerOf(VersionText, 4);
        if (version < 1 || version > 4) version = 4;
        Request = TNTP1();
        Request.SetVN(version);
        Request.SetMode(3);
        if (CycleLine && MeasuredLine < 0) MeasuredLine = CycleLine();
        Request.SetTransmitTimestamp(StampNow());
        // The compare column measures the program clock against the server
        // whichever clock stamps the request.
        Compare = TNTP1();
        Compare.SetTransmitTimestamp(TDateTimeOfJulianDay(Clock.GetJulianDay()));
        AwaitedAddress.clear();
        WaitingFlag = 1;
        if (!NMUDP1 || !NMUDP1->SendTo(AwaitedHost, AwaitedPort, Request.ToBytes())) {
            Status("Error, no response");
            TryFailure = "the request could not be sent";
            WaitingFlag = 0;  // Timer5 runs on and moves to the next server
        }
        return;
    }
}

void TSNTPClient::BreakOffCycle()
{
    if (ServerIndex == -1)
        return;
    ServerIndex = -1;
    CycleLine = nullptr;
    WaitingFlag = 0;
    Timer5Running = 0;
    if (Hooks.StopTimer5) Hooks.StopTimer5();
    DoneFlag = 1;
    Status("GetTime: cycle broken off, nothing set");
}

void TSNTPClient::EndCycle()
{
    ServerIndex = -1;
    // A line's cycle writes its line's record, any other the general one.
    const bool forALine = static_cast<bool>(CycleLine);
    CycleLine = nullptr;
    const bool writes = forALine ? WriteAtLine && Hooks.WriteLineRecord : WriteOffsetFile && Hooks.WriteOffsetRecord;
    OffsetList.CalcBestOffset();
    Offset = OffsetList.GetOffset();
    BestFrequency = OffsetList.GetFrequency();
    ClockSetProblem.clear();
    CalibrationNote.clear();
    if (OffsetList.Count() == 0) {
        // No measurement: nothing is set and no record is written, so a
        // reader of the offset file never takes a failed cycle for 0 s.
        const std::string why = Failures.empty() ? "no server checked" : FailureText();
        ClockSetProblem = "no server answered: " + why;
        if (writes) Status("No offset record written: no server answered");
        if (SetTimerI)
            Status("Can not set Timer, no server answered: " + why);
        else
            Status("No server answered: " + why);
    } else if (!OffsetList.Decided()) {
        // Servers that contradict each other give no time: a mean of them
        // is a time none of them gave, and set or served it would be taken
        // as synchronised. Nothing is set, confirmed or written.
        std::string hosts;
        for (const auto& r : OffsetList.Records) hosts += (hosts.empty() ? "" : ", ") + r->Host;
        ClockSetProblem = "the servers disagree beyond their round trips (" + hosts + ")";
        Status("Servers disagree beyond their round trips (" + hosts + "): " +
               (OffsetList.Count() > 2 ? "no group of them agrees, " : "") + "nothing set, see Results");
        if (writes) Status("No offset record written: the servers disagree");
    } else {
        if (OffsetList.Disagreement()) {
            std::string out, in;
            for (const auto& r : OffsetList.Records) {
                std::string& list = r->Disagrees ? out : in;
                list += (list.empty() ? "" : ", ") + r->Host;
            }
            Status("Servers disagree beyond their round trips: left out " + out + "; mean offset of " +
                   in + " " + Fixed(Offset) + " s, see Results");
        }
        if (SetTimerI) {
            SetClocks();
        } else {
            // Not set: a clock found right to within the measurement
            // follows that server all the same.
            NoteClockSource(UseRDTSC != 0, UseRDTSC == 0, true);
        }
        if (writes && forALine)
            Hooks.WriteLineRecord(MeasuredLine, Offset);
        else if (writes)
            Hooks.WriteOffsetRecord(Clock.GetJulianDay(), Offset);
    }
    if (SetupCheck) {
        Servers.SortByPerformance();
        for (int i = 0; i < Servers.Count(); ++i) Servers.SetCheckedByIndex(i, 0);
        if (Hooks.SetupCheckDone) Hooks.SetupCheckDone();
        SetupCheck = 0;
    }
    if (!NMUDP1Active) {
        FreeUDP();
        if (!ServerSilence().empty()) Status(ServerSilence());
    }
    if (HangUpA && DialState == 1) {
        if (Hooks.HangUp) Hooks.HangUp();
        DialState = 0;
    }
    if (Hooks.CycleEnded) Hooks.CycleEnded();
    DoneFlag = 1;
}

void TSNTPClient::Timer5Timer()
{
    if (!Timer5Running) return;
    Status("Time out:  " + RemoteHostText);
    if (Hooks.Trace) Hooks.Trace("Time out:  " + RemoteHostText);
    StopTimer5();
    // A server that never answered was called all the same.
    Servers.AddCallResult(RemoteHostText, 1, 0);
    NoteFailure(TryFailure.empty() ? "no answer within 5 s" : TryFailure);
    // A late answer to this request is no answer to the next one.
    WaitingFlag = 0;
    Step();
}

void TSNTPClient::NMUDP1DataSend(const std::string& address, std::uint16_t port)
{
    AwaitedAddress = address;
    AwaitedPort = port;
    Status(" Data send ");
}

void TSNTPClient::NMUDP1InvalidHost()
{
    if (!WaitingFlag) return;
    WaitingFlag = 0;
    StopTimer5();
    Status("Invalid Host " + RemoteHostText);
    Servers.AddCallResult(RemoteHostText, 1, 0);
    NoteFailure("invalid host");
    Step();
}

void TSNTPClient::NMUDP1Status(const std::string& text) { Status("Status: " + text); }

void TSNTPClient::Refuse(const std::string& why)
{
    Status("Error, answer refused: " + why);
    if (WaitingFlag) TryFailure = "refused (" + why + ")";
}

void TSNTPClient::EndTry(const std::string& why)
{
    Status("Error, answer refused: " + why);
    StopTimer5();
    WaitingFlag = 0;
    Servers.AddCallResult(RemoteHostText, 1, 0);
    NoteFailure("refused (" + why + ")");
    Step();
}

void TSNTPClient::NMUDP1DataReceived(const std::uint8_t* data, std::size_t size,
                                     const std::string& senderAddress, std::uint16_t senderPort,
                                     const timespec* received)
{
    // Both clocks back from now by the time the datagram waited for us,
    // each read in a bracket of CLOCK_REALTIME, the clock of the stamp.
    const auto atArrival = [received](const std::function<long double()>& read) {
        return received ? ClockAtRealtime(*received, read) : read();
    };
    const long double arrival = atArrival([this] { return StampNow(); });
    const long double compareArrival = atArrival([this] { return TDateTimeOfJulianDay(Clock.GetJulianDay()); });
    // An answer never arrives before its request left: a clock that did not
    // run with the kernel's meanwhile (stepped back, or standing still)
    // cannot put T4 before T1. T4 is held to T1's own stamp, bit for bit:
    // through the days and back the send's instant can come out a fraction
    // of a nanosecond before it, a round trip below none that would refuse
    // an honest answer.
    // Whether NTP stamp a comes before stamp b: the difference of the
    // 64-bit stamps read as signed holds across the turn of an NTP era.
    const auto stampBefore = [](std::uint32_t aSec, std::uint32_t aFrac, std::uint32_t bSec, std::uint32_t bFrac) {
        const auto stamp = [](std::uint32_t sec, std::uint32_t frac) {
            return (static_cast<std::uint64_t>(sec) << 32) | frac;
        };
        return static_cast<std::int64_t>(stamp(aSec, aFrac) - stamp(bSec, bFrac)) < 0;
    };
    const auto arrivedNotBeforeSent = [&stampBefore](TNTP1& packet, long double at) {
        packet.SetDestinationTimestamp(at);
        if (stampBefore(packet.DestinationSec, packet.DestinationFrac, packet.SentTransmitSec,
                        packet.SentTransmitFrac)) {
            packet.DestinationSec = packet.SentTransmitSec;
            packet.DestinationFrac = packet.SentTransmitFrac;
        }
    };
    Status("Data received");
    TNTP1 got;
    got.FromBytes(data, size);
    const std::string sender = senderAddress + ":" + std::to_string(senderPort);

    const bool fromAsked = WaitingFlag && !AwaitedAddress.empty() &&
                           senderAddress == AwaitedAddress && senderPort == AwaitedPort;
    if (size >= TNTP1::kHeaderBytes && got.GetMode() == 3) {
        // From the server asked, a client request is a reply that is no
        // server's answer; from anyone else it is a request to serve.
        if (fromAsked)
            Refuse("mode 3 from " + sender + ": a client's request, not a server's answer");
        else if (ActAsServer)
            SendTimeToClient(data, size, arrival, senderAddress, senderPort);
        else
            Status(" Error, request received, server functions not activated, check \"Settings, "
                   "Act as a time server\" ");
        return;
    }
    if (!WaitingFlag) {
        Status("Error, No Data expected ");
        return;
    }
    // Datagrams that cannot be the answer: the wait goes on for it.
    if (size < TNTP1::kHeaderBytes) return Refuse("only " + std::to_string(size) + " bytes");
    if (!fromAsked) return Refuse("from " + sender + ", not from the server asked");
    // A unicast request is answered in mode 4 (mode 5 is a broadcast, which
    // never answers a request).
    if (got.GetMode() != 4)
        return Refuse("mode " + std::to_string(got.GetMode()) + ", not a server's answer");
    // Versions 1 to 4 share this header; any other version's fields mean
    // something else (or nothing), so its times are no time.
    if (got.GetVN() < 1 || got.GetVN() > 4)
        return Refuse("version " + std::to_string(got.GetVN()) + ", not 1 to 4");
    if (got.OriginateSec != Request.SentTransmitSec || got.OriginateFrac != Request.SentTransmitFrac)
        return Refuse("not the answer to the request sent");
    // The answer, declaring itself unusable: no later datagram can be a
    // better one, so this server's try ends now.
    if (got.GetStratum() < 1 || got.GetStratum() > 15)
        return EndTry("stratum " + std::to_string(got.GetStratum()));
    if (got.GetLI() == 3) return EndTry("server not synchronized");
    if (got.TransmitSec == 0 && got.TransmitFrac == 0) return EndTry("no transmit time");
    if (got.ReceiveSec == 0 && got.ReceiveFrac == 0) return EndTry("no receive time");
    // A server sends its answer after it received the request: stamps the
    // other way round cannot both be right, and the offset is their mean.
    if (stampBefore(got.TransmitSec, got.TransmitFrac, got.ReceiveSec, got.ReceiveFrac))
        return EndTry("transmit time before its receive time");
    // A server that says it held the request longer than the whole
    // exchange took has stamps that cannot both be right: its offset is
    // no measurement, and its "round trip" would be served as no delay.
    TNTP1 answer = Request;
    arrivedNotBeforeSent(answer, arrival);
    answer.AssignReply(got);
    long double roundTrip = 0, offset = 0;
    answer.CalcOffsetAndRoundTrip(roundTrip, offset);
    if (roundTrip < 0) return EndTry("negative round trip " + Fixed(roundTrip) + " s");
    // An answer that took longer than the limit knows the time only to
    // half of that: beside a fast server it would only blur the time.
    if (roundTrip > MaxRoundTrip)
        return EndTry("round trip " + Fixed(roundTrip) + " s beyond the limit of " +
                      core::FormatGeneral(MaxRoundTrip) + " s");

    StopTimer5();
    WaitingFlag = 0;
    Request = answer;
    Request.Host = senderAddress;
    arrivedNotBeforeSent(Compare, compareArrival);
    Compare.AssignReply(got);
    Compare.Host = senderAddress;
    RoundTrip = roundTrip;
    Offset = offset;
    // The rate a set now would calibrate (the clock's own while none).
    const core::TimeDate::SourceRate candidate = Clock.RateFromSource(offset, roundTrip / 2);
    const long double frequency = candidate.frequency > 0 ? candidate.frequency : Clock.GetFrequencyCPU();
    Compare.CalcOffsetAndRoundTrip(CompareRoundTrip, CompareOffset);
    if (Hooks.CompareLine)
        Hooks.CompareLine(Fixed(Offset) + "\t" + Fixed(CompareOffset) + "\t" +
                          core::FormatFixed(frequency, 16, 1));
    Status("RoundTrip " + Fixed(RoundTrip) + " Offset " + Fixed(Offset));
    if (Hooks.Beep) Hooks.Beep();
    OffsetList.Add(Offset, RoundTrip, RemoteHostText, frequency);
    TOffsetRecord& record = *OffsetList.Records.back();
    record.Stratum = got.GetStratum();
    record.RootDelay = ShortSeconds(static_cast<std::uint32_t>(got.RootDelay));
    record.RootDispersion = ShortSeconds(got.RootDispersion);
    record.Address = senderAddress;
    LastRequestAnswered = 1;
    Servers.AddCallResult(RemoteHostText, 0, RoundTrip);
    Step();
}

void TSNTPClient::SendTimeToClient(const std::uint8_t* data, std::size_t size, long double arrival,
                                   const std::string& address, std::uint16_t port)
{
    const ClockSource source = UseRDTSC ? Clock.Setting() : ServedSystemClockSource(System, arrival);
    int version = 0;
    const std::vector<std::uint8_t> answer =
        ServedAnswer(data, size, arrival, source, [this] { return StampNow(); }, version);
    if (answer.empty()) {
        Status("Request of version " + std::to_string(version) + " from " + address +
               " not answered");
        return;
    }
    Status("SendTime to a Client");
    if (!NMUDP1 || !NMUDP1->Reply(address, port, answer)) Status("Error, no response");
}

std::vector<std::uint8_t> TSNTPClient::ServedAnswer(const std::uint8_t* data, std::size_t size,
                                                    long double arrival, const ClockSource& source,
                                                    const std::function<long double()>& now,
                                                    int& version)
{
    TNTP1 request;
    request.FromBytes(data, size);
    // Versions 3 and 4 share this header; others are not ours to answer.
    version = request.GetVN();
    if (version != 3 && version != 4) return {};
    // A record of its own, filled from this clock only: serving never
    // touches the cycle's request, and no field of the request but its
    // version, poll and Transmit time goes back.
    // A hand step, an unsynchronised system clock or a sync grown past its
    // bound is served as unsynchronised.
    const bool synchronised = source.SynchronisedAt(arrival);
    TNTP1 reply;
    reply.SetLI(synchronised ? 0 : 3);
    reply.SetVN(version);
    reply.SetMode(4);
    reply.SetStratum(synchronised ? source.Stratum : 0);
    reply.SetPoll(request.GetPoll());
    reply.SetPrecision(-10);
    reply.OriginateSec = request.TransmitSec;
    reply.OriginateFrac = request.TransmitFrac;
    reply.SetReceiveTimestamp(arrival);
    if (synchronised) {
        reply.RootDelay = static_cast<std::int32_t>(std::min<std::uint32_t>(ShortOf(source.RootDelay), 0x7FFFFFFFu));
        reply.RootDispersion = ShortOf(source.DispersionAt(arrival));
        reply.ReferenceIdentifier = source.ReferenceId;
        TNTP1::TDateTimeToTimestamp(source.ReferenceTime, reply.ReferenceSec, reply.ReferenceFrac);
    }
    // Last, as close to the send as the answer allows.
    reply.SetTransmitTimestamp(now());
    return reply.ToBytes();
}

ClockSource TSNTPClient::BestSource(bool confirmed) const
{
    ClockSource s;
    const TOffsetRecord* best = OffsetList.BestRecord();
    if (!best) return s;
    s.Source = core::TimeSource::Sntp;
    s.Stratum = best->Stratum + 1;
    s.Synchronised = s.Stratum <= 15;
    s.ReferenceId = ReferenceIdOfAddress(best->Address.c_str());
    // Served with the bound it was set with: root delay / 2 + root
    // dispersion is the best answer's bound and the distance of the offset
    // taken from that answer's own.
    s.RootDelay = best->RootDelay + best->RoundTrip;
    s.RootDispersion = best->RootDispersion + std::fabs(OffsetList.GetOffset() - best->Offset);
    if (confirmed) s.RootDispersion += std::fabs(Offset);
    return s;
}

void TSNTPClient::NoteClockSource(bool programClock, bool systemClock, bool confirmed)
{
    if (!OffsetList.BestRecord()) return;
    // Found, not set: only a clock within the measurement's own error is
    // right; a clock found off keeps what it had.
    if (confirmed && std::fabs(Offset) > OffsetList.BestBound() + 0.001L) return;
    ClockSource s = BestSource(confirmed);
    s.ReferenceTime = StampNow();
    if (programClock) Clock.NoteSource(s, CycleCounterEpoch);
    if (systemClock) SystemClockSource() = s;
    if (NMUDP1) NMUDP1->ClockChanged();
}

void TSNTPClient::SetClocks()
{
    Status("Set  Timer");
    if (Offset == 0) {
        Status("Can not set Timer, offset=0.0");
        ClockSetProblem = "the offset was 0.0";
        return;
    }
    platform::ClockSetResult result;
    if (UseRDTSC) {
        // While an image is read the program clock takes no step: say so
        // rather than report a set, and serve the clock as it was.
        if (Clock.StepRefused()) {
            Status("Can not set intern timer: " + Clock.StepHeldText());
            ClockSetProblem = "the program clock took no step: " + Clock.StepHeldText();
            return;
        }
        // The offset is known within the best answer's bound; the clock
        // takes a rate from two such sets only over a span that makes the
        // rate's error bound small enough (see TimeDate::SetFromSource).
        const core::TimeDate::SourceRate rate =
            Clock.SetFromSource(Offset, OffsetList.BestBound(), CalibrateFrq != 0, BestSource(false),
                                CycleCounterEpoch);
        // Not set (the counter stepped across the exchange, or changed since
        // it): the system clock is not set from it either.
        if (!rate.set) {
            Status("Can not set intern timer: " + rate.why);
            ClockSetProblem = "the program clock was not set: " + rate.why;
            if (NMUDP1) NMUDP1->ClockChanged();
            return;
        }
        if (rate.taken) {
            BestFrequency = rate.frequency;
            Status("Set intern timer, offset: " + Fixed(Offset) + "calibrate:  FrqCpu: " +
                   core::FormatFixed(BestFrequency, 16, 1));
        } else {
            Status("Set intern timer, offset: " + Fixed(Offset));
        }
        if (CalibrateFrq != 0 && !rate.taken) {
            CalibrationNote = "the frequency was kept, no rate calibrated: " + rate.why;
            Status(CalibrationNote);
            core::AddInterpreterError(" SNTP: the program clock was set; " + CalibrationNote + " ");
        }
        LastSetTime = TDateTimeOfJulianDay(Clock.GetJulianDay());
        Status("Set system timer to intern timer");
        result = Clock.SetSystemTimer(platform::ClockSetRequest::Explicit);
        if (result.Ok()) {
            SystemClockSource() = Clock.Setting();
        }
        if (NMUDP1) NMUDP1->ClockChanged();
    } else {
        const timespec now = System.Now();
        long double target = static_cast<long double>(now.tv_sec) + now.tv_nsec / 1e9L + Offset;
        // To the nearest nanosecond: a cut would turn x.999 s into x.998999999.
        long double whole = std::floor(target);
        long long ns = std::llround((target - whole) * 1e9L);
        if (ns >= 1000000000LL) {
            ns -= 1000000000LL;
            whole += 1;
        }
        timespec to{};
        to.tv_sec = static_cast<time_t>(whole);
        to.tv_nsec = static_cast<long>(ns);
        Status("Set system timer, offset: " + Fixed(Offset));
        result = System.SetUtc(to, platform::ClockSetRequest::Explicit);
        NoteClockSource(false, result.Ok(), false);
    }
    if (!result.Ok()) Status("Can not set system timer: " + result.error);
    if (!result.Ok() && !UseRDTSC) ClockSetProblem = "the system clock was not set: " + result.error;
}

void TSNTPClient::SetWriteOffsetFileAtLineText(const std::string& text)
{
    TarveloWriteOffsetFileAtLine = IntegerOf(text, 10000);
}

void TSNTPClient::SaveCallFlags()
{
    Saved[0] = WriteAtLine;
    Saved[1] = SetTimerI;
    Saved[2] = WriteOffsetFile;
    Saved[3] = CalibrateFrq;
    CallFlagsSaved = 1;
}

void TSNTPClient::RestoreCallFlags()
{
    WriteAtLine = Saved[0];
    SetTimerI = Saved[1];
    WriteOffsetFile = Saved[2];
    CalibrateFrq = Saved[3];
    CallFlagsSaved = 0;
}

} // namespace timesync
