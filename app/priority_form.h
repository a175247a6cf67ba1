#pragma once
// TPriorityForm1, the priority window ("Priority Form"): shows the current
// thread priority and priority class, sets them by name, chooses the ones
// the images use (Sett1 ThreadPriority, PriorityClass and the two Use...
// switches), offers three presets and a 3-second load test. Thin: the work
// is TPriority's (app/priority.h).

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class TPriority;
class TSetting;

class TPriorityForm1 final : public QWidget {
    Q_OBJECT
public:
    // On the run's Priority1 and Sett1 when none are given.
    explicit TPriorityForm1(TPriority* priority = nullptr, TSetting* settings = nullptr, QWidget* parent = nullptr);

    // Handlers by their program names.
    void FormActivate();
    void GetThreadPriorityClick();
    void GetPriorityClassClick();
    void SetThreadPriorityClick();
    void SetPriorityClassClick();
    void ThreadForImagingClick();
    void ClassForImagingClick();
    void UseThreadPriorityClick();
    void UsePriorityClassClick();
    void SetDefaultClick();
    void PresetDriftScanClick();
    void PresetFastScanClick();
    void PresetFastScanHighAccuracyClick();
    void TestClick();
    void StopTestClick() { StopTest = 1; }

    int StopTest = 0;
    int Loading = 0;

    QLineEdit* Edit1 = nullptr;  // priority class
    QLineEdit* Edit2 = nullptr;  // thread priority
    QLineEdit* Edit3 = nullptr;  // test
    QComboBox* ComboBox1 = nullptr;  // class names
    QComboBox* ComboBox2 = nullptr;  // thread names
    QCheckBox* CheckBox1 = nullptr;  // "Always use this ThreadPriority for imaging:"
    QCheckBox* CheckBox2 = nullptr;  // "Always use this PriorityClass for imaging:"
    QLabel* Label5 = nullptr;  // ThreadPriority of the settings
    QLabel* Label6 = nullptr;  // PriorityClass of the settings
    QListWidget* ListBox1 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;

private:
    TPriority* Priority() const;
    TSetting* Settings() const;
    void ShowHints(bool threadSide, bool visible);
    void Preset(const char* thread, const char* priorityClass, bool use);

    TPriority* priority_;
    TSetting* settings_;
    QLabel* hintThread_[2] = {nullptr, nullptr};
    QLabel* hintClass_[2] = {nullptr, nullptr};
};

// The one priority window; created and freed with the program's windows
// (null until then).
extern TPriorityForm1* PriorityForm1;
