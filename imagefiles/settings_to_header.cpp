/*
 * Turns the settings of an image into header keys through TFileInfo's setters. The image kind
 * steers much of it: separate switches pick the exposure, the line time or note, and the height,
 * while the ramps follow from line counts and flags. The exposure is worked out first, in seconds
 * and in whole hundredths, and the hundredths are used again further down. The sky position comes
 * last and depends on RA_From and, for one of its values, on the kind.
 */
#include "imagefiles/settings_to_header.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "core/settings.h"
#include "imagefiles/file_info.h"

namespace {

struct KindText {
    int kind;
    const char* text;
};
// Kinds missing here, such as 8 and 9, get OtherKindText.
constexpr std::array<KindText, 9> KindTexts = {{
    {1, "ZivorOrod"},
    {2, "DarkLine"},
    {3, "FlatLine"},
    {4, "Standard"},
    {5, "SubArray"},
    {6, "Speckle"},
    {7, "FastScan"},
    {10, "Part_TDI"},
    {11, "SubFrame"},
}};
const char* const OtherKindText = "AnImage";

// Marks an image kind the header has no rule for.
constexpr long double UnknownKindSeconds = 9.99999L;
constexpr long double MillimetresToInches = 0.0393700787401574825L;

// Cuts toward zero and does not round: 1.239 s times 100 is 123.9 and gives 123.
int Trunc(long double value) { return static_cast<int>(std::trunc(value)); }

const char* KindImgText(int kind) {
    for (const auto& entry : KindTexts)
        if (entry.kind == kind) return entry.text;
    return OtherKindText;
}

} // namespace

