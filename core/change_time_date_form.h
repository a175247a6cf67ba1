#pragma once
// TChange_Time_Date, the time and date window: shows the program clock and
// the system clock twice a second, sets the clock to typed fields or the
// system clock, sets the system clock from it, switches UT and system time,
// changes the minutes ahead (also by time zone), tests, types in or
// calibrates the CPU frequency. Thin: every action goes through
// ChangeTimeAndDate (core/change_time_and_date.h) on MainTimeDate.
// Closing the window, by its frame or Esc, minimises it.

#include <memory>
#include <string>

#include <QWidget>

#include "core/change_time_and_date.h"
#include "core/edit_confirm.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QTimer;

class TChange_Time_Date final : public QWidget {
    Q_OBJECT
public:
    // On the given clock, or MainTimeDate.
    explicit TChange_Time_Date(core::TimeDate* clock = nullptr, QWidget* parent = nullptr);
    ~TChange_Time_Date() override;

    // Handlers by their program names.
    void FormActivate();
    void FormDeactivate();
    void Timer1Timer();
    void Button1Click();   // "Time now (from Tarvelo -Timer)"
    void Button2Click();   // "Set the Tarvelo- Timer to the changed time"
    void Button3Click();   // "Change only minutes ahead UT"
    void Button9Click();   // "Change only minutes ahead System time"
    void Button4Click();   // "Help"
    void Button5Click();   // "Set system Timer to Tarvelo Timer ->"
    void Button6Click();   // "Set Tarvelo-Timer to system timer <-"
    void Button7Click();   // "Test frequency CPU (12 s)"
    void Button8Click();   // "Use this frequency"
    void Button10Click();  // "Load from file" (hidden)
    void Button11Click();  // "Save Settings" (hidden)
    void Button12Click();  // "Hide"
    void Button13Click();  // "Change Time Zone"
    void Button14Click();  // "Calibrate"
    void RadioButton1Click();  // "use UT"
    void RadioButton2Click();  // "use system time"
    void CheckBox1Click();
    void Daylightsavingtime1Click();
    // A time-zone item with its minutes.
    void N0London1Click(int minutes);

    core::ChangeTimeAndDate& Change() { return *change_; }
    int LastMinute = -1;
    int Updating = 0;

    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;   // clock date
    QLineEdit *Edit7 = nullptr, *Edit8 = nullptr, *Edit9 = nullptr;   // clock time
    QLabel* Label25 = nullptr;                                         // weekday
    QLineEdit *Edit13 = nullptr, *Edit14 = nullptr, *Edit17 = nullptr, *Edit20 = nullptr;
    QLineEdit *Edit18 = nullptr, *Edit19 = nullptr;                   // system date, time
    QLineEdit* Edit22 = nullptr;  // what the clock was last set from, its bound now
    QLineEdit *Edit4 = nullptr, *Edit5 = nullptr, *Edit6 = nullptr;   // change date
    QLineEdit *Edit10 = nullptr, *Edit11 = nullptr, *Edit12 = nullptr;  // change time
    QLineEdit* Edit15 = nullptr;
    QLabel* Label17 = nullptr;
    QPushButton* Button3 = nullptr;
    QLineEdit* Edit21 = nullptr;
    QLabel* Label24 = nullptr;
    QPushButton* Button9 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QRadioButton *RadioButton1 = nullptr, *RadioButton2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QLabel* StatusLabel = nullptr;  // busy and refusal texts
    QMenu* PopupMenu10 = nullptr;
    QAction* Daylightsavingtime1 = nullptr;
    QTimer* Timer1 = nullptr;

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    // Escape closes the window (it is minimised), as it closes the others.
    void keyPressEvent(QKeyEvent* e) override;

private:
    // True (after the notice naming `step`) while the clock is held.
    bool ClockHeld(const std::string& step);
    void FillEditsFromClock();
    // Checks one entry field by its rule; colours it.
    bool CheckField(QLineEdit* edit, long double* value);
    QPushButton* AddButton(const char* name, const char* caption, void (TChange_Time_Date::*handler)());
    void HelpOn(QWidget* control, const char* text);

    std::unique_ptr<core::ChangeTimeAndDate> change_;
    core::EditConfirm confirm_{1};
    bool frequencyFilled_ = false;  // Edit16 got the counter frequency once
    bool changeFieldsEdited_ = false;  // the change fields hold typed values
};

// The one time and date window; created and freed with the program's windows.
extern TChange_Time_Date* Change_Time_Date;
