/*
 * Draws into an in-memory image, with a painter open only during a call, so no painter is active
 * when Resize swaps the image for another.
 */
#include "liveview/canvas_qt.h"

#include <QApplication>
#include <QPainter>
#include <QPalette>

QColor ToQColor(TColor color)
{
    const auto v = static_cast<std::uint32_t>(color);
    // Any non-zero top byte gives the button colour, whichever system code the low byte holds.
    if ((v & 0xFF000000u) != 0) return QApplication::palette().color(QPalette::Button);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

TColor FromQColor(const QColor& color)
{
    // Alpha is dropped and red takes the lowest byte, so pure blue becomes 0x00FF0000.
    return static_cast<TColor>(std::uint32_t(color.red()) | (std::uint32_t(color.green()) << 8) |
                               (std::uint32_t(color.blue()) << 16));
}

void TImageCanvas::FillRect(const TRect& rect, TColor color)
{
    // Right and Bottom lie outside; an empty or inverted rectangle fills nothing.
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    QPainter painter(&image_);
    // A QRect made from two points includes both, hence the minus one: Left 2 and Right 5 fill
    // columns 2 to 4.
    painter.fillRect(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)), ToQColor(color));
}

void TImageCanvas::FrameRect(const TRect& rect, TColor pen)
{
    if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) return;
    QPainter painter(&image_);
    painter.setPen(ToQColor(pen));
    painter.drawRect(QRect(QPoint(rect.Left, rect.Top), QPoint(rect.Right - 1, rect.Bottom - 1)));
}

void TImageCanvas::SetPixel(int x, int y, TColor color)
{
    if (image_.valid(x, y)) image_.setPixelColor(x, y, ToQColor(color));
}

void TImageCanvas::Resize(int width, int height, TColor fill)
{
    // A zero size would make a null image, which no painter can open.
    width = std::max(width, 1);
    height = std::max(height, 1);
    if (width == image_.width() && height == image_.height()) return;
    QImage next(width, height, QImage::Format_RGB32);
    next.fill(ToQColor(fill));
    {
        // The inner scope ends the painter before its image is moved from.
        QPainter painter(&next);
        painter.drawImage(0, 0, image_);
    }
    image_ = std::move(next);
}
