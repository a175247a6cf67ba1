/*
 * Shows the computer-related settings in one scrolling window and writes changes straight into the
 * shared Sett1, without an OK step. The constructor builds the controls and gives them object
 * names; the other methods find them again by those names. Activating the window copies Sett1 into
 * the controls with Updating set, so that the signals this causes do not write back. Deactivating
 * it passes a changed interrupt level on through SetIRQL. Two things are held back until a button
 * is pressed or a dialog answered: the Ethernet address and the folders.
 */
#include "setup/settings_computer_form.h"

#include <algorithm>

#include <cstdint>

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QSpinBox>
#include <QVBoxLayout>

#include "core/edit_confirm_qt.h"
#include "core/help_window.h"
#include "core/ip_address.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/popup_window.h"
#include "core/settings.h"
#include "setup/change_dir_form.h"
#include "setup/computer_settings.h"
#include "setup/installer.h"

TSettings_Computer* Settings_Computer = nullptr;

namespace {

// Latin-1 in both directions; the length is passed along, so the text need not end at a zero byte.
QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

constexpr const char* kOpSysPopup =
    " The operation system was set at the first start of the program, are you sure? On Linux the "
    "first choice is the usual one. ";
constexpr const char* kNewDirHelp =
    " If the date changes, a new directory will be created \n Format: YYMMDDa  \n 28 Mai 2001 am = 010528a \n It "
    "will be used the date from the intern timer \n See: Change Time and Date \n If the intern timer is at UT, it "
    "will be used UT \n The directories will be created in the initial dir \n";
// The row number is what setup::ZoomForItem and setup::ZoomItemFor work with, so a change of order
// here has to be matched there.
constexpr const char* kZoomItems[] = {"In    4 : 1", "In    3 : 1", "In    2 : 1", "       1 : 1",
                                      "Out 1 : 2",   "Out 1 : 3",   "Out 1 : 4"};
// The position in this list is KindControlImage + 1: "default" at 0 stands for -1, "Drift Scan" at
// 4 for 3, "auto_contrast" at 7 for 6. Inserting an entry in the middle would shift the meaning of
// stored settings.
constexpr const char* kKinds[] = {"default", "Manually", "Fast Scan", "Speckle", "Drift Scan", "No Auto",
                                  "Standard", "auto_contrast", "", " ", " "};
// ShowEthernetButton appends the number to this text, and Button9Click splits the caption into
// prompt and number again.
constexpr const char* kEthernetPrompt = "Ethern, read extra: ";

void Color(QLineEdit* edit, core::EditColor color) { core::SetLineEditColor(edit, color); }

} // namespace

// findChild searches all levels below the window and gives null for an unknown name. Callers use
// the result untested, so a renamed control must be renamed in every lookup too.
QRadioButton* TSettings_Computer::Radio(const char* name) const { return findChild<QRadioButton*>(name); }
QLineEdit* TSettings_Computer::Edit(const char* name) const { return findChild<QLineEdit*>(name); }

// The box must already have its layout. clicked comes from the user and not from setChecked, so
// FormActivate can set the radios without running their actions. The radio is returned so that a
// caller can add a tooltip.
QRadioButton* TSettings_Computer::NewRadio(QWidget* box, const char* name, const char* caption,
                                           std::function<void()> onClick)
{
    auto* radio = new QRadioButton(caption, box);
    radio->setObjectName(name);
    box->layout()->addWidget(radio);
    connect(radio, &QRadioButton::clicked, this, [onClick] { onClick(); });
    return radio;
}

// Connects nothing itself. Callers use textChanged, which setText fires as well, and this is why
// most edit handlers test Updating.
QLineEdit* TSettings_Computer::NewEdit(QWidget* box, const char* name)
{
    auto* edit = new QLineEdit(box);
    edit->setObjectName(name);
    box->layout()->addWidget(edit);
    return edit;
}

// The action is run as given, so one that needs Sett1 has to test it itself.
QPushButton* TSettings_Computer::NewButton(QWidget* box, const char* name, const char* caption,
                                           std::function<void()> onClick)
{
    auto* button = new QPushButton(caption, box);
    button->setObjectName(name);
    box->layout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [onClick] { onClick(); });
    return button;
}

// The action receives the new state of the box, which has already changed when clicked arrives.
QCheckBox* TSettings_Computer::NewCheck(QWidget* box, const char* name, const char* caption,
                                        std::function<void(bool)> onClick)
{
    auto* check = new QCheckBox(caption, box);
    check->setObjectName(name);
    box->layout()->addWidget(check);
    connect(check, &QCheckBox::clicked, this, [onClick](bool on) { onClick(on); });
    return check;
}

