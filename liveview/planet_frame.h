#pragma once
// TChangePlanetMode: the focus sub-frame and the planetary-mode strip in
// one place, and the conversions between them and the control-image
// window. A rectangle dragged on the focus picture becomes the next focus
// sub-frame or the settings' planetary strip; the settings' strip becomes
// two marked columns of the focus picture.
//
// Divisions are integer divisions, reals are truncated toward zero. A
// dragged rectangle is normalised first (dragged leftward or upward it has a
// negative size), and a frame or strip narrower than one pixel is refused
// with a message, everything left as it was.

#include <cstdint>

class TSetting;
class TMyFRect;

struct ModeFrame {
    std::int32_t Left = 0;
    std::int32_t Width = 999;
    std::int32_t Top = 0;
    std::int32_t Height = 999;
    std::int32_t BinX = 1;
    std::int32_t BinY = 1;
};

class TChangePlanetMode {
public:
    TChangePlanetMode() = default;

    static void InitFrame(ModeFrame& frame) { frame = ModeFrame{}; }

    void SetSetting(TSetting* settings) { Settings = settings; }
    void SetRect(TMyFRect* rect) { Rect = rect; }
    TSetting* GetSetting() const { return Settings; }

    // Frames from the attached settings and the camera description.
    void InitFromSetting();
    // Zooms of the focus picture; a zoom that is not a positive number is
    // ignored (the conversions divide by it).
    void SetZoomX(long double zoom);
    void SetZoomY(long double zoom);
    long double GetZoomX() const { return ZoomX; }
    long double GetZoomY() const { return ZoomY; }

    // The rubber band as the next focus sub-frame. False (with a message)
    // when it is narrower or lower than one focus pixel.
    bool FocusFromRect();
    // The rubber band as the planetary strip (ChipFrame, PlanetFrame).
    // False (with a message) when the strip is narrower than one pixel.
    bool PlanetFromRect();
    // PlanetFrame (set by the caller) as MarkerFrame of the focus picture.
    void MarkerFromPlanet();
    // PlanetaryModePixelStart, PlanetaryModePixelLength, PlanetaryModeYesNo.
    void StoreToSetting();

    void SetFocusLeft(std::int32_t v) { FocusFrame.Left = v; }
    void SetFocusWidth(std::int32_t v) { FocusFrame.Width = v; }
    void SetFocusTop(std::int32_t v) { FocusFrame.Top = v; }
    void SetFocusHeight(std::int32_t v) { FocusFrame.Height = v; }
    void SetFocusBinX(std::int32_t v) { FocusFrame.BinX = v; }
    void SetFocusBinY(std::int32_t v) { FocusFrame.BinY = v; }
    void SetChipWidth(std::int32_t v) { ChipSize.Width = v; }
    void SetChipHeight(std::int32_t v) { ChipSize.Height = v; }
    void SetPlanetLeft(std::int32_t v) { PlanetFrame.Left = v; }
    void SetPlanetWidth(std::int32_t v) { PlanetFrame.Width = v; }
    void SetPlanetTop(std::int32_t v) { PlanetFrame.Top = v; }
    void SetPlanetHeight(std::int32_t v) { PlanetFrame.Height = v; }
    void SetDisplayOffsetX(std::int32_t v) { DisplayOffsetX = v; }
    void SetDisplayOffsetY(std::int32_t v) { DisplayOffsetY = v; }

    std::int32_t GetFocusLeft() const { return FocusFrame.Left; }
    std::int32_t GetFocusTop() const { return FocusFrame.Top; }
    std::int32_t GetFocusWidth() const { return FocusFrame.Width; }
    std::int32_t GetFocusHeight() const { return FocusFrame.Height; }
    std::int32_t GetPlanetLeft() const { return PlanetFrame.Left; }
    std::int32_t GetPlanetWidth() const { return PlanetFrame.Width; }
    std::int32_t GetChipWidth() const { return ChipSize.Width; }
    std::int32_t GetChipHeight() const { return ChipSize.Height; }

    ModeFrame FocusFrame;
    ModeFrame PlanetFrame;
    ModeFrame ChipFrame;
    ModeFrame ChipSize;  // ChipWidth in Width, ChipHeight in Height
    ModeFrame MarkerFrame;
    std::int32_t DisplayOffsetX = 0;
    std::int32_t DisplayOffsetY = 0;
    long double ZoomX = 1.0L;
    long double ZoomY = 1.0L;

private:
    TMyFRect* Rect = nullptr;
    TSetting* Settings = nullptr;
};

// The binning factor of a focus read-out mode (0, 1, 2, 9 give 1, 2, 3, 9;
// any other mode 1) and of the main read-out mode ((mode mod 3) + 1 for 0
// to 8, 9 for 9, 0 for a mode that has none).
int FocusModeBinning(int mode);
int MainModeBinning(int mode);

// The frames of the program (exist for the whole run).
extern TChangePlanetMode PlanetModeFrame;
