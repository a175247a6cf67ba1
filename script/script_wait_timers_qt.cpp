#include "script/script_wait_timers_qt.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/script_host.h"

struct QtWaitTimers::Wait {
    std::function<long double()> secondsLeft;
    std::function<void(bool)> ended;
};

QtWaitTimers::QtWaitTimers(std::function<void()> closing) : closing_(std::move(closing))
{
    // The main window's close leaves the application's event loop: no
    // timer fires after it, so the waits end there.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, [this] { Close(); });
}

// Waits still under way are dropped unheard: their lines' engine goes
// with the window that owns these timers.
QtWaitTimers::~QtWaitTimers() = default;

void QtWaitTimers::Start(std::function<long double()> secondsLeft, std::function<void(bool came)> ended)
{
    auto wait = std::make_shared<Wait>(Wait{std::move(secondsLeft), std::move(ended)});
    waits_.push_back(wait);
    if (closed_) {
        // Told from the event loop, as every end is.
        QTimer::singleShot(0, this, [this, wait] { End(wait, false); });
        return;
    }
    Arm(wait, wait->secondsLeft() - script::kWaitSpinSeconds);
}

void QtWaitTimers::Arm(const std::shared_ptr<Wait>& wait, long double seconds)
{
    const long double turn = std::clamp(seconds, 0.0L, script::kWaitTurnSeconds);
    QTimer::singleShot(static_cast<int>(std::floor(turn * 1000.0L)), Qt::PreciseTimer, this,
                       [this, wait] { Turn(wait); });
}

void QtWaitTimers::Turn(const std::shared_ptr<Wait>& wait)
{
    if (std::find(waits_.begin(), waits_.end(), wait) == waits_.end())
        return;
    if (core::SessionEnding()) {
        Close();
        return;
    }
    const long double left = wait->secondsLeft();
    if (left > script::kWaitSpinSeconds) {
        Arm(wait, left - script::kWaitSpinSeconds);
        return;
    }
    script::FinishOnCounter(wait->secondsLeft);
    End(wait, true);
}

void QtWaitTimers::End(const std::shared_ptr<Wait>& wait, bool came)
{
    const auto it = std::find(waits_.begin(), waits_.end(), wait);
    if (it == waits_.end())
        return;
    waits_.erase(it);
    wait->ended(came);
}

void QtWaitTimers::Close()
{
    if (!closed_) {
        closed_ = true;
        if (closing_)
            closing_();
    }
    // Each wait's end may start or end others: one at a time, from a copy.
    while (!waits_.empty())
        End(waits_.front(), false);
    // The line work that is no wait (a child process) ends with them.
    script::BreakOffLineWork();
}

namespace {

// A look every few milliseconds where the kernel gives no pidfd.
constexpr int kProcessLookMs = 20;

// The watch of one started process; it deletes itself once it has told.
class ProcessWatch final : public QObject {
public:
    ProcessWatch(QObject* parent, std::int64_t pid, std::function<bool()> running, std::function<void()> ended)
        : QObject(parent), running_(std::move(running)), ended_(std::move(ended))
    {
        fd_ = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
        if (fd_ >= 0) {
            auto* notifier = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, [this] { Finish(); });
            return;
        }
        auto* look = new QTimer(this);
        connect(look, &QTimer::timeout, this, [this] {
            if (!running_ || !running_())
                Finish();
        });
        look->start(kProcessLookMs);
    }
    ~ProcessWatch() override
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    void Limit(std::int64_t milliseconds)
    {
        QTimer::singleShot(static_cast<int>(std::min<std::int64_t>(milliseconds, std::numeric_limits<int>::max())),
                           this, [this] { Finish(); });
    }

private:
    void Finish()
    {
        if (told_)
            return;
        told_ = true;
        deleteLater();
        ended_();
    }
    std::function<bool()> running_;
    std::function<void()> ended_;
    int fd_ = -1;
    bool told_ = false;
};

} // namespace

bool QtWaitTimers::WatchProcess(std::int64_t pid, std::int64_t limitMs, std::function<bool()> running,
                                std::function<void()> ended)
{
    auto* watch = new ProcessWatch(this, pid, std::move(running), std::move(ended));
    if (limitMs >= 0)
        watch->Limit(limitMs);
    return true;
}
