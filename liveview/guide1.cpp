/*
 * Keeps a guide star in place by taking camera frames, measuring how far the star has moved and
 * pulsing the mount's relays to bring it back. InitVariables copies the settings and
 * LoadGuidingParameters the mount model; after that come optional darks, SearchGuideStar,
 * InitGuiding to fix the reference position, and repeated GuideOnce calls. Star offsets in
 * micrometres become pulse seconds through the inverted mount matrix, then hundredths of a second
 * for the driver. Camera work goes through SubFrame, and core::StopFlag is tested after the
 * exposures so that a stop ends the sequence early. Log lines gather in memory until SaveLogFiles
 * writes them.
 */
#include "liveview/guide1.h"
#include "core/whole_file.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <numbers>

#include "camera/driver_errors.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/settings.h"
#include "driver/sbig_driver.h"
#include "camera/driver_commands.h"
#include "core/shared_globals.h"
#include "platform/paths.h"
#include "platform/shell.h"


TGuide1* Guide = nullptr;

namespace guide {

// Rounds to the nearest whole number, with exact halves going to the even neighbour. std::round
// alone sends halves away from zero, so those are redone at half scale: 2.5 gives 2 * round(1.25)
// = 2, and 3.5 gives 2 * round(1.75) = 4.
long double RoundHalfEven(long double value)
{
    long double r = std::round(value);
    if (std::fabs(value - std::trunc(value)) == 0.5L)
        r = 2 * std::round(value / 2);
    return r;
}

} // namespace guide

namespace {

// Stands for "no solution" from SecondsX and SecondsY. It passes through the arithmetic unchanged
// until PulseOut or PulseOutScaled refuses it with -1.
constexpr long double kNaN = std::numeric_limits<long double>::quiet_NaN();

std::string Fixed3(long double v)
{
    return core::FormatFixed(v, 18, 3);
}

// The rounded value must fit an int, since casting NaN or a larger value is undefined. The pulse
// methods therefore test for finite values and limit the size before they convert.
int ToInt(long double v)
{
    return static_cast<int>(guide::RoundHalfEven(v));
}

} // namespace

// Both callbacks capture `this`, so the object must stay at one address once built. The message
// callback looks at ProcessMessages at each call, which lets the owner set it after construction.
TGuide1::TGuide1()
{
    Fit.SetMaxRows(300);
    // Darks of another chip size are no darks.
    SubFrame.ChipBuffersResized = [this] {
        GuideDarksTaken = 0;
        SearchDarksTaken = 0;
    };
    SubFrame.ProcessMessages = [this] {
        if (ProcessMessages)
            ProcessMessages();
    };
}

TGuide1::~TGuide1()
{
    // The program's end is a way out of guiding too.
    StopRelays();
}

// With WriteLogs off the line is dropped, not kept for later, so lines logged before InitVariables
// has copied that flag depend on its earlier value.
void TGuide1::Log(std::vector<std::string>& list, const std::string& line)
{
    if (WriteLogs)
        list.push_back(line);
}

void TGuide1::LoadGuidingParameters()
{
    if (!Sett1)
        return;
    // The letters shift here: the settings' c and d are the y row of the matrix and land in
    // PlateConstD and PlateConstE, because PlateConstC and PlateConstF hold the constant terms.
    GuideMatrix = Sett1->GParam;
    PlateConstA = GuideMatrix.a;
    PlateConstB = GuideMatrix.b;
    PlateConstD = GuideMatrix.c;
    PlateConstE = GuideMatrix.d;
    // The settings' matrix is the whole mount model, as a calibration's fit
    // gives it: no motion without a pulse. The constant terms left from
    // construction would make every guide cycle aim a micrometre beside the
    // star and every drift-scan shift pulse the mount in declination too.
    PlateConstC = 0;
    PlateConstF = 0;
}

