#include "liveview/focus_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/planet_frame.h"
#include "liveview/view_line.h"

namespace {

constexpr int kTopGrey = 249;
constexpr std::uint8_t kColumnMark = 253;
constexpr std::uint8_t kPeakMark = 254;
constexpr std::uint8_t kRowMark = 255;
constexpr const char* kReadContext = " In TFModeImage::ReadImage() ";
constexpr const char* kNoFrameBuffer =
    " No memory for the focus frame: the frame is skipped and the focus mode stops ";

std::uint16_t U16(long long value)
{
    return static_cast<std::uint16_t>(std::clamp<long long>(value, 0, 65535));
}

short Send(short command, void* params, void* results = nullptr)
{
    return SBIGUnivDrvCommand(command, params, results);
}

// Copies `src` (w x h indices) onto the canvas at (x, y), stretched to tw x
// th by nearest neighbour, clipped to the canvas.
void Blit(const std::vector<std::uint8_t>& src, int w, int h, TControlImage& canvas, int x, int y, int tw,
          int th)
{
    if (w <= 0 || h <= 0 || tw <= 0 || th <= 0) return;
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + tw, canvas.ImageWidth), y1 = std::min(y + th, canvas.ImageHeight);
    if (x0 >= x1 || y0 >= y1) return;
    std::vector<int> column(static_cast<std::size_t>(x1 - x0));
    for (int tx = x0; tx < x1; ++tx)
        column[static_cast<std::size_t>(tx - x0)] =
            static_cast<int>(static_cast<long long>(tx - x) * w / tw);
    // A whole zoom of 2 or 4 from the picture's left edge repeats each index
    // in place: one wide store per source pixel instead of a lookup per
    // target pixel. The columns past the last whole source pixel (a clipped
    // right edge) go the general way.
    const int repeat = tw % w == 0 && x0 == x ? tw / w : 0;
    const int whole = repeat == 2 || repeat == 4 ? (x1 - x0) / repeat : 0;
    int lastSy = -1;
    for (int ty = y0; ty < y1; ++ty) {
        const int sy = static_cast<int>(static_cast<long long>(ty - y) * h / th);
        const std::uint8_t* row = src.data() + static_cast<std::size_t>(sy) * w;
        std::uint8_t* out = canvas.ImageBitmap.data() + static_cast<std::size_t>(ty) * canvas.ImageWidth;
        // A zoomed row repeats the row above when both come from one source
        // row: copy it rather than stretch it again.
        if (sy == lastSy) {
            std::copy(out - canvas.ImageWidth + x0, out - canvas.ImageWidth + x1, out + x0);
            continue;
        }
        lastSy = sy;
        if (tw == w) {
            std::copy(row + (x0 - x), row + (x1 - x), out + x0);
        } else {
            int tx = x0;
            if (repeat == 2) {
                for (int i = 0; i < whole; ++i) {
                    const auto pair = static_cast<std::uint16_t>(row[i] * 0x0101u);
                    std::memcpy(out + x0 + 2 * i, &pair, 2);
                }
                tx += 2 * whole;
            } else if (repeat == 4) {
                for (int i = 0; i < whole; ++i) {
                    const std::uint32_t four = row[i] * 0x01010101u;
                    std::memcpy(out + x0 + 4 * i, &four, 4);
                }
                tx += 4 * whole;
            }
            for (; tx < x1; ++tx) out[tx] = row[column[static_cast<std::size_t>(tx - x0)]];
        }
    }
    if (canvas.Invalidate) canvas.Invalidate(y0, y1 - y0);
}

} // namespace

// ---- TMyImage -----------------------------------------------------------------

TMyImage::TMyImage() : Histogram(65536, 0), LevelTable(65536, 0) {}

