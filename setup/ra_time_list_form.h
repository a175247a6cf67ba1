#pragma once
// TTD_Form1, "Set RA, DEC, Time, Date": the modal dialog in which the
// observer sets the telescope's reference position for drift scans (right
// ascension, declination, date and time, minutes ahead of UT): typed, from
// the program clock ("now"), from an image header, or from a list of named
// positions kept in a text file (set/ra_time.dat by default). The
// information window opens it and takes its results after OK.

#include <QDialog>

#include <memory>
#include <string>

#include "setup/ra_time.h"

class QDateEdit;
class QListWidget;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimeEdit;
class TFileInfo;

class TTD_Form1 : public QDialog {
    Q_OBJECT
public:
    explicit TTD_Form1(QWidget* parent = nullptr);
    ~TTD_Form1() override;

    void FormCreate();
    void Button1Click();   // "OK"
    void Button2Click();   // "Cancel"
    void Button3Click();   // "Clear ListBox"
    void Button4Click();   // "now"
    void Button5Click();   // "delete selected"
    void Button6Click();   // "Add to ListBox"
    void Button7Click();   // "Get RA, Dec,Time,Date from image"
    void Button8Click();   // "Get RA,Time,Date from selected item in the ListBox"
    void Button9Click();   // "Save to file"
    void Button10Click();  // "Load from file"
    void Button11Click();  // "Help"

    // Results, read after OK.
    long double RightAscension = 0;
    long double Declination = 0;
    setup::DateParts Date{2004, 2, 10};
    setup::TimeParts Time;
    double MinutesAheadUT = 0;
    std::string DateText;  // mm/dd/yy, made at OK
    std::string TimeText;  // hh:mm:ss.mmm, made at OK

    QLineEdit* Edit3 = nullptr;  // Ra
    QLineEdit* Edit4 = nullptr;  // Comment
    QLineEdit* Edit5 = nullptr;  // Dec
    QLineEdit* Edit6 = nullptr;  // minutes ahead UT
    QDateEdit* DateTimePicker1 = nullptr;
    QTimeEdit* DateTimePicker2 = nullptr;
    QRadioButton* RadioButton1 = nullptr;  // drift scan
    QRadioButton* RadioButton2 = nullptr;  // Standard
    QListWidget* ListBox1 = nullptr;

private:
    QPushButton* AddButton(const char* name, const char* caption, int x, int y, int w,
                           void (TTD_Form1::*handler)());
    void ShowDateTime();

    std::unique_ptr<TFileInfo> header_;
};

extern TTD_Form1* TD_Form1;
