#pragma once
// Process and thread priority. Line read-outs time their lines by waits on
// the counter; on a busy machine a higher priority keeps those waits on
// time. The program asks for priorities by the levels the settings name
// (a class for the whole process, a level for the calling thread); Linux
// gives them as:
//   process  Normal   the nice value found at start, SCHED_OTHER
//            Idle     SCHED_IDLE for every thread
//            High     nice 10 below the start value (at least -20)
//            Realtime nice -20
//   thread   Idle     SCHED_IDLE
//            Lowest .. Highest  the process's nice +2, +1, 0, -1, -2
//            TimeCritical       SCHED_FIFO
// Raising a priority needs the right to (CAP_SYS_NICE or RLIMIT_NICE); a
// refusal is returned with its reason and nothing changes, so the work goes
// on at the priority it had. A lowering the process could not undo without
// that right is refused as well, so "default" always gets back to what was
// found at start.

#include <memory>
#include <string>
#include <vector>

namespace platform {

enum class ProcessPriority { Normal, Idle, High, Realtime };
enum class ThreadPriority { Idle, Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

class Priorities {
public:
    virtual ~Priorities() = default;
    // Sets the level of every thread of the process. False (with
    // LastError) when refused.
    virtual bool SetProcessPriority(ProcessPriority priority) = 0;
    // Sets the level of the calling thread within the process's level.
    virtual bool SetThreadPriority(ThreadPriority priority) = 0;
    // The levels set last (what was found at start counts as Normal).
    virtual ProcessPriority GetProcessPriority() = 0;
    virtual ThreadPriority GetThreadPriority() = 0;
    // Back to what was found at start, for the process and the calling
    // thread. False when refused.
    virtual bool RestoreDefault() = 0;
    // The reason of the last refusal ("" after a success).
    virtual std::string LastError() const = 0;
};

// The priorities of this process. It notes the nice value and scheduling
// policy of the thread that builds it (the GUI thread) as the default.
class LinuxPriorities final : public Priorities {
public:
    LinuxPriorities();
    bool SetProcessPriority(ProcessPriority priority) override;
    bool SetThreadPriority(ThreadPriority priority) override;
    ProcessPriority GetProcessPriority() override { return process_; }
    ThreadPriority GetThreadPriority() override { return thread_; }
    bool RestoreDefault() override;
    std::string LastError() const override { return error_; }

    // What was found at start.
    int StartNice() const { return startNice_; }
    int StartPolicy() const { return startPolicy_; }

private:
    struct Level {
        int policy;
        int nice;
        int fifoPriority;
    };
    Level ThreadLevel(ProcessPriority process, ThreadPriority thread) const;
    Level ProcessLevel(ProcessPriority process) const;
    bool Apply(int tid, const Level& level);
    bool CanReach(int nice) const;

    int startNice_ = 0;
    int startPolicy_ = 0;
    ProcessPriority process_ = ProcessPriority::Normal;
    ThreadPriority thread_ = ThreadPriority::Normal;
    std::string error_;
};

// Priorities for tests: records every request and refuses the levels told.
class FakePriorities final : public Priorities {
public:
    bool SetProcessPriority(ProcessPriority priority) override;
    bool SetThreadPriority(ThreadPriority priority) override;
    ProcessPriority GetProcessPriority() override { return process_; }
    ThreadPriority GetThreadPriority() override { return thread_; }
    bool RestoreDefault() override;
    std::string LastError() const override { return error_; }

    void RefuseProcess(ProcessPriority priority) { refusedProcess_.push_back(priority); }
    void RefuseThread(ThreadPriority priority) { refusedThread_.push_back(priority); }
    void RefuseRestore(bool refuse) { refuseRestore_ = refuse; }
    // Every request in order: "process 2", "thread 6", "default".
    std::vector<std::string> Requests;

private:
    ProcessPriority process_ = ProcessPriority::Normal;
    ThreadPriority thread_ = ThreadPriority::Normal;
    std::vector<ProcessPriority> refusedProcess_;
    std::vector<ThreadPriority> refusedThread_;
    bool refuseRestore_ = false;
    std::string error_;
};

// The process-wide priorities (LinuxPriorities, built on first use, which
// should be on the GUI thread). A test may put another in place; the
// object passed stays the caller's; nullptr goes back to the real one.
Priorities& CurrentPriorities();
void SetCurrentPriorities(Priorities* priorities);

class ScopedPriorities {
public:
    explicit ScopedPriorities(Priorities& priorities);
    ~ScopedPriorities();
    ScopedPriorities(const ScopedPriorities&) = delete;
    ScopedPriorities& operator=(const ScopedPriorities&) = delete;

private:
    Priorities* previous_;
};

} // namespace platform
