#pragma once
// What a clock was last synchronised to, as the time server tells its
// clients: stratum, reference identifier, reference time, root delay and
// root dispersion. The SNTP cycle and the GPS window write it when they set
// (or confirm) a clock; the SNTP server reads it for every answer, so an
// answer describes the clock it comes from and never the request.
//
// One record for the program clock and one for the system clock, each for
// the whole process. GUI thread only.

#include <cstdint>

namespace timesync {

struct ClockSource {
    bool Synchronised = false;
    int Stratum = 0;                  // of this clock: its source's + 1; GPS gives 1
    std::uint32_t ReferenceId = 0;    // IPv4 address of the server, or "GPS"
    long double ReferenceTime = 0;    // TDateTime (UT) of the synchronisation
    long double RootDelay = 0;        // seconds, round trip to the primary source
    long double RootDispersion = 0;   // seconds, error bound at ReferenceTime

    // The error bound `now` (TDateTime, UT): it grows by 15 ppm from the
    // reference time, as the frequency of an undisciplined clock wanders.
    long double DispersionAt(long double now) const;
};

ClockSource& ProgramClockSource();
ClockSource& SystemClockSource();
// Both records back to "never synchronised" (a new session, and tests).
void ForgetClockSources();

// "GPS" as a reference identifier.
inline constexpr std::uint32_t kGpsReferenceId = 0x47505300u;
// An IPv4 address text as a reference identifier; 0 for anything else.
std::uint32_t ReferenceIdOfAddress(const char* text);

} // namespace timesync
