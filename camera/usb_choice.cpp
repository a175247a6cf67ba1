/*
 * Keeps the USB camera choice in step between the driver's query result, the fields the window
 * displays and the stored settings in Sett1. Activate queries the cameras and derives the checked
 * radio button from MultiUSB; clicks then update the fields and some settings at once, and Ok
 * writes the final choice. SelectedIndex is the remembered list position, whereas SelectedRow is
 * the line highlighted now and may be -1. The query must fill Lines before a row can be selected,
 * because rows are checked against its size.
 */
#include "camera/usb_choice.h"

#include <cstring>

#include "camera/camera_search.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"

namespace {

constexpr const char* kQueryContext = " \n Error trying to search for USB cameras";

void FillSimulated(sbig::QueryUSBInfo& info, uint16_t type, const char* name, const char* serial)
{
    info = {};
    info.cameraFound = 1;
    info.cameraType = type;
    std::strncpy(info.name, name, sizeof info.name - 1);
    // The full width may be used, leaving no terminating zero; SerialOfRow therefore reads this
    // field with a bounded length. The name above keeps its last byte zero.
    std::strncpy(info.serialNumber, serial, sizeof info.serialNumber);
}

// The camera at the USB port numbered 1 to 4 in the number field; any other
// text leaves the device as it is.
void TakeUsbNumber(const std::string& field)
{
    // Text that is no number becomes 0, which the range test rejects. "3" stores MultiUSB 3 and
    // the device type for port 3, while "7" changes nothing.
    const int number = core::TextToIntDef(field, 0);
    if (number >= 1 && number <= 4) {
        Sett1->DeviceType = UsbDeviceTypeForIndex(number);
        Sett1->MultiUSB = number;
    }
}

} // namespace

void TUsbChoice::FillList()
{
    CamerasFound = core::FormatInt(QueryUSBResult.camerasFound);
    Lines = UsbListLines(QueryUSBResult);
    SelectedRow = -1;
    // Index 0 is also the initial value, so it does not count as a choice and highlights no line.
    if (SelectedIndex > 0 && SelectedIndex < int(Lines.size()))
        SelectedRow = SelectedIndex;
}

bool TUsbChoice::ShowAllUsbCameras()
{
    const short result = SBIGUnivDrvCommand(sbig::CC_QUERY_USB, nullptr, &QueryUSBResult);
    if (result > 0) {
        // FillList is skipped, so the list lines of the last successful fill stay.
        ShowDriverErrorContext(result, kQueryContext);
        return false;
    }
    FillList();
    return true;
}

std::string TUsbChoice::SerialOfRow(int row) const
{
    // The result block is read for at most four entries, even if camerasFound is larger.
    if (row < 0 || row >= 4 || row >= int(QueryUSBResult.camerasFound))
        return "";
    const auto& info = QueryUSBResult.usbInfo[row];
    return std::string(info.serialNumber, strnlen(info.serialNumber, sizeof info.serialNumber));
}

void TUsbChoice::SelectRow(int row)
{
    if (row >= 0 && row < int(Lines.size()))
        SelectedRow = row;
}

void TUsbChoice::Activate()
{
    // While this is set, ClickList and ClickRadio return at once, so filling the window cannot
    // change the settings.
    Filling = 1;
    ShowAllUsbCameras();
    SerialField = Sett1->CameraNumber;
    if (SelectedIndex > 0 && SelectedIndex < int(Lines.size()))
        SelectRow(SelectedIndex);
    else
        SelectedIndex = 0;
    SerialFieldYellow = FindUsbCameraBySerial(Sett1->CameraNumber) < 1;
    const int multi = Sett1->MultiUSB;
    if (multi == 123)
        CheckedRadio = AlwaysShow;
    else if (multi == 234)
        CheckedRadio = AlwaysSerial;
    else if (multi >= 1 && multi <= 4) {
        // A stored 2 checks this button, puts "2" in the field and selects row 1, since ports
        // count from 1 and rows from 0. SelectRow ignores the row when the list is shorter.
        CheckedRadio = AlwaysUsbNumber;
        UsbNumberField = core::FormatInt(multi);
        SelectedIndex = multi - 1;
        SelectRow(SelectedIndex);
    } else if (multi == -1)
        CheckedRadio = OtherDevice;
    else
        CheckedRadio = AlwaysFirst;
    Filling = 0;
}

