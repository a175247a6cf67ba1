// The main window's menus, buttons, labels and status bars: built once by
// the constructor, each item wired to its command.

#include "app/main_window.h"
#include "app/main_window_internal.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/acquisition_frame.h"
#include "app/image_kinds.h"
#include "camera/camera_search.h"
#include "camera/driver_errors.h"
#include "camera/driver_info_window.h"
#include "camera/driver_journal.h"
#include "camera/filter_wheel.h"
#include "camera/filters.h"
#include "camera/link_control.h"
#include "core/help_contexts_qt.h"
#include "core/image_hold.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "imagefiles/file_info_form.h"
#include "imagefiles/show_fits_form.h"
#include "liveview/control_image_window.h"
#include "setup/installer.h"
#include "timesync/gps_form.h"

namespace {

using main_window_internal::Q;

// The tooltip of a command built without a handler and missing from the
// table below.
constexpr const char* kNotAvailableYet = "Not available yet";

// "view  Control Image" / "Control Image".
void ShowControlImage()
{
    // The form pointer is read at each click, so while it is null the command does nothing.
    // showNormal also brings back a minimized window.
    if (Form_Image)
        Form_Image->showNormal();
}

} // namespace

// ---- menus and controls ---------------------------------------------------------

QAction* TForm_CCD_control::AddAction(QMenu* menu, const char* name, const char* caption,
                                      std::function<void()> handler)
{
    // The window, not the menu, is the action's parent: QMenu::addAction does not take ownership
    // of an action passed to it. The action therefore lives as long as the window, whatever
    // happens to the menu.
    auto* action = new QAction(Q(caption), this);
    action->setObjectName(name);
    menu->addAction(action);
    if (handler) {
        // triggered carries a checked flag, which the lambda drops. A handler of a checkable item,
        // such as a COM port, must know its value from its own capture.
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    } else {
        // Its window comes with a later part of the program: the item stays
        // in its place, disabled, and says why.
        action->setEnabled(false);
        // The tooltip appears beside the item because AddMenu turns tooltips on for its menus. The
        // status tip goes to the window's status bar while the item is highlighted.
        action->setToolTip(Q(kNotAvailableYet));
        action->setStatusTip(Q(kNotAvailableYet));
    }
    // Names must be unique across the menus and popups: a second action with the same name would
    // replace the first in this map. BuildMenus later looks up the help items here, so an item
    // must be added before its lookup.
    actions_[name] = action;
    return action;
}

// Wraps a member function of the window in a lambda and passes it to the std::function overload,
// which does the building. A method address lands here, while a lambda goes straight to the other
// overload.
QAction* TForm_CCD_control::AddAction(QMenu* menu, const char* name, const char* caption,
                                      void (TForm_CCD_control::*handler)())
{
    // A plain nullptr picks this overload: it must give the disabled item,
    // not a handler that calls through a null member pointer.
    if (!handler)
        return AddAction(menu, name, caption, std::function<void()>());
    // The lambda cannot convert to a member pointer, so this call picks the std::function overload
    // and does not recurse. The empty std::function above is spelled out for the same reason: a
    // nullptr would come back to this overload.
    return AddAction(menu, name, caption, [this, handler] { (this->*handler)(); });
}

// A null parent puts the menu on the menu bar, otherwise it becomes a submenu of the parent. The
// filter menus use this twice over: Filter, then CFW-10, then its setup menu.
QMenu* TForm_CCD_control::AddMenu(QMenu* parent, const char* name, const char* caption)
{
    QMenu* menu = parent ? parent->addMenu(Q(caption)) : menuBar()->addMenu(Q(caption));
    menu->setObjectName(name);
    menu->setToolTipsVisible(true);  // a disabled item says why
    // The menu and its action get different object names, for example "File1" and "File1Action",
    // while actions_ keeps the action under the plain "File1". A search by object name and a
    // lookup in the map therefore need different keys.
    menu->menuAction()->setObjectName(QString(name) + "Action");
    actions_[name] = menu->menuAction();
    return menu;
}

