/*
 * Turns 16-bit read-out lines into 8-bit palette rows and copies them into the backing image while
 * the read-out goes on. Init must come first: it stores the line source and chooses the drawing
 * variant, and PrepareLineBitmaps must have made bitmap1 wide enough. ViewControlImage then passes
 * a line to Draw, directly or by way of the windows' thread. Draw converts the pixels through
 * Level into bitmap1, lets UpdateFollowers adjust the contrast and copies the row out with
 * PutLine. Background and Scale carry over from line to line, so the order of the lines matters.
 */
#include "liveview/view_line.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/main_thread.h"
#include "core/settings.h"

namespace {

constexpr int kButtonBar = 21;   // rows of the window's button bar above the picture
// Highest grey level. Indices 250 to 255 hold the marker colours, so a converted pixel can't take
// the colour of an edge mark.
constexpr int kMaxLevel = 249;
// Lies above any 16-bit pixel, so the first pixel compared with it becomes the minimum.
constexpr int kNoMinimum = 1000000;

std::array<std::uint32_t, 256> MakePalette()
{
    std::array<std::uint32_t, 256> p{};
    auto rgb = [](unsigned r, unsigned g, unsigned b) { return 0xFF000000u | (r << 16) | (g << 8) | b; };
    for (unsigned i = 0; i < 250; ++i) p[i] = rgb(i, i, i);
    p[250] = rgb(250, 1, 250);
    p[251] = rgb(1, 251, 251);
    p[252] = rgb(252, 252, 1);
    p[253] = rgb(1, 1, 253);
    p[254] = rgb(1, 254, 1);
    p[255] = rgb(238, 1, 1);
    return p;
}

// In C++ the remainder takes the sign of the dividend, so a negative one is shifted up: -1 with
// divisor 500 gives 499, a valid row. The divisor must not be 0, which DisplayRowsFor sees to.
int Modulo(long long value, int divisor)
{
    const long long m = value % divisor;
    return static_cast<int>(m < 0 ? m + divisor : m);
}

} // namespace

const std::array<std::uint32_t, 256>& ControlImagePalette()
{
    // Built on the first call and kept until the program ends, so callers may hold on to the
    // reference.
    static const std::array<std::uint32_t, 256> palette = MakePalette();
    return palette;
}

// ---- TControlImage ----------------------------------------------------------

void TControlImage::SetImageSize(int width, int height)
{
    ImageWidth = std::max(width, 0);
    ImageHeight = std::max(height, 0);
    // The width is widened to size_t before the multiplication, so a large image can't overflow an
    // int. Unlike Clear, this asks for no repaint.
    ImageBitmap.assign(static_cast<std::size_t>(ImageWidth) * ImageHeight, 0);
    CursorY = -1;
}

void TControlImage::Clear()
{
    std::fill(ImageBitmap.begin(), ImageBitmap.end(), 0);
    CursorY = -1;
    if (Invalidate) Invalidate(0, ImageHeight);
}

void TControlImage::PrepareLineBitmaps(int pixelLength, double& zoom)
{
    // The zoom is a reference: an out-of-range value is corrected in the caller's variable too, so
    // that what the caller uses next agrees with the bitmap's width.
    if (zoom < 0.1 || zoom > 10) zoom = 1.0;
    // 1000 pixels at zoom 2 give 2006. The lower limit of 6 keeps bitmap1[0] valid for a zero or
    // negative length.
    const int width = std::max(static_cast<int>(std::trunc(pixelLength * zoom + 6)), 6);
    bitmap1.assign(static_cast<std::size_t>(width), 0);
    bitmap1[0] = kMarkerIndex;
    CursorBitmap.assign(20, kMarkerIndex);
}

void TControlImage::DrawLine(int y, bool onWindow)
{
    if (y < 0 || y >= ImageHeight) return;
    // The shorter of line and image decides. If the line is narrower, the pixels to its right keep
    // what an earlier line left there.
    const int n = std::min(static_cast<int>(bitmap1.size()), ImageWidth);
    std::copy(bitmap1.begin(), bitmap1.begin() + n,
              ImageBitmap.begin() + static_cast<std::ptrdiff_t>(y) * ImageWidth);
    if (onWindow && Invalidate) Invalidate(y, 1);
}

void TControlImage::DrawCursor(int y)
{
    const int old = CursorY;
    // The new position is stored before the repaint requests, so a repaint of the old row no
    // longer finds the cursor there and wipes it.
    CursorY = y;
    if (Invalidate) {
        if (old >= 0) Invalidate(old, 1);
        Invalidate(y, 1);
    }
}