void TUsbChoice::ClickList(int row)
{
    if (Filling)
        return;
    if (row < 0 || row >= int(Lines.size())) {
        SerialFieldYellow = false;
        return;
    }
    SelectedRow = row;
    SelectedLine = Lines[std::size_t(row)];
    // The serial goes into the settings with the click itself, without waiting for Ok.
    SerialField = SerialOfRow(row);
    Sett1->CameraNumber = SerialField;
    SelectedIndex = row;
    UsbNumberField = core::FormatInt(row + 1);
    // Device types exist for ports 1 to 4 only, so a row beyond 3 keeps the earlier type.
    SelectedDeviceType = row <= 3 ? UsbDeviceTypeForIndex(row + 1) : SelectedDeviceType;
}

void TUsbChoice::ClickRadio(int radio)
{
    if (Filling)
        return;
    CheckedRadio = radio;
    switch (radio) {
    case AlwaysShow:
        Sett1->MultiUSB = 123;
        // Nothing chosen yet: the stored device stays.
        if (SelectedDeviceType != 0)
            Sett1->DeviceType = SelectedDeviceType;
        break;
    case AlwaysSerial:
        // Without a highlighted line there is no serial to store, so the settings stay untouched.
        if (SelectedRow < 0) {
            core::ShowMessage(" Select a camera from the ListBox first ");
            break;
        }
        Sett1->DeviceType = sbig::kDeviceUsb;
        Sett1->MultiUSB = 234;
        SerialField = SerialOfRow(SelectedRow);
        Sett1->CameraNumber = SerialField;
        break;
    case AlwaysUsbNumber:
        Sett1->DeviceType = sbig::kDeviceUsb;
        // Set before the field is read, so an unusable number leaves 0, the value for the first
        // USB camera. Ok has no such preset and then keeps the stored MultiUSB.
        Sett1->MultiUSB = 0;
        TakeUsbNumber(UsbNumberField);
        break;
    case AlwaysFirst:
        Sett1->DeviceType = sbig::kDeviceUsb;
        SelectedDeviceType = sbig::kDeviceUsb;
        Sett1->MultiUSB = 0;
        break;
    // SelectedNoShow and OtherDevice end here: they are only remembered in CheckedRadio until Ok
    // stores them.
    default:
        break;
    }
}

void TUsbChoice::Ok()
{
    const std::string serial = SerialOfRow(SelectedIndex);
    // An empty serial, as when no camera was found, must not erase the stored one.
    if (!serial.empty())
        Sett1->CameraNumber = serial;
    switch (CheckedRadio) {
    case AlwaysShow:
        if (SelectedDeviceType != 0)
            Sett1->DeviceType = SelectedDeviceType;
        Sett1->MultiUSB = 123;
        break;
    case AlwaysSerial:
        Sett1->DeviceType = sbig::kDeviceUsb;
        Sett1->MultiUSB = 234;
        break;
    case AlwaysUsbNumber:
        TakeUsbNumber(UsbNumberField);
        break;
    case AlwaysFirst:
        Sett1->DeviceType = sbig::kDeviceUsb;
        Sett1->MultiUSB = 0;
        break;
    case SelectedNoShow:
        if (SelectedDeviceType != 0)
            Sett1->DeviceType = SelectedDeviceType;
        // The same value as for AlwaysFirst, so the next Activate checks that button instead of
        // this one.
        Sett1->MultiUSB = 0;
        break;
    case OtherDevice:
        Sett1->MultiUSB = -1;
        break;
    default:
        break;
    }
}

void TUsbChoice::ShowSimulatedList()
{
    // The real answer goes into a local and is dropped; only its result code and a possible error
    // message are used.
    sbig::QueryUSBResults answer{};
    const short result = SBIGUnivDrvCommand(sbig::CC_QUERY_USB, nullptr, &answer);
    LastDriverResult = static_cast<uint16_t>(result);
    if (result > 0)
        ShowDriverErrorContext(result, kQueryContext);
    UseSimulatedUsbResult = 1;
    QueryUSBResult = {};
    QueryUSBResult.camerasFound = 4;
    FillSimulated(QueryUSBResult.usbInfo[0], 4, "ST7_CAMERA", "7777777");
    FillSimulated(QueryUSBResult.usbInfo[1], 5, "ST8_CAMERA", "88888888");
    FillSimulated(QueryUSBResult.usbInfo[2], 10, "ST9_CAMERA", "999999999");
    FillSimulated(QueryUSBResult.usbInfo[3], 15, "STL_CAMERA", "123456");
    // Calls FillList directly, because ShowAllUsbCameras would query the driver into
    // QueryUSBResult again and replace the simulated entries.
    FillList();
}

std::string TUsbChoice::SearchTest()
{
    return core::FormatHex(UsbDeviceTypeForIndex(FindUsbCameraBySerial("123456")), 4);
}
