/*
 * Paints a seven-digit number display and a row of level bars as filled rectangles on a canvas.
 * The group classes TSeg7s and TProfiles own their single digits and bars and hand each change of
 * place, size, colour or canvas on to them. SetDigit, SetValue and ShowNumber compare with what
 * was last shown and paint only on a change, so the remembered value must match the picture.
 * Colour and canvas setters only store, and without a canvas nothing is painted.
 */
#include "liveview/seven_segment.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

int AbsInt(int x) { return x < 0 ? -x : x; }

namespace {

// The digit of trunc(w) mod 10 (w not negative, any size).
int DigitOf(double w) { return static_cast<int>(std::fmod(std::trunc(w), 10.0)); }

} // namespace

// ---- TSeg7 -----------------------------------------------------------------------

const int TSeg7::kSegmentTable[10][7] = {
    {1, 1, 1, 1, 1, 1, 0}, {0, 1, 1, 0, 0, 0, 0}, {1, 1, 0, 1, 1, 0, 1}, {1, 1, 1, 1, 0, 0, 1},
    {0, 1, 1, 0, 0, 1, 1}, {1, 0, 1, 1, 0, 1, 1}, {0, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 0, 0},
    {1, 1, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 0, 1, 1},
};

TSeg7::TSeg7(TCanvas* canvas) : TSeg7(canvas, 10, 10, 10) {}

TSeg7::TSeg7(TCanvas* canvas, int size, int left, int top) : Size_(size), Left_(left), Top_(top), Canvas_(canvas)
{
    ComputeCells();
    Fill(DigitCell_, BackgroundColor_);
}

// The order of the segments is that of the columns of kSegmentTable: top, upper right, lower
// right, bottom, lower left, upper left, middle. Size 10 at (10, 10) gives a digit cell from 10 to
// 50 across and 10 to 100 down; the dot lies below and to the left of it, 0 to 10 across and 100
// to 120 down.
void TSeg7::ComputeCells()
{
    const int s = Size_, x = Left_, y = Top_;
    Segments_[0] = Rect(x, y, x + 4 * s, y + s);
    Segments_[1] = Rect(x + 3 * s, y, x + 4 * s, y + 5 * s);
    Segments_[2] = Rect(x + 3 * s, y + 4 * s, x + 4 * s, y + 9 * s);
    Segments_[3] = Rect(x, y + 8 * s, x + 4 * s, y + 9 * s);
    Segments_[4] = Rect(x, y + 4 * s, x + s, y + 9 * s);
    Segments_[5] = Rect(x, y, x + s, y + 5 * s);
    Segments_[6] = Rect(x, y + 4 * s, x + 4 * s, y + 5 * s);
    DigitCell_ = Rect(x, y, x + 4 * s, y + 9 * s);
    DotCell_ = Rect(x - s, y + 9 * s, x, y + 11 * s);
}

void TSeg7::Fill(const TRect& rect, TColor color)
{
    if (Canvas_ != nullptr) Canvas_->FillRect(rect, color);
}

// Here -1 means an empty cell. Any other value shows the last digit without its sign: 12 gives 2
// and -3 gives 3.
void TSeg7::SetDigit(int d)
{
    if (d == Current_) return;
    if (d == -1) {
        Current_ = -1;
        Fill(DigitCell_, BackgroundColor_);
        return;
    }
    Current_ = AbsInt(d % 10);
    // The whole cell is cleared first, as segments of the old digit would otherwise stay lit.
    Fill(DigitCell_, BackgroundColor_);
    for (int i = 0; i < 7; ++i)
        if (kSegmentTable[Current_][i] == 1) Fill(Segments_[static_cast<std::size_t>(i)], SegmentColor_);
}

// Only the rectangles are computed anew; what stands at the old place has to be erased by the
// caller, as TSeg7s does.
void TSeg7::SetSize(int s)
{
    Size_ = s;
    ComputeCells();
}

