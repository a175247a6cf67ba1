/*
 * Keeps the acquisition settings consistent: from the chip, readout mode, focal length and
 * declination it derives pixel scales, the time per line, image heights and the texts that show
 * them. CalcSecPerLine is the centre; handlers of typed values and script setters store their
 * input and, where the line time depends on it, run it again. Pairs of values that determine one
 * another, such as millimetres and inches or lines and time, use busy flags so that one does not
 * answer the other. RecomputeDerivedValues does the chip and scale part on bare settings, without
 * a model. SetKey takes a setting as text, tries it on a copy of the model and then sends it down
 * the same setters. The camera tables CCDInfoImaging and CCDInfoTracking are shared by all of this
 * and have to be filled first.
 */
#include "setup/settings_model.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <variant>

#include "camera/ccd_info.h"
#include "core/bcd.h"
#include "core/edit_confirm.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "imagefiles/file_info.h"

namespace {

constexpr long double kPi = 3.141592653589793L;
// One divided by 25.4, so 1000 mm shows as about 39.37 inches.
constexpr double kInchPerMm = 0.039370078740157;

const sbig::ReadoutInfo& Entry(const sbig::GetCCDInfoResults0& block, int mode)
{
    // The table has room for 20 modes; a stored mode beyond it reads mode 0
    // rather than memory past the block.
    return block.readoutInfo[mode >= 0 && mode < sbig::kMaxReadoutModes ? mode : 0];
}

// The readout modes 3 to 5 bin vertically, by the height VerticalBinning gives.
bool VerticalMode(int mode)
{
    return mode >= 3 && mode <= 5;
}

// The camera types for which DeriveChip lets a stored choice of the tracking CCD stand; with other
// types the choice 1 falls back to 0.
bool HasTrackingType(int type)
{
    switch (type) {
    case 4: case 5: case 10: case 12: case 14: case 15:
        return true;
    default:
        return false;
    }
}

// A divisor that is never 0: the binning of a settings file or a script may be.
int AtLeastOne(int value)
{
    return value < 1 ? 1 : value;
}

std::string Gen(long double value)
{
    return core::FormatGeneral(value);
}

// Steps 2 to 8 of the recompute and the pixel scales: the chip in use and
// the readout mode's geometry. Returns the mode's gain.
double DeriveChip(TSetting& s)
{
    const int type = CCDInfoImaging.cameraType;
    // A tracking CCD chosen on a camera without one is the imaging CCD; this
    // comes before the chip is picked, so a camera without a tracking CCD
    // never gets the tracking CCD's 0 rows as its chip height.
    if (!HasTrackingType(type) && s.ImagingOrTrackingCCD == 1)
        s.ImagingOrTrackingCCD = 0;
    if (s.ImagingOrTrackingCCD == 0) {
        s.SelectedCCDRows = s.ImagingCCDRows;
        s.SelectedCCDDumpExtra = s.ImagingCCDDumpExtra;
    } else {
        s.SelectedCCDRows = s.TrackingCCDRows;
        s.SelectedCCDDumpExtra = s.TrackingCCDDumpExtra;
    }
    // Whole-number division drops an incomplete last row: 1000 rows in a mode with factor 3 give
    // 333.
    const int factor = BinningFactorOfMode(s.ReadOutMode);
    s.BinnedCCDRows = s.SelectedCCDRows / factor;
    s.BinnedDumpExtra = s.SelectedCCDDumpExtra / factor;

    // Stays 0 when the stored CCD choice is not 0, 1 or 2, because then no table row is taken
    // below.
    double gain = 0;
    // Copies one row of a camera table, whichever chip it belongs to. Pixel sizes and gain are
    // stored there as packed decimals and have to be decoded, while height and width are plain
    // numbers.
    auto take = [&](const sbig::ReadoutInfo& e) {
        s.PixelHeightMicrons = core::BcdToDouble(e.pixelHeight);
        s.PixelWidthMicrons = core::BcdToDouble(e.pixelWidth);
        s.ReadoutRows = e.height;
        s.ReadoutColumns = e.width;
        gain = core::BcdToDouble(e.gain);
    };
    if (s.ImagingOrTrackingCCD == 0) {
        take(Entry(CCDInfoImaging, s.ReadOutMode));
        s.NoRampInPartialTDI = (type == 8 || type == 6) ? 1 : 0;
    }
    // Guiding has its own choice of chip and readout mode, so its size is looked up separately
    // from that of the image.
    const auto& guide = Entry(s.ImagingOrTrackingCCD_Guiding != 0 ? CCDInfoTracking : CCDInfoImaging,
                              s.ReadOutMode_Guiding);
    s.GuideReadoutColumns = guide.width;
    s.GuideReadoutRows = guide.height;
    if (s.ImagingOrTrackingCCD == 1 || s.ImagingOrTrackingCCD == 2) {
        take(Entry(CCDInfoTracking, s.ReadOutMode));
        // For the tracking chip the flag follows its height in mode 0: 170 rows or more set it.
        // ShowPartialTDIHeight reads the flag.
        s.NoRampInPartialTDI = CCDInfoTracking.readoutInfo[0].height >= 170 ? 1 : 0;
    }
    if (VerticalMode(s.ReadOutMode)) {
        // A height of 0 would divide by zero a few lines on.
        if (s.VerticalBinning == 0)
            s.VerticalBinning = 1;
        const int vb = s.VerticalBinning;
        const auto& mode0 = CCDInfoImaging.readoutInfo[0];
        // Replaces what the table and the mode's factor gave before. With 510 rows of 9 micron
        // pixels and a vertical binning of 10, the pixel height becomes 90 microns and the readout
        // 51 rows.
        s.PixelHeightMicrons = core::BcdToDouble(mode0.pixelHeight) * vb;
        s.ReadoutRows = static_cast<std::uint16_t>(mode0.height / vb);
        s.BinnedCCDRows = s.SelectedCCDRows / vb;
        s.BinnedDumpExtra = s.SelectedCCDDumpExtra / vb;
    } else {
        // Outside modes 3 to 5 the height does not survive a recompute, so the mode has to be
        // chosen before the height is stored.
        s.VerticalBinning = 1;
    }
    return gain;
}

void DerivePixelScales(TSetting& s)
{
    // The focal length is in millimetres and the pixel sizes are in microns, hence the factor
    // 1000.
    const long double f = static_cast<long double>(s.FocalLength) * 1000;
    // The angle one pixel covers, from radians to degrees to arc seconds: 9 microns at 1000 mm
    // give about 1.856. A focal length of 0 does not stop the program; the quotient becomes
    // infinite and the angle 90 degrees, or 324000 arc seconds.
    s.PixelScaleHorizontal = static_cast<double>(std::atan(s.PixelWidthMicrons / f) * 360 / (2 * kPi) * 3600);
    s.PixelScaleVertical = static_cast<double>(std::atan(s.PixelHeightMicrons / f) * 360 / (2 * kPi) * 3600);
    // The time the sky needs to drift by one row at the equator: 1.856 arc seconds at 15.041 arc
    // seconds per second and rate 1 give about 0.1234 s.
    s.SecPerLineAtEquator = s.PixelScaleVertical / (s.SiderealArcsecPerSecond * s.SideralRate);
}

} // namespace

