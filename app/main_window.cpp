#include "app/main_window.h"
#include "platform/paths.h"

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QGridLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <ctime>

#include "app/about_form.h"
#include "app/acquisition_display.h"
#include "app/image_file_names.h"
#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/image_run.h"
#include "app/esc_watcher.h"
#include "app/first_start.h"
#include "app/multi_camera_window.h"
#include "core/help_contexts_qt.h"
#include "setup/change_dir_form.h"
#include "setup/installer.h"
#include "setup/settings_computer_form.h"
#include "app/priority.h"
#include "app/priority_form.h"
#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"
#include "app/standard_image.h"
#include "app/fast_scan_image.h"
#include "app/fast_focus_image.h"
#include "app/speckle_image.h"
#include "app/sub_array_image.h"
#include "app/sub_frame_image.h"
#include "app/guide_menu.h"
#include "liveview/guide_param_form.h"
#include "app/sntp_image_link.h"
#include "camera/camera_search.h"
#include "core/automation_clients.h"
#include "camera/camera_setting_info.h"
#include "camera/ccd_info.h"
#include "camera/ccd_info_window.h"
#include "camera/cooler_window.h"
#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "camera/driver_info_window.h"
#include "camera/driver_journal.h"
#include "camera/filter_wheel.h"
#include "camera/filters.h"
#include "camera/link_control.h"
#include "camera/temperature.h"
#include "camera/usb_choice_window.h"
#include "core/change_time_date_form.h"
#include "core/command_line.h"
#include "core/help_window.h"
#include "core/popup_window.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "timesync/sntp_form.h"
#include "core/script_host.h"
#include "app/script_waits.h"
#include "script/events_window.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/shared_ini_file.h"
#include "core/string_list.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_info.h"
#include "imagefiles/file_info_form.h"
#include "imagefiles/show_fits_form.h"
#include "liveview/control_image_window.h"
#include "liveview/fast_focus_form.h"
#include "liveview/view_line.h"
#include "platform/shell.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "platform/screen_saver_qt.h"
#include "setup/settings_form.h"
#include "setup/settings_informations_form.h"
#include "setup/settings_model.h"
#include "timesync/gps_form.h"

TForm_CCD_control* Form_CCD_control = nullptr;

namespace {

QString Q(const std::string& text) { return QString::fromLatin1(text.data(), int(text.size())); }
std::string S(const QString& text) { return text.toLatin1().toStdString(); }

// The timers of the window: name and interval in ms (all start disabled).
struct TimerDef {
    const char* name;
    int interval;
};
constexpr TimerDef kTimers[] = {
    {"Timer1", 2500}, {"Timer2", 1100}, {"Timer3", 1000},  {"Timer4", 110},  {"Timer5", 1000},
    {"Timer6", 5000}, {"Timer7", 10000}, {"Timer8", 1000}, {"Timer9", 20000}, {"Timer10", 4000},
};

// The controls only the hidden test mode shows.
constexpr const char* kHiddenControls[] = {
    "Button14", "Button15", "ButtonEndExposureTest", "Button19", "Button21", "Button22", "Button2", "Button3",
    "ButtonShowAllErrorStrings", "ButtonGetErrorString", "Button34", "Button35", "Button36", "Button42", "Button43",
    "Button44", "Button50", "Button51", "Button52", "Button53", "Label24",
};
constexpr const char* kHiddenMenus[] = {"Openmanycameras1", "Test1", "Guiding1"};

constexpr const char* kTimer1Trace = "TForm_CCD_control::Timer1Timer(TObject *Sender)";
constexpr const char* kTimer2Trace = "TForm_CCD_control::Timer2Timer(TObject *Sender)";

// The tooltip of a command built without a handler and missing from the
// table below.
constexpr const char* kNotAvailableYet = "Not available yet";

constexpr const char* kTimer9Trace = "TForm_CCD_control::Timer9Timer(TObject *Sender)";
constexpr const char* kLabel5Help =
    " This label shows the last error, you may press Clear to clear the label ";

constexpr const char* kHelpIndexTopic = "help\\tarvl1.chm::/index.htm";
constexpr const char* kHelpScriptTopic = "help\\script.chm::/TarveloScript.htm";

// "view  Control Image" / "Control Image".
void ShowControlImage()
{
    if (Form_Image)
        Form_Image->showNormal();
}

std::string ClockTime()
{
    return core::MainTimeDate ? core::MainTimeDate->GetTimeStringHundredths() : "";
}

} // namespace

// ---- construction -------------------------------------------------------------

TForm_CCD_control::TForm_CCD_control(QWidget* parent) : QMainWindow(parent)
{
    setObjectName("Form_CCD_control");
    setWindowTitle("Tarvelo");
    Form_CCD_control = this;

    link_ = std::make_unique<TCameraLink>(*this);
    link_->CameraModelName = [](unsigned type) { return CameraModelName(type); };
    wheels_ = std::make_unique<TFilterWheelControl>(*this);
    journal_ = std::make_unique<TDriverJournal>(*this, *link_);
    screenSaver_ = platform::InstalledScreenSaver();
    if (!screenSaver_) {
        ownScreenSaver_ = std::make_unique<platform::DBusScreenSaver>();
        screenSaver_ = ownScreenSaver_.get();
    }

    BuildTimers();
    BuildMenus();
    BuildControls();
    resize(900, 600);

    FormCreate();
}

TForm_CCD_control::~TForm_CCD_control()
{
    FormDestroy();
    if (Form_CCD_control == this)
        Form_CCD_control = nullptr;
}

void TForm_CCD_control::BuildTimers()
{
    for (const TimerDef& def : kTimers) {
        auto* timer = new QTimer(this);
        timer->setObjectName(def.name);
        timer->setInterval(def.interval);
        timers_[def.name] = timer;
    }
    connect(timers_["Timer1"], &QTimer::timeout, this, &TForm_CCD_control::Timer1Timer);
    connect(timers_["Timer2"], &QTimer::timeout, this, &TForm_CCD_control::Timer2Timer);
    connect(timers_["Timer7"], &QTimer::timeout, this, [this] { wheels_->Timer7Timer(); });
    connect(timers_["Timer4"], &QTimer::timeout, this, &TForm_CCD_control::Timer4Timer);
    connect(timers_["Timer8"], &QTimer::timeout, this, &TForm_CCD_control::Timer8Timer);
    connect(timers_["Timer9"], &QTimer::timeout, this, &TForm_CCD_control::Timer9Timer);
    waits_ = std::make_unique<TScriptWaits>(*timers_["Timer3"], *timers_["Timer5"], *timers_["Timer6"],
                                            [this](const std::string& text, bool visible) {
                                                SetLabelText("Label14", text);
                                                SetControlVisible("Label14", visible);
                                            });
}

QAction* TForm_CCD_control::AddAction(QMenu* menu, const char* name, const char* caption,
                                      std::function<void()> handler)
{
    auto* action = new QAction(Q(caption), this);
    action->setObjectName(name);
    menu->addAction(action);
    if (handler) {
        connect(action, &QAction::triggered, this, [handler] { handler(); });
    } else {
        // Its window comes with a later part of the program: the item stays
        // in its place, disabled, and says why.
        action->setEnabled(false);
        action->setToolTip(Q(kNotAvailableYet));
        action->setStatusTip(Q(kNotAvailableYet));
    }
    actions_[name] = action;
    return action;
}