// Inverts the mount model x = A*tx + B*ty + C, y = D*tx + E*ty + F by Cramer's rule and returns
// tx, the seconds on the x relays that move the star by (x, y) micrometres. With A = 2, E = 4 and
// the rest 0, the point (6, 8) gives 6 * 4 / 8 = 3 s. A singular matrix gives NaN.
TGuide1::Real TGuide1::SecondsX(Real x, Real y) const
{
    const Real det = PlateConstA * PlateConstE - PlateConstB * PlateConstD;
    if (det == 0 || !std::isfinite(det))
        return kNaN;
    Real t = ((x - PlateConstC) * PlateConstE - PlateConstB * (y - PlateConstF)) / det;
    return std::isfinite(t) ? t : kNaN;
}

// The ty half of the same solution; with the numbers used for SecondsX it gives 8 * 2 / 8 = 2 s.
// Both must keep the same determinant and sign convention, or the two axes no longer describe one
// movement.
TGuide1::Real TGuide1::SecondsY(Real x, Real y) const
{
    const Real det = PlateConstA * PlateConstE - PlateConstB * PlateConstD;
    if (det == 0 || !std::isfinite(det))
        return kNaN;
    Real t = ((y - PlateConstF) * PlateConstA - PlateConstD * (x - PlateConstC)) / det;
    return std::isfinite(t) ? t : kNaN;
}

// Lengthens a pulse that reverses its axis, so the gear play is taken up before the mount moves. x
// and y are in hundredths of a second and the backlash in seconds, hence the 100: after a minus
// pulse, x = 30 with BacklashX = 0.2 becomes 50. A zero correction is left alone, as is an axis
// that has not moved yet.
void TGuide1::CompensateBacklash(Real& x, Real& y) const
{
    if (!RegardBacklash)
        return;
    if (x > 0 && LastDirX == -1)
        x += 100 * std::fabs(BacklashX);
    else if (x < 0 && LastDirX == 1)
        x -= 100 * std::fabs(BacklashX);
    if (y > 0 && LastDirY == -1)
        y += 100 * std::fabs(BacklashY);
    else if (y < 0 && LastDirY == 1)
        y -= 100 * std::fabs(BacklashY);
}

// Guiding pulse from a correction in seconds. Gain also carries the step to hundredths: 0.5 s with
// a Gain of 80 is 40, and a FactorXPlus of 1.1 makes that 44, or 0.44 s. An oversized correction
// is cut to the limit, whereas PulseOut refuses it. Returns -1 when nothing was sent, otherwise
// the driver's result.
int TGuide1::PulseOutScaled(Real x, Real y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        Log(MessageLog, "No guide pulse: the correction is not finite (mount model singular?)");
        return -1;
    }
    x *= Gain;
    y *= Gain;
    Real limit = Sett1 ? std::fabs(Sett1->MaxMove_Guiding) : 1.0L;
    // Written as a negated comparison so that a NaN limit also falls back to the relay maximum.
    if (!(limit <= guide::kMaxRelayHundredths))
        limit = guide::kMaxRelayHundredths;
    if (std::fabs(x) > limit)
        x = x > 0 ? limit : -limit;
    if (std::fabs(y) > limit)
        y = y > 0 ? limit : -limit;
    // Comes after the limit on purpose of order: the play is added on top, so a reversing pulse
    // may be longer than MaxMove_Guiding.
    CompensateBacklash(x, y);
    int xPlus = 0, xMinus = 0, yPlus = 0, yMinus = 0;
    // Rounds twice, to whole hundredths first and again after the factor: x = 2.5 becomes 2, and a
    // factor of 1.5 then gives 3, where a single rounding of 3.75 would give 4.
    if (x > 0)
        xPlus = ToInt(ToInt(x) * FactorXPlus);
    else
        xMinus = ToInt(ToInt(x) * FactorXMinus);
    if (y > 0)
        yPlus = ToInt(ToInt(y) * FactorYPlus);
    else
        yMinus = ToInt(ToInt(y) * FactorYMinus);
    return ActivateRelayTracked(xPlus, xMinus, yPlus, yMinus);
}

