#pragma once
// TViewLine: the live display of read-out lines in the control image.
//
// Every line an image reads is turned, as it arrives, from 16-bit pixels
// into 8-bit palette indices of the control image's one-line bitmap, which
// is then drawn at the row that belongs to the line; the picture builds up
// (and, for long drift scans, wraps around) while the image is read. Once
// per image a drawing variant (0 to 17) is chosen: fixed window, manual
// background and range, self-adjusting background and range tuned per kind
// of image, or the running-histogram stretch of myautocontrast, each with
// or without zoom.
//
// TControlImage holds what the display draws into as plain bytes: the
// one-line bitmap, the cursor bitmap and the backing image of the window
// (8-bit palette indices, row after row). The control-image window wraps
// those bytes in an indexed QImage and paints them.

#include <atomic>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "liveview/auto_contrast.h"

class TSetting;

// The palette of the control image, 0xAARRGGBB: 0 to 249 grey, 250
// magenta, 251 cyan, 252 yellow, 253 blue, 254 green, 255 red.
const std::array<std::uint32_t, 256>& ControlImagePalette();

// Palette indices the display uses.
constexpr std::uint8_t kMarkerIndex = 254;
constexpr int kGreyLevels = 250;

// The bitmaps of the control-image window, as the line display sees them.
struct TControlImage {
    // One line: pixel 0 is the left edge mark; sized by PrepareLineBitmaps.
    std::vector<std::uint8_t> bitmap1;
    // 20 pixels of the marker colour: where the next line will come.
    std::vector<std::uint8_t> CursorBitmap = std::vector<std::uint8_t>(20, kMarkerIndex);
    // The backing image (the screen's size): every line is drawn into it,
    // and the window paints it.
    int ImageWidth = 0;
    int ImageHeight = 0;
    std::vector<std::uint8_t> ImageBitmap;
    // The window's height, from which the display takes its rows.
    int WindowHeight = 0;
    // The row at which the cursor stands on the window (-1: none). It is
    // drawn on the window only, never into the backing image.
    int CursorY = -1;
    // Asks the window to repaint rows [y, y + rows); may be empty.
    std::function<void(int y, int rows)> Invalidate;

    // Sizes and blackens the backing image.
    void SetImageSize(int width, int height);
    // Fills the backing image black and removes the cursor ("Clear").
    void Clear();
    // Prepares the line bitmaps for lines of `pixelLength` pixels: a zoom
    // below 0.1 or above 10 becomes 1.0; the line bitmap is trunc(length x
    // zoom + 6) wide, its first pixel the edge mark, the others 0.
    void PrepareLineBitmaps(int pixelLength, double& zoom);
    // Copies the line bitmap to x 0, row y of the backing image (clipped);
    // with onWindow the window is asked to show it at once.
    void DrawLine(int y, bool onWindow);
    // Puts the cursor at row y of the window.
    void DrawCursor(int y);
    // The palette index at (x, y) of the backing image (tests).
    std::uint8_t Pixel(int x, int y) const;
};

class TViewLine {
public:
    TViewLine();
    ~TViewLine();
    TViewLine(const TViewLine&) = delete;
    TViewLine& operator=(const TViewLine&) = delete;

    // Prepares the display of an image: the line data and the caller's
    // count of lines read (the row source), the window's height, the mode
    // (1 for the acquisition's images) and the horizontal and vertical zoom.
    // Reads the settings it uses, resets the followers and the auto-contrast
    // window and chooses the variant for the whole image. The settings and
    // the image must outlive the display's use of them.
    void Init(const TSetting& settings, TControlImage& image, const std::uint16_t* lineData,
              const std::atomic<std::int32_t>* lineCounter, int displayHeight, int mode, double zoomH,
              double zoomV);

    // Draws the line now in the line data at the row the counter gives.
    // Nothing happens before Init. Called on an image's read-out thread, it
    // hands a copy of the line to the windows' thread and returns.
    void ViewControlImage();
    // Draws a line of the marker colour (or the given palette index): the
    // start or the end of an image in the display.
    void DrawSeparatorLine();
    void DrawSeparatorLine(std::uint8_t index);

    // The variant for a kind of image, by the choice rules: mode, kind of
    // image, the settings' KindControlImage and SetBackRangeManually, zoom.
    static int ChooseDrawingVariant(int mode, int kindOfImage, int kindControlImage,
                                    int setBackRangeManually, bool zoomed);
    // The rows of a window of that height the display uses before it wraps.
    static int DisplayRowsFor(int displayHeight);

    // Told once per image when a line did not fit the line bitmap (such lines
    // are not drawn); the window shows the text in its status label.
    std::function<void(const std::string&)> OnFitError;

    // ---- state (tests and the window) ----
    int GetDrawingVariant() const { return DrawingVariant; }
    int GetDisplayRows() const { return DisplayRows; }
    int GetMarkerOffset() const { return MarkerOffset; }
    int GetCurrentRow() const { return CurrentRow; }
    int GetLineWidth() const { return LineWidth; }
    int GetBackground() const { return Background; }
    double GetScale() const { return Scale; }
    bool IsZoomed() const { return Zoomed != 0; }
    const std::string& GetFitErrorText() const { return FitErrorText; }
    int GetLinesNotDrawn() const { return LinesNotDrawn; }
    myautocontrast& GetAutoContrast() { return *AutoContrast; }

private:
    struct Variant;
    const Variant& CurrentVariant() const;
    // The line `data`, the `count`-th of the image.
    void Draw(const Variant& variant, const std::uint16_t* data, std::int32_t count);
    void DrawSeparatorAt(std::uint8_t index, std::int32_t count);
    // The longest line a read-out holds.
    static constexpr int kLineDataPixels = 4100;
    int Level(const Variant& variant, int value);
    void UpdateFollowers(const Variant& variant);
    bool Fits(const Variant& variant);
    void ReportFitError(const std::string& text);
    void PutLine(int y0, int rows, bool onWindow);

    int DrawingVariant = 0;
    int MarkerOffset = 0;
    double ZoomH = 1.0;
    double ZoomV = 1.0;
    // Counted on the read-out thread, read by the display on the main thread.
    const std::atomic<std::int32_t>* LineCounter = nullptr;
    int CurrentRow = 0;
    const std::uint16_t* LineData = nullptr;
    int DisplayRows = 10;
    int Zoomed = 0;
    int LineWidth = 0;
    int Background = 600;
    int FixedBackground = 600;
    double InitialRange = 600.0;
    double AutoRange = 600.0;
    double Scale = 600.0 / 249.0;
    int LineMin = 1000000;
    int BackgroundTracker = 0;
    int LineMax = 0;
    int PeakTracker = 1000000;
    std::unique_ptr<myautocontrast> AutoContrast;

    const TSetting* Settings = nullptr;
    TControlImage* Image = nullptr;
    std::string FitErrorText;
    int LinesNotDrawn = 0;
};
