/*
 * Builds a dialog with two alike columns of widgets and keeps one group of calculation settings
 * behind each. The setters write a value to the group and to its widget at once, but an edit made
 * in the widgets reaches the groups only in Button1Click. So the getters return the old values
 * while the user is typing, and Cancel leaves both groups as they were filled. A caller fills the
 * dialog through SetGroups, runs it modally and reads the groups back after Accepted.
 */
#include "timesync/gps_algorithm_form.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"

// May be null: the GPS window then uses a dialog of its own for the one call.
TForm_GPS_Algorithm* Form_GPS_Algorithm = nullptr;

namespace {

// The text made here is what Button1Click parses again, so after OK a group holds the number as
// printed in the field, not the long double it was set from.
QString General(long double value)
{
    return QString::fromLatin1(core::FormatGeneral(value).c_str());
}

// One column: "Algorithm " radio group, percent, suspect check and factor,
// trace check.
QGroupBox* Column(const char* caption, const char* radioName, QGroupBox*& radio,
                  QButtonGroup*& buttons, QLineEdit*& percent, const char* percentName,
                  QCheckBox*& remove, const char* removeName, QLineEdit*& sigma,
                  const char* sigmaName, QCheckBox*& trace, const char* traceName)
{
    // The widget pointers are references to the form's members, filled here. The widgets are made
    // without a parent; the layouts hand them to the column, and the constructor's layout hands
    // the column to the dialog, which then deletes them all.
    auto* column = new QGroupBox(caption);
    radio = new QGroupBox("Algorithm ");
    radio->setObjectName(radioName);
    buttons = new QButtonGroup(radio);
    auto* radioLayout = new QVBoxLayout(radio);
    // The ids follow the order of the list and are the Method values of the settings: 0 Mean, 1
    // Median, 2 WinsorizedMean. Reordering the list would change what a stored Method selects.
    int id = 0;
    for (const char* item : {"Mean", "Median", "WinsorizedMean"}) {
        auto* b = new QRadioButton(item);
        b->setObjectName(QString(radioName) + "Item" + QString::number(id));
        buttons->addButton(b, id++);
        radioLayout->addWidget(b);
    }
    // This choice and the texts 10.0 and 2.0 below repeat the initial values of the groups in the
    // header, so OK on a dialog nobody filled gives the same settings. Change both places
    // together.
    buttons->button(2)->setChecked(true);
    percent = new QLineEdit("10.0");
    percent->setObjectName(percentName);
    remove = new QCheckBox("Remove suspect values  > Std_Dev * X ");
    remove->setObjectName(removeName);
    sigma = new QLineEdit("2.0");
    sigma->setObjectName(sigmaName);
    trace = new QCheckBox("Trace Calculation ");
    trace->setObjectName(traceName);

    auto* layout = new QVBoxLayout(column);
    layout->addWidget(radio);
    auto* percentRow = new QHBoxLayout;
    percentRow->addWidget(percent);
    percentRow->addWidget(new QLabel(" % WinsorizedMean"));
    layout->addLayout(percentRow);
    layout->addWidget(remove);
    layout->addWidget(sigma);
    layout->addWidget(trace);
    return column;
}

// '.' is the decimal mark here; a comma makes the text no number.
long double Convert(const QLineEdit* edit, const char* message, long double fallback)
{
    if (auto v = core::TextToFloat(edit->text().toLatin1().toStdString()))
        return *v;
    // Text that is no number does not keep the dialog open: "10,5" in Edit1 brings the message,
    // and the percentage becomes the fallback 10.0, not 10.5.
    core::ShowMessage(message);
    return fallback;
}

} // namespace