TSettings_Computer::TSettings_Computer(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setObjectName("Settings_Computer");
    setWindowTitle("Settings Computer");
    // Its groups stand taller than a laptop screen: they scroll.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName("ScrollBox1");
    // Lets the content grow with the window; scroll bars appear only when it cannot shrink far
    // enough.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget;
    auto* grid = new QGridLayout(content);
    scroll->setWidget(content);
    outer->addWidget(scroll);
    // Gives each box its layout at once, since the New... helpers add to it. Adding the box to the
    // grid moves it under the scrolled content, where findChild still reaches it.
    auto group = [&](const char* title, int row, int column) {
        auto* box = new QGroupBox(title, this);
        box->setLayout(new QVBoxLayout);
        grid->addWidget(box, row, column);
        return box;
    };
    // Wraps an action in the usual test. Updating and Sett1 are looked at on each click, not while
    // the window is built, so the settings may be set later.
    auto set = [this](auto action) {
        return [this, action] {
            if (!Updating && Sett1)
                action();
        };
    };

    QGroupBox* device = group("Device type", 0, 0);
    int lpt = 1;
    for (const char* name : {"RadioButton14", "RadioButton15", "RadioButton16"}) {
        // A constant of its own for each radio, captured by value: RadioButton15 stores device
        // type 2 even though lpt has moved on.
        const int n = lpt++;
        NewRadio(device, name, (std::string("LPT ") + std::to_string(n)).c_str(), set([this, n] {
                     Sett1->DeviceType = n;
                     Sett1->MultiUSB = -1;
                     ShowEthernetButton();
                 }));
    }
    // Three USB radios share device type 0x7F00 and differ only in MultiUSB: 0 here, 123 and 234
    // below. The LPT and Ethernet radios store -1 there. FormActivate uses the same numbers to
    // find the radio again.
    NewRadio(device, "RadioButton17", "USB", set([this] {
                 Sett1->DeviceType = 0x7F00;
                 Sett1->MultiUSB = 0;
                 ShowEthernetButton();
             }));
    NewRadio(device, "RadioButton24", ">1 USB", set([this] {
                 Sett1->MultiUSB = 123;
                 Sett1->DeviceType = 0x7F00;
                 ShowEthernetButton();
             }))->setToolTip(" Select USB camera");
    NewRadio(device, "RadioButton25", "? USB", set([this] {
                 Sett1->MultiUSB = 234;
                 Sett1->DeviceType = 0x7F00;
                 ShowEthernetButton();
             }))->setToolTip("Search USB camera by serial number");
    NewRadio(device, "RadioButton18", "Ethernet", set([this] {
                 Sett1->DeviceType = 0x7F01;
                 Sett1->MultiUSB = -1;
                 ShowEthernetButton();
             }));
    // Hidden until ShowEthernetButton finds the Ethernet radio checked.
    NewButton(device, "Button9", kEthernetPrompt, [this] { Button9Click(); })->setVisible(false);
    // One edit for each octet, the highest first. The handler looks up labels created further
    // down; that works because no text is set while the window is being built.
    for (const char* name : {"Edit7", "Edit8", "Edit9", "Edit10"})
        connect(NewEdit(device, name), &QLineEdit::textChanged, this, [this] { ShowAddressPending(); });
    for (const char* name : {"Label4", "Label7", "Label12", "Label13"}) {
        auto* label = new QLabel(device);
        label->setObjectName(name);
        device->layout()->addWidget(label);
    }
    auto* pending = new QLabel("press:", device);
    pending->setObjectName("Label18");
    pending->setStyleSheet("color: red");
    pending->setVisible(false);
    device->layout()->addWidget(pending);
    // Typed octets reach the settings only through this button; until then the red "press:" shows
    // that they differ from the stored address.
    NewButton(device, "Button5", "Use this address", [this] {
        if (!Sett1)
            return;
        Sett1->EthAdr = core::IPOctetsToInt(S(Edit("Edit7")->text()), S(Edit("Edit8")->text()),
                                            S(Edit("Edit9")->text()), S(Edit("Edit10")->text()));
        // The labels have to show the new address before the comparison, or "press:" would be
        // judged against the old one.
        ShowAddress();
        ShowAddressPending();
    });

    QGroupBox* port = group("Address parallel port", 0, 1);
    // The first argument is the stored choice: -1 for the driver's default, 1 to 3 for the fixed
    // ports, 0 for a typed address. The second is the text's value in decimal: 0x3BC = 3*256 +
    // 11*16 + 12 = 956.
    NewRadio(port, "RadioButton19", "0x0  (the driver's default) ", set([this] { SetPort(-1, 0, "0x0"); }));
    NewRadio(port, "RadioButton1", "0x3BC ", set([this] { SetPort(1, 956, "0x3BC"); }));
    NewRadio(port, "RadioButton2", "0x378", set([this] { SetPort(2, 888, "0x378"); }));
    NewRadio(port, "RadioButton3", "0x278", set([this] { SetPort(3, 632, "0x278"); }));
    // A typed address starts out from 0x378, and choice 0 leaves Edit1 open for typing.
    NewRadio(port, "RadioButton4", "an other address", set([this] { SetPort(0, 888, "0x378"); }));
    connect(NewEdit(port, "Edit1"), &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    auto* hint = new QLabel("Input address like 0x378 ", port);
    hint->setObjectName("Label3");
    port->layout()->addWidget(hint);
    // These two echo the address as it was understood, decimal and hexadecimal, so the user can
    // check what was typed.
    NewEdit(port, "Edit2")->setReadOnly(true);
    NewEdit(port, "Edit3")->setReadOnly(true);

    QGroupBox* system = group("Operation system", 1, 0);
    NewRadio(system, "RadioButton20", "Linux: every break choice", set([this] {
                 Sett1->OpSys = 0;
                 core::ShowHelpPopup(this, kOpSysPopup);
             }));
    // FormDeactivate sends the interrupt level only with this choice, OpSys 1.
    NewRadio(system, "RadioButton21", "Break always enabled, driver level sent", set([this] {
                 Sett1->OpSys = 1;
                 core::ShowHelpPopup(this, kOpSysPopup);
             }));
    auto* upDown = new QSpinBox(system);
    upDown->setObjectName("UpDown1");
    // Set before the signal is connected: raising the minimum to 2 moves the spin box from its
    // initial 0, and that must not count as user input.
    upDown->setRange(2, 31);
    upDown->setToolTip("Interrupt level sent to the driver with \"Break always enabled\" (2 to 31, default 30)");
    system->layout()->addWidget(upDown);
    connect(upDown, &QSpinBox::valueChanged, this, [this](int value) {
        // ActivationMark becomes 12345 in FormActivate, so nothing is stored before the window has
        // first shown the settings.
        if (Updating || IrqlEditBusy || ActivationMark != 12345 || !Sett1)
            return;
        UpDownBusy = 1;
        Sett1->IrqLevel = value;
        UpDownBusy = 0;
    });
    system->layout()->addWidget(new QLabel("IRQL priority ", system));
    QLineEdit* irql = NewEdit(system, "Edit12");
    irql->setToolTip("(of the driver)");
    connect(irql, &QLineEdit::textChanged, this, [this] { Edit12Change(); });
    auto* level = new QLabel(system);
    level->setObjectName("Label15");
    system->layout()->addWidget(level);

    QGroupBox* folders = group("Folders and files", 1, 1);
    folders->layout()->addWidget(new QLabel("Initial dir to save images", folders));
    NewEdit(folders, "Edit4")->setReadOnly(true);
    NewButton(folders, "Button1", "Change initial dir", [this] {
        if (!Sett1)
            return;
        // The picker works on a copy; the setting and its edit change only when a folder was
        // really chosen.
        std::string folder = Sett1->InitialDir;
        if (PickFolder(this, folder)) {
            Sett1->InitialDir = folder;
            Edit("Edit4")->setText(Q(folder));
        }
    });
    folders->layout()->addWidget(new QLabel("Create new directories by date (YYMMDDa)", folders));
    // Testing Updating is not needed here, because setChecked does not emit clicked.
    NewRadio(folders, "RadioButton10", "yes", [] { if (Sett1) Sett1->CreateNewDir = 1; });
    NewRadio(folders, "RadioButton11", "no", [] { if (Sett1) Sett1->CreateNewDir = 0; });
    NewButton(folders, "Button3", "Help", [this] { core::ShowHelpPopup(this, kNewDirHelp); });
    folders->layout()->addWidget(new QLabel("Default file format", folders));
    NewRadio(folders, "RadioButton12", "SBIG", set([] { Sett1->UseFit = 0; }));
    NewRadio(folders, "RadioButton13", "Fits", set([] { Sett1->UseFit = 1; }));
    folders->layout()->addWidget(new QLabel("max.  timestampdata", folders));
    connect(NewEdit(folders, "Edit5"), &QLineEdit::textChanged, this, [this] { Edit5Change(); });
    folders->layout()->addWidget(new QLabel(" size MB", folders));
    NewEdit(folders, "Edit6")->setEnabled(false);
    // The explanation appears when the box is switched off, to tell the user what is being given
    // up. The next two boxes do the same.
    NewCheck(folders, "CheckBox2", "Save always timestampdata", [this](bool on) {
        if (Updating || !Sett1) return;
        Sett1->SaveAlwaysTimeStampData = on;
        if (!on)
            core::ShowHelpPopup(this, " The Time Stamp Data is always saved to a file if this CheckBox is checked   "
                                      "same FileName, extension \"tsf\"   the timestampdata can be used to check "
                                      "the timing of reading ot the lines ");
    });
    NewCheck(folders, "CheckBox3", "save ini file", [this](bool on) {
        if (Updating || !Sett1) return;
        Sett1->SaveAlwaysIniFile = on;
        if (!on)
            core::ShowHelpPopup(this, " The settings are saved to a file when an image is taken, if this CheckBox "
                                      "is checked   same FileName, extension \"ini\" ");
    });
    NewCheck(folders, "CheckBox1", " Use common Settings ", [this](bool on) {
        if (Updating || !Sett1) return;
        Sett1->UseCommon = on;
        if (!on)
            core::ShowHelpPopup(this, "If this item is unchecked, the values for Settings Computer,   Settings "
                                      "Informations and Settings Temperature may change when loading        "
                                      "different Settings");
    });
    folders->layout()->addWidget(new QLabel("Copy image to a second computer ", folders));
    NewRadio(folders, "RadioButton22", "Yes", set([] { Sett1->CopyFiles = 1; }));
    NewRadio(folders, "RadioButton23", "No", set([] { Sett1->CopyFiles = 0; }));
    NewEdit(folders, "Edit11")->setReadOnly(true);
    NewButton(folders, "Button6", "directory on the second computer", [this] {
        if (!Sett1)
            return;
        std::string folder = Sett1->PathTo;
        // As with the initial folder, a refused choice leaves PathTo untouched.
        if (PickFolder(this, folder, true)) {
            Sett1->PathTo = folder;
            Edit("Edit11")->setText(Q(folder));
        }
    });

    // The three choices share one box: each pair is a group of its own, or
    // checking one would clear the others (dated folders made while both
    // of their radios stood empty).
    for (const auto& pair : {std::pair{"RadioButton10", "RadioButton11"}, std::pair{"RadioButton12", "RadioButton13"},
                             std::pair{"RadioButton22", "RadioButton23"}}) {
        // A QButtonGroup is exclusive by default and takes its members out of the rule for the
        // whole box. The radios must exist by now, as they are looked up by name.
        auto* choice = new QButtonGroup(folders);
        choice->addButton(Radio(pair.first));
        choice->addButton(Radio(pair.second));
    }

    QGroupBox* image = group("View control image", 0, 2);
    // Stored as 0 for positive, 1 for negative and -1 for no control image; FormActivate checks
    // the radios by the same values.
    NewRadio(image, "RadioButton5", "Positive", [] { if (Sett1) Sett1->ViewControlImageNegative = 0; });
    NewRadio(image, "RadioButton6", "Negative", [] { if (Sett1) Sett1->ViewControlImageNegative = 1; });
    NewRadio(image, "RadioButton7", "View no control image", [] { if (Sett1) Sett1->ViewControlImageNegative = -1; });
    image->layout()->addWidget(new QLabel("Zoom", image));
    auto* zoom = new QListWidget(image);
    zoom->setObjectName("ListBox1");
    for (const char* item : kZoomItems)
        zoom->addItem(item);
    image->layout()->addWidget(zoom);
    // itemClicked and not a change of row, so that FormActivate can select the stored zoom without
    // this handler running.
    connect(zoom, &QListWidget::itemClicked, this, [this] { ApplyZoomSelection(); });
    NewCheck(image, "CheckBox4", "Zoom horizontal only", [this](bool on) {
        if (Updating || !Sett1) return;
        Sett1->ZoomV = on ? 1.0 : Sett1->ZoomH;
        // Sets both factors anew from the selected row, reading the check box, which already has
        // its new state.
        ApplyZoomSelection();
    });
    image->layout()->addWidget(new QLabel("Range control image", image));
    connect(NewEdit(image, "Edit13"), &QLineEdit::textChanged, this, [this] { Edit13Change(); });
    image->layout()->addWidget(new QLabel("(default =250)", image));
    NewCheck(image, "CheckBox6", "manually BackGround", [this](bool on) {
        if (!Updating && Sett1) Sett1->SetBackRangeManually = on;
    });
    image->layout()->addWidget(new QLabel("back", image));
    connect(NewEdit(image, "Edit14"), &QLineEdit::textChanged, this, [this] {
        if (Updating || !Sett1) return;
        core::LineEditControl control(Edit("Edit14"));
        // ConfirmInt gets the address of the setting itself, so there is no separate store
        // afterwards.
        Confirm.ConfirmInt(control, &Sett1->BackGround, 0, 65534, 1, 10, 50000);
    });
    image->layout()->addWidget(new QLabel("range", image));
    connect(NewEdit(image, "Edit15"), &QLineEdit::textChanged, this, [this] {
        if (Updating || !Sett1) return;
        core::LineEditControl control(Edit("Edit15"));
        Confirm.ConfirmInt(control, &Sett1->Range, 10, 65535, 0, 20, 65530);
    });
    image->layout()->addWidget(new QLabel("Kind of Control image", image));
    auto* kind = new QComboBox(image);
    kind->setObjectName("ComboBox1");
    for (const char* item : kKinds)
        kind->addItem(item);
    image->layout()->addWidget(kind);
    // activated comes only from a choice by the user, so setCurrentIndex in here does not call the
    // handler again. Picking "Speckle", index 3, stores 2.
    connect(kind, &QComboBox::activated, this, [this, kind](int i) {
        if (Updating || !Sett1) return;
        if (i <= 0) {
            Sett1->KindControlImage = -1;
            kind->setCurrentIndex(0);
        } else {
            Sett1->KindControlImage = i - 1;
        }
    });
    NewButton(image, "Button10", "set auto_contrast", [this] { SetAutoContrast(); });
    NewCheck(image, "CheckBox5", "Test Display", [this](bool on) {
        if (Updating || !Sett1) return;
        Sett1->TestDisplay = on ? 1 : 0;
        // Here the text comes when the box is switched on, as a warning; the box itself is created
        // hidden.
        if (on)
            core::ShowHelpPopup(this, " This should be only used to test the function of the control image,  \n not "
                                      "to take images \n        \n");
    })->setVisible(false);

    QGroupBox* buttons = group("Help, priority and shortcut", 1, 2);
    NewButton(buttons, "Button4", "Help", [this] { core::ShowHelpTopic(this, "help\\tarvl1.chm::/setcomp.htm"); });
    NewButton(buttons, "Button2", "Hide", [this] { close(); });
    NewButton(buttons, "Button7", "Priority of Tarvelo", [this] {
        // ShowPriorityForm has to be set from outside the window; as long as it is empty the
        // button does nothing.
        if (ShowPriorityForm) ShowPriorityForm();
    });
    NewButton(buttons, "Button8", "shortcut", [] {
        if (Installer) Installer->CreateDesktopShortcut();
    });

    // As large as its groups ask, within a 1280 x 800 screen.
    content->ensurePolished();
    // The scroll bar's width is added so that a vertical bar does not force a horizontal one as
    // well. A wish of 1500 x 900 ends as 1240 x 740.
    const QSize wanted = content->sizeHint() + QSize(scroll->verticalScrollBar()->sizeHint().width() + 32, 8);
    resize(std::min(wanted.width(), 1240), std::min(wanted.height(), 740));

    // FormCreate.
    move(20, 25);
    UpDownBusy = 0;
    IrqlEditBusy = 0;
}

// FormActivate runs each time the window becomes active, also on return from another window, so
// the controls are loaded again from Sett1 and typed but unconfirmed octets give way to the stored
// address. The event still goes on to QWidget.
bool TSettings_Computer::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    else if (e->type() == QEvent::WindowDeactivate)
        FormDeactivate();
    return QWidget::event(e);
}

