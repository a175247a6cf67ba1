/*
 * Keeps the process-wide record of how the system clock was last set and picks what is served for
 * that clock: this record while it still counts as synchronised, otherwise one made from the
 * platform's report.
 */
#include "timesync/clock_source.h"

#include <arpa/inet.h>

#include "platform/system_clock.h"

namespace timesync {

namespace {

ClockSource systemSource;

} // namespace

ClockSource& SystemClockSource() { return systemSource; }

void ForgetClockSources() { systemSource = ClockSource{}; }

ClockSource ServedSystemClockSource(platform::SystemClock& clock, long double now)
{
    if (systemSource.SynchronisedAt(now)) return systemSource;
    const platform::ClockSync sync = clock.Synchronisation();
    return core::SystemClockSettingOf(sync.synchronised, sync.maxError, now);
}

std::uint32_t ReferenceIdOfAddress(const char* text)
{
    in_addr a{};
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

} // namespace timesync
