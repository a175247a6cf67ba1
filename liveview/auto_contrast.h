#pragma once
// myautocontrast: display levels for the live line display without a
// background and range set by hand.
//
// A ring of the last few read-out lines is kept together with a full
// histogram of its pixels (and a coarse one of 80 values per bin), both
// updated incrementally: each new line is added and the line it replaces is
// taken out. After every line either a linear stretch between a dark and a
// light level is found (mode 0, "Fast": the darkest and the brightest given
// per cent of the window's pixels are clipped) or a histogram-equalisation
// table is rebuilt (mode 1, "Slow").
//
// The object draws nothing and knows nothing of the camera.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

// Raised by AddLine for a line shorter than the window's width.
class My_myautocontrast_Error : public std::runtime_error {
public:
    explicit My_myautocontrast_Error(std::string text)
        : std::runtime_error("My_autocontrast_Error"), Text(std::move(text)) {}
    std::string Text;
};

class myautocontrast {
public:
    // Per cents whose sum exceeds 100 are scaled to make 90.9 % together.
    myautocontrast(int width, int lines, long double perCentDark, long double perCentLight);

    // A new geometry on a living object: everything as after construction,
    // except that the mode and the last dark and light levels stay.
    void Reset(int width, int lines, long double perCentDark, long double perCentLight);

    void SetMode(std::uint8_t mode) { Mode = mode; }

    // Adds one line (its first Width values). A line shorter than Width
    // throws My_myautocontrast_Error and changes nothing but ErrorText.
    void AddLine(const std::uint16_t* line, unsigned lineWidth);

    // The display level 0..Levels-1 of a pixel value.
    int GetValue(std::uint16_t value);

    // ---- read access (the line display and the tests) ----
    std::uint8_t GetMode() const { return Mode; }
    int GetWidth() const { return Width; }
    int GetLines() const { return Lines; }
    int GetPixelCount() const { return PixelCount; }
    unsigned GetLinesAdded() const { return LinesAdded; }
    long double GetPerCentDark() const { return PerCentDark; }
    long double GetPerCentLight() const { return PerCentLight; }
    int GetDarkCount() const { return DarkCount; }
    int GetLightCount() const { return LightCount; }
    std::uint16_t GetLow() const { return Low; }
    std::uint16_t GetHigh() const { return High; }
    std::uint16_t GetMaxValue() const { return MaxValue; }
    std::int16_t GetMappedValue(std::uint16_t value) const { return LevelMap[value]; }
    const std::string& GetErrorText() const { return ErrorText; }

    static constexpr int CoarseBins = 819;
    static constexpr int CoarseWidth = 80;

private:
    void Allocate(int width, int lines, long double perCentDark, long double perCentLight);
    void RemoveFromHistograms(int slot);
    void AddToHistograms(int slot);
    void FindDarkLevel();
    void FindLightLevel();
    void BuildEqualisationMap();
    std::uint16_t OrderLimits();
    double GetScale(std::uint16_t range) const;
    // Pixels the zero filling still stands for while the ring is not full.
    int MissingPixels() const;

    std::uint8_t Mode = 0;
    int Width = 0;
    int Lines = 0;
    int PixelCount = 0;
    unsigned LinesAdded = 0;
    long double PerCentDark = 0;
    long double PerCentLight = 0;
    int DarkCount = 0;
    int LightCount = 0;
    int RingIndex = 0;
    std::vector<std::uint16_t> Ring;
    std::vector<std::int32_t> Histogram;
    std::vector<std::int32_t> CoarseHistogram;
    std::vector<std::int16_t> LevelMap;
    std::uint16_t Low = 0;
    std::uint16_t High = 65535;
    std::uint16_t Levels = 249;
    std::uint16_t MaxValue = 0;
    std::string ErrorText;
};
