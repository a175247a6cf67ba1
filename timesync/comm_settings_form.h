#pragma once
// TCommSettingsForm, "GPS SettingsForm": the modal dialog in which the
// observer edits the GPS window's twelve settings (port, baud, PPS line,
// seconds, minutes ahead UT, additional offset and the auto mode's limits
// and switches). The GPS window loads it through the setters, shows it and
// takes the values back through the getters when it closes with OK. The
// typed values are checked and converted on OK; they are never refused.
//
// Of our own: the device that port n stands for ("/dev/ttyS{n-1}" by
// default), under the "COM " box, so a USB receiver can be reached.

#include <QDialog>

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class TCommSettingsForm : public QDialog {
    Q_OBJECT
public:
    explicit TCommSettingsForm(QWidget* parent = nullptr);

    void SetPort(int value);
    int GetPort() const { return port_; }
    void SetBaud(int value);
    int GetBaud() const { return baud_; }
    void SetPPSKind(int value);
    int GetPPSKind() const { return ppsKind_; }
    void SetWaitSeconds(int value);
    int GetWaitSeconds() const { return seconds_; }
    void SetMinutesAheadUT(int value);
    int GetMinutesAheadUT() const { return minutesAheadUT_; }
    void SetAddOffset(long double value);
    long double GetAddOffset() const { return addOffset_; }
    void SetMaxOffset(long double value);
    long double GetMaxOffset() const { return maxOffset_; }
    void SetMinSatUsedNumber(int value);
    int GetMinSatUsedNumber() const { return minSats_; }
    void SetDataMustBeValid(unsigned char value);
    unsigned char GetDataMustBeValid() const { return dataMustBeValid_; }
    void SetSetSystemTimer(unsigned char value);
    unsigned char GetSetSystemTimer() const { return setSystemTimer_; }
    void SetSetTarveloTimer(unsigned char value);
    unsigned char GetSetTarveloTimer() const { return setTarveloTimer_; }
    void SetSetFrequency(unsigned char value);
    unsigned char GetSetFrequency() const { return setFrequency_; }
    void SetPortDevicePattern(const std::string& pattern);
    std::string GetPortDevicePattern() const { return portPattern_; }

    void FormCreate() {}
    void Button1Click();  // "OK": checks, converts, closes with OK
    void Button2Click();  // "Cancel"
    void Button3Click();  // "Help "

    QComboBox* ComboBox1 = nullptr;  // COM
    QComboBox* ComboBox2 = nullptr;  // BAUD
    QComboBox* ComboBox3 = nullptr;  // PPS line
    QLineEdit* EditDevice = nullptr; // device of port n (ours)
    QLineEdit* Edit1 = nullptr;      // seconds
    QLineEdit* Edit2 = nullptr;      // minutes ahead UT
    QLineEdit* Edit3 = nullptr;      // additional offset
    QLineEdit* Edit4 = nullptr;      // sats used
    QLineEdit* Edit5 = nullptr;      // offset limit
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

private:
    int port_ = 1;
    int baud_ = 4800;
    int ppsKind_ = 1;
    int seconds_ = 9;
    int minutesAheadUT_ = 0;
    long double addOffset_ = 0.0L;
    long double maxOffset_ = 20.0L;
    int minSats_ = 3;
    unsigned char dataMustBeValid_ = 1;
    unsigned char setSystemTimer_ = 1;
    unsigned char setTarveloTimer_ = 1;
    unsigned char setFrequency_ = 1;
    std::string portPattern_ = "/dev/ttyS{n-1}";
};

extern TCommSettingsForm* CommSettingsForm;