std::uint8_t TControlImage::Pixel(int x, int y) const
{
    // Outside the image the result is 0, the same as a black pixel.
    if (x < 0 || y < 0 || x >= ImageWidth || y >= ImageHeight) return 0;
    return ImageBitmap[static_cast<std::size_t>(y) * ImageWidth + x];
}

// ---- TViewLine: the variants --------------------------------------------------

enum class Conversion { Manual, Fixed, Scaled, Offset, Histogram };

// One row of the variant table. The followers are running means: p weights the old background
// tracker, q the old peak tracker and r the old background, each against one part of the new
// value. m stretches the range between background and peak, and R caps it.
struct TViewLine::Variant {
    Conversion conversion;
    bool zoom;
    int p, q, r, m, R;     // followers (q, m, R for the scaled sets only)
    bool cursor;           // the drift-scan cursor
    bool seriesMarks;      // edge colours of series images, window only for single images
    bool noWrap;           // the standard image: rows beyond the window are not drawn
    const char* name;      // the drawing routine, for the fit message
};

const TViewLine::Variant& TViewLine::CurrentVariant() const
{
    static const Variant kManual{Conversion::Manual, false, 0, 0, 0, 0, 0, false, false, false, "ViewControlImage1"};
    static const Variant kFast{Conversion::Scaled, false, 4, 4, 5, 1, 50000, false, false, false, "ViewControlImageFastScan"};
    static const Variant kSpeckle{Conversion::Scaled, false, 5, 5, 4, 3, 60000, false, false, false, "ViewControlImage2"};
    static const Variant kDrift{Conversion::Offset, false, 4, 0, 10, 0, 0, true, false, false, "ViewControlImage3"};
    static const Variant kFixed{Conversion::Fixed, false, 0, 0, 0, 0, 0, false, false, false, "ViewControlImage4"};
    static const Variant kStandard{Conversion::Offset, false, 3, 0, 2, 0, 0, false, true, true, "ViewControlImage5"};
    static const Variant kAuto{Conversion::Histogram, false, 0, 0, 0, 0, 0, false, false, false, "ViewControlImageAutoContrast"};
    static const Variant kManualZ{Conversion::Manual, true, 0, 0, 0, 0, 0, false, false, false, "ViewControlImage1"};
    static const Variant kFastZ{Conversion::Scaled, true, 5, 5, 2, 1, 50000, false, false, false, "ViewControlImageFastScanZ"};
    static const Variant kSpeckleZ{Conversion::Scaled, true, 5, 5, 2, 3, 60000, false, false, false, "ViewControlImage2Z"};
    static const Variant kDriftZ{Conversion::Offset, true, 5, 0, 3, 0, 0, true, false, false, "ViewControlImage3Z"};
    static const Variant kStandardZ{Conversion::Offset, true, 5, 0, 2, 0, 0, false, true, false, "ViewControlImage5Z"};
    static const Variant kAutoZ{Conversion::Histogram, true, 0, 0, 0, 0, 0, false, true, false, "ViewControlImageAutoContrastZ"};
    // Dispatch by DrawingVariant; 7, 8, 9, 14 and 17 draw as 3.
    static const Variant* const kTable[18] = {
        &kManual, &kFast,  &kSpeckle,  &kDrift,  &kFixed, &kStandard, &kAuto,      &kDrift,     &kDrift,
        &kDrift,  &kManualZ, &kFastZ, &kSpeckleZ, &kDriftZ, &kDrift, &kStandardZ, &kAutoZ, &kDrift};
    // The limits keep the index inside the table. The entries are statics, so the returned
    // reference stays valid for the whole program.
    return *kTable[std::clamp(DrawingVariant, 0, 17)];
}

int TViewLine::ChooseDrawingVariant(int mode, int kindOfImage, int kindControlImage,
                                    int setBackRangeManually, bool zoomed)
{
    // Later rules override earlier ones. Kind 7 in mode 1 with zoom gives 11; a kindControlImage
    // of 6 turns that into 16; a non-zero setBackRangeManually ends at 10 whatever came before.
    // Outside mode 1 the start value 4 stands unless one of those two settings replaces it.
    int variant = 4;
    if (mode == 1) {
        switch (kindOfImage) {
        case 7: variant = zoomed ? 11 : 1; break;
        case 5:
        case 6: variant = zoomed ? 12 : 2; break;
        case 1: variant = zoomed ? 13 : 3; break;
        case 4:
        case 11: variant = zoomed ? 15 : 5; break;
        default: variant = 3; break;
        }
    }
    if (kindControlImage != -1) variant = kindControlImage + (zoomed ? 10 : 0);
    // Reached by kindControlImage 4 with zoom: the fixed window has no zoomed form.
    if (variant == 14) variant = 3;
    variant = std::clamp(variant, 0, 17);
    if (setBackRangeManually != 0) variant = zoomed ? 10 : 0;
    return variant;
}

