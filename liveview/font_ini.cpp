/*
 * Moves a TFontIni to and from an ini file, key by key, through core::IniFile. Reading starts from
 * the caller's defaults and then replaces each field, while writing ends in UpdateFile, whose
 * result goes back to the caller. The two functions spell out section and key names separately, so
 * a renamed key must change in both, or a saved value reads back as its default.
 */
#include "liveview/font_ini.h"

#include "core/ini_file.h"

TFontIni ReadFontIni(const std::string& path, const TFontIni& defaults)
{
    core::IniFile ini(path);
    TFontIni f = defaults;
    f.Charset = ini.ReadInteger("Font", "Charset", defaults.Charset);
    f.Color = ini.ReadInteger("Font", "Color", defaults.Color);
    f.Height = ini.ReadInteger("Font", "Height", defaults.Height);
    f.Name = ini.ReadString("Font", "Name", defaults.Name);
    f.Pitch = ini.ReadInteger("Font", "Pitch", defaults.Pitch);
    f.Size = ini.ReadInteger("Font", "Size", defaults.Size);
    // The style flags are stored as integers, and any nonzero value counts as set: a hand-edited 2
    // reads as true and is written back as 1.
    f.Bold = ini.ReadInteger("Font", "Style_fsBold", defaults.Bold ? 1 : 0) != 0;
    f.Italic = ini.ReadInteger("Font", "Style_fsItalic", defaults.Italic ? 1 : 0) != 0;
    f.Underline = ini.ReadInteger("Font", "Style_fsUnderline", defaults.Underline ? 1 : 0) != 0;
    f.StrikeOut = ini.ReadInteger("Font", "Style_fsStrikeOut", defaults.StrikeOut ? 1 : 0) != 0;
    // The position ignores `defaults`: with defaults.X at 250 and no "x" key, X still becomes 100.
    f.X = ini.ReadInteger("Position", "x", 100);
    f.Y = ini.ReadInteger("Position", "y", 40);
    ini.ReportProblems();
    return f;
}

bool WriteFontIni(const std::string& path, const TFontIni& f)
{
    core::IniFile ini(path);
    ini.WriteInteger("Font", "Charset", f.Charset);
    ini.WriteInteger("Font", "Color", f.Color);
    ini.WriteInteger("Font", "Height", f.Height);
    ini.WriteInteger("Font", "Pitch", f.Pitch);
    ini.WriteInteger("Font", "Size", f.Size);
    ini.WriteString("Font", "Name", f.Name);
    ini.WriteInteger("Font", "Style_fsBold", f.Bold ? 1 : 0);
    ini.WriteInteger("Font", "Style_fsItalic", f.Italic ? 1 : 0);
    ini.WriteInteger("Font", "Style_fsUnderline", f.Underline ? 1 : 0);
    ini.WriteInteger("Font", "Style_fsStrikeOut", f.StrikeOut ? 1 : 0);
    ini.WriteInteger("Position", "x", f.X);
    ini.WriteInteger("Position", "y", f.Y);
    return ini.UpdateFile();
}
