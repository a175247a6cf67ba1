#pragma once
// Drift geometry of a drift scan: where a star on the chip stands in hour
// angle and declination, how far stars at the north and south edge of a
// read-out line run ahead of or behind the charge (differential trailing),
// and the trails the trailing simulation draws. Extended precision
// throughout. No drawing here: the simulation window maps the trail points
// onto its image.

#include <cstdint>
#include <string>
#include <vector>

// Tangent-plane conversion of a chip position (x along the line, y across
// the lines, in pixels from the centre; px, py pixel sizes and F focal
// length in the same unit; dec0 declination of the centre and h0 hour-angle
// origin in radians) into an hour angle and a declination (radians).
void CalcHourAngleAndDec(long double x, long double y, long double px, long double py, long double F,
                         long double dec0, long double h0, long double& hourAngle, long double& declination);

// Differential drift in rows of a star at the north (top) and south (bottom)
// end of a line of W pixels against one at the centre, for a chip of H rows.
// Writes both results only when the centre drift is not negligible
// (|Hc| >= 1e-15), so callers preset them.
void CalcDriftTopBottom(long double W, long double H, long double px, long double py, long double F,
                        long double dec0, long double& top, long double& bottom);

// ---- trailing simulation --------------------------------------------------

// The simulation's parameters (radians, millimetres, pixels).
struct TTrailParams {
    long double Declination = 0;   // radians
    long double XPixelSize = 0;    // mm
    long double YPixelSize = 0;    // mm
    long double FocalLength = 0;   // mm
    long double W = 0;             // pixels in a line
    long double H = 0;             // rows
    std::int32_t Scaling = 40;     // screen pixels per grid cell
    long double Orientation = 0;   // radians
    long double SideralRate = 1;   // factor
    long double HourAngleOrigin = 0;
};

// The simulation's own degree conversions use 3.14159, not pi.
constexpr long double kSimPi = 3.14159L;
long double SimDegToRad(long double degrees);
long double SimRadToDeg(long double radians);

// The defaults the simulation sets at creation and on "default":
// 30 deg, 0.009 mm pixels, 751 mm, 765 x 510, scaling 40, orientation 0, rate 1.
TTrailParams DefaultTrailParams();

// "" when the trails can be computed; otherwise a message naming the
// parameter that would make a divisor 0 or non-finite (rows, pixels in a
// line, a pixel size, the focal length). Nothing is drawn then.
std::string CheckTrailParams(const TTrailParams& p);

// One trail as the simulation lists them, in drawing order:
// "south", "3/4", "middle", "1/4", "north".
struct TTrailSpec {
    const char* Box;       // the check box caption
    int Column;            // c
    int Offset;            // b on the grid
    std::uint8_t R, G, B;  // colour
};
std::vector<TTrailSpec> TrailSpecs(long double W);

struct TTrailPoint {
    int Row = 0;
    long double U = 0;  // along the drift, rows relative to the charge (cell units)
    long double V = 0;  // across, pixels (cell units, offset included)
};

struct TTrail {
    int Xc = 0;                 // trunc(W - c)
    std::string ColumnLabel;    // "Column " + (trunc(W) - xc)
    bool North = false;         // xc == W: also labelled "North"
    long double K = 0;          // hour angle per row at the centre column
    long double D = 0;          // declination per pixel along the line
    std::vector<TTrailPoint> Points;  // one per row r = 0 .. H-1
};

// The trail of column c with offset b (the grid uses the table's b, the
// whole-chip view passes c). Call CheckTrailParams first: with a zero
// divisor the points are left empty.
TTrail ComputeTrail(const TTrailParams& p, int column, int offset);

// The hidden button's text: " Drift Top: " + top + " Drift Bottom: " + bottom.
std::string DriftTopBottomText(const TTrailParams& p);
