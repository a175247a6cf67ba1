/*
 * Opens the SBIG driver, opens the camera device the settings name, establishes the link, and then
 * drives the fan, shutter, relays, FIFO and TDI. The order is fixed: driver, device, link, CCD
 * information, then the filter display that reads that information. Commands that change the
 * camera go through Run, which finds their caption in ChangingSteps and hands the matching action
 * to RunCameraStep; code already inside such a step calls the Now methods directly. DriverOpen,
 * DeviceOpen and CameraFound carry the state between calls, and Sett1 supplies the device type and
 * addresses. A refused driver call leaves the known camera as it was, while a failed link falls
 * back to the dummy ST-7.
 */
#include "camera/link_control.h"

#include <cstring>

#include "camera/camera_search.h"
#include "camera/camera_step.h"
#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/driver_info.h"
#include "camera/dummy_cameras.h"
#include "camera/filters.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/main_thread.h"

// Set to 1 by LinkNow once the link stands and to 0 by AfterFailedLink; a refused call leaves it
// alone.
int CameraFound = 0;
// Type reported by the last link that succeeded. A failed link does not clear it, so read it
// together with CameraFound.
uint16_t LinkCameraType = 0;

namespace {

using platform::DialogButtons;
using platform::DialogKind;

// Control names on the main window.
constexpr const char* kFanLabel = "LabelFan";
constexpr const char* kFanWarning = "LabelFanWarning";
// The help page on the fan and the second cooling stage.
constexpr int kFanOffHelpContext = 1531;
constexpr const char* kShutterLabel = "Label2";
// The FIFO state has a label of its own: "Label8" is the caption of the
// image folder beside it.
constexpr const char* kFifoLabel = "LabelFifo";
constexpr const char* kTdiLabel = "Label9";
constexpr const char* kInternLabel = "LabelIntern";
constexpr const char* kLastErrorLabel = "Label5";
constexpr const char* kWaitLabel = "Label12";

bool Quiet() { return core::Quiet(); }

// The defaults serve commands without a parameter or result block, such as opening and closing the
// driver.
short Driver(short command, void* params = nullptr, void* results = nullptr)
{
    return SBIGUnivDrvCommand(command, params, results);
}

// Relies on the four numbered USB types being consecutive values, as does ChooseUsbCamera when it
// subtracts kDeviceUsb1 to get the camera's number. Plain kDeviceUsb is a type of its own.
bool IsUsbNumbered(int deviceType)
{
    return deviceType >= sbig::kDeviceUsb1 && deviceType <= sbig::kDeviceUsb4;
}

// Gives the address line that fits the device type in the settings: the port for types 1 to 3, the
// four address bytes for Ethernet, and an empty text for the rest, USB included, so callers can
// append it unconditionally.
std::string AddressText()
{
    const int type = Sett1->DeviceType;
    if (type >= 1 && type <= 3)
        return "\n Address parallel port: " + PortAddressHex(Sett1->PortBaseAddress);
    if (type == sbig::kDeviceEthernet) {
        auto parts = SplitIPAddress(static_cast<uint32_t>(Sett1->EthAdr));
        return "\n Ethernet address " + parts[0] + "." + parts[1] + "." + parts[2] + "." + parts[3];
    }
    return "";
}

// The driver-control rows of "Get driver Control Settings".
struct ControlRow {
    uint16_t parameter;
    const char* label;
};
// The numbers go to the driver as they stand, and the rows are shown in this order. There is no
// row for 12.
constexpr ControlRow kControlRows[] = {
    {0, " FIFO "},          {1, " JOURNAL_ENABLE "},  {2, " IVTOH_RATIO "},
    {3, " USB_FIFO_SIZE "}, {4, " USB_DRIVER "},      {5, " KAI_RELGAIN "},
    {6, " USB_PIXEL_DL_ENABLE "}, {7, " HIGH_THROUGHPUT "}, {8, " VDD_OPTIMIZED "},
    {9, " AUTO_AD_GAIN "},  {10, " NO_HCLKS_FOR_INTEGRATION "}, {11, " TDI_MODE_ENABLE "},
    {13, " LAST"},
};

// The result block starts zeroed and value is written even when the call fails, so a caller must
// test the returned code before it uses value.
short GetDriverControl(uint16_t parameter, uint32_t& value)
{
    sbig::GetDriverControlParams params{parameter};
    sbig::GetDriverControlResults results{};
    const short result = Driver(sbig::CC_GET_DRIVER_CONTROL, &params, &results);
    value = results.controlValue;
    return result;
}

// Relay pulses of one second: 0 X+, 1 X-, 2 Y+, 3 Y-.
void Pulse(int direction)
{
    // The block starts zeroed, so the three directions not chosen get no pulse.
    sbig::ActivateRelayParams relay{};
    // Relay times count in hundredths of a second, so 100 is one second.
    const uint16_t second = 100;
    switch (direction) {
    case 0: relay.tXPlus = second; break;
    case 1: relay.tXMinus = second; break;
    case 2: relay.tYPlus = second; break;
    case 3: relay.tYMinus = second; break;
    default: return;
    }
    ShowDriverError(Driver(sbig::CC_ACTIVATE_RELAY, &relay));
}

} // namespace

