// The autoguider against the simulated camera's own sky and mount: the
// calibration recovers the mount's response, and guiding at Timer10's pace
// holds the pointing far better than tracking alone.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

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
#include "tests/liveview/guider_sim_fixture.h"
#include "tests/test_support.h"

namespace {

constexpr double kGuideRate = 7.5;        // arcsec per second of relay time
constexpr double kFocalLengthMm = 2000.0;
constexpr double kTimer10Seconds = 4.0;
// A bright guide star in the small field of the tracking chip.
constexpr double kFluxMag10 = 2.0e6;

class GuiderSim : public guider_test::GuiderSimFixture {
protected:
    void Start(const std::string& outputName, const driver::MountConfig& mount, const driver::SkyConfig& sky)
    {
        driver::CameraConfig camera;
        camera.mount = mount;
        camera.sky = sky;
        camera.sky.focalLengthMm = kFocalLengthMm;
        camera.noise = noise;
        StartSimulation(outputName, camera, 27);
        TSetting& s = *settings;
        s.FocalLength = kFocalLengthMm;
        s.PlanetaryModePixelStart_Guiding = 80;
        s.Y_Start_Pos_Guiding = 60;
        s.ExposureTimePerSubArray_Guiding = 0.5L;
        guide = std::make_unique<TGuide1>();
    }

    // Darks, a guide star, the calibration and a fresh reference.
    void PrepareGuiding()
    {
        guide->InitVariables();
        guide->TakeDarkFrames();
        guide->SearchGuideStarWithDarks();
        guide->InitGuiding();
        guide->Calibrate();
        guide->InitGuiding();
    }

