#pragma once
// The script waits' event loop on Qt: each turn runs a local QEventLoop
// until a precise single-shot timer ends it. When the application quits
// (the main window's close calls QCoreApplication::exit, which ends every
// running event loop and every one started afterwards) the loop returns
// without its timer: the wait learns that the program is closing, and
// `closing` (the interpreter window's stop) is told once.
//
// GUI thread only.

#include <functional>

#include "script/script_wait.h"

class QtWaitLoop final : public script::WaitLoop {
public:
    explicit QtWaitLoop(std::function<void()> closing = {}) : closing_(std::move(closing)) {}
    bool Turn(long double seconds) override;
    bool Closing() const { return closed_; }

private:
    std::function<void()> closing_;
    bool closed_ = false;
};