std::string DeviceTypeText(int deviceType)
{
    switch (deviceType) {
    case 0: return " unused ??? ";
    case 1: return "LPT 1";
    case 2: return "LPT 2";
    case 3: return "LPT 3";
    case sbig::kDeviceUsb: return "USB";
    case sbig::kDeviceEthernet: return "Ethernet";
    default: return "";
    }
}

// Splits from the highest byte down: 0x0A0B0C0D gives "10", "11", "12", "13".
std::array<std::string, 4> SplitIPAddress(uint32_t address)
{
    return {core::FormatInt((address >> 24) & 0xFF), core::FormatInt((address >> 16) & 0xFF),
            core::FormatInt((address >> 8) & 0xFF), core::FormatInt(address & 0xFF)};
}

std::string PortAddressHex(int address)
{
    return core::FormatHex(address, 3);
}

std::string LinkHintText()
{
    return "\n  try change: \n DeviceType, \n or Address parallel port,\n or Ethernet Address \n at: "
           "Settings-Computer  \n Current Settings Computer are:  \n Device Type: " +
           DeviceTypeText(Sett1->DeviceType) + AddressText();
}

std::string DeviceSettingsText()
{
    return "\n Device Type: " + DeviceTypeText(Sett1->DeviceType) + AddressText();
}

TCameraLink::TCameraLink(TMainView& view) : view_(view)
{
    // The status bar shows the regulation the camera confirmed, as it
    // changes, not only the one found at the link.
    RegulationConfirmed = [this](bool on) {
        // The panel is changed by a task posted to the main thread, so whoever confirms the
        // regulation need not be on the window's thread.
        platform::PostToMain([this, on] { view_.SetPanelText(1, 3, on ? "TempReg on" : "TempReg off"); });
    };
}

// The callback holds a pointer to this object, so it must not stay set after the object is gone.
TCameraLink::~TCameraLink()
{
    RegulationConfirmed = nullptr;
}

// The first call opens the driver, links and sets the fan and shutter state; later calls just
// refresh the temperature displays.
void TCameraLink::StartupDriverAndLink()
{
    if (firstRun_) {
        // Cleared before the work starts, so a call arriving while the steps below run, or after
        // they failed, does not start them again.
        firstRun_ = false;
        if (!DriverOpen) {
            const short result = Driver(sbig::CC_OPEN_DRIVER);
            if (result != 0) {
                ShowDriverError(result);
                view_.SetPanelText(1, 0, "Driver not found");
            } else {
                view_.SetPanelText(1, 0, "Driver open");
                DriverOpen = 1;
            }
        }
        // Also run when the driver did not open: LinkNow then finds DriverOpen at 0, switches to
        // the dummy camera and says so in the panel.
        EstablishLink();
        SearchCamera(*this);
        // Works on a copy of the present block, so fields not set here keep their values.
        sbig::MiscellaneousControlParams block = MiscellaneousControlState();
        block.fanEnable = 1;
        block.shutterCommand = 1;
        block.ledState = 0;
        ResetMiscellaneousControl(block);
        view_.SetControlVisible(kWaitLabel, false);
    }
    // TemperatureClass1 may be null, in which case the temperature displays stay as they are.
    if (TemperatureClass1) {
        view_.SetPanelText(1, 3, TemperatureClass1->IsRegulationEnabled() ? "TempReg on" : "TempReg off");
        view_.SetLabelText(kLastErrorLabel, TemperatureClass1->StatusText());
    }
}

