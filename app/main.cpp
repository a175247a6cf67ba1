#include <clocale>
#include <memory>

#include <QApplication>

#include "app/growing_image.h"
#include "app/main_window.h"
#include "app/priority_form.h"
#include "app/test_scan_start.h"
#include "app/time_stamp_files.h"
#include "app/time_stamp_form.h"
#include "app/unix_signals.h"
#include "camera/ccd_info_window.h"
#include "camera/driver_info_window.h"
#include "camera/usb_choice_window.h"
#include "core/command_line.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "liveview/control_image_window.h"
#include "platform/notifier.h"
#include "platform/notifier_qt.h"
#include "platform/paths.h"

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
    // A scan the last session never ended is named in the log, right after
    // the start.
    ReportUnfinishedImage();
    const auto testScan = MakeTestScanStart(window->DriftScan(), *Sett1);
    if (testScan) core::InstallScriptHost(testScan.get());
    auto driverInfo = std::make_unique<TForm_Driver_Info1>();
    Form_Driver_Info1 = driverInfo.get();
    auto ccdInfo = std::make_unique<TForm_CCD_Info>();
    Form_CCD_Info = ccdInfo.get();
    auto image = std::make_unique<TForm_Image>();
    Form_Image = image.get();
    Form_Image->SetSettings(Sett1);
    auto timeStamps = std::make_unique<TTimeStampForm>(TimeStampData);
    TimeStampForm = timeStamps.get();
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
    if (testScan) core::InstallScriptHost(nullptr);
    FormQueryUSB = nullptr;
    queryUsb.reset();
    PriorityForm1 = nullptr;
    priority.reset();
    TimeStampForm = nullptr;
    timeStamps.reset();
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
