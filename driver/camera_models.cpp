/*
 * Keeps a constant table of SBIG cameras and works out read-out figures from it. A camera's entry
 * is found by its key, and the figures of one of its CCDs then give ReadoutTable the list of
 * modes, with gain and pixel sizes in packed BCD. BinningOfMode decodes a mode word into binning
 * factors; both draw on kModeFactor, so the listed sizes and the decoded binning agree.
 */
#include "driver/camera_models.h"

#include <cmath>
#include <strings.h>

namespace driver {

namespace {

// Differs from kSt8Tracking only in pixel width, 13.5 against 13.75, so the two can't be merged.
constexpr CcdModel kSmallTracking{190, 162, 13.5, 16.0, 1.3, 2, 0, 0};
constexpr CcdModel kSt8Tracking{190, 162, 13.75, 16.0, 1.3, 2, 0, 0};
constexpr CcdModel kLargeTracking{640, 480, 7.4, 7.4, 1.3, 2, 0, 0};

// Interline cameras report their storage lines as dump-extra lines.
const std::vector<CameraModel> kModels = {
    {"ST-7", sbig::kCameraSt7, "SBIG ST-7 Dual CCD Camera", {765, 510, 9.0, 9.0, 2.8, 10, 0, 0}, kSmallTracking, 2, 0,
     {sbig::kCfwModelExternal}},
    {"ST-8", sbig::kCameraSt8, "SBIG ST-8 Dual CCD Camera", {1530, 1020, 9.0, 9.0, 2.3, 10, 0, 0}, kSt8Tracking, 2, 0,
     {sbig::kCfwModelExternal}},
    {"ST-8XE", sbig::kCameraSt8, "SBIG ST-8XE Dual CCD Camera", {1530, 1020, 9.0, 9.0, 2.8, 10, 0, 0}, kLargeTracking, 2,
     0, {sbig::kCfwModelExternal}},
    {"ST-9", sbig::kCameraSt9, "SBIG ST-9 Dual CCD Camera", {512, 512, 20.0, 20.0, 2.8, 9, 0, 0}, kLargeTracking, 2, 0,
     {sbig::kCfwModelExternal}},
    {"ST-10XME", sbig::kCameraSt10, "SBIG ST-10E Dual CCD Camera", {2184, 1472, 6.8, 6.8, 2.8, 10, 0, 0}, kLargeTracking,
     2, 0, {sbig::kCfwModelExternal, sbig::kCfwModelCfw10}},
    {"ST-5", sbig::kCameraSt5, "SBIG ST-5 CCD Camera", {320, 240, 10.0, 10.0, 2.0, 3, 2, 240}, std::nullopt, 2, 2,
     {sbig::kCfwModelVane2}},
    {"ST-237", sbig::kCameraSt237, "SBIG ST-237 CCD Camera", {640, 480, 7.4, 7.4, 4.0, 3, 2, 480}, std::nullopt, 1, 3,
     {sbig::kCfwModelInternal5}},
    {"ST-1001", sbig::kCameraSt1k, "SBIG ST1001 CCD Camera", {1024, 1024, 24.0, 24.0, 2.8, 10, 0, 0}, std::nullopt, 2, 0,
     {sbig::kCfwModelExternal}},
    {"ST-L-1301", sbig::kCameraStL, "SBIG ST-L Research 1301XE Dual CCD Camera", {1300, 1024, 16.0, 16.0, 1.5, 10, 0, 0},
     kLargeTracking, 2, 0, {sbig::kCfwModelCfwL, sbig::kCfwModelCfw402}},
    {"ST-L-6303", sbig::kCameraStL, "SBIG ST-L Research 6303XE Dual CCD Camera", {3072, 2048, 9.0, 9.0, 1.5, 10, 0, 0},
     kLargeTracking, 2, 0, {sbig::kCfwModelCfwL, sbig::kCfwModelCfw402}},
};

// Binning factor of each read-out mode (the vertical-binning modes 3-5 take
// their vertical factor from the mode word).
constexpr int kModeFactor[10] = {1, 2, 3, 1, 2, 3, 1, 2, 3, 9};

} // namespace

const std::vector<CameraModel>& CameraModels() { return kModels; }

// Compares the whole key without regard to case, so "st-8" finds ST-8 and not ST-8XE. The pointer
// leads into kModels and isn't the caller's to free; it is null for an unknown key.
const CameraModel* FindCameraModel(const std::string& key)
{
    for (const auto& model : kModels)
        if (strcasecmp(model.key, key.c_str()) == 0)
            return &model;
    return nullptr;
}

// The low byte is the mode, the high byte a vertical factor: 0x0503 gives 1 across and 5 down,
// while 0x0101 is refused.
std::optional<ModeBinning> BinningOfMode(uint16_t readoutModeWord, int readoutModes)
{
    const int mode = readoutModeWord & 0xFF;
    const int high = readoutModeWord >> 8;
    // The second test keeps the index inside kModeFactor even if a model claims more than ten
    // modes.
    if (mode >= readoutModes || mode > 9)
        return std::nullopt;
    ModeBinning binning;
    binning.horizontal = kModeFactor[mode];
    if (mode >= 3 && mode <= 5)
        binning.vertical = high == 0 ? 1 : high;
    else if (high != 0)
        return std::nullopt;  // only the vertical-binning modes carry a high byte
    else
        binning.vertical = kModeFactor[mode];
    return binning;
}

std::vector<sbig::ReadoutInfo> ReadoutTable(const CcdModel& ccd)
{
    std::vector<sbig::ReadoutInfo> table;
    for (int mode = 0; mode < ccd.readoutModes && mode < sbig::kMaxReadoutModes; ++mode) {
        const int b = mode < 10 ? kModeFactor[mode] : 1;
        const bool variableHeight = mode >= 3 && mode <= 5;
        sbig::ReadoutInfo info{};
        info.mode = uint16_t(mode);
        info.width = uint16_t(ccd.width / b);
        // Zero marks a height that depends on the mode word's vertical factor. Division drops the
        // remainder: 510 rows binned by 9 give 56.
        info.height = uint16_t(variableHeight ? 0 : ccd.height / b);
        info.gain = uint16_t(ToBcd100(ccd.gain));
        info.pixelWidth = ToBcd100(ccd.pixelWidthUm * b);
        info.pixelHeight = ToBcd100(ccd.pixelHeightUm * (variableHeight ? 1 : b));
        table.push_back(info);
    }
    return table;
}

// Puts each decimal digit into four bits, so 1234 becomes 0x1234; digits above the eighth are
// dropped.
uint32_t ToBcd(uint32_t value)
{
    uint32_t bcd = 0;
    for (int digit = 0; digit < 8; ++digit) {
        bcd |= (value % 10) << (4 * digit);
        value /= 10;
    }
    return bcd;
}

// Rounds because a product such as 2.3 * 100 can land just below 230; the result is 0x230.
uint32_t ToBcd100(double value) { return ToBcd(uint32_t(std::llround(value * 100.0))); }

} // namespace driver
