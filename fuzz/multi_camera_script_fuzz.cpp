// Script arguments into the camera set on two simulated cameras: each line
// of the input is one operation, its first byte picks which (add a camera by
// its texts, change the camera, set the regulation, query USB, open all,
// query the coolers, shut down all), the rest are its arguments split at
// tabs. Every text must give a camera, a regulation or the refusals the
// script layer expects (std::invalid_argument, std::out_of_range), nothing
// else, and never send a command for a refused text.

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/multi_camera.h"
#include "core/program_clock.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "fuzz/fuzz_support.h"
#include "platform/counter.h"
#include "platform/system_clock.h"

namespace {

std::vector<std::string> Split(const std::string& line)
{
    std::vector<std::string> parts(1);
    for (char c : line) {
        if (c == '\t')
            parts.emplace_back();
        else
            parts.back() += c;
    }
    parts.resize(3);
    return parts;
}

struct World {
    World()
    {
        platform::InstallNotifier(&notifier);
        core::InterpreterActive = 1;
        core::InterpreterErrors = &errors;
        // Every camera's clock is a copy of the program clock: one without
        // a stamp store (as when memory for it could not be had), since
        // nothing here stamps a line and filling the smallest store for
        // every camera of every input took a sixth of the time.
        clock = std::make_unique<core::TimeDate>(counter, system);
        clock->SetStampCapacity(INT_MAX);
        core::MainTimeDate = clock.get();
    }
    fuzz::SilentNotifier notifier;
    core::StringList errors;
    platform::VirtualCounter counter{10'000'000, 1'000'000};
    platform::ScopedCounter scoped{counter};
    platform::FakeSystemClock system;
    std::unique_ptr<core::TimeDate> clock;
};

// The most operations of one input: each added camera carries a clock of
// its own, and a set grows without bound by design.
constexpr int kMaxOperations = 12;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    driver::CameraConfig camera;
    camera.devices = {"USB"};
    camera.imagingWidth = 32;
    camera.imagingHeight = 16;
    camera.sky.starDensity = 0;
    config.cameras = {camera, camera};
    driver::ConfigureSimulation(config);
    world.errors.Clear();

    MultiCamera set;
    std::string input(reinterpret_cast<const char*>(data), size);
    int operations = 0;
    std::size_t at = 0;
    while (at <= input.size() && operations < kMaxOperations) {
        std::size_t end = input.find('\n', at);
        if (end == std::string::npos) end = input.size();
        const std::string line = input.substr(at, end - at);
        at = end + 1;
        if (line.empty()) continue;
        ++operations;
        const auto args = Split(line.substr(1));
        const auto sent = driver::CurrentSimDriver().Reached().size();
        try {
            switch (static_cast<unsigned char>(line[0]) % 7) {
            case 0: set.AddCamera(CameraFromTexts(args[0], args[1], args[2])); break;
            case 1: set.SelectCamera(CameraNumberOfText(args[0])); break;
            case 2: set.SetTemperatureRegulation(SetPointOfText(args[1]), args[0] == "on"); break;
            case 3: set.QueryUSB(); break;
            case 4: set.OpenAll(); break;
            case 5: set.QueryTemperatures(); break;
            default: set.CloseAll(); break;
            }
        } catch (const std::invalid_argument&) {
            if (driver::CurrentSimDriver().Reached().size() != sent) __builtin_trap();
        } catch (const std::out_of_range&) {
            if (driver::CurrentSimDriver().Reached().size() != sent) __builtin_trap();
        }
    }
    return 0;
}
