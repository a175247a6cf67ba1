/*
 * Points the sub-frame's drawing hooks at the control-image window and writes status text straight
 * into that window's byte-per-pixel picture. The hooks keep bare pointers and references to the
 * window, so they must be cleared before it is destroyed.
 */
#include "liveview/guide_display_qt.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <algorithm>

#include "liveview/control_image_window.h"
#include "liveview/sub_frame_g.h"
#include "liveview/view_line.h"

namespace {

// Text is written light grey on black, as on the window's canvas.
constexpr std::uint8_t kTextIndex = 249;
constexpr std::uint8_t kBackIndex = 0;

void WriteText(TControlImage& image, const std::string& text, int x, int y)
{
    if (image.ImageWidth <= 0 || image.ImageHeight <= 0 || text.empty())
        return;
    QFont font;
    font.setPixelSize(12);
    font.setStyleStrategy(QFont::NoAntialias);
    const QString shown = QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    const QFontMetrics metrics(font);
    const int w = std::max(1, metrics.horizontalAdvance(shown));
    const int h = std::max(1, metrics.height());
    QImage glyphs(w, h, QImage::Format_RGB32);
    glyphs.fill(Qt::black);
    {
        // The inner scope ends the painter before the glyph pixels are read.
        QPainter painter(&glyphs);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(0, metrics.ascent(), shown);
    }
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    const int x1 = std::min(x + w, image.ImageWidth), y1 = std::min(y + h, image.ImageHeight);
    for (int row = y0; row < y1; ++row) {
        const auto* src = reinterpret_cast<const QRgb*>(glyphs.constScanLine(row - y));
        std::uint8_t* dst = &image.ImageBitmap[size_t(row) * size_t(image.ImageWidth)];
        // Background pixels are written too, so a new text wipes what lay under its own box.
        for (int col = x0; col < x1; ++col)
            dst[col] = qGreen(src[col - x]) > 127 ? kTextIndex : kBackIndex;
    }
    if (y1 > y0 && image.Invalidate)
        image.Invalidate(y0, y1 - y0);
}

} // namespace

void ConnectGuideDisplay(TSubFrameG& frame, TForm_Image& window)
{
    TControlImage* image = &window.Image();
    frame.ControlImage = image;
    frame.ShowControlWindow = [&window] {
        // A visible window is left alone, because showNormal would also undo a maximised state.
        if (!window.isVisible() || window.isMinimized())
            window.showNormal();
    };
    frame.DrawText = [image](const std::string& text, int x, int y) { WriteText(*image, text, x, y); };
}

void DisconnectGuideDisplay(TSubFrameG& frame)
{
    frame.ControlImage = nullptr;
    frame.ShowControlWindow = nullptr;
    frame.DrawText = nullptr;
}
