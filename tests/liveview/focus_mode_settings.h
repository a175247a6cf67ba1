#pragma once
// The focus-mode settings the window tests take: full imaging chip of the
// simulated ST-7 (765 x 510), no binning, zoom 1, no strip, no text.

#include "core/settings.h"

namespace test_support {

inline void SetFocusModeSettings(TSetting& s, int mode, long double exposure)
{
    s.FModeSett_CCD = 0;
    s.FModeSett_Binn = 0;
    s.FModeSett_Mode = mode;
    s.FModeSett_Exposure = exposure;
    s.FModeZoom = 1.0L;
    s.FModeTextOut = 0;
    s.FModeSett_MarkPlanet = 0;
    s.FModeSett_Mark_Vert_Binn = 0;
    s.FModeSett_Mark_Vert_Binn_draw = 0;
    s.FModePerCentDarks = 3;
    s.FModePerCentLights = 0.05L;
    s.ReadOutMode = 0;
    s.PlanetaryModeYesNo = 0;
    s.BinnedCCDRows = 510;
}

} // namespace test_support
