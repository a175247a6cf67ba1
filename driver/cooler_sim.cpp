/*
 * Converts between degrees and 12-bit thermistor readings and models the cooler as an exponential
 * approach to a target. SetRegulation and Status first have AdvanceTo bring temperature and power
 * up to the caller's time, then change or report the regulation state. TargetTemperature derives
 * the goal from that state, and RegulatedPower derives the drive from the goal and the present
 * temperature.
 */
#include "driver/cooler_sim.h"

#include <algorithm>
#include <cmath>

namespace driver {

namespace {

struct Bridge {
    double rb;  // bridge resistance
    double rr;  // resistance ratio over dT
    double dt;
};

constexpr double kT0 = 25.0;
constexpr double kR0 = 3.0;
constexpr double kFullScale = 4096.0;

Bridge BridgeOf(Thermistor thermistor)
{
    return thermistor == Thermistor::Ccd ? Bridge{10.0, 2.57, 25.0} : Bridge{3.0, 7.791, 45.0};
}

} // namespace

int DegreesToAd(double degrees, Thermistor thermistor)
{
    const Bridge b = BridgeOf(thermistor);
    degrees = std::clamp(degrees, -230.0, 230.0);
    // Colder means a higher resistance and a higher reading: for the CCD at 0 degrees r is 3 *
    // 2.57 = 7.71, and 4096 / (10 / 7.71 + 1) is cut to 1783.
    const double r = kR0 * std::exp(std::log(b.rr) * (kT0 - degrees) / b.dt);
    const int value = int(kFullScale / (b.rb / r + 1.0));
    return std::clamp(value, 1, 4095);
}

double AdToDegrees(int ad, Thermistor thermistor)
{
    const Bridge b = BridgeOf(thermistor);
    // A reading of 4096 would make the divisor below zero, and 0 would lead to the logarithm of
    // zero.
    ad = std::clamp(ad, 1, 4095);
    const double r = b.rb / (kFullScale / ad - 1.0);
    return kT0 - b.dt * std::log(r / kR0) / std::log(b.rr);
}

CoolerSim::CoolerSim(const CoolerConfig& config, double startSeconds)
    : config_(config), time_(startSeconds), temperature_(config.ambientC),
      setpointAd_(uint16_t(DegreesToAd(0.0, Thermistor::Ccd))), setpointC_(0.0)
{
}

double CoolerSim::TargetTemperature() const
{
    if (!enabled_)
        return config_.ambientC;
    // Frozen power ignores the set point, so the CCD settles where that power balances the
    // ambient.
    if (frozen_)
        return config_.ambientC - power_ * config_.maxDeltaC;
    // The power limit: the cooler cannot pull further below ambient.
    return std::max(setpointC_, config_.ambientC - config_.maxDeltaC);
}

double CoolerSim::RegulatedPower() const
{
    if (!enabled_)
        return 0.0;
    if (frozen_)
        return power_;
    if (config_.maxDeltaC <= 0.0)
        return 1.0;
    if (setpointC_ < config_.ambientC - config_.maxDeltaC)
        return 1.0;
    // Holding power for the target plus what the regulator adds while the
    // CCD is still warmer than the target.
    const double target = TargetTemperature();
    const double holding = (config_.ambientC - target) / config_.maxDeltaC;
    // With ambient 20, a maximum delta of 40, target 0 and the CCD at 5, holding is 0.5 and pull
    // 0.25, so the power is 0.75.
    const double pull = 2.0 * (temperature_ - target) / config_.maxDeltaC;
    return std::clamp(holding + pull, 0.0, 1.0);
}

void CoolerSim::AdvanceTo(double seconds)
{
    if (seconds <= time_)
        return;
    const double dt = seconds - time_;
    time_ = seconds;
    const double target = TargetTemperature();
    // Exact for a constant target, so splitting an interval gives the same temperature; after one
    // time constant about 37 percent of the gap is left.
    temperature_ += (target - temperature_) * (1.0 - std::exp(-dt / config_.timeConstantS));
    power_ = RegulatedPower();
}

bool CoolerSim::SetRegulation(uint16_t mode, uint16_t setpointAd, double seconds)
{
    // The time already passed belongs to the old settings, so it is settled before the mode
    // changes them.
    AdvanceTo(seconds);
    switch (mode) {
    case sbig::kRegulationOff:
        enabled_ = false;
        frozen_ = false;
        break;
    case sbig::kRegulationOn:
        enabled_ = true;
        frozen_ = false;
        setpointAd_ = setpointAd;
        setpointC_ = AdToDegrees(setpointAd, Thermistor::Ccd);
        break;
    case sbig::kRegulationFreeze:
        // Freezing a cooler that is off is accepted but changes nothing.
        if (enabled_)
            frozen_ = true;
        break;
    case sbig::kRegulationUnfreeze:
        frozen_ = false;
        break;
    default:
        return false;
    }
    power_ = RegulatedPower();
    return true;
}

sbig::QueryTemperatureStatusResults CoolerSim::Status(double seconds)
{
    AdvanceTo(seconds);
    sbig::QueryTemperatureStatusResults status{};
    status.enabled = uint16_t((enabled_ ? 1 : 0) | (frozen_ ? sbig::kRegulationFrozenBit : 0));
    status.ccdSetpoint = setpointAd_;
    status.power = uint16_t(std::lround(power_ * 255.0));
    status.ccdThermistor = uint16_t(DegreesToAd(temperature_, Thermistor::Ccd));
    status.ambientThermistor = uint16_t(DegreesToAd(config_.ambientC, Thermistor::Ambient));
    return status;
}

} // namespace driver
