#pragma once
// The pulse-per-second edge of a GPS receiver on a serial port: which
// modem line changed, and the program's counter the instant it did.
//
// Two sources stand behind one interface, installable like the counter:
//  - the real one: a waiter thread per open port that blocks in
//    ioctl(TIOCMIWAIT) on CTS, DSR, RI or DCD (kinds 1-4), or in
//    poll(POLLIN) (kinds 0 and 5: the arrival of bytes is the edge), reads
//    the counter the moment the call returns and then the line states
//    (TIOCMGET). The acquisition sleeps on it with a deadline instead of
//    spinning a core. The thread is interrupted by a signal when the
//    waiter is destroyed and never outlives it.
//  - a scripted one for tests: edges at chosen counter instants with
//    chosen line states, and an action at each edge (a test writes the
//    second's sentences there).

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

// Modem status bits, as the acquisition tests them.
inline constexpr unsigned kPpsCtsOn = 0x10;
inline constexpr unsigned kPpsDsrOn = 0x20;
inline constexpr unsigned kPpsRingOn = 0x40;
inline constexpr unsigned kPpsRlsdOn = 0x80;

struct PpsWaitResult {
    enum class Status { Edge, TimeOut, Error };
    Status status = Status::TimeOut;
    int64_t ticks = 0;         // counter at the edge
    unsigned modemStatus = 0;  // kPps* bits read right after the edge
    int error = 0;             // errno of a failure
    std::string message;       // what failed, for the log
};

// One port's edge waiter.
class PpsEdgeWaiter {
public:
    virtual ~PpsEdgeWaiter() = default;
    // Waits for the next edge until the current counter reaches
    // `deadlineTicks`. An edge that came while nobody waited is not kept:
    // every call arms a fresh wait (unless the previous one is still armed).
    virtual PpsWaitResult Wait(int64_t deadlineTicks) = 0;
    // A handle that becomes readable when the armed wait has its result,
    // so an event loop can watch for the edge instead of waiting in Wait
    // (which then gives it at once); -1 when the waiter has none (look
    // with Wait now and then).
    virtual int ReadyHandle() const { return -1; }
};

class PpsEdgeSource {
public:
    virtual ~PpsEdgeSource() = default;
    // A waiter on the open port `fd` for PPS kind `kind` (0-5). nullptr with
    // `error` set when the kind has no waiter.
    virtual std::unique_ptr<PpsEdgeWaiter> Open(int fd, int kind, std::string& error) = 0;
};

// ioctl(TIOCMIWAIT) / poll(POLLIN) on a thread, stamped with CurrentCounter().
class LinuxPpsEdgeSource final : public PpsEdgeSource {
public:
    std::unique_ptr<PpsEdgeWaiter> Open(int fd, int kind, std::string& error) override;
};

// Scripted edges for tests. Wait() jumps the current counter (a virtual
// one) to the next edge at or before the deadline with WaitUntil, runs the
// edge's action and returns the edge with its exact instant; without one
// it waits until the deadline and reports a time-out.
class ScriptedPpsEdgeSource final : public PpsEdgeSource {
public:
    struct Edge {
        int64_t ticks = 0;
        unsigned modemStatus = 0;
        std::function<void()> action; // runs before the edge is reported
    };
    void AddEdge(Edge edge) { edges_.push_back(std::move(edge)); }
    // Every Open fails with this errno (0: none).
    void SetOpenError(int error) { openError_ = error; }
    int OpenCount() const { return opens_; }
    size_t Remaining() const { return edges_.size() - next_; }

    std::unique_ptr<PpsEdgeWaiter> Open(int fd, int kind, std::string& error) override;

private:
    friend class ScriptedWaiter;
    std::vector<Edge> edges_;
    size_t next_ = 0;
    int openError_ = 0;
    int opens_ = 0;
};

// The process-wide source: the Linux one unless a test put another in its
// place (owned by the caller; nullptr goes back to the Linux one).
PpsEdgeSource& CurrentPpsEdgeSource();
void SetCurrentPpsEdgeSource(PpsEdgeSource* source);

class ScopedPpsEdgeSource {
public:
    explicit ScopedPpsEdgeSource(PpsEdgeSource& source);
    ~ScopedPpsEdgeSource();
    ScopedPpsEdgeSource(const ScopedPpsEdgeSource&) = delete;
    ScopedPpsEdgeSource& operator=(const ScopedPpsEdgeSource&) = delete;

private:
    PpsEdgeSource* previous_;
};

} // namespace platform
