#pragma once
// TSubFrameG: the camera side of the autoguider. Short images of a small
// rectangle of the guide chip (the guide sub-frame) and mosaics of such
// rectangles over the whole chip (darks and the guide-star search), dark
// subtraction while the lines arrive, the brightest-star search and the
// centroid of the guide star.
//
// An exposure runs without the camera's exposure timer: the chip is cleared
// by dumping its lines, the program waits on the program clock, the lines
// above the rectangle are dumped and the rectangle's lines are read one by
// one. The shutter is the autoguider's business.
//
// The rectangle is always kept on the chip (size and position), so neither
// the line reads nor the dark buffers are ever addressed off the chip.
//
// In simulation a star of three lines is painted into the lines read and
// the relay pulses move it: one pixel per 0.1 s of relay time.
//
// The shown image is drawn, enlarged two times, into the control image's
// bytes (TControlImage); the window repaints from them. "Draw direct on
// Screen" has no counterpart on a Linux desktop (a program draws in its own
// windows only): it draws into the control image as well, without raising
// the window and without the status line.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/sbig_driver.h"

struct TControlImage;

// The guide chip's geometry in Sett1, refreshed from the camera
// description: size and pixel size of ReadOutMode_Guiding of the chosen
// chip; the vertical-binning modes 3 to 5 from the imaging chip's mode 0
// and VerticalBinning_Guiding. Without a camera description (a mode of
// width or height 0) the settings keep what they have.
void UpdateGuideChipGeometry();

class TSubFrameG {
public:
    using Pixels = std::vector<std::uint16_t>;

    TSubFrameG();
    // Keeps the running file number for the next run (when a file was saved).
    ~TSubFrameG();
    TSubFrameG(const TSubFrameG&) = delete;
    TSubFrameG& operator=(const TSubFrameG&) = delete;

    // Outside services: a turn of the event loop (between mosaic tiles when
    // EnableBreak is set) and the note that the whole-chip buffers were
    // reallocated (their darks are gone).
    std::function<void()> ProcessMessages;
    std::function<void()> ChipBuffersResized;
    // The control image the display draws into (none: nothing is drawn),
    // showing its window in normal state, and a text written into its
    // bytes at (x, y) (the window layer renders the font).
    TControlImage* ControlImage = nullptr;
    std::function<void()> ShowControlWindow;
    std::function<void(const std::string& text, int x, int y)> DrawText;
    // The main window's readiness check and the arming of its Esc watcher
    // (count cleared; enabled as UseEscBreak says unless EnableBreak).
    std::function<bool()> ReadyForImage;
    std::function<void()> ArmEscWatcher;

    std::string FilePrefix;
    std::int32_t SimStarX = 95, SimStarY = 80;
    std::int32_t Simulate = 0;
    std::int32_t FlushFirst = 0;
    std::int32_t StarPeak = 0;
    std::int32_t StarBackground = 0;
    long double StarX = 0, StarY = 0;
    std::int32_t SearchRowMin = 30, SearchRowMax = 150, SearchColMin = 10, SearchColMax = 170;

    // The buffer the next display or save uses, with its geometry.
    const Pixels* ShownImage = nullptr;
    std::int32_t ShownWidth = 0, ShownHeight = 0;

    sbig::ReadoutLineParams ReadoutLineParams{};
    sbig::DumpLinesParams DumpLinesParams{};
    sbig::EndReadoutParams EndReadoutParams{};
    std::uint16_t Line[4100] = {};
    std::int32_t LineCounter = 0;

    Pixels Image;
    Pixels* LineTarget = &Image;
    Pixels ChipDarkLong, ChipDarkLongRaw, ChipShortDark;
    Pixels SearchDarkLong, SearchDarkLongRaw, SearchShortDark;
    Pixels SearchLight, SearchShortLight;
    Pixels* ChipTarget = &ChipDarkLong;
    Pixels* ChipDark = &ChipDarkLong;
    std::int32_t ChipPixels = 30780;
    Pixels ShortImage;
    std::int32_t SubtractShortImage = 0;
    std::int32_t MosaicActive = 0;
    std::int32_t SubtractChipDark = 0;
    std::int32_t SubWidth = 30, SubHeight = 30, SubSize = 900;
    std::int32_t ImageMin = 70000, ImageMax = 0;
    std::int32_t GuideCcd = 1, GuideReadoutMode = 0, GuideBinning = 1;
    std::int32_t PixelStart = 0, YStart = 30;
    long double Exposure = 0.1L;
    long double RefExposure = 1.0L;
    long double PixelHeight = 9.0L, PixelWidth = 9.0L;
    std::int32_t CentroidBox = 7;
    std::int32_t SimLinesDumped = 0, SimLinesRead = 0;
    std::string StatusText1, StatusText2;
    // The drawing: top-left corner in the control image, the direct-draw
    // flag, and the bitmap ((2 w + 2) x (2 h + 2) palette indices).
    std::int32_t DisplayX = 1, DisplayY = 1;
    std::int32_t DrawDirect = 0;
    std::vector<std::uint8_t> DisplayBitmap;
    std::int32_t DisplayBitmapWidth = 62, DisplayBitmapHeight = 62;
    // Running number of the test images, kept in GuidingImages/number.ini.
    std::int32_t FileNumber = 0;
    // Julian day (UT) at the end of the last exposure: the test image's DATE-OBS.
    long double FrameJulianDay = 0;

