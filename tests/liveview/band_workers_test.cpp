// The focus frame's per-pixel passes shared out in bands of rows: every
// band runs once, and a frame cut into bands (sizes that do not divide
// evenly, more bands than rows, a peak in several bands) gives the levels,
// the palette picture, the stretched canvas and the painted colours that
// one band gives.

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QRegion>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "liveview/band_workers.h"
#include "liveview/control_image_window.h"
#include "liveview/focus_image.h"
#include "liveview/view_line.h"

namespace {

void EnsureApplication()
{
    static int argc = 1;
    static char name[] = "band_workers_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

// Cuts the program's work as a test asks while it lives, then as before.
struct Shape {
    Shape(int bands, long long least) { BandWorkers::Shared().SetShape(bands, least); }
    ~Shape() { BandWorkers::Shared().SetShape(0, BandWorkers::kLeastBandPixels); }
};

TEST(BandWorkers, EveryBandRunsOnceOnWhateverThreadsThereAre)
{
    for (int threads : {0, 1, 3})
        for (int bands : {1, 2, 3, 4, 5, 9}) {
            BandWorkers workers(threads);
            // Wakes asked ahead from another thread meanwhile, as a frame's
            // read on the read-out thread asks them.
            std::atomic<bool> running{true};
            std::thread reader([&] {
                while (running.load()) {
                    workers.Expect();
                    std::this_thread::yield();
                }
            });
            // Runs back to back: a thread late for one run must neither miss
            // the next nor work one twice.
            for (int run = 0; run < 200; ++run) {
                std::vector<std::atomic<int>> done(static_cast<std::size_t>(bands));
                workers.Run(bands, [&done](int band) { done[static_cast<std::size_t>(band)].fetch_add(1); });
                for (int band = 0; band < bands; ++band)
                    ASSERT_EQ(done[static_cast<std::size_t>(band)].load(), 1)
                        << threads << " threads, " << bands << " bands, run " << run << ", band " << band;
            }
            running.store(false);
            reader.join();
        }
}

TEST(BandWorkers, BandsCoverEveryRowOnceAndSmallWorkStaysWhole)
{
    for (int rows : {0, 1, 3, 7, 510, 1021})
        for (int bands : {1, 2, 3, 4, 7}) {
            int next = 0;
            for (int band = 0; band < bands; ++band) {
                int first = 0, end = 0;
                BandRows(rows, bands, band, first, end);
                EXPECT_EQ(first, next) << rows << " rows, " << bands << " bands";
                EXPECT_LE(first, end);
                next = end;
            }
            EXPECT_EQ(next, rows);
        }
    BandWorkers workers(3);
    workers.SetShape(0, 1000);
    EXPECT_EQ(workers.Bands(999), 1);
    EXPECT_EQ(workers.Bands(2500), 2);
    EXPECT_EQ(workers.Bands(1'000'000), 4);
    workers.SetShape(7, 1);
    EXPECT_EQ(workers.Bands(1'000'000), 7);
}

// A frame with a sky, noise, a star, a saturated patch and the frame's
// maximum in several places far apart (the first must win).
void FillFrame(TMyImage& image, int w, int h, unsigned seed, std::uint16_t top)
{
    image.SetSize(w, h);
    std::uint16_t* p = image.Data();
    unsigned state = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            int v = 900 + static_cast<int>((state >> 16) % 200);
            const int dx = x - w / 3, dy = y - h / 2;
            if (dx * dx + dy * dy < 16) v += 20000 / (1 + dx * dx + dy * dy);
            if (y > h * 2 / 3 && x > w - 4) v = top - 1;
            p[static_cast<std::size_t>(y) * w + x] = static_cast<std::uint16_t>(std::min(v, top - 1));
        }
    // The maximum at the end of a late row, then earlier in an early one.
    p[static_cast<std::size_t>(h - 1) * w + (w - 1)] = top;
    p[static_cast<std::size_t>(h * 3 / 4) * w] = top;
    p[static_cast<std::size_t>(h / 5) * w + w / 2] = top;
}

struct Drawn {
    std::int32_t PeakValue, PeakX, PeakY, LowLevel, HighLevel;
    std::vector<std::uint8_t> palette, canvas1, canvas2;
};

// Two frames drawn one after the other into two canvases (the second with
// a lower peak: what the first counted must not linger).
std::vector<Drawn> DrawFrames(int w, int h, int x, int y, long double zoom, int bands)
{
    Shape shape(bands, 1);
    TMyImage image;
    image.MarkPeak = 1;
    image.SetMarkColumns(1);
    image.SetMarkStart(w / 4);
    image.SetMarkLength(w / 3);
    image.SetLineSpacing(5);
    image.LightPerCent = 0.5L;
    TControlImage canvas1, canvas2;
    canvas1.SetImageSize(static_cast<int>(w * zoom) + 7, static_cast<int>(h * zoom) + 5);
    canvas2.SetImageSize(static_cast<int>(w * zoom) / 2 + 3, static_cast<int>(h * zoom) / 2 + 1);
    std::vector<Drawn> drawn;
    for (const auto& [seed, top] : {std::pair{7u, std::uint16_t{65535}}, std::pair{11u, std::uint16_t{5000}}}) {
        FillFrame(image, w, h, seed, top);
        image.Draw(x, y, &canvas1, &canvas2, zoom, zoom);
        drawn.push_back({image.PeakValue, image.PeakX, image.PeakY, image.LowLevel, image.HighLevel,
                         image.PaletteBitmap, canvas1.ImageBitmap, canvas2.ImageBitmap});
    }
    return drawn;
}

TEST(BandWorkers, AFrameCutIntoBandsDrawsAsOneBandDoes)
{
    struct Case {
        int w, h, x, y;
        long double zoom;
    };
    const Case cases[] = {
        {765, 510, 0, 20, 1.0L}, {101, 37, 0, 0, 2.0L}, {53, 13, 3, 1, 4.0L},
        {33, 7, -5, -2, 2.5L},   {17, 3, 0, 0, 1.0L},   {40, 29, 2, 0, 0.5L},
    };
    for (const Case& c : cases) {
        const std::vector<Drawn> one = DrawFrames(c.w, c.h, c.x, c.y, c.zoom, 1);
        for (int bands : {2, 3, 4, 7}) {
            const std::vector<Drawn> many = DrawFrames(c.w, c.h, c.x, c.y, c.zoom, bands);
            for (std::size_t frame = 0; frame < one.size(); ++frame) {
                const Drawn& a = one[frame];
                const Drawn& b = many[frame];
                const std::string where = std::to_string(c.w) + " x " + std::to_string(c.h) + ", zoom " +
                                          std::to_string(double(c.zoom)) + ", " + std::to_string(bands) +
                                          " bands, frame " + std::to_string(frame);
                EXPECT_EQ(b.PeakValue, a.PeakValue) << where;
                EXPECT_EQ(b.PeakX, a.PeakX) << where;
                EXPECT_EQ(b.PeakY, a.PeakY) << where;
                EXPECT_EQ(b.LowLevel, a.LowLevel) << where;
                EXPECT_EQ(b.HighLevel, a.HighLevel) << where;
                EXPECT_TRUE(b.palette == a.palette) << where;
                EXPECT_TRUE(b.canvas1 == a.canvas1) << where;
                EXPECT_TRUE(b.canvas2 == a.canvas2) << where;
            }
        }
        // The first maximum of the frame, row after row.
        EXPECT_EQ(one[0].PeakValue, 65535);
        EXPECT_EQ(one[0].PeakY, c.h / 5);
        EXPECT_EQ(one[0].PeakX, c.w / 2);
    }
}

// The window's colours of its backing image rendered into `target` at
// `offset`, the rows of `source` (window coordinates) only.
QImage Rendered(TForm_Image& form, QImage::Format format, QPoint offset, const QRegion& source, int bands)
{
    Shape shape(bands, 1);
    QImage target(form.width() + 11, form.height() + 9, format);
    target.fill(Qt::black);
    form.render(&target, offset, source, QWidget::DrawWindowBackground);
    return target.convertToFormat(QImage::Format_RGB32);
}

TEST(BandWorkers, APaintCutIntoBandsShowsTheColoursOneBandShows)
{
    EnsureApplication();
    TForm_Image form;
    constexpr int kWidth = 301, kHeight = 203;
    form.SizeImageBitmap(kWidth, kHeight);
    form.resize(kWidth, kHeight);
    TControlImage& canvas = form.Image();
    // Rows repeated in threes (a zoomed frame), rows that differ from the
    // one above at one end, mark colours among greys.
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            int index = (y / 3 * 11 + x) % 250;
            if (y % 7 == 4 && x == kWidth - 1) index = 255;
            if (y % 9 == 2 && x % 37 == 5) index = 250 + x % 6;
            canvas.ImageBitmap[static_cast<std::size_t>(y) * kWidth + x] = static_cast<std::uint8_t>(index);
        }
    const QRegion source = QRegion(0, 25, kWidth, kHeight - 25) - QRegion(40, 60, 30, 50);
    const QPoint offset(3, 5);
    // The 32-bit pictures take the colours in place, the 16-bit one through
    // the window's own picture; all show the palette's colours.
    for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied,
                                  QImage::Format_ARGB32, QImage::Format_RGB888}) {
        const QImage one = Rendered(form, format, offset, source, 1);
        // Word for word, the alpha byte too.
        for (int bands : {2, 3, 4, 7}) {
            const QImage many = Rendered(form, format, offset, source, bands);
            for (int y = 0; y < one.height(); ++y)
                ASSERT_EQ(std::memcmp(many.constScanLine(y), one.constScanLine(y), 4 * static_cast<std::size_t>(one.width())), 0)
                    << format << ", " << bands << " bands, row " << y;
        }
        const QRect bounds = source.boundingRect();
        for (int y = 0; y < one.height(); ++y)
            for (int x = 0; x < one.width(); ++x) {
                const QPoint at = QPoint(x, y) - offset + bounds.topLeft();
                const QRgb expected = source.contains(at) ? ControlImagePalette()[canvas.Pixel(at.x(), at.y())]
                                                          : qRgb(0, 0, 0);
                ASSERT_EQ(one.pixel(x, y) | 0xFF000000u, expected | 0xFF000000u)
                    << format << " at " << x << ", " << y;
            }
    }
}

} // namespace