std::int64_t MaxLinesToRead()
{
    // Taken from the member's own type, so the limit follows if that type changes.
    return std::numeric_limits<decltype(TSettingValues::NumberOfLinesToRead)>::max();
}

// Turns a computed or typed number into a line count that fits the setting: 1023.9 gives 1023, -5
// gives 0, and a number too large gives the maximum. NaN and infinity give no count, and callers
// then keep the one they have.
std::optional<std::int64_t> LineCountOf(long double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    const long double t = std::trunc(value);
    if (t <= 0)
        return 0;
    // The bound has to be tested before the conversion, since converting a number outside the
    // integer's range is undefined.
    if (t >= static_cast<long double>(MaxLinesToRead()))
        return MaxLinesToRead();
    return static_cast<std::int64_t>(t);
}

// Rows per binned row for a readout mode; numbers not listed count as unbinned. For modes 3 to 5
// the row count made with this factor is provisional, as DeriveChip divides the chip's rows again
// by the vertical binning.
int BinningFactorOfMode(int mode)
{
    switch (mode) {
    case 1: case 4: case 7: return 2;
    case 2: case 5: case 8: return 3;
    case 9: return 9;
    default: return 1;
    }
}

void RecomputeDerivedValues(TSetting& s, TFileInfo* header)
{
    (void)header;
    // Nothing is known of a camera whose information was never read.
    if (CCDInfoImaging.readoutModes == 0)
        return;
    // The chip comes first: the column check, the pixel scales and the guide geometry below read
    // what it stores. SecPerLineAtEquator is renewed on the way, while the correction for
    // declination is made in CalcSecPerLine.
    DeriveChip(s);
    // The columns read per line follow the chip as the settings window's
    // recompute sets them: with planetary mode off the whole line, else the
    // chosen window when it fits. Without this a scan from a command file
    // read whatever window a settings file held (a new program folder's
    // main settings inherit the focus files' 40 columns).
    if (s.PlanetaryModeYesNo == 0 ||
        static_cast<std::int64_t>(s.PlanetaryModePixelStart) + s.PlanetaryModePixelLength > s.ReadoutColumns) {
        s.PlanetaryModePixelStart = 0;
        s.PlanetaryModePixelLength = s.ReadoutColumns;
    }
    DerivePixelScales(s);
    DeriveGuideGeometry(s);
}

TSettingsModel::TSettingsModel(TSetting& main, TSetting& fastFocus, TSetting& fastSearch, TFileInfo* header)
    : main_(&main), fastFocus_(fastFocus), fastSearch_(fastSearch), header_(header)
{
    ReadCameraInfo = [] { return ReadCCDInfo(); };
    // The lambda holds this object's address, so a copy of the model carries an Activate that
    // still works on the model it was copied from.
    Activate = [this] { ActivateModel(); };
    NowDateTime = [](std::string& date, std::string& time) {
        if (core::MainTimeDate) {
            date = core::MainTimeDate->GetDateString();
            time = core::MainTimeDate->GetTimeStringHundredths();
        } else {
            // Without a program clock, times are reckoned for the start of 1 January 2000, so
            // CalcSecPerLine still has a readable date.
            date = "01/01/00";
            time = "00:00:00.00";
        }
    };
    // The radios as the window is designed: imaging CCD, 1 x 1 on chip, mode 0.
    Radios.ImagingCCD.Checked = true;
    Radios.Bin1.Checked = true;
    Radios.OnChip.Checked = true;
    Radios.Mode[0].Checked = true;
}

int TSettingsModel::CameraType() const
{
    return CCDInfoImaging.cameraType;
}

// ---- recompute ---------------------------------------------------------------