// Common end of the failed links in LinkNow. Both lines belong together: CameraFound says that no
// camera is there, and the dummy ST-7 takes the place of the last camera's data.
void TCameraLink::AfterFailedLink()
{
    CameraFound = 0;
    SetDummyST7();
}

// Settles Sett1->DeviceType before LinkNow fills in the open command. With MultiUSB at -1 the type
// is used exactly as set, without counting the cameras. The messages are held back while
// LinkSearchActive is set.
void TCameraLink::ChooseUsbCamera()
{
    if (Sett1->MultiUSB == -1)
        return;
    const int count = UsbCameraCount();
    if (count > 1) {
        // With more than one camera, 123 asks at each link, while 234 asks only if no serial
        // number is stored.
        if (Sett1->MultiUSB == 123 || (Sett1->MultiUSB == 234 && Sett1->CameraNumber.empty()))
            view_.ShowUsbChoiceModal();
        // MultiUSB and CameraNumber are read again after the dialog, so a choice that sets 234 and
        // a serial number takes effect in this same link.
        if (Sett1->MultiUSB == 234) {
            const int number = FindUsbCameraBySerial(Sett1->CameraNumber);
            if (number < 1 && !LinkSearchActive)
                core::ShowMessage(" Can not find special USB camera with number: " + Sett1->CameraNumber +
                                  "   Will use first USB camera ");
            Sett1->DeviceType = UsbDeviceTypeForIndex(number);
        }
    }
    // A failed query counts as too few cameras: plain USB then.
    if (IsUsbNumbered(Sett1->DeviceType)) {
        // Turns the type into a camera number from 1: kDeviceUsb3 gives 3. With two cameras
        // counted, 2 < 3 and the type falls back to plain USB.
        const int wanted = Sett1->DeviceType - sbig::kDeviceUsb1 + 1;
        if (count < wanted) {
            if (!LinkSearchActive)
                core::ShowMessage(" Can not find special USB camera at USB number: " + core::FormatInt(wanted) +
                                  "  Will use first USB camera ");
            Sett1->DeviceType = sbig::kDeviceUsb;
        }
    }
}

// The captions are the keys Run searches for, compared character by character, so the blanks in "
// X + " and " X -" count. A caption changed here must be changed in its caller too, PulseRelay
// included. The table is built once, at the first call.
const std::vector<TCameraLink::Step>& TCameraLink::ChangingSteps()
{
    static const std::vector<Step> steps = {
        {"Establish Link", [](TCameraLink& l) { l.LinkNow(); }},
        {"Read CCD Info again", [](TCameraLink& l) { l.ReadCCDInfoNow(); }},
        {"Fan off", [](TCameraLink& l) { l.FanOffNow(); }},
        {"Fan on", [](TCameraLink& l) { l.FanOnNow(); }},
        {"reinitialize shutter", [](TCameraLink& l) { l.ReinitializeShutterNow(); }},
        {"Open Shutter", [](TCameraLink& l) { l.MoveShutter(sbig::kShutterOpen); }},
        {"Close Shutter", [](TCameraLink& l) { l.MoveShutter(sbig::kShutterClose); }},
        {"Start Exposure (test)", [](TCameraLink&) { StartExposureMinimal(); }},
        {"End Exposure (test)", [](TCameraLink&) { EndExposureSkipDelay(); }},
        {"Set IRQL", [](TCameraLink& l) { l.AskAndSetIRQLNow(); }},
        {"Enable FIFO", [](TCameraLink& l) { l.SetFifo(1); }},
        {"Disable FIFO", [](TCameraLink& l) { l.SetFifo(0); }},
        {"enable TDI", [](TCameraLink& l) { l.SetTdi(1); }},
        {"disable TDI", [](TCameraLink& l) { l.SetTdi(0); }},
        {" X + ", [](TCameraLink&) { Pulse(0); }},
        {" X -", [](TCameraLink&) { Pulse(1); }},
        {"Y +", [](TCameraLink&) { Pulse(2); }},
        {"Y -", [](TCameraLink&) { Pulse(3); }},
    };
    return steps;
}

