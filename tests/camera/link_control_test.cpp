/*
 * Runs the camera link against a simulated camera, with dialog replies queued in advance and the
 * window's texts recorded. A test sets up the cameras and Sett1, arranges any command failure,
 * runs a step of the link, then compares panels, labels, flags and driver call counts. Replies and
 * failures have to be queued before the step that meets them. The later tests compare a snapshot
 * of the link's state taken before and after a step, to show that a refused step leaves nothing
 * changed.
 */
#include "camera/link_control.h"

#include "tests/camera/camera_fixture.h"
#include "tests/camera/image_running.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "driver/sbig_driver.h"

#include <tuple>

namespace {

using camera_test::CameraTest;
using camera_test::SimCamera;

class LinkControl : public CameraTest {
protected:
    void OpenDriver()
    {
        link.StartupDriverAndLink();  // opens the driver, links, offers the search
    }
    // Built on the fixture's view, so the panel and label texts the link sets can be read back
    // there.
    TCameraLink link{view};
};

TEST_F(LinkControl, StartupOpensDriverAndLinksTheSimulatedCamera)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = sbig::kDeviceLpt1;
    OpenDriver();
    EXPECT_EQ(view.PanelText(1, 0), "Driver open");
    EXPECT_EQ(view.PanelText(1, 1), " Camera found: ST-7");
    EXPECT_EQ(view.PanelText(1, 2), "CCD-Info read");
    EXPECT_EQ(view.PanelText(1, 3), "TempReg off");
    EXPECT_EQ(CameraFound, 1);
    EXPECT_EQ(link.DeviceOpen, 1);
    EXPECT_EQ(DummyCamera, 0);
    EXPECT_EQ(view.LabelText("LabelFifo"), "FIFO Disabled");
    EXPECT_EQ(view.LabelText("Label8"), "") << "the image folder's caption is left alone";
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(MiscControlParams.fanEnable, 1);
    EXPECT_EQ(MiscControlParams.shutterCommand, 1);
}

TEST_F(LinkControl, WithoutTheDriverTheLinkSaysSoAndFindsNoCamera)
{
    Simulate({SimCamera({"LPT1"})});
    FailNext(sbig::CC_OPEN_DRIVER, sbig::CE_DRIVER_NOT_FOUND);
    // Has to be queued before OpenDriver, because the offer appears during that call.
    notifier.QueueAnswer(platform::IDCANCEL);  // the search offer
    OpenDriver();
    EXPECT_EQ(view.PanelText(1, 0), "Driver not found");
    EXPECT_EQ(view.PanelText(1, 1), "Driver not found");
    EXPECT_EQ(CameraFound, 0);
    EXPECT_EQ(DummyCamera, 1);
    // With no driver open the link gives up before it reaches the device, so neither of these
    // commands is sent.
    EXPECT_EQ(Driver().CallCount(sbig::CC_OPEN_DEVICE), 0);
    EXPECT_EQ(Driver().CallCount(sbig::CC_ESTABLISH_LINK), 0);
}

// One row of the USB choice: the settings and number of cameras before the link, and the device
// type that must result.
struct UsbCase {
    int deviceType;
    int cameras;
    // With -1 the link sends no USB query at all; the other values used here lead to at least one.
    int multiUsb;
    std::string cameraNumber;
    int opened;  // the device type OPEN_DEVICE gets
};

class UsbChoiceAtLink : public LinkControl, public ::testing::WithParamInterface<UsbCase> {};

