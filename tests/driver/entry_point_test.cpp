// The driver entry point as the program's callers use it: driver and device
// opening, links, information requests, exposures and line reads, handles
// of several cameras, faults on request and blocks it must refuse.

#include <cstring>

#include "driver/cooler_sim.h"
#include "tests/driver/sim_test_support.h"

namespace {

using driver_test::SimTest;

// Three cameras: an ST-7 on USB and LPT1, an ST-8XE on USB, an ST-9 on
// Ethernet at 192.168.0.10.
driver::SimConfig ThreeCameras()
{
    // The order of the cameras matters: the first USB camera in the list answers as USB1 and the
    // second as USB2, and the tests pass index 0 to LoseLink and RestoreLink to mean the ST-7.
    driver::SimConfig config;
    auto st7 = driver_test::QuietCamera("ST-7");
    st7.devices = {"USB", "LPT1"};
    auto st8 = driver_test::QuietCamera("ST-8XE");
    st8.devices = {"USB"};
    st8.serial = "88888888";
    auto st9 = driver_test::QuietCamera("ST-9");
    st9.devices = {"ETH"};
    st9.ipAddress = 0xC0A8000A;
    config.cameras = {st7, st8, st9};
    return config;
}

class EntryPointTest : public SimTest {
protected:
    // Only the configuration is set here. Driver, device and link are left to each test, because
    // several of them check the opening steps themselves.
    void SetUp() override { Configure(ThreeCameras()); }

    // Serves requests 0 (imaging CCD) and 1 (tracking CCD), which share this result block. The
    // higher requests fill other block types and are sent directly through Cmd.
    sbig::GetCCDInfoResults0 Info0(uint16_t request)
    {
        sbig::GetCCDInfoParams params{request};
        sbig::GetCCDInfoResults0 info{};
        EXPECT_EQ(Cmd(sbig::CC_GET_CCD_INFO, &params, &info), 0);
        return info;
    }
};

TEST_F(EntryPointTest, DeviceAddressesReachTheirCameras)
{
    // The later columns count only if the earlier step succeeds: linkResult is compared when the
    // device opened, cameraType when the link was made. Zeros after a failure are just fillers.
    struct Case {
        uint16_t device;
        uint32_t ip;
        short openResult;
        short linkResult;
        uint16_t cameraType;
    };
    // A missing camera shows at different steps. LPT2 opens and fails only when the link is tried,
    // while an absent USB or Ethernet camera already fails at opening. Plain kDeviceUsb reaches
    // the first USB camera, the same one as USB1.
    const Case cases[] = {
        {sbig::kDeviceLpt1, 0, 0, 0, sbig::kCameraSt7},
        {sbig::kDeviceLpt2, 0, 0, sbig::CE_CAMERA_NOT_FOUND, 0},
        {sbig::kDeviceUsb, 0, 0, 0, sbig::kCameraSt7},
        {sbig::kDeviceUsb1, 0, 0, 0, sbig::kCameraSt7},
        {sbig::kDeviceUsb2, 0, 0, 0, sbig::kCameraSt8},
        {sbig::kDeviceUsb3, 0, sbig::CE_DEVICE_NOT_FOUND, 0, 0},
        {sbig::kDeviceEthernet, 0xC0A8000A, 0, 0, sbig::kCameraSt9},
        {sbig::kDeviceEthernet, 0xC0A8000B, sbig::CE_DEVICE_NOT_FOUND, 0, 0},
        {sbig::kDeviceNone, 0, sbig::CE_DEVICE_NOT_FOUND, 0, 0},
    };
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        ASSERT_EQ(OpenDevice(c.device, c.ip), c.openResult);
        if (c.openResult != 0)
            continue;
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        EXPECT_EQ(Cmd(sbig::CC_ESTABLISH_LINK, &link, &linked), c.linkResult);
        if (c.linkResult == 0) {
            EXPECT_EQ(linked.cameraType, c.cameraType);
        }
        // The device has to be closed before the next round, since opening a second one on the
        // same instance is refused. Closing works even when no link was made, as in the LPT2 case.
        EXPECT_EQ(Cmd(sbig::CC_CLOSE_DEVICE), 0);
    }
}

