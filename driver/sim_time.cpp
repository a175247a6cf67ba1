/*
 * Keeps the simulation's time in seconds on top of whichever platform counter is in place,
 * re-anchoring before each use.
 */
#include "driver/sim_time.h"

#include <algorithm>
#include <cmath>

#include "platform/counter.h"

namespace driver {

SimTime::SimTime(TimeMode mode) : mode_(mode) { Anchor(); }

void SimTime::Anchor()
{
    platform::Counter* counter = &platform::CurrentCounter();
    if (counter == counter_)
        return;
    // A counter put in place later takes over where the simulation stands.
    ticksPerSecond_ = double(counter->TicksPerSecond());
    // At 2 s, 1000 ticks per second and a counter reading 5000, the origin is 3000, so time goes
    // on from 2 s.
    origin_ = counter->Ticks() - int64_t(std::llround(now_ * ticksPerSecond_));
    counter_ = counter;
    virtual_ = counter->Name() == "virtual";
}

double SimTime::Now()
{
    Anchor();
    now_ = std::max(now_, double(counter_->Ticks() - origin_) / ticksPerSecond_);
    return now_;
}

void SimTime::WaitUntil(double seconds)
{
    Anchor();
    if (mode_ == TimeMode::RealTime || virtual_)
        counter_->WaitUntil(TicksAt(seconds));
    // In Fast mode on a real counter nothing has waited, so time jumps ahead here; the maximum
    // keeps it from running back.
    now_ = std::max(now_, seconds);
    if (inCommand_) entry_ = std::max(entry_, seconds);
}

void SimTime::Prime() const
{
    const bool same = &platform::CurrentCounter() == counter_;
    volatile double sink = double(origin_) + ticksPerSecond_ + now_ + entry_ + double(same + inCommand_ + virtual_);
    (void)sink;
}

int64_t SimTime::TicksAt(double seconds)
{
    Anchor();
    return origin_ + int64_t(std::llround(seconds * ticksPerSecond_));
}

} // namespace driver
