#pragma once
// TCxx: the world-coordinate values a FITS header carries for an image
// (CTYPE, CRPIX, CRVAL, CDELT, CROTA of both axes), in the plate carree
// projection in right ascension and declination.
//
// The pixel axes are turned by 90 degrees against the sky: pixel axis 1
// (the columns of a line) runs along declination, pixel axis 2 (the lines,
// which follow each other in time during a drift scan) along right
// ascension. So CDELT1 comes from the line time (or the pixel height) and
// CDELT2 from the pixel width, and both rotations are 90 degrees.
//
// Every image header owns one. The conversion to FITS feeds it geometry and
// pointing and writes what ComputeWcs gives; the conversion from FITS feeds
// it the values read and takes back the centre from ComputeCentre.

#include <string>

class TCxx {
public:
    TCxx() { Init(); }

    // "RA---CAR", "DEC--CAR", every number 0.
    void Init();
    void SetAll(const std::string& ctype1, const std::string& ctype2, long double crval1,
                long double crval2, long double crpix1, long double crpix2, long double cdelt1,
                long double cdelt2, long double crota1, long double crota2);
    // Pixel sizes in mm, focal length in inch, height in lines, width in pixels.
    void SetGeometry(long double pixelWidth, long double pixelHeight, long double focalLength,
                     long double height, long double width);
    // Line time in seconds; right ascension and declination of the image
    // centre in degrees (a declination of 600 or more is unknown).
    void SetPointing(long double lineTime, long double rightAscension, long double declination);

    // Every world-coordinate value from geometry and pointing.
    void ComputeWcs();
    // Right ascension and declination of the image centre from the
    // world-coordinate values; a line time of 0 is derived from CDELT1 (when
    // the declination is known: otherwise CDELT1 is the pixel height). An
    // unknown CRVAL gives an unknown centre, never a place moved off it.
    void ComputeCentre();

    // Whether a pointing value is a place on the sky: the header marks an
    // unknown right ascension or declination with 1000 (600 or more counts
    // as unknown, as does -999, the mark of an unknown number).
    static bool IsKnownAngle(long double degrees);

    // Sky drift during s seconds of time at declination dec, in degrees.
    long double SecondsToDegrees(long double s, long double dec) const;
    // The inverse of SecondsToDegrees.
    long double DegreesToSeconds(long double a, long double dec) const;
    // The angle one pixel subtends, in degrees, negative (focal length in
    // inch, pixel size in mm). Both compute the same; X is used with the
    // pixel width, Y with the pixel height.
    long double PixelAngleX(long double focalLength, long double pixelSize) const;
    long double PixelAngleY(long double focalLength, long double pixelSize) const;

    std::string CTYPE1;
    std::string CTYPE2;
    long double CRPIX1 = 0, CRPIX2 = 0;
    long double CRVAL1 = 0, CRVAL2 = 0;
    long double CDELT1 = 0, CDELT2 = 0;
    long double CROTA1 = 0, CROTA2 = 0;
    long double PixelWidth = 0;      // mm, along a line
    long double PixelHeight = 0;     // mm
    long double LineTime = 0;        // s between two read-out lines
    long double FocalLength = 0;     // inch
    long double RightAscension = 0;  // degrees, image centre
    long double Declination = 0;     // degrees; 600 or more: unknown
    long double Height = 0;          // lines (NAXIS2)
    long double Width = 0;           // pixels (NAXIS1)
    // The value of pi the degree conversions have always used; changing it
    // would move every stored CDELT1 in its last digits.
    long double pi = 3.14159265358979L;

    // Sidereal drift in arc seconds per second of time.
    static constexpr long double SiderealRate = 15.04108444L;
};
