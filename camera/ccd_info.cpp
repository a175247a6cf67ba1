/*
 * Reads what the camera reports about its chips, filters and capabilities into global blocks, and
 * copies the parts the program works with into Sett1. ReadCCDInfo sends the driver requests;
 * UpdateCCDInfo sends none and turns the blocks already held into display text, renewing some of
 * Sett1 on the way. The camera type in CCDInfoImaging steers both, so that block has to be filled
 * first. Both take the chip heights from ReadCamerasIni and finish by calling the information
 * hook. Sett1 may be null, in which case the blocks are still handled and the settings are left
 * out.
 */
#include "camera/ccd_info.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "camera/driver_commands.h"
#include "camera/driver_errors.h"
#include "core/bcd.h"
#include "core/ini_file.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "platform/paths.h"

sbig::GetCCDInfoResults0 CCDInfoImaging{};
sbig::GetCCDInfoResults0 CCDInfoTracking{};
TCCDInfoExtended CCDInfoExtended{};
// Starts at 1 and is cleared at the end of a complete ReadCCDInfo, so a read that stops early
// leaves it as it was.
int DummyCamera = 1;
int WheelModel = 0;
std::vector<std::string> CCDInfoFilterWheelLines;
std::string CCDInfoSelectedFilter;

namespace {

// Both hooks are optional: they stay null until set, and each is tested before it is called.
CameraTypeHeaderHook HeaderHook = nullptr;
CameraInfoReadHook InfoReadHook = nullptr;

struct CameraTypeName {
    int type;
    const char* text;
};

constexpr std::array<CameraTypeName, 14> kCameraTypeTexts = {{
    {4, "ST-7"}, {5, "ST-8"}, {6, "ST-5"}, {7, "TCE"}, {8, "ST-237"}, {9, "ST-K"}, {10, "ST-9"},
    {11, "ST-V"}, {12, "ST-10"}, {13, "ST-1K"}, {14, "ST-2K"}, {15, "ST-L"}, {16, "ST-402"},
    {17, " next Camera ??? "},
}};

// set\cameras.ini sections by camera type; every type not here reads "ST7".
constexpr std::array<CameraTypeName, 8> kCamerasIniSections = {{
    {4, "ST7"}, {9, "ST7"}, {5, "ST8"}, {10, "ST9"}, {12, "ST10"}, {13, "ST1K"}, {6, "ST5"}, {8, "ST237"},
}};

// The internal-wheel positions of the pulse-out status.
constexpr std::array<const char*, 6> kInternFilterNames = {"Unknown", "Clear", "Opaque", "Red", "Green", "Blue"};

constexpr const char* kCamerasIni = "set\\cameras.ini";

// The camera's filter type (request 3) as the CFW model of its wheel.
int WheelModelOfFilterType(int filterType)
{
    switch (filterType) {
    case 1: return sbig::kCfwModelExternal;
    case 2: return sbig::kCfwModelVane2;
    case 3: return sbig::kCfwModelInternal5;
    default: return sbig::kCfwModelNone;
    }
}

// These two types are asked for their A/D size and filter type (request 3) and the pulse-out
// status; the others are asked for bad columns and serial number (request 2) instead.
bool HasInternFilter(int cameraType)
{
    return cameraType == sbig::kCameraSt5 || cameraType == sbig::kCameraSt237;
}

std::string BlockText(const char* text, size_t size)
{
    return std::string(text, strnlen(text, size));
}

// The results pointer is untyped, so the caller must pass the block that belongs to the request
// number. An error is recorded in LastDriverResult and shown here, so callers only decide whether
// to go on.
short CcdInfoRequest(uint16_t request, void* results)
{
    sbig::GetCCDInfoParams params{};
    params.request = request;
    const short result = SBIGUnivDrvCommand(sbig::CC_GET_CCD_INFO, &params, results);
    LastDriverResult = static_cast<uint16_t>(result);
    ShowDriverError(result);
    return result;
}

// Request 0 or 1 into a scratch block first, so a failed request leaves the
// block as it was.
bool ReadCcdBlock(uint16_t request, sbig::GetCCDInfoResults0& block)
{
    sbig::GetCCDInfoResults0 fresh{};
    if (CcdInfoRequest(request, &fresh) != 0)
        return false;
    block = fresh;
    return true;
}

// A failed request keeps the block's earlier content and the read goes on, whereas a false from
// ReadCcdBlock ends ReadCCDInfo.
template <class Block>
void ReadOptional(uint16_t request, Block& block)
{
    Block fresh{};
    if (CcdInfoRequest(request, &fresh) == 0)
        block = fresh;
}

// The two fallbacks cover different cases: the text stands in for a missing entry, the number for
// an entry that is not a whole number. Callers pass the same value in both.
int IniNumber(const core::IniFile& ini, const std::string& section, const char* key, const char* fallbackText,
              int fallback)
{
    return core::TextToIntDef(ini.ReadString(section, key, fallbackText), fallback);
}

int ChipHeightOf(const core::IniFile& ini, const std::string& section, const sbig::GetCCDInfoResults0& block)
{
    // Entry 0 is the full-resolution mode. A block that was never filled has height 0 there, which
    // is why 509 is needed as a last resort.
    const int own = block.readoutInfo[0].height;
    const int fallback = own > 0 ? own : 509;
    return IniNumber(ini, section, "Height", core::FormatInt(fallback).c_str(), fallback);
}

std::string ImagingSection()
{
    const int type = CCDInfoImaging.cameraType;
    // Models of this type share one type number, so the width of mode 0 tells them apart: 1290
    // lies between 1261 and 1398 and gives STL_1301XE, while 2000 fits no range and gives ST7.
    if (type == sbig::kCameraStL) {
        const int width = CCDInfoImaging.readoutInfo[0].width;
        if (width == 1024)
            return "STL_1001XE";
        if (width >= 1261 && width <= 1398)
            return "STL_1301XE";
        if (width >= 2973 && width <= 3171)
            return "STL_6303XE";
        return "ST7";
    }
    for (const auto& entry : kCamerasIniSections)
        if (entry.type == type)
            return entry.text;
    return "ST7";
}

// The pixel sizes arrive already decoded, but the gain is still BCD in the mode and is decoded
// here.
void AddModeLines(std::vector<std::string>& lines, int index, const sbig::ReadoutInfo& mode, double pixelWidth,
                  double pixelHeight)
{
    lines.push_back("Nr " + core::FormatInt(index) + " mode " + core::FormatInt(mode.mode));
    lines.push_back("   gain " + core::FormatGeneral(core::BcdToDouble(mode.gain), 2));
    lines.push_back("   width " + core::FormatInt(mode.width));
    lines.push_back("   height " + core::FormatInt(mode.height));
    lines.push_back("   pixelWidth " + core::FormatGeneral(pixelWidth, 10));
    lines.push_back("   pixelHeight " + core::FormatGeneral(pixelHeight, 10));
}

// Some models report a stand-in of 99.99 micrometres for the pixels of
// mode 9 (binning 9); the real size is nine times that of mode 0.
constexpr uint32_t kStandInPixelSize = 0x9999;

// BCD sizes carry two decimals, so the product is scaled by 100 before it is encoded: 0x0900 is
// 9.00, nine times that is 81.00, and 8100 becomes 0x8100.
uint32_t NineTimes(uint32_t mode0Bcd)
{
    return DoubleToBcd(9.0 * core::BcdToDouble(mode0Bcd) * 100.0);
}

std::string FrameTransferText(uint16_t capabilities)
{
    return (capabilities & 1) ? "Is Frame Transfer CCD" : "Is Full Frame CCD";
}

} // namespace

