#include <clocale>
#include <memory>

#include <QApplication>

#include "app/main_window.h"
#include "app/priority_form.h"
#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"
#include "app/unix_signals.h"
#include "camera/ccd_info_window.h"
#include "camera/driver_info_window.h"
#include "camera/usb_choice_window.h"
#include "core/command_line.h"
#include "core/settings.h"
#include "liveview/control_image_window.h"
#include "platform/notifier.h"
#include "platform/notifier_qt.h"
#include "platform/paths.h"
#include "setup/settings_form.h"
#include "setup/sim_form.h"

int main(int argc, char* argv[])
{
    platform::InitProgramFolder(argc, argv);
    core::SetCommandLine(argc, argv);

    QApplication app(argc, argv);
    // Numbers in files and scripts always use '.', whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Tarvelo");

    platform::QtNotifier notifier;
    platform::InstallNotifier(&notifier);
    UnixSignalWatcher signalWatcher;

    // The windows in the program's order, the main window first; windows of
    // later parts of the program join here as they arrive.
    auto window = std::make_unique<TForm_CCD_control>();
    notifier.SetParent(window.get());
    auto driverInfo = std::make_unique<TForm_Driver_Info1>();
    Form_Driver_Info1 = driverInfo.get();
    auto ccdInfo = std::make_unique<TForm_CCD_Info>();
    Form_CCD_Info = ccdInfo.get();
    auto image = std::make_unique<TForm_Image>();
    Form_Image = image.get();
    Form_Image->SetSettings(Sett1);
    auto settings = std::make_unique<TFormSettings>();
    FormSettings = settings.get();
    auto timeStamps = std::make_unique<TTimeStampForm>(TimeStampData);
    TimeStampForm = timeStamps.get();
    auto simulation = std::make_unique<TSimForm1>();
    SimForm1 = simulation.get();
    auto priority = std::make_unique<TPriorityForm1>();
    PriorityForm1 = priority.get();
    auto queryUsb = std::make_unique<TFormQueryUSB>(window.get());
    FormQueryUSB = queryUsb.get();

    signalWatcher.SetWindow(window.get());
    int result = 0;
    // A signal during creation ends the session without entering the loop;
    // the destruction below still saves and logs the exit.
    if (!signalWatcher.QuitRequested()) {
        window->show();
        result = app.exec();
    }

    // The time-stamp window only minimises when closed: it is freed here
    // like the others, in the reverse order.
    FormQueryUSB = nullptr;
    queryUsb.reset();
    PriorityForm1 = nullptr;
    priority.reset();
    SimForm1 = nullptr;
    simulation.reset();
    TimeStampForm = nullptr;
    timeStamps.reset();
    FormSettings = nullptr;
    settings.reset();
    Form_Image = nullptr;
    image.reset();
    Form_CCD_Info = nullptr;
    ccdInfo.reset();
    Form_Driver_Info1 = nullptr;
    driverInfo.reset();
    window.reset();
    platform::InstallNotifier(nullptr);
    return result;
}