TEST_P(UsbChoiceAtLink, OpensTheDeviceThePartSays)
{
    const UsbCase& c = GetParam();
    std::vector<driver::CameraConfig> cameras;
    // Serial numbers count from SN1, so SN2 belongs to the second camera.
    for (int i = 0; i < c.cameras; ++i)
        cameras.push_back(SimCamera({"USB"}, "ST-7", "SN" + std::to_string(i + 1)));
    Simulate(cameras);
    // The driver is opened directly and its flag set by hand, so that EstablishLink runs alone,
    // without the startup's own link and search offer.
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    link.DriverOpen = 1;
    Sett1->DeviceType = c.deviceType;
    Sett1->MultiUSB = c.multiUsb;
    Sett1->CameraNumber = c.cameraNumber;
    link.EstablishLink();
    // The link writes its choice back into the settings, which is why the result can be read from
    // there.
    EXPECT_EQ(Sett1->DeviceType, c.opened);
    EXPECT_EQ(CameraFound, 1);
    EXPECT_EQ(Driver().CallCount(sbig::CC_QUERY_USB) > 0, c.multiUsb != -1);
}

// A third USB device with only two cameras present falls back to kDeviceUsb, but stays when three
// are there. With 234 the camera number decides: SN2 moves the choice to kDeviceUsb2, while the
// unknown "nobody" leaves kDeviceUsb in place.
INSTANTIATE_TEST_SUITE_P(
    Cases, UsbChoiceAtLink,
    ::testing::Values(UsbCase{sbig::kDeviceUsb3, 2, 0, "", sbig::kDeviceUsb},
                      UsbCase{sbig::kDeviceUsb3, 3, 0, "", sbig::kDeviceUsb3},
                      UsbCase{sbig::kDeviceUsb, 3, 234, "SN2", sbig::kDeviceUsb2},
                      UsbCase{sbig::kDeviceUsb, 2, 234, "nobody", sbig::kDeviceUsb},
                      UsbCase{sbig::kDeviceUsb, 2, -1, "", sbig::kDeviceUsb}));

TEST_F(LinkControl, MultiUsb123ShowsTheUsbWindowAtEveryLink)
{
    Simulate({SimCamera({"USB"}), SimCamera({"USB"})});
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    link.DriverOpen = 1;
    Sett1->DeviceType = sbig::kDeviceUsb;
    Sett1->MultiUSB = 123;
    link.EstablishLink();
    link.EstablishLink();
    // Two links give two windows: a choice made at the first link does not suppress the window at
    // the second.
    EXPECT_EQ(view.usbWindowShown, 2);
}

TEST_F(LinkControl, EthernetAnsweredNoSendsNoDriverCommand)
{
    Simulate({SimCamera({"ETH"})});
    Sett1->DeviceType = sbig::kDeviceEthernet;
    link.DriverOpen = 1;
    CameraFound = 0;
    notifier.QueueAnswer(platform::IDNO);
    link.EstablishLink();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], " Search for Ethernet Camera ? ");
    // Call counts cannot be negative, so a sum of zero proves that none of the three commands was
    // sent.
    EXPECT_EQ(Driver().CallCount(sbig::CC_OPEN_DEVICE) + Driver().CallCount(sbig::CC_ESTABLISH_LINK) +
                  Driver().CallCount(sbig::CC_CLOSE_DEVICE),
              0);
    EXPECT_EQ(DummyCamera, 1);
}

TEST_F(LinkControl, FailedLinkKeepsTheDeviceOpenAndTheNextLinkClosesItFirst)
{
    Simulate({SimCamera({"LPT1"})});
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    link.DriverOpen = 1;
    Sett1->DeviceType = sbig::kDeviceLpt1;
    Sett1->PortBaseAddress = 0x378;
    // Fails one call only, so the second EstablishLink below meets a working camera.
    FailNext(sbig::CC_ESTABLISH_LINK, sbig::CE_CAMERA_NOT_FOUND);
    link.EstablishLink();
    // Opening the device succeeded and only the link failed, so the flag stays set. The next link
    // relies on it to know that a close is due before it opens the device again.
    EXPECT_EQ(link.DeviceOpen, 1);
    EXPECT_EQ(CameraFound, 0);
    EXPECT_EQ(DummyCamera, 1);
    EXPECT_EQ(view.PanelText(1, 1), " Camera not found: at Port address: 0x378");
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_NE(notifier.Texts()[0].find(" \n Error trying to establish link \n  \n  try change: "), std::string::npos);
    EXPECT_NE(notifier.Texts()[0].find("Device Type: LPT 1\n Address parallel port: 378"), std::string::npos);

    link.EstablishLink();
    EXPECT_EQ(Driver().CallCount(sbig::CC_CLOSE_DEVICE), 1);
    EXPECT_EQ(CameraFound, 1);
}

