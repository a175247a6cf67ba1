#include "camera/multi_camera.h"

#include "camera/camera_step.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

#include "camera/driver_commands.h"
#include "core/image_hold.h"
#include "platform/main_thread.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "core/ip_address.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "imagefiles/file_info.h"

namespace {

struct DeviceText {
    const char* text;
    uint16_t device;
};
constexpr DeviceText kDeviceTexts[] = {
    {"lpt1", sbig::kDeviceLpt1}, {"lpt2", sbig::kDeviceLpt2}, {"lpt3", sbig::kDeviceLpt3},
    {"usb", sbig::kDeviceUsb},   {"eth", sbig::kDeviceEthernet}, {"usb1", sbig::kDeviceUsb1},
    {"usb2", sbig::kDeviceUsb2}, {"usb3", sbig::kDeviceUsb3},  {"usb4", sbig::kDeviceUsb4},
};

// The driver result of a command; the context report for a result above 0.
short Send(short command, void* params = nullptr, void* results = nullptr)
{
    return SBIGUnivDrvCommand(command, params, results);
}

bool Failed(short result, const std::string& context)
{
    if (result <= 0) return false;
    ShowDriverErrorContext(result, context);
    return true;
}

// A camera's own clock starts as the program clock (no second measurement
// of the CPU frequency); without one it is a clock of its own.
std::unique_ptr<core::TimeDate> NewClock()
{
    if (core::MainTimeDate) return std::make_unique<core::TimeDate>(*core::MainTimeDate);
    return std::make_unique<core::TimeDate>();
}

// While an image is being taken the image hold refuses a step of the set
// before it sends anything.
constexpr const char* kImageHeld = "an image is being taken";

// The driver refused a command because an image owns the camera (its
// SHARE_ERROR otherwise says another handle has the device).
bool HeldByImage(short result)
{
    return DeviceRefused(result) && (core::ImageBeingTaken() || platform::CameraOwnedByOther());
}

// Why the driver did not take a command: an image held the camera (nothing
// happened), or its error.
std::string DriverAnswer(short result)
{
    if (HeldByImage(result)) return "an image holds the camera";
    return "the driver answered" + ErrorCodeToText(result);
}

std::string FieldText(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

} // namespace

uint16_t DeviceNumberOfText(const std::string& text)
{
    for (const DeviceText& entry : kDeviceTexts)
        if (text == entry.text) return entry.device;
    return 0;
}

OneCamera CameraFromTexts(const std::string& device, const std::string& baseAddress, const std::string& ipAddress)
{
    return CameraOf(device, static_cast<uint16_t>(core::TextToIntDef(baseAddress, 0)), ipAddress);
}

OneCamera CameraOf(const std::string& device, uint16_t baseAddress, const std::string& ipAddress)
{
    OneCamera camera;
    camera.Device.deviceType = DeviceNumberOfText(device);
    camera.Device.lptBaseAddress = baseAddress;
    camera.Device.ipAddress = static_cast<uint32_t>(core::IPAddressToInt(ipAddress));
    return camera;
}

int CameraNumberOfText(const std::string& text)
{
    if (auto value = core::TextToInt(text)) return *value;
    throw std::invalid_argument("'" + text + "' is not a valid integer value");
}

double SetPointOfText(const std::string& text)
{
    if (auto value = core::ReadNumber(text); value && std::isfinite(static_cast<double>(*value)))
        return static_cast<double>(*value);
    throw std::invalid_argument("'" + text + "' is not a valid floating point value");
}

// ---- OneCamera ----------------------------------------------------------------------

OneCamera::OneCamera()
    : clock_(NewClock()), settings_(std::make_unique<TSetting>()), fileInfo_(std::make_unique<TFileInfo>())
{
}

OneCamera::OneCamera(const OneCamera& source)
    : Device(source.Device),
      Handle(source.Handle),
      UsbInfo(source.UsbInfo),
      Cooler(source.Cooler),
      ImageFileName(source.ImageFileName),
      ImageFileHandle(source.ImageFileHandle),
      clock_(std::make_unique<core::TimeDate>(*source.clock_)),
      settings_(std::make_unique<TSetting>(*source.settings_)),
      fileInfo_(std::make_unique<TFileInfo>(*source.fileInfo_))
{
}

OneCamera& OneCamera::operator=(const OneCamera& source)
{
    if (this == &source) return *this;
    Device = source.Device;
    Handle = source.Handle;
    UsbInfo = source.UsbInfo;
    Cooler = source.Cooler;
    ImageFileName = source.ImageFileName;
    ImageFileHandle = source.ImageFileHandle;
    *clock_ = *source.clock_;
    *settings_ = *source.settings_;
    *fileInfo_ = *source.fileInfo_;
    return *this;
}

OneCamera::~OneCamera() = default;

std::string OneCamera::UsbName() const { return FieldText(UsbInfo.name, sizeof UsbInfo.name); }

std::string OneCamera::UsbSerial() const { return FieldText(UsbInfo.serialNumber, sizeof UsbInfo.serialNumber); }

// ---- MultiCamera ----------------------------------------------------------------------

MultiCamera::MultiCamera()
{
    // Copies of cameras are dear (clock, settings, header): room for the
    // four the driver can report, twice.
    cameras_.reserve(8);
}

MultiCamera::~MultiCamera() = default;

bool MultiCamera::NoteRefused(const std::string& why)
{
    notDone_ = "refused: " + why;
    return false;
}

bool MultiCamera::NoteFailed(const std::string& why)
{
    notDone_ = "failed: " + why;
    return false;
}

bool MultiCamera::QueryUSB()
{
    notDone_.clear();
    if (CameraStepRefused("Query USB, add all USB cameras")) return NoteRefused(kImageHeld);
    sbig::QueryUSBResults results{};
    const short result = Send(sbig::CC_QUERY_USB, nullptr, &results);
    if (Failed(result, " \n Error trying to search for USB cameras"))
        return HeldByImage(result) ? NoteRefused(DriverAnswer(result)) : NoteFailed(DriverAnswer(result));
    usbCount_ = results.camerasFound;
    for (int i = 0; i < usbCount_ && i < 4; ++i) {
        OneCamera camera;
        camera.UsbInfo = results.usbInfo[i];
        camera.Device.deviceType = static_cast<uint16_t>(sbig::kDeviceUsb1 + i);
        camera.Device.lptBaseAddress = 0;
        camera.Device.ipAddress = 0;
        cameras_.push_back(camera);
    }
    return true;
}

bool MultiCamera::AddCamera(const OneCamera& camera)
{
    notDone_.clear();
    // The set is the running image's: it is read camera by camera.
    if (CameraStepRefused("Add one Camera")) return NoteRefused(kImageHeld);
    cameras_.push_back(camera);
    return true;
}

OneCamera& MultiCamera::GetCamera(int index)
{
    if (index < 0 || index >= CameraCount())
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    return cameras_[std::size_t(index)];
}

bool MultiCamera::CloseSingleCameraLink()
{
    if (CameraFound == 0) return true;
    const short closed = Send(sbig::CC_CLOSE_DEVICE);
    // Refused: the single-camera link stands as it was.
    if (DeviceRefused(closed)) return false;
    Failed(closed, " Closing Device  ");
    Failed(Send(sbig::CC_CLOSE_DRIVER), " Closing Driver ");
    // The single-camera link is gone: the single-camera images must not take
    // the old camera's geometry for granted.
    CameraFound = 0;
    if (Link != nullptr) Link->View().SetPanelText(1, 1, "Camera not found");
    return true;
}

bool MultiCamera::OpenAll()
{
    notDone_.clear();
    if (CameraStepRefused("Get Handles of all Cameras")) return NoteRefused(kImageHeld);
    if (!CloseSingleCameraLink()) return NoteRefused(DriverAnswer(sbig::CE_SHARE_ERROR));
    if (Link != nullptr && !cameras_.empty()) {
        // The driver instances belong to the set from here: a later Establish
        // Link must not close a camera of the set as "its" device (it finds
        // the current instance's device open and says so).
        Link->DeviceOpen = 0;
    }
    core::TNamedStep named("Get Handles of all Cameras");
    int opened = 0;
    for (OneCamera& camera : cameras_) {
        if (opened == kMaxOpen) return true;  // no camera is selected then
        const std::string which = "camera " + core::FormatInt(opened) + ": ";
        short result = Send(sbig::CC_OPEN_DRIVER);
        if (result == sbig::CE_DRIVER_NOT_CLOSED) {
            Failed(Send(sbig::CC_CLOSE_DRIVER), " Trying to close driver");
            result = Send(sbig::CC_OPEN_DRIVER);
        }
        if (Failed(result, " Trying to open driver  ")) {
            CameraFound = 0;
            return NoteFailed(which + DriverAnswer(result));
        }
        sbig::OpenDeviceParams device = camera.Device;
        result = Send(sbig::CC_OPEN_DEVICE, &device);
        if (Failed(result, " \n Error trying to open the device ")) {
            CameraFound = 0;
            return NoteFailed(which + DriverAnswer(result));
        }
        sbig::EstablishLinkParams link{0};
        sbig::EstablishLinkResults linked{};
        result = Send(sbig::CC_ESTABLISH_LINK, &link, &linked);
        if (Failed(result, " \n Error trying to establish link \n  ")) {
            CameraFound = 0;
            return NoteFailed(which + DriverAnswer(result));
        }
        LinkCameraType = linked.cameraType;
        sbig::GetDriverHandleResults handle{};
        Send(sbig::CC_GET_DRIVER_HANDLE, nullptr, &handle);
        camera.Handle = handle.handle;
        // The next camera gets a driver instance of its own.
        sbig::SetDriverHandleParams none{sbig::kInvalidHandle};
        Send(sbig::CC_SET_DRIVER_HANDLE, &none);
        ++opened;
    }
    if (!cameras_.empty()) SelectCamera(0);
    return true;
}

bool MultiCamera::IsOpened(int index) const
{
    return cameras_[std::size_t(index)].Handle != sbig::kInvalidHandle;
}

bool MultiCamera::SelectCamera(int index)
{
    notDone_.clear();
    sbig::SetDriverHandleParams params{GetCamera(index).Handle};
    const short result = Send(sbig::CC_SET_DRIVER_HANDLE, &params);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result == sbig::CE_NO_ERROR) return true;
    return HeldByImage(result) ? NoteRefused(DriverAnswer(result)) : NoteFailed(DriverAnswer(result));
}

