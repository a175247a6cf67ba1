#pragma once
// What the tests of the program's own windows share: the one QApplication
// of the test program, and a program folder that has been set up before (no
// first-start question, a clock that need not measure the CPU again).

#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QScreen>
#include <QWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/image_run.h"
#include "core/script_host.h"
#include "core/shared_globals.h"
#include "core/window_placement_qt.h"
#include "driver/sim_driver.h"
#include "tests/app/prepared_folder.h"
#include "tests/qt_application.h"
#include "tests/test_support.h"

namespace test_support {

// A fresh output folder of the running test with config/ (the desktop's
// settings home), set/ and images/, made the program folder; ends in '/'.
inline std::string PreparedProgramFolder()
{
    const std::string folder = FreshOutputFolder(CurrentTestName());
    PrepareProgramFolderAt(folder);
    return folder;
}

// One simulated camera whose imaging chip has `imagingHeight` rows, in fast
// mode (its exposures take no time; a drift scan still waits for each line).
inline void SimulateOneCamera(int imagingHeight)
{
    driver::CameraConfig camera;
    camera.imagingHeight = imagingHeight;
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);
}

// An image's caller goes on at once: its end reaches the windows, the
// script and the bus from the event loop. Turns the loop until the image
// that runs has ended (its token given back, its read-out thread done), at
// most `limitMs`; false when it had not ended by then.
inline bool WaitForTheImageEnd(int limitMs = 120000)
{
    QElapsedTimer waited;
    waited.start();
    while ((ImageInProgress != 0 || ImageReadoutRunning()) && waited.elapsed() < limitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // The end's own steps (the script's continuation) follow from the loop.
    QCoreApplication::processEvents();
    return ImageInProgress == 0 && !ImageReadoutRunning();
}

// The shared flags a window test may have left set, back to a start's.
inline void ResetProgramFlags()
{
    driver::ResetSimulation();
    core::InterpreterActive = 0;
    core::InterpreterBusy = 0;
    core::SettingsChecked = 0;
    core::StopFlag = 0;
}

// The shown windows (menus and tooltips aside) whose frame, as a window
// manager adds it, starts above or left of the usable area of their screen
// (its title bar out of reach), each by its name and where its frame
// stands; "" when every one stands on it. A window wider than the screen
// (the offscreen platform's is 800 pixels) is judged by its top only; the
// sizes are WindowsFit's to judge on a 1280 x 800 screen. The placement of
// a window is settled by the event loop first.
inline std::string WindowsOffTheScreen()
{
    QCoreApplication::processEvents();
    std::string off;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || window->isMinimized() || window->isMaximized() || qobject_cast<QMenu*>(window) ||
            window->windowType() == Qt::ToolTip || window->windowType() == Qt::Popup ||
            window->objectName().startsWith("qt_"))
            continue;
        const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            continue;
        const QRect framed = window->geometry().marginsAdded(core::FrameOf(window));
        const QRect available = screen->availableGeometry();
        const bool fitsAcross = framed.width() <= available.width();
        if (framed.top() < available.top() || (fitsAcross && framed.left() < available.left()))
            off += window->objectName().toStdString() + " (" + std::to_string(framed.left()) + "," +
                   std::to_string(framed.top()) + " " + std::to_string(framed.width()) + "x" +
                   std::to_string(framed.height()) + ") ";
    }
    return off;
}

} // namespace test_support