    driver::NoiseConfig noise;
};

struct Sample {
    double t, ra, dec;
};

double Rms(const std::vector<Sample>& samples)
{
    double sum = 0;
    for (const Sample& s : samples)
        sum += s.ra * s.ra + s.dec * s.dec;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

void WriteCsv(const std::string& path, const std::vector<Sample>& samples)
{
    std::ofstream out(path);
    out << "seconds,ra_arcsec,dec_arcsec\n";
    for (const Sample& s : samples)
        out << s.t << "," << s.ra << "," << s.dec << "\n";
}

} // namespace

// The guiding-parameter form's matrix for the simulated optics (focal
// length, slew speed 0.5 = a guide rate of half the sidereal rate, the
// declination, the orientation that matches the chip: rotation 0 without
// mirror reads as 270 degrees mirrored) agrees with what the calibration
// measures on the simulated mount, at declination 0 and 60.
TEST_F(GuiderSim, CalibrationAgreesWithTheFormsMatrix)
{
    for (double declination : {0.0, 60.0}) {
        SCOPED_TRACE(declination);
        driver::MountConfig mount;
        mount.tracking = driver::TrackingMode::On;
        mount.periodicErrorArcsec = 0;
        mount.driftRaArcsecPerS = 0;
        mount.driftDecArcsecPerS = 0;
        mount.guideRateArcsecPerS = 0.5 * TGuideParamModel::kSiderealRate;
        driver::SkyConfig sky;
        sky.jitterArcsec = 0;
        sky.fluxMag10 = kFluxMag10;
        sky.declinationDeg = declination;
        Start("guider_form_cross_check", mount, sky);
        PrepareGuiding();
        ASSERT_EQ(guide->Calibrated, 1);

        TGuideParamModel form;
        form.FocalLength = kFocalLengthMm;
        form.SlewSpeed = 0.5L;
        form.Declination = declination;
        form.Angle = 270;
        form.Mirror = 1;
        ASSERT_EQ(form.Calculate(), "");
        const double scale = static_cast<double>(form.Vdec);
        const long double calibrated[4] = {guide->PlateConstA, guide->PlateConstB, guide->PlateConstD,
                                           guide->PlateConstE};
        const long double calculated[4] = {form.A, form.B, form.D, form.E};
        for (int i = 0; i < 4; ++i) {
            const double c = static_cast<double>(calculated[i]);
            const double m = static_cast<double>(calibrated[i]);
            if (std::fabs(c) > 0.1 * scale)
                EXPECT_NEAR(m / c, 1.0, 0.03) << i << ": " << m << " against " << c;
            else
                EXPECT_LT(std::fabs(m), 0.03 * scale) << i << ": " << m;
        }
        TearDown();
    }
}

TEST_F(GuiderSim, CalibrationRecoversTheMountResponse)
{
    driver::MountConfig mount;
    mount.tracking = driver::TrackingMode::On;
    mount.periodicErrorArcsec = 0;
    mount.driftRaArcsecPerS = 0;
    mount.driftDecArcsecPerS = 0;
    driver::SkyConfig sky;
    sky.jitterArcsec = 0;
    sky.fluxMag10 = kFluxMag10;
    sky.rotationDeg = 30;
    sky.mirror = true;
    Start("guider_calibration", mount, sky);

    PrepareGuiding();
    ASSERT_EQ(core::StopFlag, 0);
    ASSERT_EQ(guide->Calibrated, 1);
    guide->SaveLogFiles();

    // Guide rate times the focal-plane scale, um per second of relay time,
    // in each column of the matrix; the columns are perpendicular and the
    // mirror shows in the determinant's sign.
    const double scale = kFocalLengthMm * 1000 * std::numbers::pi / 180 / 3600;
    const double expected = kGuideRate * scale;
    const double a = static_cast<double>(guide->PlateConstA), b = static_cast<double>(guide->PlateConstB);
    const double d = static_cast<double>(guide->PlateConstD), e = static_cast<double>(guide->PlateConstE);
    EXPECT_NEAR(std::hypot(a, d), expected, expected * 0.03);
    EXPECT_NEAR(std::hypot(b, e), expected, expected * 0.03);
    EXPECT_NEAR((a * b + d * e) / (expected * expected), 0, 0.03);
    // The rotation of the chip against the RA axis, up to the axes' signs.
    double angle = std::atan2(d, a) * 180 / std::numbers::pi;
    double folded = std::fmod(std::fabs(angle), 90.0);
    EXPECT_NEAR(std::min(std::fabs(folded - 30), std::fabs(folded - 60)), 0, 2.0) << angle;
    // Declination backlash: the play over the guide rate.
    EXPECT_NEAR(std::fabs(static_cast<double>(guide->BacklashY)), mount.decBacklashArcsec / kGuideRate, 0.1);
    EXPECT_NEAR(static_cast<double>(guide->BacklashX), 0, 0.1);
}

TEST_F(GuiderSim, GuidingHoldsThePointingFarBetterThanTracking)
{
    driver::MountConfig mount;
    mount.tracking = driver::TrackingMode::On;
    const double span = 20 * 60;

    // Guided: calibrate, then one guide cycle per Timer10 tick.
    driver::SkyConfig sky;
    sky.fluxMag10 = kFluxMag10;
    Start("guider_closed_loop", mount, sky);
    PrepareGuiding();
    ASSERT_EQ(core::StopFlag, 0);
    ASSERT_EQ(guide->Calibrated, 1);
    const double t0 = Now();
    Camera().Mount().AdvanceTo(t0, true);
    const double xi0 = Camera().Mount().Xi(), eta0 = Camera().Mount().Eta();
    const size_t relaysBefore = Camera().RelayLog().size();
    std::vector<Sample> guided;
    for (int k = 0; k * kTimer10Seconds < span; ++k) {
        const double tick = t0 + k * kTimer10Seconds;
        if (Now() < tick)
            clock->WaitSeconds(tick - Now());
        Camera().Mount().AdvanceTo(Now(), true);
        guided.push_back({Now() - t0, Camera().Mount().Xi() - xi0, Camera().Mount().Eta() - eta0});
        guide->SaveImages = k < 2;  // a few guide frames as test files
        guide->GuideOnce();
        ASSERT_EQ(core::StopFlag, 0);
    }
    guide->SaveLogFiles();
    // No guide pulse beyond the limit (100 hundredths per axis).
    const auto& relays = Camera().RelayLog();
    for (size_t i = relaysBefore; i < relays.size(); ++i) {
        const auto& p = relays[i];
        EXPECT_LE(std::max({p.tXPlus, p.tXMinus, p.tYPlus, p.tYMinus}), 100) << i;
    }
    WriteCsv(folder + "guided.csv", guided);

    // Unguided: the same sky and mount over the same interval.
    driver::ResetSimulation();
    std::vector<Sample> unguided;
    {
        driver::SimConfig config;
        config.seed = 27;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.model = "ST-7";
        camera.devices = {"USB"};
        camera.mount = mount;
        camera.sky.focalLengthMm = kFocalLengthMm;
        camera.sky = sky;
        camera.sky.focalLengthMm = kFocalLengthMm;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        driver::MountSim& m = Camera().Mount();
        const double start = m.Time();
        m.AdvanceTo(start + t0, true);
        const double x0 = m.Xi(), e0 = m.Eta();
        for (const Sample& g : guided) {
            m.AdvanceTo(start + t0 + g.t, true);
            unguided.push_back({g.t, m.Xi() - x0, m.Eta() - e0});
        }
    }
    WriteCsv(folder + "unguided.csv", unguided);

    const double guidedRms = Rms(guided), unguidedRms = Rms(unguided);
    RecordProperty("guided_rms", std::to_string(guidedRms));
    RecordProperty("unguided_rms", std::to_string(unguidedRms));
    EXPECT_LE(guidedRms, unguidedRms / 4) << guidedRms << " against " << unguidedRms;
}