QAction* TForm_CCD_control::AddAction(QMenu* menu, const char* name, const char* caption,
                                      void (TForm_CCD_control::*handler)())
{
    // A plain nullptr picks this overload: it must give the disabled item,
    // not a handler that calls through a null member pointer.
    if (!handler)
        return AddAction(menu, name, caption, std::function<void()>());
    return AddAction(menu, name, caption, [this, handler] { (this->*handler)(); });
}

QMenu* TForm_CCD_control::AddMenu(QMenu* parent, const char* name, const char* caption)
{
    QMenu* menu = parent ? parent->addMenu(Q(caption)) : menuBar()->addMenu(Q(caption));
    menu->setObjectName(name);
    menu->setToolTipsVisible(true);  // a disabled item says why
    menu->menuAction()->setObjectName(QString(name) + "Action");
    actions_[name] = menu->menuAction();
    return menu;
}

void TForm_CCD_control::BuildMenus()
{
    QMenu* file = AddMenu(nullptr, "File1", "&File");
    AddAction(file, "Changeinitialdir1", "Change initial dir", &TForm_CCD_control::Button17Click);
    AddAction(file, "Initialdirfromlastimage1", "Initial dir from last image", &TForm_CCD_control::Button18Click);
    file->addSeparator();
    AddAction(file, "DisableScreensaver1", "Disable Screensaver", &TForm_CCD_control::DisableScreensaver1Click);
    AddAction(file, "EnableScreensaver1", "Enable Screensaver", &TForm_CCD_control::EnableScreensaver1Click);
    file->addSeparator();
    AddAction(file, "CreateShortcutonDesctop1", "Create Shortcut on Desktop", [] {
        if (Installer)
            Installer->CreateDesktopShortcut();
    });
    AddAction(file, "RunSBIGDriverChecker1", "Run SBIG Driver Checker", &TForm_CCD_control::RunSBIGDriverChecker1Click);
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
    AddAction(time, "SettimebyGPSreceiver1", "Set time by GPS receiver",
              [] { ShowGPSForm(core::MainTimeDate, Sett1); });

    QMenu* image = AddMenu(nullptr, "Image1", "&Image");
    AddAction(image, "Takedriftscanimage1", "Take &drift scan image", &TForm_CCD_control::TakeZivorOrodImage_Button6Click);
    AddAction(image, "TakepartialTDIimage1", "Take partial TDI image", &TForm_CCD_control::TakepartialTDIimage1Click);
    AddAction(image, "TakeStandardImage1", "Take Standard Image", &TForm_CCD_control::TakeStandardImage1Click);
    AddAction(image, "Standardimagesync1", "Standard image - sync", &TForm_CCD_control::Standardimagesync1Click);
    AddAction(image, "TakeFastScanImage1", "Take Fast Scan Image", &TForm_CCD_control::TakeFastScanImage1Click);
    AddAction(image, "TakeSpeckleImage1", "Take Speckle Image", &TForm_CCD_control::TakeSpeckleImage1Click);
    AddAction(image, "TakeSubArrayImage1", "Take SubArray Image", &TForm_CCD_control::TakeSubArrayImage1Click);
    AddAction(image, "Takesubframeimage1", " Take sub frame image", &TForm_CCD_control::Takesubframeimage1Click);
    AddAction(image, "FocusMode1", "Focus Mode", &TForm_CCD_control::FocusMode1Click);

    QMenu* filter = AddMenu(nullptr, "Filter1", "Fi&lter");
    BuildFilterMenu(filter);

    QMenu* test = AddMenu(nullptr, "Test1", "Test");
    AddAction(test, "OpenDriver1", "Open Driver", [this] { journal_->OpenDriver(); });
    AddAction(test, "OpenDevice1", "Open Device", [this] { journal_->OpenDevice(); });
    AddAction(test, "EsteblishLink1", "Establish Link", [this] { journal_->EsteblishLink(); });
    AddAction(test, "ShutdownTempregulation1", "Shut down Temp. regulation",
              [this] { journal_->ShutdownTempRegulation(); });
    AddAction(test, "CloseDevice1", "Close Device", [this] { journal_->CloseDevice(); });
    AddAction(test, "CloseDriver1", "Close Driver", [this] { journal_->CloseDriver(); });
    AddAction(test, "X1", " X + ", [this] { link_->PulseRelay(0); });
    AddAction(test, "X2", " X -", [this] { link_->PulseRelay(1); });
    AddAction(test, "Y1", "Y +", [this] { link_->PulseRelay(2); });
    AddAction(test, "Y2", "Y -", [this] { link_->PulseRelay(3); });
    AddAction(test, "N21", "Show Trace Timers List", &TForm_CCD_control::N21Click);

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
    auto* f1 = new core::HelpKeyFilter(this);
    f1->setObjectName("HelpKeyFilter");
    qApp->installEventFilter(f1);
}

