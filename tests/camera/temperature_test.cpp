// The cooler of a camera: thermistor conversions, regulation commands and
// status queries against the simulated camera's cooler.

#include <gtest/gtest.h>

#include "camera/temperature.h"
#include "driver_layer_fixture.h"

namespace {

// AD counts rise as the sensor gets colder: 0 degrees gives 1783 and -20 gives 2544.
TEST(TemperatureConversion, ThermistorModel)
{
    TTemperatureClass t;
    EXPECT_EQ(t.DegreesToAD(0, TTemperatureClass::CCD), 1783);
    EXPECT_EQ(t.DegreesToAD(-20, TTemperatureClass::CCD), 2544);
    EXPECT_NEAR(t.ADToDegrees(1783, TTemperatureClass::CCD), 0.005, 0.005);
    EXPECT_EQ(t.ADToDegrees(2048, TTemperatureClass::Ambient), 25.0);
    // Taking off 1e-6 degrees moves the value just past the whole count on the colder side.
    // Without it, floating-point noise could leave the result a hair under ad, and a conversion
    // that drops the fraction would then answer ad - 1.
    for (int ad : {100, 1000, 2544, 4000})
        EXPECT_EQ(t.DegreesToAD(t.ADToDegrees(ad, TTemperatureClass::CCD) - 1e-6, TTemperatureClass::CCD), ad);
    EXPECT_EQ(t.TemperatureRangeFlag(), 0);
    EXPECT_EQ(t.ADRangeFlag(), 0);
}

TEST(TemperatureConversion, OutOfRangeValuesAreClampedAndFlagged)
{
    TTemperatureClass t;
    EXPECT_EQ(t.DegreesToAD(-300, TTemperatureClass::CCD), 4095);
    EXPECT_EQ(t.TemperatureRangeFlag(), 1);
    EXPECT_EQ(t.DegreesToAD(300, TTemperatureClass::CCD), 1);
    EXPECT_EQ(t.TemperatureRangeFlag(), 2);
    EXPECT_EQ(t.DegreesToAD(0, TTemperatureClass::CCD), 1783);
    // A good conversion leaves the old flag standing, so it tells that some earlier value was out
    // of range, not that the last one was.
    EXPECT_EQ(t.TemperatureRangeFlag(), 2);  // never cleared

    // The count side has a flag of its own: 3 for a count too low, 4 for one too high. The
    // temperature side uses 1 for too cold and 2 for too hot.
    EXPECT_NEAR(t.ADToDegrees(0, TTemperatureClass::CCD), 213.4, 0.05);
    EXPECT_EQ(t.ADRangeFlag(), 3);
    EXPECT_EQ(t.ADToDegrees(5000, TTemperatureClass::CCD), t.ADToDegrees(4095, TTemperatureClass::CCD));
    EXPECT_EQ(t.ADRangeFlag(), 4);
}

TEST(TemperatureClass, ConstructionSendsNothingAndCopiesAreDeep)
{
    TTemperatureClass t;
    EXPECT_EQ(t.StatusText(), "No error");
    EXPECT_EQ(t.RegulationMode(), 0);
    EXPECT_EQ(t.SetpointAD(), 1783);
    // 9.9 is the reading before the first query, distinct from the -9999.99 that a failed query
    // leaves.
    EXPECT_EQ(t.CCDTemperature(), 9.9);
    EXPECT_EQ(t.AmbientTemperature(), 9.9);
    EXPECT_EQ(t.Power(), 9.9);
    EXPECT_EQ(t.SetpointDegrees(), 9.9);
    EXPECT_EQ(t.Frozen(), 0);

    t.SetErrorText(7);
    TTemperatureClass copy;
    copy = t;
    // Changing the source after the assignment shows that the copy holds its own text.
    t.SetErrorText(0);
    EXPECT_EQ(copy.StatusText(), " Transmission Timeout ");
}

// Links the simulated camera before each test, so that regulation commands and status queries have
// a camera to reach. Each test gets a fresh cooler, with no failure text left over from another.
class TemperatureTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        Link();
    }
    TTemperatureClass cooler;
};

