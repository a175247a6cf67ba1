// The entry point the program calls for every camera command, and the one
// driver behind it.

#include <memory>
#include <mutex>

#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"

namespace driver {

namespace {

// The fast-scan thread may call the driver while the GUI thread waits;
// commands are served one at a time, as a camera serves them.
std::recursive_mutex& DriverMutex()
{
    static std::recursive_mutex mutex;
    return mutex;
}

std::unique_ptr<SimDriver>& TheDriver()
{
    static std::unique_ptr<SimDriver> driver;
    return driver;
}

} // namespace

void ConfigureSimulation(const SimConfig& config)
{
    std::lock_guard lock(DriverMutex());
    TheDriver().reset();
    TheDriver() = std::make_unique<SimDriver>(config);
}

void ResetSimulation()
{
    std::lock_guard lock(DriverMutex());
    TheDriver().reset();
}

SimDriver& CurrentSimDriver()
{
    std::lock_guard lock(DriverMutex());
    if (!TheDriver())
        TheDriver() = std::make_unique<SimDriver>(LoadSimConfig(SimConfigPath()));
    return *TheDriver();
}

} // namespace driver

extern "C" short SBIGUnivDrvCommand(short command, void* params, void* results)
{
    std::lock_guard lock(driver::DriverMutex());
    return driver::CurrentSimDriver().Command(command, params, results);
}
