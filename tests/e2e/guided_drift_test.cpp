// A guided drift scan end to end through the main window in its hidden test
// mode, offscreen: the simulated camera stands still at declination 60 and
// the sky drifts across it at the sidereal rate x cos(60 deg), while the
// settings' seconds per line are a few per cent too long, as an observer's
// line rate would be with a slightly wrong focal length. The guiding matrix
// comes from the guiding-parameter form's numbers for the simulated optics.
// The window takes one scan without guiding ("unguided"), then a guide star
// enters the tracking CCD's upper rows, the observer searches it with the
// hidden "Guiding" menu, initialises guiding for the drift scan, turns
// "Guiding On For Drift Scan" on and takes the same sky again ("guided").
// The scan is short enough for that star to stay on the tracking CCD to its
// end: a search for a new one inside the line loop holds the read-out for
// seconds, which doubles the stars on the imaging CCD whatever the guiding
// does. The program clock and the simulation run on one virtual counter, so
// two guide cycles per line of some tenths of a second cost no real time and
// every run takes the same course.
// guided_drift_check.py (CTest's e2e_guided_drift) runs this program with
// TARVELO_E2E_GUIDED_RUN set, so both images stay in
// test-output/e2e_drift_guided/, and measures the stars there; the case run
// on its own writes into test-output/e2e_drift_guided_case/ instead.

#include <gtest/gtest.h>

#include "app/frame_reader.h"
#include "tests/app/drift_scan_settings.h"
#include "tests/liveview/guide_test_settings.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/acquisition_frame.h"
#include "app/drift_scan.h"
#include "camera/ccd_info.h"
#include "camera/link_control.h"
#include "app/main_window.h"
#include "core/command_line.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "driver/sbig_driver.h"
#include "driver/sim_driver.h"
#include "liveview/guide1.h"
#include "liveview/guide_param_model.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/app/program_fixture.h"

