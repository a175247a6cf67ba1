#pragma once
// The focus window's picture: a TCanvas that fills rectangles of a QImage
// the window paints in its paintEvent, so a covered window shows again
// what was drawn. Colours convert at this boundary: 0x00BBGGRR values as
// they are, the system colour codes from the application's palette (the
// button face its button colour).

#include <QColor>
#include <QImage>

#include "liveview/canvas.h"

QColor ToQColor(TColor color);
// The program's colour value of a chosen colour (always a plain colour).
TColor FromQColor(const QColor& color);

class TImageCanvas final : public TCanvas {
public:
    TImageCanvas() { image_.fill(Qt::white); }
    void FillRect(const TRect& rect, TColor color) override;
    void FrameRect(const TRect& rect, TColor pen) override;
    void SetPixel(int x, int y, TColor color) override;

    // Gives the picture a new size; what was drawn stays in the part both
    // sizes share, the rest is `fill`.
    void Resize(int width, int height, TColor fill);
    const QImage& Image() const { return image_; }

private:
    QImage image_{1, 1, QImage::Format_RGB32};
};
