// Pages, settings files, activation and the defaults of the settings window.
// The Fast Focus and Fast Search pages swap their own settings objects into
// the main one while they are shown; leaving them (or the window losing the
// focus) writes them back to their working files and reloads the main
// settings from set\MainTempSett.ini.

#include "setup/settings_model.h"

#include "camera/ccd_info.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"

namespace {

constexpr long double kPi = 3.141592653589793L;

struct PageFile {
    int page;
    const char* file;
};

// Each page is paired with the file of its saved defaults. These are separate from the working
// files below, which carry the live settings across a page swap. A page without a row here has no
// defaults to load or save.
constexpr PageFile kPageFiles[] = {
    {pgDriftScan, "set\\ZivorOrodDefaultSett.ini"}, {pgStandard, "set\\StandardDefaultSett.ini"},
    {pgSubArray, "set\\SubArrayDefaultSett.ini"},   {pgSpeckle, "set\\SpeckleDefaultSett.ini"},
    {pgFastScan, "set\\FastScanDefaultSett.ini"},   {pgFastFocus, "set\\FocusDefaultSett.ini"},
    {pgFastSearch, "set\\SearchDefaultSett.ini"},   {pgPartialTDI, "set\\PartialTDIDefaultSett.ini"},
};

const char* kMainTemp = "set\\MainTempSett.ini";
const char* kFocusTemp = "set\\FocusTempSett.ini";
const char* kSearchTemp = "set\\SearchTempSett.ini";

} // namespace

// Walks the table and returns an empty string for a page without a row; LoadPageDefault and
// SavePageDefault take that as nothing to do.
std::string TSettingsModel::PageDefaultFile(int page)
{
    for (const auto& entry : kPageFiles)
        if (entry.page == page)
            return entry.file;
    return "";
}

void TSettingsModel::ShowKind()
{
    // Kinds other than 8, 9 and 1 leave the caption as it stands.
    switch (main_->KindOfSettingsFile) {
    case 8: Display.Label72 = "Fast Search"; break;
    case 9: Display.Label72 = "Fast Focus"; break;
    case 1: Display.Label72 = "Drift Scan"; break;
    default: break;
    }
}

// ---- activation ----------------------------------------------------------------------

void TSettingsModel::ActivateModel()
{
    TSetting& s = *main_;
    // The old value is put back at the end instead of 0, so an activation that starts inside
    // another one does not clear the flag for the outer one.
    const int keepActivating = Activating;
    Activating = 1;

    if (s.OpSys == 1) {
        Display.BreakRadiosVisible = false;
        s.EnableBreak = 1;
        Display.Label47 = "enabled (break always enabled)";
        Display.BreakChecked = 0;
    } else {
        Display.BreakRadiosVisible = true;
    }

    // CurrentPage counts from 1 and the page index from 0, so 6 is pgFastFocus and 7 is
    // pgFastSearch. If the stored page is already current, only these two need entering, and their
    // Enter methods return at once when already active. Since s refers to *main_, the code below
    // shows whatever settings were swapped in.
    const int page = s.SelectedPageCongrolPage;
    ShownPage = page;
    if (page + 1 == CurrentPage) {
        if (CurrentPage == 6)
            EnterFastFocus();
        else if (CurrentPage == 7)
            EnterFastSearch();
    } else {
        PageControl1Change(page);
    }

    VerticalBinningGuard = 1;
    // Only a first setting of the visibility: ApplyCameraRules further down runs ModeHandler,
    // which sets it again from the readout mode.
    Radios.VerticalEditVisible = s.VerticalBinning > 1;
    Radios.Edit5 = core::FormatInt(s.VerticalBinning);
    VerticalBinningGuard = 0;

    if (s.PlanetaryModeYesNo) {
        PlanetRadioGuard = 1;
        PlanetaryYesClick();
        PlanetRadioGuard = 0;
        Display.PlanetEditsVisible = true;
    } else {
        Display.PlanetYesChecked = false;
        Display.PlanetEditsVisible = false;
    }
    Display.Edit20 = core::FormatInt(s.PlanetaryModePixelStart);
    Display.Edit21 = core::FormatInt(s.PlanetaryModePixelLength);

    ApplyCameraRules();

    const int dumpExtra = s.ImagingOrTrackingCCD != 0 ? s.DumpExtraTr : s.DumpExtra;
    // Middle row of the subarray, less the extra dump rows of the chosen CCD: a start of 500, a
    // dump of 20 and a height of 100 give 500 - 20 + 50 = 530.
    Display.Label70 = core::FormatInt(static_cast<std::int64_t>(s.Y_Start_Pos) - dumpExtra + s.HeightSubArray / 2);
    Display.CheckBox5Yellow = s.SelectedSecPerLineFixed != 0;

    Display.DarkRadioYellow = s.DarkOrLight != 1;
    Display.DarkRadioRed = false;
    ShowSpeckleTimes();

    // EnableBreak wins over UseEscBreak. BreakChecked becomes 0 for enabled, 2 for Esc only and 1
    // for disabled. With OpSys 1 the first branch keeps the longer caption set above.
    if (s.EnableBreak) {
        Display.BreakChecked = 0;
        Display.DisableRadioYellow = false;
        if (s.OpSys != 1)
            Display.Label47 = "enabled";
    } else if (s.UseEscBreak) {
        Display.BreakChecked = 2;
        Display.DisableRadioYellow = false;
        Display.Label47 = "only Esc Key";
    } else {
        Display.BreakChecked = 1;
        Display.DisableRadioYellow = true;
        Display.Label47 = "disabled";
    }

    CalcSecPerLine();
    const std::string refusal = GuideList.RefreshAndApply(s);
    if (!refusal.empty())
        core::ShowMessage(refusal);
    Activating = keepActivating;
}