double TSettingsModel::CalcSecPerLine()
{
    // The order matters: chip and mode first, then the columns, the pixel scales, the declination
    // in use, the line time, and last the texts and header values that multiply by the line time.
    TSetting& s = *main_;
    // While Activating is set the break handlers ignore clicks. The old value is put back at the
    // end instead of 0, so a recompute run from within an activation does not end that state
    // early.
    const int keepActivating = Activating;
    Activating = 1;

    gain_ = DeriveChip(s);
    Display.Edit4 = Gen(s.PixelHeightMicrons);
    Display.Edit7 = Gen(s.PixelWidthMicrons);
    Display.Edit9 = core::FormatInt(s.ReadoutRows);
    Display.Edit10 = core::FormatInt(s.ReadoutColumns);

    // Planetary columns within the readout mode's line.
    if (s.PlanetaryModeYesNo == 0) {
        s.PlanetaryModePixelStart = 0;
        s.PlanetaryModePixelLength = s.ReadoutColumns;
        Display.Edit22 = core::FormatInt(s.PlanetaryModePixelStart);
        Display.Edit23 = core::FormatInt(s.PlanetaryModePixelLength);
    } else if (static_cast<std::int64_t>(s.PlanetaryModePixelStart) + s.PlanetaryModePixelLength > s.ReadoutColumns) {
        // A window passing the end of the line is given up for the whole line, not cut: start 600
        // with length 500 on 1000 columns becomes 0 and 1000. This happens, for example, when a
        // new readout mode has fewer columns. Edit20 and Edit21 are the typed pair and are
        // corrected to match.
        s.PlanetaryModePixelStart = 0;
        s.PlanetaryModePixelLength = s.ReadoutColumns;
        Display.Edit20 = core::FormatInt(s.PlanetaryModePixelStart);
        Display.Edit21 = core::FormatInt(s.PlanetaryModePixelLength);
    }

    DerivePixelScales(s);
    Display.Edit8 = Gen(s.PixelScaleHorizontal);
    Display.Edit6 = Gen(s.PixelScaleVertical);

    if (header_ && std::isfinite(s.Declination))
        header_->SetDeclination(s.Declination);
    std::string date, time;
    NowDateTime(date, time);

    // Declination in use: the telescope's, precessed to now, when its right
    // ascension is known.
    long double dec = s.Declination;
    // Stands for an unknown right ascension. It lies beyond the limit of 750 tested below, so
    // without another value the stored declination is used unprecessed.
    long double ra = 1000;
    if (s.RA_From == 3)
        ra = s.RA_Stare;
    else if (header_)
        ra = header_->GetRAAtDateTime(s.RightAscensionBegin, s.RATime, s.RADate, time, date, dec,
                                      s.RAMinAheadUT, s.MinutesAheadUT);
    // Written as a negated comparison so that a NaN is treated as unknown too. The declination is
    // set again because dec was handed to the right-ascension call before.
    if (!(std::fabs(ra) <= 750) || !header_)
        dec = s.Declination;
    else
        header_->PrecessFromJ2000(ra, time, date, dec);
    Display.Label52 = core::FormatFixed(dec, 12, 8);

    // With a fixed line time neither the setting nor its edit is overwritten here; the values that
    // depend on it are still renewed.
    const bool fixed = s.SelectedSecPerLineFixed != 0;
    // Stars drift more slowly across the chip away from the equator: 0.1234 s at declination 0
    // becomes 0.2468 s at 60 degrees, where the cosine is 0.5. Past 90 degrees the cosine is
    // negative, and the floor that follows sets 1e-15.
    if (!fixed)
        s.SecPerLine = static_cast<double>(s.SecPerLineAtEquator / std::cos(dec * (1.0L / 360) * 2 * kPi));
    // Every later division by the line time stays finite (a NaN too).
    if (!(s.SecPerLine >= 1e-17))
        s.SecPerLine = 1e-15;

    // The field of view in arc minutes: 1000 rows of 1.856 arc seconds make about 30.9.
    Display.Edit16 = Gen(s.ReadoutRows * s.PixelScaleVertical / 60);
    Display.Edit17 = Gen(s.ReadoutColumns * s.PixelScaleHorizontal / 60);
    if (!fixed)
        Display.Edit1 = Gen(s.SecPerLine);
    ShowLinesOrTime();
    Display.Edit11 = core::FormatFixed(static_cast<long double>(s.BinnedCCDRows) * s.SecPerLine, 10, 2);
    Display.Label53 = Gen(static_cast<long double>(s.ReadoutRows) * s.SecPerLine);
    if (header_)
        header_->SetSecondsPerLine(s.SecPerLine);

    // CalcDriftTopBottom is given the pixel sizes in millimetres, like the focal length, and the
    // declination in radians. This is the stored declination, not the precessed one.
    long double top = kPi, bottom = 0;
    CalcDriftTopBottom(s.PlanetaryModePixelLength, s.ReadoutRows, s.PixelWidthMicrons * 0.001L,
                       s.PixelHeightMicrons * 0.001L, s.FocalLength, s.Declination * kPi * (1.0L / 180), top, bottom);
    Display.Edit18 = core::FormatGeneral(top, 6);
    Display.Edit19 = core::FormatGeneral(bottom, 6);

    const long double lines = s.NumberOfLinesToRead;
    const long double chip = AtLeastOne(s.BinnedCCDRows);
    // An image shorter than the chip gets the matching share of the drift error: 255 lines on 510
    // rows give 0.5. From a full chip on the factor is 1. The divisor is at least 1, so a chip
    // without rows does no harm.
    const long double factor = static_cast<std::uint32_t>(s.NumberOfLinesToRead) > static_cast<std::uint32_t>(s.BinnedCCDRows)
                                   ? 1.0L
                                   : lines / chip;
    Display.Edit35 = core::FormatGeneral(factor * top, 6);
    Display.Edit36 = core::FormatGeneral(factor * bottom, 6);
    // Half the chip's rows is the border: with 510 rows, 256 lines show the time as reading time
    // and 255 as exposure time.
    if (lines > s.BinnedCCDRows * 0.5L) {
        Display.Shape1Yellow = true;
        Display.Label55 = "Time to read all Lines";
    } else {
        Display.Shape1Yellow = false;
        Display.Label55 = "Effective Exposure Time";
    }

    if (header_) {
        header_->SetNote("Sekunden je Reihe " + Gen(s.SecPerLine));
        header_->SetBackground(200);
        header_->SetRange(1000);
        header_->SetEGain(gain_);
        header_->SetReadoutMode(s.ReadOutMode);
    }
    // These three come last because they read the line time, the planetary columns and the binned
    // rows settled above.
    Display.FocalYellow = PixelRateTooHigh() != 0;
    ShowImageHeight();
    ShowPartialTDIHeight();
    Activating = keepActivating;
    return s.SecPerLine;
}

// Of line count and total time one is given and the other shown. At 0.1234 s per line, 1000 given
// lines show 123.4 s, and a given 100 s shows 810 lines. The flag around each write makes the
// other value's handler return.
void TSettingsModel::ShowLinesOrTime()
{
    TSetting& s = *main_;
    if (s.SelectedLines_Time == 1) {
        LinesBusy = 1;
        Display.Edit14 = Gen(static_cast<long double>(s.NumberOfLinesToRead) * s.SecPerLine);
        LinesBusy = 0;
    } else {
        TimeBusy = 1;
        Display.Edit13 = Gen(std::floor(TimeWholeImage / s.SecPerLine));
        TimeBusy = 0;
    }
}

// The height of a drift scan as stored. With 1000 lines, 510 binned rows and 10 extra rows it is
// 1520 when both the first and last lines are kept, 1000 with either one alone, and 480 with
// neither. The last case stops at 0, and a 0 is marked purple.
void TSettingsModel::ShowImageHeight()
{
    const TSetting& s = *main_;
    const std::int64_t n = s.NumberOfLinesToRead, h = s.BinnedCCDRows, d = s.BinnedDumpExtra;
    std::int64_t height;
    if (s.StoreFirstLines && s.ReadLastLines)
        height = n + h + d;
    else if (s.ReadLastLines)
        height = std::max(n, h + d);
    else if (s.StoreFirstLines)
        height = n;
    else
        height = std::max<std::int64_t>(0, n - h - d);
    Display.Edit29 = core::FormatInt(height);
    Display.Edit29Purple = Display.Edit29 == "0";
    const std::string ramp = core::FormatInt(h + d);
    Display.CheckBox2Caption = "+Read last " + ramp + " lines";
    Display.CheckBox3Caption = " Store first " + ramp + " lines";
}

// Height of a partial TDI image. With 510 binned rows and 100 lines, keeping the ramp gives 610,
// or 510 when NoRampInPartialTDI is set, and dropping it gives 410. The result is not held at 0:
// 600 lines without the ramp show -90, in red.
void TSettingsModel::ShowPartialTDIHeight()
{
    const TSetting& s = *main_;
    std::int64_t height;
    if (s.StoreRampPartialTDI && s.NoRampInPartialTDI)
        height = s.BinnedCCDRows;
    else if (s.StoreRampPartialTDI)
        height = static_cast<std::int64_t>(s.BinnedCCDRows) + s.NumberOfLinesToRead;
    else
        height = static_cast<std::int64_t>(s.BinnedCCDRows) - s.NumberOfLinesToRead;
    Display.Edit34 = core::FormatInt(height);
    Display.Edit34Red = !(height > 0);
}

