// The camera set on several simulated cameras: the USB query, opening a
// driver instance per camera, switching between them, closing, the coolers;
// the driver's record says which camera each command reached.

#include "tests/camera/camera_fixture.h"
#include "tests/camera/image_running.h"

#include <algorithm>
#include <stdexcept>

#include "camera/driver_commands.h"
#include "camera/multi_camera.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "platform/counter.h"
#include "platform/main_thread.h"
#include "imagefiles/file_info.h"

namespace camera_test {
namespace {

class MultiCameraTest : public CameraTest {
protected:
    void SetUp() override
    {
        CameraTest::SetUp();
        auto first = SimCamera({"USB"}, "ST-7", "SER0");
        first.cooler.ambientC = 20.0;
        auto second = SimCamera({"USB"}, "ST-7", "SER1");
        second.cooler.ambientC = 5.0;
        Simulate({first, second});
        set.Link = &link;
    }

    // The single-camera link of the main window on USB (camera 0).
    void LinkSingleCamera()
    {
        Sett1->DeviceType = sbig::kDeviceUsb;
        Sett1->MultiUSB = -1;
        ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
        link.DriverOpen = 1;
        link.EstablishLink();
        ASSERT_EQ(CameraFound, 1);
    }

    // Commands of this number the camera received since the mark.
    int Reached(short command, int camera) const
    {
        const auto& record = driver::CurrentSimDriver().Reached();
        return int(std::count_if(record.begin() + long(mark_), record.end(),
                                 [&](const driver::CommandReach& r) { return r.command == command && r.camera == camera; }));
    }
    void Mark() { mark_ = driver::CurrentSimDriver().Reached().size(); }
    size_t Sent() const { return driver::CurrentSimDriver().Reached().size() - mark_; }

    bool Reported(const std::string& context) const
    {
        for (const auto& text : notifier.Texts())
            if (text.find(context) != std::string::npos) return true;
        return false;
    }

    TCameraLink link{view};
    MultiCamera set;
    size_t mark_ = 0;
};

TEST_F(MultiCameraTest, UsbQueryAppendsTheCamerasOnUsb1AndUsb2AndAgainOnASecondQuery)
{
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    set.QueryUSB();
    ASSERT_EQ(set.CameraCount(), 2);
    EXPECT_EQ(set.UsbCount(), 2);
    EXPECT_EQ(set.GetCamera(0).Device.deviceType, 0x7F02);
    EXPECT_EQ(set.GetCamera(1).Device.deviceType, 0x7F03);
    EXPECT_EQ(set.GetCamera(1).UsbSerial(), "SER1");
    EXPECT_EQ(set.GetCamera(0).UsbName(), "SBIG ST-7 Dual CCD Camera");
    EXPECT_EQ(set.GetCamera(0).Handle, -1);
    set.QueryUSB();
    EXPECT_EQ(set.CameraCount(), 4);
    EXPECT_EQ(set.GetCamera(3).Device.deviceType, 0x7F03);
}

TEST_F(MultiCameraTest, EachCameraGetsItsOwnDriverInstanceAndSelectingSwitchesTheTarget)
{
    LinkSingleCamera();
    set.QueryUSB();
    set.OpenAll();
    const short h0 = set.GetCamera(0).Handle;
    const short h1 = set.GetCamera(1).Handle;
    EXPECT_GE(h0, 0);
    EXPECT_GE(h1, 0);
    EXPECT_NE(h0, h1);
    // Camera 0 is current after opening.
    EXPECT_EQ(Driver().CurrentHandle(), h0);

    Mark();
    sbig::QueryTemperatureStatusResults status{};
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);
    set.SelectCamera(1);
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);
    EXPECT_EQ(Reached(sbig::CC_QUERY_TEMPERATURE_STATUS, 0), 1);
    EXPECT_EQ(Reached(sbig::CC_QUERY_TEMPERATURE_STATUS, 1), 1);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(MultiCameraTest, WhileAnImageOwnsTheSetNoCameraIsAskedAsIfItWereAnother)
{
    LinkSingleCamera();
    set.QueryUSB();
    set.OpenAll();
    ASSERT_TRUE(set.SelectCamera(0));
    const int current = Driver().CurrentHandle();
    // An image of the set reads camera 0 on its own thread: a window's
    // selection is refused, and its temperature query reads camera 0 in no
    // other camera's name.
    platform::SetCameraOwned(true);
    Mark();
    EXPECT_FALSE(set.SelectCamera(1));
    set.QueryTemperatures();
    platform::SetCameraOwned(false);
    EXPECT_EQ(Driver().CurrentHandle(), current);
    // No selection was the window's: no query went out in any camera's name.
    EXPECT_EQ(Reached(sbig::CC_QUERY_TEMPERATURE_STATUS, 0), 0);
    EXPECT_EQ(Reached(sbig::CC_QUERY_TEMPERATURE_STATUS, 1), 0);
    EXPECT_NE(set.GetCamera(1).Cooler.AmbientTemperature(), 20.0);
}

TEST_F(MultiCameraTest, OpeningClosesTheSingleLinkAndForgetsIt)
{
    LinkSingleCamera();
    ASSERT_EQ(link.DeviceOpen, 1);
    set.QueryUSB();
    set.OpenAll();
    // No link of the main window stands any more: its bookkeeping says so.
    EXPECT_EQ(CameraFound, 0);
    EXPECT_EQ(link.DeviceOpen, 0);
    EXPECT_EQ(view.PanelText(1, 1), "Camera not found");
    // A later Establish Link leaves the cameras of the set alone.
    link.EstablishLink();
    EXPECT_EQ(CameraFound, 0);
    for (int i = 0; i < 2; ++i) {
        set.SelectCamera(i);
        sbig::QueryTemperatureStatusResults status{};
        EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0) << i;
    }
}