int CopyToFileInfo(const TSetting& s, TFileInfo& f) {
    if (s.IsValid() == 0 || !f.IsValid()) return 0;

    const int kind = s.KindOfImage;
    const long double R = s.BinnedCCDRows;
    const long double X = s.BinnedDumpExtra;
    const long double F = s.NumberOfLines_AreRead_FirstLines;
    const long double S = s.SecPerLine;

    // Exposure, by kind of image.
    f.SetExposureSeconds(0);
    // A kind without a case below keeps this pair; the 9 is set on its own and not derived from
    // the seconds.
    int exposure = 9;
    long double seconds = UnknownKindSeconds;
    switch (kind) {
    case 1: {  // drift scan: the lines one point of sky spends on the chip
        // With R = 500 and X = 20, F = 600 counts the full 500 lines and F = 300 counts 280, which
        // at 0.5 s a line is 140 s and exposure 14000. F = 10 would give -10 lines, so the next
        // step stops at zero.
        const long double lines = F >= R + X ? R : F - X;
        seconds = std::max(lines * S, 0.0L);
        exposure = Trunc(seconds * 100);
        break;
    }
    case 2:
    case 3:
        seconds = s.ReadoutRows * S;
        exposure = Trunc(seconds * 100);
        break;
    case 4:
        seconds = s.ExposureTimeStandardImage_Is;
        exposure = Trunc(seconds * 100);
        break;
    case 5:
    case 6:
        // A hair above 100, so 0.03 s gives 3 and not 2.
        seconds = s.ExposureTimePerSubArray;
        exposure = Trunc(seconds * 100.00001L);
        break;
    case 7:
        seconds = s.ReadOutTimeSpeckle;
        exposure = Trunc(seconds * 100.00001L);
        break;
    case 10: {
        const long double lines = F >= R + X ? R : F;
        seconds = lines * S;
        exposure = Trunc(seconds * 100);
        break;
    }
    case 11:
        seconds = std::max(s.ExposureTimePerSubArray, 0.0L);
        exposure = Trunc(seconds * 100);
        break;
    default:
        break;
    }
    f.SetExposureSeconds(seconds);
    f.SetExposure(exposure);

    // Goes out in inches, 1000 mm becoming about 39.37; TCxx also reckons its focal length in
    // inches, multiplying it by 25.4.
    f.SetFocalLength(static_cast<double>(s.FocalLength * MillimetresToInches));
    f.SetAperture(s.Aperture);

    // Line time, by kind of image.
    switch (kind) {
    case 1:
    case 2:
    case 3:
    case 10:
        f.SetSecondsPerLine(s.SecPerLine);
        break;
    case 4:
    case 5:
        // No line time is set for these kinds, so an earlier one in the header is not replaced
        // here.
        f.SetNote(s.ANote);
        break;
    case 6:
    case 7:
        f.SetSecondsPerLine(static_cast<double>(s.ReadOutTimeSpeckle));
        break;
    case 11:
        f.SetSecondsPerLine(0);
        break;
    default:
        f.SetSecondsPerLine(static_cast<double>(UnknownKindSeconds));
        break;
    }

    f.SetKindImg(KindImgText(kind));
    f.SetCCDHeight(s.BinnedCCDRows);

    const int r = s.BinnedCCDRows, x = s.BinnedDumpExtra;
    const int firstLines = s.NumberOfLines_AreRead_FirstLines, read = s.NumberOfLines_AreRead;
    // The start ramp is held to r + x: with 520 there, 600 first lines give 520 and 300 give 300.
    if (s.StoreFirstLines != 0)
        f.SetRampStart(firstLines > r + x ? r + x : firstLines);
    else
        f.SetRampStart(0);

    // The end ramp by its rules in order, a later one overriding an earlier
    // one; the second gives A + R - X as the settings have always written it.
    if (s.ReadLastLines != 0 && firstLines < read) f.SetRampEnd(read - firstLines);
    if (s.ReadLastLines != 0 && firstLines < r + x) {
        f.SetRampEnd(read + r - x);
        if (f.GetRampEnd() < 0) f.SetRampEnd(0);
    }
    // These resets must stay last. The second rule does not compare the first lines with the lines
    // read, so this one clears what it may have set; the next clears a ramp the header already
    // held when no last lines are read.
    if (firstLines >= read) f.SetRampEnd(0);
    if (s.ReadLastLines == 0) f.SetRampEnd(0);

    switch (kind) {
    case 1:
    case 10:
    case 11:
        f.SetHeight(s.NrOfLinesStored);
        break;
    case 2:
    case 3:
        f.SetHeight(1);
        break;
    case 4:
        f.SetHeight(s.NumberOfLines_AreRead_Standard);
        break;
    case 5:
        f.SetHeight(s.NumberOfLines_AreRead_SubArray);
        break;
    case 6:
    case 7:
        f.SetHeight(s.NumberOfLinesReadSpeckle);
        break;
    default:
        break;  // the header keeps the height it had
    }

    f.SetWidth(s.PlanetaryModePixelLength);
    f.SetTemperature(s.CCDTempIs);
    f.SetEachExposure(exposure);

    f.SetObserver(s.Observer);
    f.SetXPixelSize(s.PixelWidthMicrons * 0.001);
    f.SetYPixelSize(s.PixelHeightMicrons * 0.001);
    f.SetUser4(s.CameraNumber);
    f.SetFilter(s.Filter);
    f.SetReadoutMode(s.ReadOutMode);
    f.SetAnOtherNote(s.ANote);
    f.SetDeclination(s.Declination);

    f.SetTelescope(s.Telescope);
    f.SetObject(s.Object);
    f.SetComment6(s.Comment6);
    f.SetMinutesAheadUT(s.MinutesAheadUT);
    f.SetCROTA1(s.Rota);
    f.SetCROTA2(s.Rota);

    const bool driftScan = kind == 1 || kind == 10;
    // Choice 2 leaves it to the kind: drift scans (1 and 10) take the reference with its time and
    // date, others the stare position. A result other than 1 or 3 sets no right ascension here.
    const int from = s.RA_From == 2 ? (driftScan ? 1 : 3) : s.RA_From;
    if (from == 1)
        f.SetRADecFromReference(s.RightAscensionBegin, s.RATime, s.RADate, 0, 0);
    else if (from == 3)
        f.SetRightAscension(s.RA_Stare);
    return 1;
}
