/*
 * Fills the shared camera-information blocks with made-up data for one camera, so that code
 * reading them works without hardware. A table row gives the model's identity, full frame and
 * pixel size; a binning rule derives the readout modes from these, single modes are then patched,
 * and the tracking and extended data follow. The user-described camera bypasses the table and
 * takes its one mode from input boxes. Both ways set DummyCamera first and store gains and pixel
 * sizes as BCD hundredths. The blocks are globals overwritten in place, so what a path does not
 * write keeps its earlier content.
 */
#include "camera/dummy_cameras.h"

#include <array>
#include <cstring>
#include <optional>

#include "camera/ccd_info.h"
#include "core/messages.h"
#include "core/number_format.h"

namespace {

// Chooses the two-mode table written to CCDInfoTracking. NotSet writes nothing, so that block
// keeps what an earlier camera left there.
enum class Tracking { NotSet, Small, Large, St8 };

// A mode that differs from the binning rule.
struct ModeOverride {
    int mode;
    int width;          // -1 keeps the rule's value
    // Here 0 is a real value, the mark of a whole-column mode, which is why -1 and not 0 means
    // keep.
    int height;
    double pixelSize;   // micrometres, both directions; 0 keeps the rule's value
    double gain;        // 0 keeps the model's gain
};

struct DummyModel {
    const char* entry;
    uint16_t type;
    const char* name;
    int modes;
    int width, height;
    double pixelWidth, pixelHeight;
    double gain;
    Tracking tracking;
    bool interline;            // capability 1 and dump-extra lines = height
    uint16_t adSize, filterType;
    std::vector<ModeOverride> overrides;
};

constexpr const char* kOtherCamera = "An other camera";

// The ST-L models' mode 9 (binning 9) has its own gain.
const std::vector<ModeOverride> kStLMode9 = {{9, -1, -1, 0, 2.80}};

// Row order is the order of the window's list, and the first row doubles as the fallback for
// unknown entries and failed links, so the ST-7 must stay in front. The entry strings are the
// search keys and must differ, since the search stops at the first match.
const std::vector<DummyModel> kModels = {
    {"ST-7", 4, "SBIG ST-7 Dual CCD Camera (DUMMY)", 10, 765, 510, 9.0, 9.0, 2.8, Tracking::Small, false, 2, 0, {}},
    {"ST-8", 5, "SBIG ST-8 Dual CCD Camera (DUMMY)", 10, 1530, 1020, 9.0, 9.0, 2.30, Tracking::St8, false, 2, 0, {}},
    {"ST-8XE", 5, "SBIG ST-8XE Dual CCD Camera (DUMMY)", 10, 1530, 1020, 9.0, 9.0, 2.8, Tracking::Large, false, 2, 0,
     {}},
    {"ST-9", 10, "SBIG ST-9 Dual CCD Camera (DUMMY)", 9, 512, 512, 20.0, 20.0, 2.80, Tracking::Large, false, 2, 0, {}},
    {"ST-10XME", 12, "SBIG ST-10E Dual CCD Camera (DUMMY)", 10, 2184, 1472, 6.8, 6.8, 2.8, Tracking::Large, false, 2,
     0, {}},
    {"ST-5", 6, "SBIG ST-5 CCD Camera (DUMMY)", 2, 320, 240, 10.00, 10.00, 2.00, Tracking::NotSet, true, 2, 2, {}},
    {"ST-237", 8, "SBIG ST-237 CCD Camera (DUMMY)", 3, 640, 480, 7.40, 7.40, 4.00, Tracking::NotSet, true, 1, 2, {}},
    {"ST-237A", 8, "SBIG ST-237A CCD Camera (DUMMY)", 3, 657, 495, 7.40, 7.40, 4.00, Tracking::NotSet, true, 2, 2, {}},
    {"ST-1001", 13, "SBIG ST1001 CCD Camera (DUMMY)", 10, 1024, 1024, 24.00, 24.00, 2.80, Tracking::NotSet, false, 2,
     0,
     // 99.99 is the camera's stand-in for mode 9; the window shows nine
     // times mode 0 instead.
     {{2, 256, 256, 72.00, 0}, {5, 256, 0, 72.00, 0}, {8, 256, 256, 72.00, 0}, {9, 256, 256, 99.99, 0}}},
    // Its name and mode-9 pixels repeat the ST-L 1301's, as the camera did.
    {"ST-L-1001", 15, "SBIG ST-L Research 1301XE Dual CCD Camera (DUMMY)", 10, 1024, 1024, 24.00, 24.00, 1.50,
     Tracking::Large, false, 2, 0, {{9, -1, -1, 144.00, 2.80}}},
    {"ST-L-1301", 15, "SBIG ST-L Research 1301XE Dual CCD Camera (DUMMY)", 10, 1300, 1024, 16.00, 16.00, 1.50,
     Tracking::Large, false, 2, 0, kStLMode9},
    {"ST-L-6303", 15, "SBIG ST-L Research 6303XE Dual CCD Camera (DUMMY)", 10, 3072, 2048, 9.00, 9.00, 1.50,
     Tracking::Large, false, 2, 0, kStLMode9},
};

// Binning factor of each mode of the generic builder; modes 3 to 5 read
// whole columns (height 0).
constexpr std::array<int, 10> kBinning = {1, 2, 3, 1, 2, 3, 1, 2, 3, 9};

uint16_t Bcd16(double value)
{
    return static_cast<uint16_t>(DoubleToBcd(value));
}

void SetMode(sbig::ReadoutInfo& mode, int index, int width, int height, double pixelWidth, double pixelHeight,
             double gain)
{
    mode.mode = static_cast<uint16_t>(index);
    mode.width = static_cast<uint16_t>(width);
    mode.height = static_cast<uint16_t>(height);
    mode.gain = Bcd16(gain * 100);
    mode.pixelWidth = DoubleToBcd(pixelWidth * 100);
    mode.pixelHeight = DoubleToBcd(pixelHeight * 100);
}

// The generic builder: modes 0..n-1 of a CCD's table from the binning rule.
void BuildModes(sbig::GetCCDInfoResults0& block, int n, int width, int height, double pixelWidth,
                double pixelHeight, double gain)
{
    // Clearing the whole array removes modes and overrides of a previously chosen camera. For the
    // ST-7 (765 x 510, 9.0 micrometres) the rule then gives mode 1 as 382 x 255 with 18.0
    // micrometre pixels, mode 4 as 382 x 0 with 18.0, and mode 9 as 85 x 56 with 81.0; integer
    // division drops the remainder.
    block.readoutModes = static_cast<uint16_t>(n);
    std::memset(block.readoutInfo, 0, sizeof block.readoutInfo);
    for (int i = 0; i < n && i < static_cast<int>(kBinning.size()); ++i) {
        const int b = kBinning[size_t(i)];
        const bool wholeColumns = i >= 3 && i <= 5;
        SetMode(block.readoutInfo[i], i, width / b, wholeColumns ? 0 : height / b, pixelWidth * b, pixelHeight * b,
                gain);
    }
}

void SetTracking(Tracking tracking)
{
    switch (tracking) {
    case Tracking::NotSet:
        return;
    case Tracking::Small:
        BuildModes(CCDInfoTracking, 2, 190, 162, 13.5, 16.0, 1.3);
        return;
    case Tracking::Large:
        BuildModes(CCDInfoTracking, 2, 640, 480, 7.4, 7.4, 1.3);
        return;
    case Tracking::St8:
        BuildModes(CCDInfoTracking, 2, 190, 162, 13.75, 16.00, 1.30);
        return;
    }
}

// No bad columns and the dummy serial number.
void SetNoBadColumns()
{
    auto& bad = CCDInfoExtended.badColumns;
    bad = {};
    std::memcpy(bad.serialNumber, "123456789", 10);
}

// The imaging pair is (1, height) for an interline model and (0, 0) otherwise, so the ST-5 gets
// (1, 240).
void SetCommonExtended(uint16_t imagingCapabilities, uint16_t imagingDumpExtra)
{
    CCDInfoImaging.firmwareVersion = 0x100;
    SetNoBadColumns();
    CCDInfoExtended.imagingCapabilities = {imagingCapabilities, imagingDumpExtra};
    CCDInfoExtended.trackingCapabilities = {0, 0};
}

void SetIdentity(uint16_t type, const char* name, int modes)
{
    // Set before any data is asked for, so the camera counts as a dummy even when the questions of
    // SetOtherDummyCamera are broken off.
    DummyCamera = 1;
    CCDInfoImaging.cameraType = type;
    // Clearing the field and copying at most one byte less than its size keeps the name terminated
    // even if a long one is cut.
    std::memset(CCDInfoImaging.name, 0, sizeof CCDInfoImaging.name);
    std::strncpy(CCDInfoImaging.name, name, sizeof CCDInfoImaging.name - 1);
    CCDInfoImaging.readoutModes = static_cast<uint16_t>(modes);
}

// The order matters: BuildModes clears the mode table, so overrides applied before it would be
// lost.
void SetModel(const DummyModel& m)
{
    SetIdentity(m.type, m.name, m.modes);
    BuildModes(CCDInfoImaging, m.modes, m.width, m.height, m.pixelWidth, m.pixelHeight, m.gain);
    // An override changes just the fields it gives. For mode 2 of the ST-1001 the rule yields 341
    // x 341 at 72.0 micrometres; the row turns the size into 256 x 256, repeats the 72.0 and, with
    // gain 0, keeps 2.80.
    for (const ModeOverride& o : m.overrides) {
        sbig::ReadoutInfo& mode = CCDInfoImaging.readoutInfo[o.mode];
        if (o.width >= 0)
            mode.width = static_cast<uint16_t>(o.width);
        if (o.height >= 0)
            mode.height = static_cast<uint16_t>(o.height);
        if (o.pixelSize > 0)
            mode.pixelWidth = mode.pixelHeight = DoubleToBcd(o.pixelSize * 100);
        if (o.gain > 0)
            mode.gain = Bcd16(o.gain * 100);
    }
    SetTracking(m.tracking);
    if (m.interline)
        SetCommonExtended(1, static_cast<uint16_t>(m.height));
    else
        SetCommonExtended(0, 0);
    CCDInfoExtended.adAndFilter = {m.adSize, m.filterType};
}

const DummyModel* FindModel(const std::string& entry)
{
    for (const DummyModel& m : kModels)
        if (entry == m.entry)
            return &m;
    return nullptr;
}

// A real typed into an input box; a message and nothing when it is no number.
std::optional<double> AskReal(const std::string& prompt, const std::string& fallback)
{
    const std::string text = core::InputBox("Input ", prompt, fallback);
    const auto value = core::TextToFloat(text);
    if (!value) {
        core::ShowMessage("'" + text + "' is not a valid floating point value");
        return std::nullopt;
    }
    return static_cast<double>(*value);
}

// A whole number typed into an input box; `fallback` when it is none or
// does not fit the block's 16-bit field.
int AskInteger(const std::string& prompt, const std::string& proposal, int fallback)
{
    // The proposal shown in the box and the fallback are separate: for the width, an answer of
    // 1024 stores 1024, while abc, -5 or 70000 stores 765.
    const int value = core::TextToIntDef(core::InputBox("Input ", prompt, proposal), fallback);
    return value >= 0 && value <= 0xFFFF ? value : fallback;
}

// Typed reals are kept in single precision, as the window's fields hold
// them, then stored as BCD.
uint32_t SingleBcd(double value)
{
    return DoubleToBcd(static_cast<double>(static_cast<float>(value)) * 100);
}

} // namespace