void TSettingsModel::ShowSpeckleTimes()
{
    TSetting& s = *main_;
    // Both divisions below use this height, so a 0 is corrected in the settings themselves and not
    // just for the display.
    if (s.HeightSubArray == 0)
        s.HeightSubArray = 1;
    const long double lines = s.NumberOfLinesSpeckle;
    const long double height = s.HeightSubArray;
    // One exposure per sub-array plus one readout per line: 1000 lines in sub-arrays of 10 rows,
    // with 0.01 s exposure and 0.002 s readout, take 1 + 2 = 3 s.
    Display.Edit31 = core::FormatFixed(lines / height * s.ExposureTimePerSubArray + lines * s.ReadOutTimeSpeckle, 9, 4);
    // The division is between whole numbers, so 1005 lines at height 10 count as 100 sub-arrays.
    Display.Edit33 = core::FormatFixed(static_cast<std::int64_t>(s.NumberOfLinesSpeckle) / s.HeightSubArray, 9, 4);
    Display.Edit28 = core::FormatFixed(lines * s.ReadOutTimeSpeckle, 9, 4);
    // Memory is counted at 2 bytes per pixel: 1000 lines of 1000 columns need 2.00 MB.
    Display.CheckBox1Caption =
        "store first to memory(" + core::FormatFixed(lines * s.PlanetaryModePixelLength * 2 * 1e-6L, 6, 2) + "MB)";
}

int TSettingsModel::PixelRateTooHigh() const
{
    // Columns read per second of line time: 1000 columns in 0.05 s are 20000 and pass, in 0.03 s
    // they are about 33333 and are too many. CalcSecPerLine shows the result as a yellow mark.
    return main_->PlanetaryModePixelLength / main_->SecPerLine > 25000 ? 1 : 0;
}

void TSettingsModel::ShowBinningCaptions()
{
    if (Radios.Vertical.Checked) {
        Radios.Caption1 = " 1 x " + Radios.Edit5;
        Radios.Caption2 = " 2 x " + Radios.Edit5;
        Radios.Caption3 = " 3 x " + Radios.Edit5;
    } else {
        Radios.Caption1 = " 1 x 1 ";
        Radios.Caption2 = " 2 x 2 ";
        Radios.Caption3 = " 3 x 3 ";
    }
}

// ---- edits -------------------------------------------------------------------

void TSettingsModel::FocalLengthMmTyped(std::optional<double> mm)
{
    // Set while this edit fills in the inch value, so that FocalLengthInchTyped cannot answer by
    // storing a length converted back from rounded text.
    FocalFromMm = 1;
    if (mm && !FocalFromInch) {
        main_->FocalLength = *mm;
        Display.Edit15 = core::FormatFixed(*mm * kInchPerMm, 8, 6);
        CalcSecPerLine();
    }
    FocalFromMm = 0;
}

void TSettingsModel::FocalLengthInchTyped(std::optional<long double> inch)
{
    FocalFromInch = 1;
    if (inch && !FocalFromMm) {
        // The mirror image of FocalLengthMmTyped: the setting is kept in millimetres, so the typed
        // inches are converted before they are stored.
        Display.Edit2 = core::FormatFixed(*inch * 25.4L, 8, 6);
        main_->FocalLength = static_cast<double>(*inch * 25.4L);
        CalcSecPerLine();
    }
    FocalFromInch = 0;
}

void TSettingsModel::DeclinationTyped(std::optional<double> degrees)
{
    if (!degrees)
        return;
    main_->Declination = *degrees;
    CalcSecPerLine();
}

void TSettingsModel::SideralRateTyped(std::optional<double> rate)
{
    if (rate) {
        main_->SideralRate = *rate;
        CalcSecPerLine();
    }
    // Set after a refused entry too, so the colour tells whether the stored rate differs from 1,
    // whatever the edit shows.
    Display.Edit12Yellow = main_->SideralRate != 1;
}

bool TSettingsModel::VerticalBinningTyped(const std::string& text)
{
    if (VerticalBinningGuard)
        return false;
    // Kept before the check, so the binning captions repeat the text as typed even when it is
    // refused.
    Radios.Edit5 = text;
    core::EditConfirm check;
    check.SetType(core::ecUnsignedChar);
    // The type check alone would let 0 through, and the height is used as a divisor.
    check.SetSignRule(core::srNotZero);
    // The range of the setting's key, as every setter of it takes.
    const TSettingKey* key = FindSettingKey("VerticalBinning");
    check.SetMinimum(key->minimum);
    check.SetMaximum(key->maximum);
    const bool stored = check.Validate(text) == 1;
    if (stored) {
        main_->VerticalBinning = check.GetValueAs<std::uint8_t>();
        CalcSecPerLine();
    }
    ShowBinningCaptions();
    return stored;
}

void TSettingsModel::SecPerLineTyped(std::optional<double> seconds)
{
    if (!seconds)
        return;
    main_->SecPerLine = *seconds;
    if (header_) {
        header_->SetSecondsPerLine(*seconds);
        // The header takes the exposure in hundredths of a second: 510 rows at 0.1234 s give 6293.
        // The clamp keeps a very long time within an int before the conversion.
        const long double hundredths = std::trunc(static_cast<long double>(main_->ReadoutRows) * *seconds * 100);
        header_->SetExposure(static_cast<int>(std::clamp<long double>(hundredths, 0, std::numeric_limits<int>::max())));
    }
    // Without the fixed mark a recompute would at once replace the typed line time by the derived
    // one, so none is run.
    if (main_->SelectedSecPerLineFixed)
        CalcSecPerLine();
}

// Returns the state the check box should show. The question is asked only when the box is being
// checked, and an answer other than yes turns the click back.
bool TSettingsModel::FixedClicked(bool checked)
{
    if (checked && core::AskYesNo(" Seconds per line will not be calculated anymore ") != platform::IDYES)
        checked = false;
    main_->SelectedSecPerLineFixed = checked ? 1 : 0;
    Display.CheckBox5Yellow = checked;
    return checked;
}

