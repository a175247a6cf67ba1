#pragma once
// The camera models the simulated driver can stand in for, as data: chip
// sizes, pixel sizes, gains, read-out modes, capabilities and wheels.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/sbig_driver.h"

namespace driver {

struct CcdModel {
    int width = 0;           // pixels of mode 0
    int height = 0;          // lines of mode 0
    double pixelWidthUm = 0;
    double pixelHeightUm = 0;
    double gain = 1;         // e-/ADU
    int readoutModes = 0;    // entries of the read-out table
    uint16_t capabilities = 0;  // bit 0 frame transfer, bit 1 interline
    uint16_t dumpExtra = 0;
};

struct CameraModel {
    const char* key;         // name in set/simcamera.ini ("ST-7")
    uint16_t cameraType;
    const char* name;        // the camera's own name text
    CcdModel imaging;
    std::optional<CcdModel> tracking;
    uint16_t adSize;         // request 3: 1 12 bits, 2 16 bits
    uint16_t filterType;     // request 3: 0 none, 2 two-position, 3 five-position
    std::vector<uint16_t> wheels;  // CFW models attached by default
};

// The models, in table order; the first is the default.
const std::vector<CameraModel>& CameraModels();
// The model of a key, compared without regard to case; nullptr when unknown.
const CameraModel* FindCameraModel(const std::string& key);

// Binning of a read-out mode: horizontal factor, and the vertical factor
// (modes 3-5 take it from the high byte of the mode word; 0 there means 1).
struct ModeBinning {
    int horizontal = 1;
    int vertical = 1;
};
std::optional<ModeBinning> BinningOfMode(uint16_t readoutModeWord, int readoutModes);

// The read-out table a CCD reports (GET_CCD_INFO requests 0 and 1).
std::vector<sbig::ReadoutInfo> ReadoutTable(const CcdModel& ccd);

// The eight lowest decimal digits of a whole number as BCD nibbles.
uint32_t ToBcd(uint32_t value);
// A quantity with two decimals as BCD (9.0 -> 0x900).
uint32_t ToBcd100(double value);

} // namespace driver