namespace {

constexpr int kChipRows = 64;
constexpr int kExtra = 4;
constexpr int kLines = 100;
constexpr double kFocalLength = 750.0;
constexpr double kDeclination = 60.0;
// The line rate misses the sky by this much: unguided, a star's charge
// trails 0.07 pixel per line behind it while it crosses the 64 rows, which
// smears it clearly along the scan.
constexpr double kRateError = 0.07;
// 9 um pixels behind 750 mm at the sidereal rate x cos(60 deg).
const double kMatchedPeriod = 9e-3 / kFocalLength * 206264.80624709636 / (15.041 * 0.5);

QApplication& App()
{
    static int argc = 1;
    static char name[] = "tarvelo";
    static char* argv[] = {name, nullptr};
    // Never destroyed: torn down among the static objects at exit it would
    // outlive parts of Qt it still needs.
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

std::string Folder()
{
    const std::string output = std::string(TARVELO_TEST_OUTPUT) + "/";
    return output + (std::getenv("TARVELO_E2E_GUIDED_RUN") != nullptr ? "e2e_drift_guided/" : "e2e_drift_guided_case/");
}

class GuidedDriftEndToEnd : public ::testing::Test {
protected:
    void SetUp() override
    {
        App();
        std::error_code ec;
        std::filesystem::remove_all(Folder(), ec);
        std::filesystem::create_directories(Folder() + "set");
        platform::SetProgramFolder(Folder());
        std::ofstream(Folder() + "t1.ini") << "[Tarvelo]\n";
        std::ofstream(Folder() + "set/SettingsTime.ini")
            << "FrequencyCPU=" << counter.TicksPerSecond()
            << "\r\nMinutesAheadSystemTimer=0\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
               "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=1\r\n";
        // The hidden test mode shows the "Guiding" menu.
        core::SetCommandLine(std::vector<std::string>{"tarvelo", "vaxor"});

        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.seed = 5;
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.devices = {"USB"};
        camera.sky.focalLengthMm = kFocalLength;
        camera.sky.declinationDeg = kDeclination;
        camera.sky.starDensity = 900.0;
        // Stars of about two pixels (FWHM) on the imaging CCD: the one-row
        // steps of the read-out then lengthen a round star by a few per cent
        // only, so the shape shows the guiding and not the sampling.
        camera.sky.seeingFwhmArcsec = 4.5;
        camera.sky.jitterArcsec = 0.1;
        camera.sky.fluxMag10 = 2.0e6;
        camera.noise.hotPixels = 0;
        camera.mount.guideRateArcsecPerS = 0.5 * TGuideParamModel::kSiderealRate;
        camera.mount.decBacklashArcsec = 0;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);

        window = std::make_unique<TForm_CCD_control>();
        Sett1->DeviceType = sbig::kDeviceUsb;
        window->Timer1Timer();
        window->Timer2Timer();
        ASSERT_EQ(CameraFound, 1);
        ASSERT_EQ(DummyCamera, 0);
        ASSERT_NE(Guide, nullptr);

        core::InterpreterActive = 1;  // no dialogs: the names come from NextFileName
        core::InterpreterErrors->Clear();
        core::SettingsChecked = 1;
        core::StopFlag = 0;
        TSetting& s = *Sett1;
        test_support::SetDriftScanSettings(s, Folder(), kMatchedPeriod * (1 + kRateError), kChipRows, kExtra);
        s.UseFit = 1;
        s.NumberOfLinesToRead = kChipRows + kExtra + kLines;
        s.EnableBreak = 0;
        s.UseEscBreak = 0;

        // The guider on the tracking CCD: a 30 x 30 sub-frame, 20 ms
        // exposures, so the line loop's two guide cycles and its half-line
        // wait fit into a line and the scan keeps its line grid.
        s.ImagingOrTrackingCCD_Guiding = 1;
        s.ReadOutMode_Guiding = 0;
        s.PlanetaryModePixelLength_Guiding = 30;
        s.HeightSubArray_Guiding = 30;
        s.ExposureTimePerSubArray_Guiding = 0.02L;
        s.MaxMove_Guiding = 100;
        s.WriteLogFiles_Guiding = 1;

        // The guiding-parameter form's matrix for the simulated optics; OK
        // hands it to GParam, the guider takes it from there.
        ASSERT_EQ(test_support::StoreSimulatedFormMatrix(s, kFocalLength, kDeclination), "");
        Guide->LoadGuidingParameters();
    }

    void TearDown() override
    {
        if (window != nullptr) window->close();
        window.reset();
        driver::ResetSimulation();
        core::InterpreterActive = 0;
        core::SettingsChecked = 0;
        core::StopFlag = 0;
        core::SetCommandLine(std::vector<std::string>{"test"});
    }

    QAction* Item(const char* name) { return window->findChild<QAction*>(name); }

    // One scan with the window's "Take drift scan Image" button.
    void Scan(const std::string& name)
    {
        core::StopFlag = 0;
        Sett1->NextFileName = name;
        // The click returns at the scan's start; its end comes from the loop.
        window->findChild<QPushButton*>("Button6")->click();
        EXPECT_TRUE(test_support::WaitForTheImageEnd());
        std::string errors;
        for (int i = 0; i < core::InterpreterErrors->Count(); ++i)
            errors += (*core::InterpreterErrors)[i] + "\n";
        ASSERT_EQ(window->DriftScan().LastResult.rfind(" Image complete ", 0), 0u)
            << window->DriftScan().LastResult << errors;
        EXPECT_EQ(Sett1->NrOfLinesStored, kLines);
        // Guiding takes its time within the lines: no line is late.
        EXPECT_NEAR(static_cast<double>(core::MainTimeDate->GetMeanLineInterval()), Sett1->SecPerLine, 1e-4);
        images.push_back(window->AcquisitionFrame().CurrentImageName);
    }

    platform::VirtualCounter counter{10'000'000, 1'000'000};
    platform::ScopedCounter scopedCounter{counter};
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scopedNotifier{notifier};
    std::unique_ptr<TForm_CCD_control> window;
    std::vector<std::string> images;
};

TEST_F(GuidedDriftEndToEnd, GuidedAndUnguidedScansOfTheSameSky)
{
    ASSERT_TRUE(Item("Guiding1Action")->isVisible());
    Scan("unguided");
    const size_t relaysUnguided = driver::CurrentSimDriver().Camera(0).RelayLog().size();

    // A guide star of magnitude 10 enters the tracking CCD's upper rows
    // (where the drift-scan search looks), so it crosses the chip during
    // the whole guided scan.
    driver::SimCamera& camera = driver::CurrentSimDriver().Camera(0);
    camera.Update();
    camera.AddStarAtChip(1, 60, 148, 10.0);

    // The observer's way through the hidden menu: a guide star on the
    // tracking CCD, guiding initialised for the scan, guiding on.
    // The guider's frames are read on the read-out thread: each step is
    // through once its read has ended.
    const auto framesRead = [] {
        QElapsedTimer waited;
        waited.start();
        while (FrameReadRunning() && waited.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return !FrameReadRunning();
    };
    Item("SearchGuideStarforZivorOrod1")->trigger();
    ASSERT_TRUE(framesRead());
    ASSERT_EQ(core::StopFlag, 0);
    Item("InitGuidingforZivorOrod2")->trigger();
    ASSERT_TRUE(framesRead());
    ASSERT_EQ(window->DriftGuidingInitialised, 1);
    Item("GuidingOnForZivorOrod1")->trigger();
    ASSERT_EQ(Sett1->GuideDuringZivorOrod, 1);
    EXPECT_TRUE(Item("GuidingOnForZivorOrod1")->isChecked());
    Scan("guided");

    // The guider pulsed the mount through the scan: at least once per line.
    EXPECT_GT(driver::CurrentSimDriver().Camera(0).RelayLog().size(), relaysUnguided + kLines);
    for (const std::string& image : images) {
        const std::string name = std::filesystem::path(image).filename().string();
        EXPECT_TRUE(name.rfind("unguided", 0) == 0 || name.rfind("guided", 0) == 0) << image;
        EXPECT_TRUE(std::filesystem::exists(image)) << image;
    }
    Guide->SaveLogFiles();
}

} // namespace
