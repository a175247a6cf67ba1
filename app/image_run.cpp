#include "app/image_run.h"

#include <QCoreApplication>

#include "app/drift_scan.h"
#include "app/esc_watcher.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/temperature.h"
#include "core/messages.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"

TImageInProgress ImageInProgress;
const char* const kImageRunningText = core::kImageBeingTakenText;
const char* const kCheckSettingsFirstText = "        Check Settings First     \n\n then start image again \n ";
const char* const kNoStampMemoryText =
    "Can not allocate memory for time stamp data, \n  decrease Settings Computer - max.  timestampdata (about 100000 "
    "should be enough) ";

void ImageEventTurn(bool withSockets)
{
    core::TImageTurn turn;
    QCoreApplication::processEvents(withSockets ? QEventLoop::AllEvents : QEventLoop::ExcludeSocketNotifiers);
}

bool ImageStartRefused()
{
    if (ImageInProgress == 0) return false;
    // The start comes from inside the running image's read-out (its turn of
    // the event loop): a box that held its caller would hold the read-out
    // with it, and a drift scan would trail its stars for as long as the box
    // stays open.
    core::ShowNotice(kImageRunningText);
    return true;
}

bool ImageSettingsChecked(const TDriftScanHooks& hooks, const char* text)
{
    if (core::SettingsChecked != 0 || core::InterpreterActive != 0) return true;
    core::ShowMessage(text);
    if (hooks.OpenSettings) hooks.OpenSettings();
    return false;
}

void DisableImageFifo(const TDriftScanHooks& hooks)
{
    if (hooks.DisableFifo)
        hooks.DisableFifo();
    else
        SendImageDriverControl(sbig::kControlUsbFifoEnable, 0);
}

void ArmImageEscWatcher(const TSetting& settings, TEscBreak* escBreak)
{
    if (escBreak == nullptr) return;
    escBreak->Count = 0;
    if (settings.EnableBreak == 0) {
        escBreak->Enabled = settings.UseEscBreak;
        escBreak->Reset();
    }
}

std::string WriteFailureText(const std::string& reason, int linesStored)
{
    return " Can not write the image file: " + reason + " \n " + std::to_string(linesStored) +
           " lines are stored, the image is ended ";
}

std::string DriverFaultText(int result, std::int64_t line)
{
    std::string text = ErrorCodeToText(result);
    text.erase(0, text.find_first_not_of(' '));
    text.erase(text.find_last_not_of(' ') + 1);
    return "driver error " + std::to_string(result) + (text.empty() ? "" : " (" + text + ")") + " at line " +
           std::to_string(line);
}

std::string StoppedText(std::int64_t linesInFile, std::int64_t toRead, const std::string& fault)
{
    return "stopped at " + std::to_string(linesInFile) + (toRead >= 0 ? " of " + std::to_string(toRead) : "") +
           " lines: " + (fault.empty() ? std::string("stopped on request (Esc, a stop button or a signal)") : fault);
}

void SendImageDriverControl(std::uint16_t control, std::uint32_t value)
{
    sbig::SetDriverControlParams params{control, 0, value};
    ShowDriverError(static_cast<short>(SBIGUnivDrvCommand(sbig::CC_SET_DRIVER_CONTROL, &params, nullptr)));
}

void SetImageFan(std::uint16_t on)
{
    MiscControlParams.fanEnable = on;
    MiscControlParams.shutterCommand = sbig::kShutterLeave;
    ShowDriverError(static_cast<short>(SBIGUnivDrvCommand(sbig::CC_MISCELLANEOUS_CONTROL, &MiscControlParams, nullptr)));
}

void SetImageTdi(const TDriftScanHooks& hooks, bool on)
{
    if (on && hooks.EnableTdi) return hooks.EnableTdi();
    if (!on && hooks.DisableTdi) return hooks.DisableTdi();
    SendImageDriverControl(sbig::kControlTdiModeEnable, on ? 1 : 0);
}

void RaiseImageEvent(const TDriftScanHooks& hooks, const std::string& name)
{
    if (hooks.RunScriptEvent)
        hooks.RunScriptEvent(name);
    else
        core::RaiseScriptEvent(name);
}

void TCoolerFanHold::Take(const TSetting& settings, TTemperatureClass* cooler, const TDriftScanHooks& hooks,
                          bool freeze, bool fan)
{
    if (freeze && settings.FreezeCooler != 0 && cooler != nullptr && !coolerFrozen_) {
        cooler->SetRegulation(sbig::kRegulationFreeze);
        coolerFrozen_ = true;
        if (hooks.CoolerStatus) hooks.CoolerStatus(cooler->StatusText());
    }
    if (fan && settings.FanOff != 0 && !fanSwitchedOff_) {
        if (hooks.FanOff)
            hooks.FanOff();
        else
            SetImageFan(0);
        fanSwitchedOff_ = true;
    }
}

void TCoolerFanHold::Restore(TTemperatureClass* cooler, const TDriftScanHooks& hooks)
{
    if (coolerFrozen_ && cooler != nullptr) {
        coolerFrozen_ = false;
        cooler->SetRegulation(sbig::kRegulationUnfreeze);
        if (hooks.CoolerStatus) hooks.CoolerStatus(cooler->StatusText());
    }
    if (fanSwitchedOff_) {
        fanSwitchedOff_ = false;
        if (hooks.FanOn)
            hooks.FanOn();
        else
            SetImageFan(1);
    }
}