// Sends a pulse given in seconds at full length, without Gain, limit or axis factors. A pulse that
// is too long is refused as a whole, since cutting one axis would change the direction of the
// move.
int TGuide1::PulseOut(Real x, Real y)
{
    if (!std::isfinite(x) || !std::isfinite(y)) {
        Log(MessageLog, "No pulse: the correction is not finite (mount model singular?)");
        return -1;
    }
    x *= 100;
    y *= 100;
    CompensateBacklash(x, y);
    // The half allows for rounding: anything below 65535.5 rounds to at most 65535, while 65535.5
    // itself would go to the even 65536. Backlash is already included in the tested length.
    const Real longest = guide::kMaxRelayHundredths + 0.5L;
    if (std::fabs(x) >= longest || std::fabs(y) >= longest) {
        core::ShowMessage("Pulse too long: " + core::FormatFixed(x / 100, 18, 2) + " s, " +
                          core::FormatFixed(y / 100, 18, 2) + " s (at most 655.35 s). No pulse sent.");
        Log(MessageLog, "Pulse refused, too long: " + Fixed3(x / 100) + " " + Fixed3(y / 100));
        return -1;
    }
    int xPlus = 0, xMinus = 0, yPlus = 0, yMinus = 0;
    if (x > 0)
        xPlus = ToInt(x);
    else
        xMinus = -ToInt(x);
    if (y > 0)
        yPlus = ToInt(y);
    else
        yMinus = -ToInt(y);
    return ActivateRelayTracked(xPlus, xMinus, yPlus, yMinus);
}

// Common way out for real pulses. It notes the direction for the next CompensateBacklash, and an
// axis with no pulse keeps its earlier direction because its gears have not turned.
int TGuide1::ActivateRelayTracked(int xPlus, int xMinus, int yPlus, int yMinus)
{
    if (SubFrame.Simulate)
        SubFrame.MoveSimulatedStar(xPlus, xMinus, yPlus, yMinus);
    if (xPlus != 0)
        LastDirX = 1;
    else if (xMinus != 0)
        LastDirX = -1;
    if (yPlus != 0)
        LastDirY = 1;
    else if (yMinus != 0)
        LastDirY = -1;
    int result = ActivateRelay(xPlus, xMinus, yPlus, yMinus);
    // Set from what was asked for, whatever the driver answered, so a pulse reported as failed is
    // still switched off by StopRelays. It is not cleared when the pulse time runs out.
    pulseMayRun_ = xPlus != 0 || xMinus != 0 || yPlus != 0 || yMinus != 0;
    return result;
}

// Hands four durations in hundredths of a second to the driver. Only magnitudes count, so a minus
// value may arrive with either sign. Clamping comes before the 16-bit cast, which would otherwise
// turn 70000 into 4464.
int TGuide1::ActivateRelay(int xPlus, int xMinus, int yPlus, int yMinus)
{
    auto field = [](int v) {
        v = std::abs(v);
        return static_cast<std::uint16_t>(v > guide::kMaxRelayHundredths ? guide::kMaxRelayHundredths : v);
    };
    sbig::ActivateRelayParams params{field(xPlus), field(xMinus), field(yPlus), field(yMinus)};
    short result = SBIGUnivDrvCommand(sbig::CC_ACTIVATE_RELAY, &params, nullptr);
    ShowDriverError(result);
    return result;
}

// Sends zero durations to end a running pulse, and does nothing if no nonzero pulse was last sent.
// It calls ActivateRelay directly, which leaves the backlash directions and the simulated star as
// they were.
void TGuide1::StopRelays()
{
    if (!pulseMayRun_)
        return;
    ActivateRelay(0, 0, 0, 0);
    pulseMayRun_ = false;
}

