// Every image kind beside the drift scan end to end through the main
// window, in one session: the window is created offscreen on a program
// folder under test-output/, links the simulated camera (in real time) by
// its start-up, and its menu items and buttons take a light and a dark
// standard image, a sub-array, a speckle (whose line count is no multiple
// of its frame), a fast-scan and a sub-frame image, each as FITS and as
// ST-x, with settings and time-stamp files beside them (the system clock is
// never set: TARVELO_SYSTEM_CLOCK=dry). A manifest (images_manifest.txt)
// tells images_check.py what each file must hold. The CTest run
// (e2e_image_kinds) writes into test-output/e2e_images/; the case run on
// its own writes into test-output/e2e_images_cases/.

#include <gtest/gtest.h>

#include "tests/app/drift_scan_settings.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "app/main_window.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "core/command_line.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/driver/sim_test_support.h"
#include "tests/app/program_fixture.h"

namespace {

constexpr int kChipRows = 64;
constexpr int kWidth = 765;
// Round stars the light standard images always hold (well inside the chip,
// bright but far from saturation).
constexpr int kPlacedStars = 6;

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tarvelo";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Folder()
{
    const std::string output = std::string(TARVELO_TEST_OUTPUT) + "/";
    if (std::getenv("TARVELO_E2E_IMAGES_RUN") != nullptr) return output + "e2e_images/";
    return output + "e2e_images_cases/";
}

class ImageKindsEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        std::filesystem::remove_all(Folder());
        std::filesystem::create_directories(Folder() + "set");
        std::filesystem::create_directories(Folder() + "images");
        platform::SetProgramFolder(Folder());
        std::ofstream(Folder() + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(Folder() + "set/SettingsTime.ini")
            << "FrequencyCPU=" << platform::CurrentCounter().TicksPerSecond()
            << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        core::SetCommandLine(std::vector<std::string>{"tarvelo"});

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::RealTime;
        config.seed = 11;
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.sky.focalLengthMm = 4000.0;
        camera.sky.starDensity = 150000.0;
        camera.sky.jitterArcsec = 0.1;
        camera.noise.hotPixels = 0;
        camera.devices = {"USB"};
        // The telescope follows the sky exactly, so the light standard
        // images see the same field however long the kinds before them
        // took: the stars placed on the chip are in every one of them.
        driver_test::HoldPointing(camera.mount);
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        window = std::make_unique<TForm_CCD_control>();
        Sett1->DeviceType = sbig::kDeviceUsb;
        window->Timer1Timer();
        window->Timer2Timer();
        ASSERT_EQ(CameraFound, 1);
        for (int i = 0; i < kPlacedStars; ++i)
            driver::CurrentSimDriver().Camera(0).AddStarAtChip(0, 60.0 + i * 110.0, 22.0 + (i % 3) * 10.0, 9.5);

        core::InterpreterActive = 1;  // no dialogs: the names come from NextFileName
        core::InterpreterErrors->Clear();
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        TSetting& s = *Sett1;
        test_support::SetDriftScanSettings(s, Folder() + "images", 0.1, kChipRows, 4);
        s.ReadoutRows = kChipRows;
        s.HeightSubArray = 16;
        s.ExposureTimePerSubArray = 0.05L;
        s.NrOfFrames = 3;
        s.Y_Start_Pos = 5;
        s.ExposureTimeStandardImage = 0.5L;
        s.NumberOfLinesSpeckle = 25;
        s.ReadOutTimeSpeckle = 0.01L;
        s.MemStore = 1;
        s.StrobeFastScan = 0;
        s.StartDelay = 0;
        s.StartIndicationPulse = 0;
        s.NoErrorCompensationFastScan = 0;
        s.Observer = "e2e";
        // The read-outs run time-critical, as the presets for accurate
        // timing set it (a refusal is told and they run at normal priority).
        s.UseThreadPriority = true;
        s.ThreadPriority = "THREAD_PRIORITY_TIME_CRITICAL";
        manifest.open(Folder() + "images_manifest.txt");
    }

    void TearDown() override
    {
        manifest.close();
        if (window != nullptr) window->close();
        window.reset();
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
    }