TEST_F(TemperatureTest, RegulationOnWithSetPointIsReadBack)
{
    EXPECT_EQ(cooler.SetSetpoint(-10), 1);
    EXPECT_EQ(cooler.RegulationOn(), 1);
    EXPECT_EQ(cooler.SetpointAD(), cooler.DegreesToAD(-10, TTemperatureClass::CCD));
    // The simulated cooler follows this counter, so a minute of cooling passes without a real
    // wait.
    counter.AdvanceSeconds(60);

    EXPECT_NE(cooler.IsRegulationEnabled(), 0);
    // The set point travels as a whole AD count. Near here 20 degrees span 761 counts, about 0.026
    // degrees each, so 0.05 leaves room for the rounding.
    EXPECT_NEAR(cooler.SetpointDegrees(), -10, 0.05);
    const double ccd = cooler.GetCCDTemperature();
    EXPECT_LT(ccd, 20);
    EXPECT_GT(ccd, -10.5);
    EXPECT_NEAR(cooler.AmbientTemperature(), 20, 0.5);
    const double power = cooler.GetPower();
    // The camera reports power as 0 to 255, scaled here to percent: 51 would read as 20.
    EXPECT_DOUBLE_EQ(power, cooler.StatusBlock().power * (1.0 / 255.0) * 100.0);
    EXPECT_GT(power, 0);
    EXPECT_LE(power, 100);

    EXPECT_EQ(cooler.SetRegulation(sbig::kRegulationFreeze), 1);
    // Frozen() only returns what the last query stored, so each change needs a new query before it
    // shows.
    cooler.QueryStatus();
    EXPECT_NE(cooler.Frozen(), 0);
    EXPECT_EQ(cooler.SetRegulation(sbig::kRegulationUnfreeze), 1);
    cooler.QueryStatus();
    EXPECT_EQ(cooler.Frozen(), 0);

    EXPECT_EQ(cooler.RegulationOff(), 1);
    EXPECT_EQ(cooler.IsRegulationEnabled(), 0);
    EXPECT_EQ(cooler.StatusText(), "No error");
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(TemperatureTest, SettersAnswerOneButFailuresAreKept)
{
    // Three faults, one for each of the next three commands. All of them still return 1, so a
    // caller learns of the failure from LastResult() or LastDriverResult, not from the return
    // value.
    FailNext(sbig::CC_SET_TEMPERATURE_REGULATION, sbig::CE_TX_TIMEOUT, 3);
    EXPECT_EQ(cooler.SetSetpoint(-5), 1);
    EXPECT_EQ(LastDriverResult, sbig::CE_TX_TIMEOUT);
    EXPECT_EQ(cooler.RegulationOn(), 1);
    EXPECT_EQ(cooler.LastResult(), sbig::CE_TX_TIMEOUT);
    EXPECT_EQ(cooler.RegulationOff(), 1);
    EXPECT_EQ(cooler.StatusText(), " Transmission Timeout ");
    EXPECT_EQ(cooler.SendRegulation(), 1);  // the fault has passed
    EXPECT_EQ(LastDriverResult, 0);
    EXPECT_EQ(cooler.StatusText(), " Transmission Timeout ");  // a success does not reset it
    EXPECT_TRUE(notifier.Calls().empty());
}

// The camera's last answer, for the windows: a failure it gave, replaced by
// the next command or query that reaches it; a command refused because an
// image owns the camera reached nothing and changes nothing.
TEST_F(TemperatureTest, TheConfirmedFailureIsTheCamerasLastAnswer)
{
    EXPECT_EQ(cooler.ConfirmedErrorText(), "");
    constexpr short kRegulate = sbig::CC_SET_TEMPERATURE_REGULATION;
    constexpr short kQuery = sbig::CC_QUERY_TEMPERATURE_STATUS;
    // The steps share one cooler and build on each other: the refused command expects the text
    // left by the step before it, so their order matters.
    const struct {
        const char* step;
        short command;
        uint16_t failWith;  // 0: the camera answers
        const char* confirmed;
    } steps[] = {
        {"set point failed", kRegulate, sbig::CE_TX_TIMEOUT, " Transmission Timeout "},
        {"refused for an image", kRegulate, sbig::CE_SHARE_ERROR, " Transmission Timeout "},
        {"a later command succeeds", kRegulate, 0, ""},
        {"a query fails", kQuery, sbig::CE_RX_TIMEOUT, " Receive Timeout "},
        {"a query succeeds", kQuery, 0, ""},
    };
    for (const auto& step : steps) {
        if (step.failWith != 0) FailNext(step.command, step.failWith);
        if (step.command == kQuery)
            cooler.QueryStatus();
        else
            cooler.SetSetpoint(-5);
        EXPECT_EQ(cooler.ConfirmedErrorText(), step.confirmed) << step.step;
    }
    // The status text keeps its older failure, as it always did.
    EXPECT_EQ(cooler.StatusText(), " Receive Timeout ");
}

TEST_F(TemperatureTest, FailedQueryGivesTheFailureValues)
{
    cooler.RegulationOn();
    // One good query first, so that the values below must come from the failure and not from
    // construction.
    ASSERT_EQ(cooler.QueryStatus(), 1);
    // Three faults for the three getters that query again: GetCCDTemperature, IsRegulationEnabled
    // and GetPower. The other calls read what the last query stored.
    FailNext(sbig::CC_QUERY_TEMPERATURE_STATUS, sbig::CE_RX_TIMEOUT, 3);

    EXPECT_EQ(cooler.GetCCDTemperature(), -9999.99);
    EXPECT_EQ(cooler.AmbientTemperature(), -9999.99);
    EXPECT_EQ(cooler.SetpointDegrees(), -9999.99);
    EXPECT_EQ(cooler.IsRegulationEnabled(), 0);
    EXPECT_EQ(cooler.GetPower(), 0);
    EXPECT_EQ(cooler.Frozen(), 0);
    EXPECT_EQ(cooler.LastResult(), sbig::CE_RX_TIMEOUT);
    EXPECT_EQ(cooler.StatusText(), " Receive Timeout ");
}

} // namespace
