// Sidereal time, precession and the right ascension at the telescope's axis
// against time. Right ascensions are kept in J2000; the sky turns in the
// frame of the date, so every conversion precesses to the date of one
// moment, adds the sidereal time between the moments, and precesses back
// from the date of the other.

#include <cmath>
#include <numbers>

#include "imagefiles/file_info.h"

namespace {

// Julian day of 2000 January 1, 12h, the zero point of the centuries used below.
constexpr long double J2000 = 2451545.0L;
constexpr long double DaysPerCentury = 36525.0L;
constexpr long double SiderealDay = 0.997269566329875L;  // 1 / 1.00273790935 days
constexpr long double Radian = std::numbers::pi_v<long double> / 180.0L;
constexpr long double UnknownAngleLimit = 740;
// Lies above UnknownAngleLimit, so a caller that tests for an unknown angle catches it as well.
constexpr long double InvalidResult = 999.999L;
constexpr int RefinementSteps = 3000;

// [0, 360): remainder of the division, plus 360 while negative.
long double ReduceDegrees(long double angle) {
    // fmod keeps the sign of its first argument: -30 stays -30 and needs the 360 added to become
    // 330.
    long double r = std::fmod(angle, 360.0L);
    while (r < 0) r += 360.0L;
    return r;
}

// (-180, 180]: the shortest way from one right ascension to another, so a
// pair on both sides of 0h compares as close.
long double ReduceHalfTurn(long double angle) {
    long double r = ReduceDegrees(angle);
    // 359.9 becomes -0.1, while exactly 180 stays as it is.
    if (r > 180.0L) r -= 360.0L;
    return r;
}

} // namespace

// J2000 itself gives 0, which is why Precess is called with 0 for that epoch.
long double TFileInfo::JulianCenturies(long double jd) { return (jd - J2000) / DaysPerCentury; }

long double TFileInfo::GreenwichSiderealTime(long double jd) {
    const long double d = jd - J2000;
    const long double t = d / DaysPerCentury;
    // Mean sidereal time in degrees. One day adds a full turn and about 0.9856 degrees, so from
    // J2000 to the day after it goes from 280.4606 to 281.4463 once reduced.
    const long double theta = 280.46061837L + 360.98564736629L * d + 0.000387933L * t * t -
                              t * t * t / 38710000.0L;
    return ReduceDegrees(theta);
}

long double TFileInfo::SinDeg(long double angle) { return std::sin(angle * Radian); }
long double TFileInfo::CosDeg(long double angle) { return std::cos(angle * Radian); }

// Angle of the point with ordinate a and abscissa b, in (-180, 180]. The axes are answered without
// atan2, so they come out exact, and two zeros give 0.
long double TFileInfo::ArcTan2Deg(long double a, long double b) {
    if (a == 0 && b == 0) return 0;
    if (a == 0) return b > 0 ? 0 : 180;
    if (b == 0) return a > 0 ? 90 : -90;
    return std::atan2(a, b) / Radian;
}

void TFileInfo::SphericalToCartesian(long double r, long double dec, long double ra,
                                     long double& x, long double& y, long double& z) {
    x = r * CosDeg(dec) * CosDeg(ra);
    y = r * CosDeg(dec) * SinDeg(ra);
    z = r * SinDeg(dec);
}

void TFileInfo::CartesianToSpherical(long double x, long double y, long double z,
                                     long double& r, long double& dec, long double& ra) {
    const long double rho = std::sqrt(x * x + y * y);
    r = std::sqrt(x * x + y * y + z * z);
    // ArcTan2Deg may return a negative angle, so ra is moved into 0..360. As rho is never
    // negative, dec stays within -90..90. At a pole, with x and y both zero, ra is 0.
    ra = ArcTan2Deg(y, x);
    if (ra < 0) ra += 360;
    dec = ArcTan2Deg(z, rho);
}

