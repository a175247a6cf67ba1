// What the fast-focus window shows, without the window: the layout of
// "Init" by the views ticked, the sixteenths in which the displays take
// turns and the means they show, the peak of a dark profile, and the
// settings file set\SettFocusForm.ini with its 28-byte layout.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "liveview/fast_focus.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

struct Fills final : TCanvas {
    void FillRect(const TRect& rect, TColor color) override { fills.push_back({rect, color}); }
    std::vector<std::pair<TRect, TColor>> fills;
};

std::string Le32s(std::initializer_list<std::uint32_t> values)
{
    std::string bytes;
    for (std::uint32_t v : values)
        for (int i = 0; i < 4; ++i) bytes.push_back(char((v >> (8 * i)) & 0xFF));
    return bytes;
}

class FastFocusDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
    }
    std::unique_ptr<TFastFocusDisplay> Make()
    {
        auto display = std::make_unique<TFastFocusDisplay>(&canvas);
        display->CounterSeconds = [this] { return seconds; };
        return display;
    }
    std::string SettingsPath() const { return folder + "set/SettFocusForm.ini"; }
    // Profiles whose peak (maximum + 10) is `peak`.
    static std::vector<int> Flat(int peak) { return std::vector<int>(20, peak - 10); }

    std::string folder;
    Fills canvas;
    long double seconds = 100.0L;  // tick 1600: the FWHM number's sixteenth
};

TEST_F(FastFocusDisplay, NumberSizeFollowsTheViewsTickedAndNoViewOnlyClears)
{
    auto display = Make();
    display->ClientWidth = 630;
    display->ClientHeight = 450;
    display->Init();
    EXPECT_EQ(display->LayoutFactor, 0.9);
    EXPECT_EQ(display->FWHMNumber->Size(), (450 - 30) * 9 / 500);
    EXPECT_EQ(display->MomentNumber->Top(), display->FWHMNumber->GetArea().Bottom);
    EXPECT_EQ(display->PeakNumber->Top(), display->MomentNumber->GetArea().Bottom);
    EXPECT_EQ(display->ProfileBars->Top(), display->PeakNumber->GetArea().Bottom);
    EXPECT_EQ(display->ProfileBars->Width(), (630 - 10) / 24);

    display->Views = {false, true, false, false};
    display->Init();
    EXPECT_EQ(display->LayoutFactor, 2.0);
    EXPECT_EQ(display->MomentNumber->Size(), (450 - 30) * 2 / 50);
    EXPECT_EQ(display->MomentNumber->Top(), 0);

    display->Views = {false, false, false, false};
    canvas.fills.clear();
    display->Init();
    ASSERT_EQ(canvas.fills.size(), 1u);
    EXPECT_EQ(canvas.fills[0].first, Rect(0, 0, 630, 450));
    EXPECT_EQ(display->Initialized, 1);
}

// "Init" (the window's opening, a resize, a view toggled) shows no number
// until a profile has been measured: no test value, nothing from before,
// not even the dot. A number's first turn then shows the profile measured.
TEST_F(FastFocusDisplay, UntilAProfileIsMeasuredTheNumbersShowNothing)
{
    auto display = Make();
    TSeg7s* numbers[3] = {display->FWHMNumber.get(), display->MomentNumber.get(), display->PeakNumber.get()};
    const auto blank = [&](int k) {
        for (int i = 0; i < 7; ++i)
            if (numbers[k]->Digit(i).Current() != -1) return false;
        // The dot cell's last paint is the number's background.
        for (auto it = canvas.fills.rbegin(); it != canvas.fills.rend(); ++it)
            if (it->first == numbers[k]->Digit(5).DotCell()) return it->second == numbers[k]->BackgroundColor();
        return false;
    };
    std::vector<int> star(20);
    for (int i = 0; i < 20; ++i) star[i] = int(100 + 30000 * std::exp(-(i - 9.5) * (i - 9.5) / 4.5));

    for (const char* when : {"opened", "after a measurement, Init again", "resized"}) {
        SCOPED_TRACE(when);
        if (std::string(when) == "resized") display->ClientHeight = 300;
        display->Init();
        for (int k = 0; k < 3; ++k) EXPECT_TRUE(blank(k)) << k;

        seconds = 100.0L;  // the FWHM number's turn: the first profile shows itself
        display->AnalyseProfile(star.data());
        EXPECT_FALSE(blank(0));
        EXPECT_GT(display->FWHM, 1.0);
        EXPECT_DOUBLE_EQ(display->FWHMNumber->Value(), display->FWHM);
        EXPECT_TRUE(blank(1));
        EXPECT_TRUE(blank(2));
        seconds = 100.0L + 2.0L / 16;  // the peak's turn
        display->AnalyseProfile(star.data());
        EXPECT_DOUBLE_EQ(display->PeakNumber->Value(), *std::max_element(star.begin(), star.end()) + 10);
        EXPECT_TRUE(blank(1));
    }
}

