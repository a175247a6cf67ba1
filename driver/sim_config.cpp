/*
 * Turns the INI text of the camera simulation into a SimConfig that holds at least one camera.
 * LoadSimConfig fetches the text, ParseSimConfig has ParseIni cut it into sections, and ReadCamera
 * and ReadFault then fill one camera or one fault rule from each section they are given, finding
 * the numeric camera keys in two tables. A bad value does not stop the reading: it is skipped and
 * a message goes to the caller's list, which may be null. Limits on cameras, chip pixels, faults
 * and messages keep a damaged or oversized file from growing the result without bound.
 */
#include "driver/sim_config.h"

#include "core/whole_file.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <strings.h>

#include "driver/camera_models.h"
#include "driver/sbig_driver.h"
#include "platform/paths.h"

namespace driver {

namespace {

// Also strips the carriage return that std::getline leaves on lines with Windows endings. A text
// of nothing but blanks comes back empty.
std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    // This search cannot fail, because a non-blank character was found above. For " ab " first is
    // 1 and last is 2, so the length is 2.
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Changes only the ASCII letters a to z and so does not depend on the locale.
std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

// Section names, keys and word values are compared through this, so "seed" and "Seed" are the same
// key.
bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

// Accepts the text only if the whole of it is a number: "9.5" reads, "9.5mm" and the empty text do
// not. from_chars ignores the locale, so the decimal sign is a point on every system. It does
// accept "nan" and "inf", which the range check in ReadReal has to turn away. On failure the value
// is left untouched.
bool ReadDouble(const std::string& text, double& value)
{
    const char* first = text.data();
    const char* last = first + text.size();
    double parsed = 0;
    auto [end, ec] = std::from_chars(first, last, parsed);
    if (ec != std::errc() || end != last)
        return false;
    value = parsed;
    return true;
}

// Reads decimal, or hexadecimal after "0x" or "$": "31", "0x1F" and "$1F" all give 31. On failure,
// including a number too large for 64 bits, the value is left untouched.
bool ReadInt(const std::string& text, int64_t& value)
{
    std::string digits = text;
    int base = 10;
    // from_chars does not know the "0x" prefix even in base 16, so it is cut off here. The size
    // test leaves a bare "0x" in place, which then fails because the parse stops at the x.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    } else if (!digits.empty() && digits[0] == '$') {
        digits = digits.substr(1);
        base = 16;
    }
    int64_t parsed = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), parsed, base);
    if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return false;
    value = parsed;
    return true;
}

// Trims the items and drops empty ones, so "USB, ,LPT1" gives two items and an empty value gives
// none.
std::vector<std::string> SplitList(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream stream(text);
    std::string item;
    while (std::getline(stream, item, ','))
        if (!Trim(item).empty())
            items.push_back(Trim(item));
    return items;
}

// "192.168.0.1" -> 0xC0A80001.
bool ReadIpAddress(const std::string& text, uint32_t& address)
{
    const auto parts = [&] {
        std::vector<std::string> items;
        std::stringstream stream(text);
        std::string item;
        while (std::getline(stream, item, '.'))
            items.push_back(item);
        return items;
    }();
    // Exactly four parts are needed for the shifts below to fill the 32 bits.
    if (parts.size() != 4)
        return false;
    uint32_t value = 0;
    for (const auto& part : parts) {
        int64_t octet = 0;
        // An empty part, as in "1..2.3", fails in ReadInt. The octet is signed and wide so that -1
        // or 256 is seen as out of range and not wrapped into a byte.
        if (!ReadInt(part, octet) || octet < 0 || octet > 255)
            return false;
        value = (value << 8) | uint32_t(octet);
    }
    // Written only after all four octets are good, so a bad address leaves the caller's value
    // whole.
    address = value;
    return true;
}

// A section of the file: its name and its key=value lines in order.
struct Section {
    std::string name;
    // A list and not a map: repeated keys are kept, and because the readers apply them in order,
    // the last good value of a plain setting wins.
    std::vector<std::pair<std::string, std::string>> values;
};