TEST_F(LinkControl, FailedOpenWhileQuietGoesToTheErrorList)
{
    Simulate({SimCamera({"LPT1"})});
    ASSERT_EQ(Cmd(sbig::CC_OPEN_DRIVER), 0);
    link.DriverOpen = 1;
    // With the interpreter active, messages go to the error list and no dialog is raised.
    core::InterpreterActive = 1;
    Sett1->DeviceType = sbig::kDeviceLpt1;
    FailNext(sbig::CC_OPEN_DEVICE, sbig::CE_DEVICE_NOT_FOUND);
    link.EstablishLink();
    EXPECT_EQ(view.PanelText(1, 1), " Can not open Device  ");
    EXPECT_EQ(CameraFound, 0);
    EXPECT_TRUE(notifier.Calls().empty());
    ASSERT_EQ(errors.Count(), 1);
    // A reverse search limited to position 0 can only match at the start, so this checks the
    // prefix.
    EXPECT_EQ(errors[0].rfind(" Error :  ", 0), 0u);
    EXPECT_NE(errors[0].find(" \n Error trying to open the device "), std::string::npos);
}

TEST_F(LinkControl, TextsOfTheDeviceSettings)
{
    Sett1->DeviceType = sbig::kDeviceEthernet;
    // The address is held with its highest byte first: 3232235521 is 0xC0A80001, that is 192, 168,
    // 0 and 1. It is too large for a positive int32_t and is stored as a negative number, so the
    // text must be built from the bits and not from the signed value.
    Sett1->EthAdr = static_cast<int32_t>(3232235521u);
    EXPECT_EQ(DeviceSettingsText(), "\n Device Type: Ethernet\n Ethernet address 192.168.0.1");
    Sett1->DeviceType = 2;
    // 956 is 3 * 256 + 11 * 16 + 12, hence 3BC in the text.
    Sett1->PortBaseAddress = 956;
    EXPECT_EQ(DeviceSettingsText(), "\n Device Type: LPT 2\n Address parallel port: 3BC");
    Sett1->DeviceType = sbig::kDeviceUsb2;
    EXPECT_EQ(DeviceSettingsText(), "\n Device Type: ");
    // The address is padded to three digits, so zero gives "000" and not "0".
    EXPECT_EQ(PortAddressHex(0), "000");
}

TEST_F(LinkControl, DeviceControlsShowTheirStateOrTheDriverError)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = sbig::kDeviceLpt1;
    OpenDriver();
    ASSERT_EQ(CameraFound, 1);

    link.EnableTdi();
    EXPECT_EQ(view.LabelText("Label9"), "TDI  Enabled");
    link.OpenShutter();
    EXPECT_EQ(view.LabelText("Label2"), "Shutter is open");
    link.CloseShutter();
    EXPECT_EQ(view.LabelText("Label2"), "Shutter is closed");

    // Turning the fan off asks for confirmation first; without a Yes the command would not go out.
    notifier.QueueAnswer(platform::IDYES);
    link.FanOff();
    ASSERT_FALSE(notifier.Calls().empty());
    EXPECT_EQ(notifier.Calls().back().helpContext, 1531);  // the question has its Help button
    EXPECT_EQ(view.LabelText("LabelFan"), "Fan is off");
    // The warning is tied to the fan's state: it appears with the fan off and goes away once the
    // fan runs again.
    EXPECT_TRUE(view.visible["LabelFanWarning"]);
    link.FanOn();
    EXPECT_EQ(view.LabelText("LabelFan"), "Fan is on");
    EXPECT_FALSE(view.visible["LabelFanWarning"]);

    // Drops the earlier fan question, so that the count below covers only the error of the failing
    // call.
    notifier.Clear();
    FailNext(sbig::CC_MISCELLANEOUS_CONTROL, sbig::CE_TX_TIMEOUT);
    link.FanOn();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0].rfind(" Error :  7 = ", 0), 0u);
    // The message ends with the name of the step that failed; " Fan on  " with its blanks is nine
    // characters long.
    EXPECT_EQ(notifier.Texts()[0].substr(notifier.Texts()[0].size() - 9), " Fan on  ");

    notifier.Clear();
    FailNext(sbig::CC_SET_DRIVER_CONTROL, sbig::CE_BAD_PARAMETER);
    link.DisableTdi();
    EXPECT_EQ(view.LabelText("Label9"), "TDI  Enabled");  // unchanged after the failure
    EXPECT_EQ(notifier.Texts().size(), 1u);
}

