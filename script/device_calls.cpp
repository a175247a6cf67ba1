/*
 * Keeps the record that lets a script line be broken off at a device call and evaluated again
 * without repeating what it already did. BeginLineCalls makes a record or takes up the held one,
 * Replay hands out recorded answers in order, and EndLineCalls holds the record if the line was
 * broken off. Finished and Replayed do the same for whole members. The two pointers have no lock,
 * so all of this belongs to one thread.
 */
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
    // A different request means the line took another way this time, so the later answers cannot
    // be relied on either.
    if (answers_[next_].request != request) {
        answers_.clear();
        next_ = 0;
        return std::nullopt;
    }
    return answers_[next_++];
}

bool LineDeviceCalls::MayBreakOff() const
{
    // Answers not yet taken up mean the pass is still replaying.
    if (effect_ || next_ != answers_.size())
        return false;
    for (const char acted : acting_)
        if (acted)
            return false;
    return true;
}

const LineMember* LineDeviceCalls::Finished(long index, const std::string& token)
{
    while (replayAt_ < replay_.size() && replay_[replayAt_].index < index) {
        // A member the pass did not reach where it stood: the line went
        // another way, and nothing after it fits.
        replay_.clear();
        replayAt_ = 0;
    }
    if (replayAt_ >= replay_.size() || replay_[replayAt_].index != index)
        return nullptr;
    if (replay_[replayAt_].token != token) {
        replay_.clear();
        replayAt_ = 0;
        return nullptr;
    }
    return &replay_[replayAt_];
}

// Call this only after Finished has returned a member, as it takes the one at replayAt_. The
// answers used inside that member are skipped with it; otherwise the next Replay would compare a
// request with the wrong answer.
void LineDeviceCalls::Replayed()
{
    LineMember taken = std::move(replay_[replayAt_++]);
    if (!acting_.empty())
        acting_.pop_back();
    nextMember_ = taken.index + taken.span;
    next_ += taken.deviceCalls;
    members_.push_back(std::move(taken));
}

void LineDeviceCalls::EndMember(LineMember member)
{
    if (!acting_.empty())
        acting_.pop_back();
    // The members recorded inside it are replayed with it.
    while (!members_.empty() && members_.back().index > member.index)
        members_.pop_back();
    members_.push_back(std::move(member));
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

void NoteHeldLineWorkFailure(const std::string& failure)
{
    if (held && !failure.empty())
        held->NoteWorkFailure(failure);
}

void DropHeldLineCalls()
{
    // The record is taken out first, so Gone finds none held, and the local pointer keeps it alive
    // while Gone runs.
    const std::shared_ptr<LineDeviceCalls> dropped = std::exchange(held, nullptr);
    if (dropped && dropped->Gone)
        dropped->Gone(dropped->LastFailure());
}

} // namespace script
