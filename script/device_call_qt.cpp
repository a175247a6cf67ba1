#include "script/device_call_qt.h"

#include <memory>
#include <utility>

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
    // Timed work the line began before the call whose end only its caller
    // hears (a "WaitForSec", an image) would be lost to a second
    // evaluation; waits and line work are known by their turn.
    const bool workUnknown = core::InterpreterBusy != 0 && !LineWorkUnderWay(LineQueue::CurrentTurn());
    if (calls && calls->MayBreakOff() && !workUnknown && LineQueue::LineMayRunAgain() && Send(call, calls))
        throw DeviceCallPending{};
    // Where the line cannot be broken off (a member in progress acted
    // before the call and would act again, timed work of the line is under
    // way that only its caller hears end, it runs inside another line, or
    // its caller takes its value now) the call waits here.
    DeviceAnswer answer;
    answer.request = call.request;
    try {
        answer.value = call.wait();
    } catch (const ScriptError& error) {
        answer.failed = true;
        answer.error = error.what();
    }
    if (calls)
        calls->Record(answer);
    if (answer.failed)
        throw ScriptError(answer.error);
    return answer.value;
}

} // namespace script