// The reported count is cut to the size of the mode table, so every loop that uses it as its limit
// stays inside readoutInfo.
int ReadoutModeCount(const sbig::GetCCDInfoResults0& info)
{
    return std::min<int>(info.readoutModes, sbig::kMaxReadoutModes);
}

// Decided from the type number alone, so the answer holds only once request 0 has filled
// CCDInfoImaging.
bool HasTrackingCCD()
{
    switch (CCDInfoImaging.cameraType) {
    case 4: case 5: case 10: case 12: case 14: case 15:
        return true;
    default:
        return false;
    }
}

std::string CameraTypeText(int cameraType)
{
    for (const auto& entry : kCameraTypeTexts)
        if (entry.type == cameraType)
            return entry.text;
    return "";
}

// Encodes the rounded value with one decimal digit in each group of four bits, lowest digit in the
// lowest bits. Decimals are lost, so a caller that needs them scales the value first, as NineTimes
// does.
uint32_t DoubleToBcd(double value)
{
    const double whole = std::round(value);
    // Written as a negated comparison so that NaN, as well as zero and negative values, gives 0.
    if (!(whole > 0))
        return 0;
    // Eight digits fill the 32 bits, so higher ones are dropped: 123456789 is encoded as 23456789.
    auto number = static_cast<uint64_t>(std::fmod(whole, 1e8));
    uint32_t bcd = 0;
    for (int digit = 0; digit < 8; ++digit) {
        bcd |= static_cast<uint32_t>(number % 10) << (4 * digit);
        number /= 10;
    }
    return bcd;
}