// Builds the menus from left to right as they appear on the bar. The lambdas capture this and read
// link_, journal_ and frame_ only when the item is clicked, so wiring an item does not use those
// objects yet. The help contexts come last because they need the finished items.
void TForm_CCD_control::BuildMenus()
{
    QMenu* file = AddMenu(nullptr, "File1", "&File");
    AddAction(file, "Changeinitialdir1", "Change initial dir", &TForm_CCD_control::Button17Click);
    AddAction(file, "Initialdirfromlastimage1", "Initial dir from last image", &TForm_CCD_control::Button18Click);
    file->addSeparator();
    AddAction(file, "DisableScreensaver1", "Disable Screensaver", &TForm_CCD_control::DisableScreensaver1Click);
    AddAction(file, "EnableScreensaver1", "Enable Screensaver", &TForm_CCD_control::EnableScreensaver1Click);
    file->addSeparator();
    // Installer is tested at the click, not while the menu is built, so an installer created later
    // still works and a null one makes the item do nothing.
    AddAction(file, "CreateShortcutonDesctop1", "Create Shortcut on Desktop", [] {
        if (Installer)
            Installer->CreateDesktopShortcut();
    });
    AddAction(file, "RunSBIGDriverChecker1", "Run SBIG Driver Checker", &TForm_CCD_control::RunSBIGDriverChecker1Click);
    // The item is created and wired but not shown, so it can still be found under its name in
    // actions_.
    AddAction(file, "Hide1", "Hide", &TForm_CCD_control::Hide1Click)->setVisible(false);
    file->addSeparator();
    AddAction(file, "Exit1", "&Exit", &TForm_CCD_control::Exit1Click);

    QMenu* camera = AddMenu(nullptr, "Camera1", "&Camera");
    AddAction(camera, "EstablishLink1", "Establish &Link", [this] { link_->EstablishLink(); });
    AddAction(camera, "Searchcamera1", "Search camera", [this] { SearchCamera(*link_); });
    AddAction(camera, "ReadCCDInfoagain1", "Read CCD Info again", [this] { link_->ReadCCDInfoAgain(); });
    AddAction(camera, "CCDInfo1", "CCD-Info", &TForm_CCD_control::Button7Click);
    AddAction(camera, "DriverInfo1", "Driver Info", [] { ShowDriverInfo(); });
    AddAction(camera, "ShowmanyUSBcameras1", "Show many USB cameras", [this] { ShowUsbChoiceModal(); });
    AddAction(camera, "Openmanycameras1", "Open many cameras", [this] { ShowCameraHandleWindow(); });
    AddAction(camera, "N27", "Multi camera mode", &TForm_CCD_control::N27Click);
    AddAction(camera, "MenuItemSettingsTemperatuer1", "Settings &Temperature",
              &TForm_CCD_control::MenuItemSettingsTemperatuer1Click);
    AddAction(camera, "FileInfo1MenuItem", "File Info", [this] { ShowFileInfoWindow(this, FileInfo1); });
    // The file name is read from the save dialog at each click, so the header window gets the name
    // held at that moment, not the one from startup.
    AddAction(camera, "Fitsfileheader1", "Fits file header",
              [this] { ShowFitsHeaderWindow(this, frame_->SaveDialog.FileName); });
    AddAction(camera, "ControlImage1", "Control Image", [] { ShowControlImage(); });
    AddAction(camera, "TimeStampFile1", "Time Stamp File", &TForm_CCD_control::Button9Click);
    AddAction(camera, "Priority2", "Priority", &TForm_CCD_control::PriorityForm1Click);
    AddAction(camera, "FastFocus1", "Fast Focus", &TForm_CCD_control::FastFocus1Click);

    AddAction(camera, "Settings1", "&Settings", &TForm_CCD_control::Button8Click);
    AddAction(camera, "SettingsInformations1", "Settings &Informations",
              &TForm_CCD_control::SettingsInformations1Click);
    AddAction(camera, "SettingsComputer1", "Settings &Computer", &TForm_CCD_control::SettingsComputer1Click);

    QMenu* time = AddMenu(nullptr, "Time1", "&Time");
    AddAction(time, "ChangeTimeandDate1", "Change Time and Date", &TForm_CCD_control::ChangeTimeandDate1Click);
    AddAction(time, "SettimebySNTPinternetserver1", "Set time by SNTP internet server",
              &TForm_CCD_control::SettimebySNTPinternetserver1Click);
    // Both globals are read at the click, so the form gets the clock and settings objects that
    // exist then. The "Set GPS Time" button makes the same call.
    AddAction(time, "SettimebyGPSreceiver1", "Set time by GPS receiver",
              [] { ShowGPSForm(core::MainTimeDate, Sett1); });

    // Kinds meant for another window are skipped, and the rest keep the order of the list. A kind
    // with a null mainStart still gets its item, but disabled, through the empty handler path of
    // AddAction. Focus Mode is added by hand after them.
    QMenu* image = AddMenu(nullptr, "Image1", "&Image");
    // The image kinds of this window, from the program's one list of them.
    for (const TImageKindStart& kind : ImageKinds())
        if (kind.window == ImageKindWindow::Main)
            AddAction(image, kind.control, kind.caption, kind.mainStart);
    AddAction(image, "FocusMode1", "Focus Mode", &TForm_CCD_control::FocusMode1Click);

    QMenu* filter = AddMenu(nullptr, "Filter1", "Fi&lter");
    BuildFilterMenu(filter);

    QMenu* test = AddMenu(nullptr, "Test1", "Test");
    AddAction(test, "OpenDriver1", "Open Driver", [this] { journal_->OpenDriver(); });
    AddAction(test, "OpenDevice1", "Open Device", [this] { journal_->OpenDevice(); });
    // This name differs by one letter from "EstablishLink1" in the Camera menu and must stay
    // different. With equal names this later item would take over the entry in actions_, and help
    // context 1021 would go to the test command.
    AddAction(test, "EsteblishLink1", "Establish Link", [this] { journal_->EsteblishLink(); });
    AddAction(test, "ShutdownTempregulation1", "Shut down Temp. regulation",
              [this] { journal_->ShutdownTempRegulation(); });
    AddAction(test, "CloseDevice1", "Close Device", [this] { journal_->CloseDevice(); });
    AddAction(test, "CloseDriver1", "Close Driver", [this] { journal_->CloseDriver(); });
    // The number passed to PulseRelay selects the direction: 0 is X+, 1 is X-, 2 is Y+ and 3 is
    // Y-. The captions and numbers must be changed together.
    AddAction(test, "X1", " X + ", [this] { link_->PulseRelay(0); });
    AddAction(test, "X2", " X -", [this] { link_->PulseRelay(1); });
    AddAction(test, "Y1", "Y +", [this] { link_->PulseRelay(2); });
    AddAction(test, "Y2", "Y -", [this] { link_->PulseRelay(3); });
    AddAction(test, "N21", "Show Trace Timers List", &TForm_CCD_control::N21Click);

    // The Test menu is passed along too, after its own items are in place, so whatever the guiding
    // code appends to it stands below them.
    BuildGuidingMenu(AddMenu(nullptr, "Guiding1", "Guiding"), test);

    QMenu* interpreter = AddMenu(nullptr, "Interpreter1", "I&nterpreter");
    AddAction(interpreter, "Commandfileinterpreter1", "Command file interpreter", &TForm_CCD_control::Button33Click);
    AddAction(interpreter, "N18", "Event Form", &TForm_CCD_control::N18Click);

    QMenu* help = AddMenu(nullptr, "Help1", "&Help");
    AddAction(help, "Help2", "Help", &TForm_CCD_control::Help2Click);
    AddAction(help, "HelpTarveloScript1", "Help, TarveloScript", &TForm_CCD_control::HelpTarveloScript1Click);
    AddAction(help, "About1", "About", &TForm_CCD_control::Button26Click);
    // F1 asks the highlighted menu item or the focused control for its help.
    for (auto [name, context] : {std::pair{"Help2", 1}, {"EstablishLink1", 1021}, {"Settings1", 1022},
                                 {"MenuItemSettingsTemperatuer1", 1023}, {"SettingsInformations1", 1024},
                                 {"SettingsComputer1", 1025}})
        core::SetHelpContext(actions_.at(name), context);
    // The window is the filter's parent, so the filter is deleted with it, and Qt drops a deleted
    // object from the application's list of filters by itself.
    auto* f1 = new core::HelpKeyFilter(this);
    f1->setObjectName("HelpKeyFilter");
    // Installed on the application, the filter sees events before the widget they are meant for. A
    // filter on this window alone would miss keys sent to a focused child or an open menu.
    qApp->installEventFilter(f1);
}

