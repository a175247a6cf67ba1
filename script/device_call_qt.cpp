#include "script/device_call_qt.h"

#include <memory>
#include <utility>

#include "core/ending_signal.h"
#include "core/script_host.h"
#include "script/line_queue_qt.h"
#include "script/script_error.h"
#include "script/script_wait.h"

namespace script {

namespace {

// Sends the call as the running line's timed work: the answer goes to the
// line's record and the line runs again. False (nothing sent) where no
// line waits for timed work.
bool Send(const DeviceCall& call, const std::shared_ptr<LineDeviceCalls>& calls)
{
    // The break-off is known once the request is under way; the work must
    // be had before anything is sent.
    auto breakOff = std::make_shared<std::function<void()>>();
    const std::shared_ptr<LineWork> work = LineWork::Begin([breakOff] {
        if (*breakOff)
            (*breakOff)();
    });
    if (!work)
        return false;
    *breakOff = call.send([calls, request = call.request, work](DeviceAnswer answer) {
        answer.request = request;
        calls->Record(std::move(answer));
        work->End();
    });
    // The line runs again once the answer has come and every other work it
    // began before the call (a wait) has ended; a caller gone by then
    // leaves its answer to nobody.
    LineQueue::RunAgainAfterWork([] { DropHeldLineCalls(); },
                                 [work, turn = LineQueue::CurrentTurn()] { return !work->Ended() || LineWorkUnderWay(turn); });
    return true;
}

} // namespace

Variant CallDeviceForLine(const DeviceCall& call)
{
    const std::shared_ptr<LineDeviceCalls> calls = RunningLineCalls();
    if (calls) {
        if (const auto answer = calls->Replay(call.request)) {
            if (answer->failed)
                throw ScriptError(answer->error);
            return answer->value;
        }
    }
    // Once the end is asked no call starts: it is broken off as it stands.
    if (core::SessionEnding() || (CurrentWaitTimers() != nullptr && CurrentWaitTimers()->Closed()))
        throw ScriptError(call.what + " " + kLineBrokenOff + " (" + core::EndingSignalName() + ")");
    const char* why = nullptr;
    if (!calls)
        why = "it is in a line run inside another line (an event routine a command raised), which cannot be "
              "evaluated again";
    else if (!calls->MayBreakOff())
        why = "the line did what it cannot do again before the call (a step that acted before its values, a "
              "change of its own program line or file)";
    else if (!LineQueue::LineMayRunAgain())
        why = "its caller takes the line's value at once";
    else if (!Send(call, calls))
        why = "no line waits for it as timed work here";
    if (why == nullptr)
        throw DeviceCallPending{};
    // Nothing waits on the main thread: a call that cannot be its line's
    // timed work is not sent.
    throw ScriptError(call.what + " cannot wait here: " + why + "; nothing was sent");
}

} // namespace script