// Sett1 must exist; the radios ensure this through their wrapped action.
void TSettings_Computer::SetPort(int number, int address, const char* text)
{
    Sett1->PortBaseAddressNumber = number;
    Sett1->PortBaseAddress = address;
    const bool other = number == 0;
    // Edit1Change ignores a disabled edit, so it is enabled for the new text and only then set to
    // the state the choice asks for.
    Edit("Edit1")->setEnabled(true);
    Edit("Edit1")->setText(text);
    Edit("Edit1")->setEnabled(other);
    Edit("Edit1")->setStyleSheet(other ? "" : "background: silver");
    findChild<QLabel*>("Label3")->setVisible(other);
    // Stored again because setText may have run Edit1Change, which writes its own reading of the
    // text, or 888 if it finds none.
    Sett1->PortBaseAddress = address;
    // Filled here too, since setText with an unchanged text emits no signal and Edit1Change would
    // not run.
    Edit("Edit2")->setText(QString::number(address));
    Edit("Edit3")->setText(Q(setup::PortAddressHex(address)));
}

// Acts only while the edit is open for typing. A text that cannot be read counts as 888, that is
// 0x378, so the address always has some value while the user is still typing.
void TSettings_Computer::Edit1Change()
{
    QLineEdit* edit = Edit("Edit1");
    if (!edit->isEnabled() || !Sett1)
        return;
    Sett1->PortBaseAddress = setup::ParsePortAddress(S(edit->text())).value_or(888);
    Edit("Edit2")->setText(QString::number(Sett1->PortBaseAddress));
    Edit("Edit3")->setText(Q(setup::PortAddressHex(Sett1->PortBaseAddress)));
}