void TSettingsModel::LinesTyped(std::optional<double> lines)
{
    // The line count is being changed from the time edit, so the count shown is a result and not
    // an entry.
    if (TimeBusy)
        return;
    TimeWholeImage = static_cast<long double>(main_->NumberOfLinesToRead) * main_->SecPerLine;
    if (lines) {
        // LineCountOf has already limited the count to what the member holds, so the cast loses
        // nothing.
        if (const auto count = LineCountOf(*lines))
            main_->NumberOfLinesToRead = static_cast<decltype(main_->NumberOfLinesToRead)>(*count);
    }
    LinesBusy = 1;
    // Run even when no valid count was typed, so the displays match the count still stored.
    CalcSecPerLine();
    LinesBusy = 0;
}

void TSettingsModel::TimeTyped(std::optional<long double> seconds)
{
    if (LinesBusy)
        return;
    if (seconds) {
        TimeWholeImage = *seconds;
        // Settings that have not been through a recompute may hold a line time of 0, which the
        // next division could not bear.
        if (std::fabs(main_->SecPerLine) < 1e-15)
            main_->SecPerLine = 1e-16;
        const long double q = TimeWholeImage / main_->SecPerLine;
        const long double n = main_->NumberOfLinesToRead;
        // A time within one line of the present count leaves the count alone. With 1000 lines at
        // 0.1234 s, 123.5 s gives 1000.8 and keeps 1000, so a rounded time does not shift it; 130
        // s gives 1053.
        if (q > n + 1 || q < n - 1) {
            if (const auto count = LineCountOf(q))
                main_->NumberOfLinesToRead = static_cast<decltype(main_->NumberOfLinesToRead)>(*count);
        }
    }
    TimeBusy = 1;
    CalcSecPerLine();
    TimeBusy = 0;
}

// Stores just the choice. The texts follow at the next CalcSecPerLine, where ShowLinesOrTime reads
// it.
void TSettingsModel::SelectLinesGiven()
{
    main_->SelectedLines_Time = 1;
}

void TSettingsModel::SelectTimeGiven()
{
    main_->SelectedLines_Time = 2;
}

void TSettingsModel::StoreFirstLinesClicked(bool checked)
{
    main_->StoreFirstLines = checked ? 1 : 0;
    // The line time does not depend on which lines are kept, so redoing the height is enough.
    ShowImageHeight();
}

void TSettingsModel::ReadLastLinesClicked(bool checked)
{
    main_->ReadLastLines = checked ? 1 : 0;
    ShowImageHeight();
}

void TSettingsModel::PartialTDIStoreRampClicked(bool checked)
{
    main_->StoreRampPartialTDI = checked ? 1 : 0;
    ShowPartialTDIHeight();
}

namespace {

// Y_Start_Pos includes the extra rows of the chip in use, while the window shows positions without
// them. This is the difference, added on the way in and taken off for display.
int DumpExtraInUse(const TSetting& s)
{
    return s.ImagingOrTrackingCCD != 0 ? s.DumpExtraTr : s.DumpExtra;
}

} // namespace

void TSettingsModel::HeightSubArrayTyped(std::optional<int> height)
{
    if (height) {
        main_->HeightSubArray = *height;
        // The middle row of the sub-array as the window counts: stored start 110, height 50 and 10
        // extra rows give 110 + 25 - 10 = 125.
        Display.Label70 = core::FormatInt(static_cast<std::int64_t>(main_->Y_Start_Pos) + main_->HeightSubArray / 2 -
                                          DumpExtraInUse(*main_));
    }
    ShowSpeckleTimes();
}

void TSettingsModel::YStartTyped(std::optional<int> relative)
{
    if (!relative)
        return;
    // A typed start of 100 with 10 extra rows is stored as 110. Label70 works from the typed
    // number, so it agrees with HeightSubArrayTyped without subtracting them.
    main_->Y_Start_Pos = *relative + DumpExtraInUse(*main_);
    Display.Label70 = core::FormatInt(static_cast<std::int64_t>(*relative) + main_->HeightSubArray / 2);
    Display.Label69 = core::FormatInt(main_->Y_Start_Pos);
}

void TSettingsModel::SpeckleValueTyped()
{
    // No value is passed in, so the caller has to store it in the settings first.
    ShowSpeckleTimes();
}

void TSettingsModel::PlanetStartTyped(std::optional<int> start)
{
    TSetting& s = *main_;
    PlanetStartBusy = 1;
    if (!PlanetLengthBusy && start) {
        s.PlanetaryModePixelStart = *start;
        // The start is kept and the length gives way: start 600 with length 500 on 1000 columns
        // leaves a length of 400. The sum is made in 64 bits so that two large numbers cannot
        // overflow.
        if (s.ReadoutColumns < static_cast<std::int64_t>(s.PlanetaryModePixelStart) + s.PlanetaryModePixelLength) {
            s.PlanetaryModePixelLength = s.ReadoutColumns - s.PlanetaryModePixelStart;
            Display.Edit21 = core::FormatInt(s.PlanetaryModePixelLength);
        }
    }
    Display.Edit22 = core::FormatInt(s.PlanetaryModePixelStart);
    CalcSecPerLine();
    PlanetStartBusy = 0;
}

void TSettingsModel::PlanetLengthTyped(std::optional<int> length)
{
    TSetting& s = *main_;
    PlanetLengthBusy = 1;
    if (!PlanetStartBusy && length) {
        s.PlanetaryModePixelLength = *length;
        // Here the length is kept and the start gives way: length 700 from column 400 on 1000
        // columns moves the start to 300.
        if (s.ReadoutColumns < static_cast<std::int64_t>(s.PlanetaryModePixelStart) + s.PlanetaryModePixelLength) {
            s.PlanetaryModePixelStart = s.ReadoutColumns - s.PlanetaryModePixelLength;
            Display.Edit20 = core::FormatInt(s.PlanetaryModePixelStart);
        }
    }
    Display.Edit23 = core::FormatInt(s.PlanetaryModePixelLength);
    CalcSecPerLine();
    PlanetLengthBusy = 0;
}

void TSettingsModel::PlanetaryYesClick()
{
    Display.PlanetYesChecked = true;
    // The radio shows as chosen even when the guard stops the change of the setting.
    if (PlanetRadioGuard)
        return;
    main_->PlanetaryModeYesNo = 1;
    Display.PlanetEditsVisible = true;
    // The length edit's handler runs twice, with the length the edit holds
    // (its check: 0 to the columns of the mode).
    for (int i = 0; i < 2; ++i) {
        const int length = main_->PlanetaryModePixelLength;
        // A length outside the line is passed as no entry. PlanetLengthTyped then stores nothing,
        // and its recompute falls back to the whole line if the window does not fit.
        PlanetLengthTyped(length >= 0 && length <= main_->ReadoutColumns ? std::optional<int>(length) : std::nullopt);
    }
    CalcSecPerLine();
}