void SetCameraTypeHeaderHook(CameraTypeHeaderHook hook)
{
    HeaderHook = hook;
}

void SetCameraInfoReadHook(CameraInfoReadHook hook)
{
    InfoReadHook = hook;
}

// Uses Sett1->DualCCD and both chip blocks, so those must be up to date before the call. The
// section name is returned even without settings.
std::string ReadCamerasIni()
{
    const std::string section = ImagingSection();
    if (!Sett1)
        return section;
    const core::IniFile ini(platform::ProgramFile(kCamerasIni));
    // Without an entry for the model the chip is as high as the camera says
    // its full-resolution mode is (509 only when it says nothing), so image
    // headers and ramps follow the linked camera.
    const int height = ChipHeightOf(ini, section, CCDInfoImaging);
    const int dumpExtra = IniNumber(ini, section, "DumpExtra", "3", 3);
    // The selected chip's values are set along with the imaging chip's, so each call makes the
    // selection follow the imaging chip again.
    Sett1->SelectedCCDRows = height;
    Sett1->ImagingCCDRows = height;
    Sett1->SelectedCCDDumpExtra = dumpExtra;
    Sett1->ImagingCCDDumpExtra = dumpExtra;
    if (Sett1->DualCCD) {
        // The tracking chip's section is chosen by its height: 162 rows means ST4, any other
        // height ST237.
        const std::string tracking = CCDInfoTracking.readoutInfo[0].height == 162 ? "ST4" : "ST237";
        Sett1->TrackingCCDRows = ChipHeightOf(ini, tracking, CCDInfoTracking);
        Sett1->TrackingCCDDumpExtra = IniNumber(ini, tracking, "DumpExtra", "3", 3);
    } else {
        // Zeroed so that a camera with one chip does not keep the tracking values of an earlier
        // one.
        Sett1->TrackingCCDRows = 0;
        Sett1->TrackingCCDDumpExtra = 0;
    }
    return section;
}

