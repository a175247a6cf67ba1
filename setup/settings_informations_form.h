#pragma once
// TSettings_Informations, "Settings_Informations": the descriptive settings
// every image header gets (observer, aperture, note, FITS object, telescope
// and comment, rotation, decimals of seconds) and the right-ascension mode
// with the telescope's reference position for drift scans. Every edit goes
// straight into Sett1 and, for the header texts, into FileInfo1; there is
// no OK or Cancel. The reference position is set through TD_Form1; the
// calculator TD_Form1B is shown from here.

#include <QWidget>

#include <string>

class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TSettings_Informations : public QWidget {
    Q_OBJECT
public:
    explicit TSettings_Informations(QWidget* parent = nullptr);

    void FormCreate();
    void FormActivate();
    void Edit1Change();
    void Edit2Change();
    void Edit3Change();
    void Edit4Change();
    void Edit5Change();
    void Edit6Change();
    void Edit7Change();
    void Edit8Change();
    void Edit9Change();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void Button1Click();  // "Hide"
    void Button2Click();  // "Help"
    void Button3Click();  // "Choose RA Position telescope, related to time and date"
    void Button4Click();  // "Show RA now"
    void Button5Click();  // "RA 2000-01-01  00:00:00 UT"
    void Button6Click();  // "Calculate RA, Time, Date"

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QLabel* Label14 = nullptr;  // reference RA
    QLabel* Label15 = nullptr;  // year
    QLabel* Label16 = nullptr;  // month
    QLabel* Label17 = nullptr;  // day
    QLabel* Label20 = nullptr;  // hours
    QLabel* Label22 = nullptr;  // minutes
    QLabel* Label24 = nullptr;  // seconds
    QLabel* Label26 = nullptr;  // milliseconds
    QLabel* Label27 = nullptr;  // digits of seconds
    QLabel* Label29 = nullptr;  // RA now

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* AddEdit(const char* name, const char* label, int y, void (TSettings_Informations::*handler)());
    QPushButton* AddButton(const char* name, const char* caption, int x, int y, int w,
                           void (TSettings_Informations::*handler)());
    QLabel* AddLabel(const char* name, const char* caption, int x, int y, int w);
    void ShowRaAt(const std::string& time, const std::string& date, long double minutes);

    int filling_ = 0;
};

extern TSettings_Informations* Settings_Informations;