// Creates one submenu per wheel kind, spreads the filter items over them, then adds the setup
// commands of each wheel below its filters. The loop over the items has to run before those
// commands to give that order.
void TForm_CCD_control::BuildFilterMenu(QMenu* filter)
{
    // The three arrays run in parallel, and menus is filled by position but read later by
    // int(WheelKind). The kinds must therefore be listed in the numeric order of the enum: the CFW
    // menu is stored at index 2, so int(WheelKind::CFW) has to be 2. A new kind needs an entry in
    // each array and a larger size and loop bound.
    QMenu* menus[7] = {};
    const char* captions[7] = {"St237/ST255 Vane", "ST237/ST255 Intern Filter Wheel", "CFW 8 / CFW 6A",
                               "CFW L",            "CFW 402",                        "CFW-10",
                               "Manual"};
    const WheelKind kinds[7] = {WheelKind::Vane,   WheelKind::Intern, WheelKind::CFW,   WheelKind::CFWL,
                                WheelKind::CFW402, WheelKind::CFW10,  WheelKind::Manual};
    for (int i = 0; i < 7; ++i)
        menus[i] = AddMenu(filter, WheelMenuName(kinds[i]), captions[i]);

    for (const FilterItem& item : FilterItems()) {
        // The lambda keeps its own copy of the name, but for the caption it copies only the
        // pointer. The caption text in the filter table must therefore stay alive as long as the
        // menu.
        const std::string name = item.name;
        // A filter moved while an image is taken would put another filter
        // in the light for part of it, and its header would name the new one.
        QAction* action = AddAction(menus[int(item.kind)], item.name, item.caption, [this, name, caption = item.caption] {
            // A true result means the command was refused, and then SelectItem is not called and
            // the wheel stays where it is.
            if (!core::RefusedDuringImage(caption)) wheels_->SelectItem(name);
        });
        // This item is wired and registered like the others and only hidden, so code that looks it
        // up by name can show it.
        if (name == "User21")
            action->setVisible(false);
    }

    QMenu* cfw = menus[int(WheelKind::CFW)];
    AddAction(cfw, "Setup2", "Setup", [this] { wheels_->SetupNames(WheelKind::CFW); });
    AddAction(cfw, "ChangeCaption1", "Fill in a Caption", [this] { wheels_->FillInCaption(WheelKind::CFW); });
    AddAction(cfw, "NoCFWweelattached1", "No CFW wheel attached",
              [this] { wheels_->NoWheelAttached(WheelKind::CFW); });

    QMenu* cfwl = menus[int(WheelKind::CFWL)];
    AddAction(cfwl, "Setup1", "Setup", [this] { wheels_->SetupNames(WheelKind::CFWL); });
    AddAction(cfwl, "Fillinacaption2", "Fill in a caption", [this] { wheels_->FillInCaption(WheelKind::CFWL); });
    AddAction(cfwl, "NoCFWLattached1", "No CFW L attached", [this] { wheels_->NoWheelAttached(WheelKind::CFWL); });

    QMenu* cfw10 = menus[int(WheelKind::CFW10)];
    QMenu* setup10 = AddMenu(cfw10, "SetupCFW101", "Setup_CFW-10");
    AddAction(setup10, "Setup4", "Setup Captions", [this] { wheels_->SetupNames(WheelKind::CFW10); });
    // Control mode 1 is the camera and mode 2 is RS232. The check marks below set the starting
    // state, camera control. The two items are in no QActionGroup, so Qt alone does not clear one
    // mark when the other is set.
    auto* controlled = AddAction(setup10, "Controlledbycamera1", "Controlled by camera",
                                 [this] { wheels_->SetCFW10Control(1); });
    auto* rs232 = AddAction(setup10, "RS232basedcontrol1", "RS232 based control",
                            [this] { wheels_->SetCFW10Control(2); });
    controlled->setCheckable(true);
    controlled->setChecked(true);
    rs232->setCheckable(true);
    AddAction(setup10, "OpenRS232basedCFW101", "Open RS232 based CFW-10", [this] { wheels_->OpenRS232CFW10(); });
    AddAction(setup10, "CloseRS232basedCFW101", "Close RS232 based CFW-10", [this] { wheels_->CloseRS232CFW10(); });
    QMenu* ports = AddMenu(setup10, "SelectComPort1", "Select Com Port");
    // The digit before the final 1 is the port: "COM41" belongs to COM 4. Lookups by name are
    // case-sensitive, so the different spelling of "Com11" matters.
    const char* portNames[4] = {"Com11", "COM21", "COM31", "COM41"};
    const char* portCaptions[4] = {"COM 1", "COM 2", "COM 3", "COM 4"};
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value, so each item keeps its own port. SetCFW10ComPort counts
        // from 1: the fourth item has i = 3 and passes 4. COM 1 starts out checked.
        auto* port = AddAction(ports, portNames[i], portCaptions[i], [this, i] { wheels_->SetCFW10ComPort(i + 1); });
        port->setCheckable(true);
        port->setChecked(i == 0);
    }
    AddAction(cfw10, "FillinaCaption3", "Fill in a Caption", [this] { wheels_->FillInCaption(WheelKind::CFW10); });
    AddAction(cfw10, "NoCFW10attached1", "No CFW-10 attached", [this] { wheels_->NoWheelAttached(WheelKind::CFW10); });

    QMenu* manual = menus[int(WheelKind::Manual)];
    AddAction(manual, "FillinaCaption1", "Fill in a Caption", [this] { wheels_->FillInCaption(WheelKind::Manual); });
    AddAction(manual, "Setup3", "Setup", [this] { wheels_->SetupNames(WheelKind::Manual); });

    // This item goes into the Filter menu itself, below the seven wheel submenus, because it
    // belongs to no single wheel.
    AddAction(filter, "InitFilterWeel1", "Init Filter Wheel", [this] { wheels_->InitFilterWeel(); });
}