TEST_F(FastFocusDisplay, InsideItsSixteenthANumberIsUpdatedByEverySecondProfile)
{
    auto display = Make();
    display->Init();
    const auto gauss = [](double sigma) {
        std::vector<int> p(20);
        for (int i = 0; i < 20; ++i) p[i] = int(80 + 20000 * std::exp(-(i - 9.0) * (i - 9.0) / (2 * sigma * sigma)));
        return p;
    };
    // Collected outside the FWHM number's sixteenth.
    seconds = 100.0L + 1.0L / 16;
    display->AnalyseProfile(gauss(1.5).data());
    display->AnalyseProfile(gauss(2.0).data());
    const double collected = display->FWHMSum / display->FWHMCount;
    seconds = 100.0L;
    display->AnalyseProfile(gauss(2.5).data());
    EXPECT_EQ(display->FWHMShown, 1);
    EXPECT_NEAR(display->FWHMNumber->Value(), collected, 1e-12);
    EXPECT_EQ(display->FWHMCount, 1);
    const double third = display->FWHM;
    display->AnalyseProfile(gauss(3.0).data());
    EXPECT_EQ(display->FWHMShown, 0);
    EXPECT_EQ(display->FWHMCount, 2);
    const double fourth = display->FWHM;
    EXPECT_GT(fourth, third);
    display->AnalyseProfile(gauss(1.0).data());
    EXPECT_EQ(display->FWHMShown, 1);
    EXPECT_NEAR(display->FWHMNumber->Value(), (third + fourth) / 2, 1e-12);
}

TEST_F(FastFocusDisplay, PeakShowsTheMeanOfItsCollectedValuesAndADarkProfileHasPeakTen)
{
    auto display = Make();
    display->Init();
    seconds = 100.0L + 2.0L / 16;  // the peak's sixteenth: shown, and the new sum starts
    display->AnalyseProfile(Flat(20).data());
    seconds = 100.0L + 1.0L / 16;  // collected
    for (int peak : {30, 40}) display->AnalyseProfile(Flat(peak).data());
    seconds = 100.0L + 2.0L / 16;
    display->AnalyseProfile(Flat(50).data());
    EXPECT_EQ(display->PeakNumber->Value(), 30.0);
    EXPECT_EQ(display->PeakSum, 50.0);

    const std::vector<int> dark(20, 0);
    display->AnalyseProfile(dark.data());
    EXPECT_EQ(display->ProfileBars->Max(), 10);
    EXPECT_EQ(display->PeakSum, 60.0);
    // The profile's turn: its bars show the values, over the new maximum.
    seconds = 100.0L + 3.0L / 16;
    std::vector<int> rising(20);
    for (int i = 0; i < 20; ++i) rising[i] = 1000 * i;
    display->AnalyseProfile(rising.data());
    EXPECT_EQ(display->ProfileShown, 1);
    EXPECT_EQ(display->ProfileBars->Bar(19).Current(), 19000);
    EXPECT_EQ(display->ProfileBars->Bar(19).Max(), 19010);
}