void TSettings_Computer::Edit5Change()
{
    if (Updating || !Sett1)
        return;
    core::LineEditControl control(Edit("Edit5"));
    // The size in megabytes is worked out again only after an accepted number, so it belongs to
    // the stored count.
    if (Confirm.ConfirmInt(control, &Sett1->MaxTimeStampData, 1, 50000000, 0, 1000, 500000))
        Edit("Edit6")->setText(Q(setup::TimeStampStoreMegabytes(Sett1->MaxTimeStampData)));
}

void TSettings_Computer::Edit12Change()
{
    if (Updating || UpDownBusy || ActivationMark != 12345 || !Sett1)
        return;
    // Keeps the spin box handler from storing a level while this one is at work.
    IrqlEditBusy = 1;
    const setup::IrqlCheck check = setup::CheckIrql(S(Edit("Edit12")->text()));
    // The level from CheckIrql is stored even for a text it rejects. The edit then turns red, and
    // Label15 shows the level really in use.
    Sett1->IrqLevel = check.level;
    Color(Edit("Edit12"), check.valid ? core::clWhite : core::clRed);
    findChild<QLabel*>("Label15")->setText(QString::number(Sett1->IrqLevel));
    IrqlEditBusy = 0;
}

void TSettings_Computer::Edit13Change()
{
    if (Updating || !Sett1)
        return;
    core::LineEditControl control(Edit("Edit13"));
    long double value = 0;
    if (Confirm.ConfirmLongDouble(control, &value, 1, 65000, 0, 20, 50000))
        Sett1->ExtendedRangeControlImage = value * 0.004L;
}

