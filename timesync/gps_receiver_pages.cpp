/*
 * Turns the values held by a CNMEAParser into the texts of the receiver data pages. The page
 * functions read the parser through a const reference and pass times, dates and status letters to
 * the shared helpers, so the same kind of value looks alike on each page. No function keeps state,
 * so they can be called in any order and as often as wanted. Codes outside the known ones become a
 * blank text instead of an error.
 */
#include "timesync/gps_receiver_pages.h"

#include <cstdio>

#include "core/number_format.h"

namespace timesync {

namespace {

// Pads to two characters with a zero and never cuts: 7 gives "07", 123 stays "123", and -5 gives
// "-5" because the sign counts towards the width.
std::string Two(int value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", value);
    return text;
}

std::string F6(double value)
{
    return core::FormatFixed(value, 12, 6);
}

} // namespace

// SatelliteColumn returns its values in this same order; label and value are matched by position
// alone, so a change here needs the same change there.
const std::array<const char*, 5> kSatelliteGridRows = {"PPN", "SignalQuality", "UsedInSolution",
                                                        "Azimuth", "Elevation"};

// All four parts are zero-padded: 7 h 5 min 3 s and 4 hundredths give "UTC  07:05:03.04".
std::string GpsTimeLine(const NMEATime& t)
{
    return "UTC  " + Two(t.Hour) + ":" + Two(t.Minute) + ":" + Two(t.Second) + "." +
           Two(t.Hundredths);
}

std::string GpsDateText(int year, int month, int day)
{
    std::string y = std::to_string(year);
    // The check also keeps the unsigned subtraction from wrapping for years of more than four
    // characters. Year 24 with month 3 and day 5 gives "  24-03-05".
    if (y.size() < 4)
        y.insert(0, 4 - y.size(), ' ');
    return y + "-" + Two(month) + "-" + Two(day);
}

// The leading blanks belong to the text, since RmcLines and GllLines append it directly to "Data
// status:".
std::string GpsStatusText(char status)
{
    if (status == 'A')
        return "  Data valid ";
    if (status == 'V')
        return "  navigation receiver warning";
    return " ";
}

std::array<std::string, 5> SatelliteColumn(const CNPSatInfo& s)
{
    return {std::to_string(s.PRN), std::to_string(s.SignalQuality),
            s.UsedInSolution != 0 ? "true" : "false", std::to_string(s.Azimuth),
            std::to_string(s.Elevation)};
}

GsaTexts GsaPage(const CNMEAParser& p)
{
    GsaTexts t;
    t.Mode = p.GSAMode == 'M' ? "manual" : p.GSAMode == 'A' ? "automatic 2D/3D" : " ";
    t.FixType = p.GSAFixMode == 1   ? "fix not available"
                : p.GSAFixMode == 2 ? "2D"
                : p.GSAFixMode == 3 ? "3D"
                                    : " ";
    // Each number brings its own two leading blanks, so 5 and 12 give "  5  12", and an empty list
    // leaves the field empty.
    for (uint16_t prn : p.GSASatsInSolution)
        t.PrnsUsed += "  " + std::to_string(prn);
    t.PDOP = core::FormatFixed(p.GSAPDOP, 12, 4);
    t.HDOP = core::FormatFixed(p.GSAHDOP, 12, 4);
    t.VDOP = core::FormatFixed(p.GSAVDOP, 12, 4);
    return t;
}

std::vector<std::string> RmcLines(const CNMEAParser& p)
{
    return {"RMC  = Recommended Minimum Specific GPS/TRANSIT Data",
            GpsTimeLine(p.RMCTime),
            "Data status:" + GpsStatusText(p.RMCDataValid),
            "Latitude   " + F6(p.RMCLatitude),
            "Longitude  " + F6(p.RMCLongitude),
            "Speed over ground in knots      " + F6(p.RMCGroundSpeed),
            "Track made good in degrees True " + F6(p.RMCCourse),
            "UT Date   " + GpsDateText(p.RMCYear, p.RMCMonth, p.RMCDay),
            "Magnetic variation degrees      " + F6(p.RMCMagVar)};
}

std::vector<std::string> GgaLines(const CNMEAParser& p)
{
    std::string quality;
    switch (p.GGAGPSQuality) {
    case 0: quality = "  fix not available "; break;
    case 1: quality = "  GPS sps mode "; break;
    case 2: quality = "Differential GPS, SPS mode, fix valid"; break;
    case 3: quality = "GPS PPS mode, fix valid"; break;
    default: quality = " ";
    }
    return {"GGA  = Global Positioning System Fix Data ",
            GpsTimeLine(p.GGATime),
            "Latitude   " + F6(p.GGALatitude),
            "Longitude  " + F6(p.GGALongitude),
            "GPS quality indicator:  " + quality,
            "Number of satellites in use:  " + std::to_string(p.GGANumOfSatsInUse),
            "Horizontal dilution of position: " + F6(p.GGAHDOP),
            "Antenna altitude, mean sea level(geoid): " + F6(p.GGAAltitude)};
}

std::vector<std::string> GllLines(const CNMEAParser& p)
{
    return {"GLL - Geographic Position - Latitude/Longitude ",
            "Latitude   " + F6(p.GLLLatitude),
            "Longitude  " + F6(p.GLLLongitude),
            GpsTimeLine(p.GLLTime),
            "Data status:" + GpsStatusText(p.GLLStatus)};
}

std::vector<std::string> ZdaLines(const CNMEAParser& p)
{
    // The zone hour can carry a sign, which Two keeps: -5 shows as "-5", while 5 shows as "05".
    return {"ZDA  = Time & Date - UTC, day, month, year and local time zone ",
            GpsTimeLine(p.ZDATime),
            "UT Date   " + GpsDateText(p.ZDAYear, p.ZDAMonth, p.ZDADay),
            "Local Zone Hour " + Two(p.ZDALocalZoneHour),
            "Local Zone Minute " + Two(p.ZDALocalZoneMinute)};
}

} // namespace timesync
