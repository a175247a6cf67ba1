// The cooler window's rules: conversions, the warning, the power check,
// the two ramps' steps and their ends on the simulated camera.

#include "camera/cooler_rules.h"

#include <gtest/gtest.h>

#include "camera/temperature.h"
#include "core/script_host.h"
#include "driver_layer_fixture.h"
#include "image_running.h"

using namespace cooler;
using camera_test::ImageRunning;

namespace {

CoolerReading Reading(double ccd, double power, double ambient = 20)
{
    CoolerReading r;
    r.ok = true;
    r.ccd = ccd;
    r.power = power;
    r.ambient = ambient;
    return r;
}

CoolerReading Failed()
{
    CoolerReading r;
    r.ccd = r.ambient = r.setpoint = TTemperatureClass::kFailedTemperature;
    r.error = " Transmission Timeout ";
    return r;
}

TEST(CoolerUnits, KelvinEntryFillsTheOtherTwo)
{
    const EntryConversion k = ConvertEntry(Unit::Kelvin, 300);
    EXPECT_EQ(k.celsius, "26.85");
    EXPECT_EQ(k.fahrenheit, "80.33");
    EXPECT_EQ(k.kelvin, "");
    const EntryConversion f = ConvertEntry(Unit::Fahrenheit, -40);
    EXPECT_EQ(f.celsius, "-40.00");
    EXPECT_EQ(f.kelvin, "233.15");
    const EntryConversion c = ConvertEntry(Unit::Celsius, -20);
    EXPECT_EQ(c.kelvin, "253.15");
    EXPECT_EQ(c.fahrenheit, "-4.00");
    EXPECT_EQ(EntryRuleOf(Unit::Celsius).hardMinimum, -273.15);
    EXPECT_EQ(EntryRuleOf(Unit::Kelvin).softMaximum, 353.15);
    EXPECT_EQ(EntryRuleOf(Unit::Fahrenheit).softMinimum, -148);
}

TEST(CoolerStatus, SetpointWarningIsMoreThanTwoDegreesOff)
{
    struct Case { double camera, setting; bool warn; };
    for (const Case& c : {Case{-12.5, -10, true}, Case{-7.5, -10, true}, Case{-12.0, -10, false},
                          Case{-8.0, -10, false}, Case{-10, -10, false}})
        EXPECT_EQ(SetpointWarning(c.camera, c.setting), c.warn) << c.camera;
}

TEST(CoolerStatus, TextsOfAReading)
{
    CoolerReading r = Reading(-20, 65.9, 22);
    r.setpoint = -20;
    r.frozen = 1;
    const StatusTexts t = StatusTextsOf(r);
    EXPECT_EQ(t.ccd[0], "-20.00");
    EXPECT_EQ(t.ccd[1], "253.15");
    EXPECT_EQ(t.ccd[2], "-4.00");
    EXPECT_EQ(t.ambient[0], "22.00");
    EXPECT_EQ(t.power, "65.90");
    EXPECT_EQ(t.powerBar, 65);
    EXPECT_EQ(t.frozen, " Cooler is frozen ( Regulation is not active)");
    EXPECT_EQ(RegulationStateText(true), " On  ");
    EXPECT_EQ(RegulationStateText(false), " Off  ");
}

// A failed query shows no reading, never its failure value as a temperature.
TEST(CoolerStatus, AFailedQueryShowsNoReading)
{
    CoolerReading r;
    r.ok = false;
    r.ccd = r.ambient = -9999.99;
    r.setpoint = -20;
    const StatusTexts t = StatusTextsOf(r);
    for (int unit = 0; unit < 3; ++unit) {
        EXPECT_EQ(t.ccd[unit], "no reading");
        EXPECT_EQ(t.ambient[unit], "no reading");
    }
    EXPECT_EQ(t.power, "no reading");
    EXPECT_EQ(t.powerBar, 0);
    EXPECT_EQ(t.setpoint[0], "-20.00");  // the set point is the program's own
}

TEST(CoolerStatus, PowerIsCheckedOnEvery29thRefreshOfAnSTLWithRegulationOn)
{
    PowerCheckCounter counter;
    EXPECT_FALSE(counter.Refresh(15, false));
    EXPECT_FALSE(counter.Refresh(7, true));
    EXPECT_EQ(counter.Count(), 1);
    std::vector<int> checks;
    for (int refresh = 1; refresh <= 60; ++refresh)
        if (counter.Refresh(kCameraTypeSTL, true))
            checks.push_back(refresh);
    EXPECT_EQ(checks, (std::vector<int>{29, 58}));
}

TEST(CoolDown, TicksFollowThePower)
{
    struct Case {
        const char* what;
        int finalPhase;
        double previous, ccd, power;
        std::vector<double> setpoints;
        RampOutcome outcome;
        int finalAfter;
    };
    const Case cases[] = {
        {"power 65 in the final phase: two steps", 1, -5, -10, 65, {-13, -16}, RampOutcome::Continue, 1},
        {"power 75 in the final phase: one step", 1, -5, -10, 75, {-13}, RampOutcome::Continue, 1},
        {"power 90, still falling", 0, -5, -8, 90, {}, RampOutcome::Continue, 0},
        {"settled at high power enters the final phase", 0, -8, -8.5, 90, {}, RampOutcome::Continue, 1},
        {"settled in the final phase at -17.3", 1, -17, -17.3, 85, {-15}, RampOutcome::Ready, 1},
        {"settled in the final phase at -20.0", 1, -19.5, -20.0, 85, {-15}, RampOutcome::Ready, 1},
        {"settled at power 60 is not yet stable", 0, -8, -8.5, 60, {-13}, RampOutcome::Continue, 0},
    };
    for (const Case& c : cases) {
        CoolDownState s;
        s.target = -10;
        s.previous = c.previous;
        s.finalPhase = c.finalPhase;
        const RampStep step = CoolDownTick(s, Reading(c.ccd, c.power));
        ASSERT_EQ(step.setpoints.size(), c.setpoints.size()) << c.what;
        for (size_t i = 0; i < c.setpoints.size(); ++i)
            EXPECT_NEAR(step.setpoints[i], c.setpoints[i], 1e-9) << c.what;
        EXPECT_EQ(step.outcome, c.outcome) << c.what;
        EXPECT_EQ(s.finalPhase, c.finalAfter) << c.what;
        EXPECT_EQ(s.previous, c.ccd) << c.what;
    }
}

TEST(CoolDown, StartIsThreeBelowTheCCD)
{
    CoolDownState s;
    s.finalPhase = 1;
    const RampStep step = CoolDownStart(s, Reading(12.5, 0));
    EXPECT_EQ(step.setpoints, std::vector<double>{9.5});
    EXPECT_TRUE(step.regulationOn);
    EXPECT_EQ(s.previous, 9.5);
    EXPECT_EQ(s.finalPhase, 0);
}

TEST(WarmUp, EndsAndSwitchesOffNearAmbient)
{
    RampStep step = WarmUpTick(Reading(13, 50, 22));
    EXPECT_EQ(step.setpoints, std::vector<double>{16});
    EXPECT_TRUE(step.regulationOff);
    EXPECT_EQ(step.outcome, RampOutcome::Ready);

    step = WarmUpTick(Reading(12, 50, 22));  // 15 is not above 15
    EXPECT_EQ(step.setpoints, std::vector<double>{15});
    EXPECT_FALSE(step.regulationOff);
    EXPECT_EQ(step.outcome, RampOutcome::Continue);

    step = WarmUpStart(Reading(-20, 40));
    EXPECT_EQ(step.setpoints, std::vector<double>{-17});
    EXPECT_TRUE(step.regulationOn);
}

TEST(CoolerRamps, FailedQueriesSendNothingAndEnd)
{
    CoolDownState s;
    s.target = -10;
    s.previous = -8;
    for (const RampStep& step : {CoolDownStart(s, Failed()), CoolDownTick(s, Failed()),
                                 WarmUpStart(Failed()), WarmUpTick(Failed())}) {
        EXPECT_TRUE(step.setpoints.empty());
        EXPECT_FALSE(step.regulationOn);
        EXPECT_FALSE(step.regulationOff);
        EXPECT_EQ(step.outcome, RampOutcome::Failed);
    }
    EXPECT_EQ(s.target, -10);
}

TEST(CoolerLog, LineIsTemperatureAndTruncatedPower)
{
    EXPECT_EQ(LogLine(Reading(-12.345, 67.9)), "-12.35  67");
    EXPECT_EQ(LogLine(Failed()), "no reading: Transmission Timeout ");
}

// ---- the ramps on the simulated camera ----------------------------------------------

class CoolerRampsTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
        cooler.SetSetpoint(5);
        cooler.RegulationOn();
        ASSERT_EQ(cooler.QueryStatus(), 1);
        setpointBefore = cooler.StatusBlock().ccdSetpoint;
    }
    // The set point the camera holds now (a fresh query).
    int CameraSetpoint()
    {
        TTemperatureClass probe;
        EXPECT_EQ(probe.QueryStatus(), 1);
        return probe.StatusBlock().ccdSetpoint;
    }

    // A line's ramp: what its end told, in order.
    std::function<void(const std::string&)> Line()
    {
        return [this](const std::string& failure) { told.push_back(failure); };
    }
    std::vector<std::string> told;
    TTemperatureClass cooler;
    TCoolerRamps ramps{cooler};
    int setpointBefore = 0;
};

