/*
 * Builds the Qt windows for choosing a USB camera and for camera handles. In the chooser, a click
 * first copies any typed USB number the model needs, then calls TUsbChoice, and ShowState repaints
 * the controls from the model. Text typed into a field and not copied beforehand is therefore
 * overwritten by the next repaint. The handles window has only static controls and is created on
 * first use.
 */
#include "camera/usb_choice_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

TFormQueryUSB* FormQueryUSB = nullptr;
TForm_Handels_Cameras* Form_Handels_Cameras = nullptr;

namespace {

// Q and S convert one byte to one character and back as Latin-1. Characters outside Latin-1 don't
// survive S.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

QLineEdit* AddEdit(QGridLayout* grid, QWidget* parent, const char* name, const char* caption, int row)
{
    grid->addWidget(new QLabel(caption, parent), row, 0);
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(name);
    grid->addWidget(edit, row, 1);
    return edit;
}

} // namespace

TFormQueryUSB::TFormQueryUSB(QWidget* parent) : QDialog(parent)
{
    setObjectName("FormQueryUSB");
    setWindowTitle("Choose the USB camera");

    auto* layout = new QVBoxLayout(this);
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName("ListBox1");
    QFont fixed("Monospace");
    fixed.setStyleHint(QFont::TypeWriter);
    ListBox1->setFont(fixed);
    layout->addWidget(ListBox1);

    auto* grid = new QGridLayout;
    EditFound = AddEdit(grid, this, "EditFound", "Cameras found:", 0);
    EditSelected = AddEdit(grid, this, "EditSelected", "Selected:", 1);
    EditSerial = AddEdit(grid, this, "EditSerial", "Camera number:", 2);
    EditUsbNr = AddEdit(grid, this, "EditUsbNr", "USB Nr:", 3);
    layout->addLayout(grid);

    // The order must match TUsbChoice::Radio, because the array index is passed to ClickRadio as
    // the enum value.
    const char* captions[6] = {"Always show this Form / connect to selected camera",
                               "Always try to connect to this camera",
                               "Always connect to USB Nr:",
                               "Always connect to first USB camera / don't show Form again",
                               "Connect to selected camera / don't show Form again",
                               " Other device type (LPT ...)"};
    for (int i = 0; i < 6; ++i) {
        radios_[i] = new QRadioButton(captions[i], this);
        radios_[i]->setObjectName(QString("RadioButton%1").arg(i + 1));
        layout->addWidget(radios_[i]);
        // The signal is clicked, not toggled: setChecked in ShowState does not emit clicked, so a
        // repaint cannot call ClickRadio. The index is captured by value, as the loop variable is
        // gone when the handler runs.
        connect(radios_[i], &QRadioButton::clicked, this, [this, i] {
            // Must come before ClickRadio, which reads this field for the USB number choice, and
            // before ShowState, which would put the old text back.
            choice_.UsbNumberField = S(EditUsbNr->text());
            choice_.ClickRadio(i);
            ShowState();
        });
    }

    auto* buttons = new QHBoxLayout;
    auto add = [&](const char* name, const char* caption, auto handler) {
        auto* button = new QPushButton(caption, this);
        button->setObjectName(name);
        buttons->addWidget(button);
        connect(button, &QPushButton::clicked, this, handler);
        return button;
    };
    add("ButtonShowAll", "Show all USB cameras", [this] {
        choice_.ShowAllUsbCameras();
        ShowState();
    });
    add("ButtonOK", "OK", [this] { ButtonOKClick(); });
    // Closes without calling Ok. Settings already written by list or radio clicks are not rolled
    // back.
    add("ButtonCancel", "Cancel", [this] { reject(); });
    add("Button2", "Simulate", [this] {
        choice_.ShowSimulatedList();
        ShowState();
    });
    // The label is created after this handler is connected. That works because the handler
    // captures the window and reads the member only when clicked.
    add("ButtonSearchTest", "Search (TEST)", [this] { LabelSearchTest->setText(Q(choice_.SearchTest())); });
    LabelSearchTest = new QLabel(this);
    LabelSearchTest->setObjectName("LabelSearchTest");
    buttons->addWidget(LabelSearchTest);
    layout->addLayout(buttons);

    // The handler takes the row number and not the item, since ShowState clears the list and
    // thereby deletes the clicked item.
    connect(ListBox1, &QListWidget::itemClicked, this, [this] {
        choice_.ClickList(ListBox1->currentRow());
        ShowState();
    });
}

void TFormQueryUSB::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Each show event queries the cameras again and rebuilds the state from the settings, so a
    // reopened window doesn't show an outdated list.
    Activate();
}

void TFormQueryUSB::Activate()
{
    choice_.Activate();
    ShowState();
}

void TFormQueryUSB::ButtonOKClick()
{
    // The number may have been typed after the last radio click, so it is fetched again before Ok
    // evaluates it.
    choice_.UsbNumberField = S(EditUsbNr->text());
    choice_.Ok();
    accept();
}

void TFormQueryUSB::ShowState()
{
    // Guards against re-entry, should a control's signal lead back here while the controls are
    // being set.
    if (showing_)
        return;
    showing_ = true;
    ListBox1->clear();
    for (const std::string& line : choice_.Lines)
        ListBox1->addItem(Q(line));
    // With -1 nothing is selected, because clear() has already removed the current row.
    if (choice_.SelectedRow >= 0)
        ListBox1->setCurrentRow(choice_.SelectedRow);
    EditFound->setText(Q(choice_.CamerasFound));
    EditSelected->setText(Q(choice_.SelectedLine));
    EditSerial->setText(Q(choice_.SerialField));
    EditSerial->setStyleSheet(choice_.SerialFieldYellow ? "background: yellow" : "background: white");
    EditUsbNr->setText(Q(choice_.UsbNumberField));
    // The range test protects the array index. Checking one button unchecks the others, as radio
    // buttons with the same parent are exclusive by default.
    if (choice_.CheckedRadio >= 0 && choice_.CheckedRadio < 6)
        radios_[choice_.CheckedRadio]->setChecked(true);
    showing_ = false;
}

// Qt::Window makes this a separate top-level window even when it has a parent; the parent still
// deletes it.
TForm_Handels_Cameras::TForm_Handels_Cameras(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Form_Handels_Cameras");
    setWindowTitle("Camera handles");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Not implemented yet", this);
    label->setObjectName("Label1");
    layout->addWidget(label);
    auto* list = new QListWidget(this);
    list->setObjectName("ListBox1");
    layout->addWidget(list);
    // The buttons have no handlers connected, so clicking them does nothing.
    for (const char* caption : {"Add Handle to current camera", "Disable current camera to add an other camera",
                                "Switch to selected camera"})
        layout->addWidget(new QPushButton(caption, this));
}

void ShowCameraHandlesWindow(QWidget* owner)
{
    if (!Form_Handels_Cameras) {
        Form_Handels_Cameras = new TForm_Handels_Cameras(owner);
        // Deleting the owner deletes this window too. Resetting the pointer makes the next call
        // create a new one instead of using a dangling pointer. Closing merely hides the window,
        // as delete-on-close is not set, so the same one is shown again.
        QObject::connect(Form_Handels_Cameras, &QObject::destroyed, [] { Form_Handels_Cameras = nullptr; });
    }
    Form_Handels_Cameras->show();
}
