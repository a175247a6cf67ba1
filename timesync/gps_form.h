#pragma once
// TGPS_Form1, "GPS_Form": the window through which the observer, the auto
// mode and command scripts take GPS time and apply it. The work is
// timesync::GpsTime's (settings file, acquisitions, offsets, setting the
// clocks); this window adds the buttons, the hints that guide the observer
// (Settings, Get GPS-Time, Set Timer), the auto-mode timer, the status list
// (ListBox1, page "Status") and the receiver data pages "GPGSV", "GPGSA"
// and "Other ".
//
// An acquisition runs on the event loop (timesync::GpsAcquisitionCycle):
// the window stays responsive and shows its progress in the status list,
// Stop ends it, and a second acquisition meanwhile is refused with a
// status line. The script's GetGPSTime runs the same cycle.

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "timesync/gps_time.h"

namespace timesync {
class GpsAcquisitionCycle;
}

class QDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTimer;

class TGPS_Form1 : public QWidget, public timesync::GpsTime {
    Q_OBJECT
public:
    // FormCreate: reads setGetGPSTime.ini in the program folder.
    explicit TGPS_Form1(QWidget* parent = nullptr);
    // FormDestroy: writes the file back whole.
    ~TGPS_Form1() override;

    // The main window's "Set GPS Time": program clock and settings.
    void Attach(core::TimeDate* programClock, TSetting* settings);

    void FormCreate();
    void FormActivate();
    void FormDestroy();
    // "Get GPS-Time! ": starts the acquisition; its result shows at its
    // end (LastAcquisitionResult). False when refused (one runs).
    bool Button5Click();
    void Button3Click();  // "Auto: Get GPS-Time, Set Timers !"
    void Button4Click();  // "ESC / Stop "
    void Button7Click();  // "Settings"
    void Button22Click(); // "Choose Algorithm"
    void Button1Click();  // "Set System Timer !"
    void Button2Click();  // "Set Tarvelo Timer"
    void Button10Click(); // "Set Tarvelo Timer and Frequency ! "
    void Button6Click();  // "Show Offset and Time"
    void Button11Click(); // "Help "
    void Button9Click();  // "Hide "
    void Button8Click();  // "clear"
    void Button12Click(); // "save"
    void Button13Click(); // "Show" on "GPGSV"
    void Button14Click(); // "Show" on "GPGSA"
    void Button15Click(); // "GPRMC"
    void Button16Click(); // "GPGGA"
    void Button17Click(); // "GPGLL"
    void Button19Click(); // "GPZDA"
    void Timer3Timer();

    // The script's GetGPSTime on the window's cycle: `ended` is told at its
    // end, from the event loop, with 0 or -1 and the report of
    // GpsTime::AcquireGPSTime. False (nothing told) when refused.
    bool StartScriptAcquisition(std::function<void(int result, const std::string& report)> ended);
    // The acquisition under way ends now with the seconds it has (the
    // program ends, a script's line is broken off).
    void EndAcquisitionNow();
    // The code of the last acquisition the button started (-1 before).
    int LastAcquisitionResult = -1;

    // Shows a modal dialog and gives its result (tests answer it).
    std::function<int(QDialog&)> ExecModal;

    // Brings ListBox1 up to the status list.
    void SyncStatus();

    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button14 = nullptr;
    QPushButton* Button15 = nullptr;
    QPushButton* Button16 = nullptr;
    QPushButton* Button17 = nullptr;
    QPushButton* Button19 = nullptr;
    QPushButton* Button22 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QListWidget* ListBox1 = nullptr;
    QListWidget* ListBox2 = nullptr;
    QTableWidget* StringGrid1 = nullptr;
    QTimer* Timer3 = nullptr;
    // Hints (red, hidden until a step calls for them).
    QLabel* LabelCheckSettings = nullptr;   // "Check Settings first !"
    QLabel* LabelGetGPSTime = nullptr;      // "Get GPS-Time "
    QLabel* LabelOrAuto = nullptr;          // "or: Auto: Get GPS-Time "
    QLabel* LabelWait = nullptr;            // "Wait ! "
    QLabel* LabelTryAgain = nullptr;        // "try again"
    QLabel* LabelCheckStatus = nullptr;     // "Check Status ..."
    QLabel* LabelCheckOffset = nullptr;     // "Check Offset"
    QLabel* LabelTimerSet = nullptr;        // "Timer set "
    QLabel* Label13 = nullptr;              // "Set Timer:" (system timer)
    QLabel* Label11 = nullptr;              // "Set Timer:" (program timer)
    QLabel* Label14 = nullptr;              // data state
    QLabel* Label15 = nullptr;              // satellites used

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    // After a clock was set: when both "Set Timer:" hints are hidden the
    // result hints go too.
    void ClearResultHintsWhenBothSet();
    void ShowLines(const std::vector<std::string>& lines);
    // The button's acquisition has ended with `result`: the result lines
    // and hints; then the auto mode's check when it asked.
    void Button5Ended(int result, const std::string& edit1);
    void AutoCheck();
    std::unique_ptr<timesync::GpsAcquisitionCycle> cycle_;
    bool autoTick_ = false;
    bool destroyed_ = false;
    bool settingsConfirmed_ = false;  // OK in Settings: no more "Check Settings first !"
};

extern TGPS_Form1* GPS_Form1;

// The main window's "Set GPS Time": attaches the program clock and the
// main settings to GPS_Form1 and shows it in normal state.
void ShowGPSForm(core::TimeDate* programClock, TSetting* settings);
