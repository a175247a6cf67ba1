// The CCD, binning and readout-mode radio groups of the settings window.
// Checking a radio from code runs its handler when the radio was not
// checked yet; the three busy flags cut the chains where the groups would
// run into each other.

#include "setup/settings_model.h"

#include "camera/ccd_info.h"
#include "core/messages.h"
#include "core/settings.h"

namespace {

// 0 on chip, 1 off chip, 2 vertical, for a readout mode (9 is on chip).
int ChipOfMode(int mode)
{
    if (mode >= 3 && mode <= 5)
        return 2;
    if (mode >= 6 && mode <= 8)
        return 1;
    return 0;
}

// Goes the other way from ChipOfMode. Within a chip group the mode is this first mode plus the
// factor minus 1, so off chip with factor 2 is 6 + 1 = 7.
int FirstModeOfChip(int chip)
{
    return chip == 1 ? 6 : chip == 2 ? 3 : 0;
}

} // namespace

// ---- radio states ------------------------------------------------------------

int TSettingsModel::CheckedBinning() const
{
    if (Radios.Bin1.Checked) return 1;
    if (Radios.Bin2.Checked) return 2;
    if (Radios.Bin3.Checked) return 3;
    if (Radios.Bin9.Checked) return 9;
    // No binning radio is checked; callers then choose no mode.
    return 0;
}

// Like the other Set...State methods, this changes only the radios and runs no handler. A factor
// that matches none clears the whole group.
void TSettingsModel::SetBinningState(int factor)
{
    Radios.Bin1.Checked = factor == 1;
    Radios.Bin2.Checked = factor == 2;
    Radios.Bin3.Checked = factor == 3;
    Radios.Bin9.Checked = factor == 9;
}

void TSettingsModel::SetModeState(int mode)
{
    for (int m = 0; m < 10; ++m)
        Radios.Mode[size_t(m)].Checked = m == mode;
}

void TSettingsModel::SetChipState(int chip)
{
    Radios.OnChip.Checked = chip == 0;
    Radios.OffChip.Checked = chip == 1;
    Radios.Vertical.Checked = chip == 2;
}

void TSettingsModel::SetCCDState(int ccd)
{
    Radios.ImagingCCD.Checked = ccd == 0;
    Radios.TrackingCCD.Checked = ccd == 1;
    Radios.RemoteHead.Checked = ccd == 2;
}

// The radio is checked before its handler runs, so a chain that comes back to the same radio finds
// it checked and ends here. CheckMode and CheckChip follow the same pattern.
void TSettingsModel::CheckBinning(int factor)
{
    if (CheckedBinning() == factor)
        return;
    SetBinningState(factor);
    if (factor == 9)
        Binning9Handler();
    else
        BinningHandler(factor);
}

void TSettingsModel::CheckMode(int mode)
{
    // The index is not tested here, so callers must pass a mode from 0 to 9.
    if (Radios.Mode[size_t(mode)].Checked)
        return;
    SetModeState(mode);
    ModeHandler(mode);
}

void TSettingsModel::CheckChip(int chip)
{
    const TRadioState* radios[] = {&Radios.OnChip, &Radios.OffChip, &Radios.Vertical};
    if (radios[chip]->Checked)
        return;
    SetChipState(chip);
    if (chip == 0)
        OnChipHandler();
    else if (chip == 1)
        OffChipHandler();
    else
        VerticalHandler();
}

// ---- handlers ------------------------------------------------------------------

void TSettingsModel::BinningHandler(int factor)
{
    BinningClickBusy = 1;
    // When a mode change started this, the mode is already fixed and only the recompute is left to
    // do. Otherwise the mode follows from the checked chip radio and the factor: off chip with
    // factor 3 gives 6 + 3 - 1 = 8. BinningClickBusy keeps ModeHandler from setting the binning in
    // return.
    if (!ModeClickBusy) {
        Radios.Vertical.Yellow = false;
        Radios.OffChip.Yellow = false;
        const int chip = Radios.OffChip.Checked ? 1 : Radios.Vertical.Checked ? 2 : 0;
        CheckMode(FirstModeOfChip(chip) + factor - 1);
    }
    BinningClickBusy = 0;
    CalcSecPerLine();
}

void TSettingsModel::Binning9Handler()
{
    BinningClickBusy = 1;
    if (!ModeClickBusy) {
        // 9x9 exists only on chip. OnChipHandler finds factor 9 checked and chooses no mode, which
        // leaves mode 9 to the next call.
        CheckChip(0);
        CheckMode(9);
    }
    BinningClickBusy = 0;
    CalcSecPerLine();
}