// Runs the step with this caption; a caption not in the table does nothing and reports nothing.
void TCameraLink::Run(const char* caption)
{
    for (const Step& step : ChangingSteps())
        if (std::string(step.caption) == caption) {
            // The blanks around a caption are taken off for the step's name, inner ones stay: " X
            // + " becomes "X +".
            std::string what = caption;
            what.erase(0, what.find_first_not_of(' '));
            what.erase(what.find_last_not_of(' ') + 1);
            // The lambda refers to variables of this call, so it must not be kept beyond the
            // return of RunCameraStep.
            RunCameraStep(what, [&] { step.run(*this); });
            return;
        }
}

void TCameraLink::EstablishLink() { Run("Establish Link"); }

// Must run inside a camera step. Each stage that does not succeed ends the method early: a refusal
// returns without touching CameraFound or the CCD information, an error ends in AfterFailedLink.
// Dialogs about a failed open or link are held back while LinkSearchActive is set, but the panel
// text still changes.
void TCameraLink::LinkNow()
{
    if (!Quiet() && Sett1->DeviceType == sbig::kDeviceEthernet) {
        if (core::MessageDlg(" Search for Ethernet Camera ? ", DialogKind::Confirmation,
                             DialogButtons::YesNo) != platform::IDYES) {
            SetDummyST7();
            return;
        }
    }

    if (DeviceOpen) {
        const short result = Driver(sbig::CC_CLOSE_DEVICE);
        // Refused: the device stays open and linked as it was.
        if (DeviceRefused(result))
            return;
        // A close that ends in an error still counts as closed; the method goes on and lets the
        // new open decide.
        DeviceOpen = 0;
        if (result > 0 && !Quiet())
            ShowDriverErrorContext(result, " \n Closing Device  ");
    }

    if (!DriverOpen) {
        // Without the driver there is no camera: say so rather than go on to
        // "Camera found".
        AfterFailedLink();
        view_.SetPanelText(1, 1, "Driver not found");
        return;
    }

    // Has to come before the block is filled, since it may change Sett1->DeviceType.
    ChooseUsbCamera();
    // Port and Ethernet address are both filled in whatever the device type is.
    sbig::OpenDeviceParams open{};
    open.deviceType = static_cast<uint16_t>(Sett1->DeviceType);
    open.lptBaseAddress = static_cast<uint16_t>(Sett1->PortBaseAddress);
    open.ipAddress = static_cast<uint32_t>(Sett1->EthAdr);
    LastDriverResult = static_cast<uint16_t>(Driver(sbig::CC_OPEN_DEVICE, &open));
    if (DeviceRefused(static_cast<short>(LastDriverResult)))
        return;
    // LastDriverResult holds the code unsigned, so it is cast back before the sign is tested: a
    // code of -1 is stored as 65535 and would otherwise count as an error above 0.
    if (static_cast<short>(LastDriverResult) > 0) {
        if (!LinkSearchActive)
            ShowDriverErrorContext(static_cast<short>(LastDriverResult),
                                   " \n Error trying to open the device " + LinkHintText());
        DeviceOpen = 0;
        view_.SetPanelText(1, 1, " Can not open Device  ");
        AfterFailedLink();
        return;
    }
    // Set before the link is tried. If the link then fails, the device stays open and the next
    // LinkNow closes it first.
    DeviceOpen = 1;

    sbig::EstablishLinkParams linkParams{0};
    sbig::EstablishLinkResults linked{};
    const short result = Driver(sbig::CC_ESTABLISH_LINK, &linkParams, &linked);
    if (DeviceRefused(result))
        return;
    if (result > 0) {
        if (!LinkSearchActive)
            ShowDriverErrorContext(result, " \n Error trying to establish link \n  " + LinkHintText());
        view_.SetPanelText(1, 1, " Camera not found: at Port address: 0x" + PortAddressHex(Sett1->PortBaseAddress));
        AfterFailedLink();
        return;
    }
    LinkCameraType = linked.cameraType;
    // A new link asks for the settings to be checked against its camera.
    core::SettingsChecked = 0;

    SetIRQL(static_cast<uint16_t>(Sett1->IrqLevel));
    CameraFound = 1;
    view_.SetPanelText(1, 1, CameraFoundText(LinkCameraType));

    // A new link starts with the FIFO off, which also brings its label in line with the driver.
    SetFifo(0);
    // Called directly because this already runs inside a step. It has to precede
    // ShowFiltersOfCamera, which reads the filter type and camera type from the CCD information.
    ReadCCDInfoNow();
    ShowFiltersOfCamera();
    QueryDriverInfo();
}