// ---- pages ------------------------------------------------------------------------------

void TSettingsModel::PageControl1Change(int index)
{
    ShownPage = index;
    main_->SelectedPageCongrolPage = index;
    // Must be set before a Leave method runs, because those take the page to return to from
    // CurrentPage - 1 after the main settings are reloaded.
    CurrentPage = index + 1;
    if (index == pgFastFocus)
        EnterFastFocus();
    else if (index == pgFastSearch)
        EnterFastSearch();
    // A move between the two fast pages is left out here, since the Enter method of the new page
    // leaves the old one itself. For a move from Fast Focus to page index 1, PreviousPage is still
    // 6, so LeaveFastFocus runs and the main settings come back with page 1.
    if (main_->SelectedPageCongrolPage != pgFastFocus && main_->SelectedPageCongrolPage != pgFastSearch) {
        if (PreviousPage == 7)
            LeaveFastSearch();
        else if (PreviousPage == 6)
            LeaveFastFocus();
    }
    // Updated last, because the choice of what to leave depends on the old value.
    PreviousPage = main_->SelectedPageCongrolPage + 1;
}

void TSettingsModel::EnterFastFocus()
{
    // Entering twice would write the focus settings over the main ones in kMainTemp, so a second
    // entry, or one started while leaving, does nothing.
    if (LeavingFastFocus || FastFocusActive)
        return;
    // Fast Search has to be left before the save below; otherwise main_ would still hold the
    // search settings and they would be stored as the main ones. The Keep flag skips the recompute
    // and activation in between, as both follow here after the swap.
    if (PreviousPage == 7) {
        KeepSearchSettings = 1;
        LeaveFastSearch();
        KeepSearchSettings = 0;
    }
    main_->SaveToExeDirFile(kMainTemp);
    fastFocus_.LoadFromExeDirFile(kFocusTemp);
    // Kind and page are set before the copy into main_, so they hold there whatever the working
    // file contained.
    fastFocus_.KindOfSettingsFile = 9;
    fastFocus_.SelectedPageCongrolPage = pgFastFocus;
    *main_ = fastFocus_;
    PreviousPage = 6;
    // Set before the callbacks, so an entry they trigger returns at the top.
    FastFocusActive = 1;
    if (!DummyCamera && ReadCameraInfo)
        ReadCameraInfo();
    CalcSecPerLine();
    if (Activate)
        Activate();
}

