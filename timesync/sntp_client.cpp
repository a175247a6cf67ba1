#include "timesync/sntp_client.h"

#include <charconv>
#include <cmath>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "platform/system_clock.h"

namespace timesync {

namespace {

constexpr long double kUnixEpochTDateTime = 25569.0L;  // 1970-01-01 as days since 1899-12-30

std::string Fixed(long double v) { return core::FormatFixed(v, 12, 6); }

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
    const timespec now = System.Now();
    return kUnixEpochTDateTime +
           (static_cast<long double>(now.tv_sec) + now.tv_nsec / 1e9L) / 86400.0L;
}

void TSNTPClient::CreateUDP()
{
    if (!NMUDP1 && Factory) NMUDP1 = Factory(*this);
}

void TSNTPClient::FreeUDP() { NMUDP1.reset(); }

void TSNTPClient::GetTime()
{
    if (CycleRunning()) {
        Status("GetTime: a cycle is running, nothing started");
        return;
    }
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
    if (ServerIndex == 0) OffsetList.Clear();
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
        if (!ParseServerText(entry, AwaitedHost, AwaitedPort)) {
            Status("Invalid Host " + entry);
            Servers.AddCallResult(entry, 1, 0);
            continue;
        }
        Timer5Running = 1;
        if (Hooks.StartTimer5) Hooks.StartTimer5(5000);

        int version = IntegerOf(VersionText, 4);
        if (version < 1 || version > 4) version = 4;
        Request = TNTP1();
        Request.SetVN(version);
        Request.SetMode(3);
        Request.SetTransmitTimestamp(StampNow());
        // The compare column measures the program clock against the server
        // whichever clock stamps the request.
        Compare = TNTP1();
        Compare.SetTransmitTimestamp(TDateTimeOfJulianDay(Clock.GetJulianDay()));
        AwaitedAddress.clear();
        WaitingFlag = 1;
        if (!NMUDP1 || !NMUDP1->SendTo(AwaitedHost, AwaitedPort, Request.ToBytes())) {
            Status("Error, no response");
            WaitingFlag = 0;  // Timer5 runs on and moves to the next server
        }
        return;
    }
}

void TSNTPClient::EndCycle()
{
    ServerIndex = -1;
    OffsetList.CalcBestOffset();
    Offset = OffsetList.GetOffset();
    BestFrequency = OffsetList.GetFrequency();
    if (SetTimerI) SetClocks();
    if (WriteOffsetFile && Hooks.WriteOffsetRecord) Hooks.WriteOffsetRecord(Clock.GetJulianDay(), Offset);
    if (WriteAtLine && Hooks.WriteOffsetRecord) Hooks.WriteOffsetRecord(LineNumber, Offset);
    if (SetupCheck) {
        Servers.SortByPerformance();
        for (int i = 0; i < Servers.Count(); ++i) Servers.SetCheckedByIndex(i, 0);
        if (Hooks.SetupCheckDone) Hooks.SetupCheckDone();
        SetupCheck = 0;
    }
    if (!NMUDP1Active) FreeUDP();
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
    Step();
}

void TSNTPClient::NMUDP1Status(const std::string& text) { Status("Status: " + text); }

void TSNTPClient::Refuse(const std::string& why) { Status("Error, answer refused: " + why); }

void TSNTPClient::NMUDP1DataReceived(const std::uint8_t* data, std::size_t size,
                                     const std::string& senderAddress, std::uint16_t senderPort)
{
    const long double arrival = StampNow();
    const long double compareArrival = TDateTimeOfJulianDay(Clock.GetJulianDay());
    Status("Data received");
    TNTP1 got;
    got.FromBytes(data, size);
    const std::string sender = senderAddress + ":" + std::to_string(senderPort);

    if (size >= TNTP1::kHeaderBytes && got.GetMode() == 3) {
        if (ActAsServer)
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
    if (size < TNTP1::kHeaderBytes) return Refuse("only " + std::to_string(size) + " bytes");
    if (AwaitedAddress.empty() || senderAddress != AwaitedAddress || senderPort != AwaitedPort)
        return Refuse("from " + sender + ", not from the server asked");
    if (got.GetMode() != 4) return Refuse("mode " + std::to_string(got.GetMode()));
    if (got.OriginateSec != Request.SentTransmitSec || got.OriginateFrac != Request.SentTransmitFrac)
        return Refuse("not the answer to the request sent");
    if (got.GetStratum() < 1 || got.GetStratum() > 15)
        return Refuse("stratum " + std::to_string(got.GetStratum()));
    if (got.GetLI() == 3) return Refuse("server not synchronized");
    if (got.TransmitSec == 0 && got.TransmitFrac == 0) return Refuse("no transmit time");

    StopTimer5();
    WaitingFlag = 0;
    Request.SetDestinationTimestamp(arrival);
    Request.AssignReply(got);
    Request.Host = senderAddress;
    Compare.SetDestinationTimestamp(compareArrival);
    Compare.AssignReply(got);
    Compare.Host = senderAddress;
    Request.CalcOffsetAndRoundTrip(RoundTrip, Offset);
    const long double frequency = Clock.CorrectTimeAndFrequency(Offset, 0, 0);
    Compare.CalcOffsetAndRoundTrip(CompareRoundTrip, CompareOffset);
    if (Hooks.CompareLine)
        Hooks.CompareLine(Fixed(Offset) + "\t" + Fixed(CompareOffset) + "\t" +
                          core::FormatFixed(frequency, 16, 1));
    Status("RoundTrip " + Fixed(RoundTrip) + " Offset " + Fixed(Offset));
    if (Hooks.Beep) Hooks.Beep();
    OffsetList.Add(Offset, RoundTrip, RemoteHostText, frequency);
    Servers.AddCallResult(RemoteHostText, 0, RoundTrip);
    Step();
}

void TSNTPClient::SendTimeToClient(const std::uint8_t* data, std::size_t size, long double arrival,
                                   const std::string& address, std::uint16_t port)
{
    // A record of its own: serving never touches the cycle's request or T1.
    TNTP1 reply;
    reply.FromBytes(data, size);
    reply.Host = address;
    reply.CopyTransmitToOriginate();
    reply.SetReceiveTimestamp(arrival);
    reply.SetMode(4);
    reply.SetLI(0);
    reply.SetVN(4);
    reply.SetStratum(3);
    reply.SetPrecision(-10);
    Status("SendTime to a Client");
    reply.SetTransmitTimestamp(StampNow());
    if (!NMUDP1 || !NMUDP1->Reply(address, port, reply.ToBytes())) Status("Error, no response");
}

void TSNTPClient::SetClocks()
{
    Status("Set  Timer");
    if (Offset == 0) {
        Status("Can not set Timer, offset=0.0");
        return;
    }
    platform::ClockSetResult result;
    if (UseRDTSC) {
        const long double t = TDateTimeOfJulianDay(Clock.GetJulianDay());
        if (CalibrateFrq && t - LastSetTime > 1.0L / 96) {
            Clock.CorrectTimeAndFrequency(Offset, BestFrequency, 1);
            Status("Set intern timer, offset: " + Fixed(Offset) + "calibrate:  FrqCpu: " +
                   core::FormatFixed(BestFrequency, 16, 1));
        } else {
            Clock.AddSeconds(Offset);
            Status("Set intern timer, offset: " + Fixed(Offset));
        }
        LastSetTime = TDateTimeOfJulianDay(Clock.GetJulianDay());
        Status("Set system timer to intern timer");
        result = Clock.SetSystemTimer(platform::ClockSetRequest::Explicit);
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
    }
    if (!result.Ok()) Status("Can not set system timer: " + result.error);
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