// Without a CameraModelName hook the type is folded into 0 to 18 before the lookup: 21 gives 2.
std::string TCameraLink::CameraFoundText(unsigned cameraType) const
{
    return " Camera found: " + (CameraModelName ? CameraModelName(cameraType) : CameraTypeText(cameraType % 19));
}

// Uses the settings and the CCD information already read; no wheel is queried here.
void TCameraLink::ShowFiltersOfCamera()
{
    // All three submenus are disabled first, so that none stays enabled from a camera linked
    // before.
    view_.SetMenuEnabled("InternFilter1", false);
    view_.SetMenuEnabled("Vane1", false);
    view_.SetMenuEnabled("CFWL1", false);
    const int kind = Sett1->KindInternFilter;
    if (kind >= 1 && kind <= 5) {
        std::string name;
        // Kinds count from 1 and the names from 0: kind 3 takes InternNames()[2], "Red". The name
        // stays empty when Filters1 does not exist or its list is too short.
        if (Filters1 && kind - 1 < Filters1->InternNames().Count())
            name = Filters1->InternNames()[kind - 1];
        view_.SetPanelText(2, 1, name);
        // Kind 2 is "Opaque" in the fixed names, and yellow sets it apart from the other kinds.
        view_.SetLabelColor(kInternLabel, kind == 2 ? TMainView::LabelColor::Yellow
                                                    : TMainView::LabelColor::ButtonFace);
        // The camera's own filter type decides which submenu opens: 2 the vane, 3 the internal
        // wheel, other values neither.
        const int filterType = CCDInfoExtended.adAndFilter.filterType;
        if (filterType == 2)
            view_.SetMenuEnabled("Vane1", true);
        if (filterType == 3)
            view_.SetMenuEnabled("InternFilter1", true);
    } else {
        view_.SetPanelText(2, 1, "");
        view_.SetLabelColor(kInternLabel, TMainView::LabelColor::ButtonFace);
    }
    if (CCDInfoImaging.cameraType == sbig::kCameraStL)
        view_.SetMenuEnabled("CFWL1", true);
    view_.SetPanelText(2, 3, Sett1->FilterManual);
    // The question mark shows that the name is the last one recorded, not a position the wheel has
    // confirmed.
    view_.SetPanelText(2, 2, Sett1->FilterCFW + " ?");
    view_.SetPanelText(2, 5, Sett1->FilterCFWL + " ?");
}

// Goes in the reverse order of opening: regulation, device, driver. Switching the regulation off
// needs the device still open, and closing the device needs the driver.
void TCameraLink::CloseDeviceAndDriver()
{
    // In quiet mode the question is skipped and the regulation is left running.
    if (!Quiet() && TemperatureClass1 && TemperatureClass1->IsRegulationEnabled()) {
        if (core::MessageBox(" Shut down temperature regulation  ?",
                             " Temperature regulation  is on, shut down  ?", DialogButtons::YesNo,
                             DialogKind::Confirmation) == platform::IDYES) {
            TemperatureClass1->RegulationOff();
            core::ShowMessage(" Temperature regulation is off");
        } else {
            core::ShowMessage(" Temperature regulation is still on ");
        }
    }
    if (DeviceOpen) {
        const short result = Driver(sbig::CC_CLOSE_DEVICE);
        if (result > 0 && !Quiet())
            ShowDriverErrorContext(result, " Closing Device  ");
    }
    if (DriverOpen) {
        const short result = Driver(sbig::CC_CLOSE_DRIVER);
        if (result != 0 && !Quiet())
            ShowDriverErrorContext(result, " Closing Driver ");
    }
}