void TForm_CCD_control::BuildFilterMenu(QMenu* filter)
{
    QMenu* menus[7] = {};
    const char* captions[7] = {"St237/ST255 Vane", "ST237/ST255 Intern Filter Wheel", "CFW 8 / CFW 6A",
                               "CFW L",            "CFW 402",                        "CFW-10",
                               "Manual"};
    const WheelKind kinds[7] = {WheelKind::Vane,   WheelKind::Intern, WheelKind::CFW,   WheelKind::CFWL,
                                WheelKind::CFW402, WheelKind::CFW10,  WheelKind::Manual};
    for (int i = 0; i < 7; ++i)
        menus[i] = AddMenu(filter, WheelMenuName(kinds[i]), captions[i]);

    for (const FilterItem& item : FilterItems()) {
        const std::string name = item.name;
        QAction* action = AddAction(menus[int(item.kind)], item.name, item.caption,
                                    [this, name] { wheels_->SelectItem(name); });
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
    const char* portNames[4] = {"Com11", "COM21", "COM31", "COM41"};
    const char* portCaptions[4] = {"COM 1", "COM 2", "COM 3", "COM 4"};
    for (int i = 0; i < 4; ++i) {
        auto* port = AddAction(ports, portNames[i], portCaptions[i], [this, i] { wheels_->SetCFW10ComPort(i + 1); });
        port->setCheckable(true);
        port->setChecked(i == 0);
    }
    AddAction(cfw10, "FillinaCaption3", "Fill in a Caption", [this] { wheels_->FillInCaption(WheelKind::CFW10); });
    AddAction(cfw10, "NoCFW10attached1", "No CFW-10 attached", [this] { wheels_->NoWheelAttached(WheelKind::CFW10); });

    QMenu* manual = menus[int(WheelKind::Manual)];
    AddAction(manual, "FillinaCaption1", "Fill in a Caption", [this] { wheels_->FillInCaption(WheelKind::Manual); });
    AddAction(manual, "Setup3", "Setup", [this] { wheels_->SetupNames(WheelKind::Manual); });

    AddAction(filter, "InitFilterWeel1", "Init Filter Wheel", [this] { wheels_->InitFilterWeel(); });
}

QPushButton* TForm_CCD_control::AddButton(const char* name, const char* caption, std::function<void()> handler)
{
    auto* button = new QPushButton(Q(caption), buttonArea_);
    button->setObjectName(name);
    if (handler) {
        connect(button, &QPushButton::clicked, this, [handler] { handler(); });
    } else {
        button->setEnabled(false);  // its window comes with a later part of the program
        button->setToolTip(Q(kNotAvailableYet));
    }
    buttons_.push_back(button);
    return button;
}

QLabel* TForm_CCD_control::AddLabel(const char* name, const char* text)
{
    auto* label = new QLabel(Q(text), buttonArea_);
    label->setObjectName(name);
    label->setAutoFillBackground(true);
    // A long text (a folder, the last error) wraps in its cell instead of
    // widening the window past the screen.
    label->setWordWrap(true);
    return label;
}

void TForm_CCD_control::BuildControls()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    buttonArea_ = new QWidget(central);
    auto* grid = new QGridLayout(buttonArea_);
    layout->addWidget(buttonArea_);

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
    for (std::size_t i = 0; i < items.size(); ++i)
        grid->addWidget(items[i], int(i) / columns, int(i) % columns);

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
    };
    for (std::size_t i = 0; i < labels.size(); ++i)
        grid->addWidget(labels[i], row + int(i) / columns, int(i) % columns);
    row += int(labels.size()) / columns + 1;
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
            QSizePolicy policy = button->sizePolicy();
            policy.setRetainSizeWhenHidden(true);
            button->setSizePolicy(policy);
            button->setVisible(false);
        }
    CheckBoxDisableInterpreter = new QCheckBox("disable Interpreter", buttonArea_);
    CheckBoxDisableInterpreter->setObjectName("CheckBox1");
    grid->addWidget(CheckBoxDisableInterpreter, row, 0);
    connect(CheckBoxDisableInterpreter, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
    findChild<QLabel*>("Label14")->setVisible(false);  // the wait label shows while a wait is armed
    findChild<QPushButton*>("Button10")->setVisible(false);  // "Hide" is never shown
    core::SetHelpContext(findChild<QPushButton*>("Button3"), 1530);  // "Fan on"
    labels[3]->installEventFilter(this);                   // Label8's double click
    BuildLabel5Popup();

    // The names of the filter status bar's panels, under the bar.
    auto* names = new QWidget(central);
    names->setObjectName("FilterPanelNames");
    auto* namesLayout = new QHBoxLayout(names);
    namesLayout->setContentsMargins(0, 0, 0, 0);
    const char* nameTexts[] = {"", "Intern", "CFW", "Manual", "FileInfo", "CFW_L", ""};
    const int widths2[] = {60, 90, 90, 90, 90, 90, 70};
    for (int i = 0; i < 7; ++i) {
        QLabel* label = (i == 1) ? new QLabel(nameTexts[i], names) : new QLabel(nameTexts[i], names);
        if (i == 1)
            label->setObjectName("LabelIntern");
        label->setAutoFillBackground(true);
        label->setFixedWidth(widths2[i]);
        namesLayout->addWidget(label);
    }
    namesLayout->addStretch();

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
        panels2_.push_back(panel);
    }
    panels2_[0]->setText("  Filter:");
    layout->addStretch();
    layout->addWidget(StatusBar2);
    layout->addWidget(names);
    setCentralWidget(central);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName("StatusBar1");
    const int widths1[] = {130, 260, 150, 120};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(StatusBar1);
        panel->setObjectName(QString("StatusBar1Panel%1").arg(i));
        panel->setMinimumWidth(widths1[i]);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        StatusBar1->addWidget(panel);
        panels1_.push_back(panel);
    }
    // Why the imaging priority was refused (the image ran at normal priority).
    priorityPanel_ = new QLabel(StatusBar1);
    priorityPanel_->setObjectName("StatusBar1Priority");
    StatusBar1->addPermanentWidget(priorityPanel_);
    panels1_[0]->setText("Driver not found");
    panels1_[1]->setText("Camera not found");
    setStatusBar(StatusBar1);
}

// ---- creation -------------------------------------------------------------------

void TForm_CCD_control::CreateSharedObjects()
{
    core::InterpreterErrors = new core::StringList;
    CreationOrder.push_back("InterpreterErrors");

    FirstStart = IsFirstStart() ? 1 : 0;

    core::MainTimeDate = new core::TimeDate;
    CreationOrder.push_back("MainTimeDate");
    core::MainTimeDate->SetMeasureProgress([this](long double, long double) { ClockMeasureProgress(); });
    // Until the installer exists, the start puts the missing files of the
    // program folder in place itself.
    std::string installFailure;
    if (InstallProgramFolder(core::MainTimeDate->GetFrequencyCPU(), &installFailure) == 0) {
        // The program's own words, then what actually failed and why.
        const std::string text =
            "Error, some files could not be loaded, check the files in the tarvelo directory , unpack "
            "tarvelo.zip again ,  \n tarvl1.chm must be in c:tarvelohelp, the *.ini files must be in "
            "c:tarveloset \n " + installFailure;
        if (!core::InterpreterActive)
            core::ShowMessage(text);
        core::AddInterpreterError(text);
    }
    // The installer builds the program folder's layout and, on a first
    // start, writes the defaults the settings objects below load.
    Installer = new TInstallTarvelo;
    Installer->DeliveredDir = DeliveredFolder();
    if (Installer->Install() == 0) {
        const std::string text =
            "Error, some files could not be loaded, check the files in the tarvelo directory , unpack "
            "tarvelo.zip again ,  \n tarvl1.chm must be in c:tarvelohelp, the *.ini files must be in "
            "c:tarveloset ";
        if (!core::InterpreterActive)
            core::ShowMessage(text);
        core::AddInterpreterError(text);
    }
    TemperatureClass1 = new TTemperatureClass;
    CreationOrder.push_back("TemperatureClass1");
    FileInfo1 = new TFileInfo;
    CreationOrder.push_back("FileInfo1");
    ExtList = new TExtList;
    CreationOrder.push_back("ExtList");
    escBreak_ = std::make_unique<TEscBreak>();
    CreationOrder.push_back("EscBreak");

    core::MainTimeDate->InitFromSystemTimer();

    Sett1 = new TSetting;
    CreationOrder.push_back("Sett1");
    SettFastFocus = new TSetting;
    CreationOrder.push_back("SettFastFocus");
    SettFastSearch = new TSetting;
    CreationOrder.push_back("SettFastSearch");

    core::MainTimeDate->SetDecimals(Sett1->NrOfDigitsSec);

    Priority1 = new TPriority;
    CreationOrder.push_back("Priority1");
    viewLine_ = std::make_unique<TViewLine>();
    CreationOrder.push_back("ViewLine");
    SharedIniFile = new TMyIniFile;
    CreationOrder.push_back("SharedIniFile");
    SharedIniFile->WriteProgramDir("Tarvelo");

    Filters1 = new TFilters;
    CreationOrder.push_back("Filters1");
    wheels_->SetStartupMenuState();
}

void TForm_CCD_control::FirstStartQuestions()
{
    // Linux answers as the 95/98/Me line (no driver interrupt level).
    Installer->DetectWindowsNT();
    Sett1->PortBaseAddress = Installer->WindowsNT ? 0 : 888;
    Sett1->PortBaseAddressNumber = Installer->WindowsNT ? -1 : 2;
    if (platform::CurrentNotifier().Question(" Are you using an USB camera ? ", "Tarvelo",
                                             platform::DialogButtons::YesNo,
                                             platform::DialogKind::Confirmation) == platform::IDYES)
        Sett1->DeviceType = sbig::kDeviceUsb;
}

