// The configuration file set/simcamera.ini: its keys, its defaults, and the
// example that ships with the program.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <filesystem>

#include "driver/sbig_driver.h"
#include "driver/sim_config.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace {

TEST(SimConfigTest, MissingFileGivesOneDualCcdCameraOnUsbAndLpt1)
{
    const auto config = driver::LoadSimConfig("/nonexistent/set/simcamera.ini");
    ASSERT_EQ(config.cameras.size(), 1u);
    EXPECT_EQ(config.cameras[0].model, "ST-7");
    EXPECT_EQ(config.cameras[0].devices, (std::vector<std::string>{"USB", "LPT1"}));
    EXPECT_EQ(config.timeMode, driver::TimeMode::RealTime);
    EXPECT_TRUE(config.faults.empty());
}

TEST(SimConfigTest, ReadsCamerasOpticsAndFaults)
{
    std::vector<std::string> errors;
    const auto config = driver::ParseSimConfig("[Simulation]\r\nSeed=42\r\nTimeMode=Fast\r\n"
                                               "[Camera1]\nModel=ST-8XE\nDevices=usb, lpt2\nFocalLength=2032.5\n"
                                               "Declination=-30\nRotation=12.5\nMirror=1\nPsf=Moffat\n"
                                               "IPAddress=192.168.0.1\nWheels=3,8\n"
                                               "[Camera2]\nModel=ST-9\nDevices=ETH\nSeeing=abc\n"
                                               "[Fault1]\nKind=LateLine\nCall=100\nDelay=0.25\n"
                                               "[Fault2]\nCommand=3\nCall=$10\nCount=2\nError=7\n",
                                               &errors);
    EXPECT_EQ(config.seed, 42u);
    EXPECT_EQ(config.timeMode, driver::TimeMode::Fast);
    ASSERT_EQ(config.cameras.size(), 2u);
    const auto& first = config.cameras[0];
    EXPECT_EQ(first.model, "ST-8XE");
    EXPECT_EQ(first.devices, (std::vector<std::string>{"USB", "LPT2"}));
    EXPECT_DOUBLE_EQ(first.sky.focalLengthMm, 2032.5);
    EXPECT_DOUBLE_EQ(first.sky.declinationDeg, -30.0);
    EXPECT_DOUBLE_EQ(first.sky.rotationDeg, 12.5);
    EXPECT_TRUE(first.sky.mirror);
    EXPECT_EQ(first.sky.psf, driver::PsfShape::Moffat);
    EXPECT_EQ(first.ipAddress, 0xC0A80001u);
    EXPECT_EQ(first.wheels, (std::vector<uint16_t>{3, 8}));
    // A value that does not read keeps its default and is reported.
    EXPECT_DOUBLE_EQ(config.cameras[1].sky.seeingFwhmArcsec, 2.5);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[Camera2] Seeing=abc is not understood");
    ASSERT_EQ(config.faults.size(), 2u);
    EXPECT_EQ(config.faults[0].kind, driver::FaultKind::LateLine);
    EXPECT_EQ(config.faults[0].call, 100);
    EXPECT_DOUBLE_EQ(config.faults[0].delaySeconds, 0.25);
    EXPECT_EQ(config.faults[1].kind, driver::FaultKind::Command);
    EXPECT_EQ(config.faults[1].command, 3);
    EXPECT_EQ(config.faults[1].call, 16);
    EXPECT_EQ(config.faults[1].count, 2);
    EXPECT_EQ(config.faults[1].error, 7);
}

TEST(SimConfigTest, ValuesThatBreakThePhysicsFallBack)
{
    const auto config = driver::ParseSimConfig("[Camera1]\nFocalLength=0\nPixelRate=-5\nCoolerTimeConstant=0\n");
    EXPECT_DOUBLE_EQ(config.cameras[0].sky.focalLengthMm, 1000.0);
    EXPECT_DOUBLE_EQ(config.cameras[0].timing.pixelRate, 100000.0);
    EXPECT_DOUBLE_EQ(config.cameras[0].cooler.timeConstantS, 120.0);
}

TEST(SimConfigTest, TheExampleReadsWithoutComplaint)
{
    std::ifstream file(TARVELO_SOURCE_DIR "/examples/simcamera.ini");
    ASSERT_TRUE(file);
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> errors;
    const auto config = driver::ParseSimConfig(text.str(), &errors);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_GE(config.cameras.size(), 2u);
}

TEST(SimConfigTest, TheDriverReadsTheFileOfTheProgramFolderOnFirstUse)
{
    const std::string folder = test_support::OutputFolder(test_support::CurrentTestName());
    std::filesystem::create_directories(folder + "set");
    test_support::WriteBytes(folder + "set/simcamera.ini",
                             "[Simulation]\r\nTimeMode=Fast\r\n[Camera1]\r\nModel=ST-9\r\nDevices=LPT2\r\n");
    platform::VirtualCounter counter;
    platform::ScopedCounter scoped(counter);
    platform::SetProgramFolder(folder);
    driver::ResetSimulation();
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr), 0);
    sbig::OpenDeviceParams device{sbig::kDeviceLpt2, 0x378, 0};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &device, nullptr), 0);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
    EXPECT_EQ(linked.cameraType, sbig::kCameraSt9);
    EXPECT_EQ(driver::CurrentSimDriver().Config().timeMode, driver::TimeMode::Fast);
    driver::ResetSimulation();
}

} // namespace
