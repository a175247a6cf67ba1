#pragma once
// The driver's call journal (three buttons of the main window) and the
// single driver steps of the hidden test menu: open driver, open device,
// establish link, cooler off, close device, close driver. The steps only
// send the command and show its outcome; the link bookkeeping of
// TCameraLink stays as it is. Each passes the door of the steps that change
// the camera (camera/camera_step.h): while an image is being taken it is
// refused, naming it, and what the driver refused is shown as nothing done.
// GUI thread only.

#include "camera/main_view.h"

class TCameraLink;

class TDriverJournal {
public:
    TDriverJournal(TMainView& view, TCameraLink& link);

    void EnableJournal();     // Button42 "Enable Journal"
    void DisableJournal();    // Button43 "Disable Journal"
    void StartJournalViewer();// Button44 "Start Journal.exe"

    void OpenDriver();        // OpenDriver1
    void OpenDevice();        // OpenDevice1
    void EsteblishLink();     // EsteblishLink1
    void ShutdownTempRegulation();  // ShutdownTempregulation1
    void CloseDevice();       // CloseDevice1
    void CloseDriver();       // CloseDriver1

private:
    void OpenDriverNow();
    void OpenDeviceNow();
    void EsteblishLinkNow();
    void SwitchJournal(uint32_t value, const char* text);

    TMainView& view_;
    TCameraLink& link_;
};