void TForm_CCD_control::FormCreate()
{
    CreationIncomplete = 1;
    core::TimerTrace = new core::StringList;
    CreationOrder.push_back("TimerTrace");
    move(5, 5);
    ScreenSaverWasActive = ShowScreenSaverState();
    core::SettingsChecked = 0;
    ShutterOpen = 0;

    // "LoadCommandFile" followed by a file name; as the last word it does not count.
    for (int i = 1; i <= core::ParamCount() - 1; ++i)
        if (core::ParamStr(i) == "LoadCommandFile")
            core::InterpreterActive = 1;

    SetControlVisible("Label12", true);

    try {
        CreateSharedObjects();
    } catch (const std::exception&) {
        core::ShowMessage("Errror allocating Memory or loading files in FormCreate in CCD_control");
        std::exit(1);
    }
    InstallCameraSettingInfo();
    // Reading the camera information marks the current image header with the
    // camera type and as not compressed.
    SetCameraTypeHeaderHook([](int cameraType) {
        if (FileInfo1) {
            FileInfo1->SetCameraType(cameraType);
            FileInfo1->SetCompressed(0);
        }
    });
    // The chip's derived values follow every reading of the camera information.
    SetCameraInfoReadHook([] {
        if (Sett1) RecomputeDerivedValues(*Sett1, FileInfo1);
    });

    // The first-start question is asked even while the quiet flag is set.
    if (FirstStart)
        FirstStartQuestions();

    Sett1->LoadFromExeDirFile("set\\MainTempSett.ini");
    SettFastSearch->LoadFromExeDirFile("set\\SearchTempSett.ini");
    SettFastFocus->LoadFromExeDirFile("set\\FocusTempSett.ini");
    // Damaged settings files are named once, after all of them are loaded
    // and before anything is saved over them.
    ReportSettingsLoadProblems({Sett1, SettFastSearch, SettFastFocus});

    SetLabelText("Label7", Sett1->InitialDir);
    core::WriteProgramMessage(" Started: " + core::MainTimeDate->GetDateTimeString());
    SetPanelText(2, 4, Sett1->Filter);

    ShowHiddenMode();
    BuildGuider();
    BuildImageObjects();
    CreationIncomplete = 0;
}

void TForm_CCD_control::ShowHiddenMode()
{
    hiddenMode_ = core::IsCommandLineParam("vaxor") == 1;
    for (const char* name : kHiddenControls)
        SetControlVisible(name, hiddenMode_);
    for (const char* name : kHiddenMenus)
        if (auto it = actions_.find(name); it != actions_.end())
            it->second->setVisible(hiddenMode_);
    if (hiddenMode_)
        core::WriteProgramMessage("    vaxor ");
}

// ---- activation and the start-up timers ----------------------------------------

bool TForm_CCD_control::event(QEvent* e)
{
    if (e->type() == QEvent::WindowActivate)
        FormActivate();
    return QMainWindow::event(e);
}

void TForm_CCD_control::showEvent(QShowEvent* e)
{
    QMainWindow::showEvent(e);
    // A platform without a window manager (offscreen, a bare X server) may
    // never activate the window; being shown counts as the first activation.
    if (!StartupTimerStarted)
        FormActivate();
}

void TForm_CCD_control::FormActivate()
{
    if (!Sett1 || !core::MainTimeDate)
        return;
    SettFastSearch->SetFromTimeDate(*core::MainTimeDate);
    SettFastFocus->SetFromTimeDate(*core::MainTimeDate);
    Sett1->SetFromTimeDate(*core::MainTimeDate);
    SetLabelText("Label7", Sett1->InitialDir);
    SetLabelText("Label2", ShutterOpen ? "Shutter is open" : "Shutter is closed");
    SetControlVisible("Button18", Sett1->CreateNewDir == 0);
    SetControlVisible("Label13", core::InterpreterActive != 0);
    CheckBoxDisableInterpreter->setVisible(core::InterpreterActive != 0);
    // The cooler's status refresh and the clock display run only while
    // their own windows are active.
    if (FormTemperature)
        FormTemperature->Timer1->stop();
    if (Change_Time_Date)
        Change_Time_Date->Timer1->stop();
    if (!StartupTimerStarted) {
        StartupTimerStarted = 1;
        timers_["Timer1"]->start();
    }
}

void TForm_CCD_control::Timer1Timer()
{
    if (CreationIncomplete) {
        core::ShowMessage("error Form is created");
        return;
    }
    timers_["Timer1"]->stop();
    core::AddTimerTrace(kTimer1Trace, ClockTime());
    SetBusyCursor(true);

    if (!StartupDone) {
        SetControlVisible("Label12", true);
        // Loading the clock settings may measure the CPU frequency for
        // seconds: the window goes on painting meanwhile (ClockMeasureProgress)
        // and a close asked for then waits until the measurement is done.
        measuringClock_ = true;
        core::MainTimeDate->LoadSettings(core::SettingsTimeFileName());
        measuringClock_ = false;
        if (closeDeferred_) {
            SetBusyCursor(false);
            close();
            return;
        }
        core::MainTimeDate->SetLineInterval(0.1L);
        SettFastSearch->SetFromTimeDate(*core::MainTimeDate);
        SettFastFocus->SetFromTimeDate(*core::MainTimeDate);
        Sett1->SetFromTimeDate(*core::MainTimeDate);
        Sett1->NextFileName = "";
        // State 1: the FITS header of the current image was not read from a file.
        if (FileInfo1)
            FileInfo1->FitsFileInfo.State = 1;
        else
            core::ShowMessage(" error FileInfo1 or FileInfo1->FitsFileInfo == NULL");
        StartupDone = 1;
    }
    link_->StartupDriverAndLink();

    SetBusyCursor(false);
    if (!StartupScriptDone)
        timers_["Timer2"]->start();
}

void TForm_CCD_control::Timer2Timer()
{
    core::AddTimerTrace(kTimer2Trace, ClockTime());
    timers_["Timer2"]->stop();
    if (CameraFound)
        link_->DisableFifo();
    if (StartupScriptDone)
        return;
    StartupScriptDone = 1;

    std::string commandFile;
    for (int i = 2; i <= core::ParamCount(); ++i)
        if (core::ParamStr(i - 1) == "LoadCommandFile")
            commandFile = core::ParamStr(i);

    if (!commandFile.empty()) {
        core::WriteProgramMessage(" Load command file and start interpreter: " + commandFile);
        SetControlVisible("Label13", true);
        CheckBoxDisableInterpreter->setChecked(false);
        core::InterpreterActive = 1;
        core::InterpreterSingleStep = 0;
        core::ScriptHost& host = core::CurrentScriptHost();
        if (!host.IsPresent())
            core::WriteProgramMessage(" No command interpreter present, command file not run: " + commandFile);
        else
            host.LoadAndRunCommandFile(commandFile);
    }
    core::RaiseScriptEvent("StartProgram");
}

// ---- closing ----------------------------------------------------------------------

bool TForm_CCD_control::FormCloseQuery()
{
    if (!core::AutomationClientsAllowClose())
        return false;
    core::RaiseScriptEvent("EndProgram");
    return true;
}

void TForm_CCD_control::FormClose()
{
    link_->CloseDeviceAndDriver();
}

