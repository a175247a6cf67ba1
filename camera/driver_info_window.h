#pragma once
// TForm_Driver_Info1, the driver-information window (caption "Driver Info"):
// version, name and highest request of the standard and the extended
// driver, side by side.
//
// Controls (objectName): GroupBoxStandard, GroupBoxExtended; the values
// LabelVersionStandard, LabelNameStandard, LabelMaxRequestStandard,
// LabelVersionExtended, LabelNameExtended, LabelMaxRequestExtended;
// ButtonOK "OK" (hides the window).

#include <QWidget>

#include "camera/driver_info.h"

class QLabel;
class QPushButton;

class TForm_Driver_Info1 final : public QWidget {
    Q_OBJECT
public:
    explicit TForm_Driver_Info1(QWidget* parent = nullptr);

    void ShowStandard(const DriverInfoRows& rows);
    void ShowExtended(const DriverInfoRows& rows);
    // "OK": hides the window.
    void ButtonOKClick();

protected:
    // Return and Enter press "OK", as in a dialog whose default button it is.
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* LabelVersionStandard = nullptr;
    QLabel* LabelNameStandard = nullptr;
    QLabel* LabelMaxRequestStandard = nullptr;
    QLabel* LabelVersionExtended = nullptr;
    QLabel* LabelNameExtended = nullptr;
    QLabel* LabelMaxRequestExtended = nullptr;
    QPushButton* ButtonOK = nullptr;
};

// The window of the run; the main window creates and frees it.
extern TForm_Driver_Info1* Form_Driver_Info1;

// Reads both driver blocks (failures reported; the window then shows the
// presets 166.65, "name", 65535), fills the window and shows it (not
// modal). Creates the window when there is none yet.
void ShowDriverInfo();