// ---- device controls ---------------------------------------------------------

void TCameraLink::FanOff() { Run("Fan off"); }

// Any answer but Yes, Cancel included, leaves the fan running.
void TCameraLink::FanOffNow()
{
    if (core::MessageDlg(" Are you sure you want to shut off the fan ? If you are using the second stage "
                         "cooling without water this may damage your camera  !!! ",
                         DialogKind::Warning, DialogButtons::YesNoCancel, kFanOffHelpContext) != platform::IDYES)
        return;
    // Fan and shutter share one command block, so the shutter command is set to 0 to leave the
    // shutter where it is.
    const short result = SendMiscellaneousControl([](sbig::MiscellaneousControlParams& block) {
        block.fanEnable = 0;
        block.shutterCommand = 0;
    });
    if (result != 0) {
        ShowDriverErrorContext(result, " Fan off  ");
        return;
    }
    // The labels change after the driver has accepted the command; on an error they keep showing
    // the earlier state. The warning stays up until FanOnNow hides it.
    view_.SetLabelText(kFanLabel, "Fan is off");
    view_.SetControlVisible(kFanLabel, true);
    view_.SetControlVisible(kFanWarning, true);
}

void TCameraLink::FanOn() { Run("Fan on"); }

// Needs no question, unlike FanOffNow, and likewise sends shutter command 0 with the fan setting.
void TCameraLink::FanOnNow()
{
    const short result = SendMiscellaneousControl([](sbig::MiscellaneousControlParams& block) {
        block.fanEnable = 1;
        block.shutterCommand = 0;
    });
    if (result != 0) {
        ShowDriverErrorContext(result, " Fan on  ");
        return;
    }
    view_.SetLabelText(kFanLabel, "Fan is on");
    view_.SetControlVisible(kFanWarning, false);
}

void TCameraLink::ReinitializeShutter() { Run("reinitialize shutter"); }

void TCameraLink::ReinitializeShutterNow()
{
    if (!Quiet())
        core::ShowMessage(" wait a moment for reinitializing shutter ");
    // Sets just the shutter command; the fan and LED fields are not changed here.
    const short result = SendMiscellaneousControl(
        [](sbig::MiscellaneousControlParams& block) { block.shutterCommand = sbig::kShutterInitialize; });
    if (result != 0) {
        ShowDriverErrorContext(result, " reinitialize shutter  ");
        return;
    }
    if (!Quiet())
        core::ShowMessage(" Ready ");
}

void TCameraLink::ShowShutterState()
{
    // A shutter command that failed leaves the shutter where nobody knows:
    // it is shown so, not as open.
    view_.SetLabelText(kShutterLabel, ShutterStateText(ShutterOpen));
}

// The label is taken from ShutterOpen after the move and not from the command asked for, so a
// failed move does not show as done.
void TCameraLink::MoveShutter(uint16_t command)
{
    SetShutter(command);
    ShowShutterState();
}

void TCameraLink::OpenShutter() { Run("Open Shutter"); }
void TCameraLink::CloseShutter() { Run("Close Shutter"); }

void TCameraLink::TestInfo()
{
    if (Quiet())
        return;
    const sbig::MiscellaneousControlParams block = MiscellaneousControlState();
    core::ShowMessage(" Fan = " + core::FormatInt(block.fanEnable) + " \n Shutter " +
                      core::FormatInt(block.shutterCommand) + " \n Led " + core::FormatInt(block.ledState));
}

void TCameraLink::StartExposureTest() { Run("Start Exposure (test)"); }
void TCameraLink::EndExposureTest() { Run("End Exposure (test)"); }

// Runs directly and not as a camera step, like the other displays that merely read a value.
void TCameraLink::ShowIRQL()
{
    const uint16_t level = GetIRQL();
    core::ShowMessage(" IRQL level:  " + core::FormatInt(level));
}

void TCameraLink::AskAndSetIRQL() { Run("Set IRQL"); }

void TCameraLink::AskAndSetIRQLNow()
{
    const std::string text = core::InputBox("New IRQL level >1 and <32     ", "default = 30                 ", "30");
    // Text that is not a number counts as 30.
    SetIRQL(static_cast<uint16_t>(core::TextToIntDef(text, 30)));
}