// Returns 1 after a complete read and 0 when the imaging block, or the tracking block of a dual
// camera, cannot be read. Failures of the other requests are shown but do not stop it. After a 0,
// the steps further down, including both hooks, have not run.
int ReadCCDInfo()
{
    if (!ReadCcdBlock(0, CCDInfoImaging))
        return 0;
    const int type = CCDInfoImaging.cameraType;
    const std::string name = BlockText(CCDInfoImaging.name, sizeof CCDInfoImaging.name);
    if (Sett1) {
        Sett1->ColorCCD = name.find("Color") != std::string::npos;
        Sett1->RemoteHead = type == sbig::kCameraStL;
        // Cleared before the type is examined, so a single-chip camera does not inherit the flag
        // from a dual one.
        Sett1->DualCCD = false;
    }
    const bool dual = HasTrackingCCD();
    if (dual) {
        if (Sett1)
            Sett1->DualCCD = true;
        if (!ReadCcdBlock(1, CCDInfoTracking))
            return 0;
    }
    if (!HasInternFilter(type))
        ReadOptional(2, CCDInfoExtended.badColumns);

    // Reset first so that the wheel of an earlier camera is not kept; the two cases below set it
    // only for types that have one.
    WheelModel = sbig::kCfwModelNone;
    if (HasInternFilter(type)) {
        ReadOptional(3, CCDInfoExtended.adAndFilter);
        WheelModel = WheelModelOfFilterType(CCDInfoExtended.adAndFilter.filterType);
    }
    if (type == sbig::kCameraStL)
        WheelModel = sbig::kCfwModelCfwL;

    if (Sett1) {
        CCDInfoSelectedFilter = Sett1->Filter;
        // Stays -1 when the camera has no internal filter or its status query fails, which keeps
        // those cases apart from a position of 0.
        Sett1->KindInternFilter = -1;
    }
    if (HasInternFilter(type)) {
        sbig::QueryCommandStatusParams params{};
        params.command = sbig::CC_PULSE_OUT;
        sbig::QueryCommandStatusResults results{};
        const short result = SBIGUnivDrvCommand(sbig::CC_QUERY_COMMAND_STATUS, &params, &results);
        LastDriverResult = static_cast<uint16_t>(result);
        if (ShowDriverError(result) == 0) {
            // Halving drops the lowest bit of the status: 6 and 7 both give position 3, "Red". A
            // position outside 1 to 5 is named "Unknown", though Sett1 still keeps the number
            // itself.
            const int position = results.status / 2;
            const char* filter = position >= 1 && position <= 5 ? kInternFilterNames[size_t(position)]
                                                                : kInternFilterNames[0];
            if (Sett1) {
                Sett1->KindInternFilter = position;
                Sett1->Filter = filter;
            }
            CCDInfoSelectedFilter = filter;
        }
    }

    // Runs before the mode counts, capabilities and cameras.ini values are renewed, so a hook
    // should use the type it is given and not those fields of Sett1.
    if (HeaderHook)
        HeaderHook(type);

    if (Sett1) {
        Sett1->NumberOfReadOutModesImg = static_cast<uint16_t>(ReadoutModeCount(CCDInfoImaging));
        Sett1->NumberOfReadOutModesTra = static_cast<uint16_t>(ReadoutModeCount(CCDInfoTracking));
    }
    ReadOptional(4, CCDInfoExtended.imagingCapabilities);
    if (Sett1) {
        const auto& caps = CCDInfoExtended.imagingCapabilities;
        // Bit 0 of the capabilities marks a frame transfer chip and bit 1 an interline one, so a
        // value of 2 sets Interline alone.
        Sett1->FrameTransfer = (caps.capabilitiesBits & 1) != 0;
        Sett1->Interline = (caps.capabilitiesBits & 2) != 0;
        Sett1->DumpExtra = caps.dumpExtra;
    }
    if (dual) {
        ReadOptional(5, CCDInfoExtended.trackingCapabilities);
        if (Sett1) {
            const auto& caps = CCDInfoExtended.trackingCapabilities;
            Sett1->FrameTransferTr = (caps.capabilitiesBits & 1) != 0;
            Sett1->DumpExtraTr = caps.dumpExtra;
        }
    }

    // Must follow the chip reads and the setting of DualCCD above, since it takes its fallback
    // heights and the choice of a tracking chip from them.
    ReadCamerasIni();

    // Cleared even when no query follows, so a camera without one of these wheels shows no lines
    // from an earlier one. The external model is not queried.
    CCDInfoFilterWheelLines.clear();
    if (WheelModel == sbig::kCfwModelVane2 || WheelModel == sbig::kCfwModelInternal5 ||
        WheelModel == sbig::kCfwModelCfwL) {
        sbig::CFWParams params{};
        params.cfwModel = static_cast<uint16_t>(WheelModel);
        params.cfwCommand = sbig::kCfwQuery;
        sbig::CFWResults results{};
        const short result = SBIGUnivDrvCommand(sbig::CC_CFW, &params, &results);
        LastDriverResult = static_cast<uint16_t>(result);
        ShowDriverError(result);
        // Whatever a failed query left in the results is discarded, so the position line reads
        // "Unknown" instead of showing a false number.
        if (result != 0)
            results = {};
        CCDInfoFilterWheelLines.push_back(" Position: " + (results.cfwPosition == 0
                                                               ? std::string(" Unknown ")
                                                               : core::FormatInt(results.cfwPosition)));
        switch (results.cfwStatus) {
        case sbig::kCfwStatusIdle: CCDInfoFilterWheelLines.push_back(" Status: Idle "); break;
        case sbig::kCfwStatusBusy: CCDInfoFilterWheelLines.push_back(" Status: Busy "); break;
        default: CCDInfoFilterWheelLines.push_back(" Status: Unknown "); break;
        }
    }

    // Cleared before the hook is called, so the hook already sees a real camera.
    DummyCamera = 0;
    if (InfoReadHook)
        InfoReadHook();
    return 1;
}