TEST_F(EntryPointTest, StepsOutOfOrderAreRefused)
{
    sbig::QueryTemperatureStatusResults status{};
    // The same query is repeated at each stage and its error names the first missing step: driver,
    // then device, then link. A change to the order of these checks in the driver shows up here.
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), sbig::CE_DRIVER_NOT_OPEN);
    EXPECT_EQ(Cmd(sbig::CC_CLOSE_DRIVER), sbig::CE_DRIVER_NOT_OPEN);
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    EXPECT_EQ(Cmd(sbig::CC_OPEN_DRIVER), sbig::CE_DRIVER_NOT_CLOSED);
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), sbig::CE_DEVICE_NOT_OPEN);
    EXPECT_EQ(Cmd(sbig::CC_CLOSE_DEVICE), sbig::CE_DEVICE_NOT_OPEN);
    ASSERT_EQ(OpenDevice(sbig::kDeviceUsb), 0);
    EXPECT_EQ(OpenDevice(sbig::kDeviceUsb), sbig::CE_DEVICE_NOT_CLOSED);
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), sbig::CE_CAMERA_NOT_FOUND);
    // The driver closes although a device is still open. The query after it reports the driver as
    // missing, not the device.
    EXPECT_EQ(Cmd(sbig::CC_CLOSE_DRIVER), 0);
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), sbig::CE_DRIVER_NOT_OPEN);
    EXPECT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);  // the closed instance opens again
    EXPECT_EQ(Cmd(99), sbig::CE_UNKNOWN_COMMAND);
}

TEST_F(EntryPointTest, ErrorStringsAndDriverInformation)
{
    sbig::GetErrorStringParams which{sbig::CE_BAD_PARAMETER};
    sbig::GetErrorStringResults text{};
    // Error texts are available before the driver is opened, so a caller can also explain a failed
    // opening.
    ASSERT_EQ(Cmd(sbig::CC_GET_ERROR_STRING, &which, &text), 0);
    EXPECT_STREQ(text.errorString, "Bad parameter");
    // A number without a text of its own is not an error: the call succeeds and returns a general
    // text.
    which.errorNo = 1000;
    ASSERT_EQ(Cmd(sbig::CC_GET_ERROR_STRING, &which, &text), 0);
    EXPECT_STREQ(text.errorString, "Unknown error");

    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    for (uint16_t request : {0, 1}) {
        sbig::GetDriverInfoParams params{request};
        sbig::GetDriverInfoResults0 info{};
        ASSERT_EQ(Cmd(sbig::CC_GET_DRIVER_INFO, &params, &info), 0);
        EXPECT_EQ(info.version, 0x0100);
        // The highest request accepted is 1, which is why the loop covers 0 and 1 and the request
        // for 2 below is refused.
        EXPECT_EQ(info.maxRequest, 1);
        EXPECT_GT(std::strlen(info.name), 0u);
    }
    sbig::GetDriverInfoParams unknown{2};
    sbig::GetDriverInfoResults0 info{};
    EXPECT_EQ(Cmd(sbig::CC_GET_DRIVER_INFO, &unknown, &info), sbig::CE_BAD_PARAMETER);
}