// Mirrors EnterFastFocus step by step, with kind 8, previous page 7 and the search file; a change
// to the order in one belongs in the other.
void TSettingsModel::EnterFastSearch()
{
    if (LeavingFastSearch || FastSearchActive)
        return;
    if (PreviousPage == 6) {
        KeepFocusSettings = 1;
        LeaveFastFocus();
        KeepFocusSettings = 0;
    }
    main_->SaveToExeDirFile(kMainTemp);
    fastSearch_.LoadFromExeDirFile(kSearchTemp);
    fastSearch_.KindOfSettingsFile = 8;
    fastSearch_.SelectedPageCongrolPage = pgFastSearch;
    *main_ = fastSearch_;
    PreviousPage = 7;
    FastSearchActive = 1;
    if (!DummyCamera && ReadCameraInfo)
        ReadCameraInfo();
    CalcSecPerLine();
    if (Activate)
        Activate();
}

void TSettingsModel::LeaveFastFocus()
{
    if (!FastFocusActive)
        return;
    LeavingFastFocus = 1;
    // While the page is active the edits live in main_, so they are copied back before the file is
    // written. The page is then set again, because PageControl1Change has already put the new page
    // into main_.
    fastFocus_ = *main_;
    fastFocus_.SelectedPageCongrolPage = pgFastFocus;
    fastFocus_.SaveToExeDirFile(kFocusTemp);
    main_->LoadFromExeDirFile(kMainTemp);
    ShowKind();
    if (!DummyCamera && ReadCameraInfo)
        ReadCameraInfo();
    // The reloaded file carries the page stored at entry, which need not be the page now chosen.
    main_->SelectedPageCongrolPage = CurrentPage - 1;
    FastFocusActive = 0;
    // On the way to Fast Search this is skipped: EnterFastSearch recomputes and activates once its
    // own settings are in place.
    if (!KeepFocusSettings) {
        CalcSecPerLine();
        if (!NoActivateOnLeave && Activate)
            Activate();
    }
    LeavingFastFocus = 0;
}

// Same steps as LeaveFastFocus for the search object and kSearchTemp; KeepSearchSettings is set
// when Fast Focus is entered directly from here.
void TSettingsModel::LeaveFastSearch()
{
    if (!FastSearchActive)
        return;
    LeavingFastSearch = 1;
    fastSearch_ = *main_;
    fastSearch_.SelectedPageCongrolPage = pgFastSearch;
    fastSearch_.SaveToExeDirFile(kSearchTemp);
    main_->LoadFromExeDirFile(kMainTemp);
    ShowKind();
    if (!DummyCamera && ReadCameraInfo)
        ReadCameraInfo();
    main_->SelectedPageCongrolPage = CurrentPage - 1;
    FastSearchActive = 0;
    if (!KeepSearchSettings) {
        CalcSecPerLine();
        if (!NoActivateOnLeave && Activate)
            Activate();
    }
    LeavingFastSearch = 0;
}

void TSettingsModel::FormDeactivate()
{
    if (PreviousPage == 6 || PreviousPage == 7 || ShownPage == pgFastFocus || ShownPage == pgFastSearch) {
        // NoActivateOnLeave keeps the Leave method from calling Activate while the window is
        // losing the focus. The recompute of the seconds per line still runs.
        LeavingFastSearch = LeavingFastFocus = NoActivateOnLeave = 1;
        if (PreviousPage == 6)
            LeaveFastFocus();
        else if (PreviousPage == 7)
            LeaveFastSearch();
        // Whichever fast page was left, the window falls back to the standard page, with 2 as its
        // number counted from 1. The main settings are then in main_ when the window comes back.
        main_->SelectedPageCongrolPage = pgStandard;
        CurrentPage = PreviousPage = 2;
        ShownPage = pgStandard;
        LeavingFastSearch = LeavingFastFocus = NoActivateOnLeave = 0;
    }
}

// ---- files -----------------------------------------------------------------------------

void TSettingsModel::LoadPageDefault(int page)
{
    const std::string file = PageDefaultFile(page);
    if (file.empty())
        return;
    // The defaults go into main_, so they replace the live settings; for the two fast pages the
    // page's own object is refreshed from them as well.
    main_->LoadFromExeDirFile(file);
    if (ReadCameraInfo)
        ReadCameraInfo();
    if (page == pgFastFocus) {
        fastFocus_ = *main_;
        CalcSecPerLine();
        fastFocus_.EnableBreak = 1;
    } else if (page == pgFastSearch) {
        fastSearch_ = *main_;
        fastSearch_.EnableBreak = 1;
        CalcSecPerLine();
    } else {
        CalcSecPerLine();
    }
    if (Activate)
        Activate();
}