// Besides building the text, this writes to Sett1, WheelModel and the imaging block, so calling it
// is not without effect on the rest of the program.
TCCDInfoDisplay UpdateCCDInfo()
{
    TCCDInfoDisplay d;
    const int type = CCDInfoImaging.cameraType;
    const bool dual = HasTrackingCCD();
    if (Sett1)
        Sett1->RemoteHead = type == sbig::kCameraStL;
    ReadCamerasIni();

    d.camera = CameraTypeText(type);
    d.firmwareVersion = core::FormatInt(CCDInfoImaging.firmwareVersion);
    d.cameraTyp = core::FormatInt(type);
    d.cameraName = BlockText(CCDInfoImaging.name, sizeof CCDInfoImaging.name);
    const bool color = d.cameraName.find("Color") != std::string::npos;
    d.colorLabel = color ? "Color CCD" : "-------";
    if (Sett1)
        Sett1->ColorCCD = color;
    d.internFilterCamera = HasInternFilter(type);

    const int imagingModes = ReadoutModeCount(CCDInfoImaging);
    d.readoutModesImg = core::FormatInt(imagingModes);
    for (int i = 0; i < imagingModes; ++i) {
        sbig::ReadoutInfo& mode = CCDInfoImaging.readoutInfo[i];
        if (i == 9) {
            const sbig::ReadoutInfo& mode0 = CCDInfoImaging.readoutInfo[0];
            if (mode.pixelWidth == kStandInPixelSize)
                mode.pixelWidth = NineTimes(mode0.pixelWidth);
            if (mode.pixelHeight == kStandInPixelSize)
                mode.pixelHeight = NineTimes(mode0.pixelHeight);
        }
        AddModeLines(d.imagingLines, i, mode, core::BcdToDouble(mode.pixelWidth),
                     core::BcdToDouble(mode.pixelHeight));
    }

    if (dual) {
        const int trackingModes = ReadoutModeCount(CCDInfoTracking);
        d.readoutModesTra = core::FormatInt(trackingModes);
        d.dualLabel = " Dual CCD ";
        for (int i = 0; i < trackingModes; ++i) {
            const sbig::ReadoutInfo& mode = CCDInfoTracking.readoutInfo[i];
            AddModeLines(d.trackingLines, i, mode, core::BcdToDouble(mode.pixelWidth),
                         core::BcdToDouble(mode.pixelHeight));
        }
    } else {
        d.dualLabel = " --- ";
        d.trackingFrameTransfer = " --- ";
        d.trackingDumpExtra = " --- ";
    }

    const auto& bad = CCDInfoExtended.badColumns;
    d.badColumns = core::FormatInt(bad.badColumns);
    // Every entry of the table gets a line, whatever the reported count is.
    for (uint16_t column : bad.columns)
        d.badColumnLines.push_back(" Bad columns " + core::FormatInt(column));
    d.abg = core::FormatInt(bad.imagingABG);
    d.serialNumber = BlockText(bad.serialNumber, sizeof bad.serialNumber);

    d.adAndFilterVisible = HasInternFilter(type);
    if (d.adAndFilterVisible) {
        static constexpr std::array<const char*, 3> kAdSizes = {"Unknown", "12 Bits", "16 Bits"};
        static constexpr std::array<const char*, 4> kFilterTypes = {"Unknown", "External", "2 Position",
                                                                    "5 Position"};
        const auto& adf = CCDInfoExtended.adAndFilter;
        // The reported number is checked against the table before it is used as an index: 1 gives
        // "12 Bits", while 5 lies beyond the end and gives "Unknown". The filter type is handled
        // the same way.
        d.adSize = adf.adSize < kAdSizes.size() ? kAdSizes[adf.adSize] : kAdSizes[0];
        d.filterType = adf.filterType < kFilterTypes.size() ? kFilterTypes[adf.filterType] : kFilterTypes[0];
        // Derived again from the block, so a filter type changed by SetInternFilterWheel takes
        // effect at the next update without a new camera read.
        WheelModel = WheelModelOfFilterType(adf.filterType);
    }

    d.dummyCameraVisible = DummyCamera != 0;

    const auto& caps = CCDInfoExtended.imagingCapabilities;
    const bool interline = (caps.capabilitiesBits & 2) != 0;
    d.interline = interline ? "Is Interline CCD" : "-------";
    d.frameTransfer = FrameTransferText(caps.capabilitiesBits);
    d.dumpExtra = "Dump extra " + core::FormatInt(caps.dumpExtra);
    if (Sett1) {
        Sett1->NumberOfReadOutModesImg = static_cast<uint16_t>(imagingModes);
        Sett1->NumberOfReadOutModesTra = static_cast<uint16_t>(ReadoutModeCount(CCDInfoTracking));
        Sett1->Interline = interline;
        Sett1->FrameTransfer = (caps.capabilitiesBits & 1) != 0;
        Sett1->DumpExtra = caps.dumpExtra;
    }
    // For a single-chip camera the tracking settings are left alone here, and the display keeps
    // the dashes set above.
    if (dual) {
        const auto& tcaps = CCDInfoExtended.trackingCapabilities;
        d.trackingFrameTransfer = FrameTransferText(tcaps.capabilitiesBits);
        d.trackingDumpExtra = "Dump extra " + core::FormatInt(tcaps.dumpExtra);
        if (Sett1) {
            Sett1->FrameTransferTr = (tcaps.capabilitiesBits & 1) != 0;
            Sett1->DumpExtraTr = tcaps.dumpExtra;
        }
    }

    d.state = "ready";
    if (InfoReadHook)
        InfoReadHook();
    return d;
}

// Type 3 is the "5 Position" filter, which WheelModelOfFilterType maps to kCfwModelInternal5. Only
// the block changes here: WheelModel follows at the next UpdateCCDInfo for a camera with an
// internal filter, and a successful request 3 in ReadCCDInfo replaces the value.
void SetInternFilterWheel()
{
    CCDInfoExtended.adAndFilter.filterType = 3;
}
