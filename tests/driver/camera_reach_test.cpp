// Several cameras behind one driver: the record of which camera each
// command reached, and a command fault aimed at one camera.

#include "tests/driver/sim_test_support.h"

#include "driver/sim_config.h"

namespace driver_test {
namespace {

class CameraReachTest : public SimTest {
protected:
    void SetUp() override
    {
        driver::SimConfig config;
        config.cameras = {QuietCamera(), QuietCamera()};
        config.cameras[0].devices = {"USB"};
        config.cameras[1].devices = {"USB"};
        Configure(config);
        // One driver instance per camera, as the camera set opens them.
        for (uint16_t device : {sbig::kDeviceUsb1, sbig::kDeviceUsb2}) {
            sbig::SetDriverHandleParams none{sbig::kInvalidHandle};
            ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &none), 0);
            ASSERT_EQ(Link(device), 0);
            sbig::GetDriverHandleResults handle{};
            ASSERT_EQ(Cmd(sbig::CC_GET_DRIVER_HANDLE, nullptr, &handle), 0);
            handles.push_back(handle.handle);
        }
    }
    void Select(int camera)
    {
        sbig::SetDriverHandleParams params{handles[size_t(camera)]};
        ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &params), 0);
    }
    short EndReadout()
    {
        sbig::EndReadoutParams end{0};
        return Cmd(sbig::CC_END_READOUT, &end);
    }
    std::vector<short> handles;
};

TEST_F(CameraReachTest, TheRecordNamesTheCameraOfTheCurrentInstance)
{
    Driver().ClearReached();
    Select(1);
    EXPECT_EQ(EndReadout(), 0);
    Select(0);
    EXPECT_EQ(EndReadout(), 0);
    const auto& record = Driver().Reached();
    ASSERT_EQ(record.size(), 4u);
    EXPECT_EQ(record[1].command, sbig::CC_END_READOUT);
    EXPECT_EQ(record[1].camera, 1);
    EXPECT_EQ(record[1].handle, handles[1]);
    EXPECT_EQ(record[3].camera, 0);
    // The handle switch itself reaches the camera that was current before.
    EXPECT_EQ(record[0].command, sbig::CC_SET_DRIVER_HANDLE);
    EXPECT_EQ(Driver().CameraCallCount(1, sbig::CC_END_READOUT), 1);
}

// A night of images makes millions of calls: the record keeps the newest
// kReachCapacity of them, oldest first.
TEST_F(CameraReachTest, TheRecordKeepsOnlyTheNewestCalls)
{
    Driver().ClearReached();
    Select(1);
    const size_t capacity = driver::SimDriver::kReachCapacity;
    for (size_t i = 0; i < capacity + 10; ++i)
        ASSERT_EQ(EndReadout(), 0);
    Select(0);  // the newest call: the switch, on camera 1's instance
    const auto& record = Driver().Reached();
    ASSERT_EQ(record.size(), capacity);
    EXPECT_EQ(record.back().command, sbig::CC_SET_DRIVER_HANDLE);
    EXPECT_EQ(record.front().command, sbig::CC_END_READOUT);
    EXPECT_EQ(Driver().CameraCallCount(1, sbig::CC_END_READOUT), int64_t(capacity + 10));
}

TEST_F(CameraReachTest, AnAimedFaultCountsAndFailsOnlyItsCamerasCalls)
{
    driver::FaultRule rule;
    rule.command = sbig::CC_END_READOUT;
    rule.call = 2;
    rule.error = sbig::CE_RX_TIMEOUT;
    rule.camera = 1;
    rule.aimed = true;
    Driver().AddFault(rule);
    Select(0);
    EXPECT_EQ(EndReadout(), 0);
    EXPECT_EQ(EndReadout(), 0);  // camera 0's calls do not count
    Select(1);
    EXPECT_EQ(EndReadout(), 0);
    EXPECT_EQ(EndReadout(), sbig::CE_RX_TIMEOUT);
    EXPECT_EQ(EndReadout(), 0);
}

TEST(SimConfigAimTest, CameraInAFaultSectionAimsIt)
{
    const auto config = driver::ParseSimConfig(
        "[Camera1]\nDevices=USB\n[Fault1]\nKind=Command\nCommand=25\nError=8\nCamera=1\n[Fault2]\nCommand=3\n");
    ASSERT_EQ(config.faults.size(), 2u);
    EXPECT_TRUE(config.faults[0].aimed);
    EXPECT_EQ(config.faults[0].camera, 1);
    EXPECT_FALSE(config.faults[1].aimed);
}

} // namespace
} // namespace driver_test
