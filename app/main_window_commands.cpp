// The main window's own commands: the windows it opens (settings, time,
// SNTP, About ...), the image folder, the alarm, the screen saver, help and
// the small test commands.

#include "app/main_window.h"
#include "app/main_window_internal.h"

#include <QDir>
#include <QEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <ctime>

#include "app/about_form.h"
#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/image_file_names.h"
#include "app/multi_camera_window.h"
#include "app/priority_form.h"
#include "app/sntp_image_link.h"
#include "camera/ccd_info_window.h"
#include "camera/cooler_window.h"
#include "camera/driver_commands.h"
#include "core/change_time_date_form.h"
#include "core/help_contexts_qt.h"
#include "core/help_window.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/popup_window.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/paths.h"
#include "platform/screen_saver.h"
#include "platform/shell.h"
#include "setup/change_dir_form.h"
#include "setup/installer.h"
#include "setup/settings_computer_form.h"
#include "setup/settings_form.h"
#include "setup/settings_informations_form.h"
#include "timesync/sntp_form.h"

namespace {

using main_window_internal::ClockTime;
using main_window_internal::Q;
using main_window_internal::S;

constexpr const char* kTimer9Trace = "TForm_CCD_control::Timer9Timer(TObject *Sender)";
constexpr const char* kLabel5Help =
    " This label shows the last error, you may press Clear to clear the label ";

constexpr const char* kHelpIndexTopic = "help\\tarvl1.chm::/index.htm";
constexpr const char* kHelpScriptTopic = "help\\script.chm::/TarveloScript.htm";

} // namespace

// ---- settings and other windows ----------------------------------------------------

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

// ---- main-window commands --------------------------------------------------------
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
        core::ShowMessage(" No image has been taken yet: the path to save images stays " + ShownImageFolder(*Sett1) + " ");
        return;
    }
    Sett1->InitialDir = folder;
    SetLabelText("Label7", ShownImageFolder(*Sett1));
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
