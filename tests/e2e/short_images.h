#pragma once
// The command lines that make the next images short FITS light frames in
// the end-to-end runs: scans of `lines` lines `secPerLine` seconds apart,
// standard images of `standardImageSeconds` seconds, one image a take.

#include <string>

namespace test_support {

inline std::string ShortLightFrames(int lines, const std::string& secPerLine, const std::string& standardImageSeconds)
{
    return "SettingsChange UseFit 1\r\n"
           "SettingsChange SelectedLines_Time 1\r\n"
           "SettingsChange NumberOfLinesToRead " +
           std::to_string(lines) +
           "\r\n"
           "SettingsChange SelectedSecPerLineFixed 1\r\n"
           "SettingsChange SecPerLine " +
           secPerLine +
           "\r\n"
           "SettingsChange StoreFirstLines 1\r\n"
           "SettingsChange ReadLastLines 0\r\n"
           "SettingsChange ExposureTimeStandardImage " +
           standardImageSeconds +
           "\r\n"
           "SetAutoGrabNumberOfImages 1\r\n"
           "SetLightFrame\r\n";
}

} // namespace test_support