TEST_F(EntryPointTest, CameraInformationRequestsDescribeTheModel)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    const auto imaging = Info0(0);
    EXPECT_EQ(imaging.firmwareVersion, 0x0100);
    EXPECT_EQ(imaging.cameraType, sbig::kCameraSt7);
    EXPECT_STREQ(imaging.name, "SBIG ST-7 Dual CCD Camera");
    ASSERT_EQ(imaging.readoutModes, 10);
    struct Mode {
        int index;
        uint16_t width, height;
        uint32_t pixelWidth, pixelHeight;
    };
    // Pixel sizes are decimal digits packed in hex with two decimals: 0x900 is 9.00 um and 0x1800
    // is 18.00, not 24 times 256 of something. Binned sizes drop the remainder, so 765 / 2 gives
    // 382 and 510 / 9 gives 56. Modes 3 and 5 report height 0 because the caller chooses their
    // vertical binning.
    for (const Mode& m : {Mode{0, 765, 510, 0x900, 0x900}, Mode{1, 382, 255, 0x1800, 0x1800},
                          Mode{2, 255, 170, 0x2700, 0x2700}, Mode{3, 765, 0, 0x900, 0x900},
                          Mode{5, 255, 0, 0x2700, 0x900}, Mode{9, 85, 56, 0x8100, 0x8100}}) {
        const sbig::ReadoutInfo& info = imaging.readoutInfo[m.index];
        EXPECT_EQ(info.mode, m.index);
        EXPECT_EQ(info.width, m.width) << m.index;
        EXPECT_EQ(info.height, m.height) << m.index;
        EXPECT_EQ(info.gain, 0x280) << m.index;
        EXPECT_EQ(info.pixelWidth, m.pixelWidth) << m.index;
        EXPECT_EQ(info.pixelHeight, m.pixelHeight) << m.index;
    }
    const auto tracking = Info0(1);
    ASSERT_EQ(tracking.readoutModes, 2);
    EXPECT_EQ(tracking.readoutInfo[0].width, 190);
    EXPECT_EQ(tracking.readoutInfo[0].height, 162);
    EXPECT_EQ(tracking.readoutInfo[0].pixelWidth, 0x1350u);
    EXPECT_EQ(tracking.readoutInfo[0].pixelHeight, 0x1600u);

    // One parameter block is reused for the requests that follow, but the result block must change
    // with the request number: 2 and 3 each have their own type, while 4 and 5 share one.
    sbig::GetCCDInfoParams request{2};
    sbig::GetCCDInfoResults2 extended{};
    ASSERT_EQ(Cmd(sbig::CC_GET_CCD_INFO, &request, &extended), 0);
    EXPECT_EQ(extended.badColumns, 0);
    EXPECT_STREQ(extended.serialNumber, "SIM100001");
    request.request = 3;
    sbig::GetCCDInfoResults3 ad{};
    ASSERT_EQ(Cmd(sbig::CC_GET_CCD_INFO, &request, &ad), 0);
    EXPECT_EQ(ad.adSize, 2);
    EXPECT_EQ(ad.filterType, 0);
    for (uint16_t r : {4, 5}) {
        request.request = r;
        // Filled with ones first, so that the zeros checked below must have been written by the
        // driver.
        sbig::GetCCDInfoResults4 caps{0xFFFF, 0xFFFF};
        ASSERT_EQ(Cmd(sbig::CC_GET_CCD_INFO, &request, &caps), 0);
        EXPECT_EQ(caps.capabilitiesBits, 0);
        EXPECT_EQ(caps.dumpExtra, 0);
    }
    request.request = 6;
    sbig::GetCCDInfoResults4 caps{};
    EXPECT_EQ(Cmd(sbig::CC_GET_CCD_INFO, &request, &caps), sbig::CE_BAD_PARAMETER);
}

TEST_F(EntryPointTest, ResultBlocksHaveTheirBytes)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    const auto info = Info0(0);
    // Comparing raw bytes pins the layout the callers rely on. A field that moved or changed its
    // size could still pass checks by name, because test and driver would be compiled with the
    // same changed struct.
    unsigned char bytes[sizeof info];
    std::memcpy(bytes, &info, sizeof info);
    // Firmware 1.00, type 4, the name, 10 modes, padding, then mode 0:
    // 0, 765, 510, gain 2.80, pixels 9.00 x 9.00 um.
    const unsigned char head[] = {0x00, 0x01, 0x04, 0x00, 'S', 'B', 'I', 'G', ' '};
    EXPECT_EQ(0, std::memcmp(bytes, head, sizeof head));
    const unsigned char modes[] = {0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFD, 0x02, 0xFE, 0x01, 0x80,
                                   0x02, 0x00, 0x09, 0x00, 0x00, 0x00, 0x09, 0x00, 0x00};
    // Offset 68 is two 16-bit fields plus 64 bytes of name. The values are little-endian: 0A 00 is
    // 10 modes, two bytes of padding follow, then mode 0 starts with FD 02 for 765 and FE 01 for
    // 510 after its own number.
    EXPECT_EQ(0, std::memcmp(bytes + 68, modes, sizeof modes));

    // The cooler at 20 degrees ambient, regulation off, set point 0 degrees.
    sbig::QueryTemperatureStatusResults status{};
    ASSERT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);
    unsigned char statusBytes[sizeof status];
    std::memcpy(statusBytes, &status, sizeof status);
    // Read as little-endian words these are: regulation 0, set point 0x06F7 = 1783 (0 degrees),
    // power 0, CCD thermistor 0x0441 = 1089 and ambient thermistor 0x08E8 = 2280. The two
    // thermistors give different values for the same 20 degrees because their conversions differ.
    const unsigned char expected[] = {0x00, 0x00, 0xF7, 0x06, 0x00, 0x00, 0x41, 0x04, 0xE8, 0x08};
    EXPECT_EQ(0, std::memcmp(statusBytes, expected, sizeof expected));
}