void TForm_CCD_control::closeEvent(QCloseEvent* e)
{
    if (closed_) {
        e->accept();
        return;
    }
    if (measuringClock_) {
        closeDeferred_ = true;
        e->ignore();
        return;
    }
    // A close while the focus mode reads frames (its turbo loop turns the
    // event loop itself) stops it first: the driver must not close under a
    // read, and the loop would keep the program from ending. The close is
    // asked again once the frame in hand is done.
    if (Form_Image && Form_Image->TurboLoopRunning) {
        core::StopFlag = 1;
        e->ignore();
        QTimer::singleShot(50, this, [this] { close(); });
        return;
    }
    // A close during an image waits until its file is complete (ImageEnded).
    if (ImageInProgress != 0) {
        closeAfterImage_ = true;
        e->ignore();
        return;
    }
    if (!FormCloseQuery()) {
        e->ignore();
        return;
    }
    closed_ = true;
    FormClose();
    for (auto& [name, timer] : timers_)
        timer->stop();
    e->accept();
    // The program ends with its main window, whatever other windows are open.
    // quit() would first ask every window to close, and the windows that
    // only minimise when closed (control image, time stamps, camera
    // information) would cancel it: the loop is left directly instead, and
    // the destruction after it saves and frees in the program's order.
    QCoreApplication::exit(0);
}

void TForm_CCD_control::Exit1Click()
{
    close();
}