void TSettingsModel::PlanetaryNoClick()
{
    Display.PlanetYesChecked = false;
    // Has to be stored before the recompute, which then sets the start to 0 and the length to the
    // full line.
    main_->PlanetaryModeYesNo = 0;
    Display.PlanetEditsVisible = false;
    CalcSecPerLine();
}

void TSettingsModel::LightFrameClick()
{
    main_->DarkOrLight = 1;
    Display.DarkRadioYellow = false;
    Display.DarkRadioRed = false;
}

void TSettingsModel::DarkFrameClick()
{
    main_->DarkOrLight = 0;
    Display.DarkRadioYellow = true;
    const int type = CameraType();
    // Types 6 and 8 get red on top of yellow and a hint to close off the light by the filter.
    // HelpPopup may be unset, and then the colour alone tells.
    Display.DarkRadioRed = type == 6 || type == 8;
    if (Display.DarkRadioRed && HelpPopup)
        HelpPopup(" For the ST237 / ST255/ST5 use the \"Filter\" menu \n and choose an opaque filter (or vane position) \n  to take a dark frame ");
}

void TSettingsModel::EnableBreakClick()
{
    if (Activating)
        return;
    // Two fields carry the three choices: enabled writes 1 to EnableBreak and leaves UseEscBreak
    // alone, disabled writes 0 and 0, and the Esc choice writes 0 and 1.
    main_->EnableBreak = 1;
    Display.BreakChecked = 0;
    Display.Label47 = "enabled";
    Display.DisableRadioYellow = false;
}

void TSettingsModel::DisableBreakClick()
{
    // The test of StartupTicks, which EnableBreakClick does not have, also keeps the message box
    // below from opening during that phase.
    if (Activating || StartupTicks != 0)
        return;
    main_->EnableBreak = 0;
    main_->UseEscBreak = 0;
    Display.BreakChecked = 1;
    Display.DisableRadioYellow = true;
    Display.Label47 = "disabled";
    core::ShowMessage(" An Image can not be stopped, even if it takes very much time .\n  This option should be used only for Fast Scan and Speckle Mode or if a very precise timing is required .");
}

void TSettingsModel::OnlyEscBreakClick()
{
    if (Activating || StartupTicks != 0)
        return;
    main_->EnableBreak = 0;
    main_->UseEscBreak = 1;
    Display.BreakChecked = 2;
    Display.DisableRadioYellow = false;
    Display.Label47 = "only Esc Key";
    core::ShowMessage(" An Image can only be stopped by pressing the \"Esc\" key on the keyboard \n  This option should be used only for Fast Scan and Speckle Mode or if a very precise timing is required .\n  make some tests with images with a few lines, to see if the \"Esc\" key works for that ");
}

// ---- script setters --------------------------------------------------------------

namespace {

// Whether the settings key `name` takes `value`: finite, inside the key's
// range (a key that refuses 0 refuses it), and, for a whole-number member,
// inside its type once truncated.
bool KeyTakes(const char* name, long double value)
{
    const TSettingKey* key = FindSettingKey(name);
    if (key == nullptr || !std::isfinite(value) || value < key->minimum || value > key->maximum ||
        ((key->flags & kZeroRefused) && value == 0))
        return false;
    // The key holds a pointer to its member, and the visit yields that member's type, so the
    // limits come from the field itself. An 8-bit unsigned field takes 255.9, as it truncates to
    // 255, and refuses 256. Text and bool members take no number here.
    return std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(std::declval<TSettingValues>().*member)>;
            if constexpr (std::is_floating_point_v<T>)
                return std::fabs(value) <= std::numeric_limits<T>::max();
            else if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>)
                return std::trunc(value) >= std::numeric_limits<T>::min() &&
                       std::trunc(value) <= std::numeric_limits<T>::max();
            else
                return false;
        },
        key->member);
}

// A real setting held as a double: a value beyond the double's range is no
// value it can hold (nothing is stored), so no infinity reaches the settings
// or the header.
bool FitsDouble(long double value)
{
    return std::isfinite(value) && std::fabs(value) <= std::numeric_limits<double>::max();
}

} // namespace

bool TSettingsModel::SetFocalLengthAndCalcSecPerLine(long double mm)
{
    if (!FitsDouble(mm))
        return false;
    // The same guard as in FocalLengthMmTyped, because Display.Edit15 is filled here too.
    FocalFromMm = 1;
    if (!FocalFromInch) {
        main_->FocalLength = static_cast<double>(mm);
        Display.Edit15 = core::FormatFixed(mm * kInchPerMm, 8, 6);
        CalcSecPerLine();
    }
    FocalFromMm = 0;
    return true;
}

// Tells what line time a change would lead to without making it. With a fixed line time there is
// nothing to foresee, and the result is empty.
std::optional<long double> TSettingsModel::LineTimeAfter(const std::function<void(TSettingsModel&)>& change)
{
    if (main_->SelectedSecPerLineFixed != 0)
        return std::nullopt;
    // The trial is a copy of this model (its radios, flags and displays)
    // working on copies of the settings and of the header.
    TSetting settings(*main_);
    // A recompute writes declination, line time and notes into the header, so the trial needs a
    // header of its own, if there is one at all.
    std::optional<TFileInfo> header;
    if (header_)
        header.emplace(*header_);
    TSettingsModel trial(*this);
    // The copied model still points at the live settings and header; both pointers must be turned
    // to the copies before the change runs.
    trial.main_ = &settings;
    trial.header_ = header ? &*header : nullptr;
    change(trial);
    return settings.SecPerLine;
}

long double TSettingsModel::LinesForTime(long double seconds) const
{
    // Whole lines that fit into the time, 810 for 100 s at 0.1234 s per line; nothing is stored.
    return std::floor(seconds / main_->SecPerLine);
}

bool TSettingsModel::SetDeclinationAndCalcSecPerLine(long double degrees)
{
    if (!FitsDouble(degrees))
        return false;
    main_->Declination = static_cast<double>(degrees);
    CalcSecPerLine();
    return true;
}

bool TSettingsModel::SetSideralRate(long double rate)
{
    if (!FitsDouble(rate))
        return false;
    main_->SideralRate = static_cast<double>(rate);
    CalcSecPerLine();
    Display.Edit12Yellow = main_->SideralRate != 1;
    return true;
}

bool TSettingsModel::SetSecPerLine(long double seconds)
{
    const bool taken = KeyTakes("SecPerLine", seconds);
    // The line-time edit shows what it was given, as if typed.
    Display.Edit1 = core::FormatPlain(seconds);
    // A refused value goes on as no entry, which leaves settings and header alone. An accepted one
    // lasts until the next CalcSecPerLine unless the line time is fixed.
    SecPerLineTyped(taken ? std::optional<double>(static_cast<double>(seconds)) : std::nullopt);
    return taken;
}