TEST_F(EntryPointTest, EveryReadoutModeReturnsItsPixelCount)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    const auto imaging = Info0(0);
    for (int mode = 0; mode < imaging.readoutModes; ++mode) {
        SCOPED_TRACE(mode);
        const uint16_t width = imaging.readoutInfo[mode].width;
        // Modes 3 to 5 take their vertical binning in the high byte.
        const uint16_t word = uint16_t(mode >= 3 && mode <= 5 ? mode + 2 * 256 : mode);
        // For modes 3 to 5 the word carries a vertical binning of 2, so mode 4 becomes 4 + 512 =
        // 0x0204. The shutter stays closed so that the line holds little more than the bias level.
        ASSERT_EQ(StartExposure(0, 12, sbig::kShutterClose), 0);
        ASSERT_EQ(EndExposure(sbig::kEndSkipDelay), 0);
        // Eight extra pixels with a marker value follow the line; the first of them shows whether
        // the driver wrote more than it was asked for.
        std::vector<uint16_t> line(width + 8, 0xABCD);
        ASSERT_EQ(ReadLine(0, word, 0, width, line.data()), 0);
        EXPECT_EQ(line[width], 0xABCD);  // nothing written past the count
        EXPECT_GT(line[width / 2], 50);   // the bias level is there
        EXPECT_LT(line[width / 2], 200);
        // A window inside the binned line.
        ASSERT_EQ(ReadLine(0, word, uint16_t(width / 4), uint16_t(width / 2), line.data()), 0);
        EXPECT_EQ(line[width], 0xABCD);
        sbig::EndReadoutParams end{0};
        EXPECT_EQ(Cmd(sbig::CC_END_READOUT, &end), 0);
    }
    std::vector<uint16_t> line(190);
    EXPECT_EQ(ReadLine(1, 1, 0, 95, line.data()), 0);
    // The width 63 is 190 / 3 and would suit a 3x3 binning, so the refusal comes from the mode:
    // the tracking CCD has only modes 0 and 1.
    EXPECT_EQ(ReadLine(1, 2, 0, 63, line.data()), sbig::CE_BAD_PARAMETER);
}

