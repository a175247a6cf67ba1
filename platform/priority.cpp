/*
 * Turns the priority levels of the settings into Linux scheduling policies and nice values and
 * applies them thread by thread. A request is first worked out as a policy with a nice value, then
 * checked for whether it could be undone, then applied. A process-wide change walks all listed
 * threads and rolls back the ones already changed if one refuses. The levels reached are
 * remembered, because the calling thread's value depends on both the process level and its own. A
 * recording fake can stand in for the real object through one process-wide pointer.
 */
#include "platform/priority.h"

#include <dirent.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// The FIFO priority of a time-critical thread: above every normal thread,
// well below the kernel's own real-time helpers.
constexpr int kFifoPriority = 20;

// Linux keeps policy and nice value per thread, so the calls below need the kernel's thread id; a
// process id would reach the main thread alone.
int CurrentTid() { return static_cast<int>(::syscall(SYS_gettid)); }

struct SavedThread {
    int tid;
    int policy;
    sched_param param;
    int nice;
};

// False means the thread could not be read, for instance because it ended after it was listed;
// `saved` is then only partly filled.
bool Save(int tid, SavedThread& saved)
{
    saved.tid = tid;
    saved.policy = ::sched_getscheduler(tid);
    if (saved.policy < 0 || ::sched_getparam(tid, &saved.param) != 0) return false;
    // -1 is a valid nice value as well as the failure return, so errno is cleared first and
    // decides.
    errno = 0;
    saved.nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
    return errno == 0;
}

// Puts back the policy, then the nice value. Results are ignored, since this already runs on the
// way out of a failure.
void Restore(const SavedThread& saved)
{
    ::sched_setscheduler(saved.tid, saved.policy, &saved.param);
    if (saved.policy == SCHED_OTHER || saved.policy == SCHED_BATCH || saved.policy == SCHED_IDLE)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(saved.tid), saved.nice);
}

// Each directory in /proc/self/task is named by a thread id; "." and ".." fail the whole-number
// test. The list is a snapshot, so a thread may end before the caller gets to it.
std::vector<int> ProcessThreads()
{
    std::vector<int> tids;
    if (DIR* dir = ::opendir("/proc/self/task")) {
        while (dirent* entry = ::readdir(dir)) {
            char* end = nullptr;
            const long tid = std::strtol(entry->d_name, &end, 10);
            if (end != entry->d_name && *end == '\0') tids.push_back(static_cast<int>(tid));
        }
        ::closedir(dir);
    }
    // With no readable /proc at least the calling thread is handled.
    if (tids.empty()) tids.push_back(CurrentTid());
    return tids;
}

std::string Refusal(int error)
{
    return std::string(" The priority could not be set: ") + std::strerror(error) + " ";
}

// A positive offset lowers the priority. ThreadLevel deals with Idle and TimeCritical before it
// asks here, so the default case serves Normal.
int NiceOffset(ThreadPriority thread)
{
    switch (thread) {
    case ThreadPriority::Lowest: return 2;
    case ThreadPriority::BelowNormal: return 1;
    case ThreadPriority::AboveNormal: return -1;
    case ThreadPriority::Highest: return -2;
    default: return 0;
    }
}

} // namespace

// ---- LinuxPriorities -----------------------------------------------------------

LinuxPriorities::LinuxPriorities()
{
    errno = 0;
    const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentTid()));
    startNice_ = errno == 0 ? nice : 0;
    const int policy = ::sched_getscheduler(0);
    startPolicy_ = policy < 0 ? SCHED_OTHER : policy;
}

// High is held at the kernel's lowest nice value: a start value of 0 gives -10, while -15 would
// give -25 and becomes -20.
LinuxPriorities::Level LinuxPriorities::ProcessLevel(ProcessPriority process) const
{
    switch (process) {
    case ProcessPriority::Idle: return {SCHED_IDLE, startNice_, 0};
    case ProcessPriority::High: return {SCHED_OTHER, std::max(startNice_ - 10, -20), 0};
    case ProcessPriority::Realtime: return {SCHED_OTHER, -20, 0};
    default: return {startPolicy_ == SCHED_IDLE ? SCHED_IDLE : SCHED_OTHER, startNice_, 0};
    }
}

// Idle and TimeCritical set the policy whatever the process level is. In an idle process the
// levels between them change nothing. Otherwise the offset is added and clamped: with a start
// value of 0, High and Highest give -12, while Realtime and Highest would give -22 and stay at
// -20.
LinuxPriorities::Level LinuxPriorities::ThreadLevel(ProcessPriority process, ThreadPriority thread) const
{
    Level level = ProcessLevel(process);
    if (thread == ThreadPriority::Idle) return {SCHED_IDLE, level.nice, 0};
    if (thread == ThreadPriority::TimeCritical) return {SCHED_FIFO, level.nice, kFifoPriority};
    if (level.policy == SCHED_IDLE) return level;
    level.nice = std::clamp(level.nice + NiceOffset(thread), -20, 19);
    return level;
}

bool LinuxPriorities::CanReach(int nice) const
{
    // Leaving SCHED_IDLE or a nice value above the start one needs the
    // same right as raising the priority to the start value.
    if (::geteuid() == 0) return true;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NICE, &limit) != 0) return false;
    // RLIMIT_NICE is counted as 20 minus the nice value, so getting back to nice 0 needs a limit
    // of at least 20, and -10 needs 30.
    return limit.rlim_cur == RLIM_INFINITY || static_cast<rlim_t>(20 - nice) <= limit.rlim_cur;
}

