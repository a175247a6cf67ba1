#include "camera/driver_journal.h"

#include <cstdint>

#include "camera/camera_step.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/paths.h"

namespace {

bool Quiet() { return core::Quiet(); }

constexpr const char* JournalViewerMissingText =
    " The driver journal viewer (SBIGUDRVJournalRx.exe) is not available on Linux ";

} // namespace

TDriverJournal::TDriverJournal(TMainView& view, TCameraLink& link) : view_(view), link_(link) {}

void TDriverJournal::SwitchJournal(uint32_t value, const char* text)
{
    sbig::SetDriverControlParams params{};
    params.controlParameter = sbig::kControlCallJournalEnable;
    params.controlValue = value;
    const short result = SBIGUnivDrvCommand(sbig::CC_SET_DRIVER_CONTROL, &params, nullptr);
    if (result == 0)
        view_.SetLabelText("Label22", text);
    else if (!Quiet() && !DeviceRefused(result))
        ShowDriverError(result);
}

// Each step passes the door of every step that changes the camera or its
// driver: refused while an image is being taken, with the notice naming it;
// a command the driver refuses for an image changed nothing, so nothing is
// shown as if it had failed (no "Camera not found" beside a camera that
// answers).
void TDriverJournal::EnableJournal()
{
    RunCameraStep("Enable Journal", [&] { SwitchJournal(1, "Journal Enabled"); });
}
void TDriverJournal::DisableJournal()
{
    RunCameraStep("Disable Journal", [&] { SwitchJournal(0, "Journal Disabled"); });
}

void TDriverJournal::StartJournalViewer()
{
    // The vendor's journal viewer is a Windows program; nothing stands in for it.
    core::ShowMessage(JournalViewerMissingText);
}

void TDriverJournal::OpenDriver()
{
    RunCameraStep("Open Driver", [&] { OpenDriverNow(); });
}

void TDriverJournal::OpenDriverNow()
{
    const short result = SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
    if (DeviceRefused(result))
        return;
    // A driver that was open already says so: it is open, as asked.
    if (result == 0 || result == sbig::CE_DRIVER_NOT_CLOSED) {
        view_.SetPanelText(1, 0, "Driver open");
        return;
    }
    ShowDriverError(result);
    view_.SetPanelText(1, 0, "Driver not found");
}

void TDriverJournal::OpenDevice()
{
    RunCameraStep("Open Device", [&] { OpenDeviceNow(); });
}

void TDriverJournal::OpenDeviceNow()
{
    sbig::OpenDeviceParams open{};
    open.deviceType = static_cast<uint16_t>(Sett1->DeviceType);
    open.lptBaseAddress = static_cast<uint16_t>(Sett1->PortBaseAddress);
    open.ipAddress = static_cast<uint32_t>(Sett1->EthAdr);
    const short result = SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    // A device that was open already is open, as asked: the status bar keeps
    // what the camera confirmed.
    if (result < 1 || result == sbig::CE_DEVICE_NOT_CLOSED || DeviceRefused(result))
        return;
    if (!link_.LinkSearchActive)
        ShowDriverErrorContext(result, " \n Error trying to open the device " + LinkHintText());
    view_.SetPanelText(1, 1, " Can not open Device  ");
}

void TDriverJournal::EsteblishLink()
{
    RunCameraStep("Establish Link", [&] { EsteblishLinkNow(); });
}

void TDriverJournal::EsteblishLinkNow()
{
    sbig::EstablishLinkParams params{0};
    sbig::EstablishLinkResults linked{};
    const short result = SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &params, &linked);
    LastDriverResult = static_cast<uint16_t>(result);
    if (DeviceRefused(result))
        return;
    if (result < 1) {
        // The camera answered: its driver is open and it is there.
        LinkCameraType = linked.cameraType;
        view_.SetPanelText(1, 0, "Driver open");
        view_.SetPanelText(1, 1, link_.CameraFoundText(LinkCameraType));
        return;
    }
    ShowDriverErrorContext(result, " \n Error trying to establish link \n  " + LinkHintText());
    view_.SetPanelText(1, 1, " Camera not found: at Port address: 0x" + PortAddressHex(Sett1->PortBaseAddress));
}

void TDriverJournal::ShutdownTempRegulation()
{
    RunCameraStep("Shut down Temp. regulation", [] {
        if (TemperatureClass1)
            TemperatureClass1->RegulationOff();
    });
}

void TDriverJournal::CloseDevice()
{
    RunCameraStep("Close Device", [] {
        const short result = SBIGUnivDrvCommand(sbig::CC_CLOSE_DEVICE, nullptr, nullptr);
        LastDriverResult = static_cast<uint16_t>(result);
        if (!Quiet() && result >= 1 && !DeviceRefused(result))
            ShowDriverErrorContext(result, " Closing Device  ");
    });
}

void TDriverJournal::CloseDriver()
{
    RunCameraStep("Close Driver", [] {
        const short result = SBIGUnivDrvCommand(sbig::CC_CLOSE_DRIVER, nullptr, nullptr);
        if (!Quiet() && result != 0 && !DeviceRefused(result))
            ShowDriverErrorContext(result, " Closing Driver ");
    });
}
