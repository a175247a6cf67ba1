#pragma once
// The camera set: up to four cameras driven at once, each through a driver
// instance of its own. The driver keeps one current handle and every
// command goes to that instance, so the set switches the handle before
// every step of a camera. Each camera carries its own cooler, clock,
// settings and image header, so every camera writes its own image with its
// own header (app/multi_camera_image.h takes the image).
//
// Driver errors are reported through ShowDriverErrorContext (a box, or the
// error list while the quiet flag is set); cooler errors stay in each
// camera's cooler. GUI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/temperature.h"
#include "driver/sbig_driver.h"

class TSetting;
class TFileInfo;
class TCameraLink;
namespace core {
class TimeDate;
}

// The device number of a device text ("lpt1".."lpt3", "usb", "eth",
// "usb1".."usb4", compared exactly); 0 for any other text.
uint16_t DeviceNumberOfText(const std::string& text);

class OneCamera;

// The texts of a camera added by hand (the window's input boxes, the script's
// AddCamera): the device text as DeviceNumberOfText reads it, the port base
// address as a whole number (0 when it is none), the IP address in dotted
// form.
OneCamera CameraFromTexts(const std::string& device, const std::string& baseAddress, const std::string& ipAddress);
// The same with the port base address read already.
OneCamera CameraOf(const std::string& device, uint16_t baseAddress, const std::string& ipAddress);
// A camera number typed or given by a script: std::invalid_argument (the
// number parser's text) when it is no whole number.
int CameraNumberOfText(const std::string& text);
// A set point in degrees C, read by the one number reader ('.' whatever the
// locale, or a single ','): std::invalid_argument when it is no number.
double SetPointOfText(const std::string& text);

// One camera of the set. Copies get clock, settings and header of their own
// with the source's values.
class OneCamera {
public:
    OneCamera();
    OneCamera(const OneCamera& source);
    OneCamera& operator=(const OneCamera& source);
    // A move keeps the owned objects where they are (the set's list may grow
    // while the time-stamp window shows a camera's clock); the moved-from
    // camera is only fit to be destroyed.
    OneCamera(OneCamera&& source) noexcept = default;
    OneCamera& operator=(OneCamera&& source) noexcept = default;
    ~OneCamera();

    // How the camera is reached: the block of CC_OPEN_DEVICE (USB1 by default).
    sbig::OpenDeviceParams Device{sbig::kDeviceUsb1, 0, 0};
    // The handle of the camera's driver instance; -1 until it is opened.
    int16_t Handle = sbig::kInvalidHandle;
    // What the driver's USB query reported of it (zeros when added by hand).
    sbig::QueryUSBInfo UsbInfo{};
    TTemperatureClass Cooler;
    // The camera's current image (app/multi_camera_image.h).
    std::string ImageFileName;
    int ImageFileHandle = -1;

    core::TimeDate& Clock() { return *clock_; }
    TSetting& Settings() { return *settings_; }
    TFileInfo& FileInfo() { return *fileInfo_; }
    const TSetting& Settings() const { return *settings_; }
    // The USB entry's texts (NUL-terminated within their fields).
    std::string UsbName() const;
    std::string UsbSerial() const;

private:
    std::unique_ptr<core::TimeDate> clock_;
    std::unique_ptr<TSetting> settings_;
    std::unique_ptr<TFileInfo> fileInfo_;
};

class MultiCamera {
public:
    // The most cameras the set opens (the driver's USB query knows four).
    static constexpr int kMaxOpen = 4;

    MultiCamera();
    ~MultiCamera();
    MultiCamera(const MultiCamera&) = delete;
    MultiCamera& operator=(const MultiCamera&) = delete;

    // The main window's single-camera link, closed when the set opens (none:
    // only CameraFound tells whether a link stands).
    TCameraLink* Link = nullptr;

    // CC_QUERY_USB; appends one camera per camera found (USB1.. in order).
    // False when the driver gave no answer or an image is being taken
    // (nothing sent, nothing added; NotDone says why).
    bool QueryUSB();
    // Appends a copy; neither duplicates nor a maximum are checked. False
    // (nothing added) while an image is being taken: the set is the image's.
    bool AddCamera(const OneCamera& camera);
    int CameraCount() const { return int(cameras_.size()); }
    // The camera at `index`; std::out_of_range at or beyond the count.
    OneCamera& GetCamera(int index);
    // Opens driver instance, device and link of each camera (at most four)
    // and records its handle; camera 0 is current afterwards. False when the
    // step was refused (an image is being taken, or the driver refused to
    // close the single-camera link): nothing changed then; or when a camera
    // could not be opened (the cameras before it have their handles).
    bool OpenAll();
    // Makes that camera's driver instance current (std::out_of_range and
    // nothing sent for an index outside the set). False when the driver
    // refused it (an image of the set owns the cameras: the instance it
    // reads stays current), so nothing is asked of the camera meanwhile as
    // if it were that one.
    bool SelectCamera(int index);
    // The user's "Change active Camera": SelectCamera behind the door of the
    // steps that change the camera (refused while an image is being taken,
    // the notice naming it). std::out_of_range as SelectCamera.
    bool ChangeActiveCamera(int index);
    // Closing, regulation and status go to the cameras that were opened (a
    // camera without a handle would only send its commands to no instance,
    // and selecting it would take the current instance away from whoever
    // uses it).
    // Closes device and driver of every camera, stopping at the first error.
    // False (nothing sent) while an image is being taken.
    bool CloseAll();
    // The same set point and regulation for every camera, one regulation
    // command each; the last camera is current afterwards. False (nothing
    // changed) while an image is being taken.
    bool SetTemperatureRegulation(double degrees, bool on);
    // Refreshes every camera's cooler status.
    void QueryTemperatures();
    // Why the last of the steps above that returned false did not do what
    // was asked, as a log says it after the step's name: "refused: ..." when
    // nothing was done, "failed: ..." when it stopped midway; "" after a
    // step that did it all.
    const std::string& NotDone() const { return notDone_; }
    // The camera has a driver handle (it was opened).
    bool IsOpened(int index) const;

    int UsbCount() const { return usbCount_; }
    TTemperatureClass& TemplateCooler() { return template_; }

private:
    // Step 1 of OpenAll: the single-camera link gives up its device and driver.
    // False when the driver refused: the link stands as it was.
    bool CloseSingleCameraLink();

    // Keeps why the step did not do what was asked; false.
    bool NoteRefused(const std::string& why);
    bool NoteFailed(const std::string& why);

    std::vector<OneCamera> cameras_;
    int usbCount_ = 0;
    std::string notDone_;
    TTemperatureClass template_;
};
