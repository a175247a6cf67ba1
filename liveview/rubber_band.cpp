/*
 * Follows a mouse drag from Begin through Track to Erase, and toggles rectangles on a canvas that
 * holds those standing. Previous must stay equal to the rectangle last stroked, since only the
 * same rectangle removes it.
 */
#include "liveview/rubber_band.h"

#include <algorithm>

TMyFRect ControlImageFRect;

void TFRectCanvas::Stroke(const TFRect& rect)
{
    const auto found = std::find(Shown.begin(), Shown.end(), rect);
    if (found != Shown.end())
        Shown.erase(found);
    else
        Shown.push_back(rect);
    if (Invalidate) Invalidate();
}

void TMyFRect::Reset()
{
    Current = Previous = TFRect{};
    Tracking = Drawn = 0;
    Error = 0;
}

void TMyFRect::Stroke(const TFRect& rect)
{
    if (Canvas == nullptr) {
        Error = 1;
        return;
    }
    Canvas->Stroke(rect);
}

void TMyFRect::Begin(int button, std::int32_t x, std::int32_t y)
{
    if (button != LeftButton) return;
    if (Drawn) Erase();
    Tracking = 1;
    Current = Previous = TFRect{x, y, x, y};
}

void TMyFRect::Track(std::int32_t x, std::int32_t y)
{
    if (!Tracking) return;
    if (Drawn) Stroke(Previous);
    Current.Right = x;
    Current.Bottom = y;
    Stroke(Current);
    Drawn = 1;
    Previous = Current;
}

// Current is kept, so the band's position and size can still be read after it has gone from the
// canvas.
void TMyFRect::Erase()
{
    Tracking = 0;
    if (!Drawn) return;
    Error = 0;
    Stroke(Previous);
    Drawn = 0;
}