void TForm_CCD_control::ClockMeasureProgress()
{
    // Only the start-up's measurement shows the wait label; the user's input
    // is kept until it is done.
    if (!measuringClock_)
        return;
    SetControlVisible("Label12", true);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// ---- images ------------------------------------------------------------------------

void TForm_CCD_control::BuildImageObjects()
{
    frame_ = std::make_unique<TAcquisitionFrame>(*Sett1, *core::MainTimeDate, *FileInfo1, *ExtList);
    frame_->SharedIni = SharedIniFile;
    driftScan_ = std::make_unique<TDriftScan>(*Sett1, *core::MainTimeDate, *FileInfo1, *frame_, TimeStampData);

    frame_->Hooks.SNTPBeforeImage = [this] { driftScan_->SNTPBeforeImage(); };
    frame_->Hooks.SNTPImageOffsetFile = [this](const std::string& name) { driftScan_->SNTPImageOffsetFile(name); };
    frame_->Hooks.RunScriptEvent = [](const std::string& name) { core::RaiseScriptEvent(name); };

    TDriftScan& scan = *driftScan_;
    scan.Guider = guideDrift_.get();
    scan.Cooler = TemperatureClass1;
    scan.EscBreak = escBreak_.get();
    scan.ViewLine = viewLine_.get();
    scan.Priority = Priority1;
    TDriftScanHooks& hooks = scan.Hooks;
    // The read-out waits for each line's time itself: one plain turn of the
    // event loop per line, without the pause of the wheel queries.
    hooks.ProcessMessages = [] { QCoreApplication::processEvents(); };
    hooks.StartControlImage = [this] { DriftScanStartControlImage(); };
    hooks.ImageStatus = [](const std::string& text) {
        if (Form_Image)
            Form_Image->Label1->setText(Q(text));
    };
    hooks.CoolerStatus = [this](const std::string& text) { SetLabelText("Label5", text); };
    hooks.PriorityRefused = [this](const std::string& text) { priorityPanel_->setText(Q(text)); };
    hooks.Progress = [this](int read, int toRead, double secondsLeft) { ShowScanProgress(read, toRead, secondsLeft); };
    hooks.DisableFifo = [this] { link_->DisableFifo(); };
    hooks.EnableTdi = [this] { link_->EnableTdi(); };
    hooks.DisableTdi = [this] { link_->DisableTdi(); };
    hooks.FanOn = [this] { link_->FanOn(); };
    // The window's "Fan off" asks first; the scan switches the fan itself.
    hooks.FanOff = nullptr;
    hooks.ScanEnded = [this] { ImageEnded(); };
    hooks.OpenSettings = [this] { Button8Click(); };
    hooks.DeriveChipValues = [] {
        if (Sett1) RecomputeDerivedValues(*Sett1, FileInfo1);
    };
    BuildStandardImage();
}

void TForm_CCD_control::WireImageKind(TImageKind& kind)
{
    kind.Cooler = TemperatureClass1;
    kind.EscBreak = escBreak_.get();
    kind.ViewLine = viewLine_.get();
    kind.Priority = Priority1;
    kind.Hooks = driftScan_->Hooks;
    kind.Hooks.StartControlImage = [this, &kind] {
        priorityPanel_->clear();
        SetLabelText("LabelProgress", "");  // a scan's progress is not this image's
        if (!Form_Image) {
            kind.ControlImage = nullptr;
            return;
        }
        Form_Image->SetSettings(Sett1);
        StartControlImage(*Sett1, *Form_Image, *viewLine_, kind.LineBuffer.data(), &kind.RunningLineCount);
        kind.ControlImage = &Form_Image->Image();
        kind.DisplayHeight = Form_Image->height();
    };
}

void TForm_CCD_control::BuildStandardImage()
{
    subFrame_ = std::make_unique<TSubFrameImage>(*Sett1, *core::MainTimeDate, *FileInfo1, *frame_, TimeStampData);
    WireImageKind(*subFrame_);
    subArray_ = std::make_unique<TSubArrayImage>(*Sett1, *core::MainTimeDate, *FileInfo1, *frame_, TimeStampData);
    WireImageKind(*subArray_);
    speckle_ = std::make_unique<TSpeckleImage>(*Sett1, *core::MainTimeDate, *FileInfo1, *frame_, TimeStampData);
    WireImageKind(*speckle_);
    fastScan_ = std::make_unique<TFastScanImage>(*Sett1, *core::MainTimeDate, *FileInfo1, *frame_, TimeStampData);
    WireImageKind(*fastScan_);
    fastFocus_ = std::make_unique<TFastFocusImage>(*SettFastFocus, *SettFastSearch, *Sett1, *core::MainTimeDate,
                                                   *FileInfo1, *frame_, TimeStampData);
    WireImageKind(*fastFocus_);
    fastFocus_->Window.AnalyseProfile = [](const int* profile) {
        return FocusForm1 ? FocusForm1->AnalyseProfile(profile) : 1;
    };
    fastFocus_->Window.ShowFocusWindow = [this] {
        if (!FocusForm1)
            return;
        FocusForm1->StartFastSearchAndFocus = [this] { FastSearchAndFocus(); };
        FocusForm1->CounterSeconds = [] { return core::MainTimeDate ? core::MainTimeDate->GetCounterSeconds() : 0.0L; };
        FocusForm1->showMaximized();
        FocusForm1->Button8Click();
    };
    standard_ = std::make_unique<TStandardImage>(*Sett1, *core::MainTimeDate, *FileInfo1, *frame_, TimeStampData);
    TStandardImage& image = *standard_;
    WireImageKind(image);
    TStandardWindowHooks& window = image.Window;
    window.SetTimer = [this](const std::string& name, bool on, int intervalMs) {
        QTimer* timer = timers_[name];
        if (intervalMs >= 0)
            timer->setInterval(intervalMs);
        if (on)
            timer->start();
        else
            timer->stop();
    };
    window.GuidingTimerEnabled = [this] { return timers_["Timer10"]->isActive(); };
    window.SetGuidingTimer = [this](bool on) {
        SetTimerEnabled("Timer10", on);
        SetControlVisible("Label23", on);
    };
    window.SetLabel = [this](const std::string& name, const std::string& text) { SetLabelText(name, text); };
    window.SetVisible = [this](const std::string& name, bool on) { SetControlVisible(name, on); };
    window.RepaintControlImage = [] {
        if (Form_Image)
            Form_Image->update();
    };
    window.ShowImageCount = [](int taken) {
        if (Form_Image)
            Form_Image->Label3->setText(QString::number(taken));
    };
}

void TForm_CCD_control::DriftScanStartControlImage()
{
    TDriftScan& scan = *driftScan_;
    priorityPanel_->clear();
    if (!Form_Image) {
        scan.ControlImage = nullptr;
        return;
    }
    Form_Image->SetSettings(Sett1);
    StartControlImage(*Sett1, *Form_Image, *viewLine_, scan.LineBuffer.data(), &scan.RunningLineCount);
    scan.ControlImage = &Form_Image->Image();
    scan.DisplayHeight = Form_Image->height();
}

void TForm_CCD_control::ShowScanProgress(int read, int toRead, double secondsLeft)
{
    const long seconds = std::lround(std::ceil(std::max(secondsLeft, 0.0)));
    SetLabelText("LabelProgress", core::FormatInt(std::min(read, toRead)) + " of " + core::FormatInt(toRead) +
                                      " lines read, " + core::FormatInt(int(seconds)) + " s left");
}

void TForm_CCD_control::ImageEnded()
{
    if (!closeAfterImage_)
        return;
    closeAfterImage_ = false;
    close();
}

void TForm_CCD_control::TakeZivorOrodImage_Button6Click()
{
    frame_->CurrentImageName.clear();
    driftScan_->TakeZivorOrodImage_Button6Click();
    NoteImageFile();
}

void TForm_CCD_control::TakepartialTDIimage1Click()
{
    frame_->CurrentImageName.clear();
    driftScan_->TakepartialTDIimage1Click();
    NoteImageFile();
}

// The image just taken named its file when it created it; a refused image
// left the name empty.
void TForm_CCD_control::NoteImageFile()
{
    const std::string& name = frame_->CurrentImageName;
    if (name.empty() || platform::IsNullDevice(name))
        return;
    std::error_code ec;
    const auto full = std::filesystem::absolute(platform::UserPath(name), ec);
    ImageFileName = ec ? platform::UserPath(name) : full.lexically_normal().string();
    ++ImageFilesCreated;
}

// An image kind's handler, noting the file it created. A refused image
// leaves the name of one still being exposed as it was.
template <typename Handler>
void TForm_CCD_control::TakeNotedImage(Handler handler)
{
    const std::string before = frame_->CurrentImageName;
    frame_->CurrentImageName.clear();
    handler();
    if (frame_->CurrentImageName.empty()) {
        frame_->CurrentImageName = before;
        return;
    }
    NoteImageFile();
}

void TForm_CCD_control::TakeStandardImage1Click()
{
    TakeNotedImage([this] { standard_->TakeStandardImage1Click(); });
}

void TForm_CCD_control::Standardimagesync1Click()
{
    TakeNotedImage([this] { standard_->Standardimagesync1Click(); });
}

void TForm_CCD_control::TakeFastScanImage1Click()
{
    TakeNotedImage([this] { fastScan_->TakeFastScanImage1Click(); });
}

void TForm_CCD_control::Button49Click()
{
    TakeNotedImage([this] { fastScan_->Button49Click(); });
}

void TForm_CCD_control::TakeSpeckleImage1Click()
{
    TakeNotedImage([this] { speckle_->TakeSpeckleImage1Click(); });
}

void TForm_CCD_control::FastFocus1Click() { fastFocus_->FastFocus1Click(); }

void TForm_CCD_control::FastSearchAndFocus() { fastFocus_->FastSearchAndFocus(); }

void TForm_CCD_control::TakeSubArrayImage1Click()
{
    TakeNotedImage([this] { subArray_->TakeSubArrayImage1Click(); });
}

void TForm_CCD_control::Takesubframeimage1Click()
{
    TakeNotedImage([this] { subFrame_->Takesubframeimage1Click(); });
}

void TForm_CCD_control::Timer4Timer() { standard_->Timer4Timer(); }

// ---- focus mode -------------------------------------------------------------

void TForm_CCD_control::FocusMode1Click()
{
    if (!Form_Image || !Sett1)
        return;
    WireControlImage(*Form_Image);
    Form_Image->FocusModeCommand(*Sett1, [this] { link_->EnableFifo(); }, this);
}

void TForm_CCD_control::WireControlImage(TForm_Image& image)
{
    // The focus mode takes no frame while an image runs; "break / Esc" of
    // the control image reaches the alarm, a running standard exposure and a
    // running script as the window's own Esc does.
    image.Hooks.ImageRunning = [] { return ImageInProgress != 0; };
    image.Hooks.AlarmOff = [this] { AlarmOn = 0; };
    image.Hooks.StandardExposureRunning = [this] {
        return standard_ && Sett1 && Sett1->KindOfImage == 4 && standard_->Timer4Enabled;
    };
    image.Hooks.EndStandardExposure = [this] {
        if (standard_)
            standard_->EndExposureByEsc();
    };
    image.Hooks.AfterBreak = [this] { waits_->EscPressed(); };
}

void TForm_CCD_control::Timer8Timer() { standard_->Timer8Timer(); }

void TForm_CCD_control::Button16Click() { standard_->Button16Click(); }

void TForm_CCD_control::Button29Click() { standard_->Button29Click(); }

void TForm_CCD_control::keyPressEvent(QKeyEvent* e)
{
    // Esc presses the window's cancel button while a standard exposure
    // shows it, else "Esc".
    if (e->key() == Qt::Key_Escape) {
        auto* cancel = findChild<QPushButton*>("Button29");
        if (cancel && cancel->isVisible())
            Button29Click();
        else
            Button41Click();
        return;
    }
    QMainWindow::keyPressEvent(e);
}

void TForm_CCD_control::Button9Click()
{
    SetTimeStampFormTimeDate(core::MainTimeDate);
    if (!TimeStampForm)
        return;
    TimeStampForm->showNormal();
    TimeStampForm->ClearListbox1Click();
}

void TForm_CCD_control::Button41Click()
{
    // A running standard exposure ends now and is read as a complete image;
    // a running script stops after its line, a wait is disarmed, and Timer6
    // asks whether the script goes on.
    core::StopFlag = 1;
    AlarmOn = 0;
    if (standard_)
        standard_->EndExposureByEsc();
    waits_->EscPressed();
}

// ---- interpreter ------------------------------------------------------------

void TForm_CCD_control::Button33Click() { core::CurrentScriptHost().ShowInterpreterWindow(); }

void TForm_CCD_control::N18Click()
{
    if (Event_Form2)
        Event_Form2->showNormal();
}

void TForm_CCD_control::Button45Click()
{
    const std::string text = core::InputBox("Goto label, test only", "goto label:", "extern_goto StartImage:");
    core::CurrentScriptHost().RunScriptEvent(text);
}

void TForm_CCD_control::CheckBox1Click()
{
    core::InterpreterActive = CheckBoxDisableInterpreter->isChecked() ? 0 : 1;
    SetControlVisible("Label13", core::InterpreterActive != 0);
    CheckBoxDisableInterpreter->setVisible(core::InterpreterActive != 0);
}

void TForm_CCD_control::WaitUntilTimeReached(const std::string& time) { waits_->WaitUntilTimeReached(time); }

void TForm_CCD_control::WaitUntilDateTimeReached(const std::string& date, const std::string& time)
{
    waits_->WaitUntilDateTimeReached(date, time);
}

void TForm_CCD_control::WaitForRA(long double ra) { waits_->WaitForRA(ra); }

void TForm_CCD_control::WaitForRAMode(long double step, long double offset) { waits_->WaitForRAMode(step, offset); }

void TForm_CCD_control::WaitForSec(long double seconds) { waits_->WaitForSec(seconds); }

void TForm_CCD_control::GuidingOnForDriftScan(bool clearStopFlag)
{
    // The mark is the window's own state: a checkable item's trigger has
    // already flipped the item when this runs.
    const bool on = Sett1->GuideDuringZivorOrod == 0;
    actions_["GuidingOnForZivorOrod1"]->setChecked(on);
    if (clearStopFlag)
        core::StopFlag = 0;
    Sett1->GuideDuringZivorOrod = on ? 1 : 0;
    if (on && DriftGuidingInitialised == 0)
        core::ShowMessage("Guiding for Drift Scan should be Initialized before");
}

void TForm_CCD_control::GuidingOnForZivorOrod1Click() { GuidingOnForDriftScan(true); }

void TForm_CCD_control::GuidingonforZivorOrod2Click() { GuidingOnForDriftScan(false); }

void TForm_CCD_control::Button8Click()
{
    // Opening the settings counts as having checked them: an image may start.
    core::SettingsChecked = 1;
    if (!FormSettings)
        return;
    FormSettings->showNormal();
    FormSettings->raise();
    FormSettings->activateWindow();
}

void TForm_CCD_control::MenuItemSettingsTemperatuer1Click()
{
    if (FormTemperature)
        FormTemperature->showNormal();
}

void TForm_CCD_control::SettingsComputer1Click()
{
    // Made on first use and kept with the main window.
    if (!Settings_Computer) {
        Settings_Computer = new TSettings_Computer(this);
        Settings_Computer->SetIRQL = [](int level) { SetIRQL(static_cast<uint16_t>(level)); };
        Settings_Computer->ShowPriorityForm = [this] { PriorityForm1Click(); };
        connect(Settings_Computer, &QObject::destroyed, [] { Settings_Computer = nullptr; });
    }
    Settings_Computer->showNormal();
    Settings_Computer->FormActivate();
}

void TForm_CCD_control::SettingsInformations1Click()
{
    if (Settings_Informations)
        Settings_Informations->showNormal();
}

void TForm_CCD_control::ChangeTimeandDate1Click()
{
    if (Change_Time_Date)
        Change_Time_Date->showNormal();
}

void TForm_CCD_control::N27Click()
{
    if (FormMultiCamera)
        FormMultiCamera->showNormal();
}

void TForm_CCD_control::PriorityForm1Click()
{
    if (PriorityForm1)
        PriorityForm1->showNormal();
}

// ---- screen saver and help --------------------------------------------------------

int TForm_CCD_control::ShowScreenSaverState()
{
    const platform::ScreenSaverState state = platform::ReadScreenSaverState(*screenSaver_);
    SetLabelText("Label10", state.stateText);
    SetLabelText("Label11", state.delayText);
    return state.active;
}

void TForm_CCD_control::DisableScreensaver1Click()
{
    screenSaver_->SetActive(false);
    ShowScreenSaverState();
}

void TForm_CCD_control::EnableScreensaver1Click()
{
    screenSaver_->SetActive(true);
    ShowScreenSaverState();
}

bool TForm_CCD_control::ApplicationHelp(int /*command*/, int context, bool& callHelp)
{
    core::ShowHelpForContext(context, this);
    callHelp = false;
    return true;
}

void TForm_CCD_control::Help2Click() { core::ShowHelpTopic(this, kHelpIndexTopic); }

void TForm_CCD_control::HelpTarveloScript1Click() { core::ShowHelpTopic(this, kHelpScriptTopic); }

void TForm_CCD_control::FormDestroy()
{
    if (destroyed_)
        return;
    destroyed_ = true;
    for (auto& [name, timer] : timers_)
        timer->stop();

    if (core::MainTimeDate)
        core::WriteProgramMessage(" Exit   : " + core::MainTimeDate->GetDateTimeString());
    if (Priority1) {
        Priority1->SetDefault();
        delete Priority1;
        Priority1 = nullptr;
    }
    // The screen saver as it was found at start, also after the user switched it.
    if (screenSaver_)
        screenSaver_->SetActive(ScreenSaverWasActive != 0);
    if (Sett1) {
        Sett1->SaveSettings();
        Sett1->SaveToExeDirFile("set\\MainTempSett.ini");
    }
    // The clock settings are saved only once the start-up has loaded them: a
    // session ended before that would overwrite the calibrated frequency and
    // the UT choice with a fresh clock's guesses.
    if (core::MainTimeDate && StartupDone) {
        core::MainTimeDate->SaveSettings(core::SettingsTimeFileName());
        // At exit the system clock follows the program clock only where the
        // clock settings say so (an implicit set).
        core::MainTimeDate->SetSystemTimer(platform::ClockSetRequest::Implicit);
    }

    // Freed in the program's order; the filter names are saved by their
    // destructor.
    auto free = [](auto*& object) {
        delete object;
        object = nullptr;
    };
    // The image model holds the header, clock and settings: it goes first.
    driftScan_.reset();
    frame_.reset();
    free(FileInfo1);
    free(core::MainTimeDate);
    free(Sett1);
    free(SettFastFocus);
    free(SettFastSearch);
    free(ExtList);
    escBreak_.reset();
    free(TemperatureClass1);
    viewLine_.reset();
    free(core::InterpreterErrors);
    free(Filters1);
    FreeGuider();
    free(Installer);
    free(core::TimerTrace);
    free(SharedIniFile);
}

// ---- TMainView -------------------------------------------------------------------

QLabel* TForm_CCD_control::Panel(int bar, int panel) const
{
    const auto& panels = bar == 1 ? panels1_ : panels2_;
    if (bar != 1 && bar != 2)
        return nullptr;
    if (panel < 0 || panel >= int(panels.size()))
        return nullptr;
    return panels[std::size_t(panel)];
}

void TForm_CCD_control::SetPanelText(int bar, int panel, const std::string& text)
{
    if (QLabel* label = Panel(bar, panel))
        label->setText(Q(text));
}

std::string TForm_CCD_control::PanelText(int bar, int panel) const
{
    QLabel* label = Panel(bar, panel);
    return label ? S(label->text()) : std::string();
}

int TForm_CCD_control::PanelCount(int bar) const
{
    return bar == 1 ? int(panels1_.size()) : bar == 2 ? int(panels2_.size()) : 0;
}

void TForm_CCD_control::SetLabelText(const std::string& name, const std::string& text)
{
    if (auto* label = findChild<QLabel*>(Q(name)))
        label->setText(Q(text));
}

std::string TForm_CCD_control::LabelText(const std::string& name) const
{
    auto* label = findChild<QLabel*>(Q(name));
    return label ? S(label->text()) : std::string();
}

void TForm_CCD_control::SetLabelColor(const std::string& name, LabelColor color)
{
    auto* label = findChild<QLabel*>(Q(name));
    if (!label)
        return;
    QPalette palette = label->palette();
    switch (color) {
    case LabelColor::ButtonFace: palette.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button)); break;
    case LabelColor::Yellow: palette.setColor(QPalette::Window, Qt::yellow); break;
    case LabelColor::Red: palette.setColor(QPalette::Window, Qt::red); break;
    }
    label->setPalette(palette);
}