TEST_F(CoolerRampsTest, EachFailedQueryLeavesTheCameraSetPoint)
{
    core::InterpreterActive = 1;
    // The starts are a line's: each failure is told to that line once; the
    // ticks after a failed start tell nobody.
    const std::vector<std::function<RampStep()>> steps = {
        [&] { return ramps.StartCoolDown(Line()); },
        [&] { return ramps.CoolDownTimer(); },
        [&] { return ramps.WarmUpTimer(); },
        [&] { cooler.QueryStatus(); return ramps.StartWarmUp(Line()); },  // the failed last query
    };
    const std::size_t toldAfter[] = {1, 1, 1, 2};
    int n = 0;
    for (const auto& step : steps) {
        FailNext(sbig::CC_QUERY_TEMPERATURE_STATUS, sbig::CE_TX_TIMEOUT);
        EXPECT_EQ(step().outcome, RampOutcome::Failed) << n;
        EXPECT_EQ(CameraSetpoint(), setpointBefore) << n;
        ASSERT_EQ(told.size(), toldAfter[n]) << n;
        EXPECT_EQ(told.back(), ramps.FailureText()) << n;
        ++n;
    }
    EXPECT_EQ(ramps.FailureText(), " slow ramp stopped, no temperature: Transmission Timeout ");
    ASSERT_EQ(errors.Count(), 4);
}