// Moves by a distance in guide pixels: pixel sizes turn it into micrometres and the mount model
// into seconds. The pixel sizes must have been set, as InitVariables does; a singular model ends
// as a refused pulse.
int TGuide1::GotoPixelDiff(Real dx, Real dy)
{
    Real x = dx * PixelWidthUm;
    Real y = dy * PixelHeightUm;
    Real tx = SecondsX(x, y);
    Real ty = SecondsY(x, y);
    Log(MessageLog, "Goto pixel diff: x,y " + Fixed3(dx) + "  " + Fixed3(dy) + "Goto pos um : x,y " + Fixed3(x) +
                        "  " + Fixed3(y) + "Slew sec:x,y " + Fixed3(tx) + " " + Fixed3(ty));
    return PulseOut(tx, ty);
}

// Slews from the stored position to ra, dec and then stores the new position. Returns -1 with the
// position kept when there are no settings or the pulse was refused, otherwise 0.
int TGuide1::GotoRaDec(Real ra, Real dec)
{
    if (!Sett1)
        return -1;
    const Real dRA = ra - Sett1->RA_Stare;
    const Real dDec = dec - Sett1->Declination;
    const Real f = Sett1->FocalLength;
    // Angle in degrees that one micrometre covers on the chip, with the focal length in
    // millimetres; dividing by it turns the coordinate differences into micrometres.
    const Real g = std::atan(0.001L / f) * 180 / std::numbers::pi_v<long double>;
    const Real x = dRA / g;
    const Real y = dDec / g;
    const Real tx = SecondsX(x, y);
    const Real ty = SecondsY(x, y);
    const Real L = std::sqrt(tx * tx + ty * ty);
    const Real M = std::sqrt(x * x + y * y);
    Real px = 0, py = 0;
    if (M == 0 && std::isfinite(M)) {
        // Already there: nothing to send.
    } else {
        // Takes the duration from the mount model but the direction from the RA and Dec
        // differences. With x, y = 3, 4 (M = 5) and a solved length L = 10 s, the pulses are 6 s
        // and 8 s. M = 0 is handled above because it would divide by zero.
        px = x * L / M;
        py = y * L / M;
        // A relay failure was reported by the relay path; the mount may have
        // moved, so only a refused pulse keeps the position.
        if (PulseOut(px, py) == -1) {
            Log(MessageLog, "Goto Ra, Dec refused: position kept");
            return -1;
        }
    }
    Sett1->Declination += static_cast<double>(dDec);
    Sett1->RA_Stare += static_cast<double>(dRA);
    Log(MessageLog, "Goto Ra, Dec:" + Fixed3(ra) + "  " + Fixed3(dec) + "Goto diff Ra, diff Dec:" + Fixed3(dRA) +
                        "  " + Fixed3(dDec) + "Goto pos um : x (RA) ,y (Dec)   " + Fixed3(x) + "  " + Fixed3(y) +
                        "Slew sec:x,y " + Fixed3(px) + " " + Fixed3(py));
    return 0;
}

// Moves the guiding target by one line. Star, last and initial y shift together, so their
// differences stay the same and the next GuideStep does not take the shift for a guiding error.
void TGuide1::ShiftReference()
{
    StarYUm -= ShiftPerLine;
    LastYUm -= ShiftPerLine;
    InitYUm -= ShiftPerLine;
    DeltaXUm = 0;
    OffsetXUm = 0;
}

// Moves the reference and then pulses the mount by the same -ShiftPerLine in y, so star and target
// travel together. The logged seconds are those before backlash is added.
int TGuide1::ShiftReferenceAndPulse()
{
    ShiftReference();
    Real tx = SecondsX(0, -ShiftPerLine);
    Real ty = SecondsY(0, -ShiftPerLine);
    int result = PulseOut(tx, ty);
    Log(PulseLog, core::FormatFixed(tx, 18, 4) + "\t" + core::FormatFixed(ty, 18, 4));
    return result;
}

