#include "setup/guide_list.h"

#include "core/settings.h"

TGuideList::TGuideList() {}
bool TGuideList::LoadHints(const std::string&) { return false; }
std::string TGuideList::Key(int) const { return {}; }
std::string TGuideList::Value(int) const { return {}; }
void TGuideList::Select(int index) { selected_ = index; }
std::vector<std::string> TGuideList::HintLines(const std::string&) const { return {}; }
std::string TGuideList::Apply(const std::string&, TSetting&) { return {}; }
std::string TGuideList::RefreshAndApply(TSetting&) { return {}; }
int TGuideList::IndexOf(const std::string&) const { return -1; }
void TGuideList::SetValue(const std::string&, const std::string&) {}
void DeriveGuideGeometry(TSetting&) {}
