#pragma once
// TMyFRect: the rubber-band rectangle dragged with the mouse on the focus
// picture. Its strokes behave as a focus-rectangle (XOR) pen does: stroking
// a rectangle that stands on the canvas removes it, stroking it again puts
// it back. A window cannot paint with such a pen, so the canvas keeps the
// rectangles that stand as state and the window draws them in its paint
// step.
//
// The rectangle is not normalised: dragged leftward or upward its width or
// height is negative, as it was dragged.

#include <cstdint>
#include <functional>
#include <vector>

struct TFRect {
    std::int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TFRect&) const = default;
};

// What the rubber band strokes on: the rectangles that stand.
struct TFRectCanvas {
    std::vector<TFRect> Shown;
    // Asks the window to repaint (may be empty).
    std::function<void()> Invalidate;
    // An XOR stroke: the rectangle goes when it stands, else it comes.
    void Stroke(const TFRect& rect);
};

class TMyFRect {
public:
    static constexpr int LeftButton = 1;

    void Reset();
    void SetCanvas(TFRectCanvas* canvas) { Canvas = canvas; }
    TFRectCanvas* GetCanvas() const { return Canvas; }

    void Begin(int button, std::int32_t x, std::int32_t y);
    void Track(std::int32_t x, std::int32_t y);
    void EndTracking() { Tracking = 0; }
    void Erase();

    std::int32_t GetLeft() const { return Current.Left; }
    std::int32_t GetTop() const { return Current.Top; }
    std::int32_t GetWidth() const { return Current.Right - Current.Left; }
    std::int32_t GetHeight() const { return Current.Bottom - Current.Top; }

    std::uint8_t Error = 0;
    TFRect Current;
    TFRect Previous;
    std::int32_t Tracking = 0;
    std::int32_t Drawn = 0;
    std::int32_t PenWidth = 4;

private:
    void Stroke(const TFRect& rect);
    TFRectCanvas* Canvas = nullptr;
};

// The rubber band of the control-image window (exists for the whole run).
extern TMyFRect ControlImageFRect;
