#pragma once
// The record of a script line's work: each member the line evaluated (a
// built-in, a command, a method, a statement, an assignment, a value) with
// its result, and the device calls of the line (an automation object that is
// a device on the network) with the answers they got.
//
// A line whose device has not answered yet is broken off where it calls it
// and holds its caller as timed work; when the answer comes the same line is
// evaluated again from its start. Each member that had finished when the
// line was broken off is then replayed from this record: its result given,
// its tokens consumed, what it did to the line's own state (position,
// blocks, loops, messages filed) done again to that state, and nothing of
// it done again to the program or a device. Only the members in progress
// are evaluated anew, down to the call, which takes the device's answer. So
// the line completes as if it had waited, and every effect happens once.
//
// A member in progress that acted before it read all its values (a method
// whose row says it acts from its start) tells the record so (Effect): a
// call beneath it waits where it stands, since the member would act again.
// So does a line that changed its own program line or file (CannotRunAgain).
//
// GUI thread only.

#include <any>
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

// One member of the line that finished: what its replay needs.
struct LineMember {
    // Its place in the pass's order of evaluations, the evaluations it made
    // (itself included) and the token it began with (the same member).
    long index = 0;
    long span = 1;
    std::string token;
    // The tokens it consumed, and the first token after them (the same
    // line remains).
    int consumed = 0;
    std::string following;
    std::string value;
    // The device calls made inside it (their answers are taken with it).
    std::size_t deviceCalls = 0;
    // What the engine needs to do its effect on the line's state again.
    std::any after;
};

class LineDeviceCalls {
public:
    explicit LineDeviceCalls(std::string line) : line_(std::move(line)) {}
    const std::string& Line() const { return line_; }
    // A new evaluation of the line: the replay starts from the first answer
    // and the first member.
    void BeginPass()
    {
        next_ = 0;
        effect_ = false;
        nextMember_ = 0;
        replay_ = std::move(members_);
        members_.clear();
        replayAt_ = 0;
        acting_.clear();
    }
    // A member begins: its index.
    long BeginMember()
    {
        acting_.push_back(0);
        return nextMember_++;
    }
    // The finished member at `index` when the line's last pass recorded it
    // there with the same token, else nullptr (from there on the line took
    // another way: the rest of the record is dropped).
    const LineMember* Finished(long index, const std::string& token);
    // The member given by Finished was replayed: it counts as finished in
    // this pass too.
    void Replayed();
    // The member begun last has finished with `member` (its index from
    // BeginMember); what finished inside it is part of it.
    void EndMember(LineMember member);
    // The evaluation after the member begun last: its evaluations counted.
    long NextMember() const { return nextMember_; }
    // The member given by Finished does not fit the line as it stands: the
    // rest of the record is dropped, and it is evaluated anew.
    void DropReplay()
    {
        replay_.clear();
        replayAt_ = 0;
    }
    // The member begun last was left by an exception.
    void LeaveMember()
    {
        if (!acting_.empty())
            acting_.pop_back();
    }
    // The members finished in this pass that a replay takes whole.
    std::vector<LineMember>& Members() { return members_; }
    // The device answers taken so far in this pass.
    std::size_t AnswersTaken() const { return next_; }

    // The member in progress acted before it read all its values.
    void Effect()
    {
        if (!acting_.empty())
            acting_.back() = 1;
        else
            effect_ = true;
    }
    // The line can no longer be evaluated again as it was (its program
    // line, its file or the error list went): a call waits where it stands.
    void CannotRunAgain() { effect_ = true; }
    // Whether a call now may break the pass off: no member in progress has
    // acted, and every answer recorded was taken.
    bool MayBreakOff() const;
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
    // Why timed work the line began before it was broken off (an image
    // that is not whole) failed its line, told at the work's end (the
    // first told counts); the run that completes the line takes it and
    // fails so.
    void NoteWorkFailure(const std::string& failure)
    {
        if (workFailure_.empty())
            workFailure_ = failure;
    }
    std::string TakeWorkFailure() { return std::exchange(workFailure_, std::string()); }

private:
    std::string line_;
    std::string workFailure_;
    std::vector<DeviceAnswer> answers_;
    std::size_t next_ = 0;
    bool effect_ = false;
    // The members finished in this pass, in their order (those inside a
    // finished member are part of it), and those of the last pass.
    std::vector<LineMember> members_;
    std::vector<LineMember> replay_;
    std::size_t replayAt_ = 0;
    long nextMember_ = 0;
    // For each member in progress, innermost last: whether it acted before
    // its values.
    std::vector<char> acting_;
};

// The record of the outermost line evaluated now: nullptr while no line
// runs, and inside a line run within another (an event routine), whose
// calls wait where they stand; a text that is part of the line (Eval's)
// keeps the line's.
std::shared_ptr<LineDeviceCalls> RunningLineCalls();
// Tells the running line's record that the member in progress acted before
// it read all its values (none: nothing).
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
// Timed work of the line broken off ended with `failure`: the line's next
// run fails with it (NoteWorkFailure).
void NoteHeldLineWorkFailure(const std::string& failure);

} // namespace script
