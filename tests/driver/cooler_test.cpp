// The simulated cooler through the driver: it approaches its set point with
// the configured time constant and stops at its power limit; temperatures
// travel in the thermistors' A/D units.

#include <cmath>

#include "driver/cooler_sim.h"
#include "tests/driver/sim_test_support.h"

namespace {

using driver::AdToDegrees;
using driver::DegreesToAd;
using driver::Thermistor;
using driver_test::SimTest;

TEST(ThermistorTest, ConvertsAsTheProgramDoes)
{
    EXPECT_EQ(DegreesToAd(0.0, Thermistor::Ccd), 1783);
    EXPECT_EQ(DegreesToAd(-20.0, Thermistor::Ccd), 2544);
    // Whole A/D units make the conversion lossy: 0 degrees becomes 1783, which reads back as about
    // 0.005. Between 0 and -20 degrees the value rises by 761, so colder means larger and one unit
    // is roughly 0.026 degrees.
    EXPECT_NEAR(AdToDegrees(1783, Thermistor::Ccd), 0.005, 0.01);
    EXPECT_NEAR(AdToDegrees(2048, Thermistor::Ambient), 25.0, 1e-9);
    // Temperatures outside the range are clamped to the ends, 4095 for cold and 1 for hot, instead
    // of wrapping.
    EXPECT_EQ(DegreesToAd(-300.0, Thermistor::Ccd), 4095);
    EXPECT_EQ(DegreesToAd(300.0, Thermistor::Ccd), 1);
}

class CoolerTest : public SimTest {
protected:
    void SetUp() override
    {
        auto camera = driver_test::QuietCamera();
        // With these figures the coldest reachable temperature is 20 - 30 = -10 degrees, and the
        // waits below can be read as multiples of 100 s.
        camera.cooler.ambientC = 20.0;
        camera.cooler.timeConstantS = 100.0;
        camera.cooler.maxDeltaC = 30.0;
        ConfigureOne(camera);
        ASSERT_EQ(Link(), 0);
    }

    void Regulate(uint16_t mode, double setpoint)
    {
        sbig::SetTemperatureRegulationParams params{mode, uint16_t(DegreesToAd(setpoint, Thermistor::Ccd))};
        // A failed ASSERT leaves only this helper; the calling test runs on.
        ASSERT_EQ(Cmd(sbig::CC_SET_TEMPERATURE_REGULATION, &params), 0);
    }
    sbig::QueryTemperatureStatusResults Status()
    {
        sbig::QueryTemperatureStatusResults status{};
        EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);
        return status;
    }
    double CcdTemperature() { return AdToDegrees(Status().ccdThermistor, Thermistor::Ccd); }
};

TEST_F(CoolerTest, ApproachesTheSetPointWithItsTimeConstant)
{
    Regulate(sbig::kRegulationOn, -5.0);
    // The driver receives the set point in whole A/D units, so the expected temperature is the
    // rounded value, not -5 itself.
    const double setpoint = AdToDegrees(DegreesToAd(-5.0, Thermistor::Ccd), Thermistor::Ccd);
    WaitSeconds(100.0);
    // One time constant: 1/e of the distance is left.
    EXPECT_NEAR(CcdTemperature(), setpoint + (20.0 - setpoint) / std::exp(1.0), 0.1);
    const auto cooling = Status();
    EXPECT_EQ(cooling.enabled, 1);
    EXPECT_EQ(cooling.power, 255);  // still pulling hard
    WaitSeconds(1000.0);
    EXPECT_NEAR(CcdTemperature(), setpoint, 0.05);
    // Holding 25 degrees below ambient of the 30 the cooler can do.
    EXPECT_NEAR(Status().power, 255.0 * 25.0 / 30.0, 1.0);
    EXPECT_NEAR(AdToDegrees(Status().ambientThermistor, Thermistor::Ambient), 20.0, 0.05);
}

TEST_F(CoolerTest, SaturatesAtThePowerLimit)
{
    // This asks for 45 degrees below ambient where 30 is the limit, so the chip settles at -10
    // with the power still full.
    Regulate(sbig::kRegulationOn, -25.0);
    WaitSeconds(2000.0);
    EXPECT_NEAR(CcdTemperature(), 20.0 - 30.0, 0.05);
    EXPECT_EQ(Status().power, 255);
}

TEST_F(CoolerTest, FreezeHoldsThePowerAndOffWarmsUp)
{
    Regulate(sbig::kRegulationOn, 0.0);
    WaitSeconds(2000.0);
    // Taken after 20 time constants, when the power is steady enough to be compared exactly later.
    const auto held = Status().power;
    Regulate(sbig::kRegulationFreeze, 0.0);
    EXPECT_EQ(Status().enabled, 1 | sbig::kRegulationFrozenBit);
    WaitSeconds(100.0);
    EXPECT_EQ(Status().power, held);
    Regulate(sbig::kRegulationUnfreeze, 0.0);
    EXPECT_EQ(Status().enabled, 1);
    Regulate(sbig::kRegulationOff, 0.0);
    WaitSeconds(2000.0);
    EXPECT_NEAR(CcdTemperature(), 20.0, 0.05);
    EXPECT_EQ(Status().power, 0);
}

} // namespace