TEST_F(MultiCameraTest, AnOpenDriverNotClosedIsClosedAndOpenedAgain)
{
    // The driver is open, but no link stands (CameraFound clear): the first
    // open-driver answers 21.
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    set.QueryUSB();
    const auto closes = Driver().CallCount(sbig::CC_CLOSE_DRIVER);
    set.OpenAll();
    EXPECT_EQ(Driver().CallCount(sbig::CC_CLOSE_DRIVER), closes + 1);
    EXPECT_GE(set.GetCamera(0).Handle, 0);
    EXPECT_GE(set.GetCamera(1).Handle, 0);
    EXPECT_TRUE(notifier.Texts().empty());
}

TEST_F(MultiCameraTest, AFifthCameraIsNotOpenedAndNoCameraIsSelected)
{
    std::vector<driver::CameraConfig> cameras;
    for (int i = 0; i < 4; ++i) cameras.push_back(SimCamera({"USB"}));
    cameras.push_back(SimCamera({"LPT1"}));
    Simulate(cameras);
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    set.QueryUSB();
    ASSERT_EQ(set.CameraCount(), 4);
    set.AddCamera(OneCamera());
    set.GetCamera(4).Device.deviceType = sbig::kDeviceLpt1;
    set.OpenAll();
    for (int i = 0; i < 4; ++i) EXPECT_GE(set.GetCamera(i).Handle, 0) << i;
    EXPECT_EQ(set.GetCamera(4).Handle, -1);
    EXPECT_EQ(Driver().CurrentHandle(), -1);
}

TEST_F(MultiCameraTest, AFailedOpenStopsWithTheEarlierCamerasOpen)
{
    LinkSingleCamera();
    set.QueryUSB();
    // Camera 1 stands on USB3, where no camera is.
    set.GetCamera(1).Device.deviceType = sbig::kDeviceUsb3;
    CameraFound = 1;
    set.OpenAll();
    EXPECT_GE(set.GetCamera(0).Handle, 0);
    EXPECT_EQ(set.GetCamera(1).Handle, -1);
    EXPECT_EQ(CameraFound, 0);
    EXPECT_TRUE(Reported(" \n Error trying to open the device "));
}

TEST_F(MultiCameraTest, ACameraOutsideTheSetIsRefusedBeforeAnythingIsSent)
{
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    set.QueryUSB();
    set.QueryUSB();
    ASSERT_EQ(set.CameraCount(), 4);
    Mark();
    EXPECT_THROW(set.SelectCamera(4), std::out_of_range);
    EXPECT_THROW(set.SelectCamera(-1), std::out_of_range);
    EXPECT_THROW(set.GetCamera(4), std::out_of_range);
    EXPECT_EQ(Sent(), 0u);
}

TEST_F(MultiCameraTest, RegulationReachesEveryCameraOnceAndTheSingleCameraNever)
{
    LinkSingleCamera();
    set.QueryUSB();
    Mark();
    // Before the set is open nothing may reach the single link's camera.
    set.SetTemperatureRegulation(-10.0, true);
    EXPECT_EQ(Sent(), 0u);

    set.OpenAll();
    Mark();
    set.SetTemperatureRegulation(-12.5, true);
    EXPECT_EQ(Reached(sbig::CC_SET_TEMPERATURE_REGULATION, 0), 1);
    EXPECT_EQ(Reached(sbig::CC_SET_TEMPERATURE_REGULATION, 1), 1);
    EXPECT_EQ(Sent(), 4u);  // select + regulation, per camera
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(set.GetCamera(i).Cooler.SetpointAD(), set.TemplateCooler().SetpointAD());
        EXPECT_EQ(set.GetCamera(i).Cooler.RegulationMode(), sbig::kRegulationOn);
        EXPECT_EQ(set.GetCamera(i).Cooler.LastResult(), 0);
    }
    // The last camera is current.
    EXPECT_EQ(Driver().CurrentHandle(), set.GetCamera(1).Handle);
}

TEST_F(MultiCameraTest, TemperaturesAreQueriedFromEachCamera)
{
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    set.QueryUSB();
    set.OpenAll();
    set.QueryTemperatures();
    const double t0 = set.GetCamera(0).Cooler.AmbientTemperature();
    const double t1 = set.GetCamera(1).Cooler.AmbientTemperature();
    EXPECT_NEAR(t0, 20.0, 1.0);
    EXPECT_NEAR(t1, 5.0, 1.0);
}