int TViewLine::DisplayRowsFor(int displayHeight)
{
    // A height of 600 gives 550 rows. Heights of 50 or less give 10, so the result is at least 1
    // and can serve as the divisor in Modulo.
    const int rows = displayHeight - 50;
    return rows < 1 ? 10 : rows;
}

// ---- TViewLine ------------------------------------------------------------------

TViewLine::TViewLine() : AutoContrast(std::make_unique<myautocontrast>(30, 50, 5.0L, 4.0L)) {}

TViewLine::~TViewLine() = default;

void TViewLine::Init(const TSetting& settings, TControlImage& image, const std::uint16_t* lineData,
                     const std::atomic<std::int32_t>* lineCounter, int displayHeight, int mode, double zoomH,
                     double zoomV)
{
    // The display belongs to the windows' thread; an image read on its own
    // thread prepares it there.
    if (!platform::OnMainThread())
        return platform::RunOnMain(
            [&] { Init(settings, image, lineData, lineCounter, displayHeight, mode, zoomH, zoomV); });
    Settings = &settings;
    Image = &image;
    LineData = lineData;
    LineCounter = lineCounter;
    ZoomH = zoomH;
    ZoomV = zoomV;
    Zoomed = (ZoomH != 1.0 || ZoomV != 1.0) ? 1 : 0;
    DisplayRows = DisplayRowsFor(displayHeight);
    LineWidth = std::max(settings.PlanetaryModePixelLength, 0);
    AutoContrast->Reset(LineWidth, 50, settings.Auto1PerCentDarks, settings.Auto1PerCentLights);
    AutoContrast->SetMode(static_cast<std::uint8_t>(settings.Auto1Algo));
    Background = 600;
    Scale = InitialRange / 249.0;
    AutoRange = InitialRange;
    // The extremes start where the first pixel replaces them. The two trackers start beyond
    // opposite ends of the pixel range, so the first lines pull them inwards.
    LineMin = kNoMinimum;
    BackgroundTracker = 0;
    LineMax = 0;
    PeakTracker = kNoMinimum;
    CurrentRow = 0;
    MarkerOffset = 0;
    FitErrorText.clear();
    LinesNotDrawn = 0;
    DrawingVariant = ChooseDrawingVariant(mode, settings.KindOfImage, settings.KindControlImage,
                                          settings.SetBackRangeManually, Zoomed != 0);
}

void TViewLine::ReportFitError(const std::string& text)
{
    // Counted for every refused line, while the text is passed on only once. FitErrorText doubles
    // as the "already told" flag, which Init clears for the next image.
    ++LinesNotDrawn;
    // Once per image, and never a modal box: the read-out loop is timed.
    if (!FitErrorText.empty()) return;
    FitErrorText = text;
    if (OnFitError) OnFitError(text);
}

bool TViewLine::Fits(const Variant& variant)
{
    // The row needs the left mark, the pixels and the right mark: 1000 pixels without zoom use
    // indices 0 to 1001, so the width must be at least 1002. With zoom, one more pixel's width is
    // required.
    const int width = static_cast<int>(Image->bitmap1.size());
    const bool fits = variant.zoom
                          ? width > static_cast<int>(std::trunc(LineWidth * ZoomH + 1 + ZoomH))
                          : width > LineWidth + 1;
    if (!fits)
        ReportFitError(std::string(" Error in ") + variant.name + "(),xmax>Form_Image->bitmap1->Width");
    return fits;
}

