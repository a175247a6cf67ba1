/*
 * Simulates filter wheels by arithmetic on arrival times; nothing runs in the background. A
 * command finds its wheel by model, sets the destination and the time of standstill at once, and
 * then reports the state at the caller's time. Busy is worked out by comparing that time with the
 * arrival, so callers poll with later times to see a move finish.
 */
#include "driver/filter_wheel_sim.h"

#include <algorithm>
#include <cstdlib>

namespace driver {

int WheelPositions(uint16_t model)
{
    switch (model) {
    case sbig::kCfwModelVane2: return 2;
    case sbig::kCfwModelInternal5: return 5;
    case sbig::kCfwModelExternal: return 6;
    case sbig::kCfwModelCfwL: return 5;
    case sbig::kCfwModelCfw402: return 4;
    case sbig::kCfwModelCfw10:
    case sbig::kCfwModelCfw10Serial: return 10;
    default: return 0;
    }
}

FilterWheelSim::FilterWheelSim(std::vector<uint16_t> models, double stepSeconds) : stepSeconds_(stepSeconds)
{
    // Models without positions are dropped here, which keeps the modulo in the goto command from
    // dividing by zero.
    for (uint16_t model : models)
        if (WheelPositions(model) > 0)
            wheels_.push_back({model, WheelPositions(model)});
}

// With two wheels of the same model the first one is found. The pointer stays valid because the
// list is filled only in the constructor.
FilterWheelSim::Wheel* FilterWheelSim::Find(uint16_t model)
{
    for (auto& wheel : wheels_)
        if (wheel.model == model)
            return &wheel;
    return nullptr;
}

// Every refusal returns before the result block is written, so the caller's block keeps its old
// content on an error.
uint16_t FilterWheelSim::Command(const sbig::CFWParams& params, sbig::CFWResults& results, double seconds)
{
    Wheel* wheel = Find(params.cfwModel);
    if (!wheel)
        return sbig::CE_BAD_PARAMETER;
    const bool serial = wheel->model == sbig::kCfwModelCfw10Serial;
    switch (params.cfwCommand) {
    case sbig::kCfwQuery:
        break;
    case sbig::kCfwGoto: {
        if (serial && !wheel->open)
            return sbig::CE_DEVICE_NOT_OPEN;
        if (params.cfwParam1 < 1 || params.cfwParam1 > uint32_t(wheel->positions))
            return sbig::CE_BAD_PARAMETER;
        const int target = int(params.cfwParam1);
        const int from = wheel->position;
        // The wheel turns the shorter way round.
        const int forward = (target - from + wheel->positions) % wheel->positions;
        // On a 10-position wheel from 2 to 9, forward is 7 and the other way 3, so 3 steps count.
        const int steps = std::min(forward, wheel->positions - forward);
        // A move ordered during another starts when that one ends: with arrival 12 at second 10, 3
        // steps of 1 second give arrival 15.
        wheel->arrival = std::max(wheel->arrival, seconds) + steps * stepSeconds_;
        wheel->position = target;
        break;
    }
    case sbig::kCfwInit:
        if (serial && !wheel->open)
            return sbig::CE_DEVICE_NOT_OPEN;
        // A full turn to find the index mark, then position 1.
        wheel->arrival = std::max(wheel->arrival, seconds) + wheel->positions * stepSeconds_;
        wheel->position = 1;
        break;
    case sbig::kCfwOpenDevice:
        if (!serial)
            return sbig::CE_BAD_PARAMETER;
        if (params.cfwParam1 < 1 || params.cfwParam1 > 4)
            return sbig::CE_DEVICE_NOT_FOUND;
        wheel->open = true;
        break;
    case sbig::kCfwCloseDevice:
        if (!serial)
            return sbig::CE_BAD_PARAMETER;
        wheel->open = false;
        break;
    default:
        return sbig::CE_BAD_PARAMETER;
    }
    // Tested after the command, so a goto that has to turn already answers busy with position 0.
    const bool busy = seconds < wheel->arrival;
    results = {};
    results.cfwModel = wheel->model;
    results.cfwPosition = uint16_t(busy ? 0 : wheel->position);
    results.cfwStatus = busy ? sbig::kCfwStatusBusy : sbig::kCfwStatusIdle;
    results.cfwError = 0;
    results.cfwResult1 = 0;
    results.cfwResult2 = uint32_t(wheel->positions);
    return sbig::CE_NO_ERROR;
}

uint16_t FilterWheelSim::InternalStatus(double seconds) const
{
    for (const auto& wheel : wheels_)
        if (wheel.model == sbig::kCfwModelVane2 || wheel.model == sbig::kCfwModelInternal5) {
            const bool busy = seconds < wheel.arrival;
            // Bit 0 says moving and the position sits above it: standing at 3 gives 6, moving
            // gives 1.
            return uint16_t((busy ? 0 : wheel.position * 2) | (busy ? 1 : 0));
        }
    return 0;
}

} // namespace driver
