#include "setup/settings_model.h"

#include "core/settings.h"
#include "imagefiles/file_info.h"

std::int64_t MaxLinesToRead() { return 0; }
std::optional<std::int64_t> LineCountOf(long double) { return std::nullopt; }
int BinningFactorOfMode(int) { return 1; }
TSettingsModel::TSettingsModel(TSetting& main, TSetting& fastFocus, TSetting& fastSearch, TFileInfo* header)
    : main_(main), fastFocus_(fastFocus), fastSearch_(fastSearch), header_(header) {}
double TSettingsModel::CalcSecPerLine() { return 0; }
void TSettingsModel::ShowImageHeight() {  }
void TSettingsModel::ShowPartialTDIHeight() {  }
void TSettingsModel::ShowSpeckleTimes() {  }
int TSettingsModel::PixelRateTooHigh() const { return 0; }
void TSettingsModel::ShowBinningCaptions() {  }
void TSettingsModel::FocalLengthMmTyped(std::optional<double> /*mm*/) {  }
void TSettingsModel::FocalLengthInchTyped(std::optional<long double> /*inch*/) {  }
void TSettingsModel::DeclinationTyped(std::optional<double> /*degrees*/) {  }
void TSettingsModel::SideralRateTyped(std::optional<double> /*rate*/) {  }
bool TSettingsModel::VerticalBinningTyped(const std::string& /*text*/) { return false; }
void TSettingsModel::SecPerLineTyped(std::optional<double> /*seconds*/) {  }
bool TSettingsModel::FixedClicked(bool /*checked*/) { return false; }
void TSettingsModel::LinesTyped(std::optional<double> /*lines*/) {  }
void TSettingsModel::TimeTyped(std::optional<long double> /*seconds*/) {  }
void TSettingsModel::SelectLinesGiven() {  }
void TSettingsModel::SelectTimeGiven() {  }
void TSettingsModel::StoreFirstLinesClicked(bool /*checked*/) {  }
void TSettingsModel::ReadLastLinesClicked(bool /*checked*/) {  }
void TSettingsModel::PartialTDIStoreRampClicked(bool /*checked*/) {  }
void TSettingsModel::HeightSubArrayTyped(std::optional<int> /*height*/) {  }
void TSettingsModel::YStartTyped(std::optional<int> /*relative*/) {  }
void TSettingsModel::SpeckleValueTyped() {  }
void TSettingsModel::PlanetStartTyped(std::optional<int> /*start*/) {  }
void TSettingsModel::PlanetLengthTyped(std::optional<int> /*length*/) {  }
void TSettingsModel::PlanetaryYesClick() {  }
void TSettingsModel::PlanetaryNoClick() {  }
void TSettingsModel::LightFrameClick() {  }
void TSettingsModel::DarkFrameClick() {  }
void TSettingsModel::EnableBreakClick() {  }
void TSettingsModel::DisableBreakClick() {  }
void TSettingsModel::OnlyEscBreakClick() {  }
void TSettingsModel::BinningClick(int /*factor*/) {  }
void TSettingsModel::ModeClick(int /*mode*/) {  }
void TSettingsModel::OnChipClick() {  }
void TSettingsModel::OffChipClick() {  }
void TSettingsModel::VerticalClick() {  }
void TSettingsModel::ImagingCCDClick() {  }
void TSettingsModel::TrackingCCDClick() {  }
void TSettingsModel::RemoteHeadClick() {  }
void TSettingsModel::ApplyCameraRules() {  }
void TSettingsModel::ActivateModel() {  }
void TSettingsModel::PageControl1Change(int /*index*/) {  }
void TSettingsModel::EnterFastFocus() {  }
void TSettingsModel::EnterFastSearch() {  }
void TSettingsModel::LeaveFastFocus() {  }
void TSettingsModel::LeaveFastSearch() {  }
void TSettingsModel::FormDeactivate() {  }
void TSettingsModel::LoadPageDefault(int /*page*/) {  }
void TSettingsModel::SavePageDefault(int /*page*/) {  }
std::string TSettingsModel::PageDefaultFile(int /*page*/) { return {}; }
void TSettingsModel::LoadMainSettings(const std::string& /*path*/) {  }
bool TSettingsModel::SetAllDefaults() { return false; }
void TSettingsModel::SetSpeckleDefaults() {  }
void TSettingsModel::ReloadMainTemp() {  }
bool TSettingsModel::Timer1Timer() { return false; }
std::vector<std::string> TSettingsModel::PrintLines() const { return {}; }
TTrailParams TSettingsModel::TrailParamsForSimulation(const TTrailParams& /*current*/) const { return {}; }
bool TSettingsModel::SetFocalLengthAndCalcSecPerLine(const std::string& /*text*/) { return false; }
bool TSettingsModel::SetDeclinationAndCalcSecPerLine(const std::string& /*text*/) { return false; }
bool TSettingsModel::SetSideralRate(const std::string& /*text*/) { return false; }
bool TSettingsModel::SetSecPerLine(const std::string& /*text*/) { return false; }
bool TSettingsModel::SetNumberOfLines(const std::string& /*text*/) { return false; }
bool TSettingsModel::SetTimeWholeImage(const std::string& /*text*/) { return false; }
void TSettingsModel::SetVerticalBinningHeight(const std::string& /*text*/) {  }
void TSettingsModel::SetStoreFirstLines(const std::string& /*text*/) {  }
void TSettingsModel::SetStoreLastLines(const std::string& /*text*/) {  }
void TSettingsModel::SetStoreRampPartTDI(const std::string& /*text*/) {  }
bool TSettingsModel::SetExpTimeSubArray(const std::string& /*text*/) { return false; }
void TSettingsModel::SetHeightSubArray(const std::string& /*text*/) {  }
bool TSettingsModel::SetExpTimeLineSpeckle(const std::string& /*text*/) { return false; }
void TSettingsModel::SetNumberLinesSpeckle(const std::string& /*text*/) {  }
void TSettingsModel::CheckModeRadios(int /*mode*/) {  }
void TSettingsModel::ShowLinesOrTime() {  }
int TSettingsModel::CameraType() const { return 0; }
void RecomputeDerivedValues(TSetting&, TFileInfo*) {}
