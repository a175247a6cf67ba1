#pragma once
// TSNTPClient: the SNTP cycle the SNTP window owns. One cycle asks every
// checked server once, one request at a time, books each answer, picks the
// best offset and, as the settings ask, sets the clocks. The same endpoint
// answers other computers' requests while "Act as a time server" is on.
//
// The UDP side is an SntpEndpoint (a QUdpSocket one in sntp_udp_qt.h, a
// fake in tests); the window's share (status bar, Compare page, beep, offset
// file, setup check, dialler, Timer5, Timer7) comes in through SntpHooks.
//
// Only the answer to the request out is time: 48 bytes or more from the
// address and port asked, mode 4, version 1..4, Originate equal to the
// Transmit sent, stratum 1..15, LI not 3, a Transmit time and a round trip
// that is not negative; the status names the check a reply failed. The
// cycle's answers are reduced as TOffsetList says: answers that contradict
// each other are never averaged, and without a group that agrees nothing
// is set. A datagram that cannot be
// that answer is shown and ignored while the wait goes on, so a stray or
// forged datagram never moves a clock; the answer itself declaring the
// server unusable ends that server's try at once. Every try is booked in
// the server statistics. Every time stamp (T1, T4, a served Receive and
// Transmit) is UT.
//
// As a server it answers versions 3 and 4 with its own clock's state
// (clock_source.h), never with the request's fields.

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "timesync/clock_source.h"
#include "timesync/ntp_packet.h"
#include "timesync/sntp_offset_list.h"
#include "timesync/time_servers.h"

namespace core {
class TimeDate;
}
namespace platform {
class SystemClock;
}

namespace timesync {

// "host", "host:port", "[v6 address]:port" or a bare IPv6 address; the port
// is 123 unless given. False when the port is no number in 1..65535.
bool ParseServerText(const std::string& text, std::string& host, std::uint16_t& port);

class SntpEndpoint {
public:
    virtual ~SntpEndpoint() = default;
    // Sends one datagram to host:port (resolving a name first; the endpoint
    // then reports NMUDP1DataSend with the address used, or
    // NMUDP1InvalidHost). False when the send cannot be made at all.
    virtual bool SendTo(const std::string& host, std::uint16_t port,
                        const std::vector<std::uint8_t>& bytes) = 0;
    // Sends a server answer to the address and port a request came from
    // (no name lookup, no NMUDP1DataSend). False when it cannot be sent.
    virtual bool Reply(const std::string& address, std::uint16_t port,
                       const std::vector<std::uint8_t>& bytes) = 0;
    // Opens (on) or closes the server port while the endpoint lives, so
    // "Act as a time server" takes effect when it is ticked. False when the
    // port cannot be opened (the endpoint says why through NMUDP1Status).
    virtual bool Serve(bool /*on*/, std::uint16_t /*port*/) { return false; }
    // The served clock or what it follows has just changed (a cycle set or
    // confirmed it): an endpoint serving from a thread of its own takes
    // the new state before its next answer.
    virtual void ClockChanged() {}
};

class TSNTPClient;
using SntpEndpointFactory = std::function<std::unique_ptr<SntpEndpoint>(TSNTPClient&)>;

struct SntpHooks {
    std::function<void(const std::string&)> ShowStatus;
    std::function<void(const std::string&)> CompareLine;
    std::function<void()> Beep;
    // G9: (Julian day now, best offset), to the general offset file.
    std::function<void(long double, long double)> WriteOffsetRecord;
    // (the read-out line the offset was measured at, best offset), to the
    // offset file of the image that asked.
    std::function<void(int, long double)> WriteLineRecord;
    // G9: the setup dialogue's server check has ended (list sorted already).
    std::function<void()> SetupCheckDone;
    // Dial-up: returns true when a line was dialled. Linux has no dialler
    // here; without one the cycle goes on over the network there is.
    std::function<bool()> AutoConnect;
    std::function<void()> HangUp;
    std::function<void(const std::string&)> Trace;
    // Timer5 (the 5 s time-out): started and stopped by the cycle; its owner
    // calls Timer5Timer when it fires.
    std::function<void(int)> StartTimer5;
    std::function<void()> StopTimer5;
    // The cycle has ended (after its records, before the done flag is 1).
    std::function<void()> CycleEnded;
};

class TSNTPClient {
public:
    TSNTPClient(core::TimeDate& clock, platform::SystemClock& systemClock,
                const std::string& programFolder, SntpEndpointFactory factory, SntpHooks hooks = {});
    ~TSNTPClient();

