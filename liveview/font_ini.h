#pragma once
// set/Font1Ini.ini: the font and the position of the focus picture's peak
// value. Section "Font" holds "Charset", "Color", "Height", "Pitch", "Size",
// "Name" and the four "Style_fs..." flags (1 or 0); section "Position" holds
// "x" and "y". Reading never fails: a missing file, section or key, or a
// value that is not a number, gives the default.

#include <cstdint>
#include <string>

struct TFontIni {
    std::int32_t Charset = 1;
    std::int32_t Color = 0;  // 0x00BBGGRR
    std::int32_t Height = 0;
    std::int32_t Pitch = 0;
    std::int32_t Size = 0;
    std::string Name;
    bool Bold = false, Italic = false, Underline = false, StrikeOut = false;
    std::int32_t X = 100, Y = 40;
};

// Every font key defaults to its value in `defaults`; the position to 100, 40.
TFontIni ReadFontIni(const std::string& path, const TFontIni& defaults);
// Writes both sections (the file is replaced as a whole). False when not written.
bool WriteFontIni(const std::string& path, const TFontIni& values);