// Converts one pixel to a grey level from 0 to 249. For the self-adjusting conversions it also
// records the line's extremes, which UpdateFollowers uses up afterwards, so it has to see each
// source pixel of the line.
int TViewLine::Level(const Variant& variant, int value)
{
    // A factor of 0 would divide by zero; it means no extension.
    double extended = static_cast<double>(Settings->ExtendedRangeControlImage);
    if (extended == 0.0) extended = 1.0;
    long long level = 0;
    switch (variant.conversion) {
    case Conversion::Manual: {
        double scale = Settings->Range / 249.0;
        // Keeps a zero, tiny or negative Range from dividing by zero or turning the picture round:
        // a Range of 2 gives 0.008, which becomes 0.1.
        if (scale < 0.01) scale = 0.1;
        level = static_cast<long long>(std::trunc((value - Settings->BackGround) / scale));
        break;
    }
    case Conversion::Fixed:
        // UpdateFollowers leaves this conversion alone, so the window stays as Init set it. With
        // background 600 and range 600, a value of 900 gives 300 / 2.41, level 124.
        level = static_cast<long long>(std::trunc((value - FixedBackground) / Scale));
        if (extended != 1.0) level = static_cast<long long>(std::trunc(level / extended));
        break;
    case Conversion::Scaled:
        level = static_cast<long long>(std::trunc((value - Background) / Scale));
        if (extended != 1.0) level = static_cast<long long>(std::trunc(level / extended));
        LineMin = std::min(LineMin, value);
        LineMax = std::max(LineMax, value);
        break;
    case Conversion::Offset:
        // One grey level per count above the background: 800 over a background of 600 gives 200,
        // or 100 with an extension of 2. There is no range to follow, so only the minimum is
        // recorded.
        level = value - Background;
        if (extended != 1.0) level = static_cast<long long>(std::trunc(level / extended));
        LineMin = std::min(LineMin, value);
        break;
    case Conversion::Histogram:
        level = AutoContrast->GetValue(static_cast<std::uint16_t>(value));
        break;
    }
    // Limiting comes before inverting, so the negative picture stays within 0 to 249 as well.
    level = std::clamp<long long>(level, 0, kMaxLevel);
    if (Settings->ViewControlImageNegative > 0) level = kMaxLevel - level;
    return static_cast<int>(level);
}

// Takes the finished line's extremes into the running background and range. They act from the next
// line on, since this line's pixels are already converted.
void TViewLine::UpdateFollowers(const Variant& v)
{
    const bool scaled = v.conversion == Conversion::Scaled;
    if (v.conversion != Conversion::Scaled && v.conversion != Conversion::Offset) return;
    // The tracker rises by a fraction but never jumps: with p = 4, tracker 0 and a line minimum of
    // 700 it becomes 140. If r is 5, a Background of 600 then moves to (5 * 600 + 140) / 6 = 523.
    if (BackgroundTracker < LineMin)
        BackgroundTracker = static_cast<int>((static_cast<long long>(v.p) * BackgroundTracker + LineMin) / (v.p + 1));
    if (scaled && PeakTracker > LineMax)
        PeakTracker = static_cast<int>((static_cast<long long>(v.q) * PeakTracker + LineMax) / (v.q + 1));
    // Must be reset after the trackers have used them, or one dark or bright line would count for
    // the rest of the image.
    LineMin = kNoMinimum;
    if (scaled) LineMax = 0;
    // The cap of 40000 leaves at least 25500 counts below the 65500 limit applied to the range
    // further down.
    Background = static_cast<int>(
        std::min<long long>((static_cast<long long>(v.r) * Background + BackgroundTracker) / (v.r + 1), 40000));
    if (scaled) {
        long long range = static_cast<long long>(PeakTracker - Background) * v.m;
        range = std::min<long long>(range, v.R);
        range = std::min<long long>(range, 65500 - Background);
        AutoRange = static_cast<double>(range);
        // The peak tracker can fall below the background and make the range negative; the floor of
        // 0.5 keeps Level's divisor positive.
        Scale = std::max(AutoRange / 249.0, 0.5);
    }
    // Both trackers drift outwards a little per line. Without this the background could not follow
    // a darkening picture, nor the range a brightening one.
    BackgroundTracker -= 1;
    if (scaled) PeakTracker += 100;
}

void TViewLine::PutLine(int y0, int rows, bool onWindow)
{
    for (int k = 0; k < rows; ++k) Image->DrawLine(y0 + k + kButtonBar, onWindow);
}

