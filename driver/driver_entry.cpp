// The entry point the program calls for every camera command, and the one
// driver behind it.

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/image_hold.h"
#include "platform/main_thread.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"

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

// The file of the program folder; what was wrong in it goes to the message
// log, where a user looking for why the camera is not the one asked for
// finds it.
SimConfig LoadProgramFolderConfig()
{
    const std::string path = SimConfigPath();
    std::vector<std::string> errors;
    SimConfig config = LoadSimConfig(path, &errors);
    // A damaged file may complain on every line: the first ones say what
    // is wrong, the count says how much.
    constexpr size_t kMostNamed = 20;
    for (size_t i = 0; i < errors.size() && i < kMostNamed; ++i)
        core::WriteProgramMessage(" Simulated camera: " + path + " " + errors[i]);
    if (errors.size() > kMostNamed)
        core::WriteProgramMessage(" Simulated camera: " + path + " and " + std::to_string(errors.size() - kMostNamed) +
                                  " more complaints");
    return config;
}

// The commands that only read: a temperature, the camera's information, a
// status. Everything else changes the camera (exposure, read-out, shutter,
// fan, cooler, relays, filters, link, devices, driver controls) and is
// the image's alone while one owns the camera.
bool OnlyReads(short command, const void* params)
{
    switch (command) {
    case sbig::CC_QUERY_TEMPERATURE_STATUS:
    case sbig::CC_GET_DRIVER_INFO:
    case sbig::CC_GET_CCD_INFO:
    case sbig::CC_QUERY_COMMAND_STATUS:
    case sbig::CC_GET_IRQL:
    case sbig::CC_GET_DRIVER_HANDLE:
    case sbig::CC_GET_ERROR_STRING:
    case sbig::CC_GET_DRIVER_CONTROL:
    case sbig::CC_QUERY_USB:
        return true;
    case sbig::CC_CFW:
        return params != nullptr && static_cast<const sbig::CFWParams*>(params)->cfwCommand == sbig::kCfwQuery;
    case sbig::CC_BIT_IO:
        return params != nullptr && static_cast<const sbig::BitIOParams*>(params)->bitOperation == sbig::kBitRead;
    default:
        return false;
    }
}

} // namespace

bool CommandOnlyReads(short command, const void* params) { return OnlyReads(command, params); }

std::int64_t CommandsServed(short command)
{
    std::lock_guard lock(DriverMutex());
    return CurrentSimDriver().CallCount(command);
}

void PrimeCommandEntry()
{
    std::lock_guard lock(DriverMutex());
    if (const auto& driver = TheDriver())
        (void)driver->Time().Mode();
    (void)platform::CurrentCounter().TicksPerSecond();
}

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
        TheDriver() = std::make_unique<SimDriver>(LoadProgramFolderConfig());
    return *TheDriver();
}

} // namespace driver

extern "C" short SBIGUnivDrvCommand(short command, void* params, void* results)
{
    // While an image owns the camera, whoever else asks (a window, a
    // timer, a script line, a client) may read but not change it: a
    // shutter closed, a filter moved or a link made under a running image
    // would be in its pixels and not in its header.
    if (platform::CameraOwnedByOther() && !driver::OnlyReads(command, params)) {
        core::ShowNotice(core::kImageBeingTakenText);
        return sbig::CE_SHARE_ERROR;
    }
    std::lock_guard lock(driver::DriverMutex());
    return driver::CurrentSimDriver().Command(command, params, results);
}