bool LinuxPriorities::Apply(int tid, const Level& level)
{
    sched_param param{};
    // The kernel rejects a nonzero static priority for policies that are not real-time.
    param.sched_priority = level.policy == SCHED_FIFO ? level.fifoPriority : 0;
    if (::sched_setscheduler(tid, level.policy, &param) != 0) return false;
    // If this second call fails, the new policy is already in force, which is why callers restore
    // the failing thread too. errno still holds the reason on return.
    if (level.policy != SCHED_FIFO && ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), level.nice) != 0)
        return false;
    return true;
}

bool LinuxPriorities::SetProcessPriority(ProcessPriority priority)
{
    const Level level = ProcessLevel(priority);
    // Tested before any thread is touched. With a start value of 0 and a limit of 0, an ordinary
    // user is refused Idle here, because 20 is above the limit.
    if ((level.policy == SCHED_IDLE || level.nice > startNice_) && !CanReach(startNice_)) {
        error_ = " The priority could not be set: it could not be raised again afterwards ";
        return false;
    }
    const int self = CurrentTid();
    std::vector<SavedThread> done;
    for (int tid : ProcessThreads()) {
        SavedThread saved{};
        if (!Save(tid, saved)) continue;  // the thread has ended
        // The caller keeps its own level inside the new process level; the other threads get the
        // plain process level. thread_ is a single value, so both setters belong on the same
        // thread.
        const Level wanted = tid == self ? ThreadLevel(priority, thread_) : level;
        if (!Apply(tid, wanted)) {
            // Copied before the restoring calls can overwrite errno.
            const int error = errno;
            Restore(saved);
            for (auto it = done.rbegin(); it != done.rend(); ++it) Restore(*it);
            error_ = Refusal(error);
            return false;
        }
        done.push_back(saved);
    }
    // Stored only after the whole pass succeeded, because SetThreadPriority computes from it.
    process_ = priority;
    error_.clear();
    return true;
}

bool LinuxPriorities::SetThreadPriority(ThreadPriority priority)
{
    const Level level = ThreadLevel(process_, priority);
    if ((level.policy == SCHED_IDLE || level.nice > startNice_) && !CanReach(startNice_)) {
        error_ = " The priority could not be set: it could not be raised again afterwards ";
        return false;
    }
    const int self = CurrentTid();
    SavedThread saved{};
    Save(self, saved);
    if (!Apply(self, level)) {
        const int error = errno;
        Restore(saved);
        error_ = Refusal(error);
        return false;
    }
    thread_ = priority;
    error_.clear();
    return true;
}

bool LinuxPriorities::RestoreDefault()
{
    // The thread first: leaving SCHED_FIFO never needs a right.
    const bool threadOk = SetThreadPriority(ThreadPriority::Normal);
    // A successful process call clears error_, so the thread's reason is kept aside. If both fail,
    // the process's reason stands.
    const std::string threadError = error_;
    const bool processOk = SetProcessPriority(ProcessPriority::Normal);
    if (!threadOk && processOk) error_ = threadError;
    return threadOk && processOk;
}

// ---- FakePriorities ------------------------------------------------------------

bool FakePriorities::SetProcessPriority(ProcessPriority priority)
{
    // Noted before the refusal test, so refused requests show up too. The number is the
    // enumerator's position ("process 2" is High), so reordering the enum changes what tests see.
    Requests.push_back("process " + std::to_string(static_cast<int>(priority)));
    if (std::find(refusedProcess_.begin(), refusedProcess_.end(), priority) != refusedProcess_.end()) {
        error_ = Refusal(EPERM);
        return false;
    }
    process_ = priority;
    error_.clear();
    return true;
}

bool FakePriorities::SetThreadPriority(ThreadPriority priority)
{
    Requests.push_back("thread " + std::to_string(static_cast<int>(priority)));
    if (std::find(refusedThread_.begin(), refusedThread_.end(), priority) != refusedThread_.end()) {
        error_ = Refusal(EPERM);
        return false;
    }
    thread_ = priority;
    error_.clear();
    return true;
}

bool FakePriorities::RestoreDefault()
{
    Requests.push_back("default");
    if (refuseRestore_) {
        error_ = Refusal(EPERM);
        return false;
    }
    process_ = ProcessPriority::Normal;
    thread_ = ThreadPriority::Normal;
    error_.clear();
    return true;
}

// ---- the process-wide object ---------------------------------------------------

namespace {
// A plain pointer without a lock: change it while no other thread is asking for the priorities.
Priorities* installed = nullptr;
}

Priorities& CurrentPriorities()
{
    // Built on the first call even when a substitute is installed, and it takes its start values
    // from the thread making that call.
    static LinuxPriorities real;
    return installed != nullptr ? *installed : real;
}

void SetCurrentPriorities(Priorities* priorities) { installed = priorities; }

// Remembering the former pointer lets scopes nest, provided they end in reverse order. The object
// passed must outlive the scope.
ScopedPriorities::ScopedPriorities(Priorities& priorities) : previous_(installed) { installed = &priorities; }
ScopedPriorities::~ScopedPriorities() { installed = previous_; }

} // namespace platform
