#include "liveview/focus_image.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

#if defined(__x86_64__) || defined(__SSE2__)
#include <immintrin.h>
#endif

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "liveview/band_workers.h"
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

std::uint16_t RowPeakOneByOne(const std::uint16_t* row, std::int32_t width)
{
    std::uint16_t peak = 0;
    for (std::int32_t k = 0; k < width; ++k) peak = std::max(peak, row[k]);
    return peak;
}

#if defined(__x86_64__)
// 16 values at a time in the processor's wide registers.
__attribute__((target("avx2"))) std::uint16_t RowPeakWide(const std::uint16_t* row, std::int32_t width)
{
    __m256i peaks = _mm256_setzero_si256();
    std::int32_t k = 0;
    for (; k + 16 <= width; k += 16)
        peaks = _mm256_max_epu16(peaks, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + k)));
    std::uint16_t lanes[16];
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes), peaks);
    return std::max(RowPeakOneByOne(lanes, 16), RowPeakOneByOne(row + k, width - k));
}
#endif

// The largest value of a row: a pass of its own beside the histogram's, as
// a maximum taken along with each count would cost the counting loop more
// than this pass costs.
std::uint16_t RowPeak(const std::uint16_t* row, std::int32_t width)
{
#if defined(__x86_64__)
    static const bool wide = __builtin_cpu_supports("avx2");
    if (wide) return RowPeakWide(row, width);
#endif
    return RowPeakOneByOne(row, width);
}

// Where the palette picture (w x h indices) goes on a canvas: at (x, y),
// stretched to tw x th by nearest neighbour, clipped to the canvas.
struct BlitPlan {
    const std::uint8_t* src = nullptr;
    int w = 0, h = 0, x = 0, y = 0, tw = 0, th = 0;
    // The canvas rows and columns written.
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The source column of each target column from x0.
    std::vector<int> column;
    // A whole zoom of 2 or 4 from the picture's left edge: each index
    // repeated that often, over `whole` source pixels.
    int repeat = 0, whole = 0;
    TControlImage* canvas = nullptr;

    bool Empty() const { return canvas == nullptr; }
};

BlitPlan PlanBlit(const std::vector<std::uint8_t>& src, int w, int h, TControlImage* canvas, int x, int y, int tw,
                  int th)
{
    BlitPlan plan;
    if (canvas == nullptr || w <= 0 || h <= 0 || tw <= 0 || th <= 0) return plan;
    plan.x0 = std::max(x, 0);
    plan.y0 = std::max(y, 0);
    plan.x1 = std::min(x + tw, canvas->ImageWidth);
    plan.y1 = std::min(y + th, canvas->ImageHeight);
    if (plan.x0 >= plan.x1 || plan.y0 >= plan.y1) return plan;
    plan.canvas = canvas;
    plan.src = src.data();
    plan.w = w;
    plan.h = h;
    plan.x = x;
    plan.y = y;
    plan.tw = tw;
    plan.th = th;
    plan.column.resize(static_cast<std::size_t>(plan.x1 - plan.x0));
    for (int tx = plan.x0; tx < plan.x1; ++tx)
        plan.column[static_cast<std::size_t>(tx - plan.x0)] =
            static_cast<int>(static_cast<long long>(tx - x) * w / tw);
    // A whole zoom of 2 or 4 from the picture's left edge repeats each index
    // in place: one wide store per source pixel instead of a lookup per
    // target pixel. The columns past the last whole source pixel (a clipped
    // right edge) go the general way.
    plan.repeat = tw % w == 0 && plan.x0 == x ? tw / w : 0;
    plan.whole = plan.repeat == 2 || plan.repeat == 4 ? (plan.x1 - plan.x0) / plan.repeat : 0;
    return plan;
}

