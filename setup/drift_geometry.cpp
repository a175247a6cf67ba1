#include "setup/drift_geometry.h"

#include <cmath>

#include "core/number_format.h"

void CalcHourAngleAndDec(long double x, long double y, long double px, long double py, long double F,
                         long double dec0, long double h0, long double& hourAngle, long double& declination)
{
    const long double eta = x * px / F;
    const long double xi = y * py / F;
    hourAngle = h0 + std::atan(-xi / (std::cos(dec0) - eta * std::sin(dec0)));
    declination = std::asin((std::sin(dec0) + eta * std::cos(dec0)) / std::sqrt(1 + xi * xi + eta * eta));
}

void CalcDriftTopBottom(long double W, long double H, long double px, long double py, long double F,
                        long double dec0, long double& top, long double& bottom)
{
    long double hn = 0, hc = 0, hs = 0, dec = 0;
    CalcHourAngleAndDec(W / 2, H / 2, px, py, F, dec0, 0, hn, dec);
    CalcHourAngleAndDec(0, H / 2, px, py, F, dec0, 0, hc, dec);
    CalcHourAngleAndDec(-W / 2, H / 2, px, py, F, dec0, 0, hs, dec);
    // A centre drift of (nearly) nothing - no rows, no pixel height - gives
    // no ratio; the callers' presets stand.
    if (!(std::fabs(hc) >= 1e-15L))
        return;
    top = H * std::fabs(std::fabs(hn - hc) / hc);
    bottom = H * std::fabs(std::fabs(hs - hc) / hc);
}

long double SimDegToRad(long double degrees)
{
    return degrees * kSimPi / 180;
}

long double SimRadToDeg(long double radians)
{
    return radians * 180 * (1 / kSimPi);
}

TTrailParams DefaultTrailParams()
{
    TTrailParams p;
    p.Declination = 30 * kSimPi / 180;
    p.XPixelSize = 0.009L;
    p.YPixelSize = 0.009L;
    p.FocalLength = 751;
    p.W = 765;
    p.H = 510;
    p.Scaling = 40;
    p.Orientation = 0;
    p.SideralRate = 1.0L;
    p.HourAngleOrigin = 0;
    return p;
}

namespace {

// Truncation toward zero into an int; a value beyond the range (or NaN)
// is held at the range's end (0), which the parameter check refuses anyway.
int TruncInt(long double value)
{
    if (!(value == value))
        return 0;
    const long double t = std::trunc(value);
    if (t >= 2147483647.0L)
        return 2147483647;
    if (t <= -2147483648.0L)
        return -2147483647 - 1;
    return static_cast<int>(t);
}

bool Usable(long double value)
{
    return std::isfinite(value) && value != 0;
}

} // namespace

std::string CheckTrailParams(const TTrailParams& p)
{
    // The trail divides by the hour angle per row (rows, Y pixel size, focal
    // length) and by the declination per pixel (pixels in a line, X pixel
    // size); a zero there would draw nonsense or nothing at all.
    struct Named {
        long double value;
        const char* name;
    };
    const Named checks[] = {
        {p.H, "Y Pixel number"},     {p.W, "X Pixel number"},  {p.YPixelSize, "Y-Pixel Size"},
        {p.XPixelSize, "X-Pixel Size"}, {p.FocalLength, "Focal Length"},
    };
    for (const auto& c : checks)
        if (!Usable(c.value))
            return std::string(" ") + c.name + " must not be 0 ";
    // A trail has one point per row; no chip has more rows or pixels in a
    // line than a 16-bit count holds.
    if (std::fabs(p.H) > 65535)
        return " Y Pixel number must not be above 65535 ";
    if (std::fabs(p.W) > 65535)
        return " X Pixel number must not be above 65535 ";
    if (!std::isfinite(p.Declination))
        return " Declination must be a number ";
    if (!std::isfinite(p.Orientation))
        return " Orientation Camera must be a number ";
    if (!std::isfinite(p.SideralRate))
        return " Sidereal rate must be a number ";
    if (p.Scaling <= 0)
        return " Scaling must be above 0 ";
    // The divisors themselves (a line of one pixel across, for instance).
    long double a = 0, dec = 0;
    CalcHourAngleAndDec(0, p.H / 2, p.XPixelSize, p.YPixelSize, p.FocalLength, p.Declination, 0, a, dec);
    if (!Usable(2 * a / p.H))
        return " Y Pixel number must not be 0 ";
    CalcHourAngleAndDec(p.W / 2, 0, p.XPixelSize, p.YPixelSize, p.FocalLength, p.Declination, 0, a, dec);
    if (!Usable(2 * (dec - p.Declination) / p.W))
        return " X Pixel number must not be 0 ";
    return "";
}

std::vector<TTrailSpec> TrailSpecs(long double W)
{
    return {
        {"south", TruncInt(W), 2, 255, 0, 0},
        {"3/4", TruncInt(W * 3 * 0.25L), 1, 128, 0, 128},
        {"middle", TruncInt(W * 0.5L), 0, 0, 0, 255},
        {"1/4", TruncInt(W * 0.25L), -1, 0, 128, 0},
        {"north", 0, -2, 128, 128, 0},
    };
}

TTrail ComputeTrail(const TTrailParams& p, int column, int offset)
{
    TTrail t;
    const long double W = p.W, H = p.H;
    t.Xc = TruncInt(W - column);
    t.ColumnLabel = "Column " + core::FormatInt(static_cast<long long>(TruncInt(W)) - t.Xc);
    t.North = t.Xc == W;
    if (!CheckTrailParams(p).empty())
        return t;

    const long double px = p.XPixelSize, py = p.YPixelSize, F = p.FocalLength, d0 = p.Declination;
    const long double h0 = p.HourAngleOrigin;
    long double a = 0, dec = 0, decC = 0;
    const long double xColumn = t.Xc - W / 2;
    CalcHourAngleAndDec(xColumn, 0, px, py, F, d0, h0, a, decC);
    CalcHourAngleAndDec(0, H / 2, px, py, F, d0, h0, a, dec);
    t.K = 2 * (a - h0) / H;
    CalcHourAngleAndDec(W / 2, 0, px, py, F, d0, h0, a, dec);
    t.D = 2 * (dec - d0) / W;

    const long double tanT = std::tan(p.Orientation), cosT = std::cos(p.Orientation);
    for (int r = 0; r < H; ++r) {
        const long double x = xColumn - tanT * (r - H / 2);
        const long double y = r - H / 2;
        long double A = 0, D = 0;
        CalcHourAngleAndDec(x, y, px, py, F, d0, h0, A, D);
        TTrailPoint point;
        point.Row = r;
        point.U = (A - cosT * r * t.K * p.SideralRate + (H / 2) * t.K) / t.K + 0.5L;
        point.V = (D - decC) / t.D + offset + 0.5L;
        t.Points.push_back(point);
    }
    return t;
}

std::string DriftTopBottomText(const TTrailParams& p)
{
    long double top = 0, bottom = 0;
    CalcDriftTopBottom(p.W, p.H, p.XPixelSize, p.YPixelSize, p.FocalLength, p.Declination, top, bottom);
    return " Drift Top: " + core::FormatFixed(top, 8, 8) + " Drift Bottom: " + core::FormatFixed(bottom, 8, 8);
}