// The button counterpart of AddAction: an empty handler gives a disabled button with a tooltip.
// buttonArea_ becomes the parent, so it must exist before the first call. The caller places the
// button in the grid.
QPushButton* TForm_CCD_control::AddButton(const char* name, const char* caption, std::function<void()> handler)
{
    auto* button = new QPushButton(Q(caption), buttonArea_);
    button->setObjectName(name);
    // Only an empty std::function counts as no handler. Button21 and Button22 pass a lambda with
    // an empty body, which is a valid handler, so they stay enabled and a click simply does
    // nothing.
    if (handler) {
        connect(button, &QPushButton::clicked, this, [handler] { handler(); });
    } else {
        button->setEnabled(false);  // its window comes with a later part of the program
        button->setToolTip(Q(kNotAvailableYet));
    }
    // The buttons are stored in the order of creation. The list only refers to them, since
    // buttonArea_ owns them.
    buttons_.push_back(button);
    return button;
}

QLabel* TForm_CCD_control::AddLabel(const char* name, const char* text)
{
    auto* label = new QLabel(Q(text), buttonArea_);
    label->setObjectName(name);
    // A label normally lets its parent's background show through. With this set it paints its own,
    // so a background colour given to its palette becomes visible.
    label->setAutoFillBackground(true);
    // A long text (a folder, the last error) wraps in its cell instead of
    // widening the window past the screen.
    label->setWordWrap(true);
    return label;
}

