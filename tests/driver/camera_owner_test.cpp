// While an image owns the camera, the entry point serves the image's own
// threads (and the main thread doing work an image's thread handed to it)
// and refuses every command that changes the camera from anyone else; what
// only reads is answered whoever asks.

#include <thread>

#include "platform/main_thread.h"
#include "tests/driver/sim_test_support.h"

namespace {

using driver_test::SimTest;

class CameraOwner : public SimTest {
protected:
    void SetUp() override
    {
        ConfigureOne(driver_test::QuietCamera("ST-7"));
        ASSERT_EQ(Link(), 0);
    }
    void TearDown() override
    {
        platform::SetCameraOwned(false);
        SimTest::TearDown();
    }

    // `command` sent from a thread of its own: from one the image marked
    // for itself (`imageThread`), or from anyone else.
    static short FromThread(bool imageThread, short command, void* params, void* results)
    {
        short result = -1;
        std::thread([&] {
            if (imageThread) {
                platform::TImageThreadMark mark;
                result = Cmd(command, params, results);
            } else {
                result = Cmd(command, params, results);
            }
        }).join();
        return result;
    }
};

TEST_F(CameraOwner, OnlyTheImageChangesTheCameraWhileItOwnsIt)
{
    sbig::MiscellaneousControlParams shutter{};
    shutter.shutterCommand = sbig::kShutterClose;
    sbig::SetTemperatureRegulationParams cooler{};
    sbig::CFWParams wheelGoto{};
    wheelGoto.cfwModel = sbig::kCfwModelInternal5;
    wheelGoto.cfwCommand = sbig::kCfwGoto;
    wheelGoto.cfwParam1 = 2;
    sbig::CFWResults wheelResults{};
    sbig::ActivateRelayParams relay{};
    sbig::StartExposureParams exposure{};
    exposure.exposureTime = 10;
    sbig::EndExposureParams endExposure{};
    sbig::OpenDeviceParams device{sbig::kDeviceUsb, 0, 0};
    sbig::SetDriverControlParams control{sbig::kControlUsbFifoEnable, 0, 0};
    struct Change {
        const char* name;
        short command;
        void* params;
        void* results;
    };
    const Change changes[] = {
        {"shutter", sbig::CC_MISCELLANEOUS_CONTROL, &shutter, nullptr},
        {"cooler set point", sbig::CC_SET_TEMPERATURE_REGULATION, &cooler, nullptr},
        {"filter move", sbig::CC_CFW, &wheelGoto, &wheelResults},
        {"relay", sbig::CC_ACTIVATE_RELAY, &relay, nullptr},
        {"exposure", sbig::CC_START_EXPOSURE, &exposure, nullptr},
        {"end of exposure", sbig::CC_END_EXPOSURE, &endExposure, nullptr},
        {"link", sbig::CC_ESTABLISH_LINK, nullptr, nullptr},
        {"device", sbig::CC_OPEN_DEVICE, &device, nullptr},
        {"driver control", sbig::CC_SET_DRIVER_CONTROL, &control, nullptr},
    };
    platform::SetCameraOwned(true);
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        EXPECT_FALSE(driver::CommandOnlyReads(change.command, change.params));
        EXPECT_EQ(FromThread(false, change.command, change.params, change.results), sbig::CE_SHARE_ERROR);
        EXPECT_NE(FromThread(true, change.command, change.params, change.results), sbig::CE_SHARE_ERROR);
    }

    // Reads are answered to anyone.
    sbig::QueryTemperatureStatusResults temperature{};
    EXPECT_EQ(FromThread(false, sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &temperature), sbig::CE_NO_ERROR);
    sbig::GetCCDInfoParams infoParams{0};
    sbig::GetCCDInfoResults0 info{};
    EXPECT_EQ(FromThread(false, sbig::CC_GET_CCD_INFO, &infoParams, &info), sbig::CE_NO_ERROR);
    sbig::CFWParams wheelQuery{};
    wheelQuery.cfwModel = sbig::kCfwModelInternal5;
    wheelQuery.cfwCommand = sbig::kCfwQuery;
    EXPECT_NE(FromThread(false, sbig::CC_CFW, &wheelQuery, &wheelResults), sbig::CE_SHARE_ERROR);

    // Once the image has ended, the camera is anyone's again.
    platform::SetCameraOwned(false);
    EXPECT_EQ(FromThread(false, sbig::CC_MISCELLANEOUS_CONTROL, &shutter, nullptr), sbig::CE_NO_ERROR);
}

} // namespace
