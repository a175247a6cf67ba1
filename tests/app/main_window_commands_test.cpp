// The main window's commands that are not device controls or image kinds:
// each stands under its name and caption, as a button and a menu item where
// it has both; those whose window the program has do their work, the others
// are disabled and say what brings them. The About box with its texts and
// its two contact buttons. The program's windows are all made, as the
// program makes them; boxes go to a recording notifier and addresses to a
// recording shell.

#include <gtest/gtest.h>
#include <QLayout>
#include <set>
#include <QMenuBar>
#include <QMenu>
#include <QThread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/about_form.h"
#include "app/acquisition_frame.h"
#include "app/image_run.h"
#include "app/main_window.h"
#include "core/program_clock.h"
#include "app/multi_camera_window.h"
#include "app/program.h"
#include "app/time_stamp_form.h"
#include "camera/ccd_info_window.h"
#include "camera/cooler_window.h"
#include "camera/driver_info_window.h"
#include "camera/link_control.h"
#include "core/change_time_date_form.h"
#include "core/command_line.h"
#include "core/popup_window.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "liveview/control_image_window.h"
#include "liveview/focus_mode_settings_form.h"
#include "platform/notifier.h"
#include "platform/shell.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "script/events_window.h"
#include "script/interpreter_window.h"
#include "script/script_runner_qt.h"
#include "script/script_host_qt.h"
#include "imagefiles/file_info_form.h"
#include "imagefiles/show_fits_form.h"
#include "setup/settings_form.h"
#include "setup/settings_computer_form.h"
#include "setup/settings_informations_form.h"
#include "timesync/comm_settings_form.h"
#include "timesync/gps_algorithm_form.h"
#include "timesync/gps_form.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/app/program_fixture.h"
#include "timesync/sntp_form.h"
#include "tests/test_support.h"

