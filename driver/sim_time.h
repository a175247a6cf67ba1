#pragma once
// The simulation's time: seconds since the driver was configured, read from
// the program's counter (platform::CurrentCounter()). Commands wait for the
// instants their work ends: in real time on the counter (sleep, then spin);
// in fast mode not at all, except that on the virtual counter a wait jumps
// virtual time, so exposures and line reads still last their time there.

#include <algorithm>
#include <cstdint>
#include <string>

#include "driver/sim_config.h"

namespace platform {
class Counter;
}

namespace driver {

class SimTime {
public:
    explicit SimTime(TimeMode mode);

    // Seconds now; never less than the end of the last wait.
    double Now();
    // Waits until `seconds` (see above).
    void WaitUntil(double seconds);
    // The counter's ticks at a simulation instant.
    int64_t TicksAt(double seconds);
    // A driver command begins: the camera acts from this instant, not from
    // whenever the simulation's own bookkeeping lets it look at the clock.
    void BeginCommand() { entry_ = Now(); inCommand_ = true; }
    void EndCommand() { inCommand_ = false; }
    // The instant the current command began, or the end of the last wait
    // within it (now outside a command).
    double CommandEntry() { return inCommand_ ? entry_ : Now(); }
    TimeMode Mode() const { return mode_; }
    // Walks what BeginCommand reads before the counter (the counter in
    // place, the anchor, the instants kept) and changes nothing: a command
    // due soon then finds them in the caches. Reads no counter (a virtual
    // one moves when read).
    void Prime() const;

private:
    void Anchor();

    TimeMode mode_;
    platform::Counter* counter_ = nullptr;
    bool virtual_ = false;
    int64_t origin_ = 0;
    double ticksPerSecond_ = 1.0;
    double now_ = 0.0;
    double entry_ = 0.0;
    bool inCommand_ = false;
};

} // namespace driver