    // Geometry.
    void SetWidth_Height(int w, int h);
    void SetReadoutParameters(int ccd, int mode, int binning, int pixelStart, int yStart, long double exposure);
    void BuildDriverParameters();
    void CentreOnStar();
    // Keeps the rectangle on the guide chip: size first, then position.
    void ClampToChip();
    std::int32_t ChipWidth() const;
    std::int32_t ChipHeight() const;
    std::int32_t GetHeight() const { return SubHeight; }
    long double GetStarX() const { return StarX; }
    long double GetStarY() const { return StarY; }
    void SetSubtractChipDark(int flag) { SubtractChipDark = flag; }
    int GetSubtractChipDark() const { return SubtractChipDark; }
    void SetSubtractShortImage(int flag) { SubtractShortImage = flag; }
    void SetPixelStart(int v) { PixelStart = v; }
    void SetYStart(int v) { YStart = v; }
    void SetSearchRowMin(int v) { SearchRowMin = v; }
    void SetSearchRowMax(int v) { SearchRowMax = v; }
    void SetSearchColMin(int v) { SearchColMin = v; }
    void SetSearchColMax(int v) { SearchColMax = v; }
    void SetDisplayPosition(int x, int y)
    {
        DisplayX = x;
        DisplayY = y;
    }
    void SetDrawDirectOnScreen(int flag) { DrawDirect = flag; }

    // Exposures.
    void PrimeReadout();
    void ExposeAndReadTile();
    void TakeImage();
    void TakeShortImage();
    void ReadWholeCCD();
    // Reallocates (zeroed) the whole-chip buffers when the chip size
    // changed; true when it did.
    bool GetDarkFrameWholeCCD();
    void TakeLongDarkWholeCCD();
    void TakeShortDarkWholeCCD();
    void TakeLongSearchDark();
    void TakeShortSearchDark();
    void TakeLongSearchLight();
    void TakeShortSearchLight();
    void SubtractShortSearchLight();
    void SetExposure(long double x);
    void EndReadout();

    // Measurement.
    void FindBrightestStar();
    void MeasureStar(long double& xUm, long double& yUm, long double& xPx, long double& yPx);
    void FindMaxPixel(int& col, int& line) const;
    void FindMaxPixelOnChip(int& col, int& line) const;
    void ComputeMinMax();

    // Display. Draws the shown image (levels from Image's minimum and
    // maximum, frame of index 253) into the control image at (DisplayX,
    // DisplayY) and asks for a repaint; unless DrawDirect the window is
    // shown and StatusText1 + " " + StatusText2 is written 5 pixels below
    // the drawing, then StatusText1 becomes 40 blanks.
    void Display();
    // Shows the window and writes text + 10 blanks at (x, y); x 0 means
    // x 1 and half the window's height (at least 2).
    void ShowText(const std::string& text, int x, int y);
    // Arms the Esc watcher when the main window is ready for an image.
    void ArmEscBreak();

    // Files. SaveFits writes the shown image as
    // GuidingImages/<number>_<FilePrefix><name> (number at least 3 digits),
    // replacing an older file whole; returns the path ("" when it failed).
    std::string SaveFits(const std::string& name);
    void LoadFileNumber();
    void SaveFileNumber();
    static std::string GuidingFolder();

    // The driver call of the line reads and dumps of an exposure; paints
    // the simulated star after the real command.
    short DriverCommand(short command, void* params, void* results);
    void MoveSimulatedStar(int xPlus, int xMinus, int yPlus, int yMinus);

private:
    bool fileNumberChanged_ = false;
    void WholeChipCapture(long double exposure, Pixels& fills, Pixels& subtracts);
    void ShowBuffer(const Pixels& buffer, int width, int height);
};
