#pragma once
// The configuration of the simulated cameras: which cameras stand on which
// device addresses, their optics and sky, mount, cooler, noise and timing,
// the seed, the time mode and the faults to inject. Read from
// set/simcamera.ini in the program folder; every key has a sane default, and
// a missing file gives one ST-7 dual-CCD camera on USB and on LPT1.

#include <cstdint>
#include <string>
#include <vector>

namespace driver {

// RealTime: commands take the time a camera takes (exposures, line reads,
// wheel moves). Fast: nothing sleeps; on the virtual counter the simulation
// still moves virtual time by each command's duration.
enum class TimeMode { RealTime, Fast };
enum class PsfShape { Gaussian, Moffat };
// Auto: the mount tracks while an exposure runs and stands still otherwise
// (a drift scan); On, Off: always.
enum class TrackingMode { Auto, On, Off };

// The densest star field the simulation draws, stars per square degree.
constexpr double kMaxStarDensity = 200000.0;

// The default telescope is the one the program's default settings describe
// (FocalLength=750, Declination=0), so a scan with those settings sees the
// sky it expects.
struct SkyConfig {
    double focalLengthMm = 750.0;
    double declinationDeg = 0.0;
    double rotationDeg = 0.0;      // chip rows against the RA axis
    bool mirror = false;           // chip columns against the declination axis
    double seeingFwhmArcsec = 2.5;
    PsfShape psf = PsfShape::Gaussian;
    double moffatBeta = 3.0;
    double jitterArcsec = 0.2;     // rms image motion of the seeing
    double focusOffset = 0.0;      // focuser steps from best focus
    double focusBlurArcsecPerStep = 0.01;
    double skyBackground = 1.5;    // e-/s per square arcsecond
    double starDensity = 1000.0;   // stars per square degree down to limitMagnitude
    double brightMagnitude = 6.0;
    double limitMagnitude = 16.0;
    double fluxMag10 = 20000.0;    // e-/s of a tenth-magnitude star
    // A bright star where imaging-CCD pixel (x, y) looks at the start (for
    // focusing); a negative x or y: none.
    double brightStarX = -1.0;
    double brightStarY = -1.0;
    double brightStarMagnitude = 2.0;
};

struct MountConfig {
    TrackingMode tracking = TrackingMode::Auto;
    double periodicErrorArcsec = 5.0;  // amplitude
    double periodicErrorPeriodS = 480.0;
    double driftRaArcsecPerS = 0.01;   // while tracking
    double driftDecArcsecPerS = 0.005;
    double guideRateArcsecPerS = 7.5;
    double decBacklashArcsec = 3.0;
};

struct CoolerConfig {
    double ambientC = 20.0;
    double timeConstantS = 120.0;
    double maxDeltaC = 35.0;  // cooling at full power
};

struct NoiseConfig {
    double biasAdu = 100.0;
    double readNoiseE = 15.0;
    double darkAt0C = 1.0;  // e-/s per pixel
    double darkDoublingC = 6.3;
    int hotPixels = 20;
    double hotPixelRateAt0C = 300.0;  // e-/s, the brightest
};

struct TimingConfig {
    double pixelRate = 100000.0;    // pixels digitised per second
    double skipPixelTime = 0.2e-6;  // s per pixel shifted without digitising
    double rowShiftTime = 20e-6;    // s per vertical shift
    double commandTime = 0.2e-3;    // s every camera command costs
    double wheelStepTime = 0.6;     // s per filter position moved
};

struct CameraConfig {
    std::string model = "ST-7";
    // Device addresses: "LPT1".."LPT3", "USB" (listed by QUERY_USB; USB1..4
    // are the USB cameras in this file's order), "ETH".
    std::vector<std::string> devices = {"USB", "LPT1"};
    uint32_t ipAddress = 0;        // 0: any address on Ethernet
    std::string serial = "";       // "" gives a number from the camera index
    int imagingWidth = 0;          // chip size in place of the model's (0: the model's)
    int imagingHeight = 0;
    std::vector<uint16_t> wheels;  // empty: the model's wheels
    bool wheelsSet = false;
    double trackingOffsetXMm = 0.0;  // centre of the tracking CCD in the focal plane
    double trackingOffsetYMm = -6.0;
    SkyConfig sky;
    MountConfig mount;
    CoolerConfig cooler;
    NoiseConfig noise;
    TimingConfig timing;
};

enum class FaultKind { Command, LateLine, LinkLost };

// Command: command `command` fails with `error` at its `call`-th call (and
// the `count`-1 calls after it); an `aimed` rule (Camera= given) counts only
// the calls that reach camera `camera` (its index in the file) and fails
// only those. LateLine: the `call`-th READOUT_LINE leaves
// the chip `delaySeconds` late. LinkLost: from the `call`-th driver call on,
// camera `camera` no longer answers.
struct FaultRule {
    FaultKind kind = FaultKind::Command;
    int command = 0;
    int64_t call = 1;
    int64_t count = 1;
    uint16_t error = 0;
    double delaySeconds = 0.0;
    int camera = 0;
    bool aimed = false;
};

// The most cameras and fault rules a configuration holds: three printer
// ports, four USB cameras and one on Ethernet, each with its chips' charge
// in memory (up to some 70 MB a chip of the largest size). Sections beyond
// are named once and ignored.
constexpr size_t kMaxSimCameras = 8;
constexpr size_t kMaxSimFaults = 256;
// The most pixels the chips of all simulated cameras hold together (each
// pixel's charge a float: 256 MB). A camera whose Width and Height would
// go beyond gets its model's chip; one whose model's chip would, is ignored.
constexpr size_t kMaxSimChipPixels = size_t(64) << 20;
// The most complaints a configuration gives; the rest are counted.
constexpr size_t kMaxSimComplaints = 100;

struct SimConfig {
    uint64_t seed = 1;
    TimeMode timeMode = TimeMode::RealTime;
    std::vector<CameraConfig> cameras;
    std::vector<FaultRule> faults;
};

// One ST-7 on USB and LPT1, real time, seed 1.
SimConfig DefaultSimConfig();
// Reads the configuration from ini text. Every key has a range; a value
// outside it or one that does not read keeps its default, an unknown model
// gives the default model, unknown keys and sections are ignored. `errors`
// collects each of these, naming section, key and value.
SimConfig ParseSimConfig(const std::string& text, std::vector<std::string>* errors = nullptr);
// Reads the file; a missing or unreadable file gives DefaultSimConfig().
// (The driver writes what `errors` collects into the program's message log.)
SimConfig LoadSimConfig(const std::string& path, std::vector<std::string>* errors = nullptr);
// set/simcamera.ini in the program folder.
std::string SimConfigPath();

} // namespace driver