namespace {

// Halves go to the even row: a chip height of 510 gives 127.5 and so 128, while 242 gives 60.5 and
// so 60.
int QuarterHeight(int chipHeight)
{
    return static_cast<int>(guide::RoundHalfEven(chipHeight * 0.25L));
}

} // namespace

void TGuide1::SaveImage(const std::string& name)
{
    if (SaveImages)
        SubFrame.SaveFits(name);
}

void TGuide1::Status(const std::string& text)
{
    if (!ViewImages)
        return;
    SubFrame.StatusText1 = text;
    SubFrame.Display();
}

void TGuide1::Announce(const std::string& screen, const std::string& log)
{
    if (ViewImages)
        SubFrame.ShowText(screen, 0, 0);
    Log(MessageLog, log);
}

void TGuide1::SetDrawDirectOnScreen(int flag)
{
    SubFrame.SetDrawDirectOnScreen(flag);
}

// False leaves the settings' matrix untouched, so an unfinished calibration cannot replace a
// usable one.
bool TGuide1::CopyMatrixToSettings() const
{
    if (!Calibrated || !Sett1)
        return false;
    Sett1->GParam = GuideMatrix;
    return true;
}

// Copies the guiding settings into this object and SubFrame, and does nothing without settings.
// The mount matrix is not part of it; LoadGuidingParameters brings that in.
void TGuide1::InitVariables()
{
    if (!Sett1)
        return;
    TSetting& s = *Sett1;
    SubFrame.SetWidth_Height(s.PlanetaryModePixelLength_Guiding, s.HeightSubArray_Guiding);
    SubFrame.SetReadoutParameters(s.ImagingOrTrackingCCD_Guiding, s.ReadOutMode_Guiding, s.VerticalBinning_Guiding,
                                  s.PlanetaryModePixelStart_Guiding, s.Y_Start_Pos_Guiding,
                                  s.ExposureTimePerSubArray_Guiding);
    const int chipH = SubFrame.ChipHeight();
    const int chipW = SubFrame.ChipWidth();
    // Limits the star search to rows from a quarter of the height up to 10 short of the edge: a
    // height of 510 gives 128 to 500.
    SubFrame.SearchRowMin = static_cast<int>(guide::RoundHalfEven(chipH * 0.25L));
    SubFrame.SearchRowMax = chipH - 10;
    SubFrame.SearchColMax = chipW - 10;
    SubFrame.PixelHeight = s.GuidePixelHeightMicrons;
    SubFrame.PixelWidth = s.GuidePixelWidthMicrons;
    PixelHeightUm = s.GuidePixelHeightMicrons;
    PixelWidthUm = s.GuidePixelWidthMicrons;
    SaveImages = s.SaveImages_Guiding;
    ViewImages = s.ViewImages_Guiding;
    WriteLogs = s.WriteLogFiles_Guiding;
    Gain = s.Aggressiveness_Guiding;
    // Uses PixelHeightMicrons, not the guide pixel height taken above: one shift is one line of
    // that pixel size.
    ShiftPerLine = s.PixelHeightMicrons;
    FactorXPlus = s.xpFactor_Guiding;
    FactorXMinus = s.xmFactor_Guiding;
    FactorYPlus = s.ypFactor_Guiding;
    FactorYMinus = s.ymFactor_Guiding;
    RegardBacklash = s.Regard_Back_Lash_Guiding;
    // Must follow the WriteLogs assignment, which decides whether this line is kept.
    Log(MessageLog, "Init Variables ");
    SubFrame.ArmEscBreak();
    SubFrame.PrimeReadout();
}

