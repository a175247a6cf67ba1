#include "timesync/gps_acquisition.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <poll.h>

#include "core/my_time_date.h"
#include "core/number_format.h"
#include "core/script_host.h"
#include "platform/counter.h"
#include "platform/pps_edge.h"
#include "platform/system_clock.h"

namespace timesync {

namespace {

constexpr long double kEdgeTimeOutSeconds = 2.0L;
constexpr long double kReadWindowSeconds = 0.8L;
// How often a wait for an edge looks whether the program ends (an armed
// wait stays armed across these looks, so no edge is lost).
constexpr long double kEndLookSeconds = 0.1L;

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to)
{
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

std::string DeviceOfPort(const std::string& pattern, int portNumber)
{
    std::string s = ReplaceAll(pattern, "{n-1}", std::to_string(portNumber - 1));
    return ReplaceAll(s, "{n}", std::to_string(portNumber));
}

GetGPSTime::GetGPSTime()
{
    SetPort(1);
}

void GetGPSTime::SetPort(int n)
{
    PortNumber = n;
    PortName = "COM" + std::to_string(n);
}

int GetGPSTime::GetSatellites(std::vector<CNPSatInfo>& satellites) const
{
    satellites.assign(Parser.GSVSatInfo.begin(), Parser.GSVSatInfo.end());
    return 0;
}

void GetGPSTime::Log(const std::string& text)
{
    if (LogListBox == nullptr)
        return;
    int count = 0;
    size_t from = 0;
    while (from <= text.size()) {
        size_t next = text.find('$', from + 1);
        if (next == std::string::npos)
            next = text.size();
        std::string piece = text.substr(from, next - from);
        if (++count >= 1000)
            return;
        for (size_t at = 0; at < piece.size(); at += 100) {
            if (++count >= 1000)
                return;
            LogListBox->Add(piece.substr(at, 100));
        }
        if (next >= text.size())
            break;
        from = next;
    }
}

void GetGPSTime::Problem(const std::string& text)
{
    Log(text);
    if (!text.empty())
        Problems.push_back(text);
}

int GetGPSTime::OpenPort()
{
    SerialPort.ptr.reset();
    const std::string device = DeviceOfPort(PortPattern, PortNumber);
    auto port = std::make_unique<CSerialPort>(device);
    if (port->GetError() != 0) {
        // The device and the system's reason: "2" alone tells no one which
        // file was missing or why.
        Problem("Error creating SerialPort " + device + ": " + std::strerror(port->GetError()));
        return -1;
    }
    port->SetBaudRate(Baud);
    port->SetDataFormat(0, 8, 0);
    port->SetFlowControl(3, 100, 100, 17, 19);
    port->SetQueueSizes(4096, 4096);
    port->SetReadTimeouts(0xFFFFFFFFu, 0, 0);
    port->SetWriteTimeouts(0, 1000);
    if (port->GetError() != 0)
        Log("Error Set Port ... error nr: " + std::to_string(port->GetError()));
    SerialPort.ptr = std::move(port);
    return 0;
}

bool GetGPSTime::IsEdgeAccepted(unsigned modemStatus, std::string& logText) const
{
    switch (PPSKind) {
    case 0:
    case 5: return true;
    case 1:
        if (!(modemStatus & kMsCtsOn))
            return false;
        logText += " CTS_ON ";
        return true;
    case 2:
        if (!(modemStatus & kMsDsrOn))
            return false;
        logText += " DSR_ON ";
        return true;
    case 3:
        if (!(modemStatus & kMsRingOn))
            return false;
        logText += " RING_ON ";
        return true;
    case 4:
        if (!(modemStatus & kMsRlsdOn))
            return false;
        logText += " RLSD_ON ";
        return true;
    default: return false;
    }
}

int GetGPSTime::Acquire(long double& lastEdgeTicks, std::string& timeOfSecond,
                        long double& frequency, int edges)
{
    // A handler running in the message turn must not start a second run
    // on the port the first one holds.
    if (running_.on) {
        Log("Acquisition already running");
        return -1;
    }
    running_.on = true;
    int result = Run(lastEdgeTicks, timeOfSecond, frequency, edges);
    running_.on = false;
    return result;
}

int GetGPSTime::Run(long double& lastEdgeTicks, std::string& timeOfSecond,
                    long double& frequency, int edges)
{
    timeOfSecond.clear();
    StopRequested = 0;
    ReceiverWarning = 0;
    // Samples of an earlier run that failed must not mix into this one.
    Statistics.Clear();
    LastSampleCount = 0;
    Problems.clear();
    LastRunPartial = false;
    LastAcceptedEdges = 0;

    if (PPSKind < 0 || PPSKind > 5) {
        // Such a kind could never accept an edge.
        Problem("Error PPS kind " + std::to_string(PPSKind) + " (0..5)");
        return -1;
    }

    platform::Counter& counter = platform::CurrentCounter();
    if (!CounterFrequencyMeasured) {
        // The counter states its own rate on Linux; nothing to measure.
        CounterClock.SetFrequency(static_cast<long double>(counter.TicksPerSecond()));
        CounterFrequencyMeasured = 1;
    }
    if (LogListBox != nullptr)
        Statistics.TraceList = LogListBox;

    // The date for time-only sentences: the system clock's UT date (Linux
    // keeps the clock in UT, so no zone offset to take off).
    platform::CalendarTime utc = platform::CurrentSystemClock().UtcTime();
    Statistics.SetDefaultDate(utc.year, utc.month, utc.day);
    Statistics.SetReferenceTime(core::TimeUtility::SecondsSince2005(
        utc.year, utc.month, utc.day, utc.hour, utc.minute,
        utc.second + utc.nanosecond / 1e9L));

    if (OpenPort() != 0)
        return -1;
    std::string error;
    std::unique_ptr<platform::PpsEdgeWaiter> waiter =
        platform::CurrentPpsEdgeSource().Open(SerialPort.ptr->Handle(), PPSKind, error);
    auto closePort = [&] {
        waiter.reset(); // the waiter's thread ends before its port closes
        SerialPort.ptr.reset();
    };
    if (!waiter) {
        Problem("Error WaitCommEvent");
        Problem(error);
        closePort();
        return -1;
    }

    const int64_t tps = counter.TicksPerSecond();
    bool havePrevious = false;
    long double previousTicks = 0;
    long double previousTime = 0;
    int accepted = 0;
    char buffer[256];
    do {
        const int64_t deadline =
            counter.Ticks() + platform::SecondsToTicks(counter, kEdgeTimeOutSeconds);
        // What came before the edge belongs to the previous second.
        SerialPort.ptr->Read(buffer, 255, 0);
        SerialPort.ptr->Read(buffer, 255, 0);

        platform::PpsWaitResult edge;
        for (;;) {
            const int64_t look =
                std::min<int64_t>(deadline, counter.Ticks() + platform::SecondsToTicks(counter, kEndLookSeconds));
            edge = waiter->Wait(look);
            if (edge.status != platform::PpsWaitResult::Status::TimeOut || look >= deadline ||
                core::SessionEnding())
                break;
        }
        if (edge.status == platform::PpsWaitResult::Status::TimeOut && core::SessionEnding())
            break;
        if (edge.status == platform::PpsWaitResult::Status::TimeOut) {
            // A time-out marks no second: it is never taken as an edge.
            StopRequested = 1;
            Problem("Time Out, no Com Event ");
            break;
        }
        if (edge.status == platform::PpsWaitResult::Status::Error) {
            // The port failed (a receiver unplugged): the seconds read so
            // far are good and are used below when there are any.
            Problem(PPSKind >= 1 && PPSKind <= 4 ? "Error Modem Status"
                                                 : "Error reading the port, the receiver is lost");
            Problem(edge.message);
            if (!Statistics.Samples.empty())
                Problem("The " + std::to_string(Statistics.Samples.size()) + " samples read before are used");
            break;
        }
        const long double edgeTicks = static_cast<long double>(edge.ticks);
        std::string logText = " COM Event ";
        bool isAccepted = IsEdgeAccepted(edge.modemStatus, logText);

        if (Hooks.ProcessMessages)
            Hooks.ProcessMessages();

        if (isAccepted) {
            Parser.Reset();
            Log(logText);
            const long double t0 = static_cast<long double>(counter.Ticks()) / tps;
            std::string text;
            for (;;) {
                long double now = static_cast<long double>(counter.Ticks()) / tps;
                if (now > t0 + kReadWindowSeconds || core::SessionEnding())
                    break;
                int n = SerialPort.ptr->Read(buffer, 255, 0);
                if (n >= 30) {
                    Log(text);
                    text.assign(buffer, static_cast<size_t>(n));
                } else {
                    text.append(buffer, static_cast<size_t>(std::max(n, 0)));
                }
                if (n > 0) {
                    Parser.FeedBuffer(buffer, n);
                } else {
                    // Nothing queued: sleep until bytes come (at most 10 ms)
                    // instead of spinning a core for the whole window.
                    pollfd p{SerialPort.ptr->Handle(), POLLIN, 0};
                    long double left = t0 + kReadWindowSeconds - now;
                    int ms = static_cast<int>(std::clamp<long double>(left * 1000.0L, 0, 10));
                    ::poll(&p, 1, ms);
                }
            }
            Log(text);
            lastEdgeTicks = edgeTicks;
            ++accepted;

            SentenceTime st;
            if (TimeOfSentences(Parser, st)) {
                if (st.Source == 'R' && Parser.RMCDataValid == 'V')
                    ReceiverWarning = 1;
                if (st.Source == 'G' && Parser.GGAGPSQuality == 0)
                    ReceiverWarning = 1;
                if (st.Source == 'L' && Parser.GLLStatus == 'V')
                    ReceiverWarning = 1;
                // hh:mm:ss.sssss, padded so the lines of a log stand aligned.
                const auto two = [](int v) { return (v < 10 ? "0" : "") + std::to_string(v); };
                const long double second = st.Second + st.Hundredths * 0.01L;
                timeOfSecond = two(st.Hour) + ":" + two(st.Minute) + ":" + (second < 10 ? "0" : "") +
                               core::FormatFixed(second, 14, 5);
            }
            Log(" " + timeOfSecond + " rdtsc " + core::FormatGeneral(edgeTicks));

            // Only an edge whose second a sentence named is a sample; the
            // ticks since the previous such edge are divided by the whole
            // seconds between them, so a missed pulse does not halve the
            // frequency.
            long double t = 0;
            if (Statistics.SampleTime(Parser, true, t)) {
                if (havePrevious) {
                    long long seconds = std::llround(t - previousTime);
                    if (seconds >= 1)
                        Statistics.AddSample((edgeTicks - previousTicks) / seconds, edgeTicks,
                                             Parser, true);
                    else
                        Log("Second repeated, edge not used");
                }
                havePrevious = true;
                previousTicks = edgeTicks;
                previousTime = t;
            }
        }
    } while (!StopRequested && accepted < edges && !core::SessionEnding());
    // The program ends: the seconds had so far are used, if any.
    if (core::SessionEnding() && accepted < edges) {
        StopRequested = 1;
        Problem("Stopped: the program ends");
    }

    if (StopRequested && LogListBox != nullptr)
        LogListBox->Add(" Stopped ");

    int result = -1;
    LastSampleCount = static_cast<int>(Statistics.Samples.size());
    LastAcceptedEdges = accepted;
    if (!Statistics.Samples.empty()) {
        frequency = Statistics.CalcFrequency();
        CounterFrequencyMeasured = 1;
        Statistics.CalcStart();
        StdDevFrequency = Statistics.StdDevFrequency();
        StdDevTime = Statistics.StdDevTime();
        if (LogListBox != nullptr) {
            LogListBox->Add("Standard Deviation Herz" + core::FormatGeneral(StdDevFrequency));
            LogListBox->Add("Standard Deviation Time" + core::FormatGeneral(StdDevTime));
        }
        DataReady = 1;
        result = 0;
        LastRunPartial = accepted < edges;
        if (LastRunPartial && Problems.empty())
            Problems.push_back(" Stopped ");
    } else {
        Problem("No GPS sample: the GPS clock is unchanged");
    }
    Statistics.Clear();
    closePort();
    return result;
}

} // namespace timesync