TEST_F(LinkControl, FanOffWhileQuietAsksNobodyAndLeavesTheFanOn)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = sbig::kDeviceLpt1;
    OpenDriver();
    core::InterpreterActive = 1;
    // Taken after the startup, so that any such commands sent while linking do not count against
    // FanOff.
    const auto before = Driver().CallCount(sbig::CC_MISCELLANEOUS_CONTROL);
    link.FanOff();
    EXPECT_TRUE(notifier.Calls().empty());
    EXPECT_EQ(Driver().CallCount(sbig::CC_MISCELLANEOUS_CONTROL), before);
    // The question that could not be asked leaves one entry in the error list, so the skipped step
    // is still reported.
    EXPECT_EQ(errors.Count(), 1);
}

TEST_F(LinkControl, SetIrqlTakes30ForUnreadableText)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = sbig::kDeviceLpt1;
    OpenDriver();
    notifier.QueueInput("x");
    link.AskAndSetIRQL();
    EXPECT_EQ(GetIRQL(), 30);
    // A readable answer after the unreadable one shows that 30 is a fallback for that one input
    // and does not stick.
    notifier.QueueInput("12");
    link.AskAndSetIRQL();
    EXPECT_EQ(GetIRQL(), 12);
}

TEST_F(LinkControl, DriverControlListingLeavesFailedRowsOut)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = sbig::kDeviceLpt1;
    OpenDriver();
    notifier.Clear();
    // Hits the first query of the listing, which is the FIFO row.
    FailNext(sbig::CC_GET_DRIVER_CONTROL, sbig::CE_BAD_PARAMETER);
    link.ShowDriverControlSettings();
    const auto texts = notifier.Texts();
    ASSERT_EQ(texts.size(), 2u);  // the failed first row, then the listing
    EXPECT_EQ(texts[1].find(" FIFO "), std::string::npos);
    // The listing now begins with the second row, and finding LAST below shows that one failed row
    // does not cut off those after it.
    EXPECT_EQ(texts[1].rfind(" JOURNAL_ENABLE 0 \n", 0), 0u);
    EXPECT_NE(texts[1].find(" LAST"), std::string::npos);
}

TEST_F(LinkControl, ClosingClosesDeviceAndDriver)
{
    Simulate({SimCamera({"LPT1"})});
    Sett1->DeviceType = sbig::kDeviceLpt1;
    OpenDriver();
    link.CloseDeviceAndDriver();
    EXPECT_EQ(Driver().CallCount(sbig::CC_CLOSE_DEVICE), 1);
    EXPECT_EQ(Driver().CallCount(sbig::CC_CLOSE_DRIVER), 1);
    EXPECT_TRUE(notifier.Calls().empty());
}


// What a step of the link could change: the link and its flags, the
// program's fan/shutter block and shutter state, the settings the link
// writes, what the main window shows, and the commands the camera took.
struct LinkState {
    int cameraFound, deviceOpen, settingsChecked, dummy, shutter;
    sbig::MiscellaneousControlParams misc;
    int deviceType, irq;
    std::map<std::pair<int, int>, std::string> panels;
    std::map<std::string, std::string> labels;
    // Sum of the driver's call counts over kChangingCommands. Failed calls count as well, so an
    // attempt shows up even when the camera refused it.
    int64_t changingCommands;

