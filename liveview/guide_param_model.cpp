/*
 * Computes the 2x2 matrix that turns seconds of slew in RA and Dec into micrometres of movement in
 * the image, along with its inverse, and corrects a calibrated matrix for changed conditions.
 * Three matrices are kept apart: Calculate fills A, B, D, E from the optics, the Adjust methods
 * rework CalA to CalE in place, and UseMatrix accepts one set as the guiding matrix. Settings come
 * in through LoadFromSetting and go out through StoreToSetting, which passes on a matrix only
 * after UseMatrix has accepted one. The text methods print the calculated values, so they need
 * Calculate to have run first.
 */
#include "liveview/guide_param_model.h"
#include "core/whole_file.h"

#include <cmath>
#include <filesystem>

#include "core/number_format.h"
#include "core/settings.h"

namespace {

constexpr long double kPi = 3.14159265358979323846264338327950288L;

long double Radians(long double degrees)
{
    return degrees * kPi / 180;
}

std::string F1(long double value)
{
    return core::FormatFixed(value, 3, 1);
}

// det with the form's rule for 0, and the inverse.
bool Invert(long double a, long double b, long double d, long double e, long double& det, long double& ai,
            long double& bi, long double& di, long double& ei)
{
    det = a * e - b * d;
    // An exactly zero determinant is nudged to 0.001 so the divisions below still give numbers to
    // display; the false result tells the caller they are no true inverse. A NaN determinant does
    // not compare equal to 0 and counts as regular here, which is why UseMatrix also tests for
    // finiteness.
    const bool singular = det == 0;
    if (singular)
        det += 0.001L;
    ai = e / det;
    bi = -b / det;
    di = -d / det;
    ei = a / det;
    return !singular;
}

// The two orientation tables: (left, top) -> angle, mirror; and angle,
// mirror -> top, bottom, left, right.
struct Orientation {
    int angle;
    int mirror;
    const char* top;
    const char* bottom;
    const char* left;
    const char* right;
};

// A mirrored row is the plain row of the same angle with North and South exchanged. Each pair of
// left and top occurs once, so those two directions alone fix both angle and mirror.
constexpr Orientation kOrientations[] = {
    {0, 0, "North", "South", "East", "West"},   {90, 0, "East", "West", "South", "North"},
    {180, 0, "South", "North", "West", "East"}, {270, 0, "West", "East", "North", "South"},
    {0, 1, "South", "North", "East", "West"},   {90, 1, "East", "West", "North", "South"},
    {180, 1, "North", "South", "West", "East"}, {270, 1, "West", "East", "South", "North"},
};

} // namespace

std::string GuideParamFixed(long double value, int precision, int digits)
{
    // A value that rounds to zero is written without a sign.
    std::string text = core::FormatFixed(value, precision, digits);
    // Text holding only signs, zeros and points loses its leading minus: "-0.000" becomes "0.000",
    // while "-0.010" contains a 1 and keeps it.
    if (text.find_first_not_of("-0.") == std::string::npos && text[0] == '-')
        text.erase(0, 1);
    return text;
}

std::string GuideParamF(long double value)
{
    return GuideParamFixed(value, 6, 3);
}

void TGuideParamModel::LoadFromSetting(const TSetting& settings)
{
    FocalLength = settings.FocalLength;
    Declination = settings.Declination;
    PixelSize = settings.PixelWidthMicrons;
    SlewSpeed = settings.SlewSpeedGuiding;
    Mirror = settings.mirrorNorthSouth;
    Angle = settings.Rota;
}

void TGuideParamModel::SetCalibrationParameters(const TGParam& matrix)
{
    matrix.GetMatrix(CalA, CalB, CalD, CalE);
}

// The matrix in the settings is replaced only when UseMode is nonzero, which UseMatrix sets on
// success; otherwise GParam keeps its former value while the six optical values are still written.
void TGuideParamModel::StoreToSetting(TSetting& settings) const
{
    settings.FocalLength = static_cast<double>(FocalLength);
    settings.Declination = static_cast<double>(Declination);
    settings.PixelWidthMicrons = static_cast<double>(PixelSize);
    settings.SlewSpeedGuiding = static_cast<double>(SlewSpeed);
    settings.mirrorNorthSouth = Mirror;
    settings.Rota = static_cast<double>(Angle);
    if (UseMode != 0)
        settings.GParam = GuideParam;
}

