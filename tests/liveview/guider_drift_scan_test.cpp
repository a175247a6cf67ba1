// The guider's drift-scan steps against the simulated camera: the telescope
// stands still, the sky drifts across the tracking CCD, and the line rate
// misses the drift by 7 %. Moving the reference one imaging pixel per line
// and guiding twice per line (as the drift scan's line loop does) makes the
// guide star keep pace with the reference, not with the sky, while a bright
// star sits near the chip's read-out register in the guide frame's columns.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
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
#include "liveview/guide_param_model.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "tests/liveview/guide_test_settings.h"
#include "tests/liveview/guider_sim_fixture.h"
#include "tests/test_support.h"

namespace {

constexpr double kFocalLength = 750.0;
constexpr double kDeclination = 60.0;
const double kMatchedPeriod = 9e-3 / kFocalLength * 206264.80624709636 / (15.041 * 0.5);

class GuiderDrift : public guider_test::GuiderSimFixture {
protected:
    void SetUp() override
    {
        driver::CameraConfig camera;
        camera.mount.tracking = driver::TrackingMode::Off;
        camera.mount.guideRateArcsecPerS = 0.5 * TGuideParamModel::kSiderealRate;
        camera.mount.decBacklashArcsec = 0;
        camera.sky.focalLengthMm = kFocalLength;
        camera.sky.declinationDeg = kDeclination;
        camera.sky.starDensity = 0;
        camera.sky.jitterArcsec = 0.1;
        camera.sky.fluxMag10 = 2.0e6;
        camera.noise.hotPixels = 0;
        StartSimulation("guider_drift_scan", camera, 5);

        TSetting& s = *settings;
        s.FocalLength = kFocalLength;
        s.SecPerLine = kMatchedPeriod * 1.07;
        s.PixelHeightMicrons = 9.0;
        s.ExposureTimePerSubArray_Guiding = 0.04L;
        ASSERT_EQ(test_support::StoreSimulatedFormMatrix(s, kFocalLength, kDeclination), "");
        guide = std::make_unique<TGuide1>();
        guide->LoadGuidingParameters();
    }
};

TEST_F(GuiderDrift, TheGuideStarFollowsTheReferenceLineByLine)
{
    // The guide star high on the tracking CCD, where the drift-scan search
    // looks; a far brighter one near the register in the guide frame's
    // columns, whose light falls on the rows every guide frame dumps before
    // reading its sub-frame.
    Camera().Update();
    Camera().AddStarAtChip(1, 60, 140, 11.0);
    Camera().AddStarAtChip(1, 55, 12, 7.0);
    double xi = 0, eta = 0;
    Camera().Ccd(1).ChipToSky(60, 140, Camera().Mount().Xi(), Camera().Mount().Eta(), xi, eta);
    // Where the guide star stands on the chip now, in the guider's pixels
    // (a pixel's centre is its number).
    auto truthY = [&] {
        Camera().Update();
        double x = 0, y = 0;
        Camera().Ccd(1).SkyToChip(xi, eta, Camera().Mount().Xi(), Camera().Mount().Eta(), x, y);
        return y - 0.5;
    };

    guide->InitVariables();
    guide->SubFrame.SetSearchRowMin(108);
    guide->SearchGuideStar();
    guide->InitGuiding();
    ASSERT_EQ(core::StopFlag, 0);
    ASSERT_NEAR(static_cast<double>(guide->StarYPx), truthY(), 1.0);
    const double offset = static_cast<double>(guide->InitYUm / guide->PixelHeightUm) - truthY();

    // 150 lines of the line loop's guiding step, each line due on the grid
    // of the settings' seconds per line.
    const double line = Sett1->SecPerLine;
    const double start = clock->GetCounterSeconds();
    double worst = 0;
    for (int n = 1; n <= 150; ++n) {
        const double due = start + n * line;
        if (clock->GetCounterSeconds() < due)
            clock->WaitSeconds(due - clock->GetCounterSeconds());
        guide->ShiftReference();
        const long double gain = guide->Gain;
        guide->Gain = 100.0L;
        guide->GuideOnce();
        guide->Gain = gain;
        ASSERT_GE(guide->StarYPx, guide->SubFrame.GetHeight() + 3) << "line " << n;
        clock->WaitSeconds(line * 0.5);
        guide->GuideOnce();
        ASSERT_EQ(core::StopFlag, 0);
        // The reference went one imaging pixel (9 of the guide chip's 16 um)
        // per line; the star keeps to it, where the sky alone would run
        // ahead by 7 % of that per line, some six guide pixels in all.
        const double reference = static_cast<double>(guide->InitYUm / guide->PixelHeightUm);
        const double miss = truthY() + offset - reference;
        worst = std::max(worst, std::fabs(miss));
        EXPECT_LT(std::fabs(miss), 1.5) << "line " << n;
        if (std::fabs(miss) >= 1.5)
            break;
    }
    RecordProperty("worst_miss_pixels", std::to_string(worst));
    guide->SaveLogFiles();
}

} // namespace
