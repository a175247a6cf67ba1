#include "script/script_host_qt.h"

#include <QTimer>
#include <QTreeWidget>

#include "core/image_hold.h"
#include "script/events_window.h"
#include "script/inter1.h"
#include "script/interpreter_window.h"

bool InterpreterScriptHost::LoadAndRunCommandFile(const std::string& fileName)
{
    if (interpreter_.LoadCommandFile(fileName) != 0) {
        interpreter_.ReportRunEnd({true, interpreter_.Interpreter().LastError});
        return false;
    }
    interpreter_.ShowWindow();
    interpreter_.TreeView1->lower();
    interpreter_.Button13Click(TInterpreterForm1::Caller::Resume);
    return true;
}

namespace {
unsigned long timedWorkEnds = 0;
}

unsigned long InterpreterScriptHost::TimedWorkEnds() { return timedWorkEnds; }

void InterpreterScriptHost::ContinueRunLoop()
{
    // The script's next line waits until an image being read has ended: it
    // would run inside the read-out and hold it (its timed work ended in
    // one of the read-out's turns).
    if (core::InsideImageReadout()) {
        core::AfterImage([this] { ContinueRunLoop(); });
        return;
    }
    ++timedWorkEnds;
    interpreter_.Button13Click(TInterpreterForm1::Caller::Resume);
}

void InterpreterScriptHost::ContinueRunLoopLater()
{
    // Asked from inside a line (work that ended at once): the run loop is
    // on the stack and goes on as before.
    if (interpreter_.RunDepth() > 0) {
        ContinueRunLoop();
        return;
    }
    // The work has ended now (an automation call that waits for it may be
    // answered), whether or not a run waits to go on.
    ++timedWorkEnds;
    // One continuation at a time: the run goes on once, whoever asks.
    if (*continuationQueued_) return;
    *continuationQueued_ = true;
    QTimer::singleShot(0, &interpreter_, [queued = continuationQueued_, form = &interpreter_] {
        *queued = false;
        // Only a run that still waits goes on (not one resumed meanwhile),
        // and not inside an image's read-out (after the image instead).
        const auto resume = [form] {
            if (form->RunDepth() == 0 && form->RunPending())
                form->Button13Click(TInterpreterForm1::Caller::Resume);
        };
        if (core::InsideImageReadout())
            core::AfterImage(resume);
        else
            resume();
    });
}

void InterpreterScriptHost::StopRunLoop() { interpreter_.Button4Click(); }

int InterpreterScriptHost::EventEnabled(const std::string& name) { return events_ ? events_->EventEnabled(name) : 0; }

void InterpreterScriptHost::RunScriptEvent(const std::string& line) { interpreter_.RunScriptEvent(line); }

std::string InterpreterScriptHost::EvaluateToText(const std::string& line) { return interpreter_.EvaluateToText(line); }

void InterpreterScriptHost::ShowInterpreterWindow() { interpreter_.ShowWindow(); }