// Sections with the same name stay separate entries, since each camera or fault section stands for
// an item of its own. Lines that fit nowhere are reported and skipped, and the rest of the text is
// still read.
std::vector<Section> ParseIni(const std::string& text, std::vector<std::string>* errors)
{
    std::vector<Section> sections;
    std::stringstream stream(text);
    std::string line;
    int number = 0;
    while (std::getline(stream, line)) {
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the text, from 1.
        ++number;
        line = Trim(line);
        // A comment must start its line. A ';' or '#' further on stays part of the value.
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        // Both brackets are needed, so the line has at least two characters and size() - 2 cannot
        // wrap below zero.
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({Trim(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        // Only the first '=' divides the line: "a=b=c" is the key "a" with the value "b=c".
        const auto equals = line.find('=');
        if (equals == std::string::npos || sections.empty()) {
            if (errors)
                errors->push_back("line " + std::to_string(number) +
                                  (sections.empty() ? " stands before the first section" : " is no key=value line") +
                                  " and is ignored");
            continue;
        }
        sections.back().values.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
    return sections;
}

// Where a value goes and the range the simulation can work with. Values
// outside it (and values that do not read) are named and give way to the
// default: a camera that would need more stars than memory holds, or a
// cooler that never settles, is no simulation of anything.
struct RealKey {
    const char* name;
    // Gives a reference to the setting inside the camera passed in, so one table serves every
    // camera. The lambdas in the table capture nothing, which is what lets them become plain
    // function pointers.
    double& (*field)(CameraConfig&);
    double minimum;
    double maximum;
};

// The member may be a path such as sky.focalLengthMm, which a simple pointer to a member of
// CameraConfig could not express.
#define TARVELO_FIELD(member) [](CameraConfig& c) -> double& { return c.member; }

// The camera keys that hold a real number.
constexpr RealKey kRealKeys[] = {
    {"TrackingOffsetX", TARVELO_FIELD(trackingOffsetXMm), -100.0, 100.0},
    {"TrackingOffsetY", TARVELO_FIELD(trackingOffsetYMm), -100.0, 100.0},
    // Short focal lengths put a large sky on the chip: at 10 mm a line of
    // 765 pixels of 9 um spans some 40 degrees.
    {"FocalLength", TARVELO_FIELD(sky.focalLengthMm), 10.0, 100000.0},
    {"Declination", TARVELO_FIELD(sky.declinationDeg), -90.0, 90.0},
    {"Rotation", TARVELO_FIELD(sky.rotationDeg), -360.0, 360.0},
    {"Seeing", TARVELO_FIELD(sky.seeingFwhmArcsec), 0.05, 60.0},
    {"MoffatBeta", TARVELO_FIELD(sky.moffatBeta), 1.1, 20.0},
    {"Jitter", TARVELO_FIELD(sky.jitterArcsec), 0.0, 60.0},
    {"FocusOffset", TARVELO_FIELD(sky.focusOffset), -1000000.0, 1000000.0},
    {"FocusBlur", TARVELO_FIELD(sky.focusBlurArcsecPerStep), 0.0, 10.0},
    {"SkyBackground", TARVELO_FIELD(sky.skyBackground), 0.0, 1000000.0},
    // Stars per square degree: denser than the sky down to the limits a
    // scan reaches, and still a star field that fits in memory.
    {"StarDensity", TARVELO_FIELD(sky.starDensity), 0.0, kMaxStarDensity},
    {"BrightMagnitude", TARVELO_FIELD(sky.brightMagnitude), -30.0, 30.0},
    {"LimitMagnitude", TARVELO_FIELD(sky.limitMagnitude), -30.0, 30.0},
    {"FluxMag10", TARVELO_FIELD(sky.fluxMag10), 0.0, 1e9},
    {"BrightStarX", TARVELO_FIELD(sky.brightStarX), -1.0, 100000.0},
    {"BrightStarY", TARVELO_FIELD(sky.brightStarY), -1.0, 100000.0},
    {"BrightStarMagnitude", TARVELO_FIELD(sky.brightStarMagnitude), -30.0, 30.0},
    {"PeriodicError", TARVELO_FIELD(mount.periodicErrorArcsec), 0.0, 3600.0},
    {"PeriodicErrorPeriod", TARVELO_FIELD(mount.periodicErrorPeriodS), 1.0, 86400.0},
    {"DriftRA", TARVELO_FIELD(mount.driftRaArcsecPerS), -100.0, 100.0},
    {"DriftDec", TARVELO_FIELD(mount.driftDecArcsecPerS), -100.0, 100.0},
    {"GuideRate", TARVELO_FIELD(mount.guideRateArcsecPerS), 0.0, 3600.0},
    {"DecBacklash", TARVELO_FIELD(mount.decBacklashArcsec), 0.0, 3600.0},
    {"Ambient", TARVELO_FIELD(cooler.ambientC), -80.0, 60.0},
    {"CoolerTimeConstant", TARVELO_FIELD(cooler.timeConstantS), 0.1, 86400.0},
    {"CoolerMaxDelta", TARVELO_FIELD(cooler.maxDeltaC), 0.0, 100.0},
    {"Bias", TARVELO_FIELD(noise.biasAdu), 0.0, 65535.0},
    {"ReadNoise", TARVELO_FIELD(noise.readNoiseE), 0.0, 10000.0},
    {"DarkAt0C", TARVELO_FIELD(noise.darkAt0C), 0.0, 1000000.0},
    {"DarkDoubling", TARVELO_FIELD(noise.darkDoublingC), 0.5, 100.0},
    {"HotPixelRate", TARVELO_FIELD(noise.hotPixelRateAt0C), 0.0, 10000000.0},
    {"PixelRate", TARVELO_FIELD(timing.pixelRate), 1.0, 1e9},
    {"SkipPixelTime", TARVELO_FIELD(timing.skipPixelTime), 0.0, 1.0},
    {"RowShiftTime", TARVELO_FIELD(timing.rowShiftTime), 0.0, 1.0},
    {"CommandTime", TARVELO_FIELD(timing.commandTime), 0.0, 10.0},
    {"WheelStepTime", TARVELO_FIELD(timing.wheelStepTime), 0.0, 60.0},
};

#undef TARVELO_FIELD

// The camera keys that hold a whole number.
struct IntKey {
    const char* name;
    int& (*field)(CameraConfig&);
    // The limits have the type ReadInt parses into, so the check runs before the value is narrowed
    // to int. Both limits must therefore fit an int.
    int64_t minimum;
    int64_t maximum;
};

constexpr IntKey kIntKeys[] = {
    // A chip of another size with the model's pixels, up to the longest
    // line the driver reads.
    {"Width", [](CameraConfig& c) -> int& { return c.imagingWidth; }, 16, sbig::kMaxLinePixels},
    {"Height", [](CameraConfig& c) -> int& { return c.imagingHeight; }, 16, sbig::kMaxLinePixels},
    {"HotPixels", [](CameraConfig& c) -> int& { return c.noise.hotPixels; }, 0, 10000},
};

// The device addresses a camera can stand on.
constexpr const char* kDeviceNames[] = {"LPT1", "LPT2", "LPT3", "USB", "ETH", "ETHERNET"};

// Writes the shortest digits that read back as the same number, without an exponent: the limit 1e9
// appears as 1000000000 in a message. A text that does not fit the buffer becomes "?".
std::string FormatNumber(double value)
{
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// A text from the file as a message shows it: short, and without control
// characters (a damaged file may hold anything).
std::string Shown(const std::string& text)
{
    constexpr size_t kLongest = 60;
    std::string shown = text.substr(0, kLongest);
    for (auto& c : shown)
        if ((unsigned char)c < 0x20 || c == 0x7F)
            c = '?';
    // Compares the length of the original text, since the copy is already cut. A text of exactly
    // 60 characters gets no dots.
    return text.size() > kLongest ? shown + "..." : shown;
}

// Collects what was wrong, each with its section, key and value.
class Complaints {
public:
    explicit Complaints(std::vector<std::string>* errors) : errors_(errors) {}

    // With no list the message is dropped, so the readers can report without testing for one. All
    // three texts pass through Shown, because each may come from a damaged file.
    void Add(const std::string& section, const std::string& key, const std::string& value,
             const std::string& why)
    {
        if (errors_)
            errors_->push_back("[" + Shown(section) + "] " + Shown(key) + "=" + Shown(value) + " " + why);
    }
    // Only words the message. Keeping the fallback in the setting is up to the caller, and the
    // fallback named here must match what the setting really holds.
    void NotUnderstood(const std::string& section, const std::string& key, const std::string& value,
                       const std::string& fallback)
    {
        Add(section, key, value, "is not understood; the default " + fallback + " is used");
    }
    void OutOfRange(const std::string& section, const std::string& key, const std::string& value,
                    const std::string& minimum, const std::string& maximum, const std::string& fallback)
    {
        Add(section, key, value,
            "is outside " + minimum + " .. " + maximum + "; the default " + fallback + " is used");
    }
    void UnknownKey(const std::string& section, const std::string& key, const std::string& value)
    {
        Add(section, key, value, "is not a key of this section and is ignored");
    }

private:
    // Borrowed from the caller, who must keep the list alive as long as this object; null means
    // nobody wants the messages.
    std::vector<std::string>* errors_;
};

// Reads a real number of the table into `target`; a value that does not
// read or lies outside the range leaves the default there.
void ReadReal(const std::string& section, const std::string& key, const std::string& value, double minimum,
              double maximum, double& target, Complaints& complaints)
{
    // Parsed into a local so that the target still holds the fallback when the message quotes it.
    double parsed = 0;
    if (!ReadDouble(value, parsed))
        complaints.NotUnderstood(section, key, value, FormatNumber(target));
    else if (!(parsed >= minimum && parsed <= maximum))
        complaints.OutOfRange(section, key, value, FormatNumber(minimum), FormatNumber(maximum),
                              FormatNumber(target));
    else
        target = parsed;
}

// Does for whole numbers what ReadReal does for real ones, for targets of different integer types.
// The range is checked in 64 bits and only then cast, so the caller must pass limits that fit Int,
// or the cast could change the value.
template <typename Int>
void ReadWhole(const std::string& section, const std::string& key, const std::string& value, int64_t minimum,
               int64_t maximum, Int& target, Complaints& complaints)
{
    int64_t parsed = 0;
    if (!ReadInt(value, parsed))
        complaints.NotUnderstood(section, key, value, std::to_string(target));
    else if (parsed < minimum || parsed > maximum)
        complaints.OutOfRange(section, key, value, std::to_string(minimum), std::to_string(maximum),
                              std::to_string(target));
    else
        target = Int(parsed);
}

std::string ModelList()
{
    std::string list;
    for (const auto& model : CameraModels())
        list += (list.empty() ? "" : ", ") + std::string(model.key);
    return list;
}

// Expects a camera that still holds its defaults, since a key that is absent or refused leaves its
// setting as it came. The keys with special handling are tested first, then the whole-number
// table, then the real-number table; a key found in none of them is reported.
void ReadCamera(const Section& section, CameraConfig& camera, Complaints& complaints)
{
    const std::string& name = section.name;
    const CameraConfig defaults;
    // Named, not bound: the lambdas below use the key, and clang 14 cannot
    // capture a structured binding.
    for (const auto& line : section.values) {
        const std::string& key = line.first;
        const std::string& value = line.second;
        if (Same(key, "Model")) {
            if (FindCameraModel(value) != nullptr)
                camera.model = value;
            else
                complaints.Add(name, key, value,
                               "is not a simulated camera model (models: " + ModelList() + "); " + defaults.model +
                                   " is used");
        } else if (Same(key, "Devices")) {
            // The list starts empty for each Devices line, so the names replace the default
            // devices and those of an earlier line.
            camera.devices.clear();
            for (const auto& item : SplitList(value)) {
                // Stored in capitals, the form the known names are compared in: "usb" in the file
                // becomes "USB".
                const std::string device = Upper(item);
                const bool known = std::any_of(std::begin(kDeviceNames), std::end(kDeviceNames),
                                               [&](const char* known) { return device == known; });
                if (known)
                    camera.devices.push_back(device);
                else
                    complaints.Add(name, key, value,
                                   "names the device " + Shown(item) + ", which is none of LPT1, LPT2, LPT3, USB, ETH");
            }
        } else if (Same(key, "IPAddress")) {
            if (!ReadIpAddress(value, camera.ipAddress))
                complaints.NotUnderstood(name, key, value, "0 (any address)");
        } else if (Same(key, "Serial"))
            camera.serial = value.substr(0, 9);
        else if (Same(key, "Wheels")) {
            camera.wheels.clear();
            // Tells an empty "Wheels=" line, which asks for no wheels, from a file that does not
            // mention wheels; the list alone would be empty in both cases.
            camera.wheelsSet = true;
            for (const auto& item : SplitList(value)) {
                int64_t model = 0;
                if (ReadInt(item, model) && model > 0 && model < 16)
                    camera.wheels.push_back(uint16_t(model));
                else
                    complaints.Add(name, key, value, "names the wheel " + Shown(item) + ", which is no model 1 .. 15");
            }
        } else if (Same(key, "Mirror")) {
            // Goes through an int so that ReadWhole can check the range: "Mirror=2" is reported
            // and the flag keeps its value.
            int flag = camera.sky.mirror ? 1 : 0;
            ReadWhole(name, key, value, 0, 1, flag, complaints);
            camera.sky.mirror = flag != 0;
        } else if (Same(key, "Psf")) {
            if (Same(value, "Gaussian"))
                camera.sky.psf = PsfShape::Gaussian;
            else if (Same(value, "Moffat"))
                camera.sky.psf = PsfShape::Moffat;
            else
                complaints.NotUnderstood(name, key, value, "Gaussian");
        } else if (Same(key, "Tracking")) {
            if (Same(value, "Auto"))
                camera.mount.tracking = TrackingMode::Auto;
            else if (Same(value, "On"))
                camera.mount.tracking = TrackingMode::On;
            else if (Same(value, "Off"))
                camera.mount.tracking = TrackingMode::Off;
            else
                complaints.NotUnderstood(name, key, value, "Auto");
        } else if (const auto* whole = std::find_if(std::begin(kIntKeys), std::end(kIntKeys),
                                                    [&](const IntKey& entry) { return Same(key, entry.name); });
                   whole != std::end(kIntKeys)) {
            // The table entry supplies both the range and the place for the value, so a new
            // whole-number key needs only a new line in kIntKeys.
            ReadWhole(name, key, value, whole->minimum, whole->maximum, whole->field(camera), complaints);
        } else if (const auto* real = std::find_if(std::begin(kRealKeys), std::end(kRealKeys),
                                                   [&](const RealKey& entry) { return Same(key, entry.name); });
                   real != std::end(kRealKeys)) {
            ReadReal(name, key, value, real->minimum, real->maximum, real->field(camera), complaints);
        } else {
            complaints.UnknownKey(name, key, value);
        }
    }
}

// Like ReadCamera, expects a rule that holds its defaults and changes only what the section sets
// to a usable value. Call and Count start at 1, while Command and Camera may be 0.
void ReadFault(const Section& section, FaultRule& fault, Complaints& complaints)
{
    const std::string& name = section.name;
    for (const auto& [key, value] : section.values) {
        if (Same(key, "Kind")) {
            if (Same(value, "Command"))
                fault.kind = FaultKind::Command;
            else if (Same(value, "LateLine"))
                fault.kind = FaultKind::LateLine;
            else if (Same(value, "LinkLost"))
                fault.kind = FaultKind::LinkLost;
            else
                complaints.NotUnderstood(name, key, value, "Command");
        } else if (Same(key, "Command"))
            ReadWhole(name, key, value, 0, 255, fault.command, complaints);
        else if (Same(key, "Call"))
            ReadWhole(name, key, value, 1, std::numeric_limits<int64_t>::max(), fault.call, complaints);
        else if (Same(key, "Count"))
            ReadWhole(name, key, value, 1, std::numeric_limits<int64_t>::max(), fault.count, complaints);
        else if (Same(key, "Error"))
            ReadWhole(name, key, value, 0, 0xFFFF, fault.error, complaints);
        else if (Same(key, "Camera")) {
            ReadWhole(name, key, value, 0, 255, fault.camera, complaints);
            // Camera 0 is a value a rule may name, so the number alone cannot show whether the
            // rule names a camera; this flag does.
            fault.aimed = true;
        }
        else if (Same(key, "Delay"))
            ReadReal(name, key, value, 0.0, 3600.0, fault.delaySeconds, complaints);
        else
            complaints.UnknownKey(name, key, value);
    }
}

// The pixels of a camera's chips (imaging and tracking).
size_t ChipPixels(const CameraConfig& camera)
{
    const CameraModel* model = FindCameraModel(camera.model);
    // An unknown model name is measured as the first model of the list, so there is always a size
    // to count.
    if (model == nullptr)
        model = &CameraModels().front();
    const size_t width = camera.imagingWidth > 0 ? size_t(camera.imagingWidth) : size_t(model->imaging.width);
    const size_t height = camera.imagingHeight > 0 ? size_t(camera.imagingHeight) : size_t(model->imaging.height);
    // Both factors are already size_t, so the product is not formed in int.
    size_t pixels = width * height;
    if (model->tracking)
        pixels += size_t(model->tracking->width) * size_t(model->tracking->height);
    return pixels;
}

} // namespace

// One camera with the default settings and no sections applied. LoadSimConfig falls back on it
// when there is no usable file.
SimConfig DefaultSimConfig()
{
    SimConfig config;
    config.cameras.emplace_back();
    return config;
}

// Sections are taken in the order of the text, which decides the order of the cameras and which
// ones still fit the limits. The errors list may already hold entries; they are kept and new ones
// follow.
SimConfig ParseSimConfig(const std::string& text, std::vector<std::string>* errors)
{
    SimConfig config;
    // Remembered so that the cap on messages counts and cuts only those added by this call.
    const size_t errorsBefore = errors ? errors->size() : 0;
    Complaints complaints(errors);
    size_t cameraSections = 0;
    size_t chipPixels = 0;
    size_t faultSections = 0;
    for (const auto& section : ParseIni(text, errors)) {
        if (Same(section.name, "Simulation")) {
            for (const auto& [key, value] : section.values) {
                if (Same(key, "Seed"))
                    ReadWhole(section.name, key, value, 0, std::numeric_limits<int64_t>::max(), config.seed,
                              complaints);
                else if (Same(key, "TimeMode")) {
                    if (Same(value, "RealTime"))
                        config.timeMode = TimeMode::RealTime;
                    else if (Same(value, "Fast"))
                        config.timeMode = TimeMode::Fast;
                    else
                        complaints.NotUnderstood(section.name, key, value, "RealTime");
                } else
                    complaints.UnknownKey(section.name, key, value);
            }
        } else if (strncasecmp(section.name.c_str(), "Camera", 6) == 0) {
            // Counts on past the limit, so that the closing message can give the number of
            // sections found. Surplus sections are not parsed and add no messages of their own.
            if (++cameraSections > kMaxSimCameras)
                continue;
            CameraConfig camera;
            ReadCamera(section, camera, complaints);
            const std::string budget = " would take the simulated chips beyond " + std::to_string(kMaxSimChipPixels) +
                                       " pixels together";
            const bool ownChip = camera.imagingWidth > 0 || camera.imagingHeight > 0;
            // First of two tries to fit the budget. Say the limit were 100 with 70 used: an own
            // chip of 50 makes 120, so the size falls back to the model's; if that takes 20, the
            // sum is 90 and the camera stays. A camera without a size of its own has nothing to
            // fall back to and goes straight to the second test.
            if (chipPixels + ChipPixels(camera) > kMaxSimChipPixels && ownChip) {
                if (errors)
                    errors->push_back("[" + Shown(section.name) + "] Width=" + std::to_string(camera.imagingWidth) +
                                      " Height=" + std::to_string(camera.imagingHeight) + budget +
                                      "; the model's chip is used");
                // Zero means the model's own size to ChipPixels, so the test below measures the
                // camera afresh.
                camera.imagingWidth = 0;
                camera.imagingHeight = 0;
            }
            if (chipPixels + ChipPixels(camera) > kMaxSimChipPixels) {
                if (errors)
                    errors->push_back("[" + Shown(section.name) + "]" + budget + " and is ignored");
                continue;
            }
            // Charged only once the camera is accepted, so a refused one takes no room from those
            // after it.
            chipPixels += ChipPixels(camera);
            config.cameras.push_back(camera);
        } else if (strncasecmp(section.name.c_str(), "Fault", 5) == 0) {
            if (++faultSections > kMaxSimFaults)
                continue;
            FaultRule fault;
            ReadFault(section, fault, complaints);
            config.faults.push_back(fault);
        } else if (errors) {
            errors->push_back("[" + Shown(section.name) + "] is not a section of the simulation and is ignored");
        }
    }
    // Covers a text without camera sections as well as one whose cameras were all refused, so
    // callers can count on a first camera.
    if (config.cameras.empty())
        config.cameras.emplace_back();
    if (errors) {
        // The cut comes before the two totals below, so those are never cut away. With a cap of 20
        // and 25 new messages, 20 stay and one line stands for the other 5.
        if (errors->size() - errorsBefore > kMaxSimComplaints) {
            // Must be worked out before resize, which changes the size it is taken from.
            const size_t more = errors->size() - errorsBefore - kMaxSimComplaints;
            errors->resize(errorsBefore + kMaxSimComplaints);
            errors->push_back("and " + std::to_string(more) + " more lines like these are ignored");
        }
        if (cameraSections > kMaxSimCameras)
            errors->push_back("holds " + std::to_string(cameraSections) + " cameras; the simulation holds at most " +
                              std::to_string(kMaxSimCameras) + ", the first " + std::to_string(kMaxSimCameras) +
                              " are used and the rest ignored");
        if (faultSections > kMaxSimFaults)
            errors->push_back("holds " + std::to_string(faultSections) + " fault rules; the simulation holds at most " +
                              std::to_string(kMaxSimFaults) + ", the first " + std::to_string(kMaxSimFaults) +
                              " are used and the rest ignored");
    }
    return config;
}

// A missing file is a normal case and gives the default camera without a message. A path that is
// no regular file, or a read that is refused, gives the same camera with the reason in the list.
SimConfig LoadSimConfig(const std::string& path, std::vector<std::string>* errors)
{
    // With an error code passed in, the status query reports failure through it and does not
    // throw.
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (!std::filesystem::exists(status))
        return DefaultSimConfig();
    // Tested before reading, because a directory has no text and reading a pipe could wait without
    // end.
    if (!std::filesystem::is_regular_file(status)) {
        if (errors)
            errors->push_back("is not a file; the default camera is used");
        return DefaultSimConfig();
    }
    // A configuration is a few kilobytes; whatever else stands in its place
    // is read no further than this.
    constexpr size_t kLongestFile = 1 << 20;
    std::string text;
    std::string reason;
    const core::FileRead read = core::ReadWholeFile(path, text, &reason);
    // The file can vanish between the status query and the read, so absence is handled here again.
    if (read == core::FileRead::Missing)
        return DefaultSimConfig();
    if (read == core::FileRead::Refused) {
        if (errors)
            errors->push_back(reason + "; the default camera is used");
        return DefaultSimConfig();
    }
    // What goes on to the parser is at most 1048576 bytes; a file of exactly that length is taken
    // whole and draws no message.
    if (text.size() > kLongestFile) {
        text.resize(kLongestFile);
        if (errors)
            errors->push_back("is longer than 1 MB; only its first 1 MB is read");
    }
    return ParseSimConfig(text, errors);
}

std::string SimConfigPath() { return platform::ProgramFile("set\\simcamera.ini"); }

} // namespace driver
