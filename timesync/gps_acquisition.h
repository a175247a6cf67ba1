#pragma once
// GetGPSTime: measures the program's counter against a GPS receiver. The
// receiver marks each UTC second by a pulse on a modem line of its serial
// port (or, with kinds 0 and 5, by the arrival of its sentences); the
// counter at each accepted edge and the time the following sentences name
// become one sample of the statistics, which reduce them to the GPS clock:
// a counter frequency and a start time (Statistics.ResultClock).
//
// Runs on the GUI thread inside one call; the event loop turns once per
// edge through Hooks.ProcessMessages, where a Stop button may call
// SetStop(1). The pulse is waited for through platform/pps_edge.h with a
// deadline of 2 s per edge, so a silent receiver ends the run instead of
// hanging it.
//
// Copyable (the GPS window keeps a copy); a copy never shares an open port.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/rdtsc_datetime.h"
#include "core/string_list.h"
#include "timesync/gps_statistics.h"
#include "timesync/nmea_parser.h"
#include "timesync/serial_port.h"

namespace platform {
class PpsEdgeWaiter;
}

namespace timesync {

struct GpsAcquireHooks {
    // One turn of the event loop per edge. Empty: none.
    std::function<void()> ProcessMessages;
};

// Port n as a device: "{n}" and "{n-1}" in the pattern are replaced by the
// numbers; a pattern without them is a path used as it stands.
std::string DeviceOfPort(const std::string& pattern, int portNumber);

// Holds an owned object that a copy of its owner does not take.
template <typename T>
struct NotCopied {
    std::unique_ptr<T> ptr;
    NotCopied() = default;
    NotCopied(const NotCopied&) {}
    NotCopied& operator=(const NotCopied&) { return *this; }
    NotCopied(NotCopied&&) = default;
    NotCopied& operator=(NotCopied&&) = default;
};

class GetGPSTime {
public:
    GetGPSTime();

    void SetPort(int n);
    void SetBaud(int baud) { Baud = baud; }
    void SetPPSKind(signed char kind) { PPSKind = kind; }
    void SetListBox(core::StringList* list) { LogListBox = list; }
    void SetStop(unsigned char value) { StopRequested = value; }
    int IsDataReady() const { return DataReady; }
    int HasReceiverWarning() const { return ReceiverWarning; }
    long double GetStdDevFrequency() const { return StdDevFrequency; }
    long double GetStdDevTime() const { return StdDevTime; }
    int GetSatellites(std::vector<CNPSatInfo>& satellites) const;
    CNMEAParser GetParser() const { return Parser; }

    // Log lines: cut at every '$' (one sentence a line), split into lines of
    // at most 100 characters; fewer than 1000 lines per call.
    void Log(const std::string& text);

    int OpenPort();
    // For kinds 1-4 the line must be ON after the edge (the OFF edge is no
    // pulse start); kinds 0 and 5 take every edge.
    bool IsEdgeAccepted(unsigned modemStatus, std::string& logText) const;

    // Accepts `edges` edges (or stops on Stop or a 2 s time-out). Returns 0
    // when at least one sample was taken and the GPS clock was set, -1
    // otherwise (the GPS clock and DataReady then stay as they were).
    int Acquire(long double& lastEdgeTicks, std::string& timeOfSecond, long double& frequency,
                int edges);

    GPS_TimeDate Statistics;
    NotCopied<CSerialPort> SerialPort;
    int Baud = 4800;
    int PortNumber = 1;
    std::string PortName = "COM1";
    // Where port n is: "/dev/ttyS{n-1}" (COM1 is ttyS0); "/dev/ttyUSB{n-1}"
    // for USB adapters, or any path.
    std::string PortPattern = "/dev/ttyS{n-1}";
    signed char PPSKind = 1;
    long double StdDevFrequency = 0.0L;
    long double StdDevTime = 0.0L;
    CNMEAParser Parser;
    core::MyRDTSC_DateTime CounterClock;
    int CounterFrequencyMeasured = 0;
    int DataReady = 0;
    // Samples the last run reduced (edges whose second a sentence named,
    // after the first one).
    int LastSampleCount = 0;
    // Why the last run gave nothing or ended before its edges, in the order
    // met (the log's own lines, such as "Time Out, no Com Event "); empty
    // after a run that took every edge it was asked for.
    std::vector<std::string> Problems;
    // The last run gave a result (0) from fewer edges than it was asked for:
    // a time-out, a lost receiver or Stop ended it early.
    bool LastRunPartial = false;
    int LastAcceptedEdges = 0;
    int StopRequested = 0;
    unsigned char ReceiverWarning = 0;
    core::StringList* LogListBox = nullptr;
    GpsAcquireHooks Hooks;

private:
    // A log line that says why the run fails or ends early.
    void Problem(const std::string& text);
    int Run(long double& lastEdgeTicks, std::string& timeOfSecond, long double& frequency,
            int edges);
    // Set while Acquire runs; a copy made meanwhile is not running.
    struct RunFlag {
        bool on = false;
        RunFlag() = default;
        RunFlag(const RunFlag&) {}
        RunFlag& operator=(const RunFlag&) { return *this; }
    } running_;
};

} // namespace timesync