// Serves both the zoom list and the "horizontal only" box, so the two factors follow from the row
// and the box together, whichever was clicked last.
void TSettings_Computer::ApplyZoomSelection()
{
    if (Updating || !Sett1)
        return;
    const double factor = setup::ZoomForItem(findChild<QListWidget*>("ListBox1")->currentRow());
    Sett1->ZoomH = factor;
    Sett1->ZoomV = findChild<QCheckBox*>("CheckBox4")->isChecked() ? 1.0 : factor;
}

void TSettings_Computer::ShowAddress()
{
    // Unsigned, so that a top octet above 127 comes out right: 0xC8000000 shifted by 24 gives 200,
    // where a negative number would give -56.
    const auto address = static_cast<std::uint32_t>(Sett1->EthAdr);
    const std::string octets[4] = {std::to_string(address >> 24), std::to_string((address >> 16) & 0xFF),
                                   std::to_string((address >> 8) & 0xFF), std::to_string(address & 0xFF)};
    // The dots are part of the first three labels; ShowAddressPending has to cut them off again.
    findChild<QLabel*>("Label4")->setText(Q(octets[0] + "."));
    findChild<QLabel*>("Label7")->setText(Q(octets[1] + "."));
    findChild<QLabel*>("Label12")->setText(Q(octets[2] + "."));
    findChild<QLabel*>("Label13")->setText(Q(octets[3]));
}