// Takes the long and the short dark for guiding. Dark subtraction is switched off first, so the
// new darks are raw. GuideDarksTaken is set only after both are in, and InitGuiding uses it to
// switch subtraction on.
void TGuide1::TakeDarkFrames()
{
    SetShutter(FlatMode ? 1 : 2);
    SubFrame.SetSubtractChipDark(0);
    Announce("Taking Dark Frame, long exposure       . ", "Taking Dark Frame, long exposure   ");
    SubFrame.PrimeReadout();
    SubFrame.TakeLongDarkWholeCCD();
    if (core::StopFlag)
        return;
    SaveImage("GI_DF_L.fit");
    Status("Dark Frame (Long exp.)            .");
    Announce("Taking Dark Frame, short exposure          .", "Taking Dark Frame, short exposure  ");
    SubFrame.PrimeReadout();
    SubFrame.TakeShortDarkWholeCCD();
    if (core::StopFlag)
        return;
    SaveImage("GI_DF_S.fit");
    Status("Dark Frame (Short exp.)             .");
    GuideDarksTaken = 1;
}

// Runs the dark sequence with FlatMode set, which makes it pass 1 to SetShutter instead of 2. The
// images are saved under the same GI_DF names.
void TGuide1::TakeFlatFrames()
{
    FlatMode = 1;
    try {
        TakeDarkFrames();
    } catch (...) {
        // A test item: whatever went wrong, the flat mode ends here.
    }
    FlatMode = 0;
}

// Darks for the star search must have the search frame's shape, full chip width by a quarter of
// the height, so SubFrame is resized for them.
void TGuide1::TakeSearchDarkFrames()
{
    SetShutter(2);
    const int chipW = SubFrame.ChipWidth();
    const int chipH = SubFrame.ChipHeight();
    SubFrame.SetWidth_Height(chipW, QuarterHeight(chipH));
    SubFrame.SetSubtractChipDark(0);
    // Restores the guiding size. Each way out after the resize has to call it, or later guiding
    // frames would keep the search size. Without settings the size stays as it is.
    auto back = [this] {
        if (Sett1)
            SubFrame.SetWidth_Height(Sett1->PlanetaryModePixelLength_Guiding, Sett1->HeightSubArray_Guiding);
    };
    Announce("Taking Dark Frame, for SearchStarFrame long exposure       .",
             "Taking Dark Frame, for SearchStarFrame long exposure ");
    SubFrame.PrimeReadout();
    SubFrame.TakeLongSearchDark();
    if (core::StopFlag)
        return back();
    SaveImage("SG_DF_L.fit");
    Status("Seach Guide Star, Dark Frame (Long exp.)           .");
    Announce("Taking Dark Frame, for SearchStarFrame short exposure     .",
             "Taking Dark Frame, for SearchStarFrame short exposure ");
    SubFrame.PrimeReadout();
    SubFrame.TakeShortSearchDark();
    if (!core::StopFlag) {
        SaveImage("SG_DF_S.fit");
        Status("Seach Guide Star, Dark Frame (Short exp.)           .");
    }
    back();
    if (core::StopFlag)
        return;
    SearchDarksTaken = 1;
}

