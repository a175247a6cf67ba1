/*
 * Builds the GPS settings dialog in code and keeps each setting twice, once in a plain field and
 * once in a widget. A setter writes both, while a getter reads only the field, so typing changes
 * nothing a caller can see until Button1Click converts the widgets' contents into the fields. Text
 * that does not convert is replaced by a default, and the dialog closes as accepted either way.
 * Cancel closes it without touching the fields.
 */
#include "timesync/comm_settings_form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"

// The constructor does not set this pointer; it stays null until the creator of the form assigns
// it.
TCommSettingsForm* CommSettingsForm = nullptr;

namespace {

// The position in this list is the stored PPS kind, so the order must match the cases of
// GetGPSTime::IsEdgeAccepted. "DSR" stands at index 2, and case 2 tests kMsDsrOn; indexes 0 and 5
// accept every edge.
const char* const kPpsItems[] = {"? NONE", "CTS", "DSR", "? RING", "? RLSD", "? RXCHAR"};

QString Q(const std::string& text)
{
    return QString::fromLatin1(text.c_str());
}

std::string S(const QString& text)
{
    return text.toLatin1().toStdString();
}

// Shows `value` in the box: its item when one has that text, else as the
// typed text alone.
void ShowInCombo(QComboBox* box, int value)
{
    const QString text = QString::number(value);
    const int index = box->findText(text, Qt::MatchExactly);
    // An index of -1 deselects and clears the edit line, so the text has to be set afterwards.
    // With 57600, which is no item of the baud list, the box ends with no selection but still
    // shows "57600".
    box->setCurrentIndex(index);
    box->setEditText(text);
}

// The selected item's text, or the typed text when it matches no item.
std::string ComboText(const QComboBox* box)
{
    // Looks up the visible text rather than taking currentIndex, which can still point at the
    // earlier item while the user types.
    const int index = box->findText(box->currentText(), Qt::MatchExactly);
    return S(index >= 0 ? box->itemText(index) : box->currentText());
}

QLineEdit* Edit(const char* name, const char* text)
{
    auto* e = new QLineEdit(text);
    e->setObjectName(name);
    return e;
}

QCheckBox* Check(const char* name, const char* caption)
{
    auto* c = new QCheckBox(caption);
    c->setObjectName(name);
    c->setChecked(true);
    return c;
}

QComboBox* Combo(const char* name, const QStringList& items, const char* text)
{
    auto* c = new QComboBox;
    c->setObjectName(name);
    c->setEditable(true);
    c->addItems(items);
    // findText gives -1 for an unknown text, so the default must be one of the items or the box
    // starts empty.
    c->setCurrentIndex(c->findText(text));
    return c;
}

std::string Offset8(long double value)
{
    return core::FormatFixed(value, 14, 8);
}

} // namespace