// A slow cool-down started before a scan: its ticks during the scan send
// nothing the camera would refuse and leave the ramp as it stood; the
// first tick after the scan goes on where it was.
TEST_F(CoolerRampsTest, ARampStartedBeforeAScanWaitsForItsEnd)
{
    cooler.SetSetpoint(15);
    cooler.RegulationOn();
    ASSERT_EQ(ramps.StartCoolDown().outcome, RampOutcome::Continue);
    const CoolDownState started = ramps.State();
    const int setpoint = CameraSetpoint();
    {
        ImageRunning scan;
        for (int tick = 0; tick < 3; ++tick) {
            const RampStep step = ramps.CoolDownTimer();
            EXPECT_EQ(step.outcome, RampOutcome::Continue) << tick;
            EXPECT_TRUE(step.setpoints.empty()) << tick;
            EXPECT_TRUE(ramps.Waiting());
            EXPECT_EQ(ramps.WarmUpTimer().outcome, RampOutcome::Continue) << tick;
        }
        EXPECT_EQ(ramps.State().target, started.target);
        EXPECT_EQ(ramps.State().previous, started.previous);
        EXPECT_EQ(CameraSetpoint(), setpoint);
    }
    EXPECT_EQ(ramps.FailureText(), "");
    EXPECT_TRUE(notifier.Texts().empty());
    // The scan has ended: the ramp goes on and the camera takes its step.
    const RampStep next = ramps.CoolDownTimer();
    EXPECT_FALSE(ramps.Waiting());
    EXPECT_NE(next.outcome, RampOutcome::Failed) << ramps.FailureText();
    EXPECT_EQ(ramps.FailureText(), "");
    if (!next.setpoints.empty()) {
        EXPECT_NE(CameraSetpoint(), setpoint);
    }
}

TEST_F(CoolerRampsTest, ARampsEndIsToldOnlyToTheLineThatStartedIt)
{
    cooler.QueryStatus();
    // Started by hand, in an unattended program: its end (the CCD near
    // ambient, the first warm-up tick ends it) tells nobody.
    core::InterpreterActive = 1;
    EXPECT_EQ(ramps.StartWarmUp().outcome, RampOutcome::Continue);
    EXPECT_EQ(ramps.WarmUpTimer().outcome, RampOutcome::Ready);
    EXPECT_TRUE(told.empty());
    EXPECT_EQ(cooler.IsRegulationEnabled(), 0);
    // Started by a line, with the user's setting not quiet: its end is
    // told to that line once, with no failure.
    core::InterpreterActive = 0;
    cooler.QueryStatus();
    EXPECT_EQ(ramps.StartWarmUp(Line()).outcome, RampOutcome::Continue);
    EXPECT_EQ(ramps.WarmUpTimer().outcome, RampOutcome::Ready);
    EXPECT_EQ(told, std::vector<std::string>{""});
    EXPECT_EQ(errors.Count(), 0);
    // A line's ramp ended where it stands (the program ends) tells nothing;
    // one that another start replaces is told so.
    cooler.QueryStatus();
    EXPECT_EQ(ramps.StartWarmUp(Line()).outcome, RampOutcome::Continue);
    ramps.Drop();
    EXPECT_EQ(ramps.WarmUpTimer().outcome, RampOutcome::Ready);
    EXPECT_EQ(told.size(), 1u);
    cooler.QueryStatus();
    EXPECT_EQ(ramps.StartWarmUp(Line()).outcome, RampOutcome::Continue);
    EXPECT_EQ(ramps.StartWarmUp().outcome, RampOutcome::Continue);
    ASSERT_EQ(told.size(), 2u);
    EXPECT_NE(told.back().find("replaced"), std::string::npos) << told.back();
}

}  // namespace