void TViewLine::Draw(const Variant& v, const std::uint16_t* LineData, std::int32_t count)
{
    // Stored even for a line that is then not drawn, because DrawSeparatorAt places its line by
    // it.
    CurrentRow = count;
    if (v.noWrap && CurrentRow >= DisplayRows) return;
    if (!Fits(v)) return;

    std::uint8_t* row = Image->bitmap1.data();
    const int width = static_cast<int>(Image->bitmap1.size());
    // The histogram takes in the line before its pixels are converted, unlike the followers, which
    // are updated afterwards.
    if (v.conversion == Conversion::Histogram)
        AutoContrast->AddLine(LineData, static_cast<unsigned>(LineWidth));

    if (!v.zoom) {
        for (int i = 0; i < LineWidth; ++i) row[i + 1] = static_cast<std::uint8_t>(Level(v, LineData[i]));
    } else {
        for (int i = 0; i < LineWidth; ++i) {
            const auto level = static_cast<std::uint8_t>(Level(v, LineData[i]));
            // Fractional zooms make neighbours share a column, and the later pixel wins. At 1.5,
            // pixel 0 fills columns 1 and 2 and pixel 1 fills 2 and 3; at 0.5, pixels 0 and 1 both
            // land in column 1.
            for (int k = 0; k < ZoomH; ++k) {
                const int x = static_cast<int>(std::trunc(i * ZoomH + 1 + k));
                if (x >= width) {
                    ReportFitError(std::string("Error 1 in ") + v.name + " ");
                    return;
                }
                row[x] = level;
            }
        }
    }
    UpdateFollowers(v);

    // Gives successive images of a series different edge colours, repeating after five: with 7
    // images taken the offset is 2 and the marker index 252. Index 255 is never reached.
    MarkerOffset = v.seriesMarks ? Settings->AutoGrabNumberOfImagesAreTaken % 5 : 0;
    const auto marker = static_cast<std::uint8_t>(kMarkerIndex - MarkerOffset);
    const int right = v.zoom ? static_cast<int>(std::trunc(LineWidth * ZoomH + 1)) : LineWidth + 1;
    if (right >= width) {
        ReportFitError(std::string("Error 2 in ") + v.name + " ");
        return;
    }
    row[0] = marker;
    row[right] = marker;

    // Series images show on the window only when they are single images;
    // the backing image always receives them.
    const bool onWindow = !v.seriesMarks || Settings->AutoGrabNumberOfImages == 1;
    if (!v.zoom) {
        const int y0 = Modulo(CurrentRow, DisplayRows);
        PutLine(y0, 1, onWindow);
        // The line itself lies at y0 + 21, so the cursor stands two rows below it. Near the bottom
        // it is not moved and stays where it was.
        if (v.cursor && y0 + 3 < DisplayRows) Image->DrawCursor(y0 + 23);
    } else {
        const int y0 = Modulo(static_cast<long long>(std::trunc(CurrentRow * ZoomV)), DisplayRows);
        // Counts ZoomV rounded up: 1.5 gives 2 rows, 0.5 gives 1. The next line may start on the
        // last of these rows and overwrite it.
        int rows = 0;
        while (rows < ZoomV) ++rows;
        PutLine(y0, rows, onWindow);
        const int cursorY = static_cast<int>(std::trunc(y0 + 24 + ZoomV));
        if (v.cursor && cursorY < DisplayRows) Image->DrawCursor(cursorY);
    }
}

void TViewLine::ViewControlImage()
{
    if (LineData == nullptr || LineCounter == nullptr || Image == nullptr) return;
    if (!platform::OnMainThread()) {
        // A line read on the image's read-out thread is drawn by the
        // windows' thread from a copy: the read-out goes on with the next
        // line at once.
        std::vector<std::uint16_t> line(LineData, LineData + std::clamp(LineWidth, 0, kLineDataPixels));
        // Read together with the copy, as the counter may have moved on by the time the windows'
        // thread draws, and the line would land on the wrong row.
        const std::int32_t count = *LineCounter;
        // The call holds a plain pointer to this object, which must therefore outlive the calls
        // still queued.
        platform::PostToMain([this, line = std::move(line), count] { Draw(CurrentVariant(), line.data(), count); });
        return;
    }
    Draw(CurrentVariant(), LineData, LineCounter->load());
}

void TViewLine::DrawSeparatorLine()
{
    DrawSeparatorLine(kMarkerIndex);
}

void TViewLine::DrawSeparatorLine(std::uint8_t index)
{
    if (LineData == nullptr || LineCounter == nullptr || Image == nullptr) return;
    const std::int32_t count = *LineCounter;
    if (!platform::OnMainThread()) {
        platform::PostToMain([this, index, count] { DrawSeparatorAt(index, count); });
        return;
    }
    DrawSeparatorAt(index, count);
}

void TViewLine::DrawSeparatorAt(std::uint8_t index, std::int32_t count)
{
    auto& row = Image->bitmap1;
    // Overwrites the shared line bitmap from pixel 0; what lies beyond the end keeps the previous
    // line's contents.
    const int end = std::min(static_cast<int>(std::trunc(LineWidth * ZoomH - 1)), static_cast<int>(row.size()));
    for (int x = 0; x < end; ++x) row[static_cast<std::size_t>(x)] = index;
    // Before the first line the separator goes into row 20, directly above the picture's first row
    // 21. Later it covers the row of the last line handed to Draw, so count only tells these two
    // cases apart.
    const int y = count == 0
                      ? 20
                      : Modulo(static_cast<long long>(std::trunc(CurrentRow * ZoomV)), DisplayRows) + kButtonBar;
    Image->DrawLine(y, true);
}