TEST_F(MultiCameraTest, ClosingStopsAtTheFirstFailure)
{
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    set.QueryUSB();
    set.OpenAll();
    driver::FaultRule rule;
    rule.command = sbig::CC_CLOSE_DEVICE;
    rule.error = sbig::CE_RX_TIMEOUT;
    rule.camera = 0;
    rule.aimed = true;
    Driver().AddFault(rule);
    set.CloseAll();
    EXPECT_TRUE(Reported(" Trying to close device "));
    // Camera 1 is still open and linked.
    set.SelectCamera(1);
    sbig::QueryTemperatureStatusResults status{};
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);

    Driver().ClearFaults();
    notifier.Clear();
    set.CloseAll();
    EXPECT_TRUE(notifier.Texts().empty());
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), sbig::CE_DRIVER_NOT_OPEN);
}

TEST_F(MultiCameraTest, QuietErrorsGoToTheErrorList)
{
    core::InterpreterActive = 1;
    set.QueryUSB();  // no driver open
    EXPECT_TRUE(notifier.Texts().empty());
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_NE(errors[0].find(" \n Error trying to search for USB cameras"), std::string::npos);
    EXPECT_EQ(set.CameraCount(), 0);
}

TEST(OneCameraTest, CopiesOwnTheirClockSettingsAndHeader)
{
    TSetting* saved = Sett1;
    OneCamera source;
    source.Settings().CameraNumber = "SER7";
    source.FileInfo().SetUser1("first");
    source.Device.deviceType = sbig::kDeviceEthernet;
    OneCamera copy(source);
    EXPECT_NE(&copy.Settings(), &source.Settings());
    EXPECT_NE(&copy.Clock(), &source.Clock());
    EXPECT_EQ(copy.Settings().CameraNumber, "SER7");
    EXPECT_EQ(copy.Device.deviceType, sbig::kDeviceEthernet);
    copy.Settings().CameraNumber = "other";
    EXPECT_EQ(source.Settings().CameraNumber, "SER7");
    OneCamera assigned;
    assigned = source;
    EXPECT_EQ(assigned.Settings().CameraNumber, "SER7");
    TSetting* own = &assigned.Settings();
    assigned = assigned;
    EXPECT_EQ(&assigned.Settings(), own);
    Sett1 = saved;
}

TEST(OneCameraTest, AGrowingSetKeepsEveryCamerasClockInPlace)
{
    // Each new camera's clock measures on a virtual counter (no real wait).
    platform::VirtualCounter counter{10'000'000, 1'000'000};
    platform::ScopedCounter scoped{counter};
    MultiCamera set;
    set.AddCamera(OneCamera());
    const core::TimeDate* clock = &set.GetCamera(0).Clock();
    for (int i = 0; i < 9; ++i) set.AddCamera(OneCamera());
    EXPECT_EQ(&set.GetCamera(0).Clock(), clock);
}

TEST(DeviceTextTest, OnlyTheTableTextsNameADevice)
{
    const std::pair<const char*, uint16_t> cases[] = {
        {"lpt1", 1},      {"lpt3", 3},      {"usb", 0x7F00}, {"eth", 0x7F01}, {"usb1", 0x7F02},
        {"usb4", 0x7F05}, {"USB1", 0},      {"Eth", 0},      {"", 0},         {"usb5", 0},
    };
    for (const auto& [text, device] : cases) EXPECT_EQ(DeviceNumberOfText(text), device) << text;
}


// "Get Handles of all Cameras" and the set's other changing steps during an
// image of the single camera: refused before anything is closed, so the
// single-camera link stands and the next link finds its device its own.
TEST_F(MultiCameraTest, DuringAnImageTheSetsStepsLeaveTheSingleCameraLinkStanding)
{
    LinkSingleCamera();
    set.QueryUSB();
    const std::string panel = view.PanelText(1, 1);
    Mark();
    {
        ImageRunning image;
        EXPECT_FALSE(set.OpenAll());
        EXPECT_FALSE(set.SetTemperatureRegulation(-10, true));
        EXPECT_FALSE(set.CloseAll());
    }
    EXPECT_EQ(Sent(), 0u);
    EXPECT_EQ(CameraFound, 1);
    EXPECT_EQ(link.DeviceOpen, 1);
    EXPECT_EQ(view.PanelText(1, 1), panel);
    EXPECT_FALSE(set.IsOpened(0));
    EXPECT_EQ(set.GetCamera(0).Cooler.RegulationMode(), sbig::kRegulationOff);

    // The camera refusing the close (as it does for anyone but an image
    // that owns it) leaves the link as well.
    FailNext(sbig::CC_CLOSE_DEVICE, sbig::CE_SHARE_ERROR);
    EXPECT_FALSE(set.OpenAll());
    EXPECT_EQ(CameraFound, 1);
    EXPECT_EQ(link.DeviceOpen, 1);
    EXPECT_FALSE(set.IsOpened(0));

    notifier.Clear();
    link.EstablishLink();
    EXPECT_EQ(CameraFound, 1);
    EXPECT_TRUE(notifier.Texts().empty()) << notifier.Texts()[0];
}

} // namespace
} // namespace camera_test