void TSettingsModel::ModeHandler(int mode)
{
    if (mode == 9) {
        ModeClickBusy = 1;
        // Binning goes before chip, as in the general case below: with 2x2 still checked,
        // OnChipHandler would switch to mode 1.
        if (!BinningClickBusy)
            CheckBinning(9);
        if (!ChipBinningClickBusy)
            CheckChip(0);
        ModeClickBusy = 0;
        Radios.VerticalEditVisible = false;
        // Only a camera with ten imaging modes can store mode 9. On others the radio turns yellow
        // and mode 0 is stored in its place.
        if (main_->NumberOfReadOutModesImg == 10) {
            main_->ReadOutMode = 9;
            Radios.Mode[9].Yellow = false;
        } else {
            main_->ReadOutMode = 0;
            Radios.Mode[9].Yellow = true;
        }
        CalcSecPerLine();
        return;
    }
    ModeClickBusy = 1;
    // Stored before the other groups follow, so the recomputes they run
    // (the vertical one stores the binning height) see the mode chosen.
    main_->ReadOutMode = static_cast<std::uint16_t>(mode);
    // The binning must be set before the chip, because the chip handlers work out a mode from the
    // checked binning. For a click on mode 7 with 1x1 checked, the chip first would lead
    // OffChipHandler to mode 6; with 2x2 set first it arrives at 7, which is already checked, and
    // the chain ends.
    if (!BinningClickBusy)
        CheckBinning(BinningFactorOfMode(mode));
    if (!ChipBinningClickBusy)
        CheckChip(ChipOfMode(mode));
    // Mode 7 leaves the colours of a refused choice as they are.
    if (mode != 7) {
        Radios.Vertical.Yellow = false;
        Radios.OffChip.Yellow = false;
    }
    ModeClickBusy = 0;
    Radios.VerticalEditVisible = mode >= 3 && mode <= 5;
    // Stored once more, so the chosen mode stands whatever the recomputes of the other groups
    // wrote.
    main_->ReadOutMode = static_cast<std::uint16_t>(mode);
    CalcSecPerLine();
}

void TSettingsModel::OnChipHandler()
{
    ChipBinningClickBusy = 1;
    const int factor = CheckedBinning();
    // Factor 2 gives mode 1. With 9x9 or no binning checked, the mode stays as it is.
    if (factor >= 1 && factor <= 3)
        CheckMode(factor - 1);
    ChipBinningClickBusy = 0;
    CalcSecPerLine();
    ShowBinningCaptions();
}

void TSettingsModel::OffChipHandler()
{
    ChipBinningClickBusy = 1;
    if (!ModeOfChosenBinning(Radios.OffChip, 6)) {
        // The flag has to be cleared on this early return too, or later mode changes would no
        // longer move the chip radios. A refused choice skips the recompute and the captions.
        ChipBinningClickBusy = 0;
        return;
    }
    ChipBinningClickBusy = 0;
    CalcSecPerLine();
    ShowBinningCaptions();
}

// Chooses the mode for the off-chip (firstMode 6) or vertical (firstMode 3) group from the checked
// binning, e.g. vertical with 3x3 gives 3 + 3 - 1 = 5. 9x9 is refused: the chip radio turns yellow
// and the stored mode is kept. With no binning checked it returns true without changing the mode.
bool TSettingsModel::ModeOfChosenBinning(TRadioState& chipRadio, int firstMode)
{
    const int factor = CheckedBinning();
    if (factor == 9) {
        chipRadio.Yellow = true;
        return false;
    }
    Radios.Vertical.Yellow = false;
    Radios.OffChip.Yellow = false;
    if (factor >= 1 && factor <= 3)
        CheckMode(firstMode + factor - 1);
    return true;
}

void TSettingsModel::VerticalHandler()
{
    ChipBinningClickBusy = 1;
    if (!ModeOfChosenBinning(Radios.Vertical, 3)) {
        ChipBinningClickBusy = 0;
        return;
    }
    // Needed here as well as in ModeHandler, which does not run when the mode's radio was already
    // checked.
    Radios.VerticalEditVisible = true;
    ChipBinningClickBusy = 0;
    // Takes over the height now in Edit5, once the busy flag is down.
    VerticalBinningTyped(Radios.Edit5);
}