bool MultiCamera::ChangeActiveCamera(int index)
{
    notDone_.clear();
    if (CameraStepRefused("Change active Camera")) return NoteRefused(kImageHeld);
    GetCamera(index);
    core::TNamedStep named("Change active Camera");
    return SelectCamera(index);
}

bool MultiCamera::CloseAll()
{
    notDone_.clear();
    if (CameraStepRefused("Shut down all")) return NoteRefused(kImageHeld);
    core::TNamedStep named("Shut down all");
    for (int i = 0; i < CameraCount(); ++i) {
        if (!IsOpened(i)) continue;
        const std::string which = "camera " + core::FormatInt(i) + ": ";
        if (!SelectCamera(i)) return NoteFailed(which + notDone_.substr(notDone_.find(": ") + 2));
        short result = Send(sbig::CC_CLOSE_DEVICE);
        if (Failed(result, " Trying to close device ")) return NoteFailed(which + DriverAnswer(result));
        result = Send(sbig::CC_CLOSE_DRIVER);
        if (Failed(result, " Trying to close driver  ")) return NoteFailed(which + DriverAnswer(result));
    }
    return true;
}

bool MultiCamera::SetTemperatureRegulation(double degrees, bool on)
{
    notDone_.clear();
    if (CameraStepRefused("Set Temperature Regulation to all")) return NoteRefused(kImageHeld);
    core::TNamedStep named("Set Temperature Regulation to all");
    // The template is no camera's cooler: it is set without a command, and
    // each camera gets its own regulation command once.
    template_.PrepareRegulation(degrees, on ? sbig::kRegulationOn : sbig::kRegulationOff);
    for (int i = 0; i < CameraCount(); ++i) {
        OneCamera& camera = cameras_[std::size_t(i)];
        camera.Cooler = template_;
        if (!IsOpened(i)) continue;
        const std::string which = "camera " + core::FormatInt(i) + ": ";
        // A camera not made current would take another camera's regulation.
        if (!SelectCamera(i)) {
            NoteFailed(which + notDone_.substr(notDone_.find(": ") + 2));
            continue;
        }
        camera.Cooler.SendRegulation();
        if (const int result = camera.Cooler.LastResult(); result != 0 && notDone_.empty())
            NoteFailed(which + DriverAnswer(static_cast<short>(result)));
    }
    return notDone_.empty();
}

void MultiCamera::QueryTemperatures()
{
    for (int i = 0; i < CameraCount(); ++i) {
        if (!IsOpened(i) || !SelectCamera(i)) continue;
        cameras_[std::size_t(i)].Cooler.QueryStatus();
    }
}
