#pragma once
// The simulated thermo-electric cooler of one camera: the CCD temperature
// follows its target with a time constant, the target being the set point
// while the cooler can reach it and ambient minus the full-power cooling
// otherwise. Temperatures travel in A/D units of the camera's thermistors.

#include <cstdint>

#include "driver/sbig_driver.h"
#include "driver/sim_config.h"

namespace driver {

enum class Thermistor { Ccd, Ambient };

// The thermistor bridges of the camera: degrees to a 12-bit reading and back.
int DegreesToAd(double degrees, Thermistor thermistor);
double AdToDegrees(int ad, Thermistor thermistor);

class CoolerSim {
public:
    CoolerSim(const CoolerConfig& config, double startSeconds);

    // Moves the temperature on to `seconds` (never backwards).
    void AdvanceTo(double seconds);
    // Regulation command (mode 0 off, 1 on, 3 freeze, 4 unfreeze); false for
    // an unknown mode.
    bool SetRegulation(uint16_t mode, uint16_t setpointAd, double seconds);
    sbig::QueryTemperatureStatusResults Status(double seconds);

    double CcdTemperature() const { return temperature_; }
    double Power() const { return power_; }  // 0..1
    double Ambient() const { return config_.ambientC; }

private:
    double TargetTemperature() const;
    double RegulatedPower() const;

    CoolerConfig config_;
    double time_;
    double temperature_;
    double power_ = 0.0;
    bool enabled_ = false;
    bool frozen_ = false;
    uint16_t setpointAd_;
    double setpointC_;
};

} // namespace driver
