#pragma once
// The model of the USB-camera window (TFormQueryUSB): which of several USB
// cameras Establish Link opens, by list position or by serial number, once
// or at every link (the setting MultiUSB of Sett1). The window shows what
// this holds and forwards its clicks here. GUI thread only.

#include <string>
#include <vector>

class TUsbChoice {
public:
    // The radio buttons, top to bottom.
    enum Radio {
        AlwaysShow = 0,          // "Always show this Form / connect to selected camera" (123)
        AlwaysSerial = 1,        // "Always try to connect to this camera" (234)
        AlwaysUsbNumber = 2,     // "Always connect to USB Nr:" (1 to 4)
        AlwaysFirst = 3,         // "Always connect to first USB camera / don't show Form again" (0)
        SelectedNoShow = 4,      // "Connect to selected camera / don't show Form again" (0)
        OtherDevice = 5,         // " Other device type (LPT ...)" (-1)
    };

    // Built once at program start; the stored MultiUSB stays as loaded.
    TUsbChoice() = default;

    int SelectedIndex = 0;
    int SelectedDeviceType = 0;
    int Filling = 0;

    // What the window shows.
    std::string CamerasFound;         // "Cameras found:" field
    std::vector<std::string> Lines;   // the list
    int SelectedRow = -1;             // the selected list line, -1 none
    std::string SelectedLine;         // the selected-line field
    std::string SerialField;          // serial-number field
    bool SerialFieldYellow = false;
    std::string UsbNumberField;       // USB-number field
    int CheckedRadio = AlwaysFirst;

    // The window was activated.
    void Activate();
    // A click in the list (row -1: no line selected).
    void ClickList(int row);
    // A radio button was clicked.
    void ClickRadio(int radio);
    // "Show all USB cameras": false after a reported query failure.
    bool ShowAllUsbCameras();
    // "OK".
    void Ok();
    // Test button Button2: four simulated cameras in place of the query.
    void ShowSimulatedList();
    // "Search (TEST)": the device type for serial "123456", 4 hex digits.
    std::string SearchTest();

private:
    void FillList();
    std::string SerialOfRow(int row) const;
    void SelectRow(int row);
};