void TForm_CCD_control::SetControlVisible(const std::string& name, bool visible)
{
    if (auto* widget = findChild<QWidget*>(Q(name)))
        widget->setVisible(visible);
}

void TForm_CCD_control::SetMenuEnabled(const std::string& name, bool enabled)
{
    if (auto it = actions_.find(name); it != actions_.end())
        it->second->setEnabled(enabled);
}

void TForm_CCD_control::SetMenuChecked(const std::string& name, bool checked)
{
    if (auto it = actions_.find(name); it != actions_.end()) {
        it->second->setCheckable(true);
        it->second->setChecked(checked);
    }
}

void TForm_CCD_control::SetMenuCaption(const std::string& name, const std::string& caption)
{
    if (auto it = actions_.find(name); it != actions_.end())
        it->second->setText(Q(caption));
}

std::string TForm_CCD_control::MenuCaption(const std::string& name) const
{
    auto it = actions_.find(name);
    return it != actions_.end() ? S(it->second->text()) : std::string();
}

void TForm_CCD_control::SetTimerEnabled(const std::string& name, bool enabled)
{
    auto it = timers_.find(name);
    if (it == timers_.end())
        return;
    if (enabled)
        it->second->start();
    else
        it->second->stop();
}

bool TForm_CCD_control::TimerEnabled(const std::string& name) const
{
    auto it = timers_.find(name);
    return it != timers_.end() && it->second->isActive();
}