    // ---- settings (ints 1 on, 0 off) ----
    int UseRDTSC = 1;
    int ActAsServer = 0;
    int SetTimerI = 0;
    int WriteOffsetFile = 0;
    int NMUDP1Active = 0;
    int ConnectA = 0;
    int HangUpA = 0;
    int SecToDail = 30;
    int CalibrateFrq = 0;
    int WriteAtLine = 0;  // set by the acquisition around an image
    std::uint16_t ServerPort = 123;  // where "Act as a time server" listens
    // An answer whose round trip exceeds this (seconds) is refused.
    long double MaxRoundTrip = 1;
    // The window's edits, read as the cycle reads them.
    std::string VersionText = "4";
    std::string InternMinutesText = "0";
    std::string SystemMinutesText = "0";
    int SetupCheck = 0;
    // What the acquisition asks around each image (scripts set them too).
    int TarveloSetTimer = 0;
    int TarveloCalibrateTimer = 0;
    int TarveloWriteOffsetFile = 0;
    int TarveloWriteOffsetFileAtLine = 10000;
    // The line step as scripts pass it: 10000 when the text is no number.
    void SetWriteOffsetFileAtLineText(const std::string& text);
    std::string WriteOffsetFileAtLineText() const
    {
        return std::to_string(TarveloWriteOffsetFileAtLine);
    }

    // "Act as a time server" and its port, applied to an open endpoint at
    // once.
    void SetActAsServer(int on);
    // Why the server answers no request although it is to act as one ("" when
    // nothing stands in its way); shown when the server is switched on and
    // when a cycle closes the endpoint.
    std::string ServerSilence() const;
    void SetServerPort(std::uint16_t port);

    // ---- operations ----
    // A cycle request from outside (button, timer, script, read-out line).
    // While a cycle runs it starts nothing (the awaited server would be
    // skipped) and says so.
    //
    // A cycle an image's line asks for carries `readingLine`, which tells the
    // line being read now: its record (with WriteAtLine) is keyed to the
    // line read when its first request went out, the line the offset was
    // measured at, and goes to the image's file only. A cycle without one
    // (a button, a timer, a script) writes only the general record (with
    // WriteOffsetFile), whatever image runs meanwhile.
    void GetTime(std::function<int()> readingLine = {});
    // The cycle under way ends where it stands (the line that asked for it
    // is broken off): nothing is set, written or told of its end.
    void BreakOffCycle();
    bool CycleForALine() const { return static_cast<bool>(CycleLine); }
    bool CycleRunning() const { return ServerIndex != -1; }
    int Done() const { return DoneFlag; }
    void Timer5Timer();
    void SetClocks();
    void SaveCallFlags();
    void RestoreCallFlags();
    // 1 between SaveCallFlags and RestoreCallFlags: the acquisition's image
    // calls the servers.
    int ImageCalls() const { return CallFlagsSaved; }
    void CreateUDP();
    void FreeUDP();
    bool HasUDP() const { return NMUDP1 != nullptr; }

    // ---- endpoint events ----
    // `received`: when the kernel took the datagram in (CLOCK_REALTIME, as
    // SO_TIMESTAMPNS gives it); the arrival stamp then counts back from now
    // by its age, so a late turn of the event loop does not move it. Without
    // one the datagram counts as arriving now.
    void NMUDP1DataReceived(const std::uint8_t* data, std::size_t size,
                            const std::string& senderAddress, std::uint16_t senderPort,
                            const timespec* received = nullptr);
    void NMUDP1DataSend(const std::string& address, std::uint16_t port);
    void NMUDP1InvalidHost();
    void NMUDP1Status(const std::string& text);

