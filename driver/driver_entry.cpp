// The entry point the program calls for every camera command, and the one
// driver behind it.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/image_hold.h"
#include "platform/main_thread.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "driver/asked_reads.h"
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
// A command's name as the camera's manual gives it, for a refusal that
// meets no step named by the program.
std::string CommandName(short command)
{
    struct Name {
        short command;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {sbig::CC_START_EXPOSURE, "Start Exposure"},
        {sbig::CC_END_EXPOSURE, "End Exposure"},
        {sbig::CC_READOUT_LINE, "Readout Line"},
        {sbig::CC_DUMP_LINES, "Dump Lines"},
        {sbig::CC_SET_TEMPERATURE_REGULATION, "Set Temperature Regulation"},
        {sbig::CC_ACTIVATE_RELAY, "Activate Relay"},
        {sbig::CC_PULSE_OUT, "Pulse Out"},
        {sbig::CC_ESTABLISH_LINK, "Establish Link"},
        {sbig::CC_MISCELLANEOUS_CONTROL, "Miscellaneous Control"},
        {sbig::CC_OPEN_DRIVER, "Open Driver"},
        {sbig::CC_CLOSE_DRIVER, "Close Driver"},
        {sbig::CC_END_READOUT, "End Readout"},
        {sbig::CC_OPEN_DEVICE, "Open Device"},
        {sbig::CC_CLOSE_DEVICE, "Close Device"},
        {sbig::CC_SET_IRQL, "Set IRQL"},
        {sbig::CC_SET_DRIVER_HANDLE, "Set Driver Handle"},
        {sbig::CC_SET_DRIVER_CONTROL, "Set Driver Control"},
        {sbig::CC_CFW, "Filter Wheel"},
        {sbig::CC_BIT_IO, "Bit I/O"},
    };
    for (const Name& name : kNames)
        if (name.command == command) return name.name;
    return "Driver command " + std::to_string(command);
}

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

// A read asked by someone else while an image owns the camera: handed to
// the image, whose thread carries it out and answers.
struct AskedRead {
    short command;
    void* params;
    void* results;
    short result = -1;
    bool taken = false;
    bool answered = false;
};

struct AskedReads {
    std::mutex lock;
    std::condition_variable answered;
    std::deque<AskedRead*> waiting;
};

AskedReads& Asked()
{
    static AskedReads asked;
    return asked;
}

// Carries out a command under the entry's lock; the image's thread then
// answers what was asked of it meanwhile.
short Serve(short command, void* params, void* results)
{
    std::lock_guard lock(DriverMutex());
    const short result = CurrentSimDriver().Command(command, params, results);
    if (platform::OnImageThread()) AnswerAskedReads();
    return result;
}

// A read from outside the image while it owns the camera: the image's
// thread answers it between its own commands. The main thread runs what the
// image hands it meanwhile (the image may be waiting for such a step).
short AskTheImage(short command, void* params, void* results)
{
    AskedReads& asked = Asked();
    AskedRead read{command, params, results};
    const auto limit = std::chrono::steady_clock::now() +
                       std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                           std::chrono::duration<double>(kAskedReadWaitSeconds));
    std::unique_lock lock(asked.lock);
    asked.waiting.push_back(&read);
    while (!read.answered) {
        // Taken up: the answer comes. Not taken up while the image still
        // owns the camera: wait on, within the limit.
        if (!read.taken && (!platform::CameraOwnedByOther() || std::chrono::steady_clock::now() >= limit)) break;
        if (platform::OnMainThread() && platform::HasMainThreadPoster()) {
            lock.unlock();
            platform::RunImageHandedWork();
            lock.lock();
            if (read.answered) break;
        }
        asked.answered.wait_for(lock, std::chrono::milliseconds(1));
    }
    if (read.answered) return read.result;
    asked.waiting.erase(std::find(asked.waiting.begin(), asked.waiting.end(), &read));
    lock.unlock();
    return Serve(command, params, results);
}

} // namespace

void AnswerAskedReads()
{
    if (!platform::OnImageThread()) return;
    AskedReads& asked = Asked();
    std::lock_guard entry(DriverMutex());
    for (;;) {
        AskedRead* read = nullptr;
        {
            std::lock_guard lock(asked.lock);
            if (asked.waiting.empty()) return;
            read = asked.waiting.front();
            asked.waiting.pop_front();
            read->taken = true;
        }
        const short result = CurrentSimDriver().Command(read->command, read->params, read->results);
        {
            std::lock_guard lock(asked.lock);
            read->result = result;
            read->answered = true;
        }
        asked.answered.notify_all();
    }
}

int AskedReadsWaiting()
{
    AskedReads& asked = Asked();
    std::lock_guard lock(asked.lock);
    return static_cast<int>(asked.waiting.size());
}

bool CommandOnlyReads(short command, const void* params) { return OnlyReads(command, params); }

std::int64_t CommandsServed(short command)
{
    std::lock_guard lock(DriverMutex());
    return CurrentSimDriver().CallCount(command);
}

void PrimeCommandEntry()
{
    // The steps a command takes up to the instant the camera begins it: the
    // ownership test, the entry's lock taken twice (Serve, CurrentSimDriver)
    // and the simulation's clock.
    volatile bool owned = platform::CameraOwnedByOther();
    (void)owned;
    std::lock_guard lock(DriverMutex());
    std::lock_guard again(DriverMutex());
    if (const auto& driver = TheDriver())
        driver->Time().Prime();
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
    if (platform::CameraOwnedByOther()) {
        if (!driver::OnlyReads(command, params)) {
            // Named by the step that sent it, else by the command itself.
            const std::string step = core::CurrentStepName();
            core::ShowNotice(core::ImageBeingTakenNotice(step.empty() ? driver::CommandName(command) : step));
            return sbig::CE_SHARE_ERROR;
        }
        // A read waits for the image, never the image for it.
        return driver::AskTheImage(command, params, results);
    }
    return driver::Serve(command, params, results);
}
