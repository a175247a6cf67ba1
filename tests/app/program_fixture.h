#pragma once
// What the tests of the program's own windows share: the one QApplication
// of the test program, and a program folder that has been set up before (no
// first-start question, a clock that need not measure the CPU again).

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/script_host.h"
#include "core/shared_globals.h"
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

// The shared flags a window test may have left set, back to a start's.
inline void ResetProgramFlags()
{
    driver::ResetSimulation();
    core::InterpreterActive = 0;
    core::InterpreterBusy = 0;
    core::SettingsChecked = 0;
    core::StopFlag = 0;
}

} // namespace test_support
