#pragma once
// TForm_GPS_Algorithm, "Algorithms to calculate GPS Time ": the modal
// dialog that chooses how the GPS statistics reduce the samples, one
// column for the CPU frequency and one for the time and date: estimator,
// winsorizing percentage, suspect removal with its factor, and trace. The
// GPS window fills it from its copy of the settings, shows it, and takes
// the ten values back on OK.

#include <QDialog>

#include "timesync/gps_statistics.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;

class TForm_GPS_Algorithm : public QDialog {
    Q_OBJECT
public:
    explicit TForm_GPS_Algorithm(QWidget* parent = nullptr);

    void SetPercentFrequency(long double v);
    long double GetPercentFrequency() const { return frequency_.Percent; }
    void SetPercentTime(long double v);
    long double GetPercentTime() const { return time_.Percent; }
    void SetSigmaFrequency(long double v);
    long double GetSigmaFrequency() const { return frequency_.SigmaFactor; }
    void SetSigmaTime(long double v);
    long double GetSigmaTime() const { return time_.SigmaFactor; }
    void SetRemoveFrequency(bool v);
    bool GetRemoveFrequency() const { return frequency_.RemoveSuspects; }
    void SetRemoveTime(bool v);
    bool GetRemoveTime() const { return time_.RemoveSuspects; }
    void SetTraceFrequency(bool v);
    bool GetTraceFrequency() const { return frequency_.Trace; }
    void SetTraceTime(bool v);
    bool GetTraceTime() const { return time_.Trace; }
    void SetMethodFrequency(int v);
    int GetMethodFrequency() const { return frequency_.Method; }
    void SetMethodTime(int v);
    int GetMethodTime() const { return time_.Method; }

    // The whole groups, as the GPS window hands them over.
    void SetGroups(const timesync::GpsCalcSettings& frequency, const timesync::GpsCalcSettings& time);
    const timesync::GpsCalcSettings& FrequencyGroup() const { return frequency_; }
    const timesync::GpsCalcSettings& TimeGroup() const { return time_; }

    void Button1Click();  // "OK "
    void Button2Click();  // "Cancel "
    void Button3Click();  // "Help "

    QGroupBox* RadioGroup1 = nullptr;
    QGroupBox* RadioGroup2 = nullptr;
    QButtonGroup* Radio1 = nullptr;
    QButtonGroup* Radio2 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;

private:
    timesync::GpsCalcSettings frequency_{10.0L, 2.0L, false, false, 2};
    timesync::GpsCalcSettings time_{10.0L, 2.0L, false, false, 2};
};

extern TForm_GPS_Algorithm* Form_GPS_Algorithm;