void TSeg7::SetLeft(int x)
{
    Left_ = x;
    ComputeCells();
}

void TSeg7::SetTop(int y)
{
    Top_ = y;
    ComputeCells();
}

void TSeg7::SetCurrent(int d) { Current_ = d; }
void TSeg7::SetBackgroundColor(TColor c) { BackgroundColor_ = c; }
void TSeg7::SetSegmentColor(TColor c) { SegmentColor_ = c; }
void TSeg7::SetFormColor(TColor c) { FormColor_ = c; }
void TSeg7::SetCanvas(TCanvas* canvas) { Canvas_ = canvas; }

// ---- TSeg7s ----------------------------------------------------------------------

TSeg7s::TSeg7s(TCanvas* canvas) : TSeg7(canvas, 10, 10, 10)
{
    const int s = Size_;
    Area_ = Rect(Left_, Top_, Left_ + 35 * s, Top_ + 11 * s);
    // The area is filled before the digits are made, since each digit paints its own cell on top
    // of it.
    Fill(Area_, FormColor_);
    for (int i = 0; i < 7; ++i) {
        // Digits are 4 sizes wide with a gap of one, so seven take up 35 sizes.
        auto digit = std::make_unique<TSeg7>(canvas, s, Left_ + 5 * s * i, Top_);
        digit->SetCurrent(Current_);
        digit->SetBackgroundColor(BackgroundColor_);
        digit->SetSegmentColor(SegmentColor_);
        Digits_[static_cast<std::size_t>(i)] = std::move(digit);
    }
}

// Repaints the whole display from the stored values after a change of place or size. The area is
// filled first, which also wipes out the digits and the dot, so both have to be painted again.
void TSeg7s::Layout()
{
    ComputeCells();
    const int s = Size_;
    Area_ = Rect(Left_, Top_, Left_ + 35 * s, Top_ + 11 * s);
    Fill(Area_, FormColor_);
    for (int i = 0; i < 7; ++i) {
        TSeg7& digit = Digit(i);
        digit.SetSize(s);
        digit.SetLeft(Left_ + 5 * s * i);
        digit.SetTop(Top_);
        // The digit is drawn again at its new place.
        const int shown = digit.Current();
        // SetDigit ignores a value that is already current, so -2, which is no digit, is put in to
        // force the painting. A digit that held a value below -1 is not painted.
        digit.SetCurrent(-2);
        if (shown >= -1) digit.SetDigit(shown);
    }
    // The dot of digit 5 lies in the gap after digit 4, between the whole part and the two
    // decimals. It stays dark when the display was blanked.
    Fill(Digit(5).DotCell(), blank_ ? BackgroundColor_ : SegmentColor_);
}

void TSeg7s::SetSize(int s)
{
    // The old area has to be erased before the size changes, because Layout replaces Area_.
    // SetLeft and SetTop keep the same order.
    Fill(Area_, FormColor_);
    Size_ = s;
    Layout();
}

void TSeg7s::SetLeft(int x)
{
    Fill(Area_, FormColor_);
    Left_ = x;
    Layout();
}

void TSeg7s::SetTop(int y)
{
    Fill(Area_, FormColor_);
    Top_ = y;
    Layout();
}

void TSeg7s::SetCurrent(int d)
{
    Current_ = d;
    for (auto& digit : Digits_) digit->SetCurrent(d);
}

// The digits on the canvas keep their old colour until their value changes or Layout paints them
// again.
void TSeg7s::SetBackgroundColor(TColor c)
{
    BackgroundColor_ = c;
    for (auto& digit : Digits_) digit->SetBackgroundColor(c);
}

void TSeg7s::SetSegmentColor(TColor c)
{
    SegmentColor_ = c;
    for (auto& digit : Digits_) digit->SetSegmentColor(c);
}