// Finds a guide star by subtracting a short exposure from a long one and taking the brightest
// spot, then centres the guiding window on it. A faint result repeats the search with a longer
// exposure; a stop leaves without a new star position.
void TGuide1::SearchGuideStar()
{
    for (;;) {
        SetShutter(1);
        const int chipW = SubFrame.ChipWidth();
        const int chipH = SubFrame.ChipHeight();
        SubFrame.SetWidth_Height(chipW, QuarterHeight(chipH));
        SubFrame.SetSubtractChipDark(SearchDarksTaken);
        SubFrame.PrimeReadout();
        SubFrame.FlushFirst = 1;
        auto back = [this] {
            SubFrame.FlushFirst = 0;
            if (Sett1)
                SubFrame.SetWidth_Height(Sett1->PlanetaryModePixelLength_Guiding, Sett1->HeightSubArray_Guiding);
        };
        SubFrame.TakeShortSearchLight();
        if (core::StopFlag)
            return back();
        SaveImage("SG_LF_S.fit");
        Status("Seach Guide Star Light Frame (Short exp.)            .");
        SubFrame.PrimeReadout();
        SubFrame.TakeLongSearchLight();
        if (core::StopFlag)
            return back();
        SubFrame.SubtractShortSearchLight();
        SaveImage("SG_LF_L.fit");
        SubFrame.FindBrightestStar();
        const std::string x = core::FormatInt(ToInt(SubFrame.StarX));
        const std::string y = core::FormatInt(ToInt(SubFrame.StarY));
        Status("Guide Star found at:x,y " + x + " " + y + "          .");
        // Goes after FindBrightestStar, which works on the search frame, and before
        // CentreSubFrame, so the window is placed with the guiding size.
        back();
        CentreSubFrame();
        Log(MessageLog, "GuideStar found at: " + x + " " + y);
        // Too faint means a peak less than 1.3 times the background and below 15000. A peak of
        // 1200 over 1000 at 1 s retries at 2 s and then 4 s; from 3 s on the result is accepted as
        // it is, even if still faint.
        if (SubFrame.StarPeak < 1.3L * SubFrame.StarBackground && SubFrame.StarPeak < 15000 &&
            SubFrame.Exposure < 3) {
            SubFrame.SetExposure(SubFrame.Exposure * 2);
            Log(MessageLog, "Increase Exposure Time to: " + core::FormatFixed(SubFrame.Exposure, 18, 5));
            continue;
        }
        return;
    }
}

void TGuide1::SearchGuideStarWithDarks()
{
    TakeSearchDarkFrames();
    if (core::StopFlag)
        return;
    SearchGuideStar();
}

// The driver parameters are rebuilt after the window has moved, so the next readout uses the new
// place.
void TGuide1::CentreSubFrame()
{
    SubFrame.CentreOnStar();
    SubFrame.BuildDriverParameters();
}

// Measures the star once and makes that position the reference for all later offsets. It also sets
// the shutter, the dark subtraction and the short-image subtraction, which GuideStep relies on but
// does not set, so it must run before GuideOnce.
void TGuide1::InitGuiding()
{
    for (;;) {
        SetShutter(1);
        SubFrame.SetSubtractChipDark(GuideDarksTaken);
        SubFrame.PrimeReadout();
        CentreSubFrame();
        SubFrame.TakeShortImage();
        if (core::StopFlag)
            return;
        SaveImage("GI_LF_S_I.fit");
        Status("Init Guiding, short exposure          .");
        SubFrame.SetSubtractShortImage(1);
        SubFrame.PrimeReadout();
        SubFrame.TakeImage();
        if (core::StopFlag)
            return;
        SaveImage("GI_LF_L_I.fit");
        SubFrame.MeasureStar(StarXUm, StarYUm, StarXPx, StarYPx);
        LastXUm = InitXUm = StarXUm;
        LastYUm = InitYUm = StarYUm;
        OffsetXUm = OffsetYUm = 0;
        Status("Init Guiding at:x,y " + core::FormatInt(ToInt(StarXPx)) + " " + core::FormatInt(ToInt(StarYPx)) +
               "          .");
        Log(MessageLog, "Init Guiding, Guide Star Pos in pixels " + Fixed3(StarXPx) + " " + Fixed3(StarYPx));
        Log(MessageLog, "Init Guiding, Guide Star Pos in um     " + Fixed3(StarXUm) + " " + Fixed3(StarYUm));
        // A star this bright is measured again at half the exposure, and the reference is replaced
        // by the new measurement. Halving ends once the exposure is 0.002 or less: 0.003 goes to
        // 0.0015 and stays there.
        if (SubFrame.StarPeak >= 50001 && SubFrame.Exposure > 0.002L) {
            SubFrame.SetExposure(SubFrame.Exposure / 2);
            Log(MessageLog, "Decrease Exposure Time to: " + core::FormatFixed(SubFrame.Exposure, 18, 5));
            continue;
        }
        return;
    }
}