TCommSettingsForm::TCommSettingsForm(QWidget* parent) : QDialog(parent)
{
    setObjectName("CommSettingsForm");
    setWindowTitle("GPS Settings");

    ComboBox1 = Combo("ComboBox1", {"1", "2", "3", "4", "5", "6", "7", "8"}, "1");
    ComboBox2 = Combo("ComboBox2", {"4800", "9600", "19200", "38400", "115200"}, "4800");
    QStringList pps;
    for (const char* item : kPpsItems)
        pps << item;
    ComboBox3 = Combo("ComboBox3", pps, "CTS");
    // Here the index is the value, not the text, so free typing is turned off.
    ComboBox3->setEditable(false);
    // The starting texts and ticks agree with the field initialisers in the class, so a default
    // changed here must be changed there and in the fallbacks of Button1Click too.
    EditDevice = Edit("EditDevice", "/dev/ttyS{n-1}");
    EditDevice->setToolTip("The device of port n: {n} and {n-1} stand for the numbers");
    Edit1 = Edit("Edit1", "9");
    Edit2 = Edit("Edit2", "0");
    Edit3 = Edit("Edit3", "0.0 ");
    Edit4 = Edit("Edit4", "3");
    Edit5 = Edit("Edit5", "20.0");
    CheckBox1 = Check("CheckBox1", "Data is valid");
    CheckBox2 = Check("CheckBox2", "System Timer ");
    CheckBox3 = Check("CheckBox3", "TarveloTimer ");
    CheckBox4 = Check("CheckBox4", "Frequency of Tarvelo Timer");
    Button1 = new QPushButton("OK");
    Button1->setObjectName("Button1");
    Button2 = new QPushButton("Cancel");
    Button2->setObjectName("Button2");
    Button3 = new QPushButton("Help ");
    Button3->setObjectName("Button3");

    auto* port = new QGridLayout;
    int row = 0;
    // Captures row by reference; it advances only with the second addWidget, so that label and
    // field share a row.
    auto addRow = [&](const char* label, QWidget* field) {
        port->addWidget(new QLabel(label), row, 0);
        port->addWidget(field, row++, 1);
    };
    addRow("COM ", ComboBox1);
    addRow("Device of COM n ", EditDevice);
    addRow("BAUD", ComboBox2);
    addRow("PPS  (Puls per second) on:", ComboBox3);
    addRow("Seconds to get time: ", Edit1);
    addRow("System Timer minutes ahead UT ", Edit2);
    addRow("additional Offset ", Edit3);

    auto* autoBox = new QGroupBox("Auto: ");
    auto* autoGrid = new QGridLayout(autoBox);
    autoGrid->addWidget(new QLabel("Set Timers if:  "), 0, 0);
    autoGrid->addWidget(CheckBox1, 1, 0, 1, 2);
    autoGrid->addWidget(new QLabel("Number of sats used >= "), 2, 0);
    autoGrid->addWidget(Edit4, 2, 1);
    autoGrid->addWidget(new QLabel("GPGSA or GPGSV may be needed "), 3, 0, 1, 2);
    autoGrid->addWidget(new QLabel("Offset <= "), 4, 0);
    auto* limit = new QHBoxLayout;
    limit->addWidget(Edit5);
    limit->addWidget(new QLabel("sec"));
    autoGrid->addLayout(limit, 4, 1);
    autoGrid->addWidget(new QLabel("Set:"), 5, 0);
    autoGrid->addWidget(CheckBox2, 6, 0, 1, 2);
    autoGrid->addWidget(CheckBox3, 7, 0, 1, 2);
    autoGrid->addWidget(CheckBox4, 8, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button3);

    // The widgets were created without a parent. Installing this layout on the dialog makes them
    // its children, which also deletes them with it.
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(port);
    layout->addWidget(autoBox);
    layout->addLayout(buttons);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
}

void TCommSettingsForm::SetPort(int value)
{
    port_ = value;
    ShowInCombo(ComboBox1, value);
}

void TCommSettingsForm::SetBaud(int value)
{
    baud_ = value;
    ShowInCombo(ComboBox2, value);
}

void TCommSettingsForm::SetPPSKind(int value)
{
    ppsKind_ = value;
    // A kind outside 0 to 5 shows as the last item while the field keeps the raw number. After
    // SetPPSKind(7) the getter gives 7 until OK, which stores 5.
    ComboBox3->setCurrentIndex(value >= 0 && value <= 5 ? value : 5);
}

void TCommSettingsForm::SetWaitSeconds(int value)
{
    seconds_ = value;
    Edit1->setText(QString::number(value));
}

void TCommSettingsForm::SetMinutesAheadUT(int value)
{
    minutesAheadUT_ = value;
    Edit2->setText(QString::number(value));
}

void TCommSettingsForm::SetAddOffset(long double value)
{
    addOffset_ = value;
    // OK reads the number back from this text, so digits beyond the eight decimals do not survive
    // an accepted dialog, even when nobody edits the box.
    Edit3->setText(Q(Offset8(value)));
}