void TForm_CCD_control::SetBusyCursor(bool busy)
{
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TForm_CCD_control::ProcessMessages()
{
    QCoreApplication::processEvents();
    // The wheel queries need no more than a few hundred a second.
    QThread::msleep(2);
}

void TForm_CCD_control::ShowUsbChoiceModal()
{
    if (FormQueryUSB) {
        FormQueryUSB->exec();
        return;
    }
    TFormQueryUSB window(this);
    window.exec();
}

void TForm_CCD_control::ShowCameraHandleWindow()
{
    ShowCameraHandlesWindow(this);
}

void TForm_CCD_control::OpenProgram(const std::string& path)
{
    platform::ShellExecuteText("open", path, "", "");
}

// ---- main-window commands --------------------------------------------------------

void TForm_CCD_control::BuildLabel5Popup()
{
    auto* label = findChild<QLabel*>("Label5");
    auto* popup = new QMenu(this);
    popup->setObjectName("PopupMenu1");
    AddAction(popup, "Help3", "Help", &TForm_CCD_control::Help3Click);
    AddAction(popup, "Clear1", "Clear", &TForm_CCD_control::Clear1Click);
    label->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(label, &QWidget::customContextMenuRequested, this,
            [label, popup](const QPoint& at) { popup->popup(label->mapToGlobal(at)); });
}

bool TForm_CCD_control::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick && watched->objectName() == "Label8") {
        Label8DblClick();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

void TForm_CCD_control::Button7Click()
{
    // Looking at the camera information makes the settings count as
    // unchecked: the next image asks for them again.
    core::SettingsChecked = 0;
    if (Form_CCD_Info) {
        Form_CCD_Info->showNormal();
        Form_CCD_Info->Button1Click();
    }
}

void TForm_CCD_control::Button17Click()
{
    std::string folder = Sett1->InitialDir;
    if (PickFolder(this, folder)) {
        Sett1->InitialDir = folder;
        SetLabelText("Label7", folder);
    }
}

void TForm_CCD_control::Button18Click()
{
    // While focus mode writes to the null device the save dialog keeps the
    // real name aside; that name is the last image's.
    std::string name = frame_ ? frame_->SaveDialog.FileName : std::string();
    if (frame_ && platform::IsNullDevice(name))
        name = frame_->SavedFileName;
    const std::string folder = InitialDirFromLastImage(name, Sett1->CreateNewDir);
    if (folder.empty()) {
        core::ShowMessage(" No image has been taken yet: the path to save images stays " + Sett1->InitialDir + " ");
        return;
    }
    Sett1->InitialDir = folder;
    SetLabelText("Label7", Sett1->InitialDir);
}

void TForm_CCD_control::Label8DblClick()
{
    // The box proposes the home folder. Cancel, a quiet run or an empty
    // answer keep the folder as it was: a default handed back as the answer
    // would move the images somewhere nobody chose.
    std::string path = S(QDir::homePath());
    if (!core::InputQuery("Fill in a Path", "Path to save images", path) || path.empty())
        return;
    Sett1->InitialDir = path;
    SetLabelText("Label7", path);
}

void TForm_CCD_control::Button40Click()
{
    auto* button = findChild<QPushButton*>("Button40");
    AlarmOn = AlarmOn ? 0 : 1;
    if (AlarmOn) {
        button->setText("Alarm is On");
    } else {
        timers_["Timer9"]->stop();
        button->setText("Alarm is Off");
    }
}

void TForm_CCD_control::Timer9Timer()
{
    core::AddTimerTrace(kTimer9Trace, ClockTime());
    if (AlarmOn) {
        platform::ShellExecuteText("open", platform::ProgramFile("dog6.wav"), "", "");
        return;
    }
    timers_["Timer9"]->stop();
    findChild<QPushButton*>("Button40")->setText("Sound is Off");
}

void TForm_CCD_control::Button19Click()
{
    tzset();
    const std::string text = " Time Zone " + core::FormatInt(timezone / 60) + " a " + tzname[0] + " b " + tzname[1] +
                             " daylight " + core::FormatInt(daylight);
    core::ShowMessage(text);
}

void TForm_CCD_control::N21Click()
{
    if (!core::TimerTrace)
        return;
    std::string text;
    for (int i = 0; i < core::TimerTrace->Count(); ++i)
        text += (*core::TimerTrace)[i] + "\n";
    core::ShowMessage(text);
}

void TForm_CCD_control::Help3Click()
{
    auto* label = findChild<QLabel*>("Label5");
    const QPoint centre = label->mapToGlobal(label->rect().center());
    core::ShowHelpPopupAt(this, kLabel5Help, centre.x(), centre.y());
}

void TForm_CCD_control::Clear1Click() { SetLabelText("Label5", "-"); }

void TForm_CCD_control::Button46Click()
{
    if (!SNTPForm1)
        return;
    SNTPForm1->showNormal();
    SNTPForm1->raise();
    SNTPForm1->activateWindow();
}

void TForm_CCD_control::SettimebySNTPinternetserver1Click()
{
    Button46Click();
}

void TForm_CCD_control::AttachSntp(TSNTPForm1* form)
{
    // The image steps reach the SNTP window through this link; without the
    // window no SNTP step runs.
    driftScan_->Sntp = nullptr;
    sntpLink_.reset();
    if (form) {
        sntpLink_ = std::make_unique<TSntpFormLink>(*form);
        driftScan_->Sntp = sntpLink_.get();
        // "Exit after calling servers" ends the program as its own close
        // does: after a running image, with the camera closed.
        form->Terminate = [this] { close(); };
    }
}

void TForm_CCD_control::Button26Click()
{
    if (!AboutForm)
        return;
    AboutForm->showNormal();
    AboutForm->raise();
    AboutForm->activateWindow();
}

void TForm_CCD_control::RunSBIGDriverChecker1Click()
{
    if (Installer)
        Installer->RunDriverChecker();
    else
        core::ShowMessage(kDriverCheckerMissing);
}
