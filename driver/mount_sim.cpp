/*
 * Integrates the pointing of a mount over time steps, adding sky motion or tracking error and the
 * share of the relay pulses that falls inside each step. Relay only records pulses and replaces
 * the running ones; AdvanceTo turns them into motion. The pointing must therefore be advanced to a
 * command's time before Relay is called, or the unapplied part of the old pulse is lost.
 */
#include "driver/mount_sim.h"

#include <algorithm>
#include <cmath>

namespace driver {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Length of the common part of two intervals, 0 when they do not meet.
double Overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

} // namespace

// The seed fixes the phase of the periodic error between 0 and 6.282, just under a full turn, so
// equal seeds repeat the same error.
MountSim::MountSim(const MountConfig& config, double declinationDeg, uint64_t seed, double startSeconds)
    : config_(config), cosDec_(std::cos(declinationDeg * kPi / 180.0)),
      pePhase_(double(seed % 6283) / 1000.0), time_(startSeconds)
{
}

double MountSim::PeriodicError(double seconds) const
{
    return config_.periodicErrorArcsec * std::sin(2.0 * kPi * seconds / config_.periodicErrorPeriodS + pePhase_);
}

void MountSim::AdvanceTo(double seconds, bool tracking)
{
    if (seconds <= time_)
        return;
    const double t0 = time_;
    const double dt = seconds - t0;
    if (tracking) {
        // The periodic error is a position, not a rate, so only its change over the step is added.
        xi_ += config_.driftRaArcsecPerS * dt + PeriodicError(seconds) - PeriodicError(t0);
        eta_ += config_.driftDecArcsecPerS * dt;
    } else {
        xi_ += kSiderealArcsecPerSecond * cosDec_ * dt;
    }
    // The guide rate turns the RA axis; on the sky (and on the chip) that
    // is a motion of the rate x cos(declination), as on a real mount.
    if (xSign_ != 0)
        xi_ += xSign_ * config_.guideRateArcsecPerS * cosDec_ * Overlap(t0, seconds, xStart_, xEnd_);
    if (ySign_ != 0) {
        double motion = config_.guideRateArcsecPerS * Overlap(t0, seconds, yStart_, yEnd_);
        if (motion > 0.0) {
            if (ySign_ != decDirection_) {
                // Reversing: the gears turn through their play first.
                decPlay_ = decDirection_ == 0 ? 0.0 : config_.decBacklashArcsec;
                decDirection_ = ySign_;
            }
            // With a backlash of 5, a first motion of 3 is swallowed whole and leaves 2; the next
            // 3 loses 2 and moves the axis by 1.
            const double absorbed = std::min(decPlay_, motion);
            decPlay_ -= absorbed;
            motion -= absorbed;
            eta_ += ySign_ * motion;
        }
    }
    time_ = seconds;
}

void MountSim::Relay(const sbig::ActivateRelayParams& params, double seconds)
{
    if (log_.size() >= kRelayLogCapacity)
        log_.erase(log_.begin(), log_.begin() + std::ptrdiff_t(kRelayLogCapacity / 2));
    log_.push_back({seconds, params.tXPlus, params.tXMinus, params.tYPlus, params.tYMinus});
    auto start = [&](uint16_t plus, uint16_t minus, int& sign, double& begin, double& end) {
        // Plus wins when both directions are given. A time of 150 runs for 1.5 seconds.
        sign = plus > 0 ? 1 : (minus > 0 ? -1 : 0);
        begin = seconds;
        end = seconds + (plus > 0 ? plus : minus) / 100.0;
    };
    start(params.tXPlus, params.tXMinus, xSign_, xStart_, xEnd_);
    start(params.tYPlus, params.tYMinus, ySign_, yStart_, yEnd_);
}

uint16_t MountSim::RelayStatus(double seconds) const
{
    uint16_t bits = 0;
    if (xSign_ != 0 && seconds < xEnd_)
        bits |= xSign_ > 0 ? 8 : 4;
    if (ySign_ != 0 && seconds < yEnd_)
        bits |= ySign_ > 0 ? 2 : 1;
    return bits;
}

double MountSim::NextPulseEnd(double seconds) const
{
    double next = -1.0;
    // An idle axis contributes -1. With pulses ending at 11 and 12, a call at 10 gives 11 and a
    // call at 11 gives 12.
    for (double end : {xSign_ != 0 ? xEnd_ : -1.0, ySign_ != 0 ? yEnd_ : -1.0})
        if (end > seconds && (next < seconds || end < next))
            next = end;
    return next;
}

} // namespace driver