namespace {

using test_support::App;

// Passed to OutputFolder for the artefacts of this suite: the list commands.txt and the two window
// pictures, none of which is compared with anything here.
const std::string kOutput = "main_window_commands";

// Each test gets a prepared program folder, one simulated camera and all the program's windows,
// with notifier, screen saver and shell replaced by doubles. No camera has been looked for yet: a
// test that takes an image calls Timer1Timer first and asserts CameraFound.
class MainWindowCommands : public ::testing::Test {
protected:
    // The order matters: the doubles, the flags, the simulated camera and the command line are in
    // place before the windows are made, so whatever the windows ask for while being built already
    // meets them.
    void SetUp() override
    {
        App();
        folder_ = test_support::PreparedProgramFolder();
        platform::InstallNotifier(&notifier_);
        screenSaver_.SetDelaySeconds(300);
        platform::InstallScreenSaver(&screenSaver_);
        platform::InstallShell(&shell_);
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        // Globals outlive a test, so they are set here instead of relying on what the previous
        // test left.
        CameraFound = 0;

        driver::CameraConfig camera;
        // A chip of 40 lines keeps the images short; the tests that take a scan pass the same 40
        // to SetDriftScanSettings and count their lines from it.
        camera.imagingHeight = 40;
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        core::SetCommandLine(std::vector<std::string>{"tarvelo"});
        windows_ = std::make_unique<ProgramWindows>();
        main_ = &windows_->Main();
        // The host is built from the windows' runner and events window, so it can only be made
        // after windows_ and must be gone before windows_ is.
        scriptHost_ = std::make_unique<InterpreterScriptHost>(windows_->Runner(), &windows_->Events());
        core::InstallScriptHost(scriptHost_.get());
        main_->show();
    }
    void TearDown() override
    {
        // Uninstalled before it is destroyed, so the global never points at a dead host; the host
        // in turn goes before the windows it was built from.
        core::InstallScriptHost(nullptr);
        scriptHost_.reset();
        // Every window the test opened stood with its whole frame on the screen.
        EXPECT_EQ(test_support::WindowsOffTheScreen(), "");
        // The windows go while the doubles are still installed, because closing them does work of
        // its own, such as writing settings files. Only then are the doubles taken out.
        windows_.reset();
        platform::InstallShell(nullptr);
        platform::InstallScreenSaver(nullptr);
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    QPushButton* Button(const char* name) { return main_->findChild<QPushButton*>(name); }
    // Null when no child has that name, as with Button; callers that need a clear message assert
    // on it before use.
    QAction* Item(const char* name) { return main_->findChild<QAction*>(name); }
    // There is no null check: a misspelt label name crashes the test instead of failing it.
    std::string Label(const char* name) { return main_->findChild<QLabel*>(name)->text().toStdString(); }
    // The text of the latest box, or an empty string before the first one. The notifier is not
    // emptied between steps, so an old text stays the last one until a new box comes.
    std::string LastText()
    {
        const auto texts = notifier_.Texts();
        return texts.empty() ? std::string() : texts.back();
    }
    // What went to the desktop; a request that is more than a plain "open"
    // of a file or an address shows all its fields, so it cannot pass.
    std::vector<std::string> Opened() const
    {
        std::vector<std::string> files;
        for (const platform::ShellRequest& r : shell_.calls)
            files.push_back(r.operation == "open" && r.parameters.empty() && r.directory.empty()
                                ? r.file
                                : r.operation + "|" + r.file + "|" + r.parameters + "|" + r.directory);
        return files;
    }
    // Sends the event straight to the label. sendEvent returns after the handler has run, so any
    // answer to the path box must be queued before this call.
    void DoubleClickLabel8()
    {
        auto* label = main_->findChild<QLabel*>("Label8");
        QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(3, 3), label->mapToGlobal(QPointF(3, 3)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(label, &click);
    }

    // Used as a prefix without a separator, as in folder_ + "images/first.fit", so it has to end
    // in a slash.
    std::string folder_;
    platform::RecordingNotifier notifier_;
    platform::FakeScreenSaver screenSaver_;
    platform::RecordingShell shell_;
    // Declared after the doubles, so even without TearDown's explicit reset the windows would be
    // destroyed before the doubles they use.
    std::unique_ptr<ProgramWindows> windows_;
    std::unique_ptr<InterpreterScriptHost> scriptHost_;
    // Borrowed from windows_ and invalid as soon as windows_ is reset.
    TForm_CCD_control* main_ = nullptr;
};

// Null counts as not shown, so a check may name a window that was never made and fails without
// crashing.
bool Shown(QWidget* window) { return window && window->isVisible(); }

// One command of the window: its button and menu item (either may be
// absent), their captions, and what choosing it must do. An empty check
// marks a disabled command, or one whose work other tests pin (an image,
// Exit).
struct Command {
    // Null when the command has no button. At least one of button and item must be set, since the
    // row's name in messages is taken from whichever is there.
    const char* button;
    const char* buttonCaption;
    const char* item;
    const char* itemCaption;
    // Asked right after the command was chosen and once per way to it, so it must hold for the
    // button and for the menu item separately.
    std::function<bool()> check;
    // False limits the row to its names and captions: nothing is clicked. A row left at true with
    // an empty check is reported as a failure, so a new command cannot slip in untested.
    bool run = true;
};

// Walks one table of commands. For each row it finds the button and the item, compares captions,
// logs both to a file, then resets the shared state and chooses the command once through each way,
// asking the row's check after each.
TEST_F(MainWindowCommands, EveryCommandStandsUnderItsNameAndCaptionAndDoesItsWork)
{
    // Finds the popup by its type among the top-level windows. The first visible one decides: a
    // wrong text gives false even if another popup is open.
    auto popupShown = [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* popup = qobject_cast<core::HelpPopupWindow*>(w); popup && popup->isVisible())
                return popup->Text().toStdString() ==
                       " This label shows the last error, you may press Clear to clear the label ";
        return false;
    };
    // The focus-mode settings dialog is modal: it is answered with Cancel,
    // and the focus mode then does not start.
    int focusFormsCancelled = 0;
    // The dialog's own event loop blocks the click until it is answered, but timers still fire
    // inside that loop, so this one can cancel it from there.
    QTimer cancelFocusForm;
    QObject::connect(&cancelFocusForm, &QTimer::timeout, [&] {
        if (auto* form = qobject_cast<TForm_Settings_Focus_Mode*>(QApplication::activeModalWidget())) {
            // The Focus Mode check wants exactly 1 and puts the counter back to 0, so the button's
            // dialog and the menu item's dialog are each counted on their own.
            ++focusFormsCancelled;
            form->reject();
        }
    });
    cancelFocusForm.start(10);
    // Both ways of a row run before the next row starts. Flags and labels that a check looks at
    // are reset before each way, but settings and past boxes carry over from row to row.
    const std::vector<Command> commands = {
        {"Button1", " view Driver Info", "DriverInfo1", "Driver Info", [] { return Shown(Form_Driver_Info1); }},
        {"Button8", "Settings", "Settings1", "&Settings",
         [] { return core::SettingsChecked == 1 && Shown(FormSettings); }},
        // After the settings: the camera information makes them unchecked.
        {"Button7", "view CCD Info", "CCDInfo1", "CCD-Info",
         [] { return core::SettingsChecked == 0 && Shown(Form_CCD_Info); }},
        {"Button9", "evaluate Time Stamp file", "TimeStampFile1", "Time Stamp File",
         [] { return Shown(TimeStampForm); }},
        {nullptr, nullptr, "Exit1", "&Exit", nullptr, false},
        {"ButtonTimeDate", "Change Time and Date", "ChangeTimeandDate1", "Change Time and Date",
         [] { return Shown(Change_Time_Date); }},
        {"Button24", "view    File Info", "FileInfo1MenuItem", "File Info", [] { return Shown(FileInfoForm); }},
        {"ButtonTemperature", "Settings Temperature", "MenuItemSettingsTemperatuer1", "Settings &Temperature",
         [] { return Shown(FormTemperature); }},
        {"ButtonSettingsInformations", "Settings Informations", "SettingsInformations1", "Settings &Informations",
         [] { return Shown(Settings_Informations); }},
        {"ButtonSettingsComputer", "Settings Computer", "SettingsComputer1", "Settings &Computer",
         [] { return Shown(Settings_Computer); }},
        {"Button25", "view  Control Image", "ControlImage1", "Control Image", [] { return Shown(Form_Image); }},
        {"Button32", "Fits File Header", "Fitsfileheader1", "Fits file header", [] { return Shown(ShowFitsForm); }},
        {"Button33", "view Command file Interpreter", "Commandfileinterpreter1", "Command file interpreter",
         [] { return Shown(InterpreterForm1); }},
        {"Button26", "About", "About1", "About", [] { return Shown(AboutForm); }},
        {"Button23", "Help", "Help2", "Help",
         [] {
             // The help window is recognised by its object name; the same name serves the general
             // help and the script help, so these two rows do not tell the two texts apart.
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (w->objectName() == "HelpWindow" && w->isVisible())
                     return true;
             return false;
         }},
        {nullptr, nullptr, "HelpTarveloScript1", "Help, TarveloScript",
         [] {
             for (QWidget* w : QApplication::topLevelWidgets())
                 if (w->objectName() == "HelpWindow" && w->isVisible())
                     return true;
             return false;
         }},
        // A modal window: tests/setup/change_dir_form_test.cpp runs it.
        {"Button17", "Change initial dir", "Changeinitialdir1", "Change initial dir", [] { return true; }, false},
        // Before any image the save dialog's name is "unnamed": no folder.
        {"Button18", "Initial dir from last image", "Initialdirfromlastimage1", "Initial dir from last image",
         [this] { return LastText().rfind(" No image has been taken yet", 0) == 0; }},
        {"Button27", "Disable Screensaver", "DisableScreensaver1", "Disable Screensaver",
         [this] { return Label("Label10") == "Screensaver is turned off"; }},
        {"Button28", "Enable Screensaver", "EnableScreensaver1", "Enable Screensaver",
         [this] { return Label("Label10") == "Screensaver is active"; }},
        {"Button46", "Set time by SNTP", "SettimebySNTPinternetserver1", "Set time by SNTP internet server",
         [] { return Shown(SNTPForm1) && !SNTPForm1->isMinimized(); }},
        {"Button48", "Set GPS Time", "SettimebyGPSreceiver1", "Set time by GPS receiver",
         [] {
             // Being visible is not enough here: the window must also work on the program's own
             // clock and settings, or a time set by GPS would go to the wrong objects.
             return Shown(GPS_Form1) && GPS_Form1->ProgramClock == core::MainTimeDate &&
                    GPS_Form1->MainSettings == Sett1;
         }},
        {"Button47", "Focus Mode", "FocusMode1", "Focus Mode",
         [&] { return std::exchange(focusFormsCancelled, 0) == 1 && Form_Image->Busy == 0; }},
        {"Button49", "Take fast scan image ", nullptr, nullptr, nullptr, false},
        {nullptr, nullptr, "N18", "Event Form", [] { return Shown(Event_Form2); }},
        {nullptr, nullptr, "N27", "Multi camera mode", [] { return Shown(FormMultiCamera); }},
        {nullptr, nullptr, "CreateShortcutonDesctop1", "Create Shortcut on Desktop",
         [this] { return LastText() == " Do you want to create a shortcut on the desktop ? "; }},
        {nullptr, nullptr, "RunSBIGDriverChecker1", "Run SBIG Driver Checker",
         [this] { return LastText() == " The SBIG driver checker is not available on Linux "; }},
        {"Button41", "Esc", nullptr, nullptr, [this] { return core::StopFlag == 1 && main_->AlarmOn == 0; }},
        {"Button40", "Alarm is off", nullptr, nullptr,
         [this] { return main_->AlarmOn == 1 && Button("Button40")->text() == "Alarm is On"; }},
        {nullptr, nullptr, "N21", "Show Trace Timers List",
         [this] { return notifier_.Calls().back().type == platform::NotifierCall::Type::Message; }},
        {"Button19", "test timezone", nullptr, nullptr, [this] { return LastText().starts_with(" Time Zone "); }},
        {"Button45", "test", nullptr, nullptr, [this] { return LastText() == "goto label:"; }},
        {nullptr, nullptr, "Help3", "Help", popupShown},
        {nullptr, nullptr, "Clear1", "Clear", [this] { return Label("Label5") == "-"; }},
        {"Button10", "Hide", "Hide1", "Hide", [] { return true; }},
        {"Button21", "", nullptr, nullptr, [] { return true; }},
        {"Button22", "", nullptr, nullptr, [] { return true; }},
    };

    // One line per button or item, tab separated: name, kind, caption, 1 or 0 for enabled,
    // tooltip. Rows that are not run are listed too.
    std::ofstream list(test_support::OutputFolder(kOutput) + "commands.txt");
    auto write = [&](const QString& name, const char* kind, const QString& caption, bool enabled,
                     const QString& tooltip) {
        list << name.toStdString() << '\t' << kind << '\t' << caption.toStdString() << '\t' << (enabled ? 1 : 0)
             << '\t' << tooltip.toStdString() << '\n';
    };
    for (const Command& command : commands) {
        // The button's name wins when a row has both, so the comparison with "Button7" further
        // down covers that command's menu item as well.
        const std::string which = command.button ? command.button : command.item;
        // The button, if there is one, is pushed first. The failure message relies on this: way 0
        // is called the button only when the row has one.
        std::vector<std::function<void()>> ways;
        if (command.button) {
            QPushButton* button = Button(command.button);
            ASSERT_NE(button, nullptr) << command.button;
            EXPECT_EQ(button->text().toStdString(), command.buttonCaption) << command.button;
            write(button->objectName(), "button", button->text(), button->isEnabled(), button->toolTip());
            ways.push_back([button] { button->click(); });
        }
        if (command.item) {
            QAction* item = Item(command.item);
            ASSERT_NE(item, nullptr) << command.item;
            EXPECT_EQ(item->text().toStdString(), command.itemCaption) << command.item;
            write(item->objectName(), "menu", item->text(), item->isEnabled(), item->toolTip());
            ways.push_back([item] { item->trigger(); });
        }
        // Placed after the captions and the log, so Exit or a modal command is still checked for
        // its name and text without being started.
        if (!command.run)
            continue;
        // Taken from the button when there is one; for a pair whose item is visible, the
        // comparison that follows makes the item agree with it.
        const bool enabled = command.button ? Button(command.button)->isEnabled() : Item(command.item)->isEnabled();
        // "Hide" is a hidden item: Qt keeps an item that is not shown disabled.
        if (command.button && command.item && Item(command.item)->isVisible()) {
            EXPECT_EQ(Button(command.button)->isEnabled(), Item(command.item)->isEnabled()) << which;
        }
        // Every command the program shows has its work: each row says how to see it.
        if (!command.check) {
            ADD_FAILURE() << which << " has no check of its work";
            continue;
        }
        EXPECT_TRUE(enabled) << which;
        // Each way to the command does the work on its own.
        for (std::size_t way = 0; way < ways.size(); ++way) {
            // Everything but the main window is hidden first, so a window seen by the check was
            // opened by this way and is not left over from the one before.
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w != main_ && w->isVisible())
                    w->hide();
            // Set to the opposite of what the checks expect: the CCD info command must bring 1
            // down to 0, and the Settings command must bring 0 up to 1. With equal values a
            // command that did nothing would pass.
            core::SettingsChecked = which == "Button7" ? 1 : 0;
            core::StopFlag = 0;
            // The alarm button toggles, so without this the menu or a later row would start from
            // whatever the last click left; its caption is put back with it.
            main_->AlarmOn = 0;
            Button("Button40")->setText("Alarm is off");
            Sett1->InitialDir = "/before";
            // A text other than "-" makes the Clear command's effect visible.
            main_->findChild<QLabel*>("Label5")->setText("an old error");
            ways[way]();
            // Lets events that the command posted be delivered before the check looks.
            QCoreApplication::processEvents();
            EXPECT_TRUE(command.check()) << which << (way == 0 && command.button ? " (button)" : " (menu)");
        }
    }
}

// Takes one real scan into the simulated camera's image folder, moves the path elsewhere and lets
// the command bring it back, then checks when the button is offered at all.
TEST_F(MainWindowCommands, InitialDirFromLastImageTakesTheLastImagesFolderAndHidesWhileFoldersAreMadePerNight)
{
    main_->Timer1Timer();
    ASSERT_EQ(CameraFound, 1);
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
    // 54 lines in all: the 40 and the 4 handed to SetDriftScanSettings just above, and 10 more.
    Sett1->NumberOfLinesToRead = 40 + 4 + 10;
    Sett1->NextFileName = "first";
    // Makes the scan leave a .fit file, which is the file looked for below: the name "first"
    // becomes images/first.fit.
    Sett1->UseFit = 1;
    Button("Button6")->click();
    // The file is only looked for once the image has ended.
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    ASSERT_TRUE(std::filesystem::exists(folder_ + "images/first.fit"));

    // Moved away so that the next click has something to change; otherwise the path would already
    // be right.
    Sett1->InitialDir = "/somewhere/else";
    Button("Button18")->click();
    // The folder part of images/first.fit, without a trailing slash, goes to both the setting and
    // the label.
    EXPECT_EQ(Sett1->InitialDir, folder_ + "images");
    EXPECT_EQ(Label("Label7"), folder_ + "images");

    // A new folder per night: the image folder is not the user's to move.
    Sett1->CreateNewDir = 1;
    // The visibility follows the setting when the window is activated, so after each change of
    // CreateNewDir the handler is called directly.
    main_->FormActivate();
    // isHidden asks for the button's own state, whereas isVisible would also depend on its parents
    // being shown.
    EXPECT_TRUE(Button("Button18")->isHidden());
    Sett1->CreateNewDir = 0;
    main_->FormActivate();
    EXPECT_FALSE(Button("Button18")->isHidden());
}

// Before any image there is no folder to take: it says so and the path
// stays. After an image in a night folder the program made, the path is
// the folder above it, so the next image is not put into a night folder
// inside the night folder.
TEST_F(MainWindowCommands, InitialDirFromLastImageWithoutAnImageOrFromANightFolderNeverNests)
{
    Sett1->InitialDir = folder_ + "images";
    // Setting and label are separate copies of the path, so both get a known value and both are
    // checked for being left alone.
    main_->findChild<QLabel*>("Label7")->setText(QString::fromStdString(folder_ + "images"));
    Item("Initialdirfromlastimage1")->trigger();
    EXPECT_EQ(Sett1->InitialDir, folder_ + "images");
    EXPECT_EQ(Label("Label7"), folder_ + "images");
    // rfind with position 0 can only match at the start, so this is a prefix test: 0 means the
    // text begins with these words.
    EXPECT_EQ(LastText().rfind(" No image has been taken yet", 0), 0u) << LastText();

    main_->Timer1Timer();
    ASSERT_EQ(CameraFound, 1);
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    test_support::SetDriftScanSettings(*Sett1, folder_ + "images", 0.01, 40, 4);
    Sett1->NumberOfLinesToRead = 40 + 4 + 10;
    Sett1->NextFileName = "night";
    Sett1->UseFit = 1;
    Sett1->CreateNewDir = 1;
    // With CreateNewDir on, the image goes one level deeper than InitialDir: images, then the
    // night's folder, then night.fit.
    Button("Button6")->click();
    EXPECT_TRUE(test_support::WaitForTheImageEnd());
    // The night folder's name comes from the program's own clock object, not from the system date,
    // so that it is the name the program would use.
    const std::string night = core::MainTimeDate->GetDateDirectoryName();
    ASSERT_TRUE(std::filesystem::exists(folder_ + "images/" + night + "/night.fit"));
    Item("Initialdirfromlastimage1")->trigger();
    // The last image lies in images/<night>, yet the path stays at images: had it moved down, the
    // next scan would create images/<night>/<night>.
    EXPECT_EQ(Sett1->InitialDir, folder_ + "images");

    // Without night folders the image's own folder is the path.
    Sett1->CreateNewDir = 0;
    Item("Initialdirfromlastimage1")->trigger();
    // No new image is taken. The same last image now gives images/<night>, because only the
    // CreateNewDir setting decides whether the last level is dropped.
    EXPECT_EQ(Sett1->InitialDir, folder_ + "images/" + night);
}

// The menus of the bar can all be opened from the keyboard.
TEST_F(MainWindowCommands, EveryMenuOfTheBarHasItsMnemonic)
{
    for (const char* name : {"File1", "Camera1", "Time1", "Image1", "Filter1", "Interpreter1", "Help1"}) {
        QMenu* menu = main_->findChild<QMenu*>(name);
        ASSERT_NE(menu, nullptr) << name;
        EXPECT_TRUE(menu->title().contains('&')) << name << " " << menu->title().toStdString();
    }
    // Two menus with the same letter would make the key ambiguous, so the letters are collected in
    // a set, in lower case because Alt+F and Alt+f are one key.
    std::set<QChar> keys;
    for (QAction* action : main_->menuBar()->actions()) {
        const QString title = action->text();
        const qsizetype at = title.indexOf('&');
        // The size test keeps a title ending in an ampersand from being read past its end. For
        // "&File" the letter f is inserted; a second menu with f makes insert report false.
        if (at >= 0 && at + 1 < title.size())
            EXPECT_TRUE(keys.insert(title[at + 1].toLower()).second) << title.toStdString();
    }
}

// A standard exposure's buttons show and hide in the button grid without
// moving the other controls; its start clears a scan's progress text.
TEST_F(MainWindowCommands, AStandardImageLeavesTheLayoutAndClearsTheOldProgress)
{
    QPushButton* stop = Button("Button16");
    QPushButton* neighbour = Button("Button6");
    ASSERT_NE(stop, nullptr);
    // Pending layout work is finished first, so the geometry taken next is the settled one.
    QCoreApplication::processEvents();
    const QRect before = neighbour->geometry();
    stop->setVisible(true);
    Button("Button29")->setVisible(true);
    // Showing a widget only schedules a new layout. Activating this one and then those of the
    // neighbour's parents makes it happen now; otherwise the geometry would be unchanged simply
    // because nothing had been laid out yet.
    main_->centralWidget()->layout()->activate();
    for (QWidget* w = neighbour->parentWidget(); w; w = w->parentWidget())
        if (w->layout())
            w->layout()->activate();
    EXPECT_EQ(neighbour->geometry(), before);
    stop->setVisible(false);
    Button("Button29")->setVisible(false);

    main_->Timer1Timer();
    ASSERT_EQ(CameraFound, 1);
    // Looks like the end of an earlier scan, so an empty label afterwards proves that the start of
    // the image cleared it.
    main_->findChild<QLabel*>("LabelProgress")->setText("300 of 300 lines read, 0 s left");
    core::InterpreterActive = 1;
    core::SettingsChecked = 1;
    Sett1->InitialDir = folder_ + "images";
    Sett1->ExposureTimeStandardImage = 0.01L;
    Sett1->NextFileName = "standard";
    Sett1->UseFit = 1;
    ASSERT_NE(Form_Image, nullptr);
    // Starts from the normal size, so finding the window maximised at the end could only come from
    // the image run.
    Form_Image->showNormal();
    Item("TakeStandardImage1")->trigger();
    // Turns the event loop while waiting, since a blocked main thread could not handle the image's
    // events. The bound is 5000 turns of at least 2 ms, so no less than 10 s, and the assertion
    // after it reports a timeout.
    for (int turn = 0; turn < 5000 && ImageInProgress != 0; ++turn) {
        QThread::msleep(2);
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(ImageInProgress, 0);
    EXPECT_EQ(Label("LabelProgress"), "");
    EXPECT_FALSE(Form_Image->isMaximized());
}

// The three ways of giving no new path, which are Cancel, OK on an empty field and a running
// script, must leave both the setting and its label as they were.
TEST_F(MainWindowCommands, PathToSaveImagesTakesAnAnswerAndCancelOrNothingChangesNothing)
{
    EXPECT_EQ(Label("Label8"), "Path to save images:");
    Sett1->InitialDir = "/data/before";
    main_->findChild<QLabel*>("Label7")->setText("/data/before");

    // Queued before the double click because the box is answered inside the handler.
    notifier_.QueueInput("/data/tonight");
    DoubleClickLabel8();
    const auto calls = notifier_.Calls();
    // Asserted before indexing, and exactly 1: the handler shows the input box and nothing else.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].caption, "Fill in a Path");
    EXPECT_EQ(calls[0].text, "Path to save images");
    // The box proposes the home folder, not the current path /data/before.
    EXPECT_EQ(calls[0].defaultValue, QDir::homePath().toStdString());
    EXPECT_EQ(Sett1->InitialDir, "/data/tonight");
    EXPECT_EQ(Label("Label7"), "/data/tonight");

    // False is Cancel and true is OK with an empty text.
    for (bool ok : {false, true}) {
        notifier_.QueueInput("", ok);
        DoubleClickLabel8();
        EXPECT_EQ(Sett1->InitialDir, "/data/tonight") << ok;
        EXPECT_EQ(Label("Label7"), "/data/tonight") << ok;
    }
    // A running script answers no box: the folder stays.
    core::InterpreterActive = 1;
    DoubleClickLabel8();
    EXPECT_EQ(Sett1->InitialDir, "/data/tonight");
}

// The ticks are made by calling the handler directly, since the real interval is 20 s; the timer
// is started by hand only so that its stopping can be seen.
TEST_F(MainWindowCommands, TheAlarmPlaysItsSoundWhileOnAndItsTimerStopsItselfOnceOff)
{
    QTimer* timer9 = main_->findChild<QTimer*>("Timer9");
    ASSERT_NE(timer9, nullptr);
    EXPECT_EQ(timer9->interval(), 20000);
    EXPECT_FALSE(timer9->isActive());  // nothing of the window starts it

    Button("Button40")->click();
    EXPECT_EQ(main_->AlarmOn, 1);
    EXPECT_EQ(Button("Button40")->text(), "Alarm is On");
    timer9->start();
    main_->Timer9Timer();
    main_->Timer9Timer();
    // Two ticks with the alarm on give two requests to open the sound, one each, and leave the
    // timer running.
    EXPECT_EQ(Opened(), (std::vector<std::string>(2, platform::ProgramFile("dog6.wav"))));
    EXPECT_TRUE(timer9->isActive());
    // Also guards the index below: with an empty list, Count() - 1 would be -1.
    ASSERT_GT(core::TimerTrace->Count(), 0);
    EXPECT_TRUE((*core::TimerTrace)[core::TimerTrace->Count() - 1].starts_with(
        "TForm_CCD_control::Timer9Timer(TObject *Sender)"));

    Button("Button40")->click();
    EXPECT_EQ(main_->AlarmOn, 0);
    EXPECT_EQ(Button("Button40")->text(), "Alarm is Off");
    // Switching off by the button stops the timer at once, without waiting for a tick.
    EXPECT_FALSE(timer9->isActive());

    // Esc silences it: the next tick stops the timer and says so.
    Button("Button40")->click();
    timer9->start();
    // Esc clears AlarmOn but does not go through the alarm button, so the timer and the caption
    // are settled only by the next tick.
    Button("Button41")->click();
    EXPECT_EQ(core::StopFlag, 1);
    EXPECT_EQ(main_->AlarmOn, 0);
    // Drops the two sounds recorded earlier, so an empty list means that this tick was silent.
    shell_.calls.clear();
    main_->Timer9Timer();
    EXPECT_TRUE(shell_.calls.empty());
    EXPECT_FALSE(timer9->isActive());
    // This caption differs from the button's own "Alarm is Off", which tells the two ways of
    // ending the alarm apart.
    EXPECT_EQ(Button("Button40")->text(), "Sound is Off");
}

TEST_F(MainWindowCommands, TestTimezoneTraceListAndLabel5PopUpShowTheirTexts)
{
    const char* old = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer from getenv. Later the pointer is
    // used only to tell whether TZ was set at all.
    const std::string oldTz = old ? old : "";
    // POSIX counts zones west of Greenwich as positive, so CET-1 is one hour east. That is why the
    // text below shows -60, in minutes.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    Button("Button19")->click();
    if (old)
        setenv("TZ", oldTz.c_str(), 1);
    else
        unsetenv("TZ");
    // Changing the variable alone leaves the C library's zone data as it was; this makes it read
    // the restored zone, so later tests do not run in CET.
    tzset();
    EXPECT_EQ(LastText(), " Time Zone -60 a CET b CEST daylight 1");

    // Timer handlers add entries of their own, so the list is emptied to make the whole text
    // predictable.
    core::TimerTrace->Clear();
    core::TimerTrace->Add("first 12:00:00.00");
    core::TimerTrace->Add("second 12:00:01.00");
    Item("N21")->trigger();
    // Every entry is followed by a line break, the last one included.
    EXPECT_EQ(LastText(), "first 12:00:00.00\nsecond 12:00:01.00\n");

    main_->findChild<QLabel*>("Label5")->setText("Error 12");
    Item("Clear1")->trigger();
    EXPECT_EQ(Label("Label5"), "-");
    // With this policy Qt emits a signal on a right click, which the label's popup menu needs in
    // order to open.
    EXPECT_EQ(main_->findChild<QLabel*>("Label5")->contextMenuPolicy(), Qt::CustomContextMenu);
}

// The About box says what is true (name, version, build date) and shows no
// contact address nobody answers.
TEST_F(MainWindowCommands, AboutBoxShowsItsTextsAndNoMadeUpContactsAndClosesOnOk)
{
    ASSERT_NE(AboutForm, nullptr);
    TAboutForm& about = *AboutForm;
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.pos(), QPoint(40, 30));
    EXPECT_EQ(about.Label1->text(), "Tarvelo");
    EXPECT_EQ(about.Label2->text(), "Version: 2.33");
    EXPECT_EQ(about.Label8->text(), "A CCD-control program to take drift scan images");
    EXPECT_EQ(about.Label3->text(), "This program is written by:");
    EXPECT_EQ(about.Label4->text().toStdString(), ProgramContacts().authorLine);
    // findChildren goes through all levels, so nested widgets are covered. A widget that is no
    // label, button or line edit leaves the text empty and passes.
    for (QWidget* w : about.findChildren<QWidget*>()) {
        QString text;
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* e = qobject_cast<QLineEdit*>(w)) text = e->text();
        EXPECT_FALSE(text.contains("example") || text.contains('@') || text.contains("http") ||
                     text.contains("e-mail") || text.contains("eMail"))
            << text.toStdString();
    }
    // A three-letter month, a day without padding or leading zero, and a four-digit year, with
    // nothing before or after.
    EXPECT_TRUE(QRegularExpression("^compiled: [A-Z][a-z]{2} [1-9][0-9]? [0-9]{4}$")
                    .match(about.Label7->text())
                    .hasMatch())
        << about.Label7->text().toStdString();
    // The compiler's date pads a one-digit day with a space, which gives two spaces before the 4;
    // BuildDate must reduce them to one and leave the 14 as it is.
    EXPECT_EQ(BuildDate("Dec  4 2026"), "Dec 4 2026");
    EXPECT_EQ(BuildDate("Dec 14 2026"), "Dec 14 2026");

