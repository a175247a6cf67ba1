#pragma once
// TSettings_Computer, "Settings_Computer": the computer's part of Sett1 -
// how the camera is attached, the operating-system line and the driver's
// interrupt level, where images go, the default file format, the
// time-stamp store and the look of the control image. Every control writes
// straight into Sett1; the form is filled from Sett1 on each activation.

#include <functional>
#include <memory>
#include <string>

#include <QWidget>

#include "core/edit_confirm.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TSettings_Computer : public QWidget {
    Q_OBJECT
public:
    explicit TSettings_Computer(QWidget* parent = nullptr);

    int Updating = 1;
    int UpDownBusy = 0;
    int IrqlEditBusy = 0;
    int ActivationMark = 0;
    int IrqlAtActivate = 0;
    int OpSysAtActivate = 0;
    core::EditConfirm Confirm;

    // Sends the interrupt level to the driver (the camera link's SetIRQL).
    std::function<void(int)> SetIRQL;
    // Shows the priority form.
    std::function<void()> ShowPriorityForm;

    void FormActivate();
    void FormDeactivate();
    void ApplyZoomSelection();
    void ShowAddressPending();
    void Edit1Change();
    void Edit5Change();
    void Edit12Change();
    void Edit13Change();
    void Button9Click();
    void SetAutoContrast();

    QRadioButton* Radio(const char* name) const;
    QLineEdit* Edit(const char* name) const;

protected:
    bool event(QEvent* e) override;

private:
    QRadioButton* NewRadio(QWidget* box, const char* name, const char* caption, std::function<void()> onClick);
    QLineEdit* NewEdit(QWidget* box, const char* name);
    QPushButton* NewButton(QWidget* box, const char* name, const char* caption, std::function<void()> onClick);
    QCheckBox* NewCheck(QWidget* box, const char* name, const char* caption, std::function<void(bool)> onClick);
    void SetPort(int number, int address, const char* text);
    void ShowAddress();
    void ShowEthernetButton();
};

extern TSettings_Computer* Settings_Computer;