// Built once, on the first call, from the same table the search uses, so a new row appears in the
// list and can be selected without further changes. The returned reference stays valid for the
// run.
const std::vector<std::string>& DummyCameraEntries()
{
    static const std::vector<std::string> entries = [] {
        std::vector<std::string> list;
        for (const DummyModel& m : kModels)
            list.push_back(m.entry);
        list.push_back(kOtherCamera);
        return list;
    }();
    return entries;
}

void SelectDummyCamera(const std::string& entry)
{
    if (entry == kOtherCamera) {
        SetOtherDummyCamera();
        return;
    }
    const DummyModel* model = FindModel(entry);
    // No match gives the first row instead of an error, so a blank list line still leaves a
    // complete camera in the blocks.
    SetModel(model ? *model : kModels.front());
}

void SetDummyST7()
{
    SetModel(kModels.front());
}

// Each answer is stored as soon as it is given, and an unreadable real returns at once; the later
// fields, the bad-column data and the filter data then keep their earlier values. Only mode 0 is
// written, and the tracking block and the capabilities are left alone.
void SetOtherDummyCamera()
{
    SetIdentity(13, "DUMMY-  XX  ?? CCD- Camera", 1);
    sbig::ReadoutInfo& mode = CCDInfoImaging.readoutInfo[0];
    mode.mode = 0;

    const auto gain = AskReal("E-Gain ", "2.3");
    if (!gain)
        return;
    mode.gain = static_cast<uint16_t>(SingleBcd(*gain));
    mode.width = static_cast<uint16_t>(AskInteger("Width, number of pixels ", "1024", 765));
    mode.height = static_cast<uint16_t>(AskInteger("Height, number of pixels ", "1024", 510));
    const auto pixelWidth = AskReal("Width of a pixel in micro meter", "24");
    if (!pixelWidth)
        return;
    mode.pixelWidth = SingleBcd(*pixelWidth);
    const auto pixelHeight = AskReal("Height of a pixel in micro meter", "24");
    if (!pixelHeight)
        return;
    mode.pixelHeight = SingleBcd(*pixelHeight);

    SetNoBadColumns();
    CCDInfoExtended.adAndFilter = {2, 0};
}