TEST_F(EntryPointTest, MalformedRequestsAreRefused)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    // The buffer is larger than the longest line and filled with a marker. After the refused reads
    // its first pixel must be unchanged, which shows that parameters are checked before pixels are
    // stored.
    std::vector<uint16_t> line(sbig::kMaxLinePixels + 8, 0xABCD);
    EXPECT_EQ(ReadLine(0, 0, 700, 100, line.data()), sbig::CE_BAD_PARAMETER);   // outside the chip
    EXPECT_EQ(ReadLine(0, 0, 0, 4101, line.data()), sbig::CE_BAD_PARAMETER);    // above 4100 pixels
    EXPECT_EQ(ReadLine(0, 0, 0, 766, line.data()), sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(ReadLine(0, 10, 0, 10, line.data()), sbig::CE_BAD_PARAMETER);     // no such mode
    EXPECT_EQ(ReadLine(0, 0x0200, 0, 10, line.data()), sbig::CE_BAD_PARAMETER); // high byte on mode 0
    EXPECT_EQ(ReadLine(2, 0, 0, 10, line.data()), sbig::CE_BAD_PARAMETER);      // no third CCD
    EXPECT_EQ(ReadLine(0, 0, 0, 10, nullptr), sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(line[0], 0xABCD);
    EXPECT_EQ(Cmd(sbig::CC_READOUT_LINE, nullptr, line.data()), sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(Cmd(sbig::CC_START_EXPOSURE), sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(Cmd(sbig::CC_GET_CCD_INFO, nullptr, nullptr), sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(Cmd(sbig::CC_CFW, nullptr, nullptr), sbig::CE_BAD_PARAMETER);
    EXPECT_EQ(StartExposure(0, 100, 7), sbig::CE_BAD_PARAMETER);
    // The refused start just above must not have left an exposure running, otherwise this call
    // would succeed.
    EXPECT_EQ(EndExposure(0), sbig::CE_NO_EXPOSURE_IN_PROGRESS);
    sbig::SetTemperatureRegulationParams regulation{2, 1000};
    EXPECT_EQ(Cmd(sbig::CC_SET_TEMPERATURE_REGULATION, &regulation), sbig::CE_BAD_PARAMETER);
    // A block is passed so that a missing one cannot be the reason for the refusal; the command
    // itself is not supported.
    EXPECT_EQ(Cmd(sbig::CC_PULSE_OUT, &regulation), sbig::CE_UNKNOWN_COMMAND);
}

TEST_F(EntryPointTest, StandardExposureRunsItsTime)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    // Exposure times are in hundredths of a second, so 200 is 2 s and the wait of 2.5 s below ends
    // after it.
    ASSERT_EQ(StartExposure(0, 200, sbig::kShutterOpen), 0);
    EXPECT_EQ(StartExposure(0, 200, sbig::kShutterOpen), sbig::CE_EXPOSURE_IN_PROGRESS);
    sbig::QueryCommandStatusParams which{sbig::CC_START_EXPOSURE};
    sbig::QueryCommandStatusResults status{};
    ASSERT_EQ(Cmd(sbig::CC_QUERY_COMMAND_STATUS, &which, &status), 0);
    EXPECT_EQ(status.status, 2);  // exposing
    std::vector<uint16_t> line(765);
    EXPECT_EQ(ReadLine(0, 0, 0, 765, line.data()), sbig::CE_EXPOSURE_IN_PROGRESS);
    EXPECT_TRUE(Camera().ShutterOpen());
    WaitSeconds(2.5);
    ASSERT_EQ(Cmd(sbig::CC_QUERY_COMMAND_STATUS, &which, &status), 0);
    EXPECT_EQ(status.status, 3);  // complete
    // The shutter closes by itself when the time is up, before the program ends the exposure.
    EXPECT_FALSE(Camera().ShutterOpen());
    // A finished exposure keeps reporting 3 until it is ended; only then does the status return to
    // 0.
    ASSERT_EQ(EndExposure(0), 0);
    ASSERT_EQ(Cmd(sbig::CC_QUERY_COMMAND_STATUS, &which, &status), 0);
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(ReadLine(0, 0, 0, 765, line.data()), 0);
}

TEST_F(EntryPointTest, DumpLinesShiftTheChip)
{
    auto camera = driver_test::QuietCamera();
    // Tracking without periodic error holds the star on one pixel, so its place in the image
    // depends only on the lines dumped.
    camera.mount.tracking = driver::TrackingMode::On;
    camera.mount.periodicErrorArcsec = 0.0;
    ConfigureOne(camera);
    ASSERT_EQ(Link(), 0);
    Camera().AddStarAtChip(0, 200.5, 100.5, 10.0);
    ASSERT_EQ(StartExposure(0, 100, sbig::kShutterOpen), 0);
    WaitSeconds(1.0);
    ASSERT_EQ(EndExposure(0), 0);
    sbig::DumpLinesParams dump{0, 0, 95};
    ASSERT_EQ(Cmd(sbig::CC_DUMP_LINES, &dump), 0);
    const auto image = ReadFrame(0, 765, 12);
    EXPECT_EQ(driver_test::Brightest(image), std::make_pair(5, 200));
    // Binned dumps shift binned lines: 10 lines of mode 1 are 20 rows.
    ASSERT_EQ(StartExposure(0, 100, sbig::kShutterOpen), 0);
    WaitSeconds(1.0);
    ASSERT_EQ(EndExposure(0), 0);
    dump = {0, 1, 10};
    ASSERT_EQ(Cmd(sbig::CC_DUMP_LINES, &dump), 0);
    const auto binned = ReadFrame(0, 382, 50, 1);
    // Row 100 is binned line 50; 10 binned lines dumped leaves it at 40.
    EXPECT_EQ(driver_test::Brightest(binned), std::make_pair(40, 100));
}

TEST_F(EntryPointTest, TwoCamerasAreAddressedByTheirHandles)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    sbig::GetDriverHandleResults first{};
    ASSERT_EQ(Cmd(sbig::CC_GET_DRIVER_HANDLE, nullptr, &first), 0);
    EXPECT_EQ(first.handle, 0);
    // Selecting the invalid handle detaches the caller from the first instance without closing it.
    // Without this step the next Link would try to open a driver that is already open and be
    // refused.
    sbig::SetDriverHandleParams none{sbig::kInvalidHandle};
    ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &none), 0);
    uint16_t type = 0;
    ASSERT_EQ(Link(sbig::kDeviceUsb2, &type), 0);
    EXPECT_EQ(type, sbig::kCameraSt8);
    sbig::GetDriverHandleResults second{};
    ASSERT_EQ(Cmd(sbig::CC_GET_DRIVER_HANDLE, nullptr, &second), 0);
    EXPECT_EQ(second.handle, 1);

    sbig::SetDriverHandleParams select{first.handle};
    ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &select), 0);
    EXPECT_EQ(Info0(0).cameraType, sbig::kCameraSt7);
    // Cooling is switched on for the first camera only, so that the status read through the second
    // handle shows whether the two instances are kept apart.
    sbig::SetTemperatureRegulationParams cool{sbig::kRegulationOn, uint16_t(driver::DegreesToAd(-10, driver::Thermistor::Ccd))};
    ASSERT_EQ(Cmd(sbig::CC_SET_TEMPERATURE_REGULATION, &cool), 0);
    select.handle = second.handle;
    ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &select), 0);
    EXPECT_EQ(Info0(0).cameraType, sbig::kCameraSt8);
    sbig::QueryTemperatureStatusResults status{};
    ASSERT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);
    EXPECT_EQ(status.enabled, 0);  // only the first camera cools

    select.handle = 5;
    EXPECT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &select), sbig::CE_BAD_PARAMETER);
    // A camera already opened by one instance is refused to another.
    ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_HANDLE, &none), 0);
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    // The second instance still holds USB2. This third one is opened on a fresh handle, so the
    // error concerns the camera and not the state of the instance.
    EXPECT_EQ(OpenDevice(sbig::kDeviceUsb2), sbig::CE_SHARE_ERROR);
}

