/*
 * Shows the camera-information block in a Qt window and lets the user read it again or put a dummy
 * camera in its place. The constructor builds, lays out and connects the controls but does not ask
 * for the block, so the fields stay empty until the first Button1Click. Button1Click is the one
 * path from the block to the fields, through the TCCDInfoDisplay that UpdateCCDInfo returns.
 * Handlers that change the block's contents do so first and then run Button1Click; Button5Click
 * flips DummyCamera and touches its label alone.
 */
#include "camera/ccd_info_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "camera/ccd_info.h"
#include "camera/dummy_cameras.h"
#include "core/command_line.h"
#include "core/messages.h"
#include "core/shared_globals.h"

// Null until the owner of the window assigns it; the constructor does not.
TForm_CCD_Info* Form_CCD_Info = nullptr;

namespace {

// Takes each byte as one Latin-1 character, so no byte is rejected; with the length given, a zero
// byte does not end the text.
QString Text(const std::string& text)
{
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Hands the widget back in its own type, so a new control can be named and stored in its member in
// one expression.
template <class Widget>
Widget* Named(Widget* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The field starts without a parent; the layout it is added to later gives it one, and that parent
// deletes it.
QLineEdit* Field(const char* name)
{
    auto* edit = Named(new QLineEdit, name);
    edit->setReadOnly(true);
    return edit;
}

void FillList(QListWidget* list, const std::vector<std::string>& lines)
{
    // Emptied first, since every update fills the same list again.
    list->clear();
    for (const std::string& line : lines)
        list->addItem(Text(line));
}

// A row of the form: a caption and its field.
void AddRow(QGridLayout* grid, int row, const char* caption, QWidget* field)
{
    grid->addWidget(new QLabel(QString::fromLatin1(caption)), row, 0);
    grid->addWidget(field, row, 1);
}

} // namespace

// Qt::Window keeps this a window of its own even when a parent is given; the parent still deletes
// it.
TForm_CCD_Info::TForm_CCD_Info(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Form_CCD_Info");
    setWindowTitle("CCD Info");

    Button1 = Named(new QPushButton("Update Info"), "Button1");
    Button2 = Named(new QPushButton("Read CCD Info again from the camera"), "Button2");
    Button3 = Named(new QPushButton("Hide"), "Button3");
    Button4 = Named(new QPushButton("intern Filter wheel"), "Button4");
    Button5 = Named(new QPushButton("Test: invert dummy"), "Button5");
    CheckBox1 = Named(new QCheckBox("Enable Dummy cameras (only for information)"), "CheckBox1");
    ComboBox1 = Named(new QComboBox, "ComboBox1");
    EditCamera = Field("EditCamera");
    EditFirmware = Field("EditFirmware");
    EditCameraTyp = Field("EditCameraTyp");
    EditName = Field("EditName");
    EditReadoutModesImg = Field("EditReadoutModesImg");
    EditReadoutModesTra = Field("EditReadoutModesTra");
    EditBadColumns = Field("EditBadColumns");
    EditABG = Field("EditABG");
    EditSerialNumber = Field("EditSerialNumber");
    EditAdSize = Field("EditAdSize");
    EditFilterType = Field("EditFilterType");
    EditSelectedFilter = Field("EditSelectedFilter");
    EditState = Field("EditState");
    LabelColor = Named(new QLabel, "LabelColor");
    LabelDual = Named(new QLabel, "LabelDual");
    LabelDummyCamera = Named(new QLabel("Dummy camera"), "LabelDummyCamera");
    LabelInterline = Named(new QLabel, "LabelInterline");
    LabelFrameTransfer = Named(new QLabel, "LabelFrameTransfer");
    LabelDumpExtra = Named(new QLabel, "LabelDumpExtra");
    LabelFrameTransferTr = Named(new QLabel, "LabelFrameTransferTr");
    LabelDumpExtraTr = Named(new QLabel, "LabelDumpExtraTr");
    LabelAdSize = Named(new QLabel("A/D size"), "LabelAdSize");
    LabelFilterType = Named(new QLabel("Filter"), "LabelFilterType");
    ListBoxImaging = Named(new QListWidget, "ListBoxImaging");
    ListBoxTracking = Named(new QListWidget, "ListBoxTracking");
    ListBoxBadColumns = Named(new QListWidget, "ListBoxBadColumns");
    ListBoxFilterWheel = Named(new QListWidget, "ListBoxFilterWheel");

    // The entry text is also the key: ComboBox1Change passes the chosen text back to
    // SelectDummyCamera.
    for (const std::string& entry : DummyCameraEntries())
        ComboBox1->addItem(Text(entry));
    ComboBox1->setPlaceholderText("Select Dummy Camera: ");
    // Adding the first entry to an empty box selects it; -1 takes that back, so no dummy camera
    // looks chosen.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setVisible(false);
    Button4->setVisible(false);
    Button5->setVisible(core::IsCommandLineParam("vaxor") != 0);
    LabelDummyCamera->setStyleSheet("color: red");

    // Camera: identity on the left, the two CCDs in the middle, extras right.
    auto* camera = new QGroupBox("Camera");
    // A layout built on its group box makes that box the parent of each widget added, the captions
    // made in AddRow included.
    auto* cameraGrid = new QGridLayout(camera);
    AddRow(cameraGrid, 0, "Camera", EditCamera);
    AddRow(cameraGrid, 1, "Firmware Version", EditFirmware);
    AddRow(cameraGrid, 2, "Camera Type", EditCameraTyp);
    AddRow(cameraGrid, 3, "Name", EditName);
    cameraGrid->addWidget(LabelColor, 4, 1);
    cameraGrid->addWidget(LabelDummyCamera, 5, 1);
    AddRow(cameraGrid, 6, "Serial number", EditSerialNumber);
    AddRow(cameraGrid, 7, "ABG", EditABG);
    AddRow(cameraGrid, 8, "Bad columns", EditBadColumns);
    cameraGrid->addWidget(ListBoxBadColumns, 9, 0, 1, 2);
    // Not through AddRow: this caption and the filter one are members because Button1Click hides
    // them together with their fields.
    cameraGrid->addWidget(LabelAdSize, 10, 0);
    cameraGrid->addWidget(EditAdSize, 10, 1);
    cameraGrid->addWidget(LabelFilterType, 11, 0);
    cameraGrid->addWidget(EditFilterType, 11, 1);
    AddRow(cameraGrid, 12, "selected Filter", EditSelectedFilter);
    cameraGrid->addWidget(ListBoxFilterWheel, 13, 0, 1, 2);

    auto* imaging = new QGroupBox("Imaging CCD");
    auto* imagingGrid = new QGridLayout(imaging);
    AddRow(imagingGrid, 0, "Number of readout modes", EditReadoutModesImg);
    imagingGrid->addWidget(ListBoxImaging, 1, 0, 1, 2);
    imagingGrid->addWidget(LabelInterline, 2, 0, 1, 2);
    imagingGrid->addWidget(LabelFrameTransfer, 3, 0, 1, 2);
    imagingGrid->addWidget(LabelDumpExtra, 4, 0, 1, 2);

    auto* tracking = new QGroupBox("Tracking CCD");
    auto* trackingGrid = new QGridLayout(tracking);
    trackingGrid->addWidget(LabelDual, 0, 0, 1, 2);
    AddRow(trackingGrid, 1, "Number of readout modes", EditReadoutModesTra);
    trackingGrid->addWidget(ListBoxTracking, 2, 0, 1, 2);
    trackingGrid->addWidget(LabelFrameTransferTr, 3, 0, 1, 2);
    trackingGrid->addWidget(LabelDumpExtraTr, 4, 0, 1, 2);

    auto* panels = new QHBoxLayout;
    panels->addWidget(camera);
    panels->addWidget(imaging);
    panels->addWidget(tracking);

    auto* dummies = new QHBoxLayout;
    dummies->addWidget(CheckBox1);
    dummies->addWidget(ComboBox1);
    dummies->addWidget(Button4);
    dummies->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button1);
    buttons->addWidget(Button2);
    buttons->addWidget(Button5);
    buttons->addStretch();
    buttons->addWidget(new QLabel("State"));
    buttons->addWidget(EditState);
    buttons->addWidget(Button3);

    auto* layout = new QVBoxLayout(this);
    // The rows were built without a parent widget; adding them here makes their widgets children
    // of the window.
    layout->addLayout(panels);
    layout->addLayout(dummies);
    layout->addLayout(buttons);
    move(20, 25);

    // The lambdas drop the signals' arguments, and this as the context object ends each connection
    // with the window.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    // clicked here and activated below answer the user; setChecked or setCurrentIndex in code runs
    // no handler.
    connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    connect(ComboBox1, &QComboBox::activated, this, [this] { ComboBox1Change(); });
}

void TForm_CCD_Info::Button1Click()
{
    // More than a getter: the call also updates members of Sett1 and reads set\cameras.ini, so it
    // runs once and its result serves the fields below.
    const TCCDInfoDisplay d = UpdateCCDInfo();
    EditCamera->setText(Text(d.camera));
    EditFirmware->setText(Text(d.firmwareVersion));
    EditCameraTyp->setText(Text(d.cameraTyp));
    EditName->setText(Text(d.cameraName));
    LabelColor->setText(Text(d.colorLabel));
    // Stored before ShowInternFilterButton, which reads it, and kept because CheckBox1Click needs
    // it with no display at hand.
    internFilterCamera_ = d.internFilterCamera;
    ShowInternFilterButton();

    EditReadoutModesImg->setText(Text(d.readoutModesImg));
    FillList(ListBoxImaging, d.imagingLines);
    EditReadoutModesTra->setText(Text(d.readoutModesTra));
    LabelDual->setText(Text(d.dualLabel));
    FillList(ListBoxTracking, d.trackingLines);

    EditBadColumns->setText(Text(d.badColumns));
    FillList(ListBoxBadColumns, d.badColumnLines);
    EditABG->setText(Text(d.abg));
    EditSerialNumber->setText(Text(d.serialNumber));

    // The casts give the list one element type. The texts below are set even while the fields are
    // hidden, so none is stale when they show again.
    for (QWidget* w : {static_cast<QWidget*>(LabelAdSize), static_cast<QWidget*>(EditAdSize),
                       static_cast<QWidget*>(LabelFilterType), static_cast<QWidget*>(EditFilterType)})
        w->setVisible(d.adAndFilterVisible);
    EditAdSize->setText(Text(d.adSize));
    EditFilterType->setText(Text(d.filterType));

    LabelDummyCamera->setVisible(d.dummyCameraVisible);
    LabelInterline->setText(Text(d.interline));
    LabelFrameTransfer->setText(Text(d.frameTransfer));
    LabelDumpExtra->setText(Text(d.dumpExtra));
    LabelFrameTransferTr->setText(Text(d.trackingFrameTransfer));
    LabelDumpExtraTr->setText(Text(d.trackingDumpExtra));

    EditSelectedFilter->setText(Text(CCDInfoSelectedFilter));
    FillList(ListBoxFilterWheel, CCDInfoFilterWheelLines);
    EditState->setText(Text(d.state));
}

void TForm_CCD_Info::Button2Click()
{
    // A failed request has been reported by the time this returns; the update then shows whatever
    // the block holds.
    ReadCCDInfo();
    Button1Click();
}

void TForm_CCD_Info::Button3Click()
{
    // Minimised, not hidden, so the user can still bring the window back.
    showMinimized();
}

void TForm_CCD_Info::Button4Click()
{
    SetInternFilterWheel();
    Button1Click();
}

void TForm_CCD_Info::Button5Click()
{
    const int answer = core::MessageDlg(" Invert the dummy camera indicator ? ", platform::DialogKind::Warning,
                                        platform::DialogButtons::YesNoCancel);
    if (answer != platform::IDYES)
        return;
    // Any nonzero value becomes 0, and 0 becomes 1. The block's contents stay, and without
    // Button1Click the other fields keep their texts.
    DummyCamera = DummyCamera ? 0 : 1;
    LabelDummyCamera->setVisible(DummyCamera != 0);
}

void TForm_CCD_Info::CheckBox1Click()
{
    // Unticking hides the list but does not undo a dummy camera already chosen; a successful
    // Button2Click replaces it.
    ComboBox1->setVisible(CheckBox1->isChecked());
    ShowInternFilterButton();
}

void TForm_CCD_Info::ComboBox1Change()
{
    // toLatin1 reverses Text, so the model gets the same bytes DummyCameraEntries supplied.
    SelectDummyCamera(ComboBox1->currentText().toLatin1().toStdString());
    Button1Click();
}

void TForm_CCD_Info::ShowInternFilterButton()
{
    // Both must hold: with a type 6 camera and the box unticked the button stays hidden.
    // Button1Click and CheckBox1Click each call this after their half may have changed.
    Button4->setVisible(internFilterCamera_ && CheckBox1->isChecked());
}

void TForm_CCD_Info::closeEvent(QCloseEvent* event)
{
    // The window stays for the whole run; closing only puts it away.
    event->ignore();
    showMinimized();
}

void TForm_CCD_Info::changeEvent(QEvent* event)
{
    // Qt sends ActivationChange on gaining and on losing activation; isActiveWindow lets only the
    // gain clear the shared flag.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        core::SettingsChecked = 0;
    // Passed on in either case, so QWidget still does its own handling of the change.
    QWidget::changeEvent(event);
}