TForm_GPS_Algorithm::TForm_GPS_Algorithm(QWidget* parent) : QDialog(parent)
{
    setObjectName("Form_GPS_Algorithm");
    setWindowTitle("Algorithms to calculate GPS Time ");

    // Odd member numbers belong to the frequency column and even ones to the time column. The
    // object names repeat the member names.
    QGroupBox* frequency =
        Column("Calculate Frequency of the CPU ", "RadioGroup1", RadioGroup1, Radio1, Edit1, "Edit1",
               CheckBox1, "CheckBox1", Edit3, "Edit3", CheckBox3, "CheckBox3");
    QGroupBox* time = Column("Calculate Time and Date ", "RadioGroup2", RadioGroup2, Radio2, Edit2,
                             "Edit2", CheckBox2, "CheckBox2", Edit4, "Edit4", CheckBox4, "CheckBox4");
    Button1 = new QPushButton("OK ");
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Cancel ");
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("Help ");
    Button3->setObjectName("Button3");

    auto* columns = new QHBoxLayout;
    columns->addWidget(frequency);
    columns->addWidget(time);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Select Algorithms to calculate GPS Time "));
    layout->addLayout(columns);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TForm_GPS_Algorithm::SetPercentFrequency(long double v)
{
    frequency_.Percent = v;
    Edit1->setText(General(v));
}
void TForm_GPS_Algorithm::SetPercentTime(long double v)
{
    time_.Percent = v;
    Edit2->setText(General(v));
}
void TForm_GPS_Algorithm::SetSigmaFrequency(long double v)
{
    frequency_.SigmaFactor = v;
    Edit3->setText(General(v));
}
void TForm_GPS_Algorithm::SetSigmaTime(long double v)
{
    time_.SigmaFactor = v;
    Edit4->setText(General(v));
}
void TForm_GPS_Algorithm::SetRemoveFrequency(bool v)
{
    frequency_.RemoveSuspects = v;
    CheckBox1->setChecked(v);
}
void TForm_GPS_Algorithm::SetRemoveTime(bool v)
{
    time_.RemoveSuspects = v;
    CheckBox2->setChecked(v);
}
void TForm_GPS_Algorithm::SetTraceFrequency(bool v)
{
    frequency_.Trace = v;
    CheckBox3->setChecked(v);
}
void TForm_GPS_Algorithm::SetTraceTime(bool v)
{
    time_.Trace = v;
    CheckBox4->setChecked(v);
}
void TForm_GPS_Algorithm::SetMethodFrequency(int v)
{
    frequency_.Method = v;
    // The group has no button for an id outside 0 to 2. The value is then kept in the settings
    // while the old button stays checked, and OK replaces it with the id of that button.
    if (QAbstractButton* b = Radio1->button(v))
        b->setChecked(true);
}
void TForm_GPS_Algorithm::SetMethodTime(int v)
{
    time_.Method = v;
    if (QAbstractButton* b = Radio2->button(v))
        b->setChecked(true);
}

// Going through the setters also overwrites edits left in the widgets by an earlier Cancel, which
// matters when one dialog object is used again.
void TForm_GPS_Algorithm::SetGroups(const timesync::GpsCalcSettings& f, const timesync::GpsCalcSettings& t)
{
    SetPercentFrequency(f.Percent);
    SetSigmaFrequency(f.SigmaFactor);
    SetRemoveFrequency(f.RemoveSuspects);
    SetTraceFrequency(f.Trace);
    SetMethodFrequency(f.Method);
    SetPercentTime(t.Percent);
    SetSigmaTime(t.SigmaFactor);
    SetRemoveTime(t.RemoveSuspects);
    SetTraceTime(t.Trace);
    SetMethodTime(t.Method);
}

void TForm_GPS_Algorithm::Button1Click()
{
    // checkedId() is -1 when no button is checked; the method set before is then kept.
    if (Radio1->checkedId() >= 0)
        frequency_.Method = Radio1->checkedId();
    if (Radio2->checkedId() >= 0)
        time_.Method = Radio2->checkedId();
    frequency_.RemoveSuspects = CheckBox1->isChecked();
    time_.RemoveSuspects = CheckBox2->isChecked();
    frequency_.Trace = CheckBox3->isChecked();
    time_.Trace = CheckBox4->isChecked();
    // Each field that does not parse shows its own message, one after the other, and takes its own
    // fallback. The dialog closes with Accepted in either case.
    frequency_.Percent = Convert(Edit1, " CalcHerzWinsorizedMean_PerCent , fill in a number ", 10.0L);
    time_.Percent = Convert(Edit2, " CalcWinsorizedMean_PerCent_Time , fill in a number ", 10.0L);
    frequency_.SigmaFactor = Convert(Edit3, "  SuspectStd_dev , fill in a number ", 2.0L);
    time_.SigmaFactor = Convert(Edit4, "  SuspectStd_dev_Time , fill in a number ", 2.0L);
    done(QDialog::Accepted);
}

void TForm_GPS_Algorithm::Button2Click()
{
    // The groups are not touched, but the widgets keep what was typed until the setters run again.
    done(QDialog::Rejected);
}

void TForm_GPS_Algorithm::Button3Click()
{
    core::ShowHelpTopic(this, "help\\tarvl1.chm::/gps_alg.htm");
}
