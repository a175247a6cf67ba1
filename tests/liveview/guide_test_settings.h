#pragma once
// Guiding settings the guider tests share.

#include <string>

#include "core/settings.h"
#include "liveview/guide_param_model.h"

namespace test_support {

// The guider on the tracking CCD of the simulated ST-7 (190 x 162 pixels
// of 13.5 x 16 um), full frame, unbinned, with a 30 x 30 sub-frame.
inline void SetTrackingCcdGuiding(TSetting& s)
{
    s.ImagingOrTrackingCCD_Guiding = 1;
    s.ReadOutMode_Guiding = 0;
    s.GuideReadoutColumns = 190;
    s.GuideReadoutRows = 162;
    s.GuideBinnedRows = 162;
    s.GuideBinnedDumpExtra = 0;
    s.GuidePixelWidthMicrons = 13.5;
    s.GuidePixelHeightMicrons = 16.0;
    s.PlanetaryModePixelLength_Guiding = 30;
    s.HeightSubArray_Guiding = 30;
}

// The guiding-parameter form's matrix for the simulated optics, stored in
// the settings as the form's OK does: slew speed 0.5, the chip's columns
// along the drift (270 degrees, mirrored). Returns the form's complaint,
// empty when the matrix stands.
inline std::string StoreSimulatedFormMatrix(TSetting& s, double focalLength, double declination)
{
    TGuideParamModel form;
    form.FocalLength = focalLength;
    form.SlewSpeed = 0.5L;
    form.Declination = declination;
    form.Angle = 270;
    form.Mirror = 1;
    std::string complaint = form.Calculate();
    if (complaint.empty()) complaint = form.UseMatrix(2, form.A, form.B, form.D, form.E);
    if (complaint.empty()) form.StoreToSetting(s);
    return complaint;
}

} // namespace test_support
