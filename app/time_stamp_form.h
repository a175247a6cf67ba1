#pragma once
// TTimeStampForm: the time-stamp window. It shows the time-stamp data of
// the current clock (TimeStampData) and saves and loads the raw
// time-stamp files through it. Closing or "Hide" only minimises it.

#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenuBar;
class QPushButton;
class QRadioButton;
class TTimeStampFiles;

class TTimeStampForm final : public QWidget {
    Q_OBJECT
public:
    explicit TTimeStampForm(TTimeStampFiles& data, QWidget* parent = nullptr);

    void Saverawdatatofile1Click();
    void Loadrawdataformfile1Click();
    void Saveonlyapartoftherawdatatofile1Click();
    void SaveListBoxtoFile1Click();
    void ClearListbox1Click();
    void RadioButton1Click();
    void RadioButton2Click();
    void RadioButton3Click();
    void Button1Click();
    void Help2Click();

    // Display unit of the table: 1 s, 1000 ms, 1000000 us.
    int ScaleFactor = 1000;
    std::string UnitText;
    double TimePerLine = 0;

    QListWidget* ListBox1 = nullptr;
    QRadioButton* RadioButton1 = nullptr;
    QRadioButton* RadioButton2 = nullptr;
    QRadioButton* RadioButton3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QComboBox* ComboBox2 = nullptr;
    QLabel* Label3 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetScale(int factor, const char* label, const char* unit);

    TTimeStampFiles& Data;
};

// The one time-stamp window; created and freed by the main window.
extern TTimeStampForm* TimeStampForm;