void TMyImage::SetSize(std::int32_t width, std::int32_t height)
{
    const long long count = static_cast<long long>(std::max(width, 0)) * std::max(height, 0);
    if (count > Capacity) {
        Pixels.clear();
        Pixels.shrink_to_fit();
        bool ok = count <= std::numeric_limits<std::int32_t>::max() &&
                  (!CanAllocate || CanAllocate(static_cast<std::size_t>(count)));
        if (ok) {
            try {
                Pixels.assign(static_cast<std::size_t>(count), 0);
            } catch (const std::bad_alloc&) {
                ok = false;
            }
        }
        if (!ok) {
            Width = Height = PixelCount = Capacity = 0;
            return;
        }
        Capacity = static_cast<std::int32_t>(count);
    }
    PixelCount = static_cast<std::int32_t>(count);
    Width = std::max(width, 0);
    Height = std::max(height, 0);
}

std::uint16_t TMyImage::GetPixel(std::int32_t column, std::int32_t row) const
{
    if (column < 0 || row < 0 || column >= Width || row >= Height) return 0;
    return Pixels[static_cast<std::size_t>(row) * Width + column];
}

void TMyImage::ComputeLevels()
{
    // One pass for the histogram and the peak; the first pixel of the
    // maximum, row after row, wins. No bin above the last frame's peak was
    // counted: only those up to it need clearing.
    std::fill(Histogram.begin(), Histogram.begin() + histogramTop_ + 1, 0u);
    PeakValue = 0;
    // The sizes and the table in locals: a count's store could otherwise
    // be the width for all the compiler knows, read again every pixel.
    const std::int32_t width = Width, height = Height;
    std::uint32_t* const histogram = Histogram.data();
    for (std::int32_t r = 0; r < height; ++r) {
        const std::uint16_t* row = Pixels.data() + static_cast<std::size_t>(r) * width;
        std::uint16_t rowPeak = 0;
        for (std::int32_t k = 0; k < width; ++k) {
            ++histogram[row[k]];
            rowPeak = std::max(rowPeak, row[k]);
        }
        if (rowPeak > PeakValue) {
            PeakValue = rowPeak;
            PeakX = static_cast<std::int32_t>(std::find(row, row + width, rowPeak) - row);
            PeakY = r;
        }
    }
    histogramTop_ = PeakValue;

    const long double dark = PixelCount * DarkPerCent * 0.01L;
    long double sum = 0;
    for (int v = 0; v < 65536; ++v) {
        sum += Histogram[static_cast<std::size_t>(v)];
        if (sum > dark) {
            LowLevel = v;
            break;
        }
    }
    const long double light = PixelCount * LightPerCent * 0.01L;
    sum = 0;
    // Above the peak the histogram is empty: the sum stays 0 there, which
    // only a negative share of lights exceeds (then the top value wins).
    for (int v = light < 0 ? 65535 : PeakValue; v >= 0; --v) {
        sum += Histogram[static_cast<std::size_t>(v)];
        if (sum > light) {
            HighLevel = v;
            break;
        }
    }
}

