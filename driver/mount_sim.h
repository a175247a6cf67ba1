#pragma once
// The telescope mount of a simulated camera: where it points, as offsets on
// the sky in arcseconds (xi along right ascension times cos(declination),
// eta along declination) from where it pointed at the start.
//
// Standing still, the pointing runs east at the sidereal rate (the sky
// drifts across the chip: a drift scan). Tracking, it follows the sky with a
// periodic error and a slow drift. Relay pulses move it at the guide rate:
// X along right ascension, Y along declination, the declination axis with
// backlash when it reverses.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "driver/sbig_driver.h"
#include "driver/sim_config.h"

namespace driver {

constexpr double kSiderealArcsecPerSecond = 15.041;

// One ACTIVATE_RELAY as the mount received it.
struct RelayPulse {
    double seconds;  // simulation time of the command
    uint16_t tXPlus, tXMinus, tYPlus, tYMinus;  // hundredths of a second
};

class MountSim {
public:
    MountSim(const MountConfig& config, double declinationDeg, uint64_t seed, double startSeconds);

    // Moves the pointing on to `seconds`, tracking or standing still for the
    // whole step. Callers split steps where a pulse ends.
    void AdvanceTo(double seconds, bool tracking);
    // Starts the pulses of the block (zeros stop the axis).
    void Relay(const sbig::ActivateRelayParams& params, double seconds);
    // Bits of the relays that are on: 8 X+, 4 X-, 2 Y+, 1 Y-.
    uint16_t RelayStatus(double seconds) const;
    // The first instant after `seconds` at which a running pulse ends, or a
    // value below `seconds` when none runs.
    double NextPulseEnd(double seconds) const;

    double Xi() const { return xi_; }
    double Eta() const { return eta_; }
    double Time() const { return time_; }
    // The newest pulses, oldest first: at most kRelayLogCapacity (a night of
    // guiding or strobed fast scans sends pulses without end; when full,
    // the older half goes).
    static constexpr size_t kRelayLogCapacity = 4096;
    const std::vector<RelayPulse>& Log() const { return log_; }

private:
    double PeriodicError(double seconds) const;

    MountConfig config_;
    double cosDec_;
    double pePhase_;
    double time_;
    double xi_ = 0.0;
    double eta_ = 0.0;
    // Pulses: direction (+1, -1, 0) and the interval they run.
    int xSign_ = 0, ySign_ = 0;
    double xStart_ = 0, xEnd_ = 0, yStart_ = 0, yEnd_ = 0;
    int decDirection_ = 0;   // last direction the declination axis moved
    double decPlay_ = 0.0;   // backlash still to take up
    std::vector<RelayPulse> log_;
};

} // namespace driver