// The canvas rows of the plan that show source rows [first, end): all the
// target rows of one source row fall to one band.
void BlitRows(const BlitPlan& plan, int first, int end)
{
    if (plan.Empty()) return;
    const auto targetRow = [&plan](int sourceRow) {
        return plan.y + static_cast<int>((static_cast<long long>(sourceRow) * plan.th + plan.h - 1) / plan.h);
    };
    const int from = std::max(targetRow(first), plan.y0), to = std::min(targetRow(end), plan.y1);
    const int w = plan.w, x0 = plan.x0, x1 = plan.x1, repeat = plan.repeat, whole = plan.whole;
    const int stride = plan.canvas->ImageWidth;
    int lastSy = -1;
    for (int ty = from; ty < to; ++ty) {
        const int sy = static_cast<int>(static_cast<long long>(ty - plan.y) * plan.h / plan.th);
        const std::uint8_t* row = plan.src + static_cast<std::size_t>(sy) * w;
        std::uint8_t* out = plan.canvas->ImageBitmap.data() + static_cast<std::size_t>(ty) * stride;
        // A zoomed row repeats the row above when both come from one source
        // row: copy it rather than stretch it again.
        if (sy == lastSy) {
            std::copy(out - stride + x0, out - stride + x1, out + x0);
            continue;
        }
        lastSy = sy;
        if (plan.tw == w) {
            std::copy(row + (x0 - plan.x), row + (x1 - plan.x), out + x0);
        } else {
            int tx = x0;
            if (repeat == 2) {
                int i = 0;
#if defined(__SSE2__)
                // 16 indices at a time, each interleaved with itself.
                for (; i + 16 <= whole; i += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0 + 2 * i), _mm_unpacklo_epi8(v, v));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x0 + 2 * i + 16), _mm_unpackhi_epi8(v, v));
                }
#endif
                for (; i < whole; ++i) {
                    const auto pair = static_cast<std::uint16_t>(row[i] * 0x0101u);
                    std::memcpy(out + x0 + 2 * i, &pair, 2);
                }
                tx += 2 * whole;
            } else if (repeat == 4) {
                int i = 0;
#if defined(__SSE2__)
                for (; i + 16 <= whole; i += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + i));
                    const __m128i low = _mm_unpacklo_epi8(v, v), high = _mm_unpackhi_epi8(v, v);
                    std::uint8_t* at = out + x0 + 4 * i;
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm_unpacklo_epi16(low, low));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 16), _mm_unpackhi_epi16(low, low));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 32), _mm_unpacklo_epi16(high, high));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 48), _mm_unpackhi_epi16(high, high));
                }
#endif
                for (; i < whole; ++i) {
                    const std::uint32_t four = row[i] * 0x01010101u;
                    std::memcpy(out + x0 + 4 * i, &four, 4);
                }
                tx += 4 * whole;
            }
            for (; tx < x1; ++tx) out[tx] = row[plan.column[static_cast<std::size_t>(tx - x0)]];
        }
    }
}

} // namespace

// ---- TMyImage -----------------------------------------------------------------

TMyImage::TMyImage() : Tallies(1), LevelTable(65536, 0) {}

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

void TMyImage::CountBand(int band, int bands)
{
    // No bin above the band's last peak was counted: only those up to it
    // need clearing.
    // The odd pixels of a row count into a second table: neighbours of one
    // value (a flat sky, a saturated star) would otherwise each wait for the
    // other's count to be stored.
    Tally& tally = Tallies[static_cast<std::size_t>(band)];
    std::uint32_t* const even = tally.Even.data();
    std::uint32_t* const odd = tally.Odd.data();
    std::fill(even, even + tally.Top + 1, 0u);
    std::fill(odd, odd + tally.Top + 1, 0u);
    // The sizes in locals: a count's store could otherwise be the width for
    // all the compiler knows, read again every pixel.
    const std::int32_t width = Width;
    int first = 0, end = 0;
    BandRows(Height, bands, band, first, end);
    std::int32_t peak = 0, peakX = 0, peakY = 0;
    for (std::int32_t r = first; r < end; ++r) {
        const std::uint16_t* row = Pixels.data() + static_cast<std::size_t>(r) * width;
        std::int32_t k = 0;
        for (; k + 2 <= width; k += 2) {
            ++even[row[k]];
            ++odd[row[k + 1]];
        }
        if (k < width) ++even[row[k]];
        const std::uint16_t rowPeak = RowPeak(row, width);
        if (rowPeak > peak) {
            peak = rowPeak;
            peakX = static_cast<std::int32_t>(std::find(row, row + width, rowPeak) - row);
            peakY = r;
        }
    }
    tally.Top = peak;
    tally.PeakValue = peak;
    tally.PeakX = peakX;
    tally.PeakY = peakY;
}

