#pragma once
// TForm_Settings_Focus_Mode: the modal dialog the Focus Mode command shows
// before the focus frames start. It edits the focus-mode keys of the
// settings and, with "same as Settings", keeps the settings' vertical
// binning in step with its row marks. OK stores only when every entry
// reads; a bad entry leaves every key as it was and the dialog open.

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TSetting;

class TForm_Settings_Focus_Mode final : public QDialog {
    Q_OBJECT
public:
    explicit TForm_Settings_Focus_Mode(TSetting& settings, QWidget* parent = nullptr);

    // Fills the controls from the settings (also done when shown).
    void FormShow();
    // OK: stores and accepts, or shows why not and stays open.
    void Button1Click();
    void Button2Click() { reject(); }
    void Button3Click();

    // Index of the checked item of a radio group (-1: none), and checking one.
    static int ItemIndex(const QGroupBox* group);
    static void SetItemIndex(QGroupBox* group, int index);

    QGroupBox* RadioGroup1 = nullptr;
    QGroupBox* RadioGroup2 = nullptr;
    QGroupBox* RadioGroup3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TSetting& Settings;
};
