#pragma once
// The camera-facing handlers of the main window: the driver part of the
// start-up step, Establish Link with its choice of device and USB camera,
// closing device and driver when the window closes, and the device
// controls (shutter, fan, relays, interrupt level, the driver's USB FIFO and
// TDI mode, the driver-control listing, reading the camera information
// again). The main window's handlers call these; what they show goes to the
// window through TMainView. GUI thread only.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "camera/main_view.h"

// 1 after a successful link, 0 after a failed one (or while no driver is open).
extern int CameraFound;
// The camera type ESTABLISH_LINK reported.
extern uint16_t LinkCameraType;

// The text of a device type: " unused ??? ", "LPT 1".."LPT 3", "USB",
// "Ethernet"; "" for the others (USB1 to USB4 among them).
std::string DeviceTypeText(int deviceType);
// The four decimal parts of an IPv4 address, the most significant byte first.
std::array<std::string, 4> SplitIPAddress(uint32_t address);
// The explanation appended to link failures, and the device description
// shown before an Ethernet search; both from Sett1.
std::string LinkHintText();
std::string DeviceSettingsText();
// A port address as the status bar shows it: upper-case hexadecimal, at
// least three digits.
std::string PortAddressHex(int address);

class TCameraLink {
public:
    explicit TCameraLink(TMainView& view);
    virtual ~TCameraLink();

    // OPEN_DRIVER succeeded (never cleared).
    int DriverOpen = 0;
    // OPEN_DEVICE succeeded and the device was not closed since.
    int DeviceOpen = 0;
    // Set by the camera search around each attempt: no boxes for failed
    // opens and links then.
    int LinkSearchActive = 0;

    // The name the status bar gives a linked camera type; the main window
    // puts the image-file layer's model names here.
    std::function<std::string(unsigned)> CameraModelName;
    // The status bar's link panel for a camera of `cameraType` that answered
    // a link: " Camera found: " and its name.
    std::string CameraFoundText(unsigned cameraType) const;

    // The steps below that change the camera, its link or a device, each
    // with the caption its notice names. Each passes its door
    // (camera/camera_step.h) here, in one place: while an image is being
    // taken it is refused before anything is sent or shown, and a command
    // the driver refuses for the image leaves the link and its state alone.
    struct Step {
        const char* caption;
        void (*run)(TCameraLink&);
    };
    static const std::vector<Step>& ChangingSteps();
    // Runs the step of ChangingSteps() with `caption` through its door (what
    // each public step below does).
    void Run(const char* caption);

    // The driver part of the start-up step: opens the driver (first run
    // only), links, offers the camera search, presets the fan/shutter/LED
    // block; then the cooler state in the status bar.
    void StartupDriverAndLink();
    // "Establish Link". Virtual so the camera search can be watched.
    virtual void EstablishLink();
    // The device part of closing the main window: the cooler question,
    // CLOSE_DEVICE, CLOSE_DRIVER.
    void CloseDeviceAndDriver();

    // ---- device controls ----
    void FanOff();               // "Fan off" (Button2Click)
    void FanOn();                // "Fan on" (Button3Click)
    void ReinitializeShutter();  // Button4Click
    void OpenShutter();          // "Open Shutter" (Button13Click)
    void CloseShutter();         // "Close Shutter" (Button12Click)
    void TestInfo();             // "test - Info" (Button14Click)
    void StartExposureTest();
    void EndExposureTest();
    void ShowIRQL();             // "Get IRQL" (Button30Click)
    void AskAndSetIRQL();        // "Set IRQL" (Button31Click)
    void EnableFifo();           // Button34Click
    void DisableFifo();          // Button36Click
    void ShowFifoStatus();       // Button35Click
    void EnableTdi();            // Button50Click
    void DisableTdi();           // Button51Click
    void ShowTdiStatus();        // Button53Click
    void ShowDriverControlSettings();  // Button52Click
    // Relay pulses of one second: 0 X+, 1 X-, 2 Y+, 3 Y-.
    void PulseRelay(int direction);
    // "Read CCD Info again": 1 when the camera information was read.
    int ReadCCDInfoAgain();

    TMainView& View() { return view_; }

private:
    void LinkNow();
    int ReadCCDInfoNow();
    void FanOffNow();
    void FanOnNow();
    void ReinitializeShutterNow();
    void MoveShutter(uint16_t command);
    void AskAndSetIRQLNow();
    void SetFifo(uint32_t on);
    void SetTdi(uint32_t on);
    void ShowShutterState();
    void AfterFailedLink();
    void ShowFiltersOfCamera();
    void ChooseUsbCamera();
    uint16_t SetDriverControl(uint16_t parameter, uint32_t value);

    TMainView& view_;
    bool firstRun_ = true;
};
