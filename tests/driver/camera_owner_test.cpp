// While an image owns the camera, the entry point serves the image's own
// threads (and the main thread doing work an image's thread handed to it)
// and refuses every command that changes the camera from anyone else; what
// only reads is answered whoever asks.

#include <array>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/image_hold.h"
#include "driver/asked_reads.h"
#include "platform/main_thread.h"
#include "platform/notifier.h"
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

// Every command of the driver's list, and every operation of those whose
// parameters say whether they change the camera (the filter wheel, the bit
// I/O), sent through the entry point from outside the image while it owns
// the camera: what changes the camera is refused with the image's notice
// naming it, once per command; what only reads is answered without one. A
// command added to the driver's list is tried here without a new row.
TEST_F(CameraOwner, EveryCommandOfTheDriverThatChangesTheCameraIsRefusedWithTheOneNotice)
{
    struct Case {
        std::string name;
        short command;
        unsigned short operation;  // cfwCommand or bitOperation
    };
    std::vector<Case> cases;
    for (const sbig::Command command : sbig::kCommands) {
        const std::string name = "command " + std::to_string(command);
        if (command == sbig::CC_CFW)
            for (unsigned short op : sbig::kCfwCommands) cases.push_back({name + " wheel " + std::to_string(op), command, op});
        else if (command == sbig::CC_BIT_IO)
            for (unsigned short op : sbig::kBitOperations) cases.push_back({name + " bit " + std::to_string(op), command, op});
        else
            cases.push_back({name, command, 0});
    }

    platform::RecordingNotifier notices;
    platform::InstallNotifier(&notices);
    platform::SetCameraOwned(true);
    int refused = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Zeroed blocks big enough for any command; the operation where the
        // parameters carry one.
        alignas(8) std::array<unsigned char, 1024> params{};
        alignas(8) std::array<unsigned char, 1024> results{};
        if (c.command == sbig::CC_CFW) {
            auto* wheel = reinterpret_cast<sbig::CFWParams*>(params.data());
            wheel->cfwModel = sbig::kCfwModelInternal5;
            wheel->cfwCommand = c.operation;
        } else if (c.command == sbig::CC_BIT_IO) {
            reinterpret_cast<sbig::BitIOParams*>(params.data())->bitOperation = c.operation;
        }
        notices.Clear();
        const short result = FromThread(false, c.command, params.data(), results.data());
        if (driver::CommandOnlyReads(c.command, params.data())) {
            EXPECT_NE(result, sbig::CE_SHARE_ERROR);
            EXPECT_TRUE(notices.Texts().empty());
        } else {
            ++refused;
            EXPECT_EQ(result, sbig::CE_SHARE_ERROR);
            // The notice names what was refused: the command, where no step
            // of the program named itself.
            ASSERT_EQ(notices.Texts().size(), 1u);
            const std::string notice = notices.Texts()[0];
            EXPECT_EQ(notice, core::ImageBeingTakenNotice(notice.substr(1, notice.find(':') - 1)));
            EXPECT_EQ(notice.find(" Driver command "), std::string::npos) << notice;
        }
    }
    // A step the program names is named by the driver's refusal of its command.
    notices.Clear();
    std::thread([this] {
        core::TNamedStep step("Establish Link");
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        EXPECT_EQ(Cmd(sbig::CC_ESTABLISH_LINK, &link, &linked), sbig::CE_SHARE_ERROR);
    }).join();
    EXPECT_EQ(notices.Texts(), std::vector<std::string>{core::ImageBeingTakenNotice("Establish Link")});
    platform::SetCameraOwned(false);
    platform::InstallNotifier(nullptr);

    // Among the refused: the shutter, a filter move, the link, the cooler's
    // set point and every step of a read-out.
    for (const short command : {sbig::CC_MISCELLANEOUS_CONTROL, sbig::CC_ESTABLISH_LINK,
                                sbig::CC_SET_TEMPERATURE_REGULATION, sbig::CC_START_EXPOSURE, sbig::CC_END_EXPOSURE,
                                sbig::CC_READOUT_LINE, sbig::CC_DUMP_LINES, sbig::CC_END_READOUT})
        EXPECT_FALSE(driver::CommandOnlyReads(command, nullptr)) << command;
    sbig::CFWParams move{};
    move.cfwCommand = sbig::kCfwGoto;
    EXPECT_FALSE(driver::CommandOnlyReads(sbig::CC_CFW, &move));
    EXPECT_GE(refused, 20);
}

// A read asked from outside while the image owns the camera does not enter
// the driver beside the image: it waits, handed to the image, and the
// image's next command answers it on the image's thread, so the image's
// lines never wait for a command of another thread.
TEST_F(CameraOwner, AReadAskedFromOutsideIsAnsweredByTheImagesNextCommand)
{
    platform::SetCameraOwned(true);
    const std::int64_t before = driver::CommandsServed(sbig::CC_QUERY_TEMPERATURE_STATUS);
    sbig::QueryTemperatureStatusResults temperature{};
    std::atomic<int> result{-1};
    std::thread asker([&] { result = Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &temperature); });
    // Handed over, not carried out: the driver has not served it.
    bool sawItWait = false;
    while (!sawItWait && result.load() == -1) sawItWait = driver::AskedReadsWaiting() == 1;
    EXPECT_TRUE(sawItWait);
    if (sawItWait) EXPECT_EQ(driver::CommandsServed(sbig::CC_QUERY_TEMPERATURE_STATUS), before);

    // The image's own command, then the read it found waiting.
    sbig::GetDriverInfoParams infoParams{0};
    sbig::GetDriverInfoResults0 info{};
    EXPECT_EQ(FromThread(true, sbig::CC_GET_DRIVER_INFO, &infoParams, &info), sbig::CE_NO_ERROR);
    asker.join();
    EXPECT_EQ(result.load(), sbig::CE_NO_ERROR);
    EXPECT_EQ(driver::AskedReadsWaiting(), 0);
    EXPECT_EQ(driver::CommandsServed(sbig::CC_QUERY_TEMPERATURE_STATUS), before + 1);
    EXPECT_NE(temperature.ambientThermistor, 0);
    platform::SetCameraOwned(false);
}

} // namespace
