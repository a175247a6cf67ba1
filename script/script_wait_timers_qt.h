#pragma once
// The waits of lines on Qt's event loop: each wait re-arms a precise
// single-shot timer on what remains (at most kWaitTurnSeconds at a time, so
// a clock set meanwhile is seen at once) and spins the last few
// milliseconds on the counter. The application's quit (the main window's
// close ends its event loop), a signal's session end, or Close ends every
// running wait; `closing` (the script runner's stop) is told once.
//
// GUI thread only.

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "script/script_wait.h"

class QtWaitTimers final : public QObject, public script::WaitTimers {
public:
    explicit QtWaitTimers(std::function<void()> closing = {});
    ~QtWaitTimers() override;
    void Start(std::function<long double()> secondsLeft, std::function<void(bool came)> ended) override;
    void Close() override;
    bool Closed() const override { return closed_; }
    // By a pidfd's notifier; where the kernel has none, by a look at
    // `running` every few milliseconds from a timer.
    bool WatchProcess(std::int64_t pid, std::int64_t limitMs, std::function<bool()> running,
                      std::function<void()> ended) override;
    // Waits under way.
    int Running() const { return static_cast<int>(waits_.size()); }

private:
    struct Wait;
    void Turn(const std::shared_ptr<Wait>& wait);
    void Arm(const std::shared_ptr<Wait>& wait, long double seconds);
    void End(const std::shared_ptr<Wait>& wait, bool came);

    std::function<void()> closing_;
    std::vector<std::shared_ptr<Wait>> waits_;
    bool closed_ = false;
};