    Button("Button26")->click();
    // The form exists from the start, so this shows that the command opened it and that the OK
    // button below has something to close.
    ASSERT_TRUE(about.isVisible());
    EXPECT_EQ(about.findChild<QPushButton*>("Button1"), nullptr) << "no browser for an address that is not there";
    EXPECT_EQ(about.findChild<QPushButton*>("Button2"), nullptr);
    about.grab().save(QString::fromStdString(test_support::OutputFolder(kOutput) + "about.png"));
    about.findChild<QPushButton*>("OKButton")->click();
    EXPECT_FALSE(about.isVisible());

    main_->grab().save(QString::fromStdString(test_support::OutputFolder(kOutput) + "main_window.png"));
}

TEST(Shell, AddressesAreToldFromFilePaths)
{
    // The rule is a scheme before the first colon; no double slash is required, as mailto shows.
    for (const char* address : {"mailto:someone@example.org", "https://example.org/", "file:/tmp/x"})
        EXPECT_TRUE(platform::HasAddressScheme(address)) << address;
    // Each path fails in its own way: no colon, a single letter that is a drive, an empty scheme
    // before the colon, a scheme starting with a digit, and one containing a space.
    for (const char* path : {"/tmp/dog6.wav", "c:\\tarvelo\\dog6.wav", "dog6.wav", ":x", "1http://x", "a b:c"})
        EXPECT_FALSE(platform::HasAddressScheme(path)) << path;
}

} // namespace