void TMyImage::ComputeLevels()
{
    // The histogram and the peak, each band of rows on its own thread with
    // its own tables; the first pixel of the maximum, row after row, wins,
    // so an earlier band's peak stands against an equal later one.
    BandWorkers& workers = BandWorkers::Shared();
    const int bands = workers.Bands(PixelCount);
    if (Tallies.size() < static_cast<std::size_t>(bands)) Tallies.resize(static_cast<std::size_t>(bands));
    workers.Run(bands, [this, bands](int band) { CountBand(band, bands); });
    PeakValue = 0;
    for (int band = 0; band < bands; ++band) {
        const Tally& tally = Tallies[static_cast<std::size_t>(band)];
        if (tally.PeakValue > PeakValue) {
            PeakValue = tally.PeakValue;
            PeakX = tally.PeakX;
            PeakY = tally.PeakY;
        }
    }
    // The bands' counts of a value, summed only where the levels are looked
    // for (the darks from the bottom, the lights from the peak down).
    const auto count = [this, bands](int v) {
        std::uint64_t n = 0;
        for (int band = 0; band < bands; ++band) {
            const Tally& tally = Tallies[static_cast<std::size_t>(band)];
            n += tally.Even[static_cast<std::size_t>(v)];
            n += tally.Odd[static_cast<std::size_t>(v)];
        }
        return n;
    };

    // The sums are whole pixels: a sum exceeds a share exactly when it
    // exceeds the share's whole part, so the walks add integers.
    const auto wholePart = [](long double share) {
        if (std::isnan(share) || share >= 9.0e18L) return std::numeric_limits<long long>::max();
        if (share < 0) return -1LL;
        return static_cast<long long>(std::floor(share));
    };
    const long long dark = wholePart(PixelCount * DarkPerCent * 0.01L);
    long long sum = 0;
    for (int v = 0; v < 65536; ++v) {
        sum += static_cast<long long>(count(v));
        if (sum > dark) {
            LowLevel = v;
            break;
        }
    }
    const long double lightShare = PixelCount * LightPerCent * 0.01L;
    const long long light = wholePart(lightShare);
    sum = 0;
    // Above the peak the histogram is empty: the sum stays 0 there, which
    // only a negative share of lights exceeds (then the top value wins).
    for (int v = lightShare < 0 ? 65535 : PeakValue; v >= 0; --v) {
        sum += static_cast<long long>(count(v));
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

void TMyImage::FillPaletteRows(std::int32_t first, std::int32_t end)
{
    // Locals, as in CountBand: a byte stored may be anything to the
    // compiler, the width and the table's address included.
    const std::int32_t width = Width;
    const std::uint8_t* const table = LevelTable.data();
    for (std::int32_t r = first; r < end; ++r) {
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
    // Ticks 5 to 8 pixels out in the four directions, inside the image only,
    // over the rows' marks: those of these rows.
    const auto inRows = [first, end](int r) { return r >= first && r < end; };
    for (int d = 5; d <= 8; ++d)
        for (int sign : {-1, 1}) {
            const int r = PeakY + sign * d, k = PeakX + sign * d;
            if (inRows(r) && r < Height && PeakX >= 0 && PeakX < width)
                PaletteBitmap[static_cast<std::size_t>(r) * width + PeakX] = kPeakMark;
            if (k >= 0 && k < width && inRows(PeakY) && PeakY >= 0 && PeakY < Height)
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

    int tw = Width, th = Height;
    if (zx != 1.0L || zy != 1.0L) {
        tw = static_cast<int>(static_cast<long long>(x + Width * zx) - x);
        th = static_cast<int>(static_cast<long long>(y + Height * zy) - y);
    }
    const BlitPlan plans[2] = {PlanBlit(PaletteBitmap, Width, Height, canvas1, x, y, tw, th),
                               PlanBlit(PaletteBitmap, Width, Height, canvas2, x, y, tw, th)};
    long long pixels = PixelCount;
    for (const BlitPlan& plan : plans)
        if (!plan.Empty()) pixels += static_cast<long long>(plan.x1 - plan.x0) * (plan.y1 - plan.y0);
    // Each band of source rows is turned into indices and stretched onto the
    // canvases by one thread: the rows it stretches are the rows it wrote.
    BandWorkers& workers = BandWorkers::Shared();
    const int bands = workers.Bands(pixels);
    workers.Run(bands, [&](int band) {
        int first = 0, end = 0;
        BandRows(Height, bands, band, first, end);
        FillPaletteRows(first, end);
        for (const BlitPlan& plan : plans) BlitRows(plan, first, end);
    });
    for (const BlitPlan& plan : plans)
        if (!plan.Empty() && plan.canvas->Invalidate) plan.canvas->Invalidate(plan.y0, plan.y1 - plan.y0);
}

void TMyImage::DropFromCaches() const
{
#if defined(__x86_64__) || defined(__SSE2__)
    if (Pixels.empty() || PixelCount <= 0) return;
    constexpr std::size_t kLine = 64;
    const char* const first = reinterpret_cast<const char*>(Pixels.data());
    const std::size_t bytes = static_cast<std::size_t>(PixelCount) * sizeof(std::uint16_t);
    for (std::size_t at = 0; at < bytes; at += kLine) _mm_clflush(first + at);
    // The last line, when the start was not on a line's edge.
    _mm_clflush(first + bytes - 1);
#endif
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

void TFModeImage::HandOver(TMyImage& shown)
{
    std::swap(Image, shown);
    std::swap(Image.CanAllocate, shown.CanAllocate);
    Image.MarkPeak = shown.MarkPeak;
    Image.DarkPerCent = shown.DarkPerCent;
    Image.LightPerCent = shown.LightPerCent;
    Image.MarkColumns = shown.MarkColumns;
    Image.MarkStart = shown.MarkStart;
    Image.MarkLength = shown.MarkLength;
    Image.LineSpacing = shown.LineSpacing;
    Image.SetSize(shown.Width, shown.Height);
}

void TFModeImage::ReadImage(bool toChipEnd)
{
    LinesRead = 0;
    WholeFrame = false;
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
    // The threads that draw a large frame are woken when seven eighths of
    // it are in: a wake can take a long while on a loaded machine, and the
    // draw should find them looking for work, not asleep (the caller takes
    // the bands of any thread still on its way). Earlier, they would only
    // take processor time from the read.
    const std::int32_t wakeAt =
        Image.PixelCount >= 2 * BandWorkers::kLeastBandPixels ? FrameHeight - 1 - FrameHeight / 8 : -1;
    for (std::int32_t i = 0; i < FrameHeight; ++i) {
        ++LinesRead;
        if (core::StopFlag) break;
        if (ProcessMessages) ProcessMessages();
        if (i == wakeAt) BandWorkers::Shared().Expect();
        const short result = Send(sbig::CC_READOUT_LINE, &ReadoutBlock, Image.Data() + static_cast<std::size_t>(i) * w);
        if (result != 0) {
            fail(result);
            return;
        }
    }
    WholeFrame = LinesRead == FrameHeight && core::StopFlag == 0;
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
