#pragma once
// The model of the acquisition settings window: every edit, check box and
// radio button of the window lands here as an operation on the main
// settings object, which derives what follows (pixel scale, line time,
// image height, trailing, the header values) and fills the texts and
// colours the window shows. The window (setup/settings_form.*) only checks
// the typed numbers, calls these operations and copies Display and Radios
// into its controls.
//
// The old window ran a radio's click handler whenever code checked it and
// an edit's change handler whenever code wrote it; these operations make
// those chains explicit calls, so writing a control from Display or Radios
// must never call back into the model (the window blocks its signals).
//
// GUI thread only; works whether or not the window is shown (scripts).

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/drift_geometry.h"
#include "setup/guide_list.h"

class TSetting;
class TFileInfo;

// The texts and colours of the window's read-only displays and of the edits
// the model rewrites. Each text is what the control shows; the window copies
// them after every operation.
struct TSettingsDisplay {
    // Pixel and field (recompute).
    std::string Edit4;   // "Pixel height um"
    std::string Edit7;   // "Pixel width um"
    std::string Edit6;   // "Pixel height arc s"
    std::string Edit8;   // "Pixel width arc s"
    std::string Edit9;   // "CCD lines (height)"
    std::string Edit10;  // "CCD columns (width)"
    std::string Edit16;  // "FOV height arc min"
    std::string Edit17;  // "FOV width arc min"
    std::string Label52; // declination in use
    std::string Label53; // CCD lines x line time
    // Drift scan.
    std::string Edit1;   // seconds per line (rewritten unless "Fixed")
    std::string Edit13;  // number of lines (rewritten when the time is given)
    std::string Edit14;  // time of the whole image (rewritten when the lines are given)
    std::string Edit11;  // "Exposure time (effective) s"
    std::string Edit18;  // trailing north, "Pixel"
    std::string Edit19;  // trailing south
    std::string Edit29;  // image height
    bool Edit29Purple = false;    // Edit29 is exactly "0" (Label50 red then)
    std::string CheckBox2Caption; // "+Read last " + n + " lines"
    std::string CheckBox3Caption; // " Store first " + n + " lines"
    bool FocalYellow = false;     // Edit2 and Edit15: pixel rate too high
    std::string Edit2;   // focal length mm, written when inches were typed
    std::string Edit15;  // focal length inch, written when millimetres were typed/set
    bool Edit12Yellow = false;    // sidereal rate not 1
    bool CheckBox5Yellow = false; // "Fixed" checked
    // Planetary columns.
    std::string Edit20, Edit21;   // start and length edits
    std::string Edit22, Edit23;   // start and length in use
    bool PlanetEditsVisible = false;
    bool PlanetYesChecked = false;
    // Partial TDI.
    std::string Edit34;  // "Image Height about:"
    bool Edit34Red = false;
    std::string Edit35, Edit36;   // partial-TDI trailing
    bool Shape1Yellow = false;
    std::string Label55;          // "Time to read all Lines" / "Effective Exposure Time"
    // Speckle and fast scan.
    std::string Edit31, Edit33, Edit28;
    std::string CheckBox1Caption; // "store first to memory(" + MB + "MB)"
    // Sub array / sub frame.
    std::string Label70;          // "Center rel. "
    std::string Label69;          // " Start absolute"
    // Break mode.
    std::string Label47;          // "enabled", "disabled", "only Esc Key", ...
    bool DisableRadioYellow = false;
    bool BreakRadiosVisible = true;  // "disable" and "only Esc key"
    int BreakChecked = 0;            // 0 "enable", 1 "disable", 2 "only Esc key"
    // Light / dark.
    bool DarkRadioYellow = false;
    bool DarkRadioRed = false;
    // Kind of the main settings after a reload (Label72).
    std::string Label72 = " ---";
};

// One radio button as the window shows it.
struct TRadioState {
    bool Checked = false;
    bool Visible = true;
    bool Yellow = false;  // refused choice or attention; button face otherwise
};

