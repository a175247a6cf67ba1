/*
 * Keeps the guiding parameters as "key=value" lines and carries edits from them into TSetting. An
 * edit goes through Select and then Apply, which converts the text by the key's rule, checks its
 * range, stores it in the setting and rewrites the line. RefreshAndApply goes the other way first,
 * writing current settings into the lines before it applies the selected one. Both end in
 * DeriveGuideGeometry, which works out the readout size, rows and pixel height from the chosen
 * CCD's info block, so that block has to be filled beforehand. A refused value returns its message
 * before anything is stored or derived.
 */
#include "setup/guide_list.h"

#include "core/settings.h"
#include "core/whole_file.h"

#include <cmath>

#include "camera/ccd_info.h"
#include "core/bcd.h"
#include "core/number_format.h"
#include "core/settings.h"

namespace {

// The starting lines, in list order; an index into them is what Select takes.
// Aggressiveness_Guiding has no line here and is appended by the first RefreshAndApply.
constexpr const char* kInitialLines[] = {
    "ImagingOrTracking=1", "ReadOutMode=0", "VerticalBinning=1", "X_Start=0", "Width=90", "Y_Start=30",
    "Height=30", "Exposure=0.1", "SaveImages_Guiding=0 ", "ViewImages_Guiding=0 ", "WriteLogFiles_Guiding=0",
    "MaxMove_Guiding=1.0", "Regard_Back_Lash_Guiding=0", "xpFactor_Guiding=1.0", "xmFactor_Guiding=-1.0",
    "ypFactor_Guiding=1.0", "ymFactor_Guiding=-1.0",
};

// Int refuses text that is no integer, IntOrZero takes such text as 0, and Real needs a floating
// point value.
enum class Conv { Int, IntOrZero, Real };

// One rule per key: conversion, accepted range, message on refusal.
struct Rule {
    // The spelling has to match both the list line and the chain in Store: a key without a rule is
    // passed over by Apply, and one missing from Store would change its line but no setting.
    const char* key;
    Conv conv;
    bool bounded;       // the range below applies
    long double low, high;
    const char* refusal;
};

// Fills the range columns of rules whose `bounded` is false; it is never compared with a value.
constexpr long double kAny = 0;

constexpr Rule kRules[] = {
    {"ImagingOrTracking", Conv::Int, true, 0, 2, "Value must be 0 or 1 or 2 (2 only ST-L Camera)"},
    {"ReadOutMode", Conv::Int, true, 0, 9, "Imaging CCD 0 to 9, Tracking 0 or 1 "},
    {"VerticalBinning", Conv::Int, true, 1, 255, "1-255, Imaging CCD only, ReadOutMode 3,4,5"},
    {"X_Start", Conv::Int, true, 0, 2147483647, "Left"},
    {"Width", Conv::Int, true, 0, 2147483647, "Width of the sub frame"},
    {"Y_Start", Conv::Int, true, 0, 2147483647, "Top"},
    {"Height", Conv::Int, true, 0, 2147483647, "Height (about 30) "},
    {"Exposure", Conv::Real, true, 0, 1e4000L, "Exposure time in sec "},
    {"SaveImages_Guiding", Conv::IntOrZero, false, kAny, kAny, ""},
    {"ViewImages_Guiding", Conv::IntOrZero, false, kAny, kAny, ""},
    {"Aggressiveness_Guiding", Conv::Real, false, kAny, kAny, ""},
    {"MaxMove_Guiding", Conv::Real, false, kAny, kAny, ""},
    {"WriteLogFiles_Guiding", Conv::Int, false, kAny, kAny, ""},
    {"Regard_Back_Lash_Guiding", Conv::Int, false, kAny, kAny, ""},
    {"xpFactor_Guiding", Conv::Real, false, kAny, kAny, ""},
    {"xmFactor_Guiding", Conv::Real, false, kAny, kAny, ""},
    {"ypFactor_Guiding", Conv::Real, false, kAny, kAny, ""},
    {"ymFactor_Guiding", Conv::Real, false, kAny, kAny, ""},
};

bool SameKey(const std::string& a, const char* b)
{
    return a == b;
}

// `i` is the value of an integer key (its text was a 32-bit integer), `v`
// that of a real key.
void Store(TSetting& s, const std::string& key, std::int32_t i, long double v)
{
    // The narrowing casts lose nothing because Apply has already held these keys to the ranges in
    // kRules: 0..2, 0..9 and 1..255. Widening a range there means checking the field's type here.
    if (key == "ImagingOrTracking") s.ImagingOrTrackingCCD_Guiding = static_cast<std::uint16_t>(i);
    else if (key == "ReadOutMode") s.ReadOutMode_Guiding = static_cast<std::uint16_t>(i);
    else if (key == "VerticalBinning") s.VerticalBinning_Guiding = static_cast<std::uint8_t>(i);
    else if (key == "X_Start") s.PlanetaryModePixelStart_Guiding = i;
    else if (key == "Width") s.PlanetaryModePixelLength_Guiding = i;
    else if (key == "Y_Start") s.Y_Start_Pos_Guiding = i;
    else if (key == "Height") s.HeightSubArray_Guiding = i;
    else if (key == "Exposure") s.ExposureTimePerSubArray_Guiding = v;
    else if (key == "SaveImages_Guiding") s.SaveImages_Guiding = i;
    else if (key == "ViewImages_Guiding") s.ViewImages_Guiding = i;
    else if (key == "Aggressiveness_Guiding") s.Aggressiveness_Guiding = v;
    else if (key == "MaxMove_Guiding") s.MaxMove_Guiding = v;
    else if (key == "WriteLogFiles_Guiding") s.WriteLogFiles_Guiding = i;
    else if (key == "Regard_Back_Lash_Guiding") s.Regard_Back_Lash_Guiding = i;
    else if (key == "xpFactor_Guiding") s.xpFactor_Guiding = v;
    else if (key == "xmFactor_Guiding") s.xmFactor_Guiding = v;
    else if (key == "ypFactor_Guiding") s.ypFactor_Guiding = v;
    else if (key == "ymFactor_Guiding") s.ymFactor_Guiding = v;
}

const sbig::ReadoutInfo& Entry(const sbig::GetCCDInfoResults0& block, int mode)
{
    // A mode outside the table reads entry 0 instead of running past the array.
    return block.readoutInfo[mode >= 0 && mode < sbig::kMaxReadoutModes ? mode : 0];
}

} // namespace

