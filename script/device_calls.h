#pragma once
// The device calls of a script line (an automation object that is a device
// on the network) and the answers they got.
//
// A line whose device has not answered yet is broken off where it calls it,
// before anything after the call happened, and holds its caller as timed
// work; when the answer comes the same line is evaluated again from its
// start, and each call of the line that was answered already takes its
// answer from this record, in order, instead of asking the device again.
// So the call gives the device's answer as its value and the line completes
// as if it had waited.
//
// A pass may only be broken off while it has done nothing that a second
// evaluation would do twice: the engine tells the record of every step with
// an effect (a command, a built-in that changes something, a stored
// variable, a jump) and a call after one waits where it stands.
//
// GUI thread only.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "script/variants.h"

namespace script {

// Thrown by a device object when its request is under way and the line must
// be broken off until the answer comes. No failure: the engine catches it.
struct DeviceCallPending {};

// What one call of the line got: its value, or why it failed (the text the
// call raises as a ScriptError).
struct DeviceAnswer {
    // The request as sent (without what changes from one sending to the
    // next): a replayed call must be the same call.
    std::string request;
    bool failed = false;
    Variant value;
    std::string error;
};

class LineDeviceCalls {
public:
    explicit LineDeviceCalls(std::string line) : line_(std::move(line)) {}
    const std::string& Line() const { return line_; }
    // A new evaluation of the line: the replay starts from the first answer.
    void BeginPass()
    {
        next_ = 0;
        effect_ = false;
    }
    // A step with an effect happened in this pass.
    void Effect() { effect_ = true; }
    // Whether a call now may break the pass off: nothing with an effect
    // happened before it, and every answer recorded was taken.
    bool MayBreakOff() const { return !effect_ && next_ == answers_.size(); }
    // The recorded answer of the pass's next call, when it is `request`;
    // a different request drops the record (the line took another way).
    std::optional<DeviceAnswer> Replay(const std::string& request);
    // The answer of the call that broke the pass off.
    void Record(DeviceAnswer answer) { answers_.push_back(std::move(answer)); }
    // Why the last call failed ("" it did not, or none was answered).
    std::string LastFailure() const
    {
        return answers_.empty() || !answers_.back().failed ? std::string() : answers_.back().error;
    }
    // Told when the line will not run again (its caller has gone) with why
    // its last call failed: the line that was broken off fails with it.
    std::function<void(const std::string& failure)> Gone;

private:
    std::string line_;
    std::vector<DeviceAnswer> answers_;
    std::size_t next_ = 0;
    bool effect_ = false;
};

// The record of the outermost line evaluated now: nullptr while no line
// runs, and inside a line run within another (an event routine), whose
// calls wait where they stand.
std::shared_ptr<LineDeviceCalls> RunningLineCalls();
// Tells the running line's record of a step with an effect (none: nothing).
void LineEffect();

// The engine's side. An outermost line begins: it takes the record of the
// line broken off when it is that line (its evaluation again), else a new
// one; lines answered at once meanwhile leave that record alone.
void BeginLineCalls(const std::string& line);
// The line's evaluation has ended; `brokenOff`: it waits for an answer and
// its record is kept for its next evaluation.
void EndLineCalls(bool brokenOff);
// A line inside the running one (nullptr while it runs; its calls wait
// where they stand), and back.
std::shared_ptr<LineDeviceCalls> SwapRunningLineCalls(std::shared_ptr<LineDeviceCalls> calls);
// The line broken off will not run again (its caller has gone): its
// answers are dropped.
void DropHeldLineCalls();

} // namespace script