void TSettingsModel::CCDHandler(int ccd)
{
    auto& r = Radios;
    if (ccd == 0) {
        r.Mode[9].Visible = false;
        r.Bin9.Visible = false;
        // Back to 1x1 and mode 0 before the choices are shown, so no radio about to be hidden
        // stays checked. With off chip checked, the first call moves to mode 6; the second then
        // moves to mode 0 and, through ModeHandler, to on chip.
        CheckBinning(1);
        CheckMode(0);
        const int type = CameraType();
        // Type 6 keeps only 1x1 and 2x2, type 8 adds 3x3 with mode 2, and the other types get the
        // off-chip and vertical modes too, plus 9x9 if the camera has ten modes.
        if (type != 6) {
            r.Bin3.Visible = true;
            r.Mode[2].Visible = true;
            if (type != 8) {
                for (int m = 3; m <= 8; ++m)
                    r.Mode[size_t(m)].Visible = true;
                const bool ten = main_->NumberOfReadOutModesImg == 10;
                r.Mode[9].Visible = ten;
                r.Bin9.Visible = ten;
                r.ChipGroupVisible = true;
            }
        }
    } else {
        CheckBinning(1);
        CheckMode(0);
        r.Bin3.Visible = false;
        for (int m = 2; m <= 9; ++m)
            r.Mode[size_t(m)].Visible = false;
        r.Bin9.Visible = false;
        // The tracking CCD and the remote head offer on-chip modes only, so the chip group is
        // hidden, and 3x3 returns only when three modes are reported.
        if (main_->NumberOfReadOutModesTra == 3) {
            r.Bin3.Visible = true;
            r.Mode[2].Visible = true;
        }
        r.ChipGroupVisible = false;
    }
    r.VerticalEditVisible = false;
    // The recomputes during the reset above still ran with the old CCD, so another one has to
    // follow this store.
    main_->ImagingOrTrackingCCD = static_cast<std::uint16_t>(ccd);
    CalcSecPerLine();
    ShowBinningCaptions();
}

// ---- clicks of the window (the clicked radio is checked first) -----------------------

void TSettingsModel::BinningClick(int factor)
{
    // Other factors have no radio; passing them on would clear the group and lead to a wrong mode.
    if (factor != 1 && factor != 2 && factor != 3 && factor != 9)
        return;
    SetBinningState(factor);
    if (factor == 9)
        Binning9Handler();
    else
        BinningHandler(factor);
}

void TSettingsModel::ModeClick(int mode)
{
    // Keeps the index within the ten mode radios.
    if (mode < 0 || mode > 9)
        return;
    SetModeState(mode);
    ModeHandler(mode);
}

void TSettingsModel::OnChipClick()
{
    SetChipState(0);
    OnChipHandler();
}

void TSettingsModel::OffChipClick()
{
    SetChipState(1);
    OffChipHandler();
}

void TSettingsModel::VerticalClick()
{
    SetChipState(2);
    VerticalHandler();
}

void TSettingsModel::ImagingCCDClick()
{
    SetCCDState(0);
    CCDHandler(0);
}

void TSettingsModel::TrackingCCDClick()
{
    SetCCDState(1);
    CCDHandler(1);
}

void TSettingsModel::RemoteHeadClick()
{
    SetCCDState(2);
    CCDHandler(2);
}

// ---- script radio commands: the handler only -------------------------------------

void TSettingsModel::SetImagingCCD() { CCDHandler(0); }
void TSettingsModel::SetTrackingCCD() { CCDHandler(1); }
// The chip radio now checked decides the mode: with vertical checked, Set1Binning goes to mode 3.
void TSettingsModel::Set1Binning() { BinningHandler(1); }
void TSettingsModel::Set2Binning() { BinningHandler(2); }
void TSettingsModel::Set3Binning() { BinningHandler(3); }
// Goes through ModeHandler, which checks the 9x9 radio itself and falls back to stored mode 0 on a
// camera without ten modes.
void TSettingsModel::Set9Binning() { ModeHandler(9); }
void TSettingsModel::SetOnChipBinning() { OnChipHandler(); }
void TSettingsModel::SetOffChipBinning() { OffChipHandler(); }
void TSettingsModel::SetVerticalBinning() { VerticalHandler(); }

// ---- camera rules at activation ------------------------------------------------------

