#include "camera/driver_commands.h"

#include "camera/driver_errors.h"
#include "core/settings.h"

#include <mutex>

std::atomic<uint16_t> LastDriverResult{0};
sbig::MiscellaneousControlParams MiscControlParams{};
std::atomic<int> ShutterOpen{0};

namespace {

std::mutex shutterListenerLock;
std::function<void(int)> shutterListener;

// The shutter's new state, told to the listener when it changed.
void SetShutterState(int state)
{
    if (ShutterOpen.exchange(state) == state) return;
    std::function<void(int)> listener;
    {
        std::lock_guard lock(shutterListenerLock);
        listener = shutterListener;
    }
    if (listener) listener(state);
}

uint16_t SelectedCcd()
{
    return Sett1 ? Sett1->ImagingOrTrackingCCD : sbig::kCcdImaging;
}

// The shutter state after a command that carried `shutter`: known only when
// the command succeeded; a failed open or close may have moved it or not.
void NoteShutter(uint16_t shutter, short result)
{
    // Refused for a running image: the command never reached the camera.
    if (result == sbig::CE_SHARE_ERROR)
        return;
    if (shutter != sbig::kShutterOpen && shutter != sbig::kShutterClose) {
        if (result != 0 && shutter == sbig::kShutterInitialize)
            SetShutterState(kShutterUnknown);
        return;
    }
    if (result != 0)
        SetShutterState(kShutterUnknown);
    else
        SetShutterState(shutter == sbig::kShutterOpen ? 1 : 0);
}

bool SendEndExposure(uint16_t ccd)
{
    sbig::EndExposureParams params{};
    params.ccd = ccd;
    const short result = SBIGUnivDrvCommand(sbig::CC_END_EXPOSURE, &params, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    // The end of an exposure closes the shutter; a failed end leaves it
    // where it was, which the program cannot know; a refused one never
    // reached the camera.
    if (result != sbig::CE_SHARE_ERROR)
        SetShutterState(result == 0 ? 0 : kShutterUnknown);
    ShowDriverErrorContext(result, " At End Exposure ");
    return result == 0;
}

// Starts an exposure on the selected CCD, without anti-blooming.
short SendStartExposure(uint32_t hundredths, uint16_t shutter)
{
    sbig::StartExposureParams params{};
    params.ccd = SelectedCcd();
    params.exposureTime = hundredths;
    params.abgState = 0;
    params.openShutter = shutter;
    return SBIGUnivDrvCommand(sbig::CC_START_EXPOSURE, &params, nullptr);
}

} // namespace

std::string ShutterStateText(int state)
{
    if (state == kShutterUnknown) return "Shutter ???";
    return state != 0 ? "Shutter is open" : "Shutter is closed";
}

void SetShutterListener(std::function<void(int state)> listener)
{
    std::lock_guard lock(shutterListenerLock);
    shutterListener = std::move(listener);
}

namespace {
std::mutex miscLock;
} // namespace

short SendMiscellaneousControl(const std::function<void(sbig::MiscellaneousControlParams&)>& change)
{
    // Held across the command: the block another sender changes next is
    // the one the camera took.
    std::lock_guard<std::mutex> lock(miscLock);
    sbig::MiscellaneousControlParams block = MiscControlParams;
    if (change) change(block);
    const short result = SBIGUnivDrvCommand(sbig::CC_MISCELLANEOUS_CONTROL, &block, nullptr);
    if (result == sbig::CE_NO_ERROR) MiscControlParams = block;
    return result;
}

sbig::MiscellaneousControlParams MiscellaneousControlState()
{
    std::lock_guard<std::mutex> lock(miscLock);
    return MiscControlParams;
}

void ResetMiscellaneousControl(const sbig::MiscellaneousControlParams& block)
{
    std::lock_guard<std::mutex> lock(miscLock);
    MiscControlParams = block;
}

bool SetShutter(uint16_t command)
{
    const short result =
        SendMiscellaneousControl([command](sbig::MiscellaneousControlParams& block) { block.shutterCommand = command; });
    NoteShutter(command, result);
    ShowDriverErrorContext(result, "  Shutter  ");
    return result == 0;
}

bool StartExposureMinimal()
{
    const short result = SendStartExposure(kMinimalExposure, sbig::kShutterLeave);
    // Only reported when positive, as every report; any other value still
    // fails the step.
    ShowDriverErrorContext(result, "Start exposure");
    return result == 0;
}

bool StartExposure(uint32_t hundredths, uint16_t shutter)
{
    const short result =
        SendStartExposure(hundredths < kMinimalExposure ? kMinimalExposure : hundredths, shutter);
    NoteShutter(shutter, result);
    ShowDriverErrorContext(result, "Start exposure");
    return result == 0;
}

bool EndExposure()
{
    return SendEndExposure(SelectedCcd());
}

bool EndExposureSkipDelay()
{
    return SendEndExposure(static_cast<uint16_t>(SelectedCcd() + sbig::kEndSkipDelay));
}

void SetIRQL(uint16_t level)
{
    sbig::SetIRQLParams params{};
    params.level = level;
    const short result = SBIGUnivDrvCommand(sbig::CC_SET_IRQL, &params, nullptr);
    LastDriverResult = static_cast<uint16_t>(result);
    ShowDriverErrorContext(result, "Set IRQL");
}

uint16_t GetIRQL()
{
    sbig::GetIRQLResults results{};
    const short result = SBIGUnivDrvCommand(sbig::CC_GET_IRQL, nullptr, &results);
    LastDriverResult = static_cast<uint16_t>(result);
    ShowDriverErrorContext(result, "Get IRQL");
    return result == 0 ? results.level : 0;
}

bool IsPowerSupplyLow()
{
    sbig::BitIOParams params{};
    params.bitOperation = sbig::kBitRead;
    params.bitName = sbig::kBitPowerLow;
    params.setBit = 0;
    sbig::BitIOResults results{};
    const short result = SBIGUnivDrvCommand(sbig::CC_BIT_IO, &params, &results);
    LastDriverResult = static_cast<uint16_t>(result);
    ShowDriverErrorContext(result, "CC_BIT_IO");
    return result == 0 && results.bitIsSet != 0;
}

std::optional<double> LineReadSeconds(const sbig::ReadoutLineParams& line)
{
    sbig::GetCCDInfoParamsLineReadTime params{sbig::kCcdInfoLineReadTime, line};
    sbig::GetCCDInfoResultsLineReadTime results{};
    if (SBIGUnivDrvCommand(sbig::CC_GET_CCD_INFO, &params, &results) != 0) return std::nullopt;
    return results.microseconds * 1e-6;
}