// Fills the member matrix that RotateVector reads. Both epochs are in Julian centuries from J2000;
// equal epochs make all three angles 0 and the matrix the identity.
void TFileInfo::SetPrecessionMatrix(long double t0, long double t1) {
    // IAU 1976 precession angles (Lieske et al. 1977), arc seconds.
    const long double T = t0;
    const long double t = t1 - t0;
    const long double zeta = ((2306.2181L + 1.39656L * T - 0.000139L * T * T) * t +
                              (0.30188L - 0.000344L * T) * t * t + 0.017998L * t * t * t) /
                             3600.0L;
    // Shares the linear term with zeta, so only the higher terms are added.
    const long double z = zeta + ((0.79280L + 0.000411L * T) * t * t + 0.000205L * t * t * t) /
                                     3600.0L;
    const long double theta = ((2004.3109L - 0.85330L * T - 0.000217L * T * T) * t -
                               (0.42665L + 0.000217L * T) * t * t - 0.041833L * t * t * t) /
                              3600.0L;
    const long double cz = CosDeg(zeta), sz = SinDeg(zeta);
    const long double cZ = CosDeg(z), sZ = SinDeg(z);
    const long double ct = CosDeg(theta), st = SinDeg(theta);
    // The three rotations by zeta, theta and z multiplied out. It is a pure rotation, so the unit
    // vector that Precess sends through keeps its length.
    PrecessionMatrix[0][0] = cz * cZ * ct - sz * sZ;
    PrecessionMatrix[0][1] = -sz * cZ * ct - cz * sZ;
    PrecessionMatrix[0][2] = -cZ * st;
    PrecessionMatrix[1][0] = cz * sZ * ct + sz * cZ;
    PrecessionMatrix[1][1] = -sz * sZ * ct + cz * cZ;
    PrecessionMatrix[1][2] = -sZ * st;
    PrecessionMatrix[2][0] = cz * st;
    PrecessionMatrix[2][1] = -sz * st;
    PrecessionMatrix[2][2] = ct;
}

// Uses whatever epochs SetPrecessionMatrix was last given, so that call has to come first. The
// input is copied because x, y and z are also the output.
void TFileInfo::RotateVector(long double& x, long double& y, long double& z) const {
    const long double v[3] = {x, y, z};
    long double out[3];
    for (int i = 0; i < 3; ++i)
        out[i] = PrecessionMatrix[i][0] * v[0] + PrecessionMatrix[i][1] * v[1] +
                 PrecessionMatrix[i][2] * v[2];
    x = out[0];
    y = out[1];
    z = out[2];
}

// Changes ra and dec in place, in degrees, and overwrites PrecessionMatrix on each call.
void TFileInfo::Precess(long double t0, long double t1, long double& ra, long double& dec) {
    const bool negative = ra < 0;
    long double x, y, z, r;
    SphericalToCartesian(1, dec, ra, x, y, z);
    SetPrecessionMatrix(t0, t1);
    RotateVector(x, y, z);
    CartesianToSpherical(x, y, z, r, dec, ra);
    // The conversion back returns 0..360, so a negative input would jump by a full turn. An ra of
    // -1 that comes back as 359.3 is returned as -0.7.
    if (negative && ra > 0) ra -= 360;
}

long double TFileInfo::JulianDayInFrame(const std::string& date, const std::string& time,
                                        long double minutes) {
    core::CalcTimeDateRecord record;
    Calc.ParseDateTimeHundredths(record, date, time);
    // Set after parsing, so the caller's offset from UT is the one that counts.
    record.minutesAheadUT = minutes;
    return core::TCalcTimeDate::JulianDay(record);
}

// Changes ra and dec in place and also returns ra. With an invalid header both stay untouched. The
// offset from UT is the one Calc holds at the time of the call.
long double TFileInfo::PrecessFromJ2000(long double& ra, const std::string& time,
                                        const std::string& date, long double& dec) {
    if (!IsValid()) return InvalidResult;
    const long double jd = JulianDayInFrame(date, time, Calc.Record().minutesAheadUT);
    Precess(0, JulianCenturies(jd), ra, dec);
    return ra;
}

// For a telescope that stands still, the right ascension on its axis grows with sidereal time,
// about 15.04 degrees in an hour. The declination starts from the header's value and comes back
// through decOut, which is not written when the header is invalid.
long double TFileInfo::GetRAAtDateTime(long double ra0, const std::string& time1,
                                       const std::string& date1, const std::string& time2,
                                       const std::string& date2, long double& decOut,
                                       long double minutes1, long double minutes2) {
    if (!IsValid()) return InvalidResult;
    long double dec = GetDeclination();
    // An unknown right ascension has no sky to turn; its callers test for
    // the marker.
    if (!(std::fabs(ra0) < UnknownAngleLimit)) {
        decOut = dec;
        return ra0;
    }
    const long double jd1 = JulianDayInFrame(date1, time1, minutes1);
    const long double jd2 = JulianDayInFrame(date2, time2, minutes2);
    // Both sidereal times are reduced, so the difference may be off by a full turn: 5 - 350 is
    // -345 instead of 15. The sines in Precess don't notice, and the final ReduceDegrees removes
    // it.
    const long double delta = GreenwichSiderealTime(jd2) - GreenwichSiderealTime(jd1);
    long double ra = ra0;
    Precess(0, JulianCenturies(jd1), ra, dec);
    ra += delta;
    Precess(JulianCenturies(jd2), 0, ra, dec);
    decOut = dec;
    return ReduceDegrees(ra);
}

