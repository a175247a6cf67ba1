/*
 * Gives each camera test its own surroundings. SetUp builds the global settings, filter and
 * temperature objects, and TearDown deletes them and clears the pointers to them. What the
 * handlers show lands in the maps of FakeView, and their messages land in the recording notifier,
 * where a test reads both back. The tests call Simulate first and then open the driver through
 * Cmd; FailNext plants errors in that same simulated driver.
 */
#pragma once
// Shared set-up of the camera-handler tests: a program folder of the test's
// own, Sett1 with the built-in settings, the filter names, a recording
// notifier, the error list, the simulated driver in fast mode, and a main
// view that records what the handlers show.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "camera/ccd_info.h"
#include "camera/filters.h"
#include "camera/link_control.h"
#include "camera/main_view.h"
#include "camera/temperature.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace camera_test {

// Keeps the last value set under each name and accepts any name, so a misspelt one is stored
// without complaint. Only the maps show what was set; no history of earlier values is kept.
class FakeView : public TMainView {
public:
    std::map<std::pair<int, int>, std::string> panels;
    std::map<std::string, std::string> labels;
    std::map<std::string, LabelColor> colors;
    std::map<std::string, bool> visible;
    std::map<std::string, bool> enabled;
    std::map<std::string, bool> checked;
    std::map<std::string, std::string> captions;
    // Holds the names of the timers that are on. Switching one on twice leaves one entry, and
    // switching off an absent one does nothing.
    std::set<std::string> timers;
    int processCalls = 0;
    int usbWindowShown = 0;
    std::string openedProgram;
    // Called on every ProcessMessages (a timer that fires, a nested click).
    std::function<void(int)> onProcess;

    void SetPanelText(int bar, int panel, const std::string& text) override { panels[{bar, panel}] = text; }
    std::string PanelText(int bar, int panel) const override
    {
        // Uses find because operator[] would add an entry and cannot be called in a const method.
        // A panel never written reads as empty, just like one set to empty text.
        auto it = panels.find({bar, panel});
        return it == panels.end() ? "" : it->second;
    }
    // Bar 1 has four panels; any other bar number, even an unused one, answers seven.
    int PanelCount(int bar) const override { return bar == 1 ? 4 : 7; }
    void SetLabelText(const std::string& name, const std::string& text) override { labels[name] = text; }
    std::string LabelText(const std::string& name) const override
    {
        auto it = labels.find(name);
        return it == labels.end() ? "" : it->second;
    }
    void SetLabelColor(const std::string& name, LabelColor color) override { colors[name] = color; }
    void SetControlVisible(const std::string& name, bool v) override { visible[name] = v; }
    void SetMenuEnabled(const std::string& name, bool e) override { enabled[name] = e; }
    void SetMenuChecked(const std::string& name, bool c) override { checked[name] = c; }
    void SetMenuCaption(const std::string& name, const std::string& caption) override { captions[name] = caption; }
    std::string MenuCaption(const std::string& name) const override
    {
        auto it = captions.find(name);
        return it == captions.end() ? "" : it->second;
    }
    void SetTimerEnabled(const std::string& name, bool on) override
    {
        if (on)
            timers.insert(name);
        else
            timers.erase(name);
    }
    bool TimerEnabled(const std::string& name) const override { return timers.count(name) > 0; }
    void SetBusyCursor(bool) override {}
    void ProcessMessages() override
    {
        // The count is raised before the callback, so the first call passes 1. A callback that
        // pumps messages again re-enters here with the next number and needs its own stopping
        // condition.
        ++processCalls;
        if (onProcess)
            onProcess(processCalls);
    }
    void ShowUsbChoiceModal() override { ++usbWindowShown; }
    void ShowCameraHandleWindow() override {}
    void OpenProgram(const std::string& path) override { openedProgram = path; }
};

// A quiet simulated camera on the given device addresses.
inline driver::CameraConfig SimCamera(std::vector<std::string> devices, const char* model = "ST-7",
                                      std::string serial = "")
{
    driver::CameraConfig camera;
    camera.model = model;
    camera.devices = std::move(devices);
    camera.serial = std::move(serial);
    camera.sky.starDensity = 0.0;
    camera.noise.hotPixels = 0;
    camera.timing.wheelStepTime = 0.0;
    return camera;
}

// The notifier, error list and view are members, so GoogleTest builds new ones for each test.
// Globals hold plain pointers to the first two, which must be cleared before the fixture dies.
class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder_ = test_support::FreshOutputFolder(test_support::CurrentTestName());
        // The name is appended without a separator, so folder_ has to end in one.
        std::filesystem::create_directories(folder_ + "set");
        platform::SetProgramFolder(folder_);
        platform::InstallNotifier(&notifier);
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        core::SettingsChecked = 1;
        Sett1 = new TSetting;
        Filters1 = new TFilters;
        TemperatureClass1 = new TTemperatureClass;
        CameraFound = 0;
        WheelModel = 0;
    }

    void TearDown() override
    {
        // Deletes in reverse order of creation and nulls each pointer, leaving no global aimed at
        // a freed object.
        delete TemperatureClass1;
        TemperatureClass1 = nullptr;
        delete Filters1;
        Filters1 = nullptr;
        delete Sett1;
        Sett1 = nullptr;
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
        platform::InstallNotifier(nullptr);
        driver::ResetSimulation();
    }

    void Simulate(std::vector<driver::CameraConfig> cameras)
    {
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.cameras = std::move(cameras);
        driver::ConfigureSimulation(config);
    }
    driver::SimDriver& Driver() { return driver::CurrentSimDriver(); }
    // Makes `command` fail with `error` at its next call.
    void FailNext(short command, uint16_t error, int64_t count = 1)
    {
        // For example, FailNext(CC_QUERY_USB, CE_DEVICE_NOT_FOUND) makes the next UsbCameraCount
        // return -2.
        driver::FaultRule rule;
        rule.command = command;
        rule.call = 1;
        rule.count = count;
        rule.error = error;
        Driver().AddFault(rule);
    }
    static short Cmd(short command, void* params = nullptr, void* results = nullptr)
    {
        // Goes straight to the driver's entry point, past the link object, and returns the
        // driver's error code, 0 for success.
        return SBIGUnivDrvCommand(command, params, results);
    }

    std::string folder_;
    platform::RecordingNotifier notifier;
    core::StringList errors;
    FakeView view;
};

} // namespace camera_test