// Takes a short and a long frame and measures the star. Delta is the movement since the previous
// step, Offset the distance from the reference; GuideOnce corrects by Offset, so errors left by
// earlier pulses are still seen. A stop returns before any position changes.
void TGuide1::GuideStep()
{
    SubFrame.TakeShortImage();
    if (core::StopFlag)
        return;
    SaveImage("GI_LF_S_G.fit");
    Status("Guide, short image                   .");
    SubFrame.TakeImage();
    if (core::StopFlag)
        return;
    SaveImage("GI_LF_L_G.fit");
    Real x, y;
    SubFrame.MeasureStar(x, y, StarXPx, StarYPx);
    StarXUm = x;
    StarYUm = y;
    DeltaXUm = x - LastXUm;
    DeltaYUm = y - LastYUm;
    LastXUm = x;
    LastYUm = y;
    OffsetXUm = x - InitXUm;
    OffsetYUm = y - InitYUm;
    Status("Guide x,y " + core::FormatInt(ToInt(StarXPx)) + " " + core::FormatInt(ToInt(StarYPx)) + "          .");
    CentreSubFrame();
    Log(PositionLog, Fixed3(StarXPx) + "\t" + Fixed3(StarYPx));
}

void TGuide1::GuideOnce()
{
    // Messages are handled before the flag is read, so a stop requested through them takes effect
    // before another exposure starts.
    if (ProcessMessages)
        ProcessMessages();
    if (core::StopFlag) {
        StopRelays();
        return;
    }
    // Gives the simulated star a steady drift per cycle, so guiding has something to correct.
    if (SubFrame.Simulate) {
        SubFrame.SimStarX += 2;
        SubFrame.SimStarY += 4;
    }
    GuideStep();
    if (core::StopFlag) {
        // A failed read or a stop during the frame: no pulse stays on.
        StopRelays();
        return;
    }
    // Negated because the pulse must undo the offset: with A = 2 and no cross terms, an x offset
    // of 3 um gives -1.5 s and so an x-minus pulse. PulseLog records these seconds before Gain,
    // limits and backlash.
    const Real tx = -SecondsX(OffsetXUm, OffsetYUm);
    const Real ty = -SecondsY(OffsetXUm, OffsetYUm);
    PulseOutScaled(tx, ty);
    Log(PulseLog, Fixed3(tx) + "\t" + Fixed3(ty));
}

// Writes each list under its header into the program folder. An empty list still gives a file with
// the header alone. Clearing the lists means the next save holds only lines logged after this one.
void TGuide1::SaveLogFiles()
{
    const std::string folder = platform::ProgramFolder();
    const struct {
        std::vector<std::string>* list;
        const char* header;
        const char* name;
    } files[] = {
        {&MessageLog, "Messages", "LogFile1.txt"},
        {&PositionLog, "Positiongs Guide Star in pixels, x,y ", "LogFile2.txt"},
        {&PulseLog, "Puls out in seconds, x-dir (RA), y-dir(Dec)", "LogFile3.txt"},
    };
    for (const auto& f : files) {
        std::string text = std::string(f.header) + "\r\n";
        for (const std::string& line : *f.list) text += line + "\r\n";
        core::WriteFileWhole(folder + f.name, text);
        f.list->clear();
    }
}

// Shows the files as SaveLogFiles last wrote them; lines still in memory do not appear.
void TGuide1::ViewLogFiles()
{
    const std::string folder = platform::ProgramFolder();
    for (const char* name : {"LogFile1.txt", "LogFile2.txt", "LogFile3.txt"})
        platform::ShellExecuteText("open", folder + name, "NULL", "NULL");
}

void TGuide1::ShowImageFileNames()
{
    platform::ShellExecuteText("open", platform::ProgramFolder() + "FileNamesImagesGuiding.txt", "NULL", "NULL");
}