void TSeg7s::SetCanvas(TCanvas* canvas)
{
    Canvas_ = canvas;
    for (auto& digit : Digits_) digit->SetCanvas(canvas);
}

// The band below the digits in which the dot lies. All digits share one top, so any of them gives
// the same height.
TRect TSeg7s::GetStrip() const
{
    const TRect& dot = Digits_[1]->DotCell();
    return Rect(Area_.Left, dot.Top, Area_.Right, dot.Bottom);
}

void TSeg7s::Clear()
{
    for (int i = 0; i <= 5; ++i) Digit(i).SetDigit(-1);
}

void TSeg7s::Blank()
{
    for (int i = 0; i < 7; ++i) Digit(i).SetDigit(-1);
    Fill(Digit(5).DotCell(), BackgroundColor_);
    // Forgetting that a number was shown makes ShowNumber paint again even when the same value
    // comes next.
    shown_ = false;
    blank_ = true;
}

// Shows the amount without its sign, cut to two decimals: -12.345 appears as 12.34. Leading zeros
// are left empty, the ones place included, so 0.5 appears as .50.
void TSeg7s::ShowNumber(double v)
{
    // NaN and infinity are shown as 0; they could not be converted to a digit, and NaN would never
    // equal the stored value.
    if (!std::isfinite(v)) v = 0;
    if (shown_ && v == Value_) return;
    shown_ = true;
    blank_ = false;
    Value_ = v;
    // The small addition makes up for binary fractions just below their decimal value: 0.29 * 100
    // comes out slightly under 29 and would be cut to 28.
    const double w = std::fabs(v) + 0.000001;
    static const double kWeights[5] = {10000, 1000, 100, 10, 1};
    bool drawn = false;
    for (int i = 0; i < 5; ++i) {
        const int k = DigitOf(w / kWeights[i]);
        if (k != 0 || drawn) {
            Digit(i).SetDigit(k);
            drawn = true;
        } else {
            Digit(i).SetDigit(-1);
        }
    }
    Fill(Digit(5).DotCell(), SegmentColor_);
    Digit(5).SetDigit(DigitOf(w * 10));
    Digit(6).SetDigit(DigitOf(w * 100));
}

// ---- TProfile --------------------------------------------------------------------

TProfile::TProfile(TCanvas* canvas, int width, double scale, int left, int top, int maximum)
    : Width_(width), Scale_(scale), Left_(left), Top_(top), Current_(maximum), Max_(maximum), Canvas_(canvas)
{
    TProfile::ComputeRects();
    Fill(Area_, BackgroundColor_);
}

void TProfile::Fill(const TRect& rect, TColor color)
{
    if (Canvas_ != nullptr) Canvas_->FillRect(rect, color);
}

// The area reaches from Top_ down by Max_ * Scale_, the height of a full bar.
void TProfile::ComputeRects()
{
    Area_ = Bar_ = Rect(Left_, Top_, Left_ + Width_, static_cast<int>(std::trunc(Max_ * Scale_ + Top_)));
}

void TProfile::Erase() { Fill(Area_, FormColor_); }

void TProfile::SetValue(int a)
{
    if (a == Current_) return;
    // Changes under 0.2 percent of the maximum are skipped: with a maximum of 1000, a step of 1
    // paints nothing and a step of 2 does. The comparison is with the value last accepted, so a
    // slow drift still shows once it adds up.
    if (Max_ != 0 && std::abs(static_cast<double>(a) - Current_) / Max_ < 0.002) return;
    Current_ = a;
    if (a == -1) {
        Fill(Area_, BackgroundColor_);
        return;
    }
    // A value above the maximum is drawn, and remembered, as a full bar.
    a = std::min(a, Max_);
    Current_ = a;
    Fill(Area_, BackgroundColor_);
    // The bar stands on the lower edge. With maximum 100, scale 0.5 and top 10, the value 40 fills
    // from 60 * 0.5 + 10 = 40 down to 60.
    Bar_ = Rect(Left_, static_cast<int>(std::trunc((Max_ - a) * Scale_ + Top_)), Left_ + Width_,
                static_cast<int>(std::trunc(Max_ * Scale_ + Top_)));
    Fill(Bar_, BarColor_);
}

