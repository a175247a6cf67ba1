/*
 * Waits for pulse edges on a serial port and stamps each with the current counter. The Linux
 * waiter gives the blocking kernel call to a thread of its own, so Wait can give up at a deadline
 * while that call goes on; results pass back through one slot under a mutex, and an eventfd
 * announces them. A scripted source replays prepared edges on the caller's thread instead. Callers
 * reach whichever source is current through CurrentPpsEdgeSource.
 */
#include "platform/pps_edge.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <thread>

#include "platform/counter.h"

namespace platform {

namespace {

// The signal that interrupts a waiter blocked in the kernel. Its handler
// does nothing; installed without SA_RESTART so the call returns EINTR.
int InterruptSignal()
{
    // The static runs its initializer once, and the handler is in place before the number is
    // returned. Without a handler this signal would end the process.
    static const int sig = [] {
        int s = SIGRTMIN + 5;
        struct sigaction sa{};
        sa.sa_handler = [](int) {};
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = 0;
        sigaction(s, &sa, nullptr);
        return s;
    }();
    return sig;
}

int LineMaskOfKind(int kind)
{
    switch (kind) {
    case 1: return TIOCM_CTS;
    case 2: return TIOCM_DSR;
    case 3: return TIOCM_RNG;
    case 4: return TIOCM_CAR;
    // Kinds 0 and 5 have no modem line; Run waits for those with poll.
    default: return 0;
    }
}

unsigned StatusOfLines(int lines)
{
    unsigned status = 0;
    if (lines & TIOCM_CTS)
        status |= kPpsCtsOn;
    if (lines & TIOCM_DSR)
        status |= kPpsDsrOn;
    if (lines & TIOCM_RNG)
        status |= kPpsRingOn;
    if (lines & TIOCM_CAR)
        status |= kPpsRlsdOn;
    return status;
}

// Wait arms the thread, Run makes one kernel call and stores its outcome, and Wait takes it. The
// flags and result_ are guarded by mutex_. The descriptor is borrowed, not closed here, and must
// stay open until the destructor has joined the thread.
class LinuxWaiter final : public PpsEdgeWaiter {
public:
    // The eventfd is non-blocking so that draining it cannot hang; if it cannot be created ready_
    // is -1 and Wait works without it.
    LinuxWaiter(int fd, int kind) : fd_(fd), kind_(kind), ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC))
    {
        InterruptSignal();
        thread_ = std::thread([this] { Run(); });
    }

    ~LinuxWaiter() override
    {
        {
            // Set under the mutex so that Run cannot miss it between testing its condition and
            // going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        cv_.notify_all();
        // The thread may be inside the kernel call: interrupt it until it
        // has left (a signal sent just before it entered the call is lost,
        // so send again).
        while (!exited_.load()) {
            pthread_kill(thread_.native_handle(), InterruptSignal());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        thread_.join();
        if (ready_ >= 0)
            ::close(ready_);
    }

    int ReadyHandle() const override { return ready_; }

    PpsWaitResult Wait(int64_t deadlineTicks) override
    {
        Counter& counter = CurrentCounter();
        std::unique_lock<std::mutex> lock(mutex_);
        // After a timeout armed_ is still true, so the next Wait joins the kernel call already
        // under way. An edge that arrives between two calls stays in the slot and is returned with
        // its own earlier stamp, even past the new deadline.
        if (!hasResult_ && !armed_) {
            armed_ = true;
            cv_.notify_all();
        }
        while (!hasResult_) {
            int64_t left = deadlineTicks - counter.Ticks();
            if (left <= 0) {
                PpsWaitResult r;
                r.status = PpsWaitResult::Status::TimeOut;
                return r;
            }
            long double seconds = TicksToSeconds(counter, left);
            // Sleeps are cut to about 50 ms so the counter is read again regularly. The extra
            // microsecond keeps a remainder such as 0.3 us from rounding to a zero wait and
            // spinning.
            auto wait = std::chrono::microseconds(
                static_cast<int64_t>(std::min<long double>(seconds, 0.05L) * 1e6L) + 1);
            cv_.wait_for(lock, wait);
        }
        PpsWaitResult r = result_;
        // An edge is taken together with its eventfd count; an error leaves both, so the handle
        // stays readable and later Waits return at once.
        if (r.status != PpsWaitResult::Status::Error) {
            hasResult_ = false; // a failure stays: the port cannot give edges
            uint64_t told = 0;
            if (ready_ >= 0)
                (void)!::read(ready_, &told, sizeof told);
        }
        return r;
    }

private:
    void Run()
    {
        for (;;) {
            {
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return armed_ || stop_; });
                if (stop_)
                    break;
            }
            PpsWaitResult r;
            int rc;
            if (kind_ >= 1 && kind_ <= 4) {
                rc = ::ioctl(fd_, TIOCMIWAIT, LineMaskOfKind(kind_));
            } else {
                pollfd p{fd_, POLLIN, 0};
                // poll reads nothing: bytes still queued at the next arming count as another edge
                // immediately.
                rc = ::poll(&p, 1, -1);
                if (rc > 0 && (p.revents & (POLLERR | POLLNVAL))) {
                    rc = -1;
                    // poll itself succeeded here, so errno is set by hand for the shared error
                    // path below.
                    errno = EIO;
                } else if (rc > 0 && (p.revents & POLLHUP) && !(p.revents & POLLIN)) {
                    // Hung up with nothing left to read: the device is gone,
                    // and every further poll would be a false edge.
                    rc = -1;
                    errno = ENODEV;
                }
            }
            // The stamp first, before anything else can delay it.
            int64_t ticks = CurrentCounter().Ticks();
            int callError = rc < 0 ? errno : 0;
            // armed_ is still set, so without a stop request the loop goes straight back into the
            // kernel call.
            if (rc < 0 && callError == EINTR)
                continue; // stop requested, or a stray signal: look again
            if (rc < 0) {
                r.status = PpsWaitResult::Status::Error;
                r.error = callError;
                r.message = std::string(kind_ >= 1 && kind_ <= 4 ? "TIOCMIWAIT" : "poll") +
                            " failed: " + std::strerror(callError);
            } else {
                r.status = PpsWaitResult::Status::Edge;
                r.ticks = ticks;
                int lines = 0;
                // TIOCMIWAIT tells only that a line changed, not its new level, so the state is
                // read afterwards. For kinds 1 to 4 an edge without that state is useless and
                // becomes an error.
                if (::ioctl(fd_, TIOCMGET, &lines) == 0) {
                    r.modemStatus = StatusOfLines(lines);
                } else if (kind_ >= 1 && kind_ <= 4) {
                    r.status = PpsWaitResult::Status::Error;
                    r.error = errno;
                    r.message = std::string("TIOCMGET failed: ") + std::strerror(r.error);
                }
                // Kinds 0 and 5 accept any line state; a port without modem
                // lines (a pseudo-terminal) still gives byte edges.
            }
            bool failed = r.status == PpsWaitResult::Status::Error;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                result_ = r;
                hasResult_ = true;
                // Disarming with the result limits each arming to one outcome, so an untaken edge
                // is not overwritten.
                armed_ = false;
                // Told under the lock: Wait drains it with the result it took.
                const uint64_t one = 1;
                if (ready_ >= 0)
                    (void)!::write(ready_, &one, sizeof one);
            }
            cv_.notify_all();
            if (failed) {
                // After a failure the thread makes no more kernel calls and sleeps until the
                // destructor sets stop_.
                std::unique_lock<std::mutex> lock(mutex_);
                cv_.wait(lock, [this] { return stop_; });
                break;
            }
        }
        // Ends the destructor's signalling loop, so it comes after the last blocking call.
        exited_.store(true);
    }

    int fd_;
    int kind_;
    int ready_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool armed_ = false;
    bool stop_ = false;
    bool hasResult_ = false;
    PpsWaitResult result_;
    // Atomic because the destructor polls it without holding mutex_.
    std::atomic<bool> exited_{false};
    std::thread thread_;
};

