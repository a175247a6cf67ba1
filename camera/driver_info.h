#pragma once
// The driver's own description: version, name and highest request, once for
// the standard (high-level) driver and once for the extended (low-level)
// one. Establish Link refreshes the standard block; the settings list writes
// it (DriverInfo_version, DriverInfo_name, DriverInfo_maxRequest).

#include <string>

#include "driver/sbig_driver.h"

extern sbig::GetDriverInfoResults0 DriverInfoStandard;
extern sbig::GetDriverInfoResults0 DriverInfoExtended;

// Presets the standard block (version 0xFFFF, name "name", maximum request
// 0xFFFF), then GET_DRIVER_INFO request 0 into it; a failure is reported.
// Returns the driver's result.
short ReadDriverInfoStandard();
// The same request without the presets and without a report.
short QueryDriverInfo();
// As ReadDriverInfoStandard for request 1 into the extended block.
short ReadDriverInfoExtended();

// The three rows of a column of the driver-information window.
struct DriverInfoRows {
    std::string version;     // "4.33"
    std::string name;
    std::string maxRequest;  // decimal
};
DriverInfoRows DriverInfoToRows(const sbig::GetDriverInfoResults0& info);