// Nothing is painted here. Erase works on the current area, so it has to be called before a move
// or resize if the old picture is to go.
void TProfile::SetWidth(int w)
{
    Width_ = w;
    ComputeRects();
}

void TProfile::SetScale(double s)
{
    Scale_ = s;
    ComputeRects();
}

void TProfile::SetLeft(int x)
{
    Left_ = x;
    ComputeRects();
}

void TProfile::SetTop(int y)
{
    Top_ = y;
    ComputeRects();
}

void TProfile::SetMax(int m) { Max_ = m; }
void TProfile::SetCurrent(int a) { Current_ = a; }
void TProfile::SetBackgroundColor(TColor c) { BackgroundColor_ = c; }
void TProfile::SetBarColor(TColor c) { BarColor_ = c; }
void TProfile::SetFormColor(TColor c) { FormColor_ = c; }
void TProfile::SetCanvas(TCanvas* canvas) { Canvas_ = canvas; }

// ---- TProfiles -------------------------------------------------------------------

TProfiles::TProfiles(TCanvas* canvas, int width, double scale, int left, int top, int maximum)
    : TProfile(canvas, width, scale, left, top, maximum)
{
    for (int i = 0; i < kBars; ++i)
        Bars_[static_cast<std::size_t>(i)] =
            std::make_unique<TProfile>(canvas, width, scale, left + i * (width + 1), top, maximum);
}

void TProfiles::Erase()
{
    for (auto& bar : Bars_) bar->Erase();
}

void TProfiles::SetValues(const int values[kBars])
{
    for (int i = 0; i < kBars; ++i) Bar(i).SetValue(values[i]);
}

// The distance between bars depends on their width, so each bar is also moved: at width 4 they
// start at Left_, Left_ + 5, Left_ + 10 and so on. The base call stores the width that a later
// SetLeft uses.
void TProfiles::SetWidth(int w)
{
    TProfile::SetWidth(w);
    for (int i = 0; i < kBars; ++i) {
        Bar(i).SetWidth(w);
        Bar(i).SetLeft(Left_ + i * (w + 1));
    }
}

void TProfiles::SetScale(double s)
{
    TProfile::SetScale(s);
    for (auto& bar : Bars_) bar->SetScale(s);
}

void TProfiles::SetLeft(int x)
{
    TProfile::SetLeft(x);
    for (int i = 0; i < kBars; ++i) Bar(i).SetLeft(x + i * (Width_ + 1));
}

void TProfiles::SetTop(int y)
{
    TProfile::SetTop(y);
    for (auto& bar : Bars_) bar->SetTop(y);
}

void TProfiles::SetMax(int m)
{
    TProfile::SetMax(m);
    TProfile::ComputeRects();
    for (auto& bar : Bars_) bar->SetMax(m);
}

void TProfiles::SetFormColor(TColor c)
{
    TProfile::SetFormColor(c);
    for (auto& bar : Bars_) bar->SetFormColor(c);
}

void TProfiles::SetBackgroundColor(TColor c)
{
    TProfile::SetBackgroundColor(c);
    for (auto& bar : Bars_) bar->SetBackgroundColor(c);
}

void TProfiles::SetBarColor(TColor c)
{
    TProfile::SetBarColor(c);
    for (auto& bar : Bars_) bar->SetBarColor(c);
}

// Each bar paints through its own canvas pointer, so a new canvas has to reach all of them.
void TProfiles::SetCanvas(TCanvas* canvas)
{
    TProfile::SetCanvas(canvas);
    for (auto& bar : Bars_) bar->SetCanvas(canvas);
}
