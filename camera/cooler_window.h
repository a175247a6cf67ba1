#pragma once
// TFormTemperature, the cooler window ("Set Temperature"): regulation on
// and off, freeze, the set point in Celsius, Kelvin and Fahrenheit, the
// status refreshed every 2 s, the slow cool-down and warm-up ramps and the
// temperature log, on the linked camera's TemperatureClass1. Thin: the
// rules are camera/cooler_rules.h. Closing the window minimises it.

#include <functional>
#include <string>

#include <QWidget>

#include "camera/cooler_rules.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;
class TTemperatureClass;

class TFormTemperature final : public QWidget {
    Q_OBJECT
public:
    // On the run's TemperatureClass1 when no cooler is given.
    explicit TFormTemperature(TTemperatureClass* cooler = nullptr, QWidget* parent = nullptr);
    ~TFormTemperature() override;

    // Handlers by their program names.
    void FormActivate();
    void FormDeactivate();
    void Edit1Change();  // Celsius
    void Edit5Change();  // Kelvin
    void Edit8Change();  // Fahrenheit
    void RadioButton1Click();
    void RadioButton2Click();
    void Button1Click();   // "Change Setpoint"
    void Button2Click();   // "Hide"
    void Button3Click();   // "freeze regulation"
    void Button4Click();   // "unfreeze"
    void Button5Click();   // "Help"
    void Button6Click();   // "cool down slowly"
    void Button7Click();   // "warm up slowly"
    void Button8Click();   // "templog on"
    void Button9Click();   // "templog off"
    void Button10Click();  // "stop": a line waiting for the ramp is told
    void Button11Click();  // "clear"
    void Timer1Timer();    // status refresh
    void Timer2Timer();    // cool-down
    void Timer3Timer();    // warm-up
    void Timer4Timer();    // log

    // Script entry points. A set point that is no number is refused with a
    // message and sends nothing (false).
    void StartCooling();
    void StopCooling();
    bool ChangeTemperatureSetPoint(const std::string& text);
    // A script line's ramp: false when none started (no cooler, or it
    // refused), else `ended` is told once at the ramp's end with its failure.
    bool CoolDownSlowly(std::function<void(const std::string& failure)> ended);
    bool WarmUpSlowly(std::function<void(const std::string& failure)> ended);
    // The script line's ramp ends where it stands: its timers stop, nobody
    // is told.
    void EndScriptRamp();
    double QueryCCDTemperature();
    double QueryAmbientTemperature();

    int Busy = 0;

    QLineEdit *Edit1 = nullptr, *Edit5 = nullptr, *Edit8 = nullptr;  // set-point entry C, K, F
    QLineEdit* Edit2 = nullptr;                                       // regulation state
    QLineEdit *Edit3 = nullptr, *Edit6 = nullptr, *Edit9 = nullptr;   // "Setpoint CCD"
    QLineEdit *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;  // "Temperature CCD"
    QLineEdit *Edit13 = nullptr, *Edit14 = nullptr, *Edit15 = nullptr;  // "Temperature ambient"
    QLineEdit* Edit16 = nullptr;                                        // "Power"
    QProgressBar* ProgressBar1 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
    QLabel* Label1 = nullptr;   // "Setpoint"
    QLabel* Label2 = nullptr;   // "Setpoint CCD"
    QLabel* Label10 = nullptr;  // frozen state
    QLabel* Label11 = nullptr;  // "Press this button to"
    QLabel* Label12 = nullptr;  // cool-down "ready"
    QLabel* Label13 = nullptr;  // warm-up "ready"
    QLabel* Label14 = nullptr;  // "Power is low!  (< 10 V)"
    QListWidget* ListBox1 = nullptr;
    QLabel *StatusBar1Panel0 = nullptr, *StatusBar1Panel1 = nullptr;
    QTimer *Timer1 = nullptr, *Timer2 = nullptr, *Timer3 = nullptr, *Timer4 = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

private:
    // The ramps' timers stopped (the stop button, a new ramp, a line's
    // ramp broken off).
    void StopRampTimers();
    TTemperatureClass* Cooler() const;
    // Every step of the window that changes the cooler passes its door here
    // and runs on the cooler; false (nothing sent) when there is no cooler
    // or the step was refused.
    bool CoolerStep(const char* what, const std::function<void(TTemperatureClass&)>& step);
    // The status bar shows the camera's answer to the last command or
    // query: its failure, or (a success) no failure shown before.
    void ShowCameraAnswer(const TTemperatureClass& cooler);
    static void KeepConfirmedSetPoint(TTemperatureClass& c, double degrees);
    // The step `what` sends the set point `degrees`; the field shows the set
    // point kept when the camera did not take it.
    void ChangeSetPoint(const char* what, double degrees);
    // The ramp's wait for an image in the status bar (after each tick).
    void ShowRampWaiting();
    // "cool down slowly" / "warm up slowly": false when there is no cooler
    // or the step was refused (no ramp runs then).
    bool StartRamp(cooler::TCoolerRamps::Ramp ramp,
                   std::function<void(const std::string& failure)> ended = {});
    void CoolDownNow(TTemperatureClass* c, std::function<void(const std::string& failure)> ended);
    void WarmUpNow(TTemperatureClass* c, std::function<void(const std::string& failure)> ended);
    void CheckRadio(bool on);
    void EntryChanged(cooler::Unit unit, QLineEdit* edit);
    void RampEnded(cooler::TCoolerRamps::Ramp ramp, const cooler::RampStep& step);
    QPushButton* AddButton(const char* name, const char* caption, void (TFormTemperature::*handler)());

    TTemperatureClass* cooler_;
    cooler::TCoolerRamps ramps_;
    cooler::Unit converting_ = cooler::Unit::Celsius;
    bool convertingActive_ = false;
    // The camera's failure the status bar shows ("" none).
    std::string cameraErrorShown_;
};

// The one cooler window; created and freed with the program's windows.
extern TFormTemperature* FormTemperature;