// Builds the central widget from top to bottom: the grid of buttons and labels, a stretch, the
// filter status bar and the row of names under it. The window's own status bar comes last. Buttons
// and labels are created before the lines that look them up by name or by index.
void TForm_CCD_control::BuildControls()
{
    // The window is the parent from the start, so the findChild calls further down already reach
    // the buttons and labels, although setCentralWidget runs much later.
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    buttonArea_ = new QWidget(central);
    auto* grid = new QGridLayout(buttonArea_);
    layout->addWidget(buttonArea_);

    // A braced list is evaluated from left to right, so creation order, the order in buttons_ and
    // the order in the grid agree. Inserting a button moves the later ones one cell on. The 57
    // entries fill rows 0 to 10 and the first two cells of row 11.
    std::vector<QWidget*> items = {
        AddButton("EstablishLink_Button3", "Establish Link", [this] { link_->EstablishLink(); }),
        AddButton("Button39", "Search camera", [this] { SearchCamera(*link_); }),
        AddButton("Button7", "view CCD Info", [this] { Button7Click(); }),
        AddButton("Button1", " view Driver Info", [] { ShowDriverInfo(); }),
        AddButton("Button6", "Take drift scan Image", [this] { TakeZivorOrodImage_Button6Click(); }),
        AddButton("Button9", "evaluate Time Stamp file", [this] { Button9Click(); }),
        AddButton("ButtonStandardImage", "Take Standard image", [this] { TakeStandardImage1Click(); }),
        AddButton("Button49", "Take fast scan image ", [this] { Button49Click(); }),
        AddButton("Button16", "Stop Standard image", [this] { Button16Click(); }),
        AddButton("Button29", "Cancel", [this] { Button29Click(); }),
        AddButton("Button25", "view  Control Image", [] { ShowControlImage(); }),
        AddButton("Button41", "Esc", [this] { Button41Click(); }),
        AddButton("Button33", "view Command file Interpreter", [this] { Button33Click(); }),
        AddButton("Button45", "test", [this] { Button45Click(); }),
        AddButton("Button13", "Open Shutter", [this] { link_->OpenShutter(); }),
        AddButton("Button12", "Close Shutter", [this] { link_->CloseShutter(); }),
        AddButton("Button4", "reinitialize shutter", [this] { link_->ReinitializeShutter(); }),
        AddButton("Button30", "Get IRQL", [this] { link_->ShowIRQL(); }),
        AddButton("Button31", "Set IRQL", [this] { link_->AskAndSetIRQL(); }),
        AddButton("Button8", "Settings", [this] { Button8Click(); }),
        AddButton("ButtonTemperature", "Settings Temperature", [this] { MenuItemSettingsTemperatuer1Click(); }),
        AddButton("ButtonTimeDate", "Change Time and Date", [this] { ChangeTimeandDate1Click(); }),
        AddButton("ButtonSettingsInformations", "Settings Informations", [this] { SettingsInformations1Click(); }),
        AddButton("ButtonSettingsComputer", "Settings Computer", [this] { SettingsComputer1Click(); }),
        AddButton("Button46", "Set time by SNTP", [this] { Button46Click(); }),
        AddButton("Button48", "Set GPS Time", [] { ShowGPSForm(core::MainTimeDate, Sett1); }),
        AddButton("Button24", "view    File Info", [this] { ShowFileInfoWindow(this, FileInfo1); }),
        AddButton("Button32", "Fits File Header",
                  [this] { ShowFitsHeaderWindow(this, frame_->SaveDialog.FileName); }),
        AddButton("Button17", "Change initial dir", [this] { Button17Click(); }),
        AddButton("Button18", "Initial dir from last image", [this] { Button18Click(); }),
        AddButton("Button47", "Focus Mode", [this] { FocusMode1Click(); }),
        AddButton("Button27", "Disable Screensaver", [this] { DisableScreensaver1Click(); }),
        AddButton("Button28", "Enable Screensaver", [this] { EnableScreensaver1Click(); }),
        AddButton("Button40", "Alarm is off", [this] { Button40Click(); }),
        AddButton("Button23", "Help", [this] { Help2Click(); }),
        AddButton("Button26", "About", [this] { Button26Click(); }),
        AddButton("Button10", "Hide", [this] { Hide1Click(); }),
        // The hidden test mode's controls.
        AddButton("Button14", "test - Info", [this] { link_->TestInfo(); }),
        AddButton("Button15", "Start Exposure (test)", [this] { link_->StartExposureTest(); }),
        AddButton("ButtonEndExposureTest", "End Exposure (test)", [this] { link_->EndExposureTest(); }),
        AddButton("Button19", "test timezone", [this] { Button19Click(); }),
        // Two test buttons that do nothing.
        AddButton("Button21", "", [] {}),
        AddButton("Button22", "", [] {}),
        AddButton("Button2", "Fan off", [this] { link_->FanOff(); }),
        AddButton("Button3", "Fan on", [this] { link_->FanOn(); }),
        AddButton("ButtonShowAllErrorStrings", "Show all error strings", [] { ShowAllDriverErrorStrings(); }),
        AddButton("ButtonGetErrorString", "Get Error String", [] { ShowDriverErrorStringOfInput(); }),
        AddButton("Button34", "Enable FIFO", [this] { link_->EnableFifo(); }),
        AddButton("Button35", "Show FIFO status", [this] { link_->ShowFifoStatus(); }),
        AddButton("Button36", "Disable FIFO", [this] { link_->DisableFifo(); }),
        AddButton("Button42", "Enable Journal", [this] { journal_->EnableJournal(); }),
        AddButton("Button43", "Disable Journal", [this] { journal_->DisableJournal(); }),
        AddButton("Button44", "Start Journal.exe", [this] { journal_->StartJournalViewer(); }),
        AddButton("Button50", "enable TDI", [this] { link_->EnableTdi(); }),
        AddButton("Button51", "disable TDI", [this] { link_->DisableTdi(); }),
        AddButton("Button52", "Get driver Control Settings", [this] { link_->ShowDriverControlSettings(); }),
        AddButton("Button53", "TDI status", [this] { link_->ShowTdiStatus(); }),
    };
    const int columns = 5;
    // The grid is filled row by row: item 7 goes to row 7 / 5 = 1 and column 7 % 5 = 2.
    for (std::size_t i = 0; i < items.size(); ++i)
        grid->addWidget(items[i], int(i) / columns, int(i) % columns);

    // The first row below the buttons: 57 / 5 + 1 = 12. With a button count that divides evenly by
    // 5, the formula leaves one empty row between buttons and labels.
    int row = int(items.size()) / columns + 1;
    const std::vector<QLabel*> labels = {
        AddLabel("Label2", "Shutter is closed"),
        AddLabel("LabelFan", "Fan is on"),
        AddLabel("LabelFanWarning", "!!!"),
        // "Path to save images:" stands before the folder it names.
        AddLabel("Label8", "Path to save images:"),
        AddLabel("Label7", ""),
        AddLabel("Label5", ""),
        AddLabel("Label9", ""),
        AddLabel("Label10", ""),
        AddLabel("Label11", ""),
        AddLabel("Label12", "Wait a moment "),
        AddLabel("Label13", "Command File Interpreter active, disable before manual input"),
        AddLabel("Label14", ""),
        AddLabel("Label22", "--"),
        AddLabel("Label24", ""),
        AddLabel("LabelProgress", ""),
        AddLabel("Label3", "-"),
        AddLabel("Label4", ""),
        AddLabel("Label23", "Guiding "),
        AddLabel("LabelFifo", ""),
    };
    // Label8 has index 3 and Label7 index 4, so they share row 12 in columns 3 and 4, with the
    // folder right beside its heading. One more label in front of them would push the folder to
    // the start of the next row.
    for (std::size_t i = 0; i < labels.size(); ++i)
        grid->addWidget(labels[i], row + int(i) / columns, int(i) % columns);
    // The 19 labels take rows 12 to 15, so this gives 12 + 19 / 5 + 1 = 16, the row for the
    // interpreter box and the large exposure label.
    row += int(labels.size()) / columns + 1;
    // " Standard image is in progress ", large, is wider than a column: it
    // stands beside "disable Interpreter" across the rest of that row, so it
    // never widens a column and moves the buttons when it shows.
    grid->removeWidget(labels[15]);
    // Label3 leaves its cell in row 15, column 0, and now spans columns 1 to 4 of row 16. Column 0
    // of that row stays free for the check box.
    grid->addWidget(labels[15], row, 1, 1, columns - 1);
    // The labels are addressed by their position in the list above: 1 and 2 are the fan labels, 3
    // is Label8, 15 is Label3 and 16 is Label4. A label inserted before one of them shifts the
    // indexes used here and below.
    labels[1]->setVisible(false);  // the fan label shows once the fan was switched
    labels[2]->setVisible(false);
    labels[2]->setStyleSheet("color: red");
    // The standard exposure's countdown, large and red.
    labels[15]->setStyleSheet("color: red; font-size: 20pt");
    labels[16]->setVisible(false);
    // The standard exposure's buttons show and hide in the middle of the
    // grid: they keep their room, so the other controls never move.
    for (const char* name : {"Button16", "Button29"})
        if (auto* button = findChild<QPushButton*>(name)) {
            // sizePolicy() returns a copy, so the changed policy has to be set back on the button.
            // This happens before the button is hidden, so its cell keeps its size from the start.
            QSizePolicy policy = button->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            button->setSizePolicy(policy);
            button->setVisible(false);
        }
    CheckBoxDisableInterpreter = new QCheckBox("disable Interpreter", buttonArea_);
    CheckBoxDisableInterpreter->setObjectName("CheckBox1");
    // The box takes column 0 of row 16, the cell left free beside the exposure label.
    grid->addWidget(CheckBoxDisableInterpreter, row, 0);
    // clicked is emitted for a user's click but not for setChecked, so code can change the box
    // without switching the interpreter. The new state is already set when the signal arrives, and
    // CheckBox1Click reads it from the box.
    connect(CheckBoxDisableInterpreter, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    // The result of findChild is used without a test, so the label must have been created above
    // under exactly this object name. The same holds for the button lookups that follow.
    findChild<QLabel*>("Label14")->setVisible(false);  // the wait label shows while a wait is armed
    findChild<QPushButton*>("Button10")->setVisible(false);  // "Hide" is never shown
    // The two test buttons have no caption and do nothing: never shown.
    for (const char* name : {"Button21", "Button22"})
        findChild<QPushButton*>(name)->setVisible(false);
    core::SetHelpContext(findChild<QPushButton*>("Button3"), 1530);  // "Fan on"
    // QLabel has no double-click signal, so the window watches the label's events through its own
    // eventFilter.
    labels[3]->installEventFilter(this);                   // Label8's double click
    // It finds Label5 by name, so it can run only after the labels have been created.
    BuildLabel5Popup();

    // The names of the filter status bar's panels, under the bar.
    auto* names = new QWidget(central);
    names->setObjectName("FilterPanelNames");
    auto* namesLayout = new QHBoxLayout(names);
    // Without margins the first name starts at the left edge of its row, which keeps the names
    // close to the panels above them.
    namesLayout->setContentsMargins(0, 0, 0, 0);
    const char* nameTexts[] = {"", "Intern", "CFW", "Manual", "FileInfo", "CFW_L", ""};
    // The same widths serve the name labels here and the panels of StatusBar2 below, which keeps
    // each name under its panel: index 2 is 90 wide in both rows. Both arrays need seven entries,
    // the bound of the two loops.
    const int widths2[] = {60, 90, 90, 90, 90, 90, 70};
    for (int i = 0; i < 7; ++i) {
        QLabel* label = (i == 1) ? new QLabel(nameTexts[i], names) : new QLabel(nameTexts[i], names);
        if (i == 1)
            label->setObjectName("LabelIntern");
        label->setAutoFillBackground(true);
        label->setFixedWidth(widths2[i]);
        namesLayout->addWidget(label);
    }
    // The stretch takes up the spare width, so the labels stay together on the left when the
    // window grows.
    namesLayout->addStretch();

    // This bar is an ordinary widget inside the central layout, not the window's status bar. It
    // needs no size grip, since it does not sit in the window's corner.
    StatusBar2 = new QStatusBar(central);
    StatusBar2->setObjectName("StatusBar2");
    StatusBar2->setSizeGripEnabled(false);
    for (int i = 0; i < 7; ++i) {
        auto* panel = new QLabel(StatusBar2);
        panel->setObjectName(QString("StatusBar2Panel%1").arg(i));
        panel->setFixedWidth(widths2[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar2->addWidget(panel);
        // The position in panels2_ is the panel number, so other methods can set a panel by index
        // without searching for its object name.
        panels2_.push_back(panel);
    }
    panels2_[0]->setText("  Filter:");
    // The stretch takes the spare height, which keeps the grid compact and the filter bar with its
    // names at the bottom.
    layout->addStretch();
    layout->addWidget(StatusBar2);
    layout->addWidget(names);
    setCentralWidget(central);

    // This one becomes the window's real status bar, so status tips of menu items appear in it.
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    const int widths1[] = {130, 260, 150, 120};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setObjectName(QString("StatusBar1Panel%1").arg(i));
        // A minimum instead of a fixed width lets a panel grow with a longer text, unlike the
        // panels of StatusBar2.
        panel->setMinimumWidth(widths1[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(panel);
        panels1_.push_back(panel);
    }
    // Why the imaging priority was refused (the image ran at normal priority).
    priorityPanel_ = new QLabel(StatusBar1);
    priorityPanel_->setObjectName("StatusBar1Priority");
    // A temporary message, such as a status tip, covers the normal panels but not a permanent
    // widget, so the reason stays readable. The label is not part of panels1_, whose indexes stay
    // 0 to 3.
    StatusBar1->addPermanentWidget(priorityPanel_);
    // The starting texts describe the state before a driver or camera has been found.
    panels1_[0]->setText("Driver not found");
    panels1_[1]->setText("Camera not found");
    setStatusBar(StatusBar1);
}

// Gives Label5 a context menu of its own with Help and Clear. The two items go through AddAction
// as well, so they are registered in actions_ and their names must not clash with those of the
// menu bar.
void TForm_CCD_control::BuildLabel5Popup()
{
    auto* label = findChild<QLabel*>("Label5");
    // The menu is built once, belongs to the window and is reused for each right click.
    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenu1");
    AddAction(popup, "Help3", "Help", &TForm_CCD_control::Help3Click);
    AddAction(popup, "Clear1", "Clear", &TForm_CCD_control::Clear1Click);
    // Under this policy Qt emits customContextMenuRequested on a right click. With the default
    // policy the signal would not come and the popup would never open.
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    // The signal gives the point in the label's own coordinates, while popup() expects a screen
    // position, hence mapToGlobal. popup() returns at once, and the chosen item runs through its
    // own connection.
    connect(label, &QWidget::customContextMenuRequested, this,
            [label, popup](const QPoint& at) { popup->popup(label->mapToGlobal(at)); });
}
