// The focus window's seven-segment numbers and profile bars, read back from
// the picture they paint: which digits a number shows, that an unchanged
// number or digit paints nothing, and when a bar redraws.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "liveview/seven_segment.h"

namespace {

// A small picture the displays paint into, counting the fills.
class Picture final : public TCanvas {
public:
    // Pixels start at -1, so a probe can tell a place nobody painted from one filled with the
    // background, as long as no display colour is -1 itself.
    Picture(int width, int height) : w_(width), h_(height), pixels_(std::size_t(width * height), -1) {}
    void FillRect(const TRect& r, TColor color) override
    {
        // Counted before clipping, so a fill that lies wholly outside the picture still counts as
        // a paint.
        ++fills;
        for (int y = std::max(r.Top, 0); y < std::min(r.Bottom, h_); ++y)
            for (int x = std::max(r.Left, 0); x < std::min(r.Right, w_); ++x) pixels_[std::size_t(y * w_ + x)] = color;
    }
    // No bounds check, unlike FillRect: the picture must be large enough to hold each probed
    // point.
    TColor At(int x, int y) const { return pixels_[std::size_t(y * w_ + x)]; }
    int fills = 0;

private:
    int w_, h_;
    std::vector<TColor> pixels_;
};

// The digit a seven-segment cell shows: 0..9, -1 blank, -3 no digit.
int ReadDigit(const Picture& p, const TSeg7& d)
{
    // Seven probes, one near the middle of each segment, in a cell 4 sizes wide and 9 high. They
    // go clockwise from the top segment, with the middle one last; kSegmentTable is compared in
    // this same order, so the two must change together.
    const int s = d.Size(), x = d.Left(), y = d.Top();
    const int probes[7][2] = {{x + 2 * s, y + s / 2},         {x + 7 * s / 2, y + 5 * s / 2},
                              {x + 7 * s / 2, y + 13 * s / 2}, {x + 2 * s, y + 17 * s / 2},
                              {x + s / 2, y + 13 * s / 2},     {x + s / 2, y + 5 * s / 2},
                              {x + 2 * s, y + 9 * s / 2}};
    int lit[7];
    bool any = false;
    for (int i = 0; i < 7; ++i) {
        lit[i] = p.At(probes[i][0], probes[i][1]) == d.SegmentColor() ? 1 : 0;
        any = any || lit[i] != 0;
    }
    // With nothing lit, the cell is blank only if its top probe holds the background colour;
    // otherwise it is reported as no digit.
    if (!any) return p.At(x + 2 * s, y + s / 2) == d.BackgroundColor() ? -1 : -3;
    for (int digit = 0; digit < 10; ++digit)
        if (std::equal(lit, lit + 7, TSeg7::kSegmentTable[digit])) return digit;
    return -3;
}

// The number as text: digits, ' ' for a blank, '.' for the lit dot.
std::string Read(const Picture& p, TSeg7s& n)
{
    std::string text;
    for (int i = 0; i < 7; ++i) {
        // The dot belongs to digit 5 and is read before it, which puts it after the five
        // whole-number places: the text has 8 characters.
        if (i == 5) {
            const TRect dot = n.Digit(5).DotCell();
            text += p.At((dot.Left + dot.Right) / 2, (dot.Top + dot.Bottom) / 2) == n.SegmentColor() ? '.' : '_';
        }
        const int d = ReadDigit(p, n.Digit(i));
        text += d >= 0 ? char('0' + d) : d == -1 ? ' ' : '?';
    }
    return text;
}

TEST(SevenSegment, NumbersShowFiveDigitsBlankLeadingZerosAndTwoDecimals)
{
    Picture picture(400, 140);
    TSeg7s number(&picture);
    // The value is cut, not rounded (7.999 gives 7.99). A sixth whole digit is dropped from the
    // left, the sign is lost, and 0 leaves even the units place blank.
    const struct {
        double value;
        const char* shown;
    } cases[] = {
        {1234.12, " 1234.12"},  {12.23, "   12.23"},  {0, "     .00"},    {10234.5, "10234.50"},
        {0.5, "     .50"},      {123456.78, "23456.78"}, {-12.25, "   12.25"}, {7.999, "    7.99"},
    };
    // One display serves all cases, so digits left from the case before must be blanked: 0.5
    // follows 10234.5.
    for (const auto& c : cases) {
        number.ShowNumber(c.value);
        EXPECT_EQ(Read(picture, number), c.shown) << c.value;
    }
    // The same value again paints nothing; a digit that stays paints nothing.
    number.ShowNumber(1234.12);
    const int fills = picture.fills;
    number.ShowNumber(1234.12);
    EXPECT_EQ(picture.fills, fills);
    number.ShowNumber(1234.13);
    EXPECT_EQ(Read(picture, number), " 1234.13");
    EXPECT_LE(picture.fills - fills, 1 + 1 + 6);  // the dot and one digit's cell and segments
}

TEST(SevenSegment, DigitsTakeTheLastDigitWithoutSignAndBlank)
{
    Picture picture(60, 120);
    TSeg7 digit(&picture);
    // Only -1 means blank; -7 just loses its sign. The list ends with 0 because the repeat after
    // the loop relies on it.
    for (const auto& [set, shown] : {std::pair{12, 2}, {-7, 7}, {8, 8}, {-1, -1}, {0, 0}}) {
        digit.SetDigit(set);
        EXPECT_EQ(digit.Current(), shown) << set;
        EXPECT_EQ(ReadDigit(picture, digit), shown) << set;
    }
    const int fills = picture.fills;
    digit.SetDigit(0);
    EXPECT_EQ(picture.fills, fills);
    EXPECT_EQ(AbsInt(-5), 5);
    EXPECT_EQ(AbsInt(5), 5);
}

TEST(SevenSegment, NumberMovesItsDigitsAndItsStripLiesBelowThem)
{
    Picture picture(400, 200);
    TSeg7s number(&picture);
    number.ShowNumber(12.34);
    // No ShowNumber follows these moves, so the later Read succeeds only if the new layout
    // repaints the digits.
    number.SetSize(4);
    number.SetTop(100);
    // At size 4, seven digits 20 apart make 140; the height of 44 is 36 for the digits plus a
    // strip of 8.
    EXPECT_EQ(number.GetArea(), Rect(10, 100, 10 + 140, 100 + 44));
    EXPECT_EQ(number.GetStrip(), Rect(10, 100 + 36, 150, 100 + 44));
    for (int i = 0; i < 7; ++i) EXPECT_EQ(number.Digit(i).Left(), 10 + 20 * i);
    // Laid out again, the number shows the same digits at the new place.
    EXPECT_EQ(Read(picture, number), "   12.34");
    number.Clear();
    EXPECT_EQ(Read(picture, number), "     . 4");
}

TEST(ProfileBars, BarIgnoresChangesBelowATwoHundredthAndClipsAtItsMaximum)
{
    Picture picture(100, 300);
    TProfile bar(&picture, 10, 0.25, 5, 20, 1000);
    // The height is maximum times scale, 1000 * 0.25 = 250, so the bottom lies at 20 + 250 = 270.
    EXPECT_EQ(bar.Area(), Rect(5, 20, 15, 270));
    bar.SetValue(500);
    // Bars grow upwards from the bottom: 500 * 0.25 = 125 and 270 - 125 = 145.
    EXPECT_EQ(bar.Bar(), Rect(5, 145, 15, 270));
    const int fills = picture.fills;
    bar.SetValue(501);
    EXPECT_EQ(picture.fills, fills);
    // The ignored value is not stored either, so 500 remains the current value when 502 arrives.
    EXPECT_EQ(bar.Current(), 500);
    bar.SetValue(502);
    EXPECT_EQ(bar.Current(), 502);
    // 270 - 502 * 0.25 = 144.5, which ends up as 144.
    EXPECT_EQ(bar.Bar().Top, 144);
    bar.SetValue(1100);
    EXPECT_EQ(bar.Current(), 1000);
    EXPECT_EQ(bar.Bar(), Rect(5, 20, 15, 270));
    EXPECT_EQ(picture.At(10, 21), kClBlack);
    bar.SetValue(-1);
    EXPECT_EQ(picture.At(10, 21), kClWhite);
    // Bottom edges are exclusive, so 269 is the bar's last row; white here and near the top shows
    // that -1 leaves no bar.
    EXPECT_EQ(picture.At(10, 269), kClWhite);
}

TEST(ProfileBars, RowOfTwentyFollowsItsBaseGeometry)
{
    Picture picture(900, 300);
    TProfiles bars(&picture, 36, 200.0 / 65535, 20, 200, 65535);
    bars.SetLeft(0);
    bars.SetWidth(10);
    bars.SetTop(50);
    bars.SetMax(100);
    bars.SetScale(2.0);
    for (int i = 0; i < TProfiles::kBars; ++i) {
        // Bars stand one pixel apart, hence the step of 11 for width 10; the height is 100 * 2.0 =
        // 200.
        EXPECT_EQ(bars.Bar(i).Area(), Rect(11 * i, 50, 11 * i + 10, 250)) << i;
    }
    int values[TProfiles::kBars];
    for (int i = 0; i < TProfiles::kBars; ++i) values[i] = 5 * i;
    bars.SetValues(values);
    // The last value is 5 * 19 = 95, a bar of 190 pixels, so its top is 250 - 190 = 60.
    EXPECT_EQ(bars.Bar(19).Bar(), Rect(209, 50 + 10, 219, 250));
    bars.SetFormColor(kClBlue);
    bars.Erase();
    // This point is in the last bar's bottom row, which was inside the drawn bar before Erase.
    EXPECT_EQ(picture.At(214, 249), kClBlue);
}

} // namespace
