#pragma once
// TTimeStampForm: the time-stamp window. It shows the stamps of the current
// clock (TimeStampData) as a table in ListBox1 ("Show Data", by kind of
// image, in the unit of the Scale buttons and with the chosen separators),
// saves the table as a list file, saves and loads the raw time-stamp files
// through TimeStampData, and starts the timing statistics. Closing or
// "Hide" only minimises it.

#include <QWidget>

#include <string>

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

    // "Show Data": the stamps as a table in ListBox1, by kind of image.
    void ShowTimeStampData1Click();
    // "Show Data" for a range of lines asked in two input boxes.
    void ShowTimeStampDataonlyapartofthedata1Click();
    // "Calculate standard devation": the timing statistics of the line
    // differences in message boxes; mean + 3 sigma in seconds into Edit2.
    void CalculateStandardDevation1Click();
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
    void Button4Click() { Help2Click(); }

    TTimeStampFiles& Data;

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
    QLabel* Label10 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void SetScale(int factor, const char* label, const char* unit);
    // The scale of the selected radio button.
    void SelectedScale();
};

// The one time-stamp window; created and freed by the main window.
extern TTimeStampForm* TimeStampForm;
