#include "camera/driver_journal.h"

#include <cstdint>

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/paths.h"

namespace {

bool Quiet() { return core::InterpreterActive != 0; }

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
    else if (!Quiet())
        ShowDriverError(result);
}

void TDriverJournal::EnableJournal() { SwitchJournal(1, "Journal Enabled"); }
void TDriverJournal::DisableJournal() { SwitchJournal(0, "Journal Disabled"); }

void TDriverJournal::StartJournalViewer()
{
    // The vendor's journal viewer is a Windows program; nothing stands in for it.
    core::ShowMessage(JournalViewerMissingText);
}

void TDriverJournal::OpenDriver()
{
    const short result = SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
    if (result == 0) {
        view_.SetPanelText(1, 0, "Driver open");
        return;
    }
    ShowDriverError(result);
    view_.SetPanelText(1, 0, "Driver not found");
}

void TDriverJournal::OpenDevice()
{
    sbig::OpenDeviceParams open{};
    open.deviceType = static_cast<uint16_t>(Sett1->DeviceType);
    open.lptBaseAddress = static_cast<uint16_t>(Sett1->PortBaseAddress);
    open.ipAddress = static_cast<uint32_t>(Sett1->EthAdr);
    const short result = SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result < 1)
        return;
    if (!link_.LinkSearchActive)
        ShowDriverErrorContext(result, " \n Error trying to open the device " + LinkHintText());
    view_.SetPanelText(1, 1, " Can not open Device  ");
}

void TDriverJournal::EsteblishLink()
{
    sbig::EstablishLinkParams params{0};
    sbig::EstablishLinkResults linked{};
    const short result = SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &params, &linked);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result < 1) {
        LinkCameraType = linked.cameraType;
        return;
    }
    ShowDriverErrorContext(result, " \n Error trying to establish link \n  " + LinkHintText());
    view_.SetPanelText(1, 1, " Camera not found: at Port address: 0x" + PortAddressHex(Sett1->PortBaseAddress));
}

void TDriverJournal::ShutdownTempRegulation()
{
    if (TemperatureClass1)
        TemperatureClass1->RegulationOff();
}

void TDriverJournal::CloseDevice()
{
    const short result = SBIGUnivDrvCommand(sbig::CC_CLOSE_DEVICE, nullptr, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    if (!Quiet() && result >= 1)
        ShowDriverErrorContext(result, " Closing Device  ");
}

void TDriverJournal::CloseDriver()
{
    const short result = SBIGUnivDrvCommand(sbig::CC_CLOSE_DRIVER, nullptr, nullptr);
    if (!Quiet() && result != 0)
        ShowDriverErrorContext(result, " Closing Driver ");
}
