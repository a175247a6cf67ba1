/*
 * Carries rectangles between four scales: window pixels, binned focus pixels, unbinned chip pixels
 * and pixels of the main read-out mode. From the window, the display offset is subtracted and the
 * zoom divided out, then the focus frame's origin is added; multiplying by the focus binning gives
 * chip pixels, and dividing by the planet binning gives the strip. InitFromSetting supplies the
 * offsets, binnings, chip size and zooms that the conversions rest on, so it comes first.
 * PlanetFromRect fills the strip that StoreToSetting writes, and MarkerFromPlanet goes the
 * opposite way to mark a strip on the focus picture.
 */
#include "liveview/planet_frame.h"

#include <algorithm>
#include <cmath>

#include "camera/ccd_info.h"
#include "core/messages.h"
#include "core/settings.h"
#include "liveview/rubber_band.h"

TChangePlanetMode PlanetModeFrame;

namespace {

constexpr const char* kFrameTooSmall =
    " The rectangle is smaller than one pixel of the focus frame: the sub frame stays as it was ";
constexpr const char* kStripTooNarrow =
    " The strip is narrower than one pixel: the planetary mode stays as it was ";

// The limits are needed because converting a real outside the 32-bit range to an integer is
// undefined in C++. Infinity and NaN give 0.
std::int32_t Trunc(long double value)
{
    if (!std::isfinite(value)) return 0;
    return static_cast<std::int32_t>(std::clamp<long double>(std::trunc(value), -2147483648.0L, 2147483647.0L));
}

// The rubber band with a non-negative size (dragged leftward or upward it
// starts where the mouse ended).
struct Box {
    std::int32_t left, top, width, height;
};

Box Normalised(const TMyFRect& rect)
{
    Box box{rect.GetLeft(), rect.GetTop(), rect.GetWidth(), rect.GetHeight()};
    // A band dragged from 100 back to 70 has left 100 and width -30; it becomes left 70 and width
    // 30.
    if (box.width < 0) {
        box.left += box.width;
        box.width = -box.width;
    }
    if (box.height < 0) {
        box.top += box.height;
        box.height = -box.height;
    }
    return box;
}

} // namespace

int FocusModeBinning(int mode)
{
    switch (mode) {
    case 1: return 2;
    case 2: return 3;
    case 9: return 9;
    default: return 1;
    }
}

int MainModeBinning(int mode)
{
    if (mode >= 0 && mode <= 8) return mode % 3 + 1;
    if (mode == 9) return 9;
    return 0;
}

// Does nothing without settings. The focus frame starts as the whole chip in binned pixels, while
// ChipSize keeps the undivided size of read-out mode 0: a width of 765 at binning 2 gives a focus
// width of 382.
void TChangePlanetMode::InitFromSetting()
{
    if (Settings == nullptr) return;
    const TSetting& s = *Settings;
    DisplayOffsetX = 0;
    DisplayOffsetY = 20;
    const int b = FocusModeBinning(s.FModeSett_Binn);
    FocusFrame.BinX = FocusFrame.BinY = b;
    FocusFrame.Left = 0;
    FocusFrame.Top = 0;
    // The remote head (2) keeps the sizes of the previous initialisation.
    if (s.FModeSett_CCD == 0 || s.FModeSett_CCD == 1) {
        const sbig::ReadoutInfo& mode =
            (s.FModeSett_CCD == 0 ? CCDInfoImaging : CCDInfoTracking).readoutInfo[0];
        FocusFrame.Height = mode.height / b;
        FocusFrame.Width = mode.width / b;
        ChipSize.Height = mode.height;
        ChipSize.Width = mode.width;
    }
    const int main = MainModeBinning(s.ReadOutMode);
    // A main mode without a binning factor leaves the planet binning as it was.
    if (main != 0) PlanetFrame.BinX = PlanetFrame.BinY = main;
    SetZoomX(s.FModeZoom);
    SetZoomY(s.FModeZoom);
}

void TChangePlanetMode::SetZoomX(long double zoom)
{
    if (std::isfinite(zoom) && zoom > 0) ZoomX = zoom;
}

void TChangePlanetMode::SetZoomY(long double zoom)
{
    if (std::isfinite(zoom) && zoom > 0) ZoomY = zoom;
}

// Without a rubber band it reports success and leaves the frame alone. The band is read relative
// to the present focus frame: with offset 0, zoom 2 and FocusFrame.Left 50, a band at 100 with
// width 60 gives left 100 and width 30. As the frame's origin then changes, a second call with the
// same band can move it again.
bool TChangePlanetMode::FocusFromRect()
{
    if (Rect == nullptr) return true;
    const Box r = Normalised(*Rect);
    const int bx = std::max(FocusFrame.BinX, 1), by = std::max(FocusFrame.BinY, 1);
    const int columns = ChipSize.Width / bx, rows = ChipSize.Height / by;

    std::int32_t left = Trunc((r.left - DisplayOffsetX) / ZoomX + FocusFrame.Left);
    if (left < 0) left = 0;
    // The start is held to the last column, so that at least one column is left for the width.
    if (left >= columns) left = columns - 1;
    std::int32_t top = Trunc((r.top - DisplayOffsetY) / ZoomY + FocusFrame.Top);
    if (top < 0) top = 0;
    if (top >= rows) top = rows - 1;
    std::int32_t width = Trunc(r.width / ZoomX);
    if (width + left >= columns) width = columns - left;
    std::int32_t height = Trunc(r.height / ZoomY);
    if (height + top >= rows) height = rows - top;
    if (width < 1 || height < 1) {
        core::ShowMessage(kFrameTooSmall);
        return false;
    }
    FocusFrame.Left = left;
    FocusFrame.Top = top;
    FocusFrame.Width = width;
    FocusFrame.Height = height;
    return true;
}

