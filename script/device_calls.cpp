#include "script/device_calls.h"

#include <utility>

namespace script {

namespace {

std::shared_ptr<LineDeviceCalls> running;
// The record of the line broken off, until it is evaluated again.
std::shared_ptr<LineDeviceCalls> held;

} // namespace

std::optional<DeviceAnswer> LineDeviceCalls::Replay(const std::string& request)
{
    if (next_ >= answers_.size())
        return std::nullopt;
    if (answers_[next_].request != request) {
        answers_.clear();
        next_ = 0;
        return std::nullopt;
    }
    return answers_[next_++];
}

std::shared_ptr<LineDeviceCalls> RunningLineCalls()
{
    return running;
}

void LineEffect()
{
    if (running)
        running->Effect();
}

void BeginLineCalls(const std::string& line)
{
    if (held && held->Line() == line)
        running = std::exchange(held, nullptr);
    else
        running = std::make_shared<LineDeviceCalls>(line);
    running->BeginPass();
}

void EndLineCalls(bool brokenOff)
{
    if (brokenOff)
        held = std::move(running);
    running = nullptr;
}

std::shared_ptr<LineDeviceCalls> SwapRunningLineCalls(std::shared_ptr<LineDeviceCalls> calls)
{
    return std::exchange(running, std::move(calls));
}

void DropHeldLineCalls()
{
    const std::shared_ptr<LineDeviceCalls> dropped = std::exchange(held, nullptr);
    if (dropped && dropped->Gone)
        dropped->Gone(dropped->LastFailure());
}

} // namespace script