    // Returns references into this object, so the result must not outlive it. A field added to the
    // struct has to be added here too, or the comparison will silently ignore it. The fan block is
    // listed member by member because the struct is not compared as a whole.
    auto Tie() const
    {
        return std::tie(cameraFound, deviceOpen, settingsChecked, dummy, shutter, misc.fanEnable,
                        misc.shutterCommand, misc.ledState, deviceType, irq, panels, labels, changingCommands);
    }
    bool operator==(const LinkState& other) const { return Tie() == other.Tie(); }
};

// Every command a step of the link may send that changes the camera.
constexpr short kChangingCommands[] = {
    sbig::CC_CLOSE_DEVICE,    sbig::CC_OPEN_DEVICE,        sbig::CC_ESTABLISH_LINK, sbig::CC_MISCELLANEOUS_CONTROL,
    sbig::CC_START_EXPOSURE,  sbig::CC_END_EXPOSURE,       sbig::CC_SET_IRQL,       sbig::CC_SET_DRIVER_CONTROL,
    sbig::CC_ACTIVATE_RELAY,
};

// Starts each test from a linked camera with known flags, so that any change a refused step makes
// stands out in the snapshot.
class LinkStepsRefused : public LinkControl {
protected:
    void SetUp() override
    {
        LinkControl::SetUp();
        Simulate({SimCamera({"LPT1"})});
        Sett1->DeviceType = sbig::kDeviceLpt1;
        OpenDriver();
        // The steps are only meaningful with a camera linked; a failure here ends the setup, and
        // the test body is not run.
        ASSERT_EQ(CameraFound, 1);
        // Puts the shutter into a confirmed, closed state, so that a step wrongly marking it open
        // or unknown is noticed.
        link.CloseShutter();
        // Set to a nonzero value so that a step which resets the flag is caught.
        core::SettingsChecked = 1;
        notifier.Clear();
    }
    LinkState State()
    {
        int64_t sent = 0;
        for (short command : kChangingCommands)
            sent += Driver().CallCount(command);
        // The values follow the order of the fields in LinkState. Many neighbours are plain
        // integers, so two swapped entries would still compile.
        return {CameraFound,       link.DeviceOpen, core::SettingsChecked, DummyCamera, ShutterOpen.load(),
                MiscellaneousControlState(), Sett1->DeviceType, Sett1->IrqLevel, view.panels, view.labels, sent};
    }
    // After the refusals the camera is still the link's: an exposure starts
    // and ends, and a new link closes and opens the device as its own.
    void ExpectTheLinkStillStands()
    {
        EXPECT_TRUE(StartExposure(12, sbig::kShutterClose));
        EXPECT_TRUE(EndExposure());
        notifier.Clear();
        // Linking again also sends the close and open commands, which shows that the device flag
        // still matches the camera.
        link.EstablishLink();
        EXPECT_EQ(CameraFound, 1);
        EXPECT_EQ(view.PanelText(1, 1), " Camera found: ST-7");
        EXPECT_TRUE(notifier.Calls().empty()) << notifier.Texts()[0];
    }
};

// Every step of the link, pressed while an image is taken, is refused by
// its door with the image's notice naming it, before anything is asked,
// sent or shown.
TEST_F(LinkStepsRefused, DuringAnImageEveryStepIsRefusedBeforeItTouchesAnything)
{
    // Guards against an empty or shortened list, with which the loop would pass without testing
    // much.
    ASSERT_GE(TCameraLink::ChangingSteps().size(), 18u);
    for (const TCameraLink::Step& step : TCameraLink::ChangingSteps()) {
        // Taken anew for each step, so a change is blamed on the step that made it and not on a
        // later one.
        const LinkState before = State();
        notifier.Clear();
        {
            // Lives only for this inner block; the hold and the camera ownership are released
            // before the state is compared and the next step begins.
            camera_test::ImageRunning image;
            link.Run(step.caption);
        }
        EXPECT_TRUE(State() == before) << step.caption;
        ASSERT_EQ(notifier.Calls().size(), 1u) << step.caption;
        EXPECT_NE(notifier.Texts()[0].find("An image is being taken"), std::string::npos) << step.caption;
        // The notice names the step without its outer blanks, so a caption such as " Fan on  " has
        // to be looked for as "Fan on".
        std::string named = step.caption;
        named.erase(0, named.find_first_not_of(' '));
        named.erase(named.find_last_not_of(' ') + 1);
        EXPECT_EQ(notifier.Texts()[0].rfind(" " + named + ":", 0), 0u) << notifier.Texts()[0];
    }
    ExpectTheLinkStillStands();
}