void TFileInfo::SetRADecFromReference(long double raReference, const std::string& referenceTime,
                                      const std::string& referenceDate,
                                      long double referenceMinutes, long double imageMinutes) {
    if (!IsValid()) return;
    const long double height = GetHeight();
    const long double ccdHeight = GetCCDHeight();
    // Stored for the moment only, because GetRightAscensionOfLine counts from the header's value;
    // the final result replaces it below.
    SetRightAscension(static_cast<double>(raReference));
    long double ra = GetRightAscensionOfLine(height - ccdHeight / 2);
    if (!(ra < UnknownAngleLimit)) return;  // no reference, nothing to compute

    const long double jdr = JulianDayInFrame(referenceDate, referenceTime, referenceMinutes);
    const long double jdi = JulianDayInFrame(GetDate(), GetTimeObs(), imageMinutes);
    const long double delta = GreenwichSiderealTime(jdi) - GreenwichSiderealTime(jdr);
    long double dec = GetDeclination();
    Precess(0, JulianCenturies(jdr), ra, dec);
    ra += delta;
    Precess(JulianCenturies(jdi), 0, ra, dec);
    SetDeclination(static_cast<double>(dec));
    SetRightAscension(static_cast<double>(ra));
}

// Finds the moment, within about one sidereal day from the start, at which raTarget stands where
// raReference stood at the reference time. A first guess from the sidereal rate is refined with
// precession included. With an invalid header the result strings are left alone.
void TFileInfo::GetDateTimeOfRA(long double raTarget, long double raReference,
                                const std::string& referenceTime,
                                const std::string& referenceDate, const std::string& startTime,
                                const std::string& startDate, std::string& resultTime,
                                std::string& resultDate, long double referenceMinutes,
                                long double startMinutes) {
    if (!IsValid()) return;
    const long double jdr = JulianDayInFrame(referenceDate, referenceTime, referenceMinutes);
    // A full turn takes one sidereal day, so 15 degrees are about 0.04155 days, or 59.8 minutes.
    long double g = jdr + (raTarget - raReference) * SiderealDay / 360.0L;
    const long double jds = JulianDayInFrame(startDate, startTime, startMinutes);
    // Into the sidereal day that begins at the start.
    if (jds > g) {
        // A guess 2.3 sidereal days before the start moves on by 3 and lands 0.7 after it. The
        // loop that follows catches a rounding error at the edge.
        const long double days = std::ceil((jds - g) / SiderealDay);
        g += days * SiderealDay;
        while (jds > g) g += SiderealDay;
    } else {
        // Here whole days are taken off: 2.3 sidereal days after the start becomes 0.3.
        const long double days = std::floor((g - jds) / SiderealDay);
        g -= days * SiderealDay;
        while (jds < g - SiderealDay) g -= SiderealDay;
    }

    const long double gr = GreenwichSiderealTime(jdr);
    long double decr = GetDeclination();
    long double rar = raReference;
    Precess(0, JulianCenturies(jdr), rar, decr);
    const long double target = ReduceDegrees(raTarget);
    // Precession hardly changes over the small corrections to x, so the epoch of the first guess
    // serves for every step.
    const long double epoch = JulianCenturies(g);

    long double x = g;
    int i = 1;
    for (;; ++i) {
        // rar and decr stay fixed at the reference, and each step turns them afresh to moment x,
        // so errors don't add up.
        long double rax = rar + GreenwichSiderealTime(x) - gr;
        long double decx = decr;
        Precess(epoch, 0, rax, decx);
        // Compared the short way round, so a sidereal time that wrapped
        // through 360 degrees between the moments still settles.
        const long double d = ReduceHalfTurn(rax - target);
        // 0.0001 degrees are about 0.024 seconds of time. The step limit ends a search that
        // doesn't settle.
        if (std::fabs(d) < 0.0001L || i > RefinementSteps) break;
        // A positive d means x is too late. The sky turns about 361 degrees a day, so dividing by
        // 432 corrects some 84 percent of the error per step without overshooting; 1 degree falls
        // below the limit after six corrections.
        x -= d / 432.0L;
    }
    // A search that ran to the step limit is discarded in favour of the first guess.
    const long double result = i < 2990 ? x : g;

    core::CalcTimeDateRecord record;
    // The result carries the same offset from UT as the start time, and it is set before the
    // Julian day is converted.
    record.minutesAheadUT = startMinutes;
    core::TCalcTimeDate::JulianDayToRecord(result, record);
    core::TCalcTimeDate::FormatDateTimeHundredths(record, resultDate, resultTime);
}