std::string TGuideParamModel::Calculate()
{
    const double f = static_cast<double>(FocalLength);
    // Arcseconds in one radian, about 206265. The factor 1000 below brings the focal length from
    // millimetres to the micrometres of the pixel size: 9 um at 1000 mm gives atan(0.000009),
    // about 1.86 arcsec per pixel.
    const long double toArcsec = 360 / (2 * kPi) * 3600;
    ArcsecPerPixel = std::atan(static_cast<double>(PixelSize) / (f * 1000)) * toArcsec;
    ArcsecPerUm = std::atan(1 / (f * 1000)) * toArcsec;
    SecPerPixel = ArcsecPerPixel / kSiderealRate;
    SecPerUm = ArcsecPerUm / kSiderealRate;
    UmPerSec = 1 / SecPerUm;
    Vdec = UmPerSec * SlewSpeed;
    // Movement in RA shrinks with the cosine of the declination, movement in Dec does not. At 60
    // degrees the cosine is 0.5, so the seconds per pixel double and Vra comes out at half of
    // Vdec.
    const long double cosDec = std::cos(static_cast<double>(Radians(Declination)));
    SecPerPixelAtDec = SecPerPixel / cosDec;
    SecPerUmAtDec = SecPerUm / cosDec;
    UmPerSecAtDec = 1 / SecPerUmAtDec;
    Vra = UmPerSecAtDec * SlewSpeed;

    const long double c = std::cos(Radians(Angle));
    const long double s = std::sin(Radians(Angle));
    // A and D are the x and y movement for one second in RA, B and E those for one second in Dec.
    // At angle 0 without mirror that leaves A = Vra and E = Vdec; mirroring reverses only the Dec
    // pair.
    A = c * Vra;
    D = s * Vra;
    if (Mirror) {
        B = s * Vdec;
        E = -c * Vdec;
    } else {
        B = -s * Vdec;
        E = c * Vdec;
    }
    // A slew speed of 0 makes all four elements 0: the determinant becomes 0.001, the inverse is
    // all zeros and the singular text is returned, with the other results still filled in.
    const bool regular = Invert(A, B, D, E, Det, Ai, Bi, Di, Ei);
    return regular ? "" : kSingularText;
}

// The candidate is inverted into locals first, so a refused matrix leaves the previous guiding
// matrix, its inverse and UseMode untouched. An empty string means success.
std::string TGuideParamModel::UseMatrix(int mode, Real a, Real b, Real d, Real e)
{
    Real det, ai, bi, di, ei;
    if (!Invert(a, b, d, e, det, ai, bi, di, ei) || !std::isfinite(det))
        return std::string(kSingularText) + "\nThis matrix is not used for guiding; the guiding parameters stay as they were.";
    UseMode = mode;
    GA = a;
    GB = b;
    GD = d;
    GE = e;
    GDet = det;
    GAi = ai;
    GBi = bi;
    GDi = di;
    GEi = ei;
    GuideParam.SetMatrix(a, b, d, e);
    return "";
}

std::string TGuideParamModel::AdjustByRatio(Real oldValue, Real newValue)
{
    if (oldValue == 0 || !std::isfinite(oldValue) || !std::isfinite(newValue))
        return "The old value is 0: no ratio to adjust by. The parameters are unchanged.";
    // Every element scales alike, since image movement is proportional to focal length and to slew
    // speed: going from 1000 to 2000 doubles all four.
    const Real k = newValue / oldValue;
    CalA *= k;
    CalB *= k;
    CalD *= k;
    CalE *= k;
    return "";
}

std::string TGuideParamModel::AdjustByDeclination(Real oldDeg, Real newDeg)
{
    const double oldCos = std::cos(static_cast<double>(Radians(oldDeg)));
    // cos(90 deg) in floating point is about 6e-17, not 0: a pole is refused
    // by its angle.
    if (std::fabs(oldDeg) >= 90 || oldCos == 0 || !std::isfinite(newDeg))
        return "The old declination is at a pole: no ratio to adjust by. The parameters are unchanged.";
    // Only the RA pair depends on declination, so B and E stay. From 0 to 60 degrees k is 0.5 and
    // CalA and CalD are halved.
    const Real k = std::cos(static_cast<double>(Radians(newDeg))) / oldCos;
    CalA *= k;
    CalD *= k;
    return "";
}

void TGuideParamModel::AdjustByOrientation(Real oldDeg, Real newDeg)
{
    const Real delta = Radians(newDeg - oldDeg);
    const Real c = std::cos(delta), s = std::sin(delta);
    // Rotates both columns by the angle difference. All four results are formed from the old
    // elements before any is overwritten. From 0 to 90 degrees the new CalA is the old -CalD and
    // the new CalD the old CalA, matching what Calculate yields for the larger angle.
    const Real a = c * CalA - s * CalD;
    const Real b = c * CalB - s * CalE;
    const Real d = s * CalA + c * CalD;
    const Real e = s * CalB + c * CalE;
    CalA = a;
    CalB = b;
    CalD = d;
    CalE = e;
}