TEST_F(EntryPointTest, QueryUsbListsTheUsbCameras)
{
    // The list needs an open driver but no open device.
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    sbig::QueryUSBResults usb{};
    ASSERT_EQ(Cmd(sbig::CC_QUERY_USB, nullptr, &usb), 0);
    // The ST-9 is on Ethernet and is left out, so two of the three cameras are counted.
    ASSERT_EQ(usb.camerasFound, 2);
    EXPECT_EQ(usb.usbInfo[0].cameraFound, 1);
    EXPECT_EQ(usb.usbInfo[0].cameraType, sbig::kCameraSt7);
    EXPECT_EQ(usb.usbInfo[1].cameraType, sbig::kCameraSt8);
    EXPECT_STREQ(usb.usbInfo[1].name, "SBIG ST-8XE Dual CCD Camera");
    // Exactly eight characters are compared, so the check does not depend on a terminating zero.
    EXPECT_EQ(std::string(usb.usbInfo[1].serialNumber, 8), "88888888");
    EXPECT_EQ(usb.usbInfo[2].cameraFound, 0);
}

TEST_F(EntryPointTest, InjectedFaultsComeBackAtTheirCall)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    driver::FaultRule rule;
    rule.kind = driver::FaultKind::Command;
    rule.command = sbig::CC_READOUT_LINE;
    rule.call = 3;
    rule.error = sbig::CE_TX_TIMEOUT;
    Driver().AddFault(rule);
    std::vector<uint16_t> line(765);
    std::vector<short> results;
    for (int i = 0; i < 5; ++i)
        results.push_back(ReadLine(0, 0, 0, 765, line.data()));
    // The fault strikes once, at the third read; the reads after it succeed without any recovery
    // by the caller.
    EXPECT_EQ(results, (std::vector<short>{0, 0, sbig::CE_TX_TIMEOUT, 0, 0}));

    driver::FaultRule late;
    late.kind = driver::FaultKind::LateLine;
    // Calls are counted from the moment the rule is added. Five reads have already been made, yet
    // the late line is the second of the three that follow.
    late.call = 2;
    late.delaySeconds = 0.5;
    Driver().AddFault(late);
    // Emptying the record makes index 0 the first line of the loop below.
    Camera().ClearLineTruth();
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(ReadLine(0, 0, 0, 765, line.data()), 0);
    const auto& truth = Camera().LineTruth();
    ASSERT_EQ(truth.size(), 3u);
    // The second line leaves half a second later than its pace.
    const double lateGap = truth[1].seconds - truth[0].seconds;
    // The delay happens once: the third line follows the late one at the normal pace, so this gap
    // serves as the reference.
    const double normalGap = truth[2].seconds - truth[1].seconds;
    EXPECT_NEAR(lateGap - normalGap, 0.5, 1e-6);
    // The record holds the counter ticks of the instant the line left the chip.
    EXPECT_EQ(truth[2].ticks, Driver().Time().TicksAt(truth[2].seconds));
    EXPECT_EQ(truth[2].line, truth[1].line + 1);

    // While the link is lost, reads time out and a new link finds no camera. Once it is restored
    // the link can be made again on the device that is still open, with no need to reopen it.
    Driver().LoseLink(0);
    EXPECT_EQ(ReadLine(0, 0, 0, 765, line.data()), sbig::CE_RX_TIMEOUT);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    EXPECT_EQ(Cmd(sbig::CC_ESTABLISH_LINK, &link, &linked), sbig::CE_CAMERA_NOT_FOUND);
    Driver().RestoreLink(0);
    EXPECT_EQ(Cmd(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
    EXPECT_EQ(ReadLine(0, 0, 0, 765, line.data()), 0);
}

// The record of the instants lines left the chip keeps the newest
// kLineTruthCapacity lines, oldest first: a night of scans never grows it.
TEST_F(EntryPointTest, TheLineTruthKeepsOnlyTheNewestLines)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    const size_t capacity = driver::SimCamera::kLineTruthCapacity;
    std::vector<uint16_t> line(8);
    for (size_t i = 0; i < capacity + 10; ++i)
        ASSERT_EQ(ReadLine(0, 0, 0, 8, line.data()), 0);
    const auto& truth = Camera().LineTruth();
    ASSERT_EQ(truth.size(), capacity);
    EXPECT_EQ(truth.front().line, 10);
    EXPECT_EQ(truth.back().line, int64_t(capacity + 9));
    EXPECT_LT(truth[truth.size() - 2].seconds, truth.back().seconds);
}