void TMyImage::BuildLevelTable()
{
    // One entry per value up to the peak (the only values the frame has):
    // the same arithmetic per value as per pixel, done once.
    const long double s = (HighLevel - LowLevel) * 0.00401606425702811245L;
    const bool scaled = std::fabs(s) > 0.001L;
    // With a rising scale every value below the low level is black and every
    // value from the first that reaches the top grey on is that grey: only
    // the values between need the division.
    const bool rising = !scaled || s > 0;
    int value = 0;
    if (rising)
        for (; value <= PeakValue && value < LowLevel; ++value) LevelTable[static_cast<std::size_t>(value)] = 0;
    for (; value <= PeakValue; ++value) {
        long double v = value - LowLevel;
        if (scaled) v = v / s;
        if (v >= kTopGrey) v = kTopGrey;
        if (v < 0) v = 0;
        LevelTable[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(v);
        if (rising && v == kTopGrey) {
            if (value < PeakValue)
                std::fill(LevelTable.begin() + value + 1, LevelTable.begin() + PeakValue + 1,
                          static_cast<std::uint8_t>(kTopGrey));
            break;
        }
    }
}

void TMyImage::FillPaletteBitmap()
{
    // Locals, as in ComputeLevels: a byte stored may be anything to the
    // compiler, the width and the table's address included.
    const std::int32_t width = Width;
    const std::uint8_t* const table = LevelTable.data();
    for (std::int32_t r = 0; r < Height; ++r) {
        const std::uint16_t* in = Pixels.data() + static_cast<std::size_t>(r) * width;
        std::uint8_t* out = PaletteBitmap.data() + static_cast<std::size_t>(r) * width;
        for (std::int32_t k = 0; k < width; ++k) out[k] = table[in[k]];
        if (MarkColumns) {
            if (MarkStart >= 0 && MarkStart < width) out[MarkStart] = kColumnMark;
            const long long end = static_cast<long long>(MarkStart) + MarkLength;
            if (end >= 0 && end < width) out[end] = kColumnMark;
        }
        if (LineSpacing != 0 && r % LineSpacing == 0) std::fill(out, out + width, kRowMark);
    }
    if (!MarkPeak) return;
    // Ticks 5 to 8 pixels out in the four directions, inside the image only.
    for (int d = 5; d <= 8; ++d)
        for (int sign : {-1, 1}) {
            const int r = PeakY + sign * d, k = PeakX + sign * d;
            if (r >= 0 && r < Height && PeakX >= 0 && PeakX < width)
                PaletteBitmap[static_cast<std::size_t>(r) * width + PeakX] = kPeakMark;
            if (k >= 0 && k < width && PeakY >= 0 && PeakY < Height)
                PaletteBitmap[static_cast<std::size_t>(PeakY) * width + k] = kPeakMark;
        }
}

void TMyImage::Draw(std::int32_t x, std::int32_t y, TControlImage* canvas1, TControlImage* canvas2,
                    long double zx, long double zy)
{
    PaletteWidth = Width;
    PaletteHeight = Height;
    // Every pixel of the palette picture is written below: no clearing.
    PaletteBitmap.resize(static_cast<std::size_t>(PixelCount));
    ComputeLevels();
    BuildLevelTable();
    FillPaletteBitmap();

    int tw = Width, th = Height;
    if (zx != 1.0L || zy != 1.0L) {
        tw = static_cast<int>(static_cast<long long>(x + Width * zx) - x);
        th = static_cast<int>(static_cast<long long>(y + Height * zy) - y);
    }
    for (TControlImage* canvas : {canvas1, canvas2})
        if (canvas != nullptr) Blit(PaletteBitmap, Width, Height, *canvas, x, y, tw, th);
}

// ---- TFModeImage ----------------------------------------------------------------

void TFModeImage::SetupFromSettings(const TSetting& s, const TChangePlanetMode& frame)
{
    const std::uint16_t ccd = U16(s.FModeSett_CCD);
    const std::uint16_t mode = U16(s.FModeSett_Binn);
    const int b = FocusModeBinning(s.FModeSett_Binn);

    // Hundredths, truncated: 0.015 s goes as 1. A negative exposure is none.
    long double hundredths = std::trunc(s.FModeSett_Exposure * 100.0L);
    hundredths = std::clamp<long double>(std::isfinite(hundredths) ? hundredths : 0.0L, 0.0L, 4294967295.0L);
    StartBlock = {ccd, 0, static_cast<std::uint32_t>(hundredths), 0, 1};
    EndExposureBlock = {ccd};
    DumpTopBlock = {ccd, mode, U16(frame.GetFocusTop())};
    const int extra = ccd == 0 ? s.ImagingCCDDumpExtra : s.TrackingCCDDumpExtra;
    DumpChipBlock = {ccd, mode, U16(frame.GetChipHeight() / b + extra / b)};
    ReadoutBlock = {ccd, mode, U16(frame.GetFocusLeft()), U16(frame.GetFocusWidth())};
    FrameHeight = std::max(frame.GetFocusHeight(), 0);
    Image.SetSize(frame.GetFocusWidth(), FrameHeight);
    EndReadoutBlock = {ccd};
    Image.MarkPeak = s.FModeTextOut;
}

void TFModeImage::StartExposure()
{
    LastDriverResult = static_cast<std::uint16_t>(Send(sbig::CC_START_EXPOSURE, &StartBlock));
    if (LastDriverResult != 0) ShowDriverErrorContext(static_cast<short>(LastDriverResult), "TFModeImage::StartExposure()");
}

void TFModeImage::EndExposure()
{
    LastDriverResult = static_cast<std::uint16_t>(Send(sbig::CC_END_EXPOSURE, &EndExposureBlock));
    if (LastDriverResult != 0)
        ShowDriverErrorContext(static_cast<short>(LastDriverResult), " At TFModeImage::EndExposure() ");
}

void TFModeImage::EndReadOut()
{
    LastDriverResult = static_cast<std::uint16_t>(Send(sbig::CC_END_READOUT, &EndReadoutBlock));
    if (LastDriverResult != 0) {
        ShowDriverErrorContext(static_cast<short>(LastDriverResult), " In TFModeImage::EndReadOut()  ");
        core::StopFlag = 1;
    }
}

void TFModeImage::CheckLastError()
{
    if (LastDriverResult == 0) return;
    ShowDriverErrorContext(static_cast<short>(LastDriverResult), kReadContext);
    core::StopFlag = 1;
}

void TFModeImage::ReadImage(bool toChipEnd)
{
    LinesRead = 0;
    if (LastDriverResult != 0) {
        ShowDriverErrorContext(static_cast<short>(LastDriverResult), kReadContext);
        core::StopFlag = 1;
        return;
    }
    // Without a buffer the driver would write into nothing: skip the frame.
    if (FrameHeight > 0 && Image.Data() == nullptr) {
        core::ShowMessage(kNoFrameBuffer);
        core::StopFlag = 1;
        return;
    }
    const auto fail = [this](short result) {
        LastDriverResult = static_cast<std::uint16_t>(result);
        ShowDriverErrorContext(result, kReadContext);
        core::StopFlag = 1;
    };
    if (DumpTopBlock.lineLength > 0) {
        if (const short result = Send(sbig::CC_DUMP_LINES, &DumpTopBlock); result != 0) {
            fail(result);
            return;
        }
    }
    const std::int32_t w = Image.Width;
    for (std::int32_t i = 0; i < FrameHeight; ++i) {
        ++LinesRead;
        if (core::StopFlag) break;
        if (ProcessMessages) ProcessMessages();
        const short result = Send(sbig::CC_READOUT_LINE, &ReadoutBlock, Image.Data() + static_cast<std::size_t>(i) * w);
        if (result != 0) {
            fail(result);
            break;
        }
    }
    if (!toChipEnd || core::StopFlag) return;
    const int rest = DumpChipBlock.lineLength - DumpTopBlock.lineLength - FrameHeight;
    if (rest > 0) {
        sbig::DumpLinesParams dump = DumpChipBlock;
        dump.lineLength = static_cast<std::uint16_t>(rest);
        if (const short result = Send(sbig::CC_DUMP_LINES, &dump); result != 0) fail(result);
    }
}

int TFModeImage::ShutterCommand(std::uint8_t command)
{
    ShutterOpen = command == 1 ? 1 : 0;
    const short result =
        SendMiscellaneousControl([command](sbig::MiscellaneousControlParams& block) { block.shutterCommand = command; });
    if (result > 0) ShowDriverErrorContext(result, "  Shutter  ");
    return result == 0 ? 1 : 0;
}

std::int32_t FocusTimerInterval(long double exposureSeconds)
{
    const long double ms = std::trunc(exposureSeconds * 1000.0L);
    if (!(ms >= 1.0L)) return 1;
    return ms > 2147483647.0L ? 2147483647 : static_cast<std::int32_t>(ms);
}
