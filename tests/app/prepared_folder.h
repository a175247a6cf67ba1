#pragma once
// A program folder that has been set up before, for the tests and the
// benchmarks that start the program's windows: no first-start question, a
// clock that need not measure the CPU again, no GPS port, no time servers.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/counter.h"
#include "platform/paths.h"

namespace test_support {

// Makes `folder` (ending in '/') the program folder, with config/ (the
// desktop's settings home), set/ and images/.
inline void PrepareProgramFolderAt(const std::string& folder)
{
    std::filesystem::create_directories(folder + "config");
    std::filesystem::create_directories(folder + "set");
    std::filesystem::create_directories(folder + "images");
    setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
    platform::SetProgramFolder(folder);
    std::ofstream(folder + "t1.ini") << "[Tarvelo]\n";
    std::ofstream(folder + "set/SettingsTime.ini")
        << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond() << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
           "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
    // No GPS receiver: a walk over the GPS window never opens a real port.
    std::ofstream(folder + "setGetGPSTime.ini") << "[Items]\r\nPortDevicePattern=" << folder << "no-gps-port\r\n";
    // The SNTP window starts on an empty server list of its own, never on
    // the delivered seed of public servers: no test calls them.
    std::filesystem::create_directories(folder + "setsntp");
    std::ofstream(folder + "setsntp/NTPSettings.ini") << "[Settings]\r\nStartedFirstTime=0\r\n";
    std::ofstream(folder + "setsntp/NTPServers.ini");
}

} // namespace test_support
