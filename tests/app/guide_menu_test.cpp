// The "Guiding" menu's handlers and Timer10's guide cycle on the simulated
// camera with the painted test star ("Use Virtual TestCamera"), without the
// main window: the hooks record what the window would do.

#include "app/guide_menu.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/program_clock.h"
#include "liveview/guide1.h"
#include "platform/system_clock.h"
#include "tests/camera/driver_layer_fixture.h"

namespace {

// Each test clicks a handler of the menu object, which works on the guider and the settings, and
// then reads the effect from the members filled by the hooks, the guider's pulse log or the
// simulated camera's relay log. The stop flag and the program clock are globals, so SetUp and
// TearDown both put them back. Text prompts are answered from the notifier's queue, which has to
// be filled before the click that asks. No real timer runs: a tick happens only when a test calls
// Timer10Timer itself.
class GuideMenuTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
        clock = std::make_unique<core::TimeDate>(counter, system);
        core::MainTimeDate = clock.get();
        core::StopFlag = 0;
        TSetting& s = *settings;
        s.ImagingOrTrackingCCD_Guiding = 1;
        s.GuideReadoutColumns = 190;
        s.GuideReadoutRows = 162;
        s.GuideBinnedRows = 162;
        // The sub-frame has to lie on the guide chip: columns 80 to 109 of 190 and rows 60 to 89
        // of 162.
        s.PlanetaryModePixelLength_Guiding = 30;
        s.HeightSubArray_Guiding = 30;
        s.PlanetaryModePixelStart_Guiding = 80;
        s.Y_Start_Pos_Guiding = 60;
        s.ExposureTimePerSubArray_Guiding = 0.1L;
        s.MaxMove_Guiding = 1000;
        s.EnableBreak = 1;
        guide = std::make_unique<TGuide1>();
        guide->SubFrame.Simulate = 1;
        menu = std::make_unique<TGuideMenu>(*guide, s, driftInitialised);
        TGuideMenuHooks& h = menu->Hooks;
        h.Popup = [this](const std::string& text) { popups.push_back(text); };
        // A negative interval means "switch only" and leaves the stored interval alone; "Start
        // Guiding (6) " depends on this.
        h.SetTimer10 = [this](bool on, int interval) {
            timerOn = on;
            if (interval >= 0)
                timerInterval = interval;
        };
        h.ShowLabel23 = [this](bool on) { label23 = on; };
        h.SetChecked = [this](const std::string& item, bool on) { checked[item] = on; };
        h.IsChecked = [this](const std::string& item) { return checked[item]; };
    }

    void TearDown() override
    {
        // The menu was built on a reference to the guider, so it goes first; the clock pointer is
        // cleared while the clock still exists.
        menu.reset();
        guide.reset();
        core::MainTimeDate = nullptr;
        core::StopFlag = 0;
        CameraTest::TearDown();
    }

    size_t RelayCount() { return driver::CurrentSimDriver().Camera(0).RelayLog().size(); }

    // Declared before the clock, so it is built first and outlives the clock made from it.
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TGuide1> guide;
    std::unique_ptr<TGuideMenu> menu;
    std::int32_t driftInitialised = 0;
    std::vector<std::string> popups;
    bool timerOn = false, label23 = false;
    int timerInterval = 4000;
    std::map<std::string, bool> checked;
};

} // namespace

TEST_F(GuideMenuTest, StartGuidingSetsTimer10FromTheExposureAndAStopEndsIt)
{
    // The cases fit the exposure plus 2000 ms, with a floor of 3000 ms: 2.25 s gives 4250, while
    // 0.1 s would give 2100 and is raised to 3000.
    const struct { long double exposure; int interval; } cases[] = {{1.0L, 3000}, {1.5L, 3500}, {0.1L, 3000}, {2.25L, 4250}};
    for (const auto& c : cases)
        EXPECT_EQ(TGuideMenu::GuideTimerInterval(c.exposure), c.interval) << static_cast<double>(c.exposure);

    settings->ExposureTimePerSubArray_Guiding = 1.5L;
    // Set beforehand to show that starting clears an old stop; otherwise the first tick would end
    // guiding again.
    core::StopFlag = 1;
    menu->StartGuiding1Click();
    EXPECT_TRUE(timerOn);
    EXPECT_EQ(timerInterval, 3500);
    EXPECT_EQ(core::StopFlag, 0);
    EXPECT_TRUE(label23);
    EXPECT_TRUE(checked["StartGuiding1"]);

    menu->StopGuiding1Click();
    EXPECT_FALSE(timerOn);
    EXPECT_FALSE(label23);
    EXPECT_FALSE(checked["StartGuiding1"]);

    // "Start Guiding (6) " keeps the interval there is.
    timerInterval = 4000;
    menu->StartGuiding2Click();
    EXPECT_TRUE(timerOn);
    EXPECT_EQ(timerInterval, 4000);

    // A tick runs one cycle; a tick during a running cycle does nothing; a
    // set stop flag switches the timer off.
    guide->InitVariables();
    guide->InitGuiding();
    menu->Timer10Timer();
    EXPECT_EQ(guide->PulseLog.size(), 1u);
    // Cycles run to their end inside the call here, so a running one is imitated by setting the
    // flag by hand.
    menu->GuideTimerBusy = 1;
    menu->Timer10Timer();
    EXPECT_EQ(guide->PulseLog.size(), 1u);
    menu->GuideTimerBusy = 0;
    core::StopFlag = 1;
    menu->Timer10Timer();
    EXPECT_EQ(guide->PulseLog.size(), 1u);
    EXPECT_FALSE(timerOn);
    EXPECT_FALSE(label23);
}