void TSettings_Computer::ShowAddressPending()
{
    auto shown = [this](const char* label) {
        QString text = findChild<QLabel*>(label)->text();
        return text;
    };
    // Turns "200." into "200"; a label still empty stays empty. The last label has no dot and is
    // compared whole.
    auto cut = [](QString text) { return text.isEmpty() ? text : text.left(text.size() - 1); };
    // Compares texts, not numbers: "010" counts as different from "10".
    const bool differs = Edit("Edit7")->text() != cut(shown("Label4")) ||
                         Edit("Edit8")->text() != cut(shown("Label7")) ||
                         Edit("Edit9")->text() != cut(shown("Label12")) || Edit("Edit10")->text() != shown("Label13");
    findChild<QLabel*>("Label18")->setVisible(differs);
}

// Goes by the radio and not by DeviceType, so the radio has to be set before the call.
void TSettings_Computer::ShowEthernetButton()
{
    auto* button = findChild<QPushButton*>("Button9");
    const bool ethernet = Radio("RadioButton18")->isChecked();
    if (ethernet && Sett1)
        button->setText(Q(kEthernetPrompt + std::to_string(Sett1->ReadExtraPixels)));
    button->setVisible(ethernet);
}

// The button's caption holds the present number: "Ethern, read extra: 750" is split into the
// prompt and the value offered in the input dialog.
void TSettings_Computer::Button9Click()
{
    if (!Sett1)
        return;
    auto* button = findChild<QPushButton*>("Button9");
    const setup::CaptionNumber caption = setup::SplitCaptionNumber(S(button->text()));
    const platform::InputAnswer answer = platform::CurrentNotifier().Input("Fill in", caption.prompt, caption.value);
    if (!answer.ok)
        return;
    // Setting and caption change only after a whole number was given; otherwise both keep the old
    // one.
    const std::optional<int> number = setup::WholeNumber(answer.value);
    if (!number) {
        core::ShowMessage("Not an integer, fill in like: 750 ");
        return;
    }
    Sett1->ReadExtraPixels = *number;
    button->setText(Q(caption.prompt + std::to_string(*number)));
}