TGuideList::TGuideList()
{
    for (const char* line : kInitialLines)
        lines_.emplace_back(line);
}

bool TGuideList::LoadHints(const std::string& path)
{
    // Cleared before the read, so a failed load leaves no hints rather than those of an earlier
    // file.
    hints_.Clear();
    std::string bytes;
    std::string reason;
    const core::FileRead read = core::ReadWholeFile(path, bytes, &reason);
    if (read == core::FileRead::Refused) {
        // Named, and the hints are left out: what stands there is no file.
        TSettingLoadProblem problem;
        problem.path = path;
        problem.damage = reason + "; none of its values was used";
        ReportSettingsLikeFile(problem);
    }
    // Only a refused file is reported; the other outcomes without data just return false, with the
    // hints empty.
    if (read != core::FileRead::Read)
        return false;
    hints_.SetText(bytes);
    return true;
}

std::string TGuideList::Key(int index) const
{
    if (index < 0 || index >= static_cast<int>(lines_.size()))
        return "";
    const auto& line = lines_[size_t(index)];
    const auto eq = line.find('=');
    // A line without '=' is all key, and Value gives "" for it. Both cut at the first '=', so a
    // later one belongs to the value.
    return eq == std::string::npos ? line : line.substr(0, eq);
}

std::string TGuideList::Value(int index) const
{
    if (index < 0 || index >= static_cast<int>(lines_.size()))
        return "";
    const auto& line = lines_[size_t(index)];
    const auto eq = line.find('=');
    return eq == std::string::npos ? "" : line.substr(eq + 1);
}

void TGuideList::Select(int index)
{
    // An index outside the list becomes -1, "nothing selected", which Apply tests for.
    selected_ = index >= 0 && index < static_cast<int>(lines_.size()) ? index : -1;
}

std::vector<std::string> TGuideList::HintLines(const std::string& key) const
{
    std::vector<std::string> out;
    // A key has up to five hint lines: for "Width" these are "Width" and "Width0" to "Width3", in
    // that order, with the empty ones left out.
    for (const char* suffix : {"", "0", "1", "2", "3"}) {
        const std::string hint = hints_.Values(key + suffix);
        if (!hint.empty())
            out.push_back(hint);
    }
    return out;
}

int TGuideList::IndexOf(const std::string& key) const
{
    for (int i = 0; i < static_cast<int>(lines_.size()); ++i)
        if (Key(i) == key)
            return i;
    return -1;
}

// Replaces the key's line in place or appends a new one, so existing indexes, selected_ among
// them, keep pointing at the same keys.
void TGuideList::SetValue(const std::string& key, const std::string& value)
{
    const int index = IndexOf(key);
    if (index < 0)
        lines_.push_back(key + "=" + value);
    else
        lines_[size_t(index)] = key + "=" + value;
}