void TSettingsModel::SavePageDefault(int page)
{
    const std::string file = PageDefaultFile(page);
    if (!file.empty())
        main_->SaveToExeDirFile(file);
}

void TSettingsModel::LoadMainSettings(const std::string& path)
{
    // Remembered here because the loaded settings may bring their own UseCommon. The common
    // settings are set aside before the load and put back after it, and the flag itself survives
    // in both cases.
    const int useCommon = main_->UseCommon;
    if (useCommon) {
        main_->KeepCommonSettings();
        if (HelpPopup)
            HelpPopup(" Settings Computer - Use Common Settings is checked \n Settings Computer, Settings Informations and Settings Temperature will not change ");
    } else if (HelpPopup) {
        HelpPopup(" Settings Computer - Use Common Settings is not checked \n Settings Computer, Settings Informations and Settings Temperature will change, check that Settings too ");
    }
    if (path.empty())
        main_->LoadSettings();
    else
        main_->LoadFromFile(path);
    if (useCommon)
        main_->RestoreCommonSettings();
    main_->UseCommon = useCommon;
    if (ReadCameraInfo)
        ReadCameraInfo();
    if (Activate)
        Activate();
}

bool TSettingsModel::SetAllDefaults()
{
    // Any answer but Yes leaves the settings untouched and returns false, so the caller can tell
    // whether they were replaced.
    if (core::MessageDlg(" All the settings are replaced by the default settings", platform::DialogKind::Warning,
                         platform::DialogButtons::YesNo) != platform::IDYES)
        return false;
    main_->SetDefaultList();
    main_->GetFromList();
    if (ReadCameraInfo)
        ReadCameraInfo();
    if (Activate)
        Activate();
    return true;
}

void TSettingsModel::SetSpeckleDefaults()
{
    TSetting& s = *main_;
    s.ExposureTimePerSubArray = 0.03L;
    s.ReadOutTimeSpeckle = 0.0015L;
    s.NumberOfLinesSpeckle = 3000;
    s.MemStore = 1;
    PlanetaryYesClick();
    // Length and start are written after PlanetaryYesClick, so these values stand whatever that
    // call stores.
    s.PlanetaryModePixelLength = 10;
    s.PlanetaryModePixelStart = 140;
    s.HeightSubArray = 10;
    switch (CameraType()) {
    // These camera types never stay on CCD 0: a choice of 0 becomes 1, while 1 or 2 is kept. For
    // the other types any choice becomes 0.
    case 4: case 5: case 10: case 12: case 14: case 15:
        if (s.ImagingOrTrackingCCD == 0)
            s.ImagingOrTrackingCCD = 1;
        break;
    default:
        s.ImagingOrTrackingCCD = 0;
        break;
    }
    s.ReadOutMode = 0;
    s.VerticalBinning = 0;  // the recompute makes it 1 outside the vertical modes
    s.DarkOrLight = 1;
    s.AutoGrabNumberOfImages = 1;
    s.EnableBreak = 0;
    if (Activate)
        Activate();
}

// Brings back the main settings last saved on entry to a fast page. Only the caption follows; the
// recompute and Activate are not run here.
void TSettingsModel::ReloadMainTemp()
{
    main_->LoadFromExeDirFile(kMainTemp);
    ShowKind();
}

// Returns true while ticks remain after this one: starting from 3, the calls give true, true,
// false, and false from then on, as the count stops at 0.
bool TSettingsModel::Timer1Timer()
{
    if (StartupTicks > 0)
        --StartupTicks;
    return StartupTicks > 0;
}

std::vector<std::string> TSettingsModel::PrintLines() const
{
    return main_->KeyList().Lines();
}

TTrailParams TSettingsModel::TrailParamsForSimulation(const TTrailParams& current) const
{
    // Starts from the caller's values, so fields not set below pass through unchanged.
    TTrailParams p = current;
    // Microns become millimetres: 9 gives 0.009.
    p.YPixelSize = main_->PixelHeightMicrons * 0.001L;
    p.XPixelSize = main_->PixelWidthMicrons * 0.001L;
    p.H = main_->ReadoutRows;
    p.W = main_->ReadoutColumns;
    p.FocalLength = main_->FocalLength;
    // Degrees to radians: 90 / 360 * 2 * kPi is about 1.5708.
    p.Declination = main_->Declination * (1.0L / 360) * 2 * kPi;
    return p;
}
