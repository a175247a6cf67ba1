#include "timesync/clock_source.h"

#include <arpa/inet.h>

namespace timesync {

namespace {

ClockSource programSource;
ClockSource systemSource;

} // namespace

long double ClockSource::DispersionAt(long double now) const
{
    const long double age = (now - ReferenceTime) * 86400.0L;
    return RootDispersion + (age > 0 ? age * 15e-6L : 0.0L);
}

ClockSource& ProgramClockSource() { return programSource; }
ClockSource& SystemClockSource() { return systemSource; }

void ForgetClockSources()
{
    programSource = ClockSource{};
    systemSource = ClockSource{};
}

std::uint32_t ReferenceIdOfAddress(const char* text)
{
    in_addr a{};
    if (text == nullptr || inet_pton(AF_INET, text, &a) != 1) return 0;
    return ntohl(a.s_addr);
}

} // namespace timesync
