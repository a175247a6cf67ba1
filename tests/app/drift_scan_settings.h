#pragma once
// The settings of a plain drift scan on the simulated camera's imaging CCD,
// as the window tests and the end-to-end scans take it: 765-pixel lines, the
// first lines (chip + extra) not stored, light frame, break enabled, header,
// settings file and time stamps written beside the image.

#include <string>

#include "core/settings.h"

namespace test_support {

inline void SetDriftScanSettings(TSetting& s, const std::string& imageFolder, double secPerLine,
                                 int chipRows, int extraLines)
{
    s.InitialDir = imageFolder;
    s.CreateNewDir = 0;
    s.AutoGrabNumberOfImages = 1;
    s.Focus = 0;
    s.PlanetaryModePixelStart = 0;
    s.PlanetaryModePixelLength = 765;
    s.ReadoutColumns = 765;
    s.SecPerLine = secPerLine;
    s.StoreFirstLines = 0;
    s.ReadLastLines = 0;
    s.MaxTimeStampData = 100000;
    // The chip as the camera model data give it, so the values derived from
    // it before every image are these too.
    s.ImagingCCDRows = chipRows;
    s.ImagingCCDDumpExtra = extraLines;
    s.ImagingOrTrackingCCD = 0;
    s.ReadOutMode = 0;
    s.BinnedCCDRows = chipRows;
    s.BinnedDumpExtra = extraLines;
    s.ReadoutRows = chipRows;
    s.DumpExtra = extraLines;
    s.DarkOrLight = 1;
    s.Interline = false;
    s.ColorCCD = false;
    s.EnableBreak = 1;
    s.ViewControlImageNegative = -1;
    s.FreezeCooler = 0;
    s.FanOff = 0;
    s.UseThreadPriority = false;
    s.UsePriorityClass = false;
    s.SaveAlwaysIniFile = 1;
    s.SaveAlwaysTimeStampData = 1;
    s.CopyFiles = 0;
    s.AsFastScan = 0;
    s.NrOfDigitsSec = 3;
}

} // namespace test_support