TEST_F(GuideMenuTest, InitGuidingHandsOnlyACompletedCalibrationToGParam)
{
    const std::string before = settings->GParam.GetText();
    // Stopped during the calibration (at its third check): no fit, GParam kept.
    int checks = 0;
    guide->ProcessMessages = [&] {
        if (++checks == 3)
            core::StopFlag = 1;
    };
    menu->InitGuiding1Click();
    EXPECT_EQ(guide->Calibrated, 0);
    EXPECT_EQ(settings->GParam.GetText(), before);
    // Both popups come even when the calibration was stopped, so " Ready " does not mean that it
    // succeeded.
    EXPECT_EQ(popups, (std::vector<std::string>{" Wait ", " Ready "}));

    guide->ProcessMessages = nullptr;
    // The stop flag is still set by the hook and the test does not clear it, so the handler must
    // do so for this run to complete.
    menu->InitGuiding1Click();
    ASSERT_EQ(guide->Calibrated, 1);
    EXPECT_EQ(settings->GParam.GetText(), guide->GuideMatrix.GetText());
    EXPECT_NE(settings->GParam.GetText(), before);
}

TEST_F(GuideMenuTest, PulseItemsRestoreTheBacklashFlagAndRefuseTextThatIsNoNumber)
{
    guide->PlateConstA = guide->PlateConstE = 1;
    // The flag starts opposite to what each item needs, 1 here and 0 for the compensating one, so
    // the later checks prove that it is restored.
    guide->RegardBacklash = 1;
    guide->BacklashX = 0.3L;
    guide->LastDirX = -1;
    notifier.QueueInput("0.5");
    notifier.QueueInput("0");
    menu->Pulsout1Click();
    const auto& relays = driver::CurrentSimDriver().Camera(0).RelayLog();
    ASSERT_FALSE(relays.empty());
    EXPECT_EQ(relays.back().tXPlus, 50);  // no backlash added
    EXPECT_EQ(guide->RegardBacklash, 1);

    guide->RegardBacklash = 0;
    // Set again because the pulse before went in the plus direction; backlash counts only on a
    // reversal. Then 0.5 + 0.3 = 0.8 gives 80, against 50 without it.
    guide->LastDirX = -1;
    notifier.QueueInput("0.5");
    notifier.QueueInput("0");
    menu->Pulsoutcompensatebacklash1Click();
    EXPECT_EQ(relays.back().tXPlus, 80);
    EXPECT_EQ(guide->RegardBacklash, 0);

    const size_t sent = RelayCount();
    notifier.QueueInput("1,5");
    menu->Pulsout1Click();
    EXPECT_EQ(RelayCount(), sent);
    EXPECT_EQ(notifier.Texts().back(), "'1,5' is not a valid floating point value");
}

TEST_F(GuideMenuTest, HundredCyclesAfterAStopReturnAtOnce)
{
    guide->InitVariables();
    guide->InitGuiding();
    int turns = 0;
    guide->ProcessMessages = [&] {
        if (++turns == 3)
            core::StopFlag = 1;
    };
    menu->Guide100timestest1Click();
    EXPECT_EQ(guide->PulseLog.size(), 2u);
    // One call per cycle: two that pulse, the third that sets the flag before its pulse, and 97
    // that find it set. Leaving the loop early would give 3.
    EXPECT_EQ(turns, 100);  // each remaining cycle only looked at the flag
    EXPECT_EQ(notifier.Texts().back(), "Ready");
}

TEST_F(GuideMenuTest, DriftScanItemsAndTogglesAndTheDriftScansGuider)
{
    menu->InitGuidingforZivorOrod2Click();
    EXPECT_EQ(driftInitialised, 1);
    menu->UseVirtualTestCamera1Click();
    EXPECT_EQ(guide->SubFrame.Simulate, 0);
    EXPECT_FALSE(checked["UseVirtualTestCamera1"]);
    menu->DrawdirectonScreen1Click();
    EXPECT_EQ(guide->SubFrame.DrawDirect, 1);
    menu->DrawdirectonScreen1Click();
    EXPECT_EQ(guide->SubFrame.DrawDirect, 0);

    notifier.QueueInput("0.4");
    menu->Changeexposuretime1Click();
    EXPECT_EQ(settings->ExposureTimePerSubArray_Guiding, 0.4L);
    EXPECT_EQ(guide->SubFrame.Exposure, 0.4L);

    TGuideDriftGuider drift(*guide, *menu);
    timerOn = true;
    drift.StopGuideTimer();
    EXPECT_FALSE(timerOn);
    drift.SetGain(100);
    EXPECT_EQ(drift.GetGain(), 100);
    EXPECT_EQ(drift.SubFrameHeight(), 30);
    guide->StarYPx = 41.5L;
    // 41.5 is rounded to 42; cutting off the fraction would give 41.
    EXPECT_EQ(drift.StarYPx(), 42);

    // Loading the settings opens the search window down to a quarter of the
    // chip; the drift scan's guider keeps its searches in the upper third
    // (from row 108 of 162), where stars enter the guide chip.
    drift.InitVariables();
    // Two thirds of 162 rows is 108. The guider's own InitVariables below puts back a quarter,
    // 40.5 cut to 40, so a drift scan must initialise through its adapter.
    EXPECT_EQ(guide->SubFrame.SearchRowMin, 108);
    guide->InitVariables();
    EXPECT_EQ(guide->SubFrame.SearchRowMin, 40);
}
