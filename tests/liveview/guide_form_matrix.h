#pragma once
// The guiding-parameter form's matrix for the simulated optics, stored in
// the settings as the form's OK does: slew speed 0.5, the chip's columns
// along the drift (270 degrees, mirrored). Returns the form's complaint,
// empty when the matrix stands.

#include <string>

#include "core/settings.h"
#include "liveview/guide_param_model.h"

namespace test_support {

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