// Reports a driver error itself unless the program is quiet, so callers just test for 0. The
// returned code is the driver's, made unsigned.
uint16_t TCameraLink::SetDriverControl(uint16_t parameter, uint32_t value)
{
    sbig::SetDriverControlParams params{};
    params.controlParameter = parameter;
    params.controlValue = value;
    const short result = Driver(sbig::CC_SET_DRIVER_CONTROL, &params);
    if (result != 0 && !Quiet())
        ShowDriverError(result);
    return static_cast<uint16_t>(result);
}

// The label changes only when the driver accepted the setting. LinkNow calls this directly inside
// its own step; the menu commands come through Run.
void TCameraLink::SetFifo(uint32_t on)
{
    if (SetDriverControl(sbig::kControlUsbFifoEnable, on) == 0)
        view_.SetLabelText(kFifoLabel, on ? "FIFO Enabled" : "FIFO Disabled");
}

void TCameraLink::SetTdi(uint32_t on)
{
    if (SetDriverControl(sbig::kControlTdiModeEnable, on) == 0)
        view_.SetLabelText(kTdiLabel, on ? "TDI  Enabled" : "TDI  Disabled");
}

void TCameraLink::EnableFifo() { Run("Enable FIFO"); }
void TCameraLink::DisableFifo() { Run("Disable FIFO"); }
void TCameraLink::EnableTdi() { Run("enable TDI"); }
void TCameraLink::DisableTdi() { Run("disable TDI"); }

// Asks the driver for the present value instead of trusting the label, which shows the last
// setting made here.
void TCameraLink::ShowFifoStatus()
{
    uint32_t value = 0;
    const short result = GetDriverControl(sbig::kControlUsbFifoEnable, value);
    if (result != 0) {
        if (!Quiet())
            ShowDriverError(result);
        return;
    }
    core::ShowMessage(value != 0 ? " FIFO enabled " : " FIFO disabled ");
}

void TCameraLink::ShowTdiStatus()
{
    uint32_t value = 0;
    const short result = GetDriverControl(sbig::kControlTdiModeEnable, value);
    if (result != 0) {
        if (!Quiet())
            ShowDriverError(result);
        return;
    }
    core::ShowMessage(value != 0 ? " TDI  enabled " : " TDI disabled ");
}

// Asks for one row after another. A parameter the driver rejects is left out of the text and the
// rest still follow, so the list may be shorter than the table.
void TCameraLink::ShowDriverControlSettings()
{
    std::string text;
    for (const ControlRow& row : kControlRows) {
        uint32_t value = 0;
        const short result = GetDriverControl(row.parameter, value);
        if (result != 0) {
            if (!Quiet())
                ShowDriverError(result);
            continue;
        }
        text += std::string(row.label) + core::FormatInt(value) + " \n";
    }
    core::ShowMessage(text);
}

void TCameraLink::PulseRelay(int direction)
{
    // Indexed by the direction numbers of Pulse and spelled exactly as in ChangingSteps.
    // Directions outside 0 to 3 are ignored.
    static const char* const captions[] = {" X + ", " X -", "Y +", "Y -"};
    if (direction >= 0 && direction < 4)
        Run(captions[direction]);
}

// Calls RunCameraStep itself because Run cannot hand back a value. The result stays 0 if the step
// is not carried out.
int TCameraLink::ReadCCDInfoAgain()
{
    int read = 0;
    RunCameraStep("Read CCD Info again", [&] { read = ReadCCDInfoNow(); });
    return read;
}

// Returns what ReadCCDInfo returns, 1 meaning that the information was read.
int TCameraLink::ReadCCDInfoNow()
{
    const int read = ReadCCDInfo();
    // Refused: the information kept is the camera's still.
    if (read != 1 && DeviceRefused(static_cast<short>(LastDriverResult.load())))
        return read;
    // Cleared after a failed read as well as a good one, so the settings are checked again in both
    // cases.
    core::SettingsChecked = 0;
    view_.SetPanelText(1, 2, read == 1 ? "CCD-Info read" : "No CCD-Info avalible");
    return read;
}
