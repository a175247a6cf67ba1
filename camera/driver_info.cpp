/*
 * Asks the driver to describe itself and turns the answer into display text. The two Read
 * functions preset their global block, then send the request and report a failure, while
 * QueryDriverInfo silently refreshes the standard block alone. DriverInfoToRows formats either
 * block.
 */
#include "camera/driver_info.h"

#include <cstring>

#include "camera/driver_errors.h"
#include "core/bcd.h"
#include "core/number_format.h"

sbig::GetDriverInfoResults0 DriverInfoStandard{};
sbig::GetDriverInfoResults0 DriverInfoExtended{};

namespace {

// What the window shows when the driver does not answer: 166.65 (the BCD
// reading of 0xFFFF), "name", 65535.
void Preset(sbig::GetDriverInfoResults0& info)
{
    info = {};
    info.version = 0xFFFF;
    std::strcpy(info.name, "name");
    info.maxRequest = 0xFFFF;
}

short Request(uint16_t request, sbig::GetDriverInfoResults0& info)
{
    sbig::GetDriverInfoParams params{};
    params.request = request;
    return SBIGUnivDrvCommand(sbig::CC_GET_DRIVER_INFO, &params, &info);
}

} // namespace

short ReadDriverInfoStandard()
{
    Preset(DriverInfoStandard);
    return ShowDriverError(Request(0, DriverInfoStandard));
}

short QueryDriverInfo()
{
    // Without presets, a request that fails before the driver writes anything leaves the earlier
    // answer standing.
    return Request(0, DriverInfoStandard);
}

short ReadDriverInfoExtended()
{
    Preset(DriverInfoExtended);
    return ShowDriverError(Request(1, DriverInfoExtended));
}

DriverInfoRows DriverInfoToRows(const sbig::GetDriverInfoResults0& info)
{
    DriverInfoRows rows;
    // Shown as a single-precision value with two decimals.
    const float version = static_cast<float>(core::BcdToDouble(info.version));
    rows.version = core::FormatFixed(version, 7, 2);
    // The name may fill its array without a closing zero, so the search for its end stops at the
    // array's size.
    rows.name = std::string(info.name, strnlen(info.name, sizeof info.name));
    rows.maxRequest = core::FormatInt(info.maxRequest);
    return rows;
}
