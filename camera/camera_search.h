#pragma once
// The camera search over the parallel ports, USB and Ethernet when no
// camera answers, and the USB queries Establish Link and the USB-camera
// window use. GUI thread only.

#include <string>
#include <vector>

#include "driver/sbig_driver.h"

class TCameraLink;

// The last QUERY_USB answer; list positions 1 to 4 are USB1 to USB4.
extern sbig::QueryUSBResults QueryUSBResult;
// Set by the USB window's simulated-list test button: the serial search
// then looks at QueryUSBResult as it stands.
extern int UseSimulatedUsbResult;

// QUERY_USB into QueryUSBResult: the number of cameras found, or -2 after a
// reported failure.
int UsbCameraCount();
// The list number (1 to 4) of the first camera with this serial number, -1
// when none has it, -2 after a reported query failure.
int FindUsbCameraBySerial(const std::string& serial);
// 1 to 4 give USB1 to USB4, any other number plain USB.
int UsbDeviceTypeForIndex(int number);

// One line of the USB list per camera of `result`.
std::vector<std::string> UsbListLines(const sbig::QueryUSBResults& result);

// One attempt of the search: device type, port address and its option.
struct SearchAttempt {
    int deviceType;
    int portBaseAddress;
    int portBaseAddressNumber;
};
// The attempts in the order they are tried: LPT1 to LPT3 with four port
// settings each, USB, Ethernet.
const std::vector<SearchAttempt>& SearchAttempts();

// The camera search ("Search camera", and the start-up after its link).
void SearchCamera(TCameraLink& link);
