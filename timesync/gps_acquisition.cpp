#include "timesync/gps_acquisition.h"

#include "core/file_registry.h"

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
    if (Start(edges) > 0)
        return -1;
    platform::Counter& counter = platform::CurrentCounter();
    while (Phase() == RunPhase::Edge || Phase() == RunPhase::Reading) {
        if (Phase() == RunPhase::Edge) {
            // An armed wait stays armed across these looks, so no edge is
            // lost while the program's end is looked at.
            LookForEdge(counter.Ticks() + platform::SecondsToTicks(counter, kEndLookSeconds));
            continue;
        }
        ReadWhatCame();
        LookAtWindow();
        if (Phase() != RunPhase::Reading)
            continue;
        // Nothing queued: sleep until bytes come (at most 10 ms) instead of
        // spinning a core for the whole window.
        pollfd p{PortHandle(), POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    return Finish(lastEdgeTicks, timeOfSecond, frequency);
}

int GetGPSTime::EdgeHandle() const
{
    return run_.ptr && run_.ptr->waiter ? run_.ptr->waiter->ReadyHandle() : -1;
}

int GetGPSTime::PortHandle() const
{
    return SerialPort.ptr ? SerialPort.ptr->Handle() : -1;
}

int GetGPSTime::Start(int edges)
{
    // A second run must not start on the port the first one holds.
    if (running_.on) {
        Log("Acquisition already running");
        return 1;
    }
    running_.on = true;
    run_.ptr = std::make_unique<RunState>();
    RunState& run = *run_.ptr;
    run.edges = edges;
    StopRequested = 0;
    ReceiverWarning = 0;
    // Samples of an earlier run that failed must not mix into this one.
    Statistics.Clear();
    LastSampleCount = 0;
    Problems.clear();
    LastRunPartial = false;
    LastAcceptedEdges = 0;
    const auto failed = [&run] {
        run.failedAtStart = true;
        run.phase = RunPhase::Done;
        return -1;
    };

    // The kinds of the settings file's key: another could never accept an
    // edge.
    const core::RegisteredFile* settings = core::RegisteredFileNamed("setGetGPSTime.ini");
    const core::RegisteredKey* kind = settings ? core::FindRegisteredKey(*settings, "Items", "PPS_Kind") : nullptr;
    if (kind == nullptr || PPSKind < kind->minimum || PPSKind > kind->maximum) {
        Problem("Error PPS kind " + std::to_string(PPSKind) + " (" + (kind ? std::to_string(static_cast<int>(kind->minimum)) + ".." +
                                                                      std::to_string(static_cast<int>(kind->maximum))
                                                                : std::string("none")) +
                ")");
        return failed();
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
        return failed();
    std::string error;
    run.waiter = platform::CurrentPpsEdgeSource().Open(SerialPort.ptr->Handle(), PPSKind, error);
    if (!run.waiter) {
        Problem("Error WaitCommEvent");
        Problem(error);
        SerialPort.ptr.reset();
        return failed();
    }
    BeginSecond();
    return 0;
}

bool GetGPSTime::GoesOn() const
{
    return !StopRequested && run_.ptr->accepted < run_.ptr->edges && !core::SessionEnding();
}

void GetGPSTime::BeginSecond()
{
    RunState& run = *run_.ptr;
    platform::Counter& counter = platform::CurrentCounter();
    run.deadline = counter.Ticks() + platform::SecondsToTicks(counter, kEdgeTimeOutSeconds);
    // What came before the edge belongs to the previous second.
    char buffer[256];
    SerialPort.ptr->Read(buffer, 255, 0);
    SerialPort.ptr->Read(buffer, 255, 0);
    run.phase = RunPhase::Edge;
}

void GetGPSTime::LookForEdge(int64_t untilTicks)
{
    if (!run_.ptr || run_.ptr->phase != RunPhase::Edge)
        return;
    RunState& run = *run_.ptr;
    // Stop, or the program ends: the seconds had so far are used.
    if (StopRequested || core::SessionEnding()) {
        run.phase = RunPhase::Done;
        return;
    }
    platform::Counter& counter = platform::CurrentCounter();
    const platform::PpsWaitResult edge = run.waiter->Wait(std::min(untilTicks, run.deadline));
    if (edge.status == platform::PpsWaitResult::Status::TimeOut) {
        if (core::SessionEnding())
            run.phase = RunPhase::Done;
        else if (counter.Ticks() >= run.deadline) {
            // A time-out marks no second: it is never taken as an edge.
            StopRequested = 1;
            Problem("Time Out, no Com Event ");
            run.phase = RunPhase::Done;
        }
        return;
    }
    if (edge.status == platform::PpsWaitResult::Status::Error) {
        // The port failed (a receiver unplugged): the seconds read so far
        // are good and are used when there are any.
        Problem(PPSKind >= 1 && PPSKind <= 4 ? "Error Modem Status" : "Error reading the port, the receiver is lost");
        Problem(edge.message);
        if (!Statistics.Samples.empty())
            Problem("The " + std::to_string(Statistics.Samples.size()) + " samples read before are used");
        run.phase = RunPhase::Done;
        return;
    }
    std::string logText = " COM Event ";
    if (!IsEdgeAccepted(edge.modemStatus, logText)) {
        if (GoesOn())
            BeginSecond();
        else
            run.phase = RunPhase::Done;
        return;
    }
    Parser.Reset();
    Log(logText);
    run.edgeTicks = static_cast<long double>(edge.ticks);
    run.windowStart = static_cast<long double>(counter.Ticks()) / counter.TicksPerSecond();
    run.text.clear();
    run.phase = RunPhase::Reading;
}

void GetGPSTime::ReadWhatCame()
{
    if (!run_.ptr || run_.ptr->phase != RunPhase::Reading)
        return;
    RunState& run = *run_.ptr;
    char buffer[256];
    for (;;) {
        const int n = SerialPort.ptr->Read(buffer, 255, 0);
        if (n <= 0)
            return;
        if (n >= 30) {
            Log(run.text);
            run.text.assign(buffer, static_cast<size_t>(n));
        } else {
            run.text.append(buffer, static_cast<size_t>(n));
        }
        Parser.FeedBuffer(buffer, n);
    }
}

void GetGPSTime::LookAtWindow()
{
    if (!run_.ptr || run_.ptr->phase != RunPhase::Reading)
        return;
    platform::Counter& counter = platform::CurrentCounter();
    const long double now = static_cast<long double>(counter.Ticks()) / counter.TicksPerSecond();
    if (now > run_.ptr->windowStart + kReadWindowSeconds || core::SessionEnding())
        EndSecond();
}

void GetGPSTime::EndSecond()
{
    RunState& run = *run_.ptr;
    Log(run.text);
    run.haveEdge = true;
    ++run.accepted;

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
        run.timeOfSecond = two(st.Hour) + ":" + two(st.Minute) + ":" + (second < 10 ? "0" : "") +
                           core::FormatFixed(second, 14, 5);
    }
    Log(" " + run.timeOfSecond + " rdtsc " + core::FormatGeneral(run.edgeTicks));

    // Only an edge whose second a sentence named is a sample; the ticks
    // since the previous such edge are divided by the whole seconds between
    // them, so a missed pulse does not halve the frequency.
    long double t = 0;
    if (Statistics.SampleTime(Parser, true, t)) {
        if (run.havePrevious) {
            long long seconds = std::llround(t - run.previousTime);
            if (seconds >= 1)
                Statistics.AddSample((run.edgeTicks - run.previousTicks) / seconds, run.edgeTicks, Parser, true);
            else
                Log("Second repeated, edge not used");
        }
        run.havePrevious = true;
        run.previousTicks = run.edgeTicks;
        run.previousTime = t;
    }
    if (GoesOn())
        BeginSecond();
    else
        run.phase = RunPhase::Done;
}

int GetGPSTime::Finish(long double& lastEdgeTicks, std::string& timeOfSecond, long double& frequency)
{
    if (!run_.ptr)
        return -1;
    const std::unique_ptr<RunState> run = std::move(run_.ptr);
    running_.on = false;
    timeOfSecond = run->timeOfSecond;
    if (run->failedAtStart)
        return -1;
    if (run->haveEdge)
        lastEdgeTicks = run->edgeTicks;
    const int accepted = run->accepted;
    // The program ends: the seconds had so far are used, if any.
    if (core::SessionEnding() && accepted < run->edges) {
        StopRequested = 1;
        Problem("Stopped: the program ends");
    }
    // Ended before its seconds otherwise (Stop): said as a stop.
    if (accepted < run->edges && !StopRequested && run->phase != RunPhase::Done)
        StopRequested = 1;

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
        LastRunPartial = accepted < run->edges;
        if (LastRunPartial && Problems.empty())
            Problems.push_back(" Stopped ");
    } else {
        Problem("No GPS sample: the GPS clock is unchanged");
    }
    Statistics.Clear();
    // The waiter's thread ends before its port closes.
    run->waiter.reset();
    SerialPort.ptr.reset();
    return result;
}

} // namespace timesync
