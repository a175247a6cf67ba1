#pragma once
// TFormQueryUSB, the USB-camera window (caption "FormQueryUSB"): the list of
// the USB cameras found and the choice which one Establish Link opens.
// Thin: TUsbChoice holds the state; the window shows it.
//
// Controls (objectName): ListBox1 (the cameras), EditFound ("Cameras
// found:"), EditSelected (selected line), EditSerial (serial number), EditUsbNr
// (USB number), RadioButton1..RadioButton6 (in TUsbChoice::Radio order),
// ButtonShowAll "Show all USB cameras", ButtonOK "OK", ButtonCancel
// "Cancel", Button2 (simulated list, test), ButtonSearchTest "Search (TEST)",
// LabelSearchTest (its answer).
//
// TForm_Handels_Cameras (caption "Form_Handels_Cameras"): the placeholder
// window for several camera handles, "Not implemented yet".

#include <QDialog>
#include <QWidget>

#include "camera/usb_choice.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

class TFormQueryUSB final : public QDialog {
    Q_OBJECT
public:
    explicit TFormQueryUSB(QWidget* parent = nullptr);

    TUsbChoice& Choice() { return choice_; }
    // Fills the window as an activation does.
    void Activate();
    void ButtonOKClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    void ShowState();

    TUsbChoice choice_;
    QListWidget* ListBox1 = nullptr;
    QLineEdit* EditFound = nullptr;
    QLineEdit* EditSelected = nullptr;
    QLineEdit* EditSerial = nullptr;
    QLineEdit* EditUsbNr = nullptr;
    QRadioButton* radios_[6] = {};
    QLabel* LabelSearchTest = nullptr;
    bool showing_ = false;
};

class TForm_Handels_Cameras final : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Handels_Cameras(QWidget* parent = nullptr);
};

// The windows of the run.
extern TFormQueryUSB* FormQueryUSB;
extern TForm_Handels_Cameras* Form_Handels_Cameras;

// Shows the camera-handle window (creates it when there is none yet).
void ShowCameraHandlesWindow(QWidget* owner);