void TCommSettingsForm::SetMaxOffset(long double value)
{
    maxOffset_ = value;
    Edit5->setText(Q(Offset8(value)));
}

void TCommSettingsForm::SetMinSatUsedNumber(int value)
{
    minSats_ = value;
    Edit4->setText(QString::number(value));
}

void TCommSettingsForm::SetDataMustBeValid(unsigned char value)
{
    dataMustBeValid_ = value;
    // Any nonzero value ticks the box, and OK then stores exactly 1.
    CheckBox1->setChecked(value != 0);
}

void TCommSettingsForm::SetSetSystemTimer(unsigned char value)
{
    setSystemTimer_ = value;
    CheckBox2->setChecked(value != 0);
}

void TCommSettingsForm::SetSetTarveloTimer(unsigned char value)
{
    setTarveloTimer_ = value;
    CheckBox3->setChecked(value != 0);
}

void TCommSettingsForm::SetSetFrequency(unsigned char value)
{
    setFrequency_ = value;
    CheckBox4->setChecked(value != 0);
}

void TCommSettingsForm::SetPortDevicePattern(const std::string& pattern)
{
    portPattern_ = pattern;
    EditDevice->setText(Q(pattern));
}

void TCommSettingsForm::Button1Click()
{
    auto integer = [](const QString& text, int fallback) {
        return core::TextToIntDef(S(text).c_str(), fallback);
    };
    // Only the conversion is checked, not the range: text that is no integer gives port 1, while
    // any integer is taken as typed.
    port_ = core::TextToIntDef(ComboText(ComboBox1), 1);
    baud_ = core::TextToIntDef(ComboText(ComboBox2), 4800);
    // With nothing selected the index is -1, and the kind from the last setter stays.
    if (ComboBox3->currentIndex() >= 0)
        ppsKind_ = ComboBox3->currentIndex();
    seconds_ = integer(Edit1->text(), 9);
    // Checked after the fallback, so "abc" becomes 9 and passes without a message, while "1" or
    // "-5" brings the message and becomes 2.
    if (seconds_ < 2) {
        core::ShowMessage(" Seconds to get Time must be > 1, is set to 2 ");
        seconds_ = 2;
    }
    minutesAheadUT_ = integer(Edit2->text(), 0);
    if (auto v = core::TextToFloat(S(Edit3->text()))) {
        addOffset_ = *v;
    } else {
        // The message does not return the user to the box; the offset becomes zero and the
        // remaining fields are still converted.
        core::ShowMessage(" additional Offset, fill in a number ");
        addOffset_ = 0.0L;
    }
    if (auto v = core::TextToFloat(S(Edit5->text()))) {
        maxOffset_ = *v;
    } else {
        core::ShowMessage("Offset <= , fill in a number ");
        maxOffset_ = 20.0L;
    }
    minSats_ = integer(Edit4->text(), 3);
    dataMustBeValid_ = CheckBox1->isChecked() ? 1 : 0;
    setSystemTimer_ = CheckBox2->isChecked() ? 1 : 0;
    setTarveloTimer_ = CheckBox3->isChecked() ? 1 : 0;
    setFrequency_ = CheckBox4->isChecked() ? 1 : 0;
    const std::string pattern = S(EditDevice->text());
    // An emptied box brings back the default pattern, which DeviceOfPort turns into /dev/ttyS2 for
    // port 3.
    portPattern_ = pattern.empty() ? "/dev/ttyS{n-1}" : pattern;
    // Must come last: it ends the dialog, and the caller may then read the getters.
    done(QDialog::Accepted);
}

void TCommSettingsForm::Button2Click()
{
    // The widgets keep the abandoned edits, so the setters must be called again before the same
    // form is shown another time.
    done(QDialog::Rejected);
}

void TCommSettingsForm::Button3Click()
{
    core::ShowHelpTopic(this, "help\\tarvl1.chm::/gps_settings.htm");
}
