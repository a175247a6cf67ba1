#pragma once
// The settings list's view of the camera-information block and the driver
// information: the main window installs it with InstallCameraSettingInfo so
// every settings file records the camera and driver in use.

#include "core/settings.h"

class TCameraSettingInfo final : public TSettingInfoSource {
public:
    TSettingCameraInfo CameraInfo() const override;
    TSettingDriverInfo DriverInfo() const override;
};

// Installs one process-wide TCameraSettingInfo as the settings' source.
void InstallCameraSettingInfo();