// Not owned; null selects the system source.
PpsEdgeSource* g_source = nullptr;

} // namespace

std::unique_ptr<PpsEdgeWaiter> LinuxPpsEdgeSource::Open(int fd, int kind, std::string& error)
{
    if (kind < 0 || kind > 5) {
        error = "PPS kind " + std::to_string(kind) + " is not 0..5";
        return nullptr;
    }
    if (fd < 0) {
        error = "port not open";
        return nullptr;
    }
    return std::make_unique<LinuxWaiter>(fd, kind);
}

// Replays the source's edges in order. The position lives in the source, so a waiter opened later
// continues where the last one stopped, and the source must outlive its waiters.
class ScriptedWaiter final : public PpsEdgeWaiter {
public:
    explicit ScriptedWaiter(ScriptedPpsEdgeSource& source) : source_(source) {}

    PpsWaitResult Wait(int64_t deadlineTicks) override
    {
        Counter& counter = CurrentCounter();
        PpsWaitResult r;
        // An edge beyond the deadline is left for a later call: with edges at 100 and 300,
        // Wait(200) returns the first, a second Wait(200) times out, and Wait(300) returns the
        // other.
        if (source_.next_ < source_.edges_.size() &&
            source_.edges_[source_.next_].ticks <= deadlineTicks) {
            ScriptedPpsEdgeSource::Edge& edge = source_.edges_[source_.next_++];
            counter.WaitUntil(edge.ticks);
            // Runs once the counter has reached the edge but before the result is filled; the
            // entry is read again afterwards, so the action must leave it in place.
            if (edge.action)
                edge.action();
            r.status = PpsWaitResult::Status::Edge;
            r.ticks = edge.ticks;
            r.modemStatus = edge.modemStatus;
            return r;
        }
        counter.WaitUntil(deadlineTicks);
        r.status = PpsWaitResult::Status::TimeOut;
        return r;
    }

private:
    ScriptedPpsEdgeSource& source_;
};

std::unique_ptr<PpsEdgeWaiter> ScriptedPpsEdgeSource::Open(int fd, int kind, std::string& error)
{
    // Counts failed attempts too; the descriptor is not looked at.
    ++opens_;
    if (openError_ != 0) {
        error = std::strerror(openError_);
        return nullptr;
    }
    if (kind < 0 || kind > 5) {
        error = "PPS kind " + std::to_string(kind) + " is not 0..5";
        return nullptr;
    }
    return std::make_unique<ScriptedWaiter>(*this);
}

PpsEdgeSource& CurrentPpsEdgeSource()
{
    static LinuxPpsEdgeSource systemSource;
    return g_source != nullptr ? *g_source : systemSource;
}

void SetCurrentPpsEdgeSource(PpsEdgeSource* source)
{
    g_source = source;
}

// Remembering the previous source lets scopes nest, provided they end in reverse order.
ScopedPpsEdgeSource::ScopedPpsEdgeSource(PpsEdgeSource& source) : previous_(g_source)
{
    g_source = &source;
}

ScopedPpsEdgeSource::~ScopedPpsEdgeSource()
{
    g_source = previous_;
}

} // namespace platform
