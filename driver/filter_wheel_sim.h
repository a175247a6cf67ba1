#pragma once
// The filter wheels attached to a simulated camera (CC_CFW): each moves one
// position per step time and reports busy while it turns.

#include <cstdint>
#include <vector>

#include "driver/sbig_driver.h"

namespace driver {

// Positions of a wheel model; 0 for a model the driver does not know.
int WheelPositions(uint16_t model);

class FilterWheelSim {
public:
    FilterWheelSim(std::vector<uint16_t> models, double stepSeconds);

    // Runs one CC_CFW command at `seconds`; returns the driver result.
    uint16_t Command(const sbig::CFWParams& params, sbig::CFWResults& results, double seconds);
    // The position of the internal vane or wheel (0 while it moves or when
    // there is none) and whether it moves: the status of CC_PULSE_OUT.
    uint16_t InternalStatus(double seconds) const;

private:
    struct Wheel {
        uint16_t model;
        int positions;
        int position = 1;      // where it stands or goes
        double arrival = 0.0;  // seconds when it stands still
        bool open = false;     // serial wheels only
    };

    Wheel* Find(uint16_t model);

    std::vector<Wheel> wheels_;
    double stepSeconds_;
};

} // namespace driver
