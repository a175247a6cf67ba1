#pragma once
// What the tests of the program's own windows share: the one QApplication
// of the test program, and a program folder that has been set up before (no
// first-start question, a clock that need not measure the CPU again).

#include <QApplication>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/paths.h"
#include "tests/test_support.h"

namespace test_support {

inline QApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down among the static objects at exit it would
    // outlive parts of Qt it still needs.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// A fresh output folder of the running test with config/ (the desktop's
// settings home), set/ and images/, made the program folder; ends in '/'.
inline std::string PreparedProgramFolder()
{
    const std::string folder = FreshOutputFolder(CurrentTestName());
    std::filesystem::create_directories(folder + "config");
    std::filesystem::create_directories(folder + "set");
    std::filesystem::create_directories(folder + "images");
    setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
    platform::SetProgramFolder(folder);
    std::ofstream(folder + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(folder + "set/SettingsTime.ini")
        << "FrequencyCPU=1000000000\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    // No GPS receiver: a walk over the GPS window never opens a real port.
    std::ofstream(folder + "setGetGPSTime.ini") << "[Items]\r\nPortDevicePattern=" << folder << "no-gps-port\r\n";
    // The SNTP window starts on an empty server list of its own, never on
    // the delivered seed of public servers: no test calls them.
    std::filesystem::create_directories(folder + "setsntp");
    std::ofstream(folder + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
    std::ofstream(folder + "setsntp/NTPServers.ini");
    return folder;
}

} // namespace test_support
