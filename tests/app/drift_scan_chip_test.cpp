// The chip a drift-scan header states is the linked camera's: the derived
// chip values are recomputed after the camera information is read and
// again before every image, whatever stale values the settings held.

#include "tests/app/drift_scan_fixture.h"

#include "imagefiles/settings_to_header.h"
#include "setup/settings_model.h"

namespace {

class DriftScanChip : public DriftScanFixture {
protected:
    void TearDown() override
    {
        SetCameraInfoReadHook(nullptr);
        Sett1 = nullptr;
        DriftScanFixture::TearDown();
    }

    // The simulated camera of this model with its real chip, linked, its
    // information read as the main window reads it (with the recompute).
    void LinkModel(const char* model)
    {
        driver::SimConfig config;
        config.timeMode = driver::TimeMode::Fast;
        driver::CameraConfig camera;
        camera.model = model;
        camera.sky.starDensity = 0.0;
        config.cameras = {camera};
        driver::ConfigureSimulation(config);
        Link();
        Sett1 = settings.get();
        SetCameraInfoReadHook([] { RecomputeDerivedValues(*Sett1, nullptr); });
        settings->BinnedCCDRows = 512;  // the built-in value no camera has
        ASSERT_EQ(ReadCCDInfo(), 1);
        scan->Hooks.DeriveChipValues = [this](TSetting& s) { RecomputeDerivedValues(s, &info); };
    }
};

struct ChipCase {
    const char* model;
    int rows;
    int lines;
};

TEST_F(DriftScanChip, HeaderStatesTheLinkedCamerasChip)
{
    for (const ChipCase c : {ChipCase{"ST-7", 510, 600}, ChipCase{"ST-L-1301", 1024, 1100}}) {
        LinkModel(c.model);
        EXPECT_EQ(settings->BinnedCCDRows, c.rows) << c.model;  // at link

        // Stale values before the image: the image start derives them again.
        settings->BinnedCCDRows = 512;
        settings->BinnedDumpExtra = 4;
        settings->PlanetaryModePixelLength = 765;
        settings->SecPerLine = 0.1;
        settings->StoreFirstLines = 1;
        settings->NumberOfLinesToRead = c.lines;
        scan->TakeZivorOrodImage_Button6Click();

        EXPECT_EQ(settings->BinnedCCDRows, c.rows) << c.model;
        EXPECT_EQ(info.GetCCDHeight(), c.rows) << c.model;
        EXPECT_EQ(info.GetRampStart(), c.rows + 3) << c.model;  // chip + the model data's 3 extra lines
        EXPECT_NEAR(static_cast<double>(info.GetExposureSeconds()), c.rows * 0.1, 1e-9) << c.model;
        TFileInfo written;
        written.SetQuiet(1);
        ASSERT_EQ(written.ReadFileInfo(ImageName()), 0) << c.model;
        EXPECT_EQ(written.GetCCDHeight(), c.rows) << c.model;
        EXPECT_EQ(written.GetExposure(), c.rows * 10) << c.model;  // hundredths: 51.0 s for the ST-7
        driver::ResetSimulation();
    }
}

} // namespace