// The four radio groups of CCD, binning and readout mode.
struct TBinningRadios {
    TRadioState Bin1, Bin2, Bin3, Bin9;          // RadioButton1, 2, 3, 28
    TRadioState OnChip, OffChip, Vertical;       // RadioButton15, 16, 17
    std::array<TRadioState, 10> Mode;            // RadioButton4..12, 27 (modes 0..9)
    TRadioState ImagingCCD, TrackingCCD, RemoteHead;  // RadioButton13, 14, 29
    bool CCDGroupVisible = true;
    bool BinningGroupVisible = true;
    bool ChipGroupVisible = true;   // on/off/vertical
    bool ModeGroupVisible = true;
    bool VerticalEditVisible = false;  // Label7 and Edit5
    std::string Edit5 = "1";           // the vertical-binning edit's text
    std::string Caption1 = " 1 x 1 ", Caption2 = " 2 x 2 ", Caption3 = " 3 x 3 ";
};

// Pages of the window by index.
enum SettingsPage : int {
    pgDriftScan = 0, pgStandard, pgSubArray, pgSpeckle, pgFastScan, pgFastFocus, pgFastSearch,
    pgPartialTDI, pgSubFrame, pgGuideList, pgEmpty
};

// The largest line count NumberOfLinesToRead holds; every stored count is
// clamped to 0 .. this.
std::int64_t MaxLinesToRead();
// A line count to store: truncated, clamped to 0 .. MaxLinesToRead();
// nullopt for a non-finite value (the count then stays as it was).
std::optional<std::int64_t> LineCountOf(long double value);

// Binning factor of a readout mode: 0,3,6 -> 1; 1,4,7 -> 2; 2,5,8 -> 3;
// 9 -> 9; anything else 1.
int BinningFactorOfMode(int mode);

class TSettingsModel {
public:
    // Works on `main` (Sett1) and swaps the two others in for the Fast Focus
    // and Fast Search pages; `header` (FileInfo1) may be null.
    TSettingsModel(TSetting& main, TSetting& fastFocus, TSetting& fastSearch, TFileInfo* header);

    // ---- what the model needs of its surroundings (defaults in brackets) ----
    // Camera information again [ReadCCDInfo].
    std::function<int()> ReadCameraInfo;
    // The window's FormActivate [ActivateModel alone].
    std::function<void()> Activate;
    // A help popup at the mouse [nothing].
    std::function<void(const std::string&)> HelpPopup;
    // Current date "mm/dd/yy" and time "hh:mm:ss.hh" of the program clock
    // [MainTimeDate; "01/01/00" "00:00:00.00" without it].
    std::function<void(std::string& date, std::string& time)> NowDateTime;

    // ---- unit and form state (plain flags, as the window knows them) ----
    long double TimeWholeImage = 0;
    int LinesBusy = 0, TimeBusy = 0, FocalFromInch = 0, FocalFromMm = 0;
    int PlanetStartBusy = 0, PlanetLengthBusy = 0;
    int BinningClickBusy = 0, ModeClickBusy = 0, ChipBinningClickBusy = 0;
    int VerticalBinningGuard = 0, PlanetRadioGuard = 0, Activating = 0;
    int CurrentPage = 0, PreviousPage = 0;
    int FastFocusActive = 0, FastSearchActive = 0, LeavingFastFocus = 0, LeavingFastSearch = 0;
    int KeepFocusSettings = 0, KeepSearchSettings = 0, NoActivateOnLeave = 0;
    int StartupTicks = 4;
    // The page the window should show (set by the page operations).
    int ShownPage = 0;

    TSettingsDisplay Display;
    TBinningRadios Radios;
    TGuideList GuideList;

    TSetting& Settings() { return *main_; }

    // ---- recompute and its displays ----
    // Derives everything from the settings and the camera description,
    // writes the header values and the displays; returns SecPerLine.
    double CalcSecPerLine();
    void ShowImageHeight();
    void ShowPartialTDIHeight();
    void ShowSpeckleTimes();
    // 1 when PlanetaryModePixelLength / SecPerLine exceeds 25000 pixels/s.
    int PixelRateTooHigh() const;
    void ShowBinningCaptions();