    // An image's command returns at its start; its end comes from the loop.
    void Trigger(const char* name)
    {
        window->findChild<QAction*>(name)->trigger();
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
    }
    void Click(const char* name)
    {
        window->findChild<QPushButton*>(name)->click();
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
    }

    // Lets the event loop turn until the running image (a timed standard
    // exposure) has ended.
    void WaitForTheImage()
    {
        for (int turn = 0; turn < 5000 && ImageInProgress != 0; ++turn) {
            QThread::msleep(2);
            QCoreApplication::processEvents();
        }
        ASSERT_EQ(ImageInProgress, 0);
    }

    // name kind stored width period stamps frameLines waitLines round
    void Record(const std::string& kind, int stored, double period, int stamps, int h, int w, bool round)
    {
        manifest << window->AcquisitionFrame().CurrentImageName << ' ' << kind << ' ' << stored << ' '
                 << Sett1->PlanetaryModePixelLength << ' ' << core::FormatFixed(period, 12, 9) << ' ' << stamps << ' '
                 << h << ' ' << w << ' ' << (round ? 1 : 0) << '\n';
        manifest.flush();
    }

    void Name(const std::string& base, bool fits)
    {
        Sett1->UseFit = fits ? 1 : 0;
        Sett1->NextFileName = base + (fits ? "_fits" : "_stx");
    }

    std::ofstream manifest;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    std::unique_ptr<TForm_CCD_control> window;
};

TEST_F(ImageKindsEndToEnd, EveryKindAsFitsAndStx)
{
    for (bool fits : {true, false}) {
        // Standard, light (timed, from the button) and dark (synchronous).
        Name("standard_light", fits);
        Sett1->DarkOrLight = 1;
        Sett1->ExposureTimeStandardImage = 3.0L;
        Click("ButtonStandardImage");
        WaitForTheImage();
        EXPECT_EQ(Sett1->NumberOfLines_AreRead_Standard, kChipRows);
        Record("standard", Sett1->NumberOfLines_AreRead_Standard, 3.0, 0, 0, 0, true);
        Sett1->ExposureTimeStandardImage = 0.5L;

        Name("standard_dark", fits);
        Sett1->DarkOrLight = 0;
        Trigger("Standardimagesync1");
        EXPECT_EQ(Sett1->NumberOfLines_AreRead_Standard, kChipRows);
        Record("standard", Sett1->NumberOfLines_AreRead_Standard, 0.5, 0, 0, 0, false);
        Sett1->DarkOrLight = 1;

        Name("subarray", fits);
        Trigger("TakeSubArrayImage1");
        EXPECT_EQ(Sett1->NumberOfLines_AreRead_SubArray, kChipRows);
        const int shifts = kChipRows / 16 + 8;
        Record("subarray", Sett1->NumberOfLines_AreRead_SubArray, 0.05, 2 * shifts, 0, 0, false);

        // 25 lines of 10-line frames: two whole frames.
        Name("speckle", fits);
        Sett1->HeightSubArray = 10;
        Trigger("TakeSpeckleImage1");
        EXPECT_EQ(Sett1->NumberOfLinesReadSpeckle, 20);
        Record("speckle", Sett1->NumberOfLinesReadSpeckle, 0.01, 20, 10, 4, false);
        Sett1->HeightSubArray = 16;

        Name("fastscan", fits);
        Sett1->NumberOfLinesSpeckle = 100;
        Click("Button49");
        EXPECT_EQ(Sett1->NumberOfLinesReadSpeckle, 100);
        Record("fastscan", Sett1->NumberOfLinesReadSpeckle, 0.01, 100, 1, 0, false);
        Sett1->NumberOfLinesSpeckle = 25;

        Name("subframe", fits);
        Sett1->HeightSubArray = 10;
        Trigger("Takesubframeimage1");
        EXPECT_EQ(Sett1->NrOfLinesStored, 30);
        Record("subframe", Sett1->NrOfLinesStored, 0.05, 6, 10, 0, false);
        Sett1->HeightSubArray = 16;
    }
    for (int i = 0; i < core::InterpreterErrors->Count(); ++i) ADD_FAILURE() << (*core::InterpreterErrors)[i];
}

} // namespace
