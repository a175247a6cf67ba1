#include "imagefiles/world_coordinates.h"

#include <cmath>
#include <numbers>

void TCxx::Init() {
    CTYPE1 = "RA---CAR";
    CTYPE2 = "DEC--CAR";
    CRPIX1 = CRPIX2 = CRVAL1 = CRVAL2 = CDELT1 = CDELT2 = CROTA1 = CROTA2 = 0;
    PixelWidth = PixelHeight = LineTime = FocalLength = 0;
    RightAscension = Declination = Height = Width = 0;
    pi = 3.14159265358979L;
}

void TCxx::SetAll(const std::string& ctype1, const std::string& ctype2, long double crval1,
                  long double crval2, long double crpix1, long double crpix2, long double cdelt1,
                  long double cdelt2, long double crota1, long double crota2) {
    CTYPE1 = ctype1;
    CTYPE2 = ctype2;
    CRVAL1 = crval1;
    CRVAL2 = crval2;
    CRPIX1 = crpix1;
    CRPIX2 = crpix2;
    CDELT1 = cdelt1;
    CDELT2 = cdelt2;
    CROTA1 = crota1;
    CROTA2 = crota2;
}

void TCxx::SetGeometry(long double pixelWidth, long double pixelHeight, long double focalLength,
                       long double height, long double width) {
    PixelWidth = pixelWidth;
    PixelHeight = pixelHeight;
    FocalLength = focalLength;
    Height = height;
    Width = width;
}

void TCxx::SetPointing(long double lineTime, long double rightAscension,
                       long double declination) {
    LineTime = lineTime;
    RightAscension = rightAscension;
    Declination = declination;
}

void TCxx::ComputeWcs() {
    CDELT2 = PixelAngleX(FocalLength, PixelWidth);
    // A drift scan steps by the sky drift of one line; without a line time
    // or a known declination the pixel height is the best scale there is.
    if (LineTime != 0 && IsKnownAngle(Declination))
        CDELT1 = SecondsToDegrees(LineTime, Declination);
    else
        CDELT1 = PixelAngleY(FocalLength, PixelHeight);
    CRPIX1 = Width * 0.5L;
    CRPIX2 = Height * 0.5L;
    CRVAL1 = RightAscension;
    CRVAL2 = Declination;
    CTYPE1 = "RA---CAR";
    CTYPE2 = "DEC--CAR";
    CROTA1 = CROTA2 = 90.0L;
}

bool TCxx::IsKnownAngle(long double degrees) {
    return std::isfinite(degrees) && degrees > -600 && degrees < 600;
}

void TCxx::ComputeCentre() {
    if (LineTime == 0 && IsKnownAngle(CRVAL2)) LineTime = DegreesToSeconds(CDELT1, CRVAL2);
    constexpr long double fullPi = std::numbers::pi_v<long double>;
    Declination =
        std::atan((Width * 0.5L - CRPIX1) * std::tan(CDELT2 * fullPi / 180)) * 180 / fullPi +
        CRVAL2;
    // The lines run along right ascension, one line time of sidereal drift
    // apart; the centre line lies (height/2 - CRPIX2) lines from the
    // reference line. Every header this program writes has CRPIX2 at the
    // centre, so its centre is CRVAL1.
    RightAscension = CRVAL1 + (Height * 0.5L - CRPIX2) * LineTime * SiderealRate / 3600;
    if (!IsKnownAngle(CRVAL1)) RightAscension = CRVAL1;
    if (!IsKnownAngle(CRVAL2)) Declination = CRVAL2;
}

long double TCxx::SecondsToDegrees(long double s, long double dec) const {
    return s / 3600 * SiderealRate * std::cos(dec * pi / 180);
}

long double TCxx::DegreesToSeconds(long double a, long double dec) const {
    return a * (1 / SiderealRate) * 3600 / std::cos(dec * pi / 180);
}

long double TCxx::PixelAngleX(long double focalLength, long double pixelSize) const {
    return -(2 * std::atan(pixelSize * 0.5L / (focalLength * 25.4L)) * 180 / pi);
}

long double TCxx::PixelAngleY(long double focalLength, long double pixelSize) const {
    return PixelAngleX(focalLength, pixelSize);
}
