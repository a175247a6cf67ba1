// The texts of the GPS window's receiver data pages, from parser states the
// receiver's own sentences leave.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/timesync/nmea_sentence.h"
#include "timesync/gps_receiver_pages.h"
#include "timesync/nmea_parser.h"

using namespace timesync;

namespace {

// Feeds hand-written sentences to a parser and compares the lines and grid cells the page
// functions build from it with the exact expected text, including spacing and sign. The helper
// frames each body as a full sentence and passes them in order to a single parser, so one returned
// object holds the state that all the bodies left together. The page functions then only read that
// state, which is why one parser can serve several pages. A parser that was never fed, and values
// passed straight to the small text functions, cover the reset and odd cases.
CNMEAParser Parsed(const std::vector<std::string>& bodies)
{
    CNMEAParser parser;
    for (const std::string& body : bodies) {
        const std::string s = gps_test::NmeaSentence(body);
        parser.FeedBuffer(s.data(), static_cast<int>(s.size()));
    }
    return parser;
}

TEST(GpsReceiverPages, BeforeAnyAcquisitionThePagesShowTheParsersResetValues)
{
    const CNMEAParser parser;
    const std::vector<std::string> rmc = RmcLines(parser);
    EXPECT_EQ(rmc[2], "Data status:  navigation receiver warning");
    EXPECT_EQ(rmc[7], "UT Date   2000-01-01");
    EXPECT_EQ(ZdaLines(parser)[2], "UT Date   2000-01-01");
    EXPECT_EQ(GllLines(parser)[4], "Data status:  navigation receiver warning");
    const GsaTexts gsa = GsaPage(parser);
    EXPECT_EQ(gsa.Mode, "manual");
    EXPECT_EQ(gsa.FixType, "fix not available");
    EXPECT_EQ(gsa.PDOP, "0.0000");
    EXPECT_EQ(RmcLines(parser)[1], "UTC  00:00:00.00");
}

TEST(GpsReceiverPages, SentenceButtonsListTheirLinesInOrder)
{
    // All three position sentences carry the same fix, so their pages must agree. The angles are
    // degrees followed by minutes: 4807.038 is 48 + 7.038/60 = 48.1173, and 01131.000 is 11 +
    // 31/60 = 11.516667. S and W make them negative, as W does for the variation of 3.1.
    const CNMEAParser p = Parsed({"GPRMC,120503.07,A,4807.038,S,01131.000,W,0.5,54.7,010625,3.1,W",
                                  "GPGGA,120503.07,4807.038,S,01131.000,W,2,08,0.9,545.4,M,46.9,M,,",
                                  "GPGLL,4807.038,S,01131.000,W,120503.07,A",
                                  "GPZDA,120503.07,01,06,2025,02,30"});
    EXPECT_EQ(RmcLines(p), (std::vector<std::string>{
                               "RMC  = Recommended Minimum Specific GPS/TRANSIT Data",
                               "UTC  12:05:03.07",
                               "Data status:  Data valid ",
                               "Latitude   -48.117300",
                               "Longitude  -11.516667",
                               "Speed over ground in knots      0.500000",
                               "Track made good in degrees True 54.700000",
                               "UT Date   2025-06-01",
                               "Magnetic variation degrees      -3.100000",
                           }));
    const std::vector<std::string> gga = GgaLines(p);
    EXPECT_EQ(gga[1], "UTC  12:05:03.07");
    EXPECT_EQ(gga[2], "Latitude   -48.117300");
    EXPECT_EQ(gga[4], "GPS quality indicator:  Differential GPS, SPS mode, fix valid");
    EXPECT_EQ(gga[5], "Number of satellites in use:  8");
    EXPECT_EQ(gga[7], "Antenna altitude, mean sea level(geoid): 545.400000");
    EXPECT_EQ(GllLines(p), (std::vector<std::string>{"GLL - Geographic Position - Latitude/Longitude ",
                                                     "Latitude   -48.117300", "Longitude  -11.516667",
                                                     "UTC  12:05:03.07", "Data status:  Data valid "}));
    EXPECT_EQ(ZdaLines(p), (std::vector<std::string>{
                               "ZDA  = Time & Date - UTC, day, month, year and local time zone ",
                               "UTC  12:05:03.07", "UT Date   2025-06-01", "Local Zone Hour 02",
                               "Local Zone Minute 30"}));
    // A two-digit year shows as it stands, blank-padded.
    CNMEAParser twoDigits = p;
    // Only the copy is changed, so the parser used above keeps its year 2025.
    twoDigits.ZDAYear = 98;
    EXPECT_EQ(ZdaLines(twoDigits)[2], "UT Date     98-06-01");
}

TEST(GpsReceiverPages, TheSatellitePagesShowTheTableAndTheSolution)
{
    // Empty fields between the commas are unused satellite slots and still hold their place. The
    // second sentence is the first of two parts; its four satellites must show without the other
    // part.
    const CNMEAParser p = Parsed({"GPGSA,A,3,04,05,,09,12,,,24,,,,,2.5,1.3,2.1",
                                  "GPGSV,2,1,08,04,40,083,46,05,17,308,41,09,07,344,39,12,22,228,45"});
    const GsaTexts gsa = GsaPage(p);
    EXPECT_EQ(gsa.Mode, "automatic 2D/3D");
    EXPECT_EQ(gsa.FixType, "3D");
    EXPECT_EQ(gsa.PrnsUsed.substr(0, 28), "  4  5  0  9  12  0  0  24  ");
    // Each entry is two blanks and a number, with 0 for an empty slot. The first eight take 6 * 3
    // + 2 * 4 = 26 characters, as 12 and 24 have two digits; the remaining 28 entries are zeros of
    // 3 characters each.
    EXPECT_EQ(gsa.PrnsUsed.size(), 26u + 28u * 3u);
    EXPECT_EQ(gsa.HDOP, "1.3000");
    EXPECT_EQ(std::vector<std::string>(kSatelliteGridRows.begin(), kSatelliteGridRows.end()),
              (std::vector<std::string>{"PPN", "SignalQuality", "UsedInSolution", "Azimuth", "Elevation"}));
    // The rows do not follow the sentence, which gives 04, elevation 40, azimuth 083, signal 46.
    // "true" comes from the other sentence, whose solution list contains 04.
    const auto column = SatelliteColumn(p.GSVSatInfo[0]);
    EXPECT_EQ(std::vector<std::string>(column.begin(), column.end()),
              (std::vector<std::string>{"4", "46", "true", "83", "40"}));
    // Only four satellites were sent, so this entry was never filled and must not count as used.
    EXPECT_EQ(SatelliteColumn(p.GSVSatInfo[10])[2], "false");
    EXPECT_EQ(GpsDateText(98, 6, 1), "  98-06-01");
    EXPECT_EQ(GpsStatusText('x'), " ");
}

} // namespace
