#pragma once
// The fast-focus window's displays: large seven-segment numbers (TSeg7 one
// digit with its decimal-point cell, TSeg7s a number of five digits before
// and two after the point) and a row of 20 vertical bars for the star's
// profile (TProfile one bar, TProfiles the row). They fill rectangles on a
// TCanvas and draw only what changed: an unchanged number or digit draws
// nothing, a bar ignores changes below 0.2 % of its maximum.
//
// TSeg7s and TProfiles hold the geometry and colours of the whole group in
// their base part and pass each setting on to their members.
//
// Sound forms kept here: a value that is not a number shows as 0 (the
// digit arithmetic has no meaning for it); a negative value shows the
// digits of its absolute value (so -1 is not taken for a blank digit); a
// bar with maximum 0 redraws on every change instead of dividing by it.

#include <array>
#include <memory>

#include "liveview/canvas.h"

// The absolute value (x < 0 gives -x).
int AbsInt(int x);

class TSeg7 {
public:
    explicit TSeg7(TCanvas* canvas);
    TSeg7(TCanvas* canvas, int size, int left, int top);
    virtual ~TSeg7() = default;
    TSeg7(const TSeg7&) = delete;
    TSeg7& operator=(const TSeg7&) = delete;

    // 0..9 lit from the table (the digit of d mod 10, its sign dropped), -1
    // blank; the digit shown now draws nothing.
    virtual void SetDigit(int d);
    virtual void SetSize(int s);
    virtual void SetLeft(int x);
    virtual void SetTop(int y);
    virtual void SetCurrent(int d);
    virtual void SetBackgroundColor(TColor c);
    virtual void SetSegmentColor(TColor c);
    virtual void SetFormColor(TColor c);
    virtual void SetCanvas(TCanvas* canvas);

    int Current() const { return Current_; }
    int Size() const { return Size_; }
    int Left() const { return Left_; }
    int Top() const { return Top_; }
    const TRect& DigitCell() const { return DigitCell_; }
    const TRect& DotCell() const { return DotCell_; }
    const TRect& Segment(int i) const { return Segments_[static_cast<std::size_t>(i)]; }
    TColor BackgroundColor() const { return BackgroundColor_; }
    TColor SegmentColor() const { return SegmentColor_; }
    TColor FormColor() const { return FormColor_; }

    // Which segments (0 top, 1 upper right, 2 lower right, 3 bottom, 4 lower
    // left, 5 upper left, 6 middle) each digit lights.
    static const int kSegmentTable[10][7];

protected:
    void ComputeCells();
    void Fill(const TRect& rect, TColor color);

    TRect DotCell_;
    int Size_ = 10;
    int Left_ = 10;
    int Top_ = 10;
    int Current_ = -2;
    TRect DigitCell_;
    std::array<TRect, 7> Segments_{};
    TColor BackgroundColor_ = kClWhite;
    TColor SegmentColor_ = kClBlack;
    TColor FormColor_ = kClBtnFace;
    TCanvas* Canvas_ = nullptr;
};

class TSeg7s : public TSeg7 {
public:
    explicit TSeg7s(TCanvas* canvas);
    ~TSeg7s() override = default;

    // Digits 0 to 5 blank; the hundredths and the dot stay.
    virtual void Clear();
    // Every digit and the dot blank: there is no value to show yet. The
    // next number is drawn whole, whatever it is.
    void Blank();
    void SetSize(int s) override;
    void SetLeft(int x) override;
    void SetTop(int y) override;
    void SetCurrent(int d) override;
    void SetBackgroundColor(TColor c) override;
    void SetSegmentColor(TColor c) override;
    void SetCanvas(TCanvas* canvas) override;
    virtual TRect GetArea() const { return Area_; }
    // The band below the digits (the focus window's level bar).
    virtual TRect GetStrip() const;

    void ShowNumber(double v);

    TSeg7& Digit(int i) { return *Digits_[static_cast<std::size_t>(i)]; }
    double Value() const { return Value_; }

private:
    void Layout();

    std::array<std::unique_ptr<TSeg7>, 7> Digits_;
    double Value_ = 0;
    bool shown_ = false;
    // Blanked (no value yet): a new layout leaves the dot unlit too.
    bool blank_ = false;
    TRect Area_;
};

class TProfile {
public:
    TProfile(TCanvas* canvas, int width, double scale, int left, int top, int maximum);
    virtual ~TProfile() = default;
    TProfile(const TProfile&) = delete;
    TProfile& operator=(const TProfile&) = delete;

    virtual void Erase();
    virtual void SetValue(int a);
    virtual void SetWidth(int w);
    virtual void SetScale(double s);
    virtual void SetLeft(int x);
    virtual void SetTop(int y);
    virtual void SetMax(int m);
    virtual void SetCurrent(int a);
    virtual void SetBackgroundColor(TColor c);
    virtual void SetBarColor(TColor c);
    virtual void SetFormColor(TColor c);
    virtual void SetCanvas(TCanvas* canvas);
    virtual void ComputeRects();

    int Width() const { return Width_; }
    double Scale() const { return Scale_; }
    int Left() const { return Left_; }
    int Top() const { return Top_; }
    int Current() const { return Current_; }
    int Max() const { return Max_; }
    const TRect& Area() const { return Area_; }
    const TRect& Bar() const { return Bar_; }

protected:
    void Fill(const TRect& rect, TColor color);

    int Width_;
    double Scale_;
    int Left_;
    int Top_;
    int Current_;
    TRect Area_;
    TRect Bar_;
    int Max_;
    TColor BackgroundColor_ = kClWhite;
    TColor BarColor_ = kClBlack;
    TColor FormColor_ = kClBtnFace;
    TCanvas* Canvas_;
};

class TProfiles : public TProfile {
public:
    static constexpr int kBars = 20;

    TProfiles(TCanvas* canvas, int width, double scale, int left, int top, int maximum);
    ~TProfiles() override = default;

    void Erase() override;
    virtual void SetValues(const int values[kBars]);
    void SetWidth(int w) override;
    void SetScale(double s) override;
    void SetLeft(int x) override;
    void SetTop(int y) override;
    void SetMax(int m) override;
    void SetFormColor(TColor c) override;
    void SetBackgroundColor(TColor c) override;
    void SetBarColor(TColor c) override;
    void SetCanvas(TCanvas* canvas) override;

    TProfile& Bar(int i) { return *Bars_[static_cast<std::size_t>(i)]; }

private:
    std::array<std::unique_ptr<TProfile>, kBars> Bars_;
};