namespace {

// The GPS windows are made with the program's others and go with them; the
// GPS window's settings file is written back whole then.
TEST_F(MainWindowCommands, GpsWindowsLiveAsLongAsTheProgramsWindowsAndSaveTheirSettings)
{
    // Shown to exist first, so that finding null after the reset means the windows were destroyed
    // and their globals cleared.
    ASSERT_NE(GPS_Form1, nullptr);
    ASSERT_NE(CommSettingsForm, nullptr);
    ASSERT_NE(Form_GPS_Algorithm, nullptr);
    EXPECT_EQ(GPS_Form1->windowTitle(), "GPS");
    EXPECT_EQ(CommSettingsForm->windowTitle(), "GPS Settings");
    EXPECT_EQ(Form_GPS_Algorithm->windowTitle(), "Algorithms to calculate GPS Time ");
    // A value to look for in the file: it is set only on the window, so it can get there only by
    // being saved when the window goes.
    GPS_Form1->Baud = 57600;
    // The host goes before the windows it was built from. TearDown repeats these steps later,
    // which does nothing more on empty pointers.
    scriptHost_.reset();
    core::InstallScriptHost(nullptr);
    windows_.reset();
    EXPECT_EQ(GPS_Form1, nullptr);
    EXPECT_EQ(CommSettingsForm, nullptr);
    EXPECT_EQ(Form_GPS_Algorithm, nullptr);
    const std::string file = test_support::ReadBytes(folder_ + "setGetGPSTime.ini");
    // The line end is part of the search, so the value must be exactly 57600 and the line must end
    // in CR LF.
    EXPECT_NE(file.find("Baud=57600\r\n"), std::string::npos) << file;
    // This key was not touched by the test, so finding it shows that the whole file is written and
    // not just the changed value.
    EXPECT_NE(file.find("Calc_Mode__Time1=2\r\n"), std::string::npos) << file;
}

} // namespace
