#pragma once
// For a test's lines, work that runs on beside the event loop as the
// program has it: the event loop's wait timers and a host that tags each
// piece of timed work with the turn of the line that began it, so a device
// call or a helper program is its line's timed work (the line is broken
// off and runs again with the answer) rather than refused. The scope puts
// back what was installed before it.

#include <QTimer>

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "core/script_host.h"
#include "script/device_calls.h"
#include "script/line_queue_qt.h"
#include "script/script_wait.h"
#include "script/script_wait_timers_qt.h"
#include "tests/queued_line.h"

namespace test_support {

class LineWorkHost final : public core::ScriptHost {
public:
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override {}
    bool LineRunning() const override { return script::LineQueue::LineRunning(); }
    std::uint64_t LineWork() const override
    {
        return script::LineQueue::LineRunning() ? script::LineQueue::CurrentTurn() : 0;
    }
    // The line whose work ended goes on from the event loop.
    void WorkEnded(std::uint64_t work, const std::string& failure) override
    {
        if (work == 0)
            return;
        QTimer::singleShot(0, [work, failure] {
            if (script::LineQueue::CurrentTurn() != work)
                return;
            if (script::LineQueue::HeldForTimedWork())
                script::LineQueue::TimedWorkEnded(failure);
            else
                core::InterpreterBusy = 0;
        });
    }
    int EventEnabled(const std::string&) override { return 0; }
    std::string EvaluateToText(const std::string&) override { return ""; }
    void ShowInterpreterWindow() override {}
};

class LineWorkScope {
public:
    LineWorkScope() : timersBefore_(script::CurrentWaitTimers()), hostBefore_(&core::CurrentScriptHost())
    {
        script::InstallWaitTimers(&timers_);
        core::InstallScriptHost(&host_);
    }
    ~LineWorkScope()
    {
        core::InstallScriptHost(hostBefore_);
        script::InstallWaitTimers(timersBefore_);
    }
    LineWorkScope(const LineWorkScope&) = delete;
    LineWorkScope& operator=(const LineWorkScope&) = delete;

private:
    QtWaitTimers timers_;
    LineWorkHost host_;
    script::WaitTimers* timersBefore_;
    core::ScriptHost* hostBefore_;
};

// Runs `work` (not an engine's line: a part of the program a line calls)
// as a line of its own that keeps a record of its device calls, as the
// engine keeps one: a call breaks it off, and it runs again from the start
// with the answer. Its value is that of the run that ended.
template <class Work>
auto AsLineWithCalls(Work work)
{
    using Result = std::invoke_result_t<Work&>;
    return queued_line::Run([&](const script::LineQueue::Step&) -> Result {
        script::BeginLineCalls("test line with calls");
        try {
            Result result = work();
            script::EndLineCalls(false);
            return result;
        } catch (const script::DeviceCallPending&) {
            script::EndLineCalls(true);
            return Result{};
        } catch (...) {
            script::EndLineCalls(false);
            throw;
        }
    });
}

} // namespace test_support
