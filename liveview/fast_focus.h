#pragma once
// What the fast-focus window shows and keeps, without the window: the three
// seven-segment numbers (FWHM, moment, peak) with a level bar under each,
// the 20 profile bars, the spline that measures each profile, the four
// sixteenths of a quarter second in which the displays take turns, the
// layout of "Init", the synthetic profiles of "Test", the colour
// commands and the settings file set\SettFocusForm.ini (28 bytes: seven
// little-endian 32-bit ints: background, segment and form colour, then the
// FWHM, Moment, Peak and Profile view ticks).
//
// TFocusForm1 (liveview/fast_focus_form.h) owns one, hands it the canvas of
// its picture and its client size, and calls it from its handlers.
//
// Sound forms kept here: the settings file is replaced atomically (bytes
// past the 28 of an older file are kept), and a profile whose spline sums
// give no number shows 0 rather than garbage.

#include <array>
#include <functional>
#include <memory>
#include <string>

#include "liveview/canvas.h"
#include "liveview/seven_segment.h"
#include "liveview/spline.h"

class TFastFocusDisplay {
public:
    static constexpr int kProfileLength = 20;
    static constexpr int kSettingsBytes = 28;

    // Builds the displays on `canvas` and reads the settings file.
    explicit TFastFocusDisplay(TCanvas* canvas);
    TFastFocusDisplay(const TFastFocusDisplay&) = delete;
    TFastFocusDisplay& operator=(const TFastFocusDisplay&) = delete;

    // ---- what the window gives ----
    // The client area the displays lay themselves out in.
    int ClientWidth = 630;
    int ClientHeight = 450;
    // The program clock in counter seconds; none: the displays take turns
    // as if every profile came at 0 s.
    std::function<long double()> CounterSeconds;
    // Places one of the labels (0 FWHM, 1 Moment, 2 Peak) or hides it.
    std::function<void(int label, int left, int top, bool visible)> PlaceLabel;
    // The window has something new to show.
    std::function<void()> Changed;

    // ---- the window's commands ----
    // "Init": clears, lays out the ticked views with blank numbers and
    // forgets what was collected; the numbers show again with the next
    // measured profile.
    void Init();
    // "Test": 750 synthetic profiles (Init first when not yet done).
    void Test();
    // The read-out hands one 20-value profile per line; returns 1.
    int AnalyseProfile(const int profile[kProfileLength]);
    // "Background", "Segments", "Form", "Reset Colors" once decided.
    void SetBackground(TColor color);
    void SetSegments(TColor color);
    void SetForm(TColor color);
    void ResetColors();
    // A "View:" item toggled (0 FWHM, 1 Moment, 2 Peak, 3 Profile): its
    // tick changes, then "Init".
    void ToggleView(int view);

    // The settings file: read at creation, written at the end.
    void LoadSettings();
    bool SaveSettings() const;

    // ---- state ----
    std::unique_ptr<TSeg7s> FWHMNumber, MomentNumber, PeakNumber;
    std::unique_ptr<TProfile> SpareBar;
    std::unique_ptr<TProfiles> ProfileBars;
    std::unique_ptr<TSpline1> Spline;
    std::array<int, 25> ProfileBuffer{};
    double LayoutFactor = 0;
    double Centroid = 0, Moment = 0, FWHM = 0;
    double MomentSum = 0, FWHMSum = 0, PeakSum = 0;
    int MomentCount = 0, FWHMCount = 1, PeakCount = 0;
    int Initialized = 0;
    TColor BackgroundColor = kClWhite;
    TColor SegmentColor = kClBlack;
    // The window's colour.
    TColor FormColor = kClBtnFace;
    int SettingsLoaded = 0;
    std::string SettingsFileName;
    // The 28 bytes the values had when a damaged settings file was read
    // ("" while the file was sound): nothing is saved over that file unless
    // they changed.
    std::string DamagedFileValues;
    long double ClockTime = 0;
    int Tick = 0;
    int FWHMShown = 0, MomentShown = 0, PeakShown = 0, ProfileShown = 0;
    TRect LevelBar;
    // The "View:" ticks: FWHM, Moment, Peak, Profile.
    std::array<bool, 4> Views{true, true, true, true};

private:
    void Fill(const TRect& rect, TColor color);
    void ShowLevel(TSeg7s& number, double value, double fullScale);
    void ApplyColors();
    void FeedSynthetic(double offset);
    void ForgetMeasurements();

    TCanvas* canvas_;
};
