/*
 * Answers the driver's command calls on behalf of a set of simulated cameras. Command counts a
 * call, applies the injected faults and passes what is left to Dispatch, which serves the
 * driver-level commands itself and hands the others to CameraCommand and so to a SimCamera. What a
 * call acts on depends on current_, the index of the selected instance. An instance has to go
 * through OPEN_DRIVER, OPEN_DEVICE and ESTABLISH_LINK in that order before camera commands work.
 * Fault rules are measured against the call counters, so a call is counted before the rules are
 * looked at.
 */
#include "driver/sim_driver.h"

#include <algorithm>
#include <cstring>

#include "driver/error_strings.h"

namespace driver {

namespace {

constexpr uint16_t kDriverVersion = 0x0100;  // BCD 1.00
constexpr size_t kJournalCapacity = 100000;

template <typename Block>
const Block* In(void* params)
{
    return static_cast<const Block*>(params);
}

template <typename Block>
Block* Out(void* results)
{
    return static_cast<Block*>(results);
}

// Zeroes the whole field first, so the text is terminated and no old bytes stay behind it. Text
// that is too long is cut: a field of 10 takes 9 characters. size must be at least 1, or size - 1
// wraps round.
void CopyText(char* target, size_t size, const std::string& text)
{
    std::memset(target, 0, size);
    std::memcpy(target, text.data(), std::min(size - 1, text.size()));
}

bool HasDevice(const CameraConfig& camera, const char* token)
{
    return std::find(camera.devices.begin(), camera.devices.end(), token) != camera.devices.end();
}

} // namespace

// Cameras are built in configuration order, so an index into cameras_ is also the index that fault
// rules and FindCamera use. Rules from the configuration get base 0 and so count from the very
// first call.
SimDriver::SimDriver(const SimConfig& config) : config_(config), time_(config.timeMode)
{
    for (size_t i = 0; i < config_.cameras.size(); ++i) {
        const CameraModel* model = FindCameraModel(config_.cameras[i].model);
        // A copy, so that the size overrides below change this camera only and not the model list.
        // A model that is not found falls back on the first in the list.
        CameraModel chosen = model ? *model : CameraModels().front();
        if (config_.cameras[i].imagingWidth > 0)
            chosen.imaging.width = config_.cameras[i].imagingWidth;
        if (config_.cameras[i].imagingHeight > 0)
            chosen.imaging.height = config_.cameras[i].imagingHeight;
        cameras_.push_back(std::make_unique<SimCamera>(config_.cameras[i], chosen, int(i), config_.seed, time_));
    }
    for (const FaultRule& rule : config_.faults)
        faults_.push_back({rule, 0});
}

SimDriver::~SimDriver() = default;

// The base is the present value of the same counter that the rule is later compared with, so call
// 1 means the next matching call. With 7 READOUT_LINE calls made, a LateLine rule with call 1 hits
// the eighth, as 8 - 7 = 1. LinkLost rules keep the total of all commands as their base.
void SimDriver::AddFault(const FaultRule& rule)
{
    int64_t base = totalCalls_;
    if (rule.kind == FaultKind::Command)
        base = rule.aimed ? CameraCallCount(rule.camera, short(rule.command)) : CallCount(short(rule.command));
    else if (rule.kind == FaultKind::LateLine)
        base = CallCount(sbig::CC_READOUT_LINE);
    faults_.push_back({rule, base});
}

int64_t SimDriver::CallCount(short command) const
{
    // A lookup with find leaves the map unchanged; a command that was never called counts as 0.
    const auto found = calls_.find(command);
    return found == calls_.end() ? 0 : found->second;
}

int64_t SimDriver::CameraCallCount(int camera, short command) const
{
    const auto found = cameraCalls_.find({camera, command});
    return found == cameraCalls_.end() ? 0 : found->second;
}

// Null while no instance is selected. The pointer goes into a vector that OPEN_DRIVER can grow, so
// fetch it again after a Dispatch instead of keeping it.
SimDriver::Instance* SimDriver::CurrentInstance()
{
    if (current_ < 0 || current_ >= int(instances_.size()))
        return nullptr;
    return &instances_[size_t(current_)];
}

// Camera indices in configuration order; the position in this list is the USB number less one. A
// fifth USB camera is neither listed by QUERY_USB nor reachable over USB.
std::vector<int> SimDriver::UsbCameras() const
{
    std::vector<int> usb;
    for (size_t i = 0; i < cameras_.size() && usb.size() < 4; ++i)
        if (HasDevice(cameras_[i]->Config(), "USB"))
            usb.push_back(int(i));
    return usb;
}

// Gives the camera index, or -1 when nothing is at that address. Where several cameras claim one
// address, the first in the configuration wins.
int SimDriver::FindCamera(uint16_t device, uint32_t ipAddress) const
{
    if (device >= sbig::kDeviceLpt1 && device <= sbig::kDeviceLpt3) {
        // The device number itself becomes the digit of the token, so this relies on the three
        // parallel port codes being 1 to 3.
        const std::string token = "LPT" + std::to_string(device);
        for (size_t i = 0; i < cameras_.size(); ++i)
            if (HasDevice(cameras_[i]->Config(), token.c_str()))
                return int(i);
        return -1;
    }
    const auto usb = UsbCameras();
    if (device == sbig::kDeviceUsb)
        return usb.empty() ? -1 : usb.front();
    if (device >= sbig::kDeviceUsb1 && device <= sbig::kDeviceUsb4) {
        // kDeviceUsb2 gives index 1, the second USB camera; with only one configured the result is
        // -1.
        const size_t index = size_t(device - sbig::kDeviceUsb1);
        return index < usb.size() ? usb[index] : -1;
    }
    if (device == sbig::kDeviceEthernet) {
        for (size_t i = 0; i < cameras_.size(); ++i) {
            const CameraConfig& camera = cameras_[i]->Config();
            // A configured address of 0 answers to whatever address the caller asks for.
            if ((HasDevice(camera, "ETH") || HasDevice(camera, "ETHERNET")) &&
                (camera.ipAddress == 0 || camera.ipAddress == ipAddress))
                return int(i);
        }
    }
    return -1;
}

// Looks through all instances, the current one included, because a camera serves one open device
// at a time.
bool SimDriver::CameraInUse(int camera) const
{
    return std::any_of(instances_.begin(), instances_.end(),
                       [&](const Instance& i) { return i.open && i.deviceOpen && i.camera == camera; });
}

// All checks come before the first write, so a refused open leaves the instance as it was.
short SimDriver::OpenDevice(Instance& instance, const sbig::OpenDeviceParams& params)
{
    if (instance.deviceOpen)
        return sbig::CE_DEVICE_NOT_CLOSED;
    const bool parallelPort = params.deviceType >= sbig::kDeviceLpt1 && params.deviceType <= sbig::kDeviceLpt3;
    const int camera = FindCamera(params.deviceType, params.ipAddress);
    // A parallel port opens whether or not a camera hangs on it; the link
    // then finds out. USB and Ethernet open only with a camera there.
    if (camera < 0 && !parallelPort)
        return sbig::CE_DEVICE_NOT_FOUND;
    // An empty parallel port has camera -1 and skips this check, so several instances can hold it
    // open at once.
    if (camera >= 0 && CameraInUse(camera))
        return sbig::CE_SHARE_ERROR;
    instance.deviceOpen = true;
    instance.device = params.deviceType;
    instance.camera = camera;
    // Camera commands stay refused until ESTABLISH_LINK succeeds on this newly opened device.
    instance.linked = false;
    return sbig::CE_NO_ERROR;
}

// Also runs from CLOSE_DRIVER when no device is open, where it changes nothing that matters. The
// driver controls are kept.
void SimDriver::CloseDevice(Instance& instance)
{
    instance.deviceOpen = false;
    instance.camera = -1;
    instance.linked = false;
}

double SimDriver::LateSecondsForThisLine()
{
    double late = 0.0;
    const int64_t call = CallCount(sbig::CC_READOUT_LINE);
    for (const ActiveFault& fault : faults_)
        if (fault.rule.kind == FaultKind::LateLine && call - fault.base >= fault.rule.call &&
            call - fault.base < fault.rule.call + fault.rule.count)
            late += fault.rule.delaySeconds;
    return late;
}

short SimDriver::Command(short command, void* params, void* results)
{
    time_.BeginCommand();
    // The destructor ends the command on every way out, including an exception, and only after the
    // journal entry has taken its time.
    struct CommandEnd {
        SimTime& time;
        ~CommandEnd() { time.EndCommand(); }
    } end{time_};
    ++calls_[command];
    ++totalCalls_;
    // The equality makes a rule fire on a single call, so a link restored by RestoreLink is not
    // lost again on the next one. The range check is needed because Camera throws on a bad index.
    for (const ActiveFault& fault : faults_)
        if (fault.rule.kind == FaultKind::LinkLost && totalCalls_ - fault.base == fault.rule.call &&
            fault.rule.camera >= 0 && fault.rule.camera < CameraCount())
            LoseLink(fault.rule.camera);

    // The camera this call reaches: the one on the current instance's device.
    const Instance* target = CurrentInstance();
    // Settled before the command runs: OPEN_DEVICE therefore does not count as reaching the camera
    // it opens, while CLOSE_DEVICE counts for the one it closes.
    const int camera = target && target->open && target->deviceOpen ? target->camera : -1;
    if (camera >= 0)
        ++cameraCalls_[{camera, command}];
    if (reached_.size() >= kReachCapacity)
        reached_.pop_front();
    reached_.push_back({command, short(current_), camera});

    // -1 means that no rule has fired. A rule with error 0 does fire: the command is then skipped
    // and still reports success.
    short result = -1;
    const int64_t call = CallCount(command);
    for (const ActiveFault& fault : faults_) {
        if (fault.rule.kind != FaultKind::Command || fault.rule.command != command)
            continue;
        // An aimed rule is measured against its own camera's count, an unaimed one against the
        // count over all cameras.
        if (fault.rule.aimed && fault.rule.camera != camera)
            continue;
        const int64_t n = fault.rule.aimed ? CameraCallCount(camera, command) : call;
        // With base 10, call 3 and count 2, calls 13 and 14 fail (differences 3 and 4) and call 15
        // passes. The first matching rule decides the error.
        if (n - fault.base >= fault.rule.call && n - fault.base < fault.rule.call + fault.rule.count) {
            result = short(fault.rule.error);
            break;
        }
    }
    // A command failed by a rule never gets to Dispatch, so instances and cameras keep their
    // state.
    if (result < 0)
        result = Dispatch(command, params, results);

    // Fetched again because the command may have changed the current handle or moved the
    // instances. The call that switches the journal on is therefore recorded, and the one that
    // switches it off is not.
    const Instance* instance = CurrentInstance();
    if (instance && instance->controls[sbig::kControlCallJournalEnable] != 0) {
        if (journal_.size() >= kJournalCapacity)
            journal_.pop_front();
        journal_.push_back({time_.TicksAt(time_.Now()), short(current_), command, uint16_t(result)});
    }
    return result;
}

// The first switch serves commands that must work without an open instance, OPEN_DRIVER among
// them. Past the check that follows it, the instance is non-null and open.
short SimDriver::Dispatch(short command, void* params, void* results)
{
    // Commands that need no open driver.
    switch (command) {
    case sbig::CC_GET_ERROR_STRING: {
        if (!params || !results)
            return sbig::CE_BAD_PARAMETER;
        auto* out = Out<sbig::GetErrorStringResults>(results);
        CopyText(out->errorString, sizeof out->errorString, DriverErrorText(In<sbig::GetErrorStringParams>(params)->errorNo));
        return sbig::CE_NO_ERROR;
    }
    case sbig::CC_GET_DRIVER_HANDLE:
        if (!results)
            return sbig::CE_BAD_PARAMETER;
        Out<sbig::GetDriverHandleResults>(results)->handle = short(current_);
        return sbig::CE_NO_ERROR;
    case sbig::CC_SET_DRIVER_HANDLE: {
        if (!params)
            return sbig::CE_BAD_PARAMETER;
        const int handle = In<sbig::SetDriverHandleParams>(params)->handle;
        // The invalid handle is accepted on purpose: it deselects the instance, so that the next
        // OPEN_DRIVER makes a new one. Handles of closed instances stay valid too, since
        // instances_ never shrinks.
        if (handle != sbig::kInvalidHandle && (handle < 0 || handle >= int(instances_.size())))
            return sbig::CE_BAD_PARAMETER;
        current_ = handle;
        return sbig::CE_NO_ERROR;
    }
    case sbig::CC_OPEN_DRIVER: {
        Instance* instance = CurrentInstance();
        if (!instance) {
            // After handle -1 every open makes a new driver instance.
            instances_.emplace_back();
            current_ = int(instances_.size()) - 1;
            instance = &instances_.back();
            // The other controls start at 0.
            instance->controls[sbig::kControlUsbFifoEnable] = 1;
        } else if (instance->open) {
            return sbig::CE_DRIVER_NOT_CLOSED;
        }
        // A closed instance that is opened again keeps the controls and interrupt level it had.
        instance->open = true;
        return sbig::CE_NO_ERROR;
    }
    default:
        break;
    }

    Instance* instance = CurrentInstance();
    if (!instance || !instance->open)
        return sbig::CE_DRIVER_NOT_OPEN;

    switch (command) {
    case sbig::CC_CLOSE_DRIVER:
        // Without this, a later OPEN_DRIVER on the same handle would come back with its old device
        // still open.
        CloseDevice(*instance);
        instance->open = false;
        return sbig::CE_NO_ERROR;
    case sbig::CC_GET_DRIVER_INFO: {
        if (!params || !results)
            return sbig::CE_BAD_PARAMETER;
        const uint16_t request = In<sbig::GetDriverInfoParams>(params)->request;
        if (request > 1)
            return sbig::CE_BAD_PARAMETER;
        auto* out = Out<sbig::GetDriverInfoResults0>(results);
        std::memset(out, 0, sizeof *out);
        out->version = kDriverVersion;
        CopyText(out->name, sizeof out->name,
                 request == 0 ? "Tarvelo simulated camera driver" : "Tarvelo simulated camera (low level)");
        out->maxRequest = 1;
        return sbig::CE_NO_ERROR;
    }
    case sbig::CC_SET_DRIVER_CONTROL: {
        if (!params)
            return sbig::CE_BAD_PARAMETER;
        const auto* in = In<sbig::SetDriverControlParams>(params);
        // controls has kControlLast + 1 entries, so kControlLast itself is still a valid index.
        if (in->controlParameter > sbig::kControlLast)
            return sbig::CE_BAD_PARAMETER;
        instance->controls[in->controlParameter] = in->controlValue;
        // Reaches a camera whose device is already open; a value set earlier waits in controls
        // until ESTABLISH_LINK passes it on.
        if (in->controlParameter == sbig::kControlTdiModeEnable && instance->camera >= 0)
            Camera(instance->camera).SetTdiMode(in->controlValue != 0);
        return sbig::CE_NO_ERROR;
    }
    case sbig::CC_GET_DRIVER_CONTROL: {
        if (!params || !results)
            return sbig::CE_BAD_PARAMETER;
        const uint16_t parameter = In<sbig::GetDriverControlParams>(params)->controlParameter;
        if (parameter > sbig::kControlLast)
            return sbig::CE_BAD_PARAMETER;
        Out<sbig::GetDriverControlResults>(results)->controlValue = instance->controls[parameter];
        return sbig::CE_NO_ERROR;
    }
    case sbig::CC_SET_IRQL:
        if (!params)
            return sbig::CE_BAD_PARAMETER;
        instance->irql = In<sbig::SetIRQLParams>(params)->level;
        return sbig::CE_NO_ERROR;
    case sbig::CC_GET_IRQL:
        if (!results)
            return sbig::CE_BAD_PARAMETER;
        Out<sbig::GetIRQLResults>(results)->level = instance->irql;
        return sbig::CE_NO_ERROR;
    case sbig::CC_QUERY_USB: {
        if (!results)
            return sbig::CE_BAD_PARAMETER;
        auto* out = Out<sbig::QueryUSBResults>(results);
        std::memset(out, 0, sizeof *out);
        const auto usb = UsbCameras();
        out->camerasFound = uint16_t(usb.size());
        // Entries past the cameras found stay zero from the memset, so their cameraFound reads 0.
        for (size_t i = 0; i < usb.size(); ++i) {
            const SimCamera& camera = Camera(usb[i]);
            sbig::QueryUSBInfo& info = out->usbInfo[i];
            info.cameraFound = 1;
            info.cameraType = camera.Model().cameraType;
            CopyText(info.name, sizeof info.name, camera.Model().name);
            CopyText(info.serialNumber, sizeof info.serialNumber, camera.Serial());
        }
        return sbig::CE_NO_ERROR;
    }
    case sbig::CC_OPEN_DEVICE:
        if (!params)
            return sbig::CE_BAD_PARAMETER;
        return OpenDevice(*instance, *In<sbig::OpenDeviceParams>(params));
    case sbig::CC_CLOSE_DEVICE:
        if (!instance->deviceOpen)
            return sbig::CE_DEVICE_NOT_OPEN;
        CloseDevice(*instance);
        return sbig::CE_NO_ERROR;
    case sbig::CC_ESTABLISH_LINK: {
        if (!results)
            return sbig::CE_BAD_PARAMETER;
        if (!instance->deviceOpen)
            return sbig::CE_DEVICE_NOT_OPEN;
        // A parallel port opened without a camera is found out here.
        if (instance->camera < 0 || Camera(instance->camera).linkLost)
            return sbig::CE_CAMERA_NOT_FOUND;
        SimCamera& camera = Camera(instance->camera);
        camera.SetTdiMode(instance->controls[sbig::kControlTdiModeEnable] != 0);
        instance->linked = true;
        Out<sbig::EstablishLinkResults>(results)->cameraType = camera.Model().cameraType;
        return sbig::CE_NO_ERROR;
    }
    default:
        return CameraCommand(*instance, command, params, results);
    }
}

// The checks run in a fixed order that decides which error a caller sees: unknown command, missing
// block, device not open, no link, lost link. A command missing from the first switch is reported
// as unknown even when its blocks are null.
short SimDriver::CameraCommand(Instance& instance, short command, void* params, void* results)
{
    // What each camera command needs: a parameter block, a result block.
    bool needsParams = true, needsResults = false;
    switch (command) {
    case sbig::CC_START_EXPOSURE:
    case sbig::CC_END_EXPOSURE:
    case sbig::CC_DUMP_LINES:
    case sbig::CC_END_READOUT:
    case sbig::CC_SET_TEMPERATURE_REGULATION:
    case sbig::CC_ACTIVATE_RELAY:
    case sbig::CC_MISCELLANEOUS_CONTROL:
    case sbig::CC_READOUT_LINE:  // its results are checked against the pixel count
        break;
    case sbig::CC_QUERY_TEMPERATURE_STATUS:
        needsParams = false;
        needsResults = true;
        break;
    case sbig::CC_GET_CCD_INFO:
    case sbig::CC_QUERY_COMMAND_STATUS:
    case sbig::CC_CFW:
    case sbig::CC_BIT_IO:
        needsResults = true;
        break;
    default:
        return sbig::CE_UNKNOWN_COMMAND;
    }
    if ((needsParams && !params) || (needsResults && !results))
        return sbig::CE_BAD_PARAMETER;
    if (!instance.deviceOpen)
        return sbig::CE_DEVICE_NOT_OPEN;
    // An open device on which ESTABLISH_LINK has not succeeded gives the same error as an empty
    // port.
    if (instance.camera < 0 || !instance.linked)
        return sbig::CE_CAMERA_NOT_FOUND;
    SimCamera& camera = Camera(instance.camera);
    // Losing the link leaves instance.linked set, so commands work again after RestoreLink without
    // another ESTABLISH_LINK.
    if (camera.linkLost)
        return sbig::CE_RX_TIMEOUT;

    switch (command) {
    case sbig::CC_START_EXPOSURE:
        return camera.StartExposure(*In<sbig::StartExposureParams>(params));
    case sbig::CC_END_EXPOSURE:
        return camera.EndExposure(*In<sbig::EndExposureParams>(params));
    case sbig::CC_READOUT_LINE:
        return camera.ReadoutLine(*In<sbig::ReadoutLineParams>(params), static_cast<uint16_t*>(results),
                                  LateSecondsForThisLine());
    case sbig::CC_DUMP_LINES:
        return camera.DumpLines(*In<sbig::DumpLinesParams>(params));
    case sbig::CC_END_READOUT:
        return camera.EndReadout(*In<sbig::EndReadoutParams>(params));
    case sbig::CC_SET_TEMPERATURE_REGULATION:
        return camera.SetTemperatureRegulation(*In<sbig::SetTemperatureRegulationParams>(params));
    case sbig::CC_QUERY_TEMPERATURE_STATUS:
        return camera.QueryTemperatureStatus(*Out<sbig::QueryTemperatureStatusResults>(results));
    case sbig::CC_ACTIVATE_RELAY:
        return camera.ActivateRelay(*In<sbig::ActivateRelayParams>(params));
    case sbig::CC_GET_CCD_INFO:
        // This request has a longer parameter block with a line number, so the request has to be
        // read before the block is taken as that type.
        if (In<sbig::GetCCDInfoParams>(params)->request == sbig::kCcdInfoLineReadTime)
            return camera.LineReadTime(In<sbig::GetCCDInfoParamsLineReadTime>(params)->line,
                                       *Out<sbig::GetCCDInfoResultsLineReadTime>(results));
        return camera.GetCcdInfo(In<sbig::GetCCDInfoParams>(params)->request, results);
    case sbig::CC_QUERY_COMMAND_STATUS:
        return camera.QueryCommandStatus(In<sbig::QueryCommandStatusParams>(params)->command,
                                         *Out<sbig::QueryCommandStatusResults>(results));
    case sbig::CC_MISCELLANEOUS_CONTROL:
        return camera.MiscellaneousControl(*In<sbig::MiscellaneousControlParams>(params));
    case sbig::CC_CFW:
        return camera.Cfw(*In<sbig::CFWParams>(params), *Out<sbig::CFWResults>(results));
    case sbig::CC_BIT_IO:
        return camera.BitIo(*In<sbig::BitIOParams>(params), *Out<sbig::BitIOResults>(results));
    // The first switch has already turned unknown commands away; a new command needs a case in
    // both.
    default:
        return sbig::CE_UNKNOWN_COMMAND;
    }
}

} // namespace driver
