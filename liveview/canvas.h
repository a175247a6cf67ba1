#pragma once
// What the focus window's drawing classes draw on, and the list the
// spline's diagnostics print into: small interfaces, so the digits, bars and
// spline run without a display (tests record the rectangles) and the window
// fills a QImage it paints (liveview/canvas_qt.h).
//
// Colours are the program's colour values: 0x00BBGGRR for a plain colour,
// the framework's system colour codes (0xFF0000nn) for the desktop's
// colours; kClBtnFace is the button face. The settings file of the focus
// window keeps these values as they are.

#include <cstdint>
#include <string>

using TColor = std::int32_t;

constexpr TColor kClBlack = 0x00000000;
constexpr TColor kClWhite = 0x00FFFFFF;
constexpr TColor kClRed = 0x000000FF;
constexpr TColor kClGreen = 0x00008000;
constexpr TColor kClBlue = 0x00FF0000;
// The system colour of button faces (COLOR_BTNFACE with the system flag).
constexpr TColor kClBtnFace = static_cast<TColor>(0xFF00000Fu);

// A rectangle as the program writes it: Right and Bottom lie just outside.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;
    bool operator==(const TRect&) const = default;
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

class TCanvas {
public:
    virtual ~TCanvas() = default;
    // Fills the rectangle (Right and Bottom excluded) with the colour.
    virtual void FillRect(const TRect& rect, TColor color) = 0;
    // The outline of a rectangle in the pen colour (the spline's plot).
    virtual void FrameRect(const TRect& rect, TColor pen) { (void)rect, (void)pen; }
    virtual void SetPixel(int x, int y, TColor color) { (void)x, (void)y, (void)color; }
};

// A list box's items, as far as the diagnostics use them.
class TTraceList {
public:
    virtual ~TTraceList() = default;
    virtual void Add(const std::string& line) = 0;
};

// The control whose height the spline's plot uses.
class TSizeControl {
public:
    virtual ~TSizeControl() = default;
    virtual int Height() const = 0;
};
