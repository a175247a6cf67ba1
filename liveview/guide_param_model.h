#pragma once
// The numbers of the guiding-parameter form (TForm_G_Param): the guiding
// matrix computed from focal length, pixel size, declination, slew speed and
// camera orientation; the calibration's matrix and its adjustments for a
// changed focal length, slew speed, declination, orientation or mirror
// image; the matrix in use that goes to the settings; the orientation
// tables between the four direction boxes and angle/mirror; and the texts
// of Example1.txt and Parameter_Sett1.txt. No Qt: the window only reads
// and writes these values.
//
// A matrix whose determinant is 0 gets the form's message and 0.001 added
// to its determinant for the shown inverse, but it is never taken for
// guiding: its inverse would be huge and drive the mount away.

#include <cstdint>
#include <string>
#include <vector>

#include "core/gparam.h"

class TSetting;

class TGuideParamModel {
public:
    using Real = long double;
    static constexpr Real kSiderealRate = 15.041084443619145L;  // arcseconds per second
    static constexpr const char* kSingularText = "  A * E - B * D == 0 , try different parameters ";

    // Inputs.
    Real FocalLength = 750, SlewSpeed = 1.0L, Declination = 0, Angle = 0;
    std::int32_t Mirror = 0;
    Real PixelSize = 9.0L;

    // The calculated matrix and its inverse.
    Real A = 0, B = 0, D = 0, E = 0, Ai = 0, Bi = 0, Di = 0, Ei = 0, Det = 0;
    // The calibration's matrix (as shown in Edit_A .. Edit_E).
    Real CalA = 12.3L, CalB = 0, CalD = 0, CalE = 12.345L;
    // The matrix in use, its inverse; 0 none chosen, 1 calibration, 2 calculated.
    Real GA = 0, GB = 0, GD = 0, GE = 0, GAi = 0, GBi = 0, GDi = 0, GEi = 0, GDet = 0;
    std::int32_t UseMode = 0;
    TGParam GuideParam;

    // Derived values of the last calculation.
    Real ArcsecPerPixel = 0, ArcsecPerUm = 0, SecPerPixel = 0, SecPerUm = 0, UmPerSec = 0, Vdec = 0;
    Real SecPerPixelAtDec = 0, SecPerUmAtDec = 0, UmPerSecAtDec = 0, Vra = 0;

    void LoadFromSetting(const TSetting& settings);
    void SetCalibrationParameters(const TGParam& matrix);
    // The six keys and GParam (the matrix in use; nothing chosen: as it was).
    void StoreToSetting(TSetting& settings) const;

    // "Calculate" from the inputs. A zero determinant: the message text is
    // returned (else "") and 0.001 added for the inverse.
    std::string Calculate();
    // "Use this ... for Guiding": mode 2 the calculated, mode 1 the
    // calibration matrix (each as the form shows it, with its rounding).
    // A singular one is refused: message returned, matrix in use unchanged.
    std::string UseMatrix(int mode, Real a, Real b, Real d, Real e);

    // The adjustments of the calibration matrix. Each returns "" or why it
    // refuses (the matrix unchanged).
    std::string AdjustByRatio(Real oldValue, Real newValue);       // FL, slew speed
    std::string AdjustByDeclination(Real oldDeg, Real newDeg);
    void AdjustByOrientation(Real oldDeg, Real newDeg);
    void AdjustMirror();

    // Orientation: directions "North", "South", "East", "West".
    static std::string Opposite(const std::string& direction);
    // Left and top boxes to angle and mirror; false (unchanged) for a pair
    // not in the table.
    static bool OrientationFromBoxes(const std::string& left, const std::string& top, Real& angle,
                                     std::int32_t& mirror);
    // Angle (a multiple of 90) and mirror to the boxes top, bottom, left,
    // right; false (unchanged) for other angles.
    static bool BoxesFromAngle(Real angle, std::int32_t mirror, std::string& top, std::string& bottom,
                               std::string& left, std::string& right);
    // Two directions on the same axis (both East/West or both North/South).
    static bool SameAxis(const std::string& a, const std::string& b);

    // The lines of Guiding/Example1.txt and Guiding/Parameter_Sett1.txt.
    std::vector<std::string> ExampleLines() const;
    std::vector<std::string> ParameterLines() const;
    // Writes the lines (CR LF) into path, replacing an older file whole.
    static bool WriteLines(const std::string& path, const std::vector<std::string>& lines);
};

// Fixed-point with 3 decimals and at most 6 significant digits; a value
// that rounds to zero carries no sign.
std::string GuideParamF(long double value);
std::string GuideParamFixed(long double value, int precision, int digits);
