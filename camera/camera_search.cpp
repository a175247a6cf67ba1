/*
 * Finds a camera by trying one set of connection settings after another, and answers questions
 * about the USB cameras the driver reports. The USB queries share QueryUSBResult: a query fills it
 * and the serial search walks through it. SearchCamera writes each attempt into Sett1, lets the
 * link object try it and reads the outcome from the global CameraFound. The settings of an attempt
 * that succeeds stay in Sett1; when none does, the earlier ones are put back.
 */
#include "camera/camera_search.h"

#include <algorithm>
#include <cstring>

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/link_control.h"
#include "core/caller.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "core/shared_globals.h"

sbig::QueryUSBResults QueryUSBResult{};
int UseSimulatedUsbResult = 0;

namespace {

using platform::DialogButtons;
using platform::DialogKind;

// The length is bounded by the field's size, so a field filled to its last byte with no
// terminating zero is still read correctly.
std::string Text(const char* field, std::size_t size)
{
    return std::string(field, strnlen(field, size));
}

// A value followed by blanks up to `width` characters; longer values stay whole.
std::string Padded(const std::string& value, std::size_t width)
{
    return value.size() >= width ? value : value + std::string(width - value.size(), ' ');
}

// The driver's count is cut to the four list positions, so loops over usbInfo stay inside it: a
// count of 6 gives 4.
int CamerasInList(const sbig::QueryUSBResults& result)
{
    return std::min<int>(result.camerasFound, 4);
}

} // namespace

// The count returned is the driver's own, not cut to four as in CamerasInList, so it is no limit
// for indexing usbInfo.
int UsbCameraCount()
{
    const short result = SBIGUnivDrvCommand(sbig::CC_QUERY_USB, nullptr, &QueryUSBResult);
    if (result > 0) {
        ShowDriverErrorContext(result, " \n Error trying to search for USB cameras, search for number of USB cameras ");
        return -2;
    }
    return QueryUSBResult.camerasFound;
}

// The comparison is exact, blanks and case included. The result can go straight to
// UsbDeviceTypeForIndex, which turns -1 and -2 into plain USB.
int FindUsbCameraBySerial(const std::string& serial)
{
    if (!UseSimulatedUsbResult)
        LastDriverResult = static_cast<uint16_t>(SBIGUnivDrvCommand(sbig::CC_QUERY_USB, nullptr, &QueryUSBResult));
    // LastDriverResult is unsigned, so it is cast back to short before the test; a result of -1 is
    // stored as 65535 and would otherwise count as a positive error.
    if (static_cast<short>(LastDriverResult) > 0) {
        ShowDriverErrorContext(static_cast<short>(LastDriverResult),
                               " \n Error trying to search for USB cameras, search for camera number ");
        return -2;
    }
    for (int i = 0; i < CamerasInList(QueryUSBResult); ++i) {
        const auto& info = QueryUSBResult.usbInfo[i];
        if (Text(info.serialNumber, sizeof info.serialNumber) == serial)
            return i + 1;
    }
    return -1;
}

int UsbDeviceTypeForIndex(int number)
{
    // Relies on the four USB device types being consecutive numbers: 3 gives kDeviceUsb1 + 2.
    if (number >= 1 && number <= 4)
        return sbig::kDeviceUsb1 + number - 1;
    return sbig::kDeviceUsb;
}

std::vector<std::string> UsbListLines(const sbig::QueryUSBResults& result)
{
    // The first pass finds the longest name so that the columns after it line up; names of 4 and
    // 10 characters both get 12 places.
    const int count = CamerasInList(result);
    std::size_t nameWidth = 0;
    for (int i = 0; i < count; ++i)
        nameWidth = std::max(nameWidth, Text(result.usbInfo[i].name, sizeof result.usbInfo[i].name).size());
    nameWidth += 2;

    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) {
        const auto& info = result.usbInfo[i];
        lines.push_back("USB Nr: " + Padded(core::FormatInt(i + 1), 2) + "Found: " +
                        Padded(core::FormatInt(info.cameraFound), 2) + " Type: " +
                        Padded(core::FormatInt(info.cameraType), 2) + " Name: " +
                        Padded(Text(info.name, sizeof info.name), nameWidth) + " Number: " +
                        Padded(Text(info.serialNumber, sizeof info.serialNumber), 11));
    }
    return lines;
}

const std::vector<SearchAttempt>& SearchAttempts()
{
    // Built once, on the first call, and kept for the life of the program, so the returned
    // reference stays valid.
    static const std::vector<SearchAttempt> attempts = [] {
        std::vector<SearchAttempt> list;
        // Each pair is a port address and its option number. Three ports with four pairs make 12
        // attempts, and USB and Ethernet bring the list to 14.
        const int ports[4][2] = {{0, -1}, {956, 1}, {888, 2}, {632, 3}};
        for (int lpt = 1; lpt <= 3; ++lpt)
            for (const auto& port : ports)
                list.push_back({lpt, port[0], port[1]});
        list.push_back({sbig::kDeviceUsb, 0, -1});
        list.push_back({sbig::kDeviceEthernet, 0, -1});
        return list;
    }();
    return attempts;
}

void SearchCamera(TCameraLink& link)
{
    // A quiet run must not stop at a dialog, so no search is made and only the status text
    // changes. Panel index 2 needs at least three panels.
    if (core::Quiet()) {
        if (link.View().PanelCount(2) >= 3)
            link.View().SetPanelText(2, 2, "Try to search for a Camera");
        return;
    }
    if (CameraFound)
        return;
    if (core::MessageBox("Camera not found, search for Camera ?", "Press OK to search for the camera",
                         DialogButtons::OkCancel) != platform::IDOK)
        return;

    const int savedType = Sett1->DeviceType;
    const int savedAddress = Sett1->PortBaseAddress;
    const int savedNumber = Sett1->PortBaseAddressNumber;

    for (const SearchAttempt& attempt : SearchAttempts()) {
        Sett1->DeviceType = attempt.deviceType;
        Sett1->PortBaseAddress = attempt.portBaseAddress;
        Sett1->PortBaseAddressNumber = attempt.portBaseAddressNumber;
        // Cancel skips just this attempt. Ethernet is the last in the list, so the loop then ends
        // and the not-found path below runs.
        if (attempt.deviceType == sbig::kDeviceEthernet &&
            core::MessageBox("Press OK to search for Ethernet camera at:" + DeviceSettingsText(),
                             "Search for Ethernet Camera ? (This may last some time.) ",
                             DialogButtons::OkCancel) != platform::IDOK)
            continue;
        // The flag is up only during the link attempt, so links made outside the search do not see
        // it.
        link.LinkSearchActive = 1;
        link.EstablishLink();
        link.LinkSearchActive = 0;
        if (CameraFound)
            return;
    }

    core::ShowMessage(" Camera not found, check all cables , check Settings Computer, try again or restart program ");
    // All three fields are restored together, since each attempt overwrites all three.
    Sett1->DeviceType = savedType;
    Sett1->PortBaseAddress = savedAddress;
    Sett1->PortBaseAddressNumber = savedNumber;
}