// Without a rubber band it returns false and shows no message. For example, offset 0, zoom 1,
// focus left 20 and focus binning 2 turn a band at 100 with width 50 into chip left (100 + 20) * 2
// = 240 and width 100; planet binning 3 then gives left 80 and width 33.
bool TChangePlanetMode::PlanetFromRect()
{
    if (Rect == nullptr) return false;
    const Box r = Normalised(*Rect);
    const std::int32_t f = Trunc((r.left - DisplayOffsetX) / ZoomX);
    const std::int32_t g = Trunc(r.width / ZoomX);
    const std::int32_t h = Trunc((r.top - DisplayOffsetY) / ZoomY);
    const std::int32_t l = Trunc(r.height / ZoomY);

    // The work is done on a copy, so a refused strip leaves ChipFrame and PlanetFrame untouched.
    ModeFrame chip = ChipFrame;
    chip.Left = (f + FocusFrame.Left) * FocusFrame.BinX;
    chip.Top = (h + FocusFrame.Top) * FocusFrame.BinY;
    chip.Width = g * FocusFrame.BinX;
    chip.Height = l * FocusFrame.BinY;
    // The origin is limited before the size, because the room left for the size is counted from
    // it. A strip starting at the right edge ends with width 0 and is refused below.
    if (chip.Left < 0) chip.Left = 0;
    if (chip.Top < 0) chip.Top = 0;
    if (chip.Left > ChipSize.Width) chip.Left = ChipSize.Width;
    if (chip.Top > ChipSize.Height) chip.Top = ChipSize.Height;
    if (chip.Left + chip.Width > ChipSize.Width) chip.Width = ChipSize.Width - chip.Left;
    if (chip.Top + chip.Height > ChipSize.Height) chip.Height = ChipSize.Height - chip.Top;

    const int bx = std::max(PlanetFrame.BinX, 1), by = std::max(PlanetFrame.BinY, 1);
    // Only the width is tested: StoreToSetting passes on columns alone, so a band without height
    // still makes a strip.
    if (chip.Width / bx < 1) {
        core::ShowMessage(kStripTooNarrow);
        return false;
    }
    ChipFrame = chip;
    PlanetFrame.Left = chip.Left / bx;
    PlanetFrame.Top = chip.Top / by;
    PlanetFrame.Width = chip.Width / bx;
    PlanetFrame.Height = chip.Height / by;
    return true;
}

// Reverses the binning steps of PlanetFromRect. With planet binning 3, left 80 and width 33 are
// chip left 240 and width 99; at focus binning 2, focus left 20 and offset 0 the marker has left
// 100 and width 49. The integer divisions can thus lose a pixel on the way back.
void TChangePlanetMode::MarkerFromPlanet()
{
    ChipFrame.Left = PlanetFrame.Left * PlanetFrame.BinX;
    ChipFrame.Width = PlanetFrame.Width * PlanetFrame.BinX;
    ChipFrame.Top = PlanetFrame.Top * PlanetFrame.BinY;
    ChipFrame.Height = PlanetFrame.Height * PlanetFrame.BinY;
    if (ChipFrame.Left + ChipFrame.Width > ChipSize.Width) ChipFrame.Width = ChipSize.Width - ChipFrame.Left;
    if (ChipFrame.Top + ChipFrame.Height > ChipSize.Height) ChipFrame.Height = ChipSize.Height - ChipFrame.Top;
    if (ChipFrame.Left > ChipSize.Width) ChipFrame.Left = ChipSize.Width;
    if (ChipFrame.Top > ChipSize.Height) ChipFrame.Top = ChipSize.Height;
    if (ChipFrame.Left < 0) ChipFrame.Left = 0;
    if (ChipFrame.Top < 0) ChipFrame.Top = 0;

    const int bx = std::max(FocusFrame.BinX, 1), by = std::max(FocusFrame.BinY, 1);
    MarkerFrame.Left = ChipFrame.Left / bx - FocusFrame.Left + DisplayOffsetX;
    MarkerFrame.Top = ChipFrame.Top / by - FocusFrame.Top + DisplayOffsetY;
    MarkerFrame.Width = ChipFrame.Width / bx;
    MarkerFrame.Height = ChipFrame.Height / by;
}

// Left and Width go out in pixels of the main read-out mode, and the planetary mode is switched on
// with them.
void TChangePlanetMode::StoreToSetting()
{
    if (Settings == nullptr) return;
    Settings->PlanetaryModePixelStart = PlanetFrame.Left;
    Settings->PlanetaryModePixelLength = PlanetFrame.Width;
    Settings->PlanetaryModeYesNo = 1;
}
