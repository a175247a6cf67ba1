// The CCD, binning and readout-mode radios: what each click stores, the
// refusals, and what the activation offers per camera type.

#include "tests/setup/settings_model_fixture.h"

#include "driver/sim_driver.h"

#include <cstring>

namespace setup_test {
namespace {

using Rules = SettingsModelTest;

// Gives the lowest checked mode radio, 0 to 9, or -1 when none is checked. An earlier radio left
// checked would therefore show up as a wrong mode in the tests that compare the result.
int CheckedMode(const TBinningRadios& r)
{
    for (int m = 0; m < 10; ++m)
        if (r.Mode[size_t(m)].Checked)
            return m;
    return -1;
}

TEST_F(Rules, BinningAndChipRadiosPickTheMode)
{
    PlainOptics();
    model->ActivateModel();
    // Off chip turns 1 x 1 into mode 6, and 2 x 2 then gives mode 7: the mode comes from the
    // binning and chip radios taken together.
    model->OffChipClick();
    EXPECT_EQ(main->ReadOutMode, 6);
    model->BinningClick(2);
    EXPECT_EQ(main->ReadOutMode, 7);
    EXPECT_EQ(CheckedMode(model->Radios), 7);

    // Mode 4: "2 x 2" and "Vertical ", the vertical-binning edit shown and
    // its value stored.
    model->Radios.Edit5 = "3";
    // The other direction: a mode click sets the binning and chip radios to match. It also reads
    // Edit5, so the text must be there before the click; the 3 becomes the vertical binning and
    // the second number of the caption.
    model->ModeClick(4);
    EXPECT_TRUE(model->Radios.Bin2.Checked);
    EXPECT_TRUE(model->Radios.Vertical.Checked);
    EXPECT_TRUE(model->Radios.VerticalEditVisible);
    EXPECT_EQ(main->VerticalBinning, 3);
    EXPECT_EQ(main->ReadOutMode, 4);
    EXPECT_EQ(model->Radios.Caption2, " 2 x 3");
    EXPECT_EQ(main->ReadoutRows, 510 / 3);
    EXPECT_EQ(main->BinnedCCDRows, 510 / 3);

    // Leaving the vertical mode keeps 2 x 2 but resets the vertical binning to 1, so the rows go
    // from 510 / 3 = 170 to 510 / 2 = 255.
    model->OnChipClick();
    EXPECT_EQ(main->ReadOutMode, 1);
    EXPECT_EQ(main->VerticalBinning, 1);
    EXPECT_EQ(model->Radios.Caption2, " 2 x 2 ");
    EXPECT_EQ(main->BinnedCCDRows, 510 / 2);
}

TEST_F(Rules, NineByNineRefusesOffChipAndVertical)
{
    PlainOptics();
    model->ActivateModel();
    model->BinningClick(9);
    EXPECT_EQ(main->ReadOutMode, 9);
    // Whole rows only: 510 / 9 gives 56 and the rest is dropped.
    EXPECT_EQ(main->BinnedCCDRows, 510 / 9);

    // A refusal leaves the mode at 9 and colours the radio clicked.
    model->VerticalClick();
    EXPECT_EQ(main->ReadOutMode, 9);
    EXPECT_TRUE(model->Radios.Vertical.Yellow);
    // The refused radio stayed checked: "1 x 1" gives the vertical mode 3.
    model->BinningClick(1);
    EXPECT_FALSE(model->Radios.Vertical.Yellow);
    EXPECT_EQ(main->ReadOutMode, 3);

    model->BinningClick(9);
    model->OffChipClick();
    EXPECT_EQ(main->ReadOutMode, 9);
    EXPECT_TRUE(model->Radios.OffChip.Yellow);
    model->ModeClick(7);  // mode 7 keeps the colour of the refusal
    EXPECT_EQ(main->ReadOutMode, 7);
    EXPECT_TRUE(model->Radios.OffChip.Yellow);
    // Mode 6 is itself an off-chip mode, and clicking it clears the colour that mode 7 left.
    model->ModeClick(6);
    EXPECT_FALSE(model->Radios.OffChip.Yellow);
}

TEST_F(Rules, ModeNineNeedsTenReadoutModes)
{
    UseCamera("ST-9");  // nine modes
    PlainOptics();
    model->ActivateModel();
    EXPECT_FALSE(model->Radios.Mode[9].Visible);
    // The script command does not depend on the radio being visible, so the refusal must come from
    // the number of modes: nine modes are 0 to 8, and the mode stays 0.
    model->Set9Binning();
    EXPECT_EQ(main->ReadOutMode, 0);
    EXPECT_TRUE(model->Radios.Mode[9].Yellow);
}

TEST_F(Rules, TheTrackingCCDOffersItsOwnModes)
{
    PlainOptics();
    model->ActivateModel();
    model->TrackingCCDClick();
    EXPECT_EQ(main->ImagingOrTrackingCCD, 1);
    EXPECT_EQ(main->ReadOutMode, 0);
    EXPECT_FALSE(model->Radios.Bin3.Visible);
    EXPECT_FALSE(model->Radios.ChipGroupVisible);
    EXPECT_EQ(main->ReadoutRows, 162);  // the ST-7's tracking CCD
    EXPECT_EQ(main->SelectedCCDRows, main->TrackingCCDRows);

    // A third tracking mode makes 3 x 3 available. The radios are worked out in the click handler,
    // so the click is repeated to show it.
    main->NumberOfReadOutModesTra = 3;
    model->TrackingCCDClick();
    EXPECT_TRUE(model->Radios.Bin3.Visible);
    EXPECT_TRUE(model->Radios.Mode[2].Visible);

    model->ImagingCCDClick();
    EXPECT_EQ(main->ImagingOrTrackingCCD, 0);
    EXPECT_TRUE(model->Radios.ChipGroupVisible);
    EXPECT_TRUE(model->Radios.Mode[9].Visible);
    EXPECT_EQ(main->ReadoutRows, 510);
}

TEST_F(Rules, TheScriptsRadioCommandsRunTheHandlerOnly)
{
    PlainOptics();
    model->ActivateModel();
    model->Set2Binning();  // "2 x 2" itself stays unchecked
    EXPECT_EQ(main->ReadOutMode, 1);
    model->SetOffChipBinning();
    EXPECT_EQ(main->ReadOutMode, 6);  // from the checked binning, still 1 x 1
    // The height is stored before the vertical command runs. The checked binning is still 1 x 1,
    // which gives mode 3 and not the 4 that belongs to 2 x 2.
    model->SetVerticalBinningHeight(2);
    model->SetVerticalBinning();
    EXPECT_EQ(main->ReadOutMode, 3);
    model->SetTrackingCCD();
    EXPECT_EQ(main->ImagingOrTrackingCCD, 1);
    model->SetImagingCCD();
    EXPECT_EQ(main->ImagingOrTrackingCCD, 0);
    // Going to the tracking CCD and back does not bring the vertical mode 3 back; the imaging CCD
    // starts again at mode 0.
    EXPECT_EQ(main->ReadOutMode, 0);
}

// What the activation offers, per camera (dummy cameras and their type rules).
TEST_F(Rules, ActivationOffersWhatTheCameraHas)
{
    struct Case {
        const char* camera;
        // What the settings hold before the activation; the next line is what they must hold after
        // it, when the camera lacks that mode or CCD.
        int storedMode, storedCCD;
        int mode, ccd;
        bool ccdGroup, chipGroup, bin3, mode2, mode8, mode9, remoteHead;
    };
    const Case cases[] = {
        {"ST-5", 2, 0, 0, 0, false, false, false, false, false, false, false},
        {"ST-237", 5, 0, 0, 0, false, false, true, true, false, false, false},
        {"ST-1001", 8, 0, 8, 0, false, true, true, true, true, true, false},
        {"ST-7", 7, 0, 7, 0, true, true, true, true, true, true, false},
        {"ST-7", 1, 1, 1, 1, true, false, false, false, false, false, false},
        {"ST-7", 0, 2, 0, 1, true, false, false, false, false, false, false},  // no remote head: tracking
        {"ST-L-1301", 0, 2, 0, 2, true, false, false, false, false, false, true},
        {"ST-9", 9, 0, 0, 0, true, true, true, true, true, false, false},  // nine modes: 9 refused
    };
    for (const Case& c : cases) {
        UseCamera(c.camera);
        PlainOptics();
        main->ReadOutMode = static_cast<uint16_t>(c.storedMode);
        main->ImagingOrTrackingCCD = static_cast<uint16_t>(c.storedCCD);
        // A new model for each camera, so no radio state of the camera before carries over. It is
        // built after the stored values are set and needs its own camera reader, here one that
        // just reports success.
        model = std::make_unique<TSettingsModel>(*main, *fastFocus, *fastSearch, header.get());
        model->ReadCameraInfo = [] { return 1; };
        model->ActivateModel();
        const auto& r = model->Radios;
        const std::string what = std::string(c.camera) + " mode " + std::to_string(c.storedMode);
        EXPECT_EQ(main->ReadOutMode, c.mode) << what;
        EXPECT_EQ(main->ImagingOrTrackingCCD, c.ccd) << what;
        EXPECT_EQ(r.CCDGroupVisible, c.ccdGroup) << what;
        EXPECT_EQ(r.ChipGroupVisible, c.chipGroup) << what;
        EXPECT_EQ(r.Bin3.Visible, c.bin3) << what;
        EXPECT_EQ(r.Mode[2].Visible, c.mode2) << what;
        EXPECT_EQ(r.Mode[8].Visible, c.mode8) << what;
        EXPECT_EQ(r.Mode[9].Visible, c.mode9) << what;
        EXPECT_EQ(r.RemoteHead.Visible, c.remoteHead) << what;
        // The checked radio has to agree with the corrected mode, not with the stored one.
        EXPECT_EQ(CheckedMode(r), c.mode) << what;
    }
}

TEST_F(Rules, AnUnknownModeIsReportedAndBecomesModeZero)
{
    PlainOptics();
    main->ReadOutMode = 12;
    // The recompute comes first on purpose: it has to cope with mode 12 by itself, before the
    // activation reports the mode and replaces it with 0.
    model->CalcSecPerLine();  // binning factor 1, nothing read past the table
    EXPECT_EQ(main->BinnedCCDRows, 510);
    model->ActivateModel();
    EXPECT_EQ(main->ReadOutMode, 0);
    const auto texts = notifier.Texts();
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.front(), " Intern error, wrong value Sett1->ReadOutMode");
}

// The simulated camera behind the driver: its information read through the
// driver gives the same rules as its dummy.
TEST_F(Rules, TheSimulatedCameraGivesItsChipAndModes)
{
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    driver::CameraConfig camera;
    camera.model = "ST-L-1301";
    camera.devices = {"USB"};
    camera.sky.starDensity = 0.0;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);
    // The driver is opened first, then the device, then the link, each step needing the one
    // before. Only the link's result is checked, as it fails if an earlier step did.
    SBIGUnivDrvCommand(sbig::CC_OPEN_DRIVER, nullptr, nullptr);
    sbig::OpenDeviceParams open{sbig::kDeviceUsb, 0, 0};
    SBIGUnivDrvCommand(sbig::CC_OPEN_DEVICE, &open, nullptr);
    sbig::EstablishLinkParams link{0};
    sbig::EstablishLinkResults linked{};
    ASSERT_EQ(SBIGUnivDrvCommand(sbig::CC_ESTABLISH_LINK, &link, &linked), 0);
    // ReadCCDInfo works on the global Sett1, so it is lent the test's settings and set back to
    // null, because main belongs to the fixture and does not outlive the test.
    Sett1 = main.get();
    ASSERT_EQ(ReadCCDInfo(), 1);
    Sett1 = nullptr;
    // The simulation can go now: what follows uses only the camera information already read.
    driver::ResetSimulation();

    PlainOptics();
    main->ImagingOrTrackingCCD = 2;
    model->ActivateModel();
    EXPECT_TRUE(model->Radios.RemoteHead.Visible);
    EXPECT_TRUE(model->Radios.RemoteHead.Checked);
    model->ImagingCCDClick();
    EXPECT_EQ(main->ReadoutColumns, 1300);
    EXPECT_EQ(main->BinnedCCDRows, 1024);
    // Two by two on the 1024 rows leaves 512.
    model->BinningClick(2);
    EXPECT_EQ(main->BinnedCCDRows, 512);
    EXPECT_TRUE(model->Radios.Mode[9].Visible);
}

} // namespace
} // namespace setup_test