// Returns "" on success, otherwise the message to show, with the setting, the line and the derived
// geometry left as they were. With nothing selected, or a key that has no rule, only the geometry
// is derived again.
std::string TGuideList::Apply(const std::string& valueText, TSetting& s)
{
    if (selected_ >= 0) {
        const std::string key = Key(selected_);
        for (const auto& rule : kRules) {
            if (!SameKey(key, rule.key))
                continue;
            long double v = 0;
            std::int32_t i = 0;
            if (rule.conv == Conv::Real) {
                const auto real = core::TextToFloat(valueText);
                if (!real)
                    return "'" + valueText + "' is not a valid floating point value";
                v = *real;
            } else {
                const auto whole = core::TextToInt(valueText);
                if (!whole && rule.conv == Conv::Int)
                    return "'" + valueText + "' is not a valid integer value";
                i = whole ? *whole : 0;
                // The integer is copied to v so that one range test below serves both kinds of
                // value.
                v = i;
            }
            // Written as a negated "inside" test so that a NaN, which fails every comparison, is
            // refused too. With VerticalBinning, "0" is refused and "1" passes.
            if (rule.bounded && !(v >= rule.low && v <= rule.high))
                return rule.refusal;
            Store(s, key, i, v);
            // The line keeps the text as typed, not a reformatted number.
            lines_[size_t(selected_)] = key + "=" + valueText;
        }
    }
    DeriveGuideGeometry(s);
    return "";
}

std::string TGuideList::RefreshAndApply(TSetting& s)
{
    SetValue("ImagingOrTracking", core::FormatInt(s.ImagingOrTrackingCCD_Guiding));
    SetValue("ReadOutMode", core::FormatInt(s.ReadOutMode_Guiding));
    SetValue("VerticalBinning", core::FormatInt(s.VerticalBinning_Guiding));
    SetValue("X_Start", core::FormatInt(s.PlanetaryModePixelStart_Guiding));
    SetValue("Width", core::FormatInt(s.PlanetaryModePixelLength_Guiding));
    SetValue("Y_Start", core::FormatInt(s.Y_Start_Pos_Guiding));
    SetValue("Height", core::FormatInt(s.HeightSubArray_Guiding));
    SetValue("Exposure", core::FormatGeneral(s.ExposureTimePerSubArray_Guiding));
    SetValue("Aggressiveness_Guiding", core::FormatGeneral(s.Aggressiveness_Guiding));
    SetValue("SaveImages_Guiding", core::FormatInt(s.SaveImages_Guiding));
    SetValue("ViewImages_Guiding", core::FormatInt(s.ViewImages_Guiding));
    SetValue("WriteLogFiles_Guiding", core::FormatInt(s.WriteLogFiles_Guiding));
    // Value is read after the lines were rewritten, so the selected line goes through Apply with
    // its refreshed text. With no selection it is "" and Apply goes straight to the geometry.
    return Apply(Value(selected_), s);
}

// Recomputes the derived guide fields from the selected CCD, readout mode and vertical binning. It
// has to run again whenever one of those or the CCD info blocks change, since nothing here updates
// the fields by itself.
void DeriveGuideGeometry(TSetting& s)
{
    // Any nonzero choice counts as tracking here, so 1 and 2 both read CCDInfoTracking and the
    // tracking row counts.
    const bool tracking = s.ImagingOrTrackingCCD_Guiding != 0;
    const auto& entry = Entry(tracking ? CCDInfoTracking : CCDInfoImaging, s.ReadOutMode_Guiding);
    s.GuideReadoutColumns = entry.width;
    s.GuideReadoutRows = entry.height;
    s.GuidePixelHeightMicrons = core::BcdToDouble(entry.pixelHeight);
    s.GuideCCDRows = tracking ? s.TrackingCCDRows : s.ImagingCCDRows;
    s.GuideCCDDumpExtra = tracking ? s.TrackingCCDDumpExtra : s.ImagingCCDDumpExtra;
    int factor;
    // The row divisor of the readout mode: with 510 CCD rows, mode 1 gives 255 binned rows and
    // mode 2 gives 170. Modes not listed divide by 1.
    switch (s.ReadOutMode_Guiding) {
    case 1: case 4: case 7: factor = 2; break;
    case 2: case 5: case 8: factor = 3; break;
    case 9: factor = 9; break;
    default: factor = 1; break;
    }
    s.GuideBinnedRows = s.GuideCCDRows / factor;
    s.GuideBinnedDumpExtra = s.GuideCCDDumpExtra / factor;
    // On the imaging CCD, modes 3 to 5 take their row binning from VerticalBinning_Guiding, so the
    // row values set above are replaced, starting from the unbinned mode 0. In mode 4 with binning
    // 5, 510 rows give 102 instead of 255. The column count stays that of the mode's own entry,
    // and the tracking CCD keeps the factor.
    if (!tracking && s.ReadOutMode_Guiding >= 3 && s.ReadOutMode_Guiding <= 5) {
        // A binning of 0 from a settings file divides as 1; the setting
        // itself stays as the file has it.
        const int vb = s.VerticalBinning_Guiding < 1 ? 1 : s.VerticalBinning_Guiding;
        const auto& mode0 = CCDInfoImaging.readoutInfo[0];
        s.GuidePixelHeightMicrons = core::BcdToDouble(mode0.pixelHeight) * vb;
        s.GuideReadoutRows = static_cast<std::uint16_t>(mode0.height / vb);
        s.GuideBinnedRows = s.GuideCCDRows / vb;
        s.GuideBinnedDumpExtra = s.GuideCCDDumpExtra / vb;
    }
}
