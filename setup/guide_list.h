#pragma once
// The guiding sub-frame list of the settings window: key=value lines with a
// rule per key, the hints of each key from set\set_guide_hint.ini, Apply
// (store the chosen line's new value in the settings) and the guiding
// geometry derived from the settings and the camera description.

#include <string>
#include <vector>

#include "core/string_list.h"

class TSetting;

class TGuideList {
public:
    // The seventeen lines the list starts with.
    TGuideList();

    // Reads the hint file (a full path); a missing file leaves no hints and
    // returns false.
    bool LoadHints(const std::string& path);

    // The list lines ("key=value"), in list order.
    const std::vector<std::string>& Lines() const { return lines_; }
    std::string Key(int index) const;
    std::string Value(int index) const;

    // ListBox1Click: chooses a line (-1 none); the key's hint lines (K, K0..K3,
    // the non-empty ones in that order).
    void Select(int index);
    int Selected() const { return selected_; }
    std::vector<std::string> HintLines(const std::string& key) const;

    // Apply (Button21Click) for the chosen line with the text of the value
    // edit: the key's rule converts and checks the text; a refusal returns
    // its message and stores nothing (the geometry is not derived then); an
    // accepted value is stored in `s` and in the list line, then the guiding
    // geometry is derived. Returns "" when applied (or nothing is chosen:
    // then only the geometry is derived).
    std::string Apply(const std::string& valueText, TSetting& s);

    // At activation: the list values from the settings (a missing key is
    // appended), then Apply with the chosen line's current value.
    std::string RefreshAndApply(TSetting& s);

private:
    int IndexOf(const std::string& key) const;
    void SetValue(const std::string& key, const std::string& value);

    std::vector<std::string> lines_;
    core::StringList hints_;
    int selected_ = -1;
};

// The guiding geometry (GuideReadoutColumns/Rows, GuidePixelHeightMicrons,
// GuideCCDRows, GuideCCDDumpExtra, GuideBinnedRows, GuideBinnedDumpExtra)
// from the guiding CCD and mode and the camera description. A vertical
// binning of 0 divides as 1.
void DeriveGuideGeometry(TSetting& s);
