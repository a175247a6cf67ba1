/*
 * Copies the camera and driver facts held in global blocks into the plain structures the settings
 * code asks for. Each call builds a new copy and sends no driver command, so the answer is as
 * recent as the last read of those blocks.
 */
#include "camera/camera_setting_info.h"

#include <cstring>

#include "camera/ccd_info.h"
#include "camera/driver_info.h"
#include "camera/link_control.h"

namespace {

// Gain and pixel sizes are passed on in the driver's BCD form, not decoded.
std::vector<TSettingReadoutMode> Modes(const sbig::GetCCDInfoResults0& block)
{
    std::vector<TSettingReadoutMode> modes;
    for (int i = 0; i < ReadoutModeCount(block); ++i) {
        const sbig::ReadoutInfo& m = block.readoutInfo[i];
        modes.push_back({m.mode, m.width, m.height, m.gain, m.pixelWidth, m.pixelHeight});
    }
    return modes;
}

} // namespace

// The tracking modes are copied whatever hasTrackingCCD says; ReadCCDInfo refills that block only
// for camera types with a tracking chip.
TSettingCameraInfo TCameraSettingInfo::CameraInfo() const
{
    TSettingCameraInfo info;
    info.cameraType = CCDInfoImaging.cameraType;
    info.establishLinkCameraType = LinkCameraType;
    info.firmwareVersion = CCDInfoImaging.firmwareVersion;
    info.cameraName.assign(CCDInfoImaging.name, strnlen(CCDInfoImaging.name, sizeof CCDInfoImaging.name));
    info.hasTrackingCCD = HasTrackingCCD();
    info.imagingModes = Modes(CCDInfoImaging);
    info.trackingModes = Modes(CCDInfoTracking);
    const auto& bad = CCDInfoExtended.badColumns;
    info.badColumns = bad.badColumns;
    // All four entries are copied, whatever the count in badColumns.
    for (int i = 0; i < 4; ++i)
        info.columns[i] = bad.columns[i];
    info.imagingABG = bad.imagingABG;
    info.serialNumber.assign(bad.serialNumber, strnlen(bad.serialNumber, sizeof bad.serialNumber));
    info.adSize = CCDInfoExtended.adAndFilter.adSize;
    info.filterType = CCDInfoExtended.adAndFilter.filterType;
    info.imagingCapabilities = CCDInfoExtended.imagingCapabilities.capabilitiesBits;
    info.imagingDumpExtra = CCDInfoExtended.imagingCapabilities.dumpExtra;
    info.trackingCapabilities = CCDInfoExtended.trackingCapabilities.capabilitiesBits;
    info.trackingDumpExtra = CCDInfoExtended.trackingCapabilities.dumpExtra;
    return info;
}

TSettingDriverInfo TCameraSettingInfo::DriverInfo() const
{
    TSettingDriverInfo info;
    info.version = DriverInfoStandard.version;
    info.name.assign(DriverInfoStandard.name, strnlen(DriverInfoStandard.name, sizeof DriverInfoStandard.name));
    info.maxRequest = DriverInfoStandard.maxRequest;
    return info;
}

void InstallCameraSettingInfo()
{
    // The settings code is given a pointer, so the object is static and outlives this call;
    // calling again passes the same object.
    static const TCameraSettingInfo source;
    SetSettingInfoSource(&source);
}