    // ---- edits (the window has checked the text: nullopt = check failed) ----
    void FocalLengthMmTyped(std::optional<double> mm);          // Edit2
    void FocalLengthInchTyped(std::optional<long double> inch); // Edit15
    void DeclinationTyped(std::optional<double> degrees);       // Edit3
    void SideralRateTyped(std::optional<double> rate);          // Edit12
    // Edit5: the text itself (checked here: unsigned char 1..255, not 0);
    // true when stored. Ignored while VerticalBinningGuard is set.
    bool VerticalBinningTyped(const std::string& text);
    void SecPerLineTyped(std::optional<double> seconds);        // Edit1
    // CheckBox5: asks the confirmation when checked; returns the state the
    // box must show (No unchecks it).
    bool FixedClicked(bool checked);
    void LinesTyped(std::optional<double> lines);               // Edit13
    void TimeTyped(std::optional<long double> seconds);         // Edit14 (second check)
    void SelectLinesGiven();                                    // RadioButton22
    void SelectTimeGiven();                                     // RadioButton23
    void StoreFirstLinesClicked(bool checked);                  // CheckBox3
    void ReadLastLinesClicked(bool checked);                    // CheckBox2
    void PartialTDIStoreRampClicked(bool checked);              // CheckBox4
    void HeightSubArrayTyped(std::optional<int> height);        // Edit26
    void YStartTyped(std::optional<int> relative);              // Edit38
    void SpeckleValueTyped();                                   // Edit25/30/32 stored: times follow
    void PlanetStartTyped(std::optional<int> start);            // Edit20
    void PlanetLengthTyped(std::optional<int> length);          // Edit21
    void PlanetaryYesClick();                                   // RadioButton20
    void PlanetaryNoClick();                                    // RadioButton21
    void LightFrameClick();                                     // RadioButton18
    void DarkFrameClick();                                      // RadioButton19 (popup for types 6, 8)
    void EnableBreakClick();                                    // RadioButton24
    void DisableBreakClick();                                   // RadioButton25 (message)
    void OnlyEscBreakClick();                                   // RadioButton26 (message)

    // ---- binning and readout-mode radios ----
    void BinningClick(int factor);    // 1, 2, 3 (RadioButton1..3), 9 (RadioButton28)
    void ModeClick(int mode);         // 0..9 (RadioButton4..12, 27)
    void OnChipClick();               // RadioButton15
    void OffChipClick();              // RadioButton16
    void VerticalClick();             // RadioButton17
    void ImagingCCDClick();           // RadioButton13
    void TrackingCCDClick();          // RadioButton14
    void RemoteHeadClick();           // RadioButton29
    // FormActivate's camera rules: mode limits, the radios of the stored
    // mode, visibility per camera type (with the internal-error message for a
    // mode outside 0..9).
    void ApplyCameraRules();

    // ---- activation, pages, files ----
    // The settings side of FormActivate: break mode, re-entering Fast
    // Focus/Search, planetary radios, camera rules, light/dark, recompute,
    // guiding list. Sets Activating around itself.
    void ActivateModel();
    void PageControl1Change(int index);
    void EnterFastFocus();
    void EnterFastSearch();
    void LeaveFastFocus();
    void LeaveFastSearch();
    void FormDeactivate();
    // The per-page default files: load (with ReadCameraInfo, recompute,
    // Activate) and save. Pages without files do nothing.
    void LoadPageDefault(int page);
    void SavePageDefault(int page);
    static std::string PageDefaultFile(int page);  // program-folder name, "" for none
    // "Load Settings from Default File" (empty path) and "Load Settings
    // from..." (the chosen path), with the common-settings rule.
    void LoadMainSettings(const std::string& path);
    // "Set Settings to Default": asks, then all defaults. True when done.
    bool SetAllDefaults();
    // "Set to defaults" of the Speckle and FastScan pages.
    void SetSpeckleDefaults();
    // Label72: the main settings again from the working file.
    void ReloadMainTemp();
    // Timer1: counts StartupTicks down; false when the timer should stop.
    bool Timer1Timer();
    // The lines "Print" prints.
    std::vector<std::string> PrintLines() const;
    // "simulate trailing": the parameters handed to the simulation.
    TTrailParams TrailParamsForSimulation(const TTrailParams& current) const;

