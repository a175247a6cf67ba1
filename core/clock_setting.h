#pragma once
// ClockSetting: what a clock was last set from and how well its time was
// known then. One record per clock, written by every way the clock is set
// (a time source, the system clock, a typed time, a change of the minutes
// ahead that moves UT) and read by everything that serves or records the
// clock's time: the time server's leap indicator, stratum, reference
// identifier, reference time and root dispersion, the image records and
// the windows.
//
// The bound holds at the record's instant and grows with its age at the
// clock's rate tolerance; once it has grown past kSyncBoundLimit the set is
// no sync any more, whatever it came from.

#include <cstdint>
#include <string>

namespace core {

enum class TimeSource : std::uint8_t {
    SystemClock,  // taken from the machine's clock
    Hand,         // typed, stepped or moved by a person or a script
    Sntp,         // measured against time servers
    Gps,          // measured against a GPS receiver
};

// "system clock", "hand", "SNTP", "GPS".
const char* TimeSourceName(TimeSource source);

struct ClockSetting {
    // How fast the bound grows: the rate error a clock may have that nobody
    // disciplines (the figure time servers count with), relative.
    static constexpr long double kRateTolerance = 15e-6L;
    // A bound beyond this is no sync (seconds): the distance beyond which a
    // time server is not taken as one by its clients.
    static constexpr long double kSyncBoundLimit = 1.0L;

    TimeSource Source = TimeSource::SystemClock;
    // The set was a synchronisation (a time source, or a synchronised
    // system clock taken as it is); a hand step never is.
    bool Synchronised = false;
    int Stratum = 0;                 // the clock's: its source's + 1; GPS gives 1
    std::uint32_t ReferenceId = 0;   // IPv4 address of the server, or "GPS"
    long double ReferenceTime = 0;   // TDateTime (UT) the bound holds at
    long double RootDelay = 0;       // seconds, round trip to the primary source
    long double RootDispersion = 0;  // seconds, the error bound at ReferenceTime

    // The error bound at `now` (TDateTime, UT): grown from the reference
    // time at kRateTolerance.
    long double DispersionAt(long double now) const
    {
        const long double age = (now - ReferenceTime) * 86400.0L;
        return RootDispersion + (age > 0 ? age * kRateTolerance : 0.0L);
    }
    // Whether the clock counts as synchronised at `now`: a sync whose
    // distance (half the root delay and the grown bound) is within the limit.
    bool SynchronisedAt(long double now) const
    {
        return Synchronised && Stratum >= 1 && Stratum <= 15 &&
               RootDelay / 2 + DispersionAt(now) <= kSyncBoundLimit;
    }
    // "GPS, synchronised, bound 0.000050 s at 2025-06-01T12:00:00.000":
    // the record as the image files and windows give it, at `now`.
    std::string Text(long double now) const;
};

// A record's text (ClockSetting::Text) as the record gives it `seconds`
// later: its bound grown at kRateTolerance, and no sync once the bound has
// grown past kSyncBoundLimit. A text that is no record's comes back as it is.
std::string GrownSettingText(const std::string& text, long double seconds);

// "GPS" as a reference identifier.
inline constexpr std::uint32_t kGpsReferenceId = 0x47505300u;
// The machine's own time daemon (127.0.0.1): the reference of a
// synchronised system clock taken as it is.
inline constexpr std::uint32_t kLocalDaemonReferenceId = 0x7F000001u;
// The stratum served for a synchronised system clock: its daemon's is not
// known here; one below a server of the second stratum.
inline constexpr int kSystemClockStratum = 3;

// The record of the system clock taken as it is at `now` (TDateTime, UT):
// a sync within `maxError` seconds while `synchronised`, else none.
ClockSetting SystemClockSettingOf(bool synchronised, long double maxError, long double now);

}  // namespace core