// The same steps with the camera refusing every command that changes it
// (as it does for anyone but a running image): the program keeps the link,
// its flags and what it shows as they were.
TEST_F(LinkStepsRefused, ACameraThatRefusesEveryCommandLeavesTheLinkAsItWas)
{
    for (const TCameraLink::Step& step : TCameraLink::ChangingSteps()) {
        // The large repeat count keeps a command failing even if a step sends it several times; a
        // single failure would let a second attempt through.
        for (short command : kChangingCommands)
            FailNext(command, sbig::CE_SHARE_ERROR, 1000);
        // This command only reads and so is not in the list above, but a successful read could
        // still alter what the window shows.
        FailNext(sbig::CC_GET_CCD_INFO, sbig::CE_SHARE_ERROR, 1000);
        notifier.QueueAnswer(platform::IDYES);  // "Fan off"'s question
        notifier.QueueInput("7");               // "Set IRQL"'s level
        const LinkState before = State();
        link.Run(step.caption);
        // Removes the failures left over from this step, so that the final link check runs against
        // a camera that answers normally.
        Driver().ClearFaults();
        LinkState after = State();
        after.changingCommands = before.changingCommands;  // refused ones are counted too
        EXPECT_TRUE(after == before) << step.caption;
        notifier.Clear();
    }
    ExpectTheLinkStillStands();
}

// A shutter command the camera failed may or may not have moved the
// shutter: shown as unknown, never as open.
TEST_F(LinkStepsRefused, AFailedShutterCommandShowsTheShutterUnknown)
{
    FailNext(sbig::CC_MISCELLANEOUS_CONTROL, sbig::CE_TX_TIMEOUT);
    link.OpenShutter();
    EXPECT_EQ(ShutterOpen, kShutterUnknown);
    EXPECT_EQ(view.LabelText("Label2"), "Shutter ???");
    // The failure was for one command only, so this one succeeds and the shutter's position is
    // known again.
    link.CloseShutter();
    EXPECT_EQ(view.LabelText("Label2"), "Shutter is closed");
}


// The status bar follows the regulation the camera confirmed, from every
// place that changes or reads it, not only the state found at the link; a
// command the camera refused shows nothing it did not do.
TEST_F(LinkStepsRefused, TheStatusBarShowsTheRegulationTheCameraConfirmed)
{
    // Fixes the starting point: without it the change to "TempReg on" below would prove nothing.
    ASSERT_EQ(view.PanelText(1, 3), "TempReg off");
    TemperatureClass1->RegulationOn();
    EXPECT_EQ(view.PanelText(1, 3), "TempReg on");
    // The refused command must leave the panel at "TempReg on", the last state the camera
    // confirmed.
    FailNext(sbig::CC_SET_TEMPERATURE_REGULATION, sbig::CE_SHARE_ERROR);
    TemperatureClass1->RegulationOff();
    EXPECT_EQ(view.PanelText(1, 3), "TempReg on");
    // Another program's cooler (the camera set's) is not the status bar's.
    TTemperatureClass other;
    other.RegulationOff();
    EXPECT_EQ(view.PanelText(1, 3), "TempReg on");
    // The same call that was refused above now succeeds, so the panel changes only with the
    // confirmed command.
    TemperatureClass1->RegulationOff();
    EXPECT_EQ(view.PanelText(1, 3), "TempReg off");
}

} // namespace