TEST_F(EntryPointTest, FaultsFromTheConfigurationCountFromTheStart)
{
    auto config = ThreeCameras();
    // The kind is not set, so this rule relies on the default kind acting on a command.
    driver::FaultRule rule;
    rule.command = sbig::CC_OPEN_DRIVER;
    rule.call = 1;
    rule.error = sbig::CE_DRIVER_NOT_FOUND;
    driver::FaultRule lost;
    lost.kind = driver::FaultKind::LinkLost;
    // This count runs over calls of different commands and includes the refused opening: 1 is that
    // refusal, 2 to 4 are made by Link, 5 and 6 are the two temperature queries.
    lost.call = 6;
    config.faults = {rule, lost};
    Configure(config);
    EXPECT_EQ(Cmd(sbig::CC_OPEN_DRIVER), sbig::CE_DRIVER_NOT_FOUND);
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);  // calls 2 to 4
    sbig::QueryTemperatureStatusResults status{};
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), 0);                    // call 5
    EXPECT_EQ(Cmd(sbig::CC_QUERY_TEMPERATURE_STATUS, nullptr, &status), sbig::CE_RX_TIMEOUT);  // call 6
}

TEST_F(EntryPointTest, FilterWheelTakesTimeToMove)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    sbig::CFWParams go{};
    go.cfwModel = sbig::kCfwModelExternal;
    go.cfwCommand = sbig::kCfwGoto;
    go.cfwParam1 = 4;
    sbig::CFWResults result{};
    ASSERT_EQ(Cmd(sbig::CC_CFW, &go, &result), 0);
    EXPECT_EQ(result.cfwStatus, sbig::kCfwStatusBusy);
    // The command field stays zero, which asks for the state and moves nothing.
    sbig::CFWParams query{};
    query.cfwModel = sbig::kCfwModelExternal;
    int polls = 0;
    // Nothing here waits explicitly: the simulated time advances through the queries themselves,
    // until the 3 x 0.6 = 1.8 s of travel are over. The limit on the polls keeps a wheel that
    // never arrives from hanging the test.
    do {
        ASSERT_EQ(Cmd(sbig::CC_CFW, &query, &result), 0);
        ++polls;
    } while (result.cfwStatus == sbig::kCfwStatusBusy && polls < 100000);
    EXPECT_EQ(result.cfwStatus, sbig::kCfwStatusIdle);
    EXPECT_EQ(result.cfwPosition, 4);
    EXPECT_GT(polls, 10);  // three steps of 0.6 s, each query a fraction of a millisecond
    go.cfwParam1 = 7;
    EXPECT_EQ(Cmd(sbig::CC_CFW, &go, &result), sbig::CE_BAD_PARAMETER);
    go.cfwModel = sbig::kCfwModelCfwL;  // not attached to this camera
    // Position 1 is set again so that the refusal can come only from the wheel model and not from
    // the position 7 tried before.
    go.cfwParam1 = 1;
    EXPECT_EQ(Cmd(sbig::CC_CFW, &go, &result), sbig::CE_BAD_PARAMETER);
}

