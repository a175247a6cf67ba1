#pragma once
// The focus mode's camera and picture work.
//
// TFModeImage holds the driver blocks of one focus frame (built from the
// settings and the focus frame of PlanetModeFrame before every exposure),
// starts and ends the exposure, works the shutter and reads the frame line
// by line into its TMyImage.
//
// TMyImage holds one frame of 16-bit pixels, finds its peak and its dark
// and light levels, and draws it as 8-bit palette indices (the control
// image's palette: greys 0..249, marks 253 columns, 254 peak ticks, 255
// rows), stretched nearest-neighbour by a zoom into the backing bytes of
// the control image.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "driver/sbig_driver.h"

class TSetting;
class TChangePlanetMode;
struct TControlImage;

// Texts and lists a frame could carry; nothing fills or reads them yet.
struct TMyImageHeader {
    std::string Text1, Text2;
    std::vector<std::string> List1, List2, List3;
    std::string Text3, Text4;
};

class TMyImage {
public:
    TMyImage();

    // Sizes the frame; the buffer only grows. When the buffer cannot be
    // had the image becomes empty (0 x 0, no buffer).
    void SetSize(std::int32_t width, std::int32_t height);
    // The pixel; 0 outside the image.
    std::uint16_t GetPixel(std::int32_t column, std::int32_t row) const;
    std::int32_t GetWidth() const { return Width; }
    std::int32_t GetHeight() const { return Height; }

    // Peak value and position, dark and light levels from the histogram.
    void ComputeLevels();
    // Levels, palette bitmap with the marks, then the bitmap at (x, y) on
    // each present canvas, stretched to trunc(Width x zx) by trunc(Height x
    // zy) when a zoom differs from 1.
    void Draw(std::int32_t x, std::int32_t y, TControlImage* canvas1, TControlImage* canvas2,
              long double zx, long double zy);
    // Drops the pixels from the caches once the frame is drawn, for a
    // buffer that the read-out thread writes the frame after next into: its
    // writes then find no copy of the lines held by the drawing processor
    // to take back first. The pixels stay as they are.
    void DropFromCaches() const;

    void SetMarkColumns(std::int32_t flag) { MarkColumns = flag; }
    void SetMarkStart(std::int32_t column) { MarkStart = column; }
    void SetMarkLength(std::int32_t columns) { MarkLength = columns; }
    void SetLineSpacing(std::int32_t rows) { LineSpacing = rows; }

    // The buffer the driver writes into (null while the image is empty).
    std::uint16_t* Data() { return Pixels.empty() ? nullptr : Pixels.data(); }

    TMyImageHeader Header;
    std::int32_t PeakValue = 0, PeakX = 0, PeakY = 0;
    std::int32_t MarkPeak = 0;
    long double DarkPerCent = 3.0L, LightPerCent = 3.0L;
    std::int32_t LowLevel = 0, HighLevel = 0;
    std::int32_t Width = 0, Height = 0, PixelCount = 0, Capacity = 0;
    std::int32_t MarkColumns = 0, MarkStart = 0, MarkLength = 0;
    std::int32_t LineSpacing = 0;
    // The frame as palette indices, PaletteWidth x PaletteHeight, before
    // stretching.
    std::vector<std::uint8_t> PaletteBitmap;
    std::int32_t PaletteWidth = 0, PaletteHeight = 0;

    // Allocation of the pixel buffer; a test may make it fail.
    std::function<bool(std::size_t pixels)> CanAllocate;

private:
    // The histogram of one band of rows, taken on its own thread: the
    // counts of its even and its odd pixels, and its peak.
    struct Tally {
        std::vector<std::uint32_t> Even = std::vector<std::uint32_t>(65536, 0);
        std::vector<std::uint32_t> Odd = std::vector<std::uint32_t>(65536, 0);
        // The highest bin the last count reached (every bin above is 0).
        std::int32_t Top = 0;
        std::int32_t PeakValue = 0, PeakX = 0, PeakY = 0;
    };
    void CountBand(int band, int bands);
    void BuildLevelTable();
    void FillPaletteRows(std::int32_t first, std::int32_t end);

    std::vector<std::uint16_t> Pixels;
    // One per band of the last histogram (and any more from before).
    std::vector<Tally> Tallies;
    std::vector<std::uint8_t> LevelTable;
};

class TFModeImage {
public:
    // Fills every block from the settings and the focus frame and sizes the
    // image.
    void SetupFromSettings(const TSetting& settings, const TChangePlanetMode& frame);
    void StartExposure();
    void EndExposure();
    void EndReadOut();
    // Reads the focus frame: the frame's top lines are dumped first, so the
    // frame shows the chip rows it names. With `toChipEnd` (the turbo loop,
    // which never ends the read-out) the chip's remaining lines are dumped
    // after the frame, so the next frame starts at the chip's top again.
    void ReadImage(bool toChipEnd = false);
    void CheckLastError();
    // Hands the frame just read to `shown` and readies Image for the next:
    // the two buffers trade places, and the next frame keeps this one's size,
    // marks and shares of darks and lights (a setup may change them after).
    // So a frame can be drawn while the next is read into the other buffer.
    // The pixel buffer's allocation hook stays with Image.
    void HandOver(TMyImage& shown);
    void OpenShutter() { ShutterCommand(1); }
    void CloseShutter() { ShutterCommand(2); }
    // 1 when the driver took the command.
    int ShutterCommand(std::uint8_t command);

    sbig::ReadoutLineParams ReadoutBlock{};
    sbig::DumpLinesParams DumpTopBlock{};
    sbig::DumpLinesParams DumpChipBlock{};
    sbig::StartExposureParams StartBlock{};
    sbig::EndExposureParams EndExposureBlock{};
    sbig::EndReadoutParams EndReadoutBlock{};
    TMyImage Image;
    std::int32_t LinesRead = 0;
    // The last read brought every line of the frame (no stop, no failure).
    bool WholeFrame = false;
    // Frame height the last setup asked for (the image may be empty).
    std::int32_t FrameHeight = 0;

    // A turn of the event loop before each line (empty: none).
    std::function<void()> ProcessMessages;
};

// The shortest Timer1 interval of a focus exposure, ms: a 0 interval would
// fire at once and never wait for the exposure.
std::int32_t FocusTimerInterval(long double exposureSeconds);
