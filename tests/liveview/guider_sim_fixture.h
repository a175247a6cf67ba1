#pragma once
// The autoguider's tests on the simulated ST-7: the program's globals reset,
// a virtual counter and clock, the driver opened and linked, the tracking
// CCD's guiding settings, and a guider; everything put back afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "camera/ccd_info.h"
#include "camera/driver_commands.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sim_driver.h"
#include "liveview/guide1.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "tests/liveview/guide_test_settings.h"
#include "tests/test_support.h"

namespace guider_test {

class GuiderSimFixture : public ::testing::Test {
protected:
    // Opens the simulated `camera` (model ST-7 on USB, fast time) and sets the
    // tracking CCD's guiding settings; the guider is made by the caller once
    // the rest of the settings stand.
    void StartSimulation(const std::string& outputName, driver::CameraConfig camera, std::uint64_t seed)
    {
        folder = test_support::FreshOutputFolder(outputName);
        std::filesystem::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 1;  // no boxes in an unattended run
        core::InterpreterErrors = &errors;
        core::StopFlag = 0;
        LastDriverResult = 0;
        MiscControlParams = {};
        ShutterOpen = 0;
        CCDInfoImaging = {};
        CCDInfoTracking = {};
        settings = std::make_unique<TSetting>();
        Sett1 = settings.get();
        clock = std::make_unique<core::TimeDate>(counter, system);
        core::MainTimeDate = clock.get();

        driver::SimConfig config;
        config.seed = seed;
        config.timeMode = driver::TimeMode::Fast;
        camera.model = "ST-7";
        camera.devices = {"USB"};
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        sbig::OpenDeviceParams device{};
        device.deviceType = sbig::kDeviceUsb;
        sbig::EstablishLinkParams link{};
        sbig::EstablishLinkResults linked{};
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &device, nullptr), 0);
        ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);

        TSetting& s = *settings;
        test_support::SetTrackingCcdGuiding(s);
        s.WriteLogFiles_Guiding = 1;
        s.Aggressiveness_Guiding = 50;
        s.MaxMove_Guiding = 100;
        s.EnableBreak = 0;
    }

    void TearDown() override
    {
        guide.reset();
        driver::ResetSimulation();
        core::MainTimeDate = nullptr;
        core::StopFlag = 0;
        core::InterpreterActive = 0;
        core::InterpreterErrors = nullptr;
        Sett1 = nullptr;
    }

    driver::SimCamera& Camera() { return driver::CurrentSimDriver().Camera(0); }
    double Now() { return driver::CurrentSimDriver().Time().Now(); }

    std::string folder;
    platform::VirtualCounter counter;
    platform::ScopedCounter scopedCounter{counter};
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    platform::FakeSystemClock system;
    core::StringList errors;
    std::unique_ptr<TSetting> settings;
    std::unique_ptr<core::TimeDate> clock;
    std::unique_ptr<TGuide1> guide;
};

} // namespace guider_test