void TGuideParamModel::AdjustMirror()
{
    // Flips the Dec pair, the same sign change Calculate makes for a mirrored image; a second call
    // restores the matrix.
    CalB = -CalB;
    CalE = -CalE;
}

std::string TGuideParamModel::Opposite(const std::string& direction)
{
    if (direction == "North")
        return "South";
    if (direction == "South")
        return "North";
    if (direction == "East")
        return "West";
    if (direction == "West")
        return "East";
    return direction;
}

// Two equal directions also share an axis; text that is none of the four directions shares one
// with nothing.
bool TGuideParamModel::SameAxis(const std::string& a, const std::string& b)
{
    auto ns = [](const std::string& d) { return d == "North" || d == "South"; };
    auto ew = [](const std::string& d) { return d == "East" || d == "West"; };
    return (ns(a) && ns(b)) || (ew(a) && ew(b));
}

bool TGuideParamModel::OrientationFromBoxes(const std::string& left, const std::string& top, Real& angle,
                                            std::int32_t& mirror)
{
    // Left and top on the same axis, such as North and South, match no row; the result is then
    // false and angle and mirror keep their values.
    for (const Orientation& o : kOrientations)
        if (left == o.left && top == o.top) {
            angle = o.angle;
            mirror = o.mirror;
            return true;
        }
    return false;
}

bool TGuideParamModel::BoxesFromAngle(Real angle, std::int32_t mirror, std::string& top, std::string& bottom,
                                      std::string& left, std::string& right)
{
    // 360 is looked up as 0. The comparison is exact, so an angle such as 45 finds no row and the
    // four texts stay as they were.
    const Real a = angle == 360 ? 0 : angle;
    for (const Orientation& o : kOrientations)
        if (a == o.angle && (mirror != 0) == (o.mirror != 0)) {
            top = o.top;
            bottom = o.bottom;
            left = o.left;
            right = o.right;
            return true;
        }
    return false;
}

std::vector<std::string> TGuideParamModel::ExampleLines() const
{
    const auto F = GuideParamF;
    return {
        "XX = difference in um in x direction (in  the image) ",
        "YY = difference in um in y direction (in  the image)(Top=0) ",
        "slew in RA,sec  = XX*Ai + YY * Bi ",
        "slew in Dec,sec = XX*Di + YY * Ei  ",
        " ",
        "assume 9 um difference in x direction in the image: ",
        "slew in RA,sec  " + F(-(9 * Ai + 0 * Bi)),
        "slew in Dec,sec " + F(-(9 * Di + 0 * Ei)),
        " ",
        "assume 9 um difference in y direction in the image: ",
        "slew in RA,sec  " + F(-(0 * Ai + 9 * Bi)),
        "slew in Dec,sec " + F(-(0 * Di + 9 * Ei)),
        " ",
        " ",
        "assume slew 1 sec in RA  ",
        " Reaction in um in the image in x direction: " + F(A),
        " Reaction in um in the image in y direction: " + F(D),
        " ",
        "assume slew 1 sec in Dec  ",
        " Reaction in um in the image in x direction: " + F(B),
        " Reaction in um in the image in y direction: " + F(E),
        " ",
    };
}

std::vector<std::string> TGuideParamModel::ParameterLines() const
{
    const auto F = GuideParamF;
    return {
        "Paramter calculated: ",
        "A " + F(A) + " B " + F(B),
        "D " + F(D) + " E " + F(E),
        "Inverse Paramter calculated: ",
        "Ai " + F(Ai) + " Bi " + F(Bi),
        "Di " + F(Di) + " Ei " + F(Ei),
        " ",
        " focal length: " + F(FocalLength),
        " Declination: " + F(Declination),
        " SlewSpeed: " + F(SlewSpeed),
        " Orientation_Angle_Deg: " + F(Angle),
        Mirror ? " Mirror image, swap North - South, rotate after that " : " No mirror image ",
        " ",
        "Sec per line at sidereal rate: " + F(SecPerPixelAtDec),
        " um per sec at sidereal rate at Dec 0.0 : " + F(UmPerSec),
        " um per sec at sidereal rate at Dec " + F1(Declination) + "  :" + F(UmPerSecAtDec),
        " um per sec at slew speed " + F1(SlewSpeed) + " at Dec " + F1(Declination) + "  :" + F(Vra),
        " ",
        " ",
    };
}

bool TGuideParamModel::WriteLines(const std::string& path, const std::vector<std::string>& lines)
{
    std::error_code error;
    // The error code overload reports a failure without throwing. The code is not examined; the
    // caller learns the outcome from the result of the write itself.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return core::WriteFileWhole(path, text, ".tmp");
}
