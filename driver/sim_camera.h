#pragma once
// One simulated camera: its CCDs with their charge, the telescope and mount
// it sits on, its cooler, filter wheels, shutter, relays and bit I/O. It
// answers the camera commands of the driver (the driver has checked the
// blocks' presence and the link) and takes the time a camera takes.

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "driver/camera_models.h"
#include "driver/ccd_sim.h"
#include "driver/cooler_sim.h"
#include "driver/filter_wheel_sim.h"
#include "driver/mount_sim.h"
#include "driver/sbig_driver.h"
#include "driver/sim_config.h"
#include "driver/sim_time.h"
#include "driver/star_field.h"

namespace driver {

// The instant a line left the chip (moved into the read-out register): the
// truth against which the program's line stamps are measured.
struct LineTruthRecord {
    int ccd;
    int64_t line;     // READOUT_LINE calls on this CCD so far, from 0
    int64_t ticks;    // on the counter the simulation runs on
    double seconds;   // simulation seconds
};

class SimCamera {
public:
    SimCamera(const CameraConfig& config, const CameraModel& model, int index, uint64_t seed, SimTime& time);
    ~SimCamera();

    const CameraModel& Model() const { return model_; }
    const CameraConfig& Config() const { return config_; }
    const std::string& Serial() const { return serial_; }
    bool HasTrackingCcd() const { return ccds_.size() > 1; }

    uint16_t StartExposure(const sbig::StartExposureParams& params);
    uint16_t EndExposure(const sbig::EndExposureParams& params);
    // `lateSeconds` delays the line's shift (an injected fault).
    uint16_t ReadoutLine(const sbig::ReadoutLineParams& params, uint16_t* out, double lateSeconds);
    uint16_t DumpLines(const sbig::DumpLinesParams& params);
    uint16_t EndReadout(const sbig::EndReadoutParams& params);
    uint16_t SetTemperatureRegulation(const sbig::SetTemperatureRegulationParams& params);
    uint16_t QueryTemperatureStatus(sbig::QueryTemperatureStatusResults& results);
    uint16_t ActivateRelay(const sbig::ActivateRelayParams& params);
    // Fills the result block of a GET_CCD_INFO request (its size follows
    // the request).
    uint16_t GetCcdInfo(uint16_t request, void* results);
    // How long reading the line `line` asks for takes this camera.
    uint16_t LineReadTime(const sbig::ReadoutLineParams& line, sbig::GetCCDInfoResultsLineReadTime& results);
    uint16_t QueryCommandStatus(uint16_t command, sbig::QueryCommandStatusResults& results);
    uint16_t MiscellaneousControl(const sbig::MiscellaneousControlParams& params);
    uint16_t Cfw(const sbig::CFWParams& params, sbig::CFWResults& results);
    uint16_t BitIo(const sbig::BitIOParams& params, sbig::BitIOResults& results);
    void SetTdiMode(bool enabled) { tdi_ = enabled; }

    // ---- for tests and the program's own checks ----
    // The last kLineTruthCapacity lines read, oldest first: a night of
    // scans reads millions of lines, and a check looks at one image.
    static constexpr size_t kLineTruthCapacity = 16384;
    const std::deque<LineTruthRecord>& LineTruth() const { return truth_; }
    void ClearLineTruth() { truth_.clear(); }
    const std::vector<RelayPulse>& RelayLog() const { return mount_.Log(); }
    // Puts a star of this magnitude on the sky where chip position (x, y)
    // of the CCD looks now.
    void AddStarAtChip(int ccd, double x, double y, double magnitude);
    // Moves everything on to now (tests read state after this).
    void Update();
    CcdSim& Ccd(int ccd) { return *ccds_.at(size_t(ccd)); }
    MountSim& Mount() { return mount_; }
    CoolerSim& Cooler() { return cooler_; }
    StarField& Stars() { return stars_; }
    bool ShutterOpen() const { return shutterOpen_; }
    void SetPowerLow(bool low) { powerLow_ = low; }
    void SetFocusOffset(double steps);

    bool linkLost = false;

private:
    struct Exposure {
        bool active = false;
        double due = 0.0;
        bool ownsShutter = false;
    };

    bool ValidCcd(uint16_t ccd) const { return ccd < ccds_.size(); }
    double CommandStart() { return time_.CommandEntry() + config_.timing.commandTime; }
    void AdvanceTo(double seconds);
    bool Tracking() const;
    bool LightReaches(size_t ccd) const;
    void Pointing(double seconds, double& xi, double& eta) const;
    double DarkFactor(double temperature);
    void BuildCcds();

    CameraConfig config_;
    CameraModel model_;
    SimTime& time_;
    uint64_t seed_;
    std::string serial_;
    StarField stars_;
    MountSim mount_;
    CoolerSim cooler_;
    FilterWheelSim wheels_;
    std::vector<std::unique_ptr<CcdSim>> ccds_;
    std::vector<Exposure> exposures_;
    // A CCD no command has addressed yet holds no charge worth keeping: the
    // program clears a chip before it reads it. Until then it is not
    // simulated (a drift scan on the imaging CCD leaves the tracking CCD
    // idle).
    std::vector<bool> inUse_;
    std::vector<int64_t> linesRead_;
    std::deque<LineTruthRecord> truth_;
    double now_;
    bool shutterOpen_ = false;
    bool tdi_ = false;
    bool powerLow_ = false;
    uint16_t fan_ = 1, led_ = 0;
    uint16_t outputBits_ = 0;
    double jitterFrequency_[6] = {}, jitterPhase_[6] = {};
    // The pointing with image motion at the end of the last step, and the
    // mount's pointing it was computed from.
    double pointingTime_ = -1.0;
    double pointingAt_[4] = {};
    double darkTemperature_ = 1e9, darkFactor_ = 1.0;
};

} // namespace driver
