// sunset: when the Sun crosses a given altitude on a date and the day after.
//
//   sunset mm/dd/yy longitude_east latitude_north minutes_ahead_of_UT altitude [a6] [a7]
//
// Writes riseset.txt in the working folder, one "name=value" line each:
//   set_____  the evening crossing (dusk) of the date
//   rise____  the morning crossing (dawn) of the date
//   setnext_  the evening crossing of the next day
//   risenext  the morning crossing of the next day
// Values are hh:mm:ss in the time frame the given minutes ahead of UT,
// "always_dark" when the Sun stays below the altitude all day,
// "always_bright" when it stays above, "--:--:--" when the day has no such
// crossing of that direction. Bad arguments: a message and exit status 2.
//
// The altitude is geometric (no refraction): the Sun's place of date against the apparent sidereal time; each crossing is refined to a
// tenth of a second, since the library's rise/set routine alone is minutes
// off for altitudes below the horizon.

#include <libnova/julian_day.h>
#include <libnova/nutation.h>

#include "platform/file_door.h"
#include <libnova/precession.h>
#include <libnova/sidereal_time.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Args {
    int year = 0, month = 0, day = 0;
    double longitude = 0, latitude = 0, minutesAheadUT = 0, altitude = 0;
};

bool TwoDigits(const char* s, int& value)
{
    if (s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
    value = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

bool ParseNumber(const char* text, double& value)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtod(text, &end);
    return errno == 0 && end && *end == '\0' && std::isfinite(value);
}

// mm/dd/yy with the two-digit year rule of the program: below 60 is 20yy.
bool ParseDate(const char* text, Args& a)
{
    std::string s(text);
    int yy = 0;
    if (s.size() != 8 || s[2] != '/' || s[5] != '/') return false;
    if (!TwoDigits(&s[0], a.month) || !TwoDigits(&s[3], a.day) || !TwoDigits(&s[6], yy))
        return false;
    a.year = yy < 60 ? 2000 + yy : 1900 + yy;
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return a.month >= 1 && a.month <= 12 && a.day >= 1 && a.day <= days[a.month - 1];
}

// Nutation in right ascension and declination (Meeus 23.1).
ln_equ_posn TrueOfDate(const ln_equ_posn& mean, double jd)
{
    ln_nutation nut{};
    ln_get_nutation(jd, &nut);
    const double rad = M_PI / 180.0;
    const double eps = nut.ecliptic * rad, a = mean.ra * rad, d = mean.dec * rad;
    const double dpsi = nut.longitude, deps = nut.obliquity;
    ln_equ_posn out = mean;
    out.ra += (std::cos(eps) + std::sin(eps) * std::sin(a) * std::tan(d)) * dpsi -
              std::cos(a) * std::tan(d) * deps;
    out.dec += std::sin(eps) * std::cos(a) * dpsi + std::sin(a) * deps;
    return out;
}

double SunAltitude(double jd, const Args& a)
{
    // The library's solar position refers to the mean equator and equinox
    // of J2000; the sidereal time is of date, so bring the Sun to the true
    // equator and equinox of date first (some 0.35 degrees in 2024, over a
    // minute of time at the horizon).
    ln_equ_posn j2000{};
    ln_get_solar_equ_coords(jd, &j2000);
    ln_equ_posn mean{};
    ln_get_equ_prec(&j2000, jd, &mean);
    ln_equ_posn sun = TrueOfDate(mean, jd);
    ln_lnlat_posn observer{a.longitude, a.latitude};
    ln_hrz_posn hrz{};
    ln_get_hrz_from_equ(&sun, &observer, jd, &hrz);
    return hrz.alt;
}

// Julian day (UT) of local midnight starting the given day offset.
double LocalMidnight(const Args& a, int dayOffset)
{
    ln_date d{};
    d.years = a.year;
    d.months = a.month;
    d.days = a.day;
    return ln_get_julian_day(&d) + dayOffset - a.minutesAheadUT / 1440.0;
}

std::string FormatLocal(double jd, double midnight)
{
    long seconds = std::lround((jd - midnight) * 86400.0);
    if (seconds >= 86400) seconds = 86399;
    if (seconds < 0) seconds = 0;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02ld:%02ld:%02ld", seconds / 3600, seconds / 60 % 60,
                  seconds % 60);
    return buf;
}

