#pragma once
// A driver-layer test's world: its own program folder, Sett1, a recording
// notifier, an error list, a virtual counter and the simulated driver with
// one camera on USB in fast mode. Every test starts from a fresh driver and
// fresh camera globals.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = test_support::FreshOutputFolder(std::string("camera/") + info->test_suite_name() + "_" + info->name());
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        settings = std::make_unique<TSetting>();
        Sett1 = settings.get();
        core::InterpreterActive = 0;
        core::InterpreterErrors = &errors;
        LastDriverResult = 0;
        MiscControlParams = {};
        ShutterOpen = 0;
        DummyCamera = 1;
        WheelModel = 0;
        CCDInfoImaging = {};
        CCDInfoTracking = {};
        CCDInfoExtended = {};
        UseCamera("ST-7");
    }

    void TearDown() override
    {
        driver::ResetSimulation();
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
        Sett1 = nullptr;
    }

    // A fresh driver with one camera of this model on USB, not yet opened.
    void UseCamera(const std::string& model)
    {
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.model = model;
        camera.devices = {"USB"};
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
    }

    // Open driver, open the USB device, establish the link.
    void Link()
    {
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
        sbig::OpenDeviceParams device{};
        device.deviceType = sbig::kDeviceUsb;
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &device, nullptr), 0);
        sbig::EstablishLinkParams link{};
        sbig::EstablishLinkResults linked{};
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
    }

    // The next `count` calls of `command` fail with `error`.
    void FailNext(short command, uint16_t error, int64_t count = 1)
    {
        driver::FaultRule rule;
        rule.kind = driver::FaultKind::Command;
        rule.command = command;
        rule.call = 1;
        rule.count = count;
        rule.error = error;
        driver::CurrentSimDriver().AddFault(rule);
    }

    void WriteProgramFile(const std::string& name, const std::string& text)
    {
        test_support::WriteBytes(folder + name, text);
    }

    std::string folder;
    platform::VirtualCounter counter;
    platform::ScopedCounter scopedCounter{counter};
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    core::StringList errors;
    std::unique_ptr<TSetting> settings;
};
