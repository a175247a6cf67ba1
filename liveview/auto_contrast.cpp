#include "liveview/auto_contrast.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kValues = 65536;
constexpr int kTopBin = myautocontrast::CoarseBins - 1;

int CoarseBin(std::uint16_t value)
{
    return std::min(value / myautocontrast::CoarseWidth, kTopBin);
}

// The highest value a coarse bin covers: the top bin takes the rest of the
// 16-bit range.
int BinTop(int bin)
{
    return bin >= kTopBin ? kValues - 1 : bin * myautocontrast::CoarseWidth + myautocontrast::CoarseWidth - 1;
}

int ShareOf(long double perCent, long double pixels)
{
    return static_cast<int>(std::trunc(perCent * pixels * 0.01L));
}

} // namespace

myautocontrast::myautocontrast(int width, int lines, long double perCentDark, long double perCentLight)
{
    Allocate(width, lines, perCentDark, perCentLight);
}

void myautocontrast::Reset(int width, int lines, long double perCentDark, long double perCentLight)
{
    Allocate(width, lines, perCentDark, perCentLight);
}

void myautocontrast::Allocate(int width, int lines, long double perCentDark, long double perCentLight)
{
    Width = std::max(width, 0);
    Lines = std::max(lines, 1);
    if (perCentDark + perCentLight > 100.0L) {
        // Together they clip 90.9 % of the window, never all of it.
        const long double factor = (100.0L / (perCentDark + perCentLight)) * 0.90909090909090909L;
        perCentDark *= factor;
        perCentLight *= factor;
    }
    PerCentDark = perCentDark;
    PerCentLight = perCentLight;
    PixelCount = Width * Lines;
    DarkCount = ShareOf(PerCentDark, PixelCount);
    LightCount = ShareOf(PerCentLight, PixelCount);

    Ring.assign(static_cast<std::size_t>(PixelCount), 0);
    Histogram.assign(kValues, 0);
    CoarseHistogram.assign(CoarseBins, 0);
    LevelMap.assign(kValues, 0);
    // The zero filling is part of the window until real lines replace it.
    Histogram[0] = PixelCount;
    CoarseHistogram[0] = PixelCount;
    RingIndex = 0;
    MaxValue = 0;
    LinesAdded = 0;
}

int myautocontrast::MissingPixels() const
{
    return LinesAdded < static_cast<unsigned>(Lines) ? (Lines - static_cast<int>(LinesAdded)) * Width : 0;
}

void myautocontrast::AddLine(const std::uint16_t* line, unsigned lineWidth)
{
    if (lineWidth < static_cast<unsigned>(Width)) {
        ErrorText = "Error:  myautocontrast::AddLine, linewidth < Width ";
        throw My_myautocontrast_Error(ErrorText);
    }
    if (LinesAdded < static_cast<unsigned>(Lines)) {
        ++LinesAdded;
        const long double received = static_cast<long double>(LinesAdded) * Width;
        DarkCount = ShareOf(PerCentDark, received);
        LightCount = ShareOf(PerCentLight, received);
    }
    RemoveFromHistograms(RingIndex);
    std::copy(line, line + Width, Ring.begin() + static_cast<std::ptrdiff_t>(RingIndex) * Width);
    AddToHistograms(RingIndex);
    RingIndex = (RingIndex + 1) % Lines;

    if (Mode == 0) {
        FindDarkLevel();
        FindLightLevel();
    } else if (Mode == 1) {
        BuildEqualisationMap();
    }
}

void myautocontrast::RemoveFromHistograms(int slot)
{
    const std::uint16_t* p = Ring.data() + static_cast<std::ptrdiff_t>(slot) * Width;
    for (int i = 0; i < Width; ++i) {
        --Histogram[p[i]];
        --CoarseHistogram[CoarseBin(p[i])];
    }
}

void myautocontrast::AddToHistograms(int slot)
{
    const std::uint16_t* p = Ring.data() + static_cast<std::ptrdiff_t>(slot) * Width;
    for (int i = 0; i < Width; ++i) {
        ++Histogram[p[i]];
        ++CoarseHistogram[CoarseBin(p[i])];
        MaxValue = std::max(MaxValue, p[i]);
    }
}

// From the bottom: the first value at which the cumulative count exceeds
// DarkCount. When no value does (a dark share of the whole window), the
// level is the top of the range.
void myautocontrast::FindDarkLevel()
{
    long long acc = -static_cast<long long>(MissingPixels());
    int bin = 0;
    bool found = false;
    for (; bin < CoarseBins; ++bin) {
        acc += CoarseHistogram[bin];
        if (acc < 0) acc = 0;
        if (acc > DarkCount) {
            acc -= CoarseHistogram[bin];
            found = true;
            break;
        }
    }
    if (!found) {
        Low = kValues - 1;
        return;
    }
    for (int v = bin * CoarseWidth; v < kValues; ++v) {
        acc += Histogram[v];
        if (acc < 0) acc = 0;
        if (acc > DarkCount) {
            Low = static_cast<std::uint16_t>(v);
            return;
        }
    }
    Low = kValues - 1;
}

// From the top: the first value at which the cumulative count exceeds
// LightCount. When none does (a light share of the whole window), the level
// is the bottom of the range.
void myautocontrast::FindLightLevel()
{
    long long acc = 0;
    int bin = std::min(MaxValue / CoarseWidth + 1, kTopBin);
    bool found = false;
    for (; bin >= 0; --bin) {
        acc += CoarseHistogram[bin];
        if (acc > LightCount) {
            acc -= CoarseHistogram[bin];
            found = true;
            break;
        }
    }
    if (!found) {
        High = 0;
        return;
    }
    // The fine walk covers the whole bin, the top bin's last values included.
    for (int v = BinTop(bin); v >= 0; --v) {
        acc += Histogram[v];
        if (acc > LightCount) {
            High = static_cast<std::uint16_t>(v);
            return;
        }
    }
    High = 0;
}

void myautocontrast::BuildEqualisationMap()
{
    const double per = static_cast<double>(LinesAdded) * Width / Levels;
    long long acc = -static_cast<long long>(MissingPixels());
    long long k = 0;
    long long threshold = 0;
    int out = 0;
    for (int v = 0; v < kValues; ++v) {
        acc += Histogram[v];
        LevelMap[v] = static_cast<std::int16_t>(out);
        if (acc > threshold) {
            ++k;
            threshold = static_cast<long long>(std::trunc(per * static_cast<double>(k)));
            out = static_cast<int>(std::min<long long>(k, Levels - 1));
        }
    }
}

std::uint16_t myautocontrast::OrderLimits()
{
    if (High < Low) std::swap(High, Low);
    return static_cast<std::uint16_t>(High - Low);
}

double myautocontrast::GetScale(std::uint16_t range) const
{
    return static_cast<double>(Levels) / (range == 0 ? 1.0 : static_cast<double>(range));
}

int myautocontrast::GetValue(std::uint16_t value)
{
    if (Mode == 1) return GetMappedValue(value);
    const double scale = GetScale(OrderLimits());
    const int above = std::max(static_cast<int>(value) - static_cast<int>(Low), 0);
    int out = static_cast<int>(std::trunc(scale * above));
    if (out >= Levels) out = Levels - 1;
    if (out < 0) out = 0;
    return out;
}