// The crossing between t0 and t1 (altitude - limit changes sign), by
// bisection to a tenth of a second.
double Refine(double t0, double t1, const Args& a)
{
    double f0 = SunAltitude(t0, a) - a.altitude;
    for (int i = 0; i < 60 && (t1 - t0) * 86400.0 > 0.05; ++i) {
        double tm = 0.5 * (t0 + t1);
        double fm = SunAltitude(tm, a) - a.altitude;
        if ((fm < 0) == (f0 < 0)) {
            t0 = tm;
            f0 = fm;
        } else {
            t1 = tm;
        }
    }
    return 0.5 * (t0 + t1);
}

// Dawn (first upward crossing) and dusk (last downward crossing) of the
// local day.
void DayCrossings(const Args& a, int dayOffset, std::string& rise, std::string& set)
{
    const double midnight = LocalMidnight(a, dayOffset);
    const int steps = 24 * 12;  // five-minute samples
    const double step = 1.0 / steps;
    double firstRise = -1, lastSet = -1;
    bool anyAbove = false, anyBelow = false;
    double tPrev = midnight;
    double fPrev = SunAltitude(tPrev, a) - a.altitude;
    (fPrev < 0 ? anyBelow : anyAbove) = true;
    for (int i = 1; i <= steps; ++i) {
        double t = midnight + i * step;
        double f = SunAltitude(t, a) - a.altitude;
        (f < 0 ? anyBelow : anyAbove) = true;
        if (fPrev < 0 && f >= 0 && firstRise < 0) firstRise = Refine(tPrev, t, a);
        if (fPrev >= 0 && f < 0) lastSet = Refine(tPrev, t, a);
        tPrev = t;
        fPrev = f;
    }
    if (!anyAbove) {
        rise = set = "always_dark";
        return;
    }
    if (!anyBelow) {
        rise = set = "always_bright";
        return;
    }
    rise = firstRise >= 0 ? FormatLocal(firstRise, midnight) : "--:--:--";
    set = lastSet >= 0 ? FormatLocal(lastSet, midnight) : "--:--:--";
}

int Usage(const char* why)
{
    std::fprintf(stderr,
                 "sunset: %s\nusage: sunset mm/dd/yy longitude_east latitude_north "
                 "minutes_ahead_of_UT sun_altitude [unused] [unused]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6) return Usage("five arguments needed");
    Args a;
    if (!ParseDate(argv[1], a)) return Usage("the first argument is no date mm/dd/yy");
    if (!ParseNumber(argv[2], a.longitude) || std::fabs(a.longitude) > 360)
        return Usage("the longitude is no number of degrees");
    if (!ParseNumber(argv[3], a.latitude) || std::fabs(a.latitude) > 90)
        return Usage("the latitude is no number from -90 to 90");
    if (!ParseNumber(argv[4], a.minutesAheadUT) || std::fabs(a.minutesAheadUT) > 1440)
        return Usage("the minutes ahead of UT are no number from -1440 to 1440");
    if (!ParseNumber(argv[5], a.altitude) || std::fabs(a.altitude) > 90)
        return Usage("the Sun's altitude is no number from -90 to 90");

    std::string rise, set, riseNext, setNext;
    DayCrossings(a, 0, rise, set);
    DayCrossings(a, 1, riseNext, setNext);

    // Through the program's file door: a FIFO or a device standing under
    // the answer's name never holds the calculator.
    const int fd = platform::OpenFile("riseset.txt", O_WRONLY | O_CREAT | O_TRUNC);
    std::FILE* f = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
    if (fd >= 0 && !f) ::close(fd);
    if (!f) {
        std::perror("sunset: riseset.txt");
        return 1;
    }
    std::fprintf(f, "set_____=%s\r\nrise____=%s\r\nsetnext_=%s\r\nrisenext=%s\r\n", set.c_str(),
                 rise.c_str(), setNext.c_str(), riseNext.c_str());
    if (std::fclose(f) != 0) {
        std::perror("sunset: riseset.txt");
        return 1;
    }
    return 0;
}
