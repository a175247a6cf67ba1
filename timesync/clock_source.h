#pragma once
// What a clock was last synchronised to, as the time server tells its
// clients: the clock's setting record (core/clock_setting.h). The program
// clock carries its own (core::TimeDate::Setting()); the system clock's is
// kept here for the whole process: the SNTP cycle and the GPS window write
// it when they set the system clock, and the SNTP server serves it (or,
// while the program never set the system clock, what the system clock says
// of its own synchronisation) when it serves the system clock.
// GUI thread only.

#include <cstdint>

#include "core/clock_setting.h"

namespace platform {
class SystemClock;
}

namespace timesync {

using ClockSource = core::ClockSetting;
using core::kGpsReferenceId;

ClockSource& SystemClockSource();
// The system clock's record back to "never set by the program" (a new
// session, and tests).
void ForgetClockSources();
// The system clock as served at `now` (TDateTime, UT): the program's own
// set of it while that is still a sync, else what the kernel says of its
// synchronisation.
ClockSource ServedSystemClockSource(platform::SystemClock& clock, long double now);

// An IPv4 address text as a reference identifier; 0 for anything else.
std::uint32_t ReferenceIdOfAddress(const char* text);

} // namespace timesync
