#pragma once
// The driver behind SBIGUnivDrvCommand: driver instances and their handles,
// devices, links, driver controls, the call journal, injected faults, and the
// simulated cameras on their device addresses.
//
// One SimDriver serves the process. The program does nothing to set it up:
// the first driver call reads set/simcamera.ini from the program folder (the
// defaults when the file is missing). Tests put a configuration in place
// with ConfigureSimulation and reach the cameras and the fault rules through
// CurrentSimDriver(); they call it while no other thread uses the driver.

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "driver/sbig_driver.h"
#include "driver/sim_camera.h"
#include "driver/sim_config.h"
#include "driver/sim_time.h"

namespace driver {

// One journal line: a driver call while the call journal was on.
struct JournalEntry {
    int64_t ticks;
    short handle;
    short command;
    uint16_t result;
};

// One driver call as the driver saw it: the command, the current handle and
// the camera of that driver instance's open device (-1: none), so a test
// tells which camera each command reached.
struct CommandReach {
    short command;
    short handle;
    int camera;
};

class SimDriver {
public:
    explicit SimDriver(const SimConfig& config);
    ~SimDriver();

    // The entry point's work (the caller holds the driver's lock).
    short Command(short command, void* params, void* results);

    // ---- test API ----
    int CameraCount() const { return int(cameras_.size()); }
    SimCamera& Camera(int index) { return *cameras_.at(size_t(index)); }
    const SimConfig& Config() const { return config_; }
    SimTime& Time() { return time_; }
    // A fault counted from now: its `call` is the call-th call after this.
    void AddFault(const FaultRule& rule);
    void ClearFaults() { faults_.clear(); }
    void LoseLink(int camera) { Camera(camera).linkLost = true; }
    void RestoreLink(int camera) { Camera(camera).linkLost = false; }
    // Calls of a command number so far (all cameras, and those that reached
    // one camera).
    int64_t CallCount(short command) const;
    int64_t CameraCallCount(int camera, short command) const;
    // Every call since the driver (or ClearReached) began, oldest first;
    // the last kReachCapacity are kept.
    const std::deque<CommandReach>& Reached() const { return reached_; }
    void ClearReached() { reached_.clear(); }
    static constexpr size_t kReachCapacity = 65536;
    const std::deque<JournalEntry>& Journal() const { return journal_; }
    short CurrentHandle() const { return short(current_); }

private:
    struct Instance {
        bool open = false;
        bool deviceOpen = false;
        uint16_t device = 0;
        int camera = -1;
        bool linked = false;
        uint16_t irql = 30;
        std::array<uint32_t, sbig::kControlLast + 1> controls{};
    };
    struct ActiveFault {
        FaultRule rule;
        int64_t base;  // calls counted when the rule came in
    };

    short Dispatch(short command, void* params, void* results);
    short CameraCommand(Instance& instance, short command, void* params, void* results);
    short OpenDevice(Instance& instance, const sbig::OpenDeviceParams& params);
    int FindCamera(uint16_t device, uint32_t ipAddress) const;
    bool CameraInUse(int camera) const;
    std::vector<int> UsbCameras() const;
    Instance* CurrentInstance();
    void CloseDevice(Instance& instance);
    double LateSecondsForThisLine();

    SimConfig config_;
    SimTime time_;
    std::vector<std::unique_ptr<SimCamera>> cameras_;
    std::vector<Instance> instances_;
    int current_ = sbig::kInvalidHandle;
    std::vector<ActiveFault> faults_;
    std::map<short, int64_t> calls_;
    std::map<std::pair<int, short>, int64_t> cameraCalls_;
    std::deque<CommandReach> reached_;
    int64_t totalCalls_ = 0;
    std::deque<JournalEntry> journal_;
};

// Puts a new driver with this configuration in place (all instances,
// cameras and counts start afresh; the simulation's time starts at 0 on the
// counter in place now).
void ConfigureSimulation(const SimConfig& config);
// Drops the driver; the next driver call reads set/simcamera.ini again.
void ResetSimulation();
// The driver in place, read from set/simcamera.ini when there is none.
SimDriver& CurrentSimDriver();

} // namespace driver