    // ---- script setters (the command layer calls these) ----
    // Each takes the value the command layer's one check read from the
    // script's argument (within the domain of the setting's key) and reads
    // no text. The real setters return false for a value no setting can
    // hold (not finite, beyond a double; the line time outside its key's
    // range): nothing is stored then.
    bool SetFocalLengthAndCalcSecPerLine(long double mm);
    bool SetDeclinationAndCalcSecPerLine(long double degrees);
    bool SetSideralRate(long double rate);
    bool SetSecPerLine(long double seconds);
    bool SetNumberOfLines(long double lines);
    bool SetTimeWholeImage(long double seconds);
    // The line time the recompute gives once `change` has run (a setter,
    // a radio command), by the very code the change runs, on a trial copy
    // of this model, its settings and its header: nothing of them is
    // changed by asking. nullopt while the line time is fixed.
    std::optional<long double> LineTimeAfter(const std::function<void(TSettingsModel&)>& change);
    // The lines SetTimeWholeImage would set for `seconds` at the line time
    // in use.
    long double LinesForTime(long double seconds) const;
    // Rows binned into one in the vertical modes; false outside the key's
    // range (1 to 255), nothing stored.
    bool SetVerticalBinningHeight(long double rows);
    // The planetary columns of a line: each as the window's edit takes it
    // (the other one narrowed so that both fit the readout mode's line).
    // False (nothing stored, Refusal says why) while planetary mode is off
    // (a line is read whole and its columns are recomputed so) or for a
    // column outside the line.
    bool SetPlanetaryModePixelStart(long double start);
    bool SetPlanetaryModePixelLength(long double length);
    void SetStoreFirstLines(bool store);
    void SetStoreLastLines(bool store);
    void SetStoreRampPartTDI(bool store);
    bool SetExpTimeSubArray(long double seconds);
    bool SetHeightSubArray(long double rows);
    bool SetExpTimeLineSpeckle(long double seconds);
    bool SetNumberLinesSpeckle(long double lines);
    // The one setter of every key of the settings, whoever asks
    // (SettingsChange, a command, a file's line): `text` is read by the key's
    // rules and range; a key with a setter of its own above runs it, and a
    // key the recompute reads (the optics, the declination, the rate, the
    // readout mode, the CCD, the reference right ascension) recomputes, so
    // the value derives what it derives. A value whose derived line time
    // would lie outside the line time's range changes nothing. "" when
    // taken; else why not, nothing changed.
    std::string SetKey(const std::string& key, const std::string& text);
    // Why the last setter above refused ("" when it took its value or
    // refused by its key's range alone).
    std::string Refusal;

    // The radio commands: each runs the handler of its radio button without
    // checking that radio itself (the handler sets the other groups).
    void SetImagingCCD();
    void SetTrackingCCD();
    void Set1Binning();
    void Set2Binning();
    void Set3Binning();
    void Set9Binning();
    void SetOnChipBinning();
    void SetOffChipBinning();
    void SetVerticalBinning();

private:
    // The radios' handlers (what runs after a radio became checked).
    void BinningHandler(int factor);
    void Binning9Handler();
    void ModeHandler(int mode);
    void OnChipHandler();
    void OffChipHandler();
    void VerticalHandler();
    // Off-chip and vertical: a binning of 9 is refused there (`chipRadio`
    // turns yellow, false); 1 to 3 check mode `firstMode` + factor - 1.
    bool ModeOfChosenBinning(TRadioState& chipRadio, int firstMode);
    void CCDHandler(int ccd);
    // Checking a radio from code: when it was not checked yet it becomes the
    // group's checked one and its handler runs (as the old window did).
    void CheckBinning(int factor);
    void CheckMode(int mode);
    void CheckChip(int chip);  // 0 on, 1 off, 2 vertical
    int CheckedBinning() const;  // 1, 2, 3, 9; 0 none
    void SetBinningState(int factor);
    void SetModeState(int mode);
    void SetChipState(int chip);
    void SetCCDState(int ccd);
    void ShowLinesOrTime();
    int CameraType() const;
    void ShowKind();

    // A pointer only so that a trial copy of the model works on settings of
    // its own (LineTimeAfter); never null.
    TSetting* main_;
    TSetting& fastFocus_;
    TSetting& fastSearch_;
    TFileInfo* header_;
    double gain_ = 0;
};

// The chip's derived values from the linked camera's information, without
// a window: the CCD in use, its rows and dump extra (unbinned and binned),
// the readout mode's rows, columns and pixel size, the pixel scales, the line
// time at the equator, the planetary columns (the whole line while planetary
// mode is off or the window does not fit) and the guiding geometry - the
// recompute's chip steps, leaving the line time and line count as they are. The
// main window runs it after the camera information is read, the drift scan
// before every image, so a header never states another chip. `header` may be
// null (it is not written here).
void RecomputeDerivedValues(TSetting& s, TFileInfo* header);