bool TSettingsModel::SetNumberOfLines(long double lines)
{
    if (!std::isfinite(lines))
        return false;
    if (TimeBusy)
        return true;
    TimeWholeImage = static_cast<long double>(main_->NumberOfLinesToRead) * main_->SecPerLine;
    // Fractions, negative numbers and counts that are too large are settled by LineCountOf, so 0
    // or the maximum may be stored instead of the number given.
    if (const auto count = LineCountOf(lines))
        main_->NumberOfLinesToRead = static_cast<decltype(main_->NumberOfLinesToRead)>(*count);
    LinesBusy = 1;
    CalcSecPerLine();
    LinesBusy = 0;
    return true;
}

bool TSettingsModel::SetTimeWholeImage(long double seconds)
{
    if (std::isnan(seconds))
        return false;
    if (LinesBusy)
        return true;
    TimeWholeImage = seconds;
    if (std::fabs(main_->SecPerLine) < 1e-15)
        main_->SecPerLine = 1e-16;
    const long double q = TimeWholeImage / main_->SecPerLine;
    const long double n = main_->NumberOfLinesToRead;
    // The same margin of one line as in TimeTyped, so script and window agree on the count for a
    // given time.
    if (q > n + 1 || q < n - 1) {
        if (const auto count = LineCountOf(q))
            main_->NumberOfLinesToRead = static_cast<decltype(main_->NumberOfLinesToRead)>(*count);
    }
    TimeBusy = 1;
    CalcSecPerLine();
    TimeBusy = 0;
    return true;
}

bool TSettingsModel::SetVerticalBinningHeight(long double rows)
{
    // Cleared at the start so that SetKey does not report the reason of an earlier refusal.
    Refusal.clear();
    if (VerticalBinningGuard)
        return true;
    if (!KeyTakes("VerticalBinning", rows))
        return false;
    const std::string before = Radios.Edit5;
    // Set before the mode is chosen, because SetVerticalBinning takes the height from this text.
    Radios.Edit5 = core::FormatInt(static_cast<std::int64_t>(std::trunc(rows)));
    // The height is the vertical binning's: outside the vertical modes the
    // vertical binning is chosen with it, as its radio takes the height
    // edit; a height the recompute would set back to 1 is never "taken".
    if (!VerticalMode(main_->ReadOutMode)) {
        SetVerticalBinning();
        if (!VerticalMode(main_->ReadOutMode)) {
            // The readout mode did not become a vertical one, so the old height text comes back
            // and the caller learns why.
            Radios.Edit5 = before;
            Refusal = "vertical binning is not offered with the binning or CCD in use";
            return false;
        }
        return main_->VerticalBinning == static_cast<int>(std::trunc(rows));
    }
    // A vertical mode is already in use, so the height can be stored directly and the recompute
    // keeps it.
    main_->VerticalBinning = static_cast<std::uint8_t>(std::trunc(rows));
    CalcSecPerLine();
    ShowBinningCaptions();
    return true;
}

bool TSettingsModel::SetPlanetaryModePixelStart(long double start)
{
    Refusal.clear();
    if (!KeyTakes("PlanetaryModePixelStart", start))
        return false;
    const TSetting& s = *main_;
    // While planetary mode is off a line is read whole and every recompute
    // (each start among them) sets its columns so: a value kept now would
    // be gone after the next start.
    if (s.PlanetaryModeYesNo == 0) {
        Refusal = "planetary mode is off (PlanetaryModeYesNo 0), a line is read whole";
        return false;
    }
    const auto column = static_cast<std::int64_t>(std::trunc(start));
    // Columns count from 0, so 999 is the last start on 1000 columns. With 0 columns no readout
    // mode is known yet, and the test is left out.
    if (s.ReadoutColumns > 0 && column >= s.ReadoutColumns) {
        Refusal = "a line of the readout mode has the columns 0 to " + core::FormatInt(s.ReadoutColumns - 1);
        return false;
    }
    // A window that would now pass the line's end is shortened there, so a start given after the
    // length can reduce the length.
    PlanetStartTyped(static_cast<int>(column));
    return true;
}

bool TSettingsModel::SetPlanetaryModePixelLength(long double length)
{
    Refusal.clear();
    if (!KeyTakes("PlanetaryModePixelLength", length))
        return false;
    const TSetting& s = *main_;
    if (s.PlanetaryModeYesNo == 0) {
        Refusal = "planetary mode is off (PlanetaryModeYesNo 0), a line is read whole";
        return false;
    }
    const auto columns = static_cast<std::int64_t>(std::trunc(length));
    // PlanetLengthTyped moves the start when the window no longer fits, but it cannot mend a
    // length greater than the line, so that is refused here.
    if (columns < 1 || (s.ReadoutColumns > 0 && columns > s.ReadoutColumns)) {
        Refusal = "a line of the readout mode has 1 to " + core::FormatInt(s.ReadoutColumns) + " columns";
        return false;
    }
    PlanetLengthTyped(static_cast<int>(columns));
    return true;
}