// Chooses the auto_contrast kind first and then asks for its parameters, so the kind stays chosen
// even if a later answer ends the questions.
void TSettings_Computer::SetAutoContrast()
{
    if (!Sett1)
        return;
    auto* kind = findChild<QComboBox*>("ComboBox1");
    // setCurrentIndex does not emit activated, so the setting is stored by hand: index 7 is value
    // 6.
    kind->setCurrentIndex(7);
    Sett1->KindControlImage = 6;
    const std::optional<int> algo = setup::WholeNumber(
        core::InputBox("Select: algorithm:  ", "Fast: 0  Slow:1 ", std::to_string(Sett1->Auto1Algo)));
    if (!algo) {
        core::ShowMessage("Not an integer, fill in like: 0 ");
        return;
    }
    // Anything but 0 and 1 falls back to 0, the fast algorithm: 5 becomes 0.
    Sett1->Auto1Algo = *algo > 1 || *algo < 0 ? 0 : *algo;
    // The slow algorithm asks for no percentages.
    if (Sett1->Auto1Algo == 1)
        return;
    long double value = 0;
    core::EditConfirm parse;
    if (!parse.ParseReal(core::InputBox("Fill in: Per cent dark pixels", "about 7.0 ",
                                        core::FormatFixed(Sett1->Auto1PerCentDarks, 12, 2)), value))
        return;
    // Stored before the second question: if that answer is no number, the new dark value remains
    // and the old white one is kept.
    Sett1->Auto1PerCentDarks = value;
    if (!parse.ParseReal(core::InputBox("Fill in: Per cent white pixels", "about 1.0 ",
                                        core::FormatFixed(Sett1->Auto1PerCentLights, 12, 2)), value))
        return;
    Sett1->Auto1PerCentLights = value;
}