TEST_F(FastFocusDisplay, LevelBarUnderANumberShowsItsShareOfFullScale)
{
    auto display = Make();
    display->Init();
    seconds = 100.0L + 2.0L / 16;
    display->AnalyseProfile(Flat(20000).data());
    display->PeakSum = 20000;
    display->PeakCount = 1;
    display->PeakShown = 0;
    display->AnalyseProfile(Flat(20000).data());
    const TRect strip = display->PeakNumber->GetStrip();
    ASSERT_GT(strip.Left, 0);  // the strip does not start at the window's edge
    EXPECT_EQ(display->LevelBar,
              Rect(strip.Left, strip.Top + 1, strip.Left + (strip.Right - strip.Left) / 2, strip.Bottom - 1));

    // Beyond full scale the bar fills its strip and ends there.
    display->PeakSum = 90000;
    display->PeakCount = 1;
    display->PeakShown = 0;
    display->AnalyseProfile(Flat(20000).data());
    EXPECT_EQ(display->LevelBar, Rect(strip.Left, strip.Top + 1, strip.Right, strip.Bottom - 1));
}

TEST_F(FastFocusDisplay, SettingsFileMissingShortAndWholeAndWrittenBack)
{
    {
        auto display = Make();
        EXPECT_EQ(display->SettingsLoaded, 0);
        EXPECT_EQ(display->Views, (std::array<bool, 4>{true, true, true, true}));
        EXPECT_EQ(display->BackgroundColor, kClWhite);
        EXPECT_EQ(display->SegmentColor, kClBlack);
        EXPECT_EQ(display->FormColor, kClBtnFace);
    }
    // 20 bytes: three colours and two views are read, nothing applied.
    test_support::WriteBytes(SettingsPath(), Le32s({0x0000FF, 0x00FF00, 0xFF00000F, 0, 0}));
    {
        auto display = Make();
        EXPECT_EQ(display->SettingsLoaded, 0);
        EXPECT_EQ(display->BackgroundColor, 0x0000FF);
        EXPECT_EQ(display->SegmentColor, 0x00FF00);
        EXPECT_EQ(display->Views, (std::array<bool, 4>{false, false, true, true}));
        EXPECT_EQ(display->FWHMNumber->BackgroundColor(), kClWhite);
    }
    // 28 bytes and a tail: all read and applied; written back in place of
    // the first 28 bytes, the tail kept.
    test_support::WriteBytes(SettingsPath(), Le32s({0x0000FF, 0x00FF00, 0x123456, 1, 0, 1, 0}) + "tail");
    {
        auto display = Make();
        EXPECT_EQ(display->SettingsLoaded, 1);
        EXPECT_EQ(display->FWHMNumber->BackgroundColor(), 0x0000FF);
        EXPECT_EQ(display->PeakNumber->SegmentColor(), 0x00FF00);
        EXPECT_EQ(display->FormColor, 0x123456);
        EXPECT_EQ(display->Views, (std::array<bool, 4>{true, false, true, false}));
        display->ResetColors();
        display->Views[3] = true;
        ASSERT_TRUE(display->SaveSettings());
    }
    EXPECT_EQ(test_support::ReadBytes(SettingsPath()),
              Le32s({0xFFFFFF, 0x000000, 0xFF00000F, 1, 0, 1, 1}) + "tail");
    std::filesystem::remove(SettingsPath());
    ASSERT_TRUE(Make()->SaveSettings());
    EXPECT_EQ(test_support::ReadBytes(SettingsPath()).size(), 28u);
}

TEST_F(FastFocusDisplay, TestFeedsSevenHundredFiftyProfilesAfterInit)
{
    auto display = Make();
    int calls = 0;
    display->Changed = [&] { ++calls; };
    long double t = 0;
    display->CounterSeconds = [&] { return t += 0.01L; };
    display->Test();
    EXPECT_EQ(display->Initialized, 1);
    // The last profile: sin(i/6)^4 x 10000 + 0.2 x 44940.
    EXPECT_EQ(display->ProfileBuffer[0], 8988);
    EXPECT_EQ(display->ProfileBuffer[19], int(std::pow(std::sin(19 / 6.0), 4) * 10000 + 8988));
    EXPECT_GT(calls, 100);
}

} // namespace