namespace {

// The keys with a setter of their own, handed the value the key's rules
// read from the text.
struct KeySetter {
    const char* key;
    // The model is a parameter because SetKey calls the same row twice, first for the trial copy
    // and then for the live model.
    bool (*set)(TSettingsModel& m, const TSettingValues& v);
};
// A key listed here goes through its setter and its side effects; one that is not listed is stored
// from its text by SetKey. The two store switches report success whatever they are given.
const KeySetter kKeySetters[] = {
    {"FocalLength", [](TSettingsModel& m, const TSettingValues& v) { return m.SetFocalLengthAndCalcSecPerLine(v.FocalLength); }},
    {"Declination", [](TSettingsModel& m, const TSettingValues& v) { return m.SetDeclinationAndCalcSecPerLine(v.Declination); }},
    {"SideralRate", [](TSettingsModel& m, const TSettingValues& v) { return m.SetSideralRate(v.SideralRate); }},
    {"SecPerLine", [](TSettingsModel& m, const TSettingValues& v) { return m.SetSecPerLine(v.SecPerLine); }},
    {"NumberOfLinesToRead", [](TSettingsModel& m, const TSettingValues& v) { return m.SetNumberOfLines(v.NumberOfLinesToRead); }},
    {"VerticalBinning", [](TSettingsModel& m, const TSettingValues& v) { return m.SetVerticalBinningHeight(v.VerticalBinning); }},
    {"PlanetaryModePixelStart", [](TSettingsModel& m, const TSettingValues& v) { return m.SetPlanetaryModePixelStart(v.PlanetaryModePixelStart); }},
    {"PlanetaryModePixelLength", [](TSettingsModel& m, const TSettingValues& v) { return m.SetPlanetaryModePixelLength(v.PlanetaryModePixelLength); }},
    {"StoreFirstLines", [](TSettingsModel& m, const TSettingValues& v) { m.SetStoreFirstLines(v.StoreFirstLines != 0); return true; }},
    {"ReadLastLines", [](TSettingsModel& m, const TSettingValues& v) { m.SetStoreLastLines(v.ReadLastLines != 0); return true; }},
    {"ExposureTimePerSubArray", [](TSettingsModel& m, const TSettingValues& v) { return m.SetExpTimeSubArray(v.ExposureTimePerSubArray); }},
    {"HeightSubArray", [](TSettingsModel& m, const TSettingValues& v) { return m.SetHeightSubArray(v.HeightSubArray); }},
    {"ReadOutTimeSpeckle", [](TSettingsModel& m, const TSettingValues& v) { return m.SetExpTimeLineSpeckle(v.ReadOutTimeSpeckle); }},
    {"NumberOfLinesSpeckle", [](TSettingsModel& m, const TSettingValues& v) { return m.SetNumberLinesSpeckle(v.NumberOfLinesSpeckle); }},
};

// Keys without a setter of their own that the recompute reads: a change
// recomputes the line time and what follows it.
constexpr const char* kRecomputeInputs[] = {
    "SiderealArcsecPerSecond", "ReadOutMode", "ImagingOrTrackingCCD", "SelectedSecPerLineFixed",
    "PlanetaryModeYesNo", "RA_From", "RA_Stare", "RightAscensionBegin", "RATime", "RADate", "RAMinAheadUT",
};

} // namespace

// Returns an empty text when the value was taken, otherwise a sentence saying why not. A refusal
// by the checks or by the trial comes before the live settings are touched.
std::string TSettingsModel::SetKey(const std::string& name, const std::string& text)
{
    Refusal.clear();
    // The name may come in any case; from here on the table's own spelling is used, in the
    // messages too.
    const TSettingKey* key = FindSettingKeyAnyCase(name);
    if (key == nullptr)
        return "there is no setting " + name;
    if (key->flags & kFromCamera)
        return std::string(key->key) + " describes the linked camera and follows it, it stays as it was";
    TSetting& s = *main_;
    const std::string range = SettingRangeText(*key);
    const std::string cannot = std::string(key->key) + " cannot take the value " + text +
                               (range.empty() ? std::string() : " (" + range + ")");
    if (!s.KeyTakes(key->key, text))
        return cannot;
    const KeySetter* setter = nullptr;
    for (const KeySetter& row : kKeySetters)
        if (core::SameTextAscii(row.key, key->key))
            setter = &row;
    // A key with its own setter counts as changing the line time, even where the setter just
    // redoes a height. The trial is then superfluous but does no harm.
    bool recomputes = setter != nullptr;
    for (const char* input : kRecomputeInputs)
        recomputes = recomputes || core::SameTextAscii(input, key->key);
    // Applies the value to `m` by the key's one road; false when refused.
    auto apply = [&](TSettingsModel& m) {
        if (setter != nullptr) {
            // The text is read into a copy of the values and the setter does the storing, so it
            // can still compare with the old value or refuse the new one.
            TSettingValues read = m.Settings();
            ReadSettingValue(*key, text, read);
            return setter->set(m, read);
        }
        if (m.Settings().SetKeyText(key->key, text) != 1)
            return false;
        if (recomputes)
            m.CalcSecPerLine();
        return true;
    };
    // SecPerLine itself is left out because its setter already tests the range of the line time
    // directly.
    if (recomputes && !core::SameTextAscii(key->key, "SecPerLine")) {
        const auto lineTime = LineTimeAfter([&](TSettingsModel& trial) { apply(trial); });
        // Catches values that are allowed by themselves but give an unusable line time, such as a
        // declination close to 90 degrees, where the cosine nears 0.
        if (lineTime && !KeyTakes("SecPerLine", *lineTime))
            return std::string(key->key) + " " + text + " would set SecPerLine to " + core::FormatGeneral(*lineTime) +
                   ", outside its range (" + SettingRangeText(*FindSettingKey("SecPerLine")) + "), it stays as it was";
    }
    // A reason left by the setter says more than the general range text, so it is preferred when
    // there is one.
    if (!apply(*this))
        return Refusal.empty() ? cannot : std::string(key->key) + " cannot take the value " + text + ": " + Refusal;
    return "";
}

void TSettingsModel::SetStoreFirstLines(bool store)
{
    main_->StoreFirstLines = store ? 1 : 0;
    ShowImageHeight();
}

void TSettingsModel::SetStoreLastLines(bool store)
{
    main_->ReadLastLines = store ? 1 : 0;
    ShowImageHeight();
}

void TSettingsModel::SetStoreRampPartTDI(bool store)
{
    main_->StoreRampPartialTDI = store ? 1 : 0;
    ShowPartialTDIHeight();
}

bool TSettingsModel::SetExpTimeSubArray(long double seconds)
{
    if (!KeyTakes("ExposureTimePerSubArray", seconds))
        return false;
    main_->ExposureTimePerSubArray = seconds;
    ShowSpeckleTimes();
    return true;
}

bool TSettingsModel::SetHeightSubArray(long double rows)
{
    if (!KeyTakes("HeightSubArray", rows))
        return false;
    // Values that pass the key's range can still truncate to 0, such as 0.5, and ShowSpeckleTimes
    // would turn that into 1. They are refused, so the caller does not get a height other than the
    // one asked for.
    if (rows < 1) {
        const auto most = static_cast<std::int64_t>(FindSettingKey("HeightSubArray")->maximum);
        Refusal = "a sub-array has 1 to " + core::FormatInt(most) + " rows";
        return false;
    }
    main_->HeightSubArray = static_cast<std::int32_t>(std::trunc(rows));
    ShowSpeckleTimes();
    return true;
}

bool TSettingsModel::SetExpTimeLineSpeckle(long double seconds)
{
    if (!KeyTakes("ReadOutTimeSpeckle", seconds))
        return false;
    main_->ReadOutTimeSpeckle = seconds;
    ShowSpeckleTimes();
    return true;
}

bool TSettingsModel::SetNumberLinesSpeckle(long double lines)
{
    if (!KeyTakes("NumberOfLinesSpeckle", lines))
        return false;
    // Fractions are cut off, so 100.7 lines are stored as 100.
    main_->NumberOfLinesSpeckle = static_cast<std::int32_t>(std::trunc(lines));
    ShowSpeckleTimes();
    return true;
}