void TSettingsModel::ApplyCameraRules()
{
    TSetting& s = *main_;
    auto& r = Radios;
    const int type = CameraType();
    // Type 8 has modes 0 to 2 and type 6 only 0 and 1; a higher stored mode falls back to 0 before
    // any radio is set.
    if ((type == 8 && s.ReadOutMode > 2) || (type == 6 && s.ReadOutMode > 1))
        s.ReadOutMode = 0;

    int mode = s.ReadOutMode;
    if (mode > 9) {
        core::ShowMessage(" Intern error, wrong value Sett1->ReadOutMode");
        mode = 0;
    }
    // Mode 9 on a camera without ten modes is hidden: mode 0 is shown.
    if (mode == 9 && s.NumberOfReadOutModesImg != 10)
        mode = 0;
    // The stored mode's radios, and through its handler the binning and chip
    // radios; run even when the radio is already checked, so the mode (and
    // a vertical binning) is stored as the radios show it.
    SetModeState(mode);
    ModeHandler(mode);

    const bool ten = s.NumberOfReadOutModesImg == 10;
    r.Mode[9].Visible = ten;
    r.Bin9.Visible = ten;

    // Mode 9 and 9x9 are left out, as their visibility was just set from the number of modes.
    auto showImagingChoices = [&] {
        r.Bin3.Visible = true;
        for (int m = 2; m <= 8; ++m)
            r.Mode[size_t(m)].Visible = true;
    };
    if (s.DualCCD) {
        if (s.ImagingOrTrackingCCD == 1)
            SetCCDState(1);
        else if (s.ImagingOrTrackingCCD == 0)
            SetCCDState(0);
        r.CCDGroupVisible = r.BinningGroupVisible = r.ChipGroupVisible = r.ModeGroupVisible = true;
        r.TrackingCCD.Visible = true;
        showImagingChoices();
        if (s.ImagingOrTrackingCCD == 1 || s.ImagingOrTrackingCCD == 2) {
            // Sets the radios directly from the stored mode, without handlers: mode 1 checks 2x2.
            // The stored settings do not change here.
            if (s.ReadOutMode == 0 || s.ReadOutMode == 1) {
                SetModeState(s.ReadOutMode);
                SetBinningState(s.ReadOutMode + 1);
            }
            SetChipState(0);
            if (s.ImagingOrTrackingCCD == 1)
                SetCCDState(1);
            r.ChipGroupVisible = false;
            r.Bin3.Visible = false;
            for (int m = 2; m <= 9; ++m)
                r.Mode[size_t(m)].Visible = false;
            r.Bin9.Visible = false;
        }
    }
    if (s.RemoteHead) {
        r.RemoteHead.Visible = true;
        // A stored value above 2 shows as the imaging CCD; only the radio changes, not the
        // setting.
        SetCCDState(s.ImagingOrTrackingCCD <= 2 ? s.ImagingOrTrackingCCD : 0);
    } else {
        // Without a remote head, a stored choice of 2 becomes the tracking CCD. The block above
        // has already limited the choices for 2 just as for 1, so only the CCD radio is still to
        // be set.
        if (s.ImagingOrTrackingCCD == 2) {
            s.ImagingOrTrackingCCD = 1;
            if (s.DualCCD)
                SetCCDState(1);
        }
        r.RemoteHead.Visible = false;
    }
    // Comes after the dual CCD and remote head blocks because it overrides the visibility they set
    // for these camera types.
    if (type == 8 || type == 6) {
        SetCCDState(0);
        r.CCDGroupVisible = false;
        r.ChipGroupVisible = false;
        r.BinningGroupVisible = r.ModeGroupVisible = true;
        r.Bin3.Visible = true;
        r.Mode[2].Visible = true;
        for (int m = 3; m <= 9; ++m)
            r.Mode[size_t(m)].Visible = false;
        r.Bin9.Visible = false;
        if (type == 6) {
            r.Bin3.Visible = false;
            r.Mode[2].Visible = false;
        }
    } else if (type == 13) {
        // The CCD choice is hidden but all chip, binning and mode groups remain.
        SetCCDState(0);
        r.CCDGroupVisible = false;
        r.ChipGroupVisible = r.BinningGroupVisible = r.ModeGroupVisible = true;
        showImagingChoices();
    } else if (type == 99) {
        SetCCDState(0);
        r.CCDGroupVisible = r.ChipGroupVisible = r.BinningGroupVisible = r.ModeGroupVisible = false;
    }
    ShowBinningCaptions();
}
