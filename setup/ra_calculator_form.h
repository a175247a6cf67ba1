#pragma once
// TTD_Form1B, "Calculate RA - Time - Date": for a telescope that stands
// still after it pointed at the reference position of the settings, the
// right ascension at a date and time, and the next date and time at which
// it points at a right ascension; the position exchange with a planetarium
// program through slew.dat and slew_out.dat in its folder (PathGuide).
// GetRANow serves the script's RA waits and "GetRaNow".

#include <QWidget>

#include <memory>
#include <string>

#include "setup/ra_time.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimeEdit;
class TFileInfo;

class TTD_Form1B : public QWidget {
    Q_OBJECT
public:
    explicit TTD_Form1B(QWidget* parent = nullptr);
    ~TTD_Form1B() override;

    // The telescope's right ascension now (J2000 degrees, 0..360): the
    // reference of the settings with its own minutes ahead of UT, the
    // program clock's time with the clock's, precessed with the settings'
    // declination; 999.999 without settings or clock.
    long double GetRANow();

    void FormCreate();
    void FormActivate();
    void Button1Click();  // "Calculate RA form Date,Time"
    void Button2Click();  // "Calculate (next) Date, Time form RA"
    void Button3Click();  // "Ra, Dec from Guide "
    void Button4Click();  // "now"
    void Button6Click();  // "Slew Guide"
    void Button7Click();  // "search path Guide"
    void Button8Click();  // "Use this Dec"
    void Button9Click();  // "Hide"
    void Button11Click(); // "Help"

    setup::DateParts NowDate;
    setup::TimeParts NowTime;

    QDateEdit* DateTimePicker1 = nullptr;
    QTimeEdit* DateTimePicker2 = nullptr;
    QLineEdit* Edit1 = nullptr;  // Path Guide
    QLineEdit* Edit2 = nullptr;  // Dec
    QLineEdit* Edit3 = nullptr;  // RA
    QLineEdit* Edit4 = nullptr;  // computed DEC
    QLineEdit* Edit5 = nullptr;  // minutes ahead UT

protected:
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* AddButton(const char* name, const char* caption, int x, int y,
                           void (TTD_Form1B::*handler)());
    // Edit1 with its folder check; "" when it names no folder here.
    std::string CheckedGuideFolder();

    std::unique_ptr<TFileInfo> header_;
};

extern TTD_Form1B* TD_Form1B;
