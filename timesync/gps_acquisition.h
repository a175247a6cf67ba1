#pragma once
// GetGPSTime: measures the program's counter against a GPS receiver. The
// receiver marks each UTC second by a pulse on a modem line of its serial
// port (or, with kinds 0 and 5, by the arrival of its sentences); the
// counter at each accepted edge and the time the following sentences name
// become one sample of the statistics, which reduce them to the GPS clock:
// a counter frequency and a start time (Statistics.ResultClock).
//
// A run is a cycle of steps: Start opens the port and the pulse waiter,
// then each second is a wait for its edge (LookForEdge) and a read window
// for its sentences (ReadWhatCame, LookAtWindow), and Finish reduces the
// samples and closes the port. Acquire runs the steps in one call, waiting
// on the waiter and the port; the windows drive the same steps from the
// event loop (gps_acquisition_qt.h), so nothing waits there. Stop
// (SetStop(1)) or the program's end ends the run at its next step with the
// seconds it has. The pulse is waited for through platform/pps_edge.h with
// a deadline of 2 s per edge, so a silent receiver ends the run instead of
// hanging it.
//
// Copyable (the GPS window keeps a copy); a copy never shares an open port.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/rdtsc_datetime.h"
#include "core/string_list.h"
#include "platform/pps_edge.h"
#include "timesync/gps_statistics.h"
#include "timesync/nmea_parser.h"
#include "timesync/serial_port.h"

namespace timesync {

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

    // ---- the run's steps (what Acquire does in one call) ----
    enum class RunPhase { Idle, Edge, Reading, Done };
    // 0: the run began (waiting for the first edge); -1: it ended at once
    // (Done; Finish says so); 1: refused, another run is under way
    // (nothing changed, no Finish).
    int Start(int edges);
    RunPhase Phase() const { return run_.ptr ? run_.ptr->phase : RunPhase::Idle; }
    // Takes the edge when one came, waiting for it at most until the
    // counter reaches `untilTicks` (now: only a look); ends the run on a
    // time-out, a failed port, Stop or the program's end.
    void LookForEdge(int64_t untilTicks);
    // Reads what the port has for the second being read.
    void ReadWhatCame();
    // Ends the second's read window when its time is up (or the program
    // ends): its sample is taken and the next edge waited for, or the run
    // is done.
    void LookAtWindow();
    // The run is done (or is ended now): the samples are reduced, the port
    // closed; as Acquire returns. `lastEdgeTicks` is left as it was when
    // no edge was taken.
    int Finish(long double& lastEdgeTicks, std::string& timeOfSecond, long double& frequency);
    // What a driver watches: the waiter's handle that becomes readable
    // when an edge came (-1: it has none, look now and then) and the port.
    int EdgeHandle() const;
    int PortHandle() const;
    // Edges accepted so far in this run.
    int AcceptedEdges() const { return run_.ptr ? run_.ptr->accepted : LastAcceptedEdges; }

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

private:
    // A log line that says why the run fails or ends early.
    void Problem(const std::string& text);
    // The run goes on to the next second.
    bool GoesOn() const;
    // Waits for the next second's edge (what came before it belongs to
    // the second before).
    void BeginSecond();
    void EndSecond();
    // The run's state between its steps (not copied: a copy is no run).
    struct RunState {
        RunPhase phase = RunPhase::Edge;
        int accepted = 0;
        std::unique_ptr<platform::PpsEdgeWaiter> waiter;
        int edges = 0;
        int64_t deadline = 0;
        bool failedAtStart = false;
        bool havePrevious = false;
        long double previousTicks = 0;
        long double previousTime = 0;
        long double edgeTicks = 0;
        bool haveEdge = false;
        long double windowStart = 0;
        std::string text;
        std::string timeOfSecond;
    };
    NotCopied<RunState> run_;
    // Set while a run is under way; a copy made meanwhile is not running.
    struct RunFlag {
        bool on = false;
        RunFlag() = default;
        RunFlag(const RunFlag&) {}
        RunFlag& operator=(const RunFlag&) { return *this; }
    } running_;
};

} // namespace timesync
