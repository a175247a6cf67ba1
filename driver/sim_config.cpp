#include "driver/sim_config.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <functional>
#include <sstream>
#include <strings.h>

#include "driver/sbig_driver.h"
#include "platform/paths.h"

namespace driver {

namespace {

std::string Trim(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

std::string Upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    return text;
}

bool Same(const std::string& a, const char* b) { return strcasecmp(a.c_str(), b) == 0; }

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

bool ReadInt(const std::string& text, int64_t& value)
{
    std::string digits = text;
    int base = 10;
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
    if (parts.size() != 4)
        return false;
    uint32_t value = 0;
    for (const auto& part : parts) {
        int64_t octet = 0;
        if (!ReadInt(part, octet) || octet < 0 || octet > 255)
            return false;
        value = (value << 8) | uint32_t(octet);
    }
    address = value;
    return true;
}

// A section of the file: its name and its key=value lines in order.
struct Section {
    std::string name;
    std::vector<std::pair<std::string, std::string>> values;
};

std::vector<Section> ParseIni(const std::string& text)
{
    std::vector<Section> sections;
    std::stringstream stream(text);
    std::string line;
    while (std::getline(stream, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line.front() == '[' && line.back() == ']') {
            sections.push_back({Trim(line.substr(1, line.size() - 2)), {}});
            continue;
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos || sections.empty())
            continue;
        sections.back().values.emplace_back(Trim(line.substr(0, equals)), Trim(line.substr(equals + 1)));
    }
    return sections;
}

using DoubleField = std::function<double&(CameraConfig&)>;

// The camera keys that hold a real number.
const std::vector<std::pair<const char*, DoubleField>>& DoubleKeys()
{
    static const std::vector<std::pair<const char*, DoubleField>> keys = {
        {"TrackingOffsetX", [](CameraConfig& c) -> double& { return c.trackingOffsetXMm; }},
        {"TrackingOffsetY", [](CameraConfig& c) -> double& { return c.trackingOffsetYMm; }},
        {"FocalLength", [](CameraConfig& c) -> double& { return c.sky.focalLengthMm; }},
        {"Declination", [](CameraConfig& c) -> double& { return c.sky.declinationDeg; }},
        {"Rotation", [](CameraConfig& c) -> double& { return c.sky.rotationDeg; }},
        {"Seeing", [](CameraConfig& c) -> double& { return c.sky.seeingFwhmArcsec; }},
        {"MoffatBeta", [](CameraConfig& c) -> double& { return c.sky.moffatBeta; }},
        {"Jitter", [](CameraConfig& c) -> double& { return c.sky.jitterArcsec; }},
        {"FocusOffset", [](CameraConfig& c) -> double& { return c.sky.focusOffset; }},
        {"FocusBlur", [](CameraConfig& c) -> double& { return c.sky.focusBlurArcsecPerStep; }},
        {"SkyBackground", [](CameraConfig& c) -> double& { return c.sky.skyBackground; }},
        {"StarDensity", [](CameraConfig& c) -> double& { return c.sky.starDensity; }},
        {"BrightMagnitude", [](CameraConfig& c) -> double& { return c.sky.brightMagnitude; }},
        {"LimitMagnitude", [](CameraConfig& c) -> double& { return c.sky.limitMagnitude; }},
        {"FluxMag10", [](CameraConfig& c) -> double& { return c.sky.fluxMag10; }},
        {"PeriodicError", [](CameraConfig& c) -> double& { return c.mount.periodicErrorArcsec; }},
        {"PeriodicErrorPeriod", [](CameraConfig& c) -> double& { return c.mount.periodicErrorPeriodS; }},
        {"DriftRA", [](CameraConfig& c) -> double& { return c.mount.driftRaArcsecPerS; }},
        {"DriftDec", [](CameraConfig& c) -> double& { return c.mount.driftDecArcsecPerS; }},
        {"GuideRate", [](CameraConfig& c) -> double& { return c.mount.guideRateArcsecPerS; }},
        {"DecBacklash", [](CameraConfig& c) -> double& { return c.mount.decBacklashArcsec; }},
        {"Ambient", [](CameraConfig& c) -> double& { return c.cooler.ambientC; }},
        {"CoolerTimeConstant", [](CameraConfig& c) -> double& { return c.cooler.timeConstantS; }},
        {"CoolerMaxDelta", [](CameraConfig& c) -> double& { return c.cooler.maxDeltaC; }},
        {"Bias", [](CameraConfig& c) -> double& { return c.noise.biasAdu; }},
        {"ReadNoise", [](CameraConfig& c) -> double& { return c.noise.readNoiseE; }},
        {"DarkAt0C", [](CameraConfig& c) -> double& { return c.noise.darkAt0C; }},
        {"DarkDoubling", [](CameraConfig& c) -> double& { return c.noise.darkDoublingC; }},
        {"HotPixelRate", [](CameraConfig& c) -> double& { return c.noise.hotPixelRateAt0C; }},
        {"PixelRate", [](CameraConfig& c) -> double& { return c.timing.pixelRate; }},
        {"SkipPixelTime", [](CameraConfig& c) -> double& { return c.timing.skipPixelTime; }},
        {"RowShiftTime", [](CameraConfig& c) -> double& { return c.timing.rowShiftTime; }},
        {"CommandTime", [](CameraConfig& c) -> double& { return c.timing.commandTime; }},
        {"WheelStepTime", [](CameraConfig& c) -> double& { return c.timing.wheelStepTime; }},
    };
    return keys;
}

void Complain(std::vector<std::string>* errors, const Section& section, const std::string& key,
              const std::string& value)
{
    if (errors)
        errors->push_back("[" + section.name + "] " + key + "=" + value + " is not understood");
}

// Values that must stay positive for the physics to make sense.
void KeepSane(CameraConfig& camera)
{
    auto atLeast = [](double& value, double minimum, double fallback) {
        if (!(value >= minimum))
            value = fallback;
    };
    atLeast(camera.sky.focalLengthMm, 1.0, 1000.0);
    atLeast(camera.sky.seeingFwhmArcsec, 0.05, 2.5);
    atLeast(camera.sky.moffatBeta, 1.1, 3.0);
    atLeast(camera.sky.jitterArcsec, 0.0, 0.0);
    atLeast(camera.sky.skyBackground, 0.0, 0.0);
    atLeast(camera.sky.starDensity, 0.0, 0.0);
    atLeast(camera.sky.fluxMag10, 0.0, 0.0);
    atLeast(camera.mount.periodicErrorPeriodS, 1.0, 480.0);
    atLeast(camera.mount.guideRateArcsecPerS, 0.0, 7.5);
    atLeast(camera.mount.decBacklashArcsec, 0.0, 0.0);
    atLeast(camera.cooler.timeConstantS, 0.1, 120.0);
    atLeast(camera.cooler.maxDeltaC, 0.0, 35.0);
    atLeast(camera.noise.readNoiseE, 0.0, 0.0);
    atLeast(camera.noise.darkAt0C, 0.0, 0.0);
    atLeast(camera.noise.darkDoublingC, 0.5, 6.3);
    atLeast(camera.noise.hotPixelRateAt0C, 0.0, 0.0);
    atLeast(camera.timing.pixelRate, 1.0, 100000.0);
    atLeast(camera.timing.skipPixelTime, 0.0, 0.0);
    atLeast(camera.timing.rowShiftTime, 0.0, 0.0);
    atLeast(camera.timing.commandTime, 0.0, 0.0);
    atLeast(camera.timing.wheelStepTime, 0.0, 0.0);
    camera.noise.hotPixels = std::clamp(camera.noise.hotPixels, 0, 10000);
}

void ReadCamera(const Section& section, CameraConfig& camera, std::vector<std::string>* errors)
{
    for (const auto& [key, value] : section.values) {
        bool understood = true;
        if (Same(key, "Model"))
            camera.model = value;
        else if (Same(key, "Devices")) {
            camera.devices.clear();
            for (const auto& device : SplitList(value))
                camera.devices.push_back(Upper(device));
        } else if (Same(key, "IPAddress"))
            understood = ReadIpAddress(value, camera.ipAddress);
        else if (Same(key, "Serial"))
            camera.serial = value.substr(0, 9);
        else if (Same(key, "Wheels")) {
            camera.wheels.clear();
            camera.wheelsSet = true;
            for (const auto& item : SplitList(value)) {
                int64_t model = 0;
                if (ReadInt(item, model) && model > 0 && model < 16)
                    camera.wheels.push_back(uint16_t(model));
                else
                    understood = false;
            }
        } else if (Same(key, "Mirror")) {
            int64_t flag = 0;
            understood = ReadInt(value, flag);
            camera.sky.mirror = flag != 0;
        } else if (Same(key, "Psf")) {
            if (Same(value, "Gaussian"))
                camera.sky.psf = PsfShape::Gaussian;
            else if (Same(value, "Moffat"))
                camera.sky.psf = PsfShape::Moffat;
            else
                understood = false;
        } else if (Same(key, "Tracking")) {
            if (Same(value, "Auto"))
                camera.mount.tracking = TrackingMode::Auto;
            else if (Same(value, "On"))
                camera.mount.tracking = TrackingMode::On;
            else if (Same(value, "Off"))
                camera.mount.tracking = TrackingMode::Off;
            else
                understood = false;
        } else if (Same(key, "Width") || Same(key, "Height")) {
            // A chip of another size with the model's pixels, up to the
            // longest line the driver reads.
            int64_t size = 0;
            understood = ReadInt(value, size) && size >= 16 && size <= sbig::kMaxLinePixels;
            if (understood)
                (Same(key, "Width") ? camera.imagingWidth : camera.imagingHeight) = int(size);
        } else if (Same(key, "HotPixels")) {
            int64_t count = 0;
            understood = ReadInt(value, count);
            if (understood)
                camera.noise.hotPixels = int(std::clamp<int64_t>(count, 0, 10000));
        } else {
            const auto& keys = DoubleKeys();
            // A structured binding is named through a reference, as clang 14
            // (the fuzz build) does not let a lambda capture one.
            const std::string& name = key;
            const auto found = std::find_if(keys.begin(), keys.end(), [&](const auto& entry) { return Same(name, entry.first); });
            if (found != keys.end())
                understood = ReadDouble(value, found->second(camera));
        }
        if (!understood)
            Complain(errors, section, key, value);
    }
    KeepSane(camera);
}

void ReadFault(const Section& section, FaultRule& fault, std::vector<std::string>* errors)
{
    for (const auto& [key, value] : section.values) {
        bool understood = true;
        int64_t number = 0;
        if (Same(key, "Kind")) {
            if (Same(value, "Command"))
                fault.kind = FaultKind::Command;
            else if (Same(value, "LateLine"))
                fault.kind = FaultKind::LateLine;
            else if (Same(value, "LinkLost"))
                fault.kind = FaultKind::LinkLost;
            else
                understood = false;
        } else if (Same(key, "Command") && (understood = ReadInt(value, number)))
            fault.command = int(number);
        else if (Same(key, "Call") && (understood = ReadInt(value, number)))
            fault.call = std::max<int64_t>(1, number);
        else if (Same(key, "Count") && (understood = ReadInt(value, number)))
            fault.count = std::max<int64_t>(1, number);
        else if (Same(key, "Error") && (understood = ReadInt(value, number)))
            fault.error = uint16_t(std::clamp<int64_t>(number, 0, 0xFFFF));
        else if (Same(key, "Camera") && (understood = ReadInt(value, number)))
            fault.camera = int(number);
        else if (Same(key, "Delay"))
            understood = ReadDouble(value, fault.delaySeconds) && fault.delaySeconds >= 0;
        if (!understood)
            Complain(errors, section, key, value);
    }
}

} // namespace

SimConfig DefaultSimConfig()
{
    SimConfig config;
    config.cameras.emplace_back();
    return config;
}

SimConfig ParseSimConfig(const std::string& text, std::vector<std::string>* errors)
{
    SimConfig config;
    for (const auto& section : ParseIni(text)) {
        if (Same(section.name, "Simulation")) {
            for (const auto& [key, value] : section.values) {
                int64_t number = 0;
                bool understood = true;
                if (Same(key, "Seed") && (understood = ReadInt(value, number)))
                    config.seed = uint64_t(number);
                else if (Same(key, "TimeMode")) {
                    if (Same(value, "RealTime"))
                        config.timeMode = TimeMode::RealTime;
                    else if (Same(value, "Fast"))
                        config.timeMode = TimeMode::Fast;
                    else
                        understood = false;
                }
                if (!understood)
                    Complain(errors, section, key, value);
            }
        } else if (strncasecmp(section.name.c_str(), "Camera", 6) == 0) {
            CameraConfig camera;
            ReadCamera(section, camera, errors);
            config.cameras.push_back(camera);
        } else if (strncasecmp(section.name.c_str(), "Fault", 5) == 0) {
            FaultRule fault;
            ReadFault(section, fault, errors);
            config.faults.push_back(fault);
        }
    }
    if (config.cameras.empty())
        config.cameras.emplace_back();
    return config;
}

SimConfig LoadSimConfig(const std::string& path, std::vector<std::string>* errors)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return DefaultSimConfig();
    std::stringstream text;
    text << file.rdbuf();
    return ParseSimConfig(text.str(), errors);
}

std::string SimConfigPath() { return platform::ProgramFile("set\\simcamera.ini"); }

} // namespace driver