void TSettings_Computer::FormActivate()
{
    if (!Sett1)
        return;
    // From here to the reset at the end no return may be added, or the handlers would go on
    // ignoring the user.
    Updating = 1;
    ActivationMark = 12345;
    Edit("Edit4")->setText(Q(ShownImageFolder(*Sett1)));
    const int number = Sett1->PortBaseAddressNumber;
    // Indexed by the stored choice + 1, which is why RadioButton4, for choice 0, stands second:
    // choice 2 gives index 3, RadioButton2. A choice outside -1 to 3 leaves the port controls as
    // they are.
    const char* portRadio[] = {"RadioButton19", "RadioButton4", "RadioButton1", "RadioButton2", "RadioButton3"};
    if (number >= -1 && number <= 3) {
        if (number == -1)
            Sett1->PortBaseAddress = 0;
        Radio(portRadio[number + 1])->setChecked(true);
        const bool other = number == 0;
        Edit("Edit1")->setEnabled(other);
        Edit("Edit1")->setStyleSheet(other ? "" : "background: silver");
        findChild<QLabel*>("Label3")->setVisible(other);
    }
    // Pairs of radios treat one value as special and let the other radio stand for the rest, so an
    // unexpected number still checks one of them.
    Radio(Sett1->OpSys == 1 ? "RadioButton21" : "RadioButton20")->setChecked(true);
    Radio(Sett1->CopyFiles == 0 ? "RadioButton23" : "RadioButton22")->setChecked(true);
    Edit("Edit11")->setText(Q(Sett1->PathTo));
    if (Sett1->ViewControlImageNegative == 0) Radio("RadioButton5")->setChecked(true);
    if (Sett1->ViewControlImageNegative == 1) Radio("RadioButton6")->setChecked(true);
    if (Sett1->ViewControlImageNegative == -1) Radio("RadioButton7")->setChecked(true);
    Radio(Sett1->CreateNewDir == 0 ? "RadioButton11" : "RadioButton10")->setChecked(true);
    Radio(Sett1->UseFit == 0 ? "RadioButton12" : "RadioButton13")->setChecked(true);
    findChild<QCheckBox*>("CheckBox1")->setChecked(Sett1->UseCommon != 0);
    findChild<QCheckBox*>("CheckBox2")->setChecked(Sett1->SaveAlwaysTimeStampData != 0);
    findChild<QCheckBox*>("CheckBox3")->setChecked(Sett1->SaveAlwaysIniFile != 0);
    // The box is not stored but worked out: "horizontal only" shows as differing factors, so with
    // a ZoomH of 1.0 and equal factors it is unchecked.
    findChild<QCheckBox*>("CheckBox4")->setChecked(Sett1->ZoomV != Sett1->ZoomH);
    findChild<QCheckBox*>("CheckBox6")->setChecked(Sett1->SetBackRangeManually != 0);
    findChild<QCheckBox*>("CheckBox5")->setChecked(Sett1->TestDisplay != 0);
    Edit("Edit14")->setText(QString::number(Sett1->BackGround));
    Edit("Edit15")->setText(QString::number(Sett1->Range));
    Edit("Edit5")->setText(QString::number(Sett1->MaxTimeStampData));
    Edit("Edit6")->setText(Q(setup::TimeStampStoreMegabytes(Sett1->MaxTimeStampData)));
    Edit("Edit13")->setText(Q(core::FormatFixed(Sett1->ExtendedRangeControlImage * 250, 18, 0)));
    findChild<QSpinBox*>("UpDown1")->setValue(Sett1->IrqLevel);
    Edit("Edit12")->setText(QString::number(Sett1->IrqLevel));
    // Takes away a red left from an earlier rejected text; the edit's own handler returns at once
    // while Updating is set.
    Color(Edit("Edit12"), core::clWhite);
    // A zoom without a row in the list gives a negative item, and the selection stays as it was.
    if (const int item = setup::ZoomItemFor(Sett1->ZoomH); item >= 0)
        findChild<QListWidget*>("ListBox1")->setCurrentRow(item);
    const char* deviceRadio = nullptr;
    switch (Sett1->DeviceType) {
    case 1: deviceRadio = "RadioButton14"; break;
    case 2: deviceRadio = "RadioButton15"; break;
    case 3: deviceRadio = "RadioButton16"; break;
    case 0x7F00: deviceRadio = "RadioButton17"; break;
    case 0x7F01: deviceRadio = "RadioButton18"; break;
    }
    // An unknown device type checks nothing new.
    if (deviceRadio) Radio(deviceRadio)->setChecked(true);
    // After the device type, because 0x7F00 has just checked the plain USB radio; for 123 or 234
    // the more exact radio takes its place.
    if (Sett1->MultiUSB == 123) Radio("RadioButton24")->setChecked(true);
    if (Sett1->MultiUSB == 234) Radio("RadioButton25")->setChecked(true);
    // Labels before edits: filling the edits runs ShowAddressPending, which does not test
    // Updating, and after the fourth one all texts agree and "press:" disappears.
    ShowAddress();
    const auto address = static_cast<std::uint32_t>(Sett1->EthAdr);
    Edit("Edit7")->setText(QString::number(address >> 24));
    Edit("Edit8")->setText(QString::number((address >> 16) & 0xFF));
    Edit("Edit9")->setText(QString::number((address >> 8) & 0xFF));
    Edit("Edit10")->setText(QString::number(address & 0xFF));
    // The values FormDeactivate compares with to see whether the level has to be sent.
    IrqlAtActivate = Sett1->IrqLevel;
    OpSysAtActivate = Sett1->OpSys;
    ShowEthernetButton();
    auto* kind = findChild<QComboBox*>("ComboBox1");
    const int index = Sett1->KindControlImage + 1;
    // A kind outside the list is shown as "default", while the setting itself is not changed.
    kind->setCurrentIndex(index >= 0 && index < kind->count() ? index : 0);
    Updating = 0;
}

void TSettings_Computer::FormDeactivate()
{
    if (!Sett1 || Sett1->OpSys != 1)
        return;
    // Either difference is enough: switching to OpSys 1 sends the level even if its number is the
    // same as before.
    if (Sett1->OpSys != OpSysAtActivate || Sett1->IrqLevel != IrqlAtActivate) {
        if (SetIRQL)
            SetIRQL(Sett1->IrqLevel);
        core::ShowHelpPopup(this, " IRQL level of the driver is set to :" + std::to_string(Sett1->IrqLevel));
        // Sent once per change.
        IrqlAtActivate = Sett1->IrqLevel;
        OpSysAtActivate = Sett1->OpSys;
    }
}