    // ---- state (read by the window and tests) ----
    long double Offset = 0;
    long double RoundTrip = 0;
    long double BestFrequency = 0;
    long double CompareOffset = 0;
    long double CompareRoundTrip = 0;
    long double LastSetTime = 0;  // TDateTime (UT) of the last program-clock setting
    // The program clock's counter epoch when the cycle's first request went out.
    std::uint64_t CycleCounterEpoch = 0;
    TNTP1 Request;
    TNTP1 Compare;
    TOffsetList OffsetList;
    TServers Servers;
    const std::string& RemoteHost() const { return RemoteHostText; }
    // 1 when the last request got its answer; 0 after a time-out, a refusal
    // or a send error (the request record then holds no answer).
    int LastRequestAnswered = 0;
    // Why the servers of the last cycle gave no answer, "host: reason"
    // joined with "; ".
    std::string FailureText() const;
    // Why the last cycle that was to set a clock set none ("" when it set
    // it): time asked for and not had must not pass for time had.
    std::string ClockSetProblem;
    // Why the last set asked to calibrate took no rate (empty when it took
    // one, or none was asked).
    std::string CalibrationNote;
    int Waiting() const { return WaitingFlag; }

    // The UT time stamp now, TDateTime: the program clock's with UseRDTSC,
    // else the system clock's UTC.
    long double StampNow();
    // The request awaited, its Transmit time taken again now: the endpoint
    // calls it right before the datagram goes out (after a name lookup,
    // say), so T1 is the send and not the moment the cycle asked.
    std::vector<std::uint8_t> RequestBytesNow();

    // ---- serving from another thread ----
    // What a server thread needs to answer as this client would, taken on
    // the GUI thread: the served clock (program or system clock, as
    // UseRDTSC says) as days ahead of CLOCK_REALTIME, and its source.
    struct ServedClock {
        long double AheadOfRealtime = 0;  // days
        ClockSource Source;
        // False while the program clock served has no UT yet (its zone is
        // not applied at the program's start): requests go unanswered.
        bool Serve = true;
    };
    ServedClock ServedClockNow();
    // A line about serving from the server thread, shown on the GUI thread.
    void NMUDP1Served(const std::string& text) { Status(text); }
    // The answer to a client's request that arrived at `arrival` (TDateTime,
    // UT) from the clock `source` describes; `now` gives the Transmit time
    // and is read last. Empty for a request of a version not ours to
    // answer (which `version` then holds). Touches nothing but its
    // arguments: any thread.
    static std::vector<std::uint8_t> ServedAnswer(const std::uint8_t* data, std::size_t size,
                                                  long double arrival, const ClockSource& source,
                                                  const std::function<long double()>& now,
                                                  int& version);

private:
    void Step();
    void EndCycle();
    void Refuse(const std::string& why);
    // The server asked cannot give time this try: booked as a call without
    // answer, the reason kept for the cycle's end, the next server asked.
    void EndTry(const std::string& why);
    void NoteFailure(const std::string& why);
    // After a cycle with answers: the clocks just set (or found right to
    // within the measurement) now follow the best answer's server.
    void NoteClockSource(bool programClock, bool systemClock, bool confirmed);
    // What the best answer of the cycle makes of a clock set (or, with
    // `confirmed`, found right) from it; its ReferenceTime left 0.
    ClockSource BestSource(bool confirmed) const;
    void SendTimeToClient(const std::uint8_t* data, std::size_t size, long double arrival,
                          const std::string& address, std::uint16_t port);
    void Status(const std::string& text);
    void StopTimer5();

    core::TimeDate& Clock;
    platform::SystemClock& System;
    SntpEndpointFactory Factory;
    SntpHooks Hooks;
    std::unique_ptr<SntpEndpoint> NMUDP1;
    std::string RemoteHostText;
    std::string AwaitedHost;
    std::uint16_t AwaitedPort = 123;
    std::string AwaitedAddress;  // empty until the endpoint says where it sent
    int WaitingFlag = 0;
    int DoneFlag = 1;
    int ServerIndex = -1;
    int Timer5Running = 0;
    int DialState = 0;  // 1 while a line this client dialled is up
    int Saved[4] = {0, 0, 0, 0};
    int CallFlagsSaved = 0;
    std::vector<std::string> Failures;
    std::string TryFailure;  // why the running try got no answer so far
    std::function<int()> CycleLine;  // the running cycle's line, when a line asked
    int MeasuredLine = -1;  // the line its first request went out at; -1 before
};

} // namespace timesync