TEST_F(EntryPointTest, RelaysBitIoAndDriverControls)
{
    ASSERT_EQ(Link(sbig::kDeviceUsb1), 0);
    // Relay times are in hundredths of a second: the first runs for 1 s and the last for 0.5 s.
    // They show as bits 8 and 1 of the status.
    sbig::ActivateRelayParams relay{100, 0, 0, 50};
    ASSERT_EQ(Cmd(sbig::CC_ACTIVATE_RELAY, &relay), 0);
    sbig::QueryCommandStatusParams which{sbig::CC_ACTIVATE_RELAY};
    sbig::QueryCommandStatusResults status{};
    ASSERT_EQ(Cmd(sbig::CC_QUERY_COMMAND_STATUS, &which, &status), 0);
    EXPECT_EQ(status.status, 8 | 1);
    // 0.7 s lies between the two pulse lengths, so bit 1 has gone and bit 8 is still set.
    WaitSeconds(0.7);
    ASSERT_EQ(Cmd(sbig::CC_QUERY_COMMAND_STATUS, &which, &status), 0);
    EXPECT_EQ(status.status, 8);
    ASSERT_EQ(Camera().RelayLog().size(), 1u);
    EXPECT_EQ(Camera().RelayLog()[0].tXPlus, 100);

    sbig::BitIOParams read{sbig::kBitRead, sbig::kBitPowerLow, 0};
    sbig::BitIOResults bit{};
    ASSERT_EQ(Cmd(sbig::CC_BIT_IO, &read, &bit), 0);
    EXPECT_EQ(bit.bitIsSet, 0);
    Camera().SetPowerLow(true);
    ASSERT_EQ(Cmd(sbig::CC_BIT_IO, &read, &bit), 0);
    EXPECT_EQ(bit.bitIsSet, 1);

    sbig::SetDriverControlParams tdi{sbig::kControlTdiModeEnable, 0, 1};
    ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_CONTROL, &tdi), 0);
    sbig::GetDriverControlParams ask{sbig::kControlTdiModeEnable};
    sbig::GetDriverControlResults value{};
    ASSERT_EQ(Cmd(sbig::CC_GET_DRIVER_CONTROL, &ask, &value), 0);
    EXPECT_EQ(value.controlValue, 1u);
    // This control was not set by the test, so the 1 is its starting value.
    ask.controlParameter = sbig::kControlUsbFifoEnable;
    ASSERT_EQ(Cmd(sbig::CC_GET_DRIVER_CONTROL, &ask, &value), 0);
    EXPECT_EQ(value.controlValue, 1u);
    ask.controlParameter = 14;
    EXPECT_EQ(Cmd(sbig::CC_GET_DRIVER_CONTROL, &ask, &value), sbig::CE_BAD_PARAMETER);

    sbig::SetDriverControlParams journal{sbig::kControlCallJournalEnable, 0, 1};
    ASSERT_EQ(Cmd(sbig::CC_SET_DRIVER_CONTROL, &journal), 0);
    sbig::SetIRQLParams irql{28};
    ASSERT_EQ(Cmd(sbig::CC_SET_IRQL, &irql), 0);
    sbig::GetIRQLResults level{};
    ASSERT_EQ(Cmd(sbig::CC_GET_IRQL, nullptr, &level), 0);
    EXPECT_EQ(level.level, 28);
    const auto& entries = Driver().Journal();
    // The call that switches the journal on is itself recorded as entry 0. Setting and reading the
    // IRQL are entries 1 and 2, and the calls made before the switch are absent.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].command, sbig::CC_SET_IRQL);
    EXPECT_EQ(entries[2].result, 0);
}

} // namespace
