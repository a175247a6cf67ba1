#include "script/script_host_qt.h"

#include <QPointer>
#include <QTimer>

#include <utility>

#include "core/image_hold.h"
#include "script/events_window.h"
#include "script/inter1.h"
#include "script/line_queue_qt.h"
#include "script/script_runner_qt.h"
#include "script/script_wait.h"

bool InterpreterScriptHost::LoadAndRunCommandFile(const std::string& fileName)
{
    return runner_.LoadAndRunCommandFile(fileName);
}

namespace {

// The work a caller's line left under way has ended: that caller hears it
// (its run goes on, its call is answered), and why the line failed at that
// end ("" it did not). Work that ended while its own line still runs
// leaves that line nothing to wait for, and fails it then.
void EndTimedWork(ScriptRunner* runner, const std::string& failure)
{
    if (script::LineQueue::HeldForTimedWork()) {
        script::LineQueue::TimedWorkEnded(failure);
    } else if (script::LineQueue::LineRunning()) {
        core::InterpreterBusy = 0;
        // The line of whichever caller runs.
        if (!failure.empty() && runner)
            runner->Interpreter().Running().FailLine(failure);
    }
}

} // namespace

void InterpreterScriptHost::ContinueRunLoop()
{
    // The caller's next line waits until an image being read has ended: it
    // would run inside the read-out and hold it (its timed work ended in
    // one of the read-out's turns).
    if (core::InsideImageReadout()) {
        core::AfterImage([this] { ContinueRunLoop(); });
        return;
    }
    // Asked by a line of the command file's own run (RunProgramAgain, work
    // that ended at once): that line leaves nothing to wait for, and the
    // run asks for its next line when it has ended.
    if (runner_.RunDepth() > 0) {
        runner_.Run(ScriptRunner::Caller::Resume);
        return;
    }
    EndTimedWork(&runner_, {});
}

void InterpreterScriptHost::ContinueRunLoopLater() { ContinueWith({}); }

void InterpreterScriptHost::ContinueWith(const std::string& failure)
{
    if (runner_.RunDepth() > 0) {
        // The run's own line is on the stack: it fails now, and goes on.
        if (!failure.empty())
            runner_.Interpreter().Running().FailLine(failure);
        ContinueRunLoop();
        return;
    }
    // One end at a time: the work ends once, whoever tells it; the first
    // failure told is the line's.
    if (pendingFailure_->empty())
        *pendingFailure_ = failure;
    if (*continuationQueued_) return;
    *continuationQueued_ = true;
    QTimer::singleShot(0, &runner_,
                       [queued = continuationQueued_, pending = pendingFailure_,
                        runner = QPointer<ScriptRunner>(&runner_)] {
                           *queued = false;
                           // Other work of the line is still under way (a
                           // wait and a started program in one line): the
                           // line goes on once all of it has ended, with the
                           // first failure told.
                           if (script::LineWorkUnderWay(script::LineQueue::CurrentTurn())) return;
                           const std::string failure = std::exchange(*pending, std::string());
                           if (core::InsideImageReadout())
                               core::AfterImage([runner, failure] { EndTimedWork(runner.data(), failure); });
                           else
                               EndTimedWork(runner.data(), failure);
                       });
}

void InterpreterScriptHost::StopRunLoop()
{
    // The session ends: the waits under way are broken off first, so their
    // lines report it before the run is stopped.
    if (core::SessionEnding())
        script::CloseWaits();
    runner_.Stop();
    // A run that waits for its timed work is stopped now; the queue goes
    // on with the other callers (a client's call is answered when its own
    // work ends).
    if (script::LineQueue::HeldBy(&runner_))
        script::LineQueue::TimedWorkEnded();
}

bool InterpreterScriptHost::LineRunning() const { return script::LineQueue::LineRunning(); }

bool InterpreterScriptHost::LineUnderWay() const { return script::LineQueue::Busy(); }

std::uint64_t InterpreterScriptHost::LineWork() const
{
    return script::LineQueue::LineRunning() ? script::LineQueue::CurrentTurn() : 0;
}

void InterpreterScriptHost::WorkEnded(std::uint64_t work, const std::string& failure)
{
    // Only the line that started the work waits for its end: a ramp
    // started by hand, or work whose line was stopped meanwhile, must not
    // end another caller's wait.
    if (work == 0)
        return;
    if (script::LineQueue::CurrentTurn() != work) {
        // Its hold stands aside for an event routine it waits for (its end
        // came sooner: Esc, the program's end): heard once it stands again.
        script::LineQueue::AsideWorkEnded(work, failure);
        return;
    }
    ContinueWith(failure);
}

int InterpreterScriptHost::EventEnabled(const std::string& name) { return events_ ? events_->EventEnabled(name) : 0; }

void InterpreterScriptHost::AskScriptEvent(const std::string& line, std::function<void()> ended)
{
    runner_.AskScriptEvent(line, std::move(ended));
}

std::string InterpreterScriptHost::EvaluateToText(const std::string& line) { return runner_.EvaluateToText(line); }

void InterpreterScriptHost::ShowInterpreterWindow() { runner_.ShowWindow(); }
