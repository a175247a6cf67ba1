/*
 * Shows the driver's version, name and highest request in two columns, one for each kind of
 * request. ShowDriverInfo creates the window on the first call and keeps it in the global pointer;
 * each call reads both blocks again, turns them into rows and fills the labels before showing the
 * window. OK or Enter hides it, so the next call reuses the same widgets.
 */
#include "camera/driver_info_window.h"

#include <QKeyEvent>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

TForm_Driver_Info1* Form_Driver_Info1 = nullptr;

namespace {

QString Text(const std::string& text)
{
    // Latin-1 maps each byte to one character, so any byte in the driver's name converts; the
    // length is passed, so no closing zero is needed.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* Value(const char* name)
{
    auto* label = new QLabel;
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// One framed column with the rows "Version number", "Driver name", "Max request".
QGroupBox* Column(const char* title, const char* name, QLabel* version, QLabel* driverName, QLabel* maxRequest)
{
    auto* box = new QGroupBox(QString::fromLatin1(title));
    box->setObjectName(QString::fromLatin1(name));
    // Built on the box, the grid becomes its layout and makes the added labels children of the
    // box, which then deletes them.
    auto* grid = new QGridLayout(box);
    grid->addWidget(new QLabel("Version number"), 0, 0);
    grid->addWidget(version, 0, 1);
    grid->addWidget(new QLabel("Driver name"), 1, 0);
    grid->addWidget(driverName, 1, 1);
    grid->addWidget(new QLabel("Max request"), 2, 0);
    grid->addWidget(maxRequest, 2, 1);
    return box;
}

} // namespace

TForm_Driver_Info1::TForm_Driver_Info1(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Form_Driver_Info1");
    setWindowTitle("Driver Info");

    // The labels start without a parent and must exist before Column places them in its grid.
    LabelVersionStandard = Value("LabelVersionStandard");
    LabelNameStandard = Value("LabelNameStandard");
    LabelMaxRequestStandard = Value("LabelMaxRequestStandard");
    LabelVersionExtended = Value("LabelVersionExtended");
    LabelNameExtended = Value("LabelNameExtended");
    LabelMaxRequestExtended = Value("LabelMaxRequestExtended");
    ButtonOK = new QPushButton("OK");
    ButtonOK->setObjectName("ButtonOK");

    auto* columns = new QHBoxLayout;
    columns->addWidget(Column("Standard request ( high level DLL )", "GroupBoxStandard", LabelVersionStandard,
                              LabelNameStandard, LabelMaxRequestStandard));
    columns->addWidget(Column("Extended request (low level driver)", "GroupBoxExtended", LabelVersionExtended,
                              LabelNameExtended, LabelMaxRequestExtended));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addWidget(ButtonOK, 0, Qt::AlignHCenter);
    move(20, 35);

    connect(ButtonOK, &QPushButton::clicked, this, [this] { ButtonOKClick(); });
}

void TForm_Driver_Info1::ShowStandard(const DriverInfoRows& rows)
{
    LabelVersionStandard->setText(Text(rows.version));
    LabelNameStandard->setText(Text(rows.name));
    LabelMaxRequestStandard->setText(Text(rows.maxRequest));
}

void TForm_Driver_Info1::ShowExtended(const DriverInfoRows& rows)
{
    LabelVersionExtended->setText(Text(rows.version));
    LabelNameExtended->setText(Text(rows.name));
    LabelMaxRequestExtended->setText(Text(rows.maxRequest));
}

void TForm_Driver_Info1::ButtonOKClick()
{
    hide();
}

void TForm_Driver_Info1::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Clicking the button in code emits its clicked signal, so key and mouse share one path to
        // ButtonOKClick.
        ButtonOK->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ShowDriverInfo()
{
    if (!Form_Driver_Info1)
        Form_Driver_Info1 = new TForm_Driver_Info1;
    // The result is not tested: on a failure the report comes first, then the column is still
    // filled, with the presets wherever the driver wrote nothing.
    ReadDriverInfoStandard();
    Form_Driver_Info1->ShowStandard(DriverInfoToRows(DriverInfoStandard));
    Form_Driver_Info1->setWindowTitle("Driver Info");
    ReadDriverInfoExtended();
    Form_Driver_Info1->ShowExtended(DriverInfoToRows(DriverInfoExtended));
    Form_Driver_Info1->show();
}
