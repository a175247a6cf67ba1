// A drift scan guided by the autoguider, on the simulated camera in fast
// mode (virtual clock): the telescope stands still, the sky drifts at the
// sidereal rate x cos(60 deg), and the settings' seconds per line are 7 %
// too long, so an unguided scan smears its stars along the scan. With the
// guiding matrix of the guiding-parameter form for the simulated optics
// and "Guiding On For Drift Scan", the guider moves its reference one
// imaging pixel per line and pulses the mount so that the sky keeps pace
// with the charge. Both images stay in test-output/guided_drift_scan/ as
// unguided.fit and guided.fit when guided_drift_check.py runs the program
// (it then measures the stars); the case run alone by CTest writes into
// test-output/guided_drift_scan_case/, so the two never share files.

#include "tests/app/drift_scan_fixture.h"
#include "tests/liveview/guide_test_settings.h"

#include <cstdlib>
#include <filesystem>

#include "app/guide_menu.h"
#include "liveview/guide1.h"
#include "liveview/guide_param_model.h"

namespace {

constexpr double kFocalLength = 750.0;
constexpr double kDeclination = 60.0;
// 9 um behind 750 mm at the sidereal rate x cos(60 deg).
const double kMatchedPeriod = 9e-3 / kFocalLength * 206264.80624709636 / (15.041 * 0.5);

class GuidedDriftScan : public DriftScanFixture {
protected:
    void SetUp() override
    {
        DriftScanFixture::SetUp();
        driver::ResetSimulation();
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        config.seed = 5;
        driver::CameraConfig camera;
        camera.imagingHeight = kChipRows;
        camera.sky.focalLengthMm = kFocalLength;
        camera.sky.declinationDeg = kDeclination;
        camera.sky.starDensity = 600.0;
        camera.sky.jitterArcsec = 0.1;
        camera.sky.fluxMag10 = 2.0e6;
        // Stars of 1.2 pixels (FWHM): the read-out's one-row steps lengthen
        // a round star by about a tenth only.
        camera.sky.seeingFwhmArcsec = 3.0;
        camera.noise.hotPixels = 0;
        camera.mount.guideRateArcsecPerS = 0.5 * TGuideParamModel::kSiderealRate;
        camera.mount.decBacklashArcsec = 0;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        Link();

        // The guider reads the program's settings and times its exposures
        // on the program clock (without it a guide frame would expose for
        // no time at all and show only the light of its read-out).
        Sett1 = settings.get();
        core::MainTimeDate = clock.get();
        TSetting& s = *settings;
        s.SecPerLine = kMatchedPeriod * 1.07;
        s.NumberOfLinesToRead = kChipRows + kExtra + 120;
        s.EnableBreak = 0;
        test_support::SetTrackingCcdGuiding(s);
        s.PixelHeightMicrons = 9.0;
        s.ExposureTimePerSubArray_Guiding = 0.02L;
        s.MaxMove_Guiding = 100;
        s.WriteLogFiles_Guiding = 1;

        // The form's matrix for the simulated optics.
        ASSERT_EQ(test_support::StoreSimulatedFormMatrix(s, kFocalLength, kDeclination), "");

        guide = std::make_unique<TGuide1>();
        guide->LoadGuidingParameters();
        guide->PlateConstC = guide->PlateConstF = 0;
        menu = std::make_unique<TGuideMenu>(*guide, s, driftInitialised);
        guider = std::make_unique<TGuideDriftGuider>(*guide, *menu);
        output = test_support::FreshOutputFolder(std::getenv("TARVELO_GUIDED_DRIFT_RUN") != nullptr
                                                     ? "guided_drift_scan"
                                                     : "guided_drift_scan_case");
    }

    void TearDown() override
    {
        scan.reset();
        guider.reset();
        menu.reset();
        guide.reset();
        core::MainTimeDate = nullptr;
        Sett1 = nullptr;
        DriftScanFixture::TearDown();
    }

    void ScanInto(const std::string& name, bool guided)
    {
        settings->GuideDuringZivorOrod = guided ? 1 : 0;
        scan->Guider = guided ? guider.get() : nullptr;
        core::StopFlag = 0;
        scan->TakeZivorOrodImage_Button6Click();
        std::string said;
        for (const std::string& line : ErrorLines())
            said += line + "\n";
        const auto& p = guide->SubFrame.ReadoutLineParams;
        said += "readout " + std::to_string(p.ccd) + " " + std::to_string(p.readoutMode) + " " +
                std::to_string(p.pixelStart) + " " + std::to_string(p.pixelLength) + " chip " +
                std::to_string(settings->GuideReadoutColumns) + "x" + std::to_string(settings->GuideReadoutRows);
        ASSERT_EQ(core::StopFlag, 0) << scan->LastResult << said;
        std::filesystem::copy_file(ImageName(), output + name, std::filesystem::copy_options::overwrite_existing);
    }

    std::unique_ptr<TGuide1> guide;
    std::unique_ptr<TGuideMenu> menu;
    std::unique_ptr<TGuideDriftGuider> guider;
    std::int32_t driftInitialised = 0;
    std::string output;
};

} // namespace

TEST_F(GuidedDriftScan, GuidingKeepsTheStarsRoundWhereTheLineRateMissesTheSky)
{
    ScanInto("unguided.fit", false);
    // A guide star enters the tracking CCD's upper rows, where the drift
    // scan's search looks; it stays on the chip for the whole scan.
    driver::SimCamera& camera = driver::CurrentSimDriver().Camera(0);
    camera.Update();
    camera.AddStarAtChip(1, 60, 148, 10.0);
    ScanInto("guided.fit", true);
    // The guider pulsed during the scan, every pulse within the limit.
    const auto& relays = driver::CurrentSimDriver().Camera(0).RelayLog();
    EXPECT_GT(relays.size(), 100u);
    guide->SaveLogFiles();
    for (const char* log : {"LogFile1.txt", "LogFile2.txt", "LogFile3.txt"})
        std::filesystem::copy_file(folder + log, output + log, std::filesystem::copy_options::overwrite_existing);
}

