#pragma once
// The texts of the GPS window's receiver data pages: what the last
// acquisition's parser holds of the GSV, GSA, RMC, GGA, GLL and ZDA
// sentences, as the pages show them. Filled on demand from a parser
// snapshot; nothing here changes the parser.

#include <array>
#include <string>
#include <vector>

#include "timesync/nmea_parser.h"

namespace timesync {

// "UTC  hh:mm:s.hh": the second without a leading zero.
std::string GpsTimeLine(const NMEATime& time);
// The year blank-padded to four characters, "-mm-dd".
std::string GpsDateText(int year, int month, int day);
// "  Data valid ", "  navigation receiver warning" or " ".
std::string GpsStatusText(char status);

// The satellite grid's row labels (column 0) and, for entry i, column i+1.
extern const std::array<const char*, 5> kSatelliteGridRows;
std::array<std::string, 5> SatelliteColumn(const CNPSatInfo& satellite);

// The "GPGSA" page's six fields: mode, fix type, PRNs used, PDOP, HDOP, VDOP.
struct GsaTexts {
    std::string Mode, FixType, PrnsUsed, PDOP, HDOP, VDOP;
};
GsaTexts GsaPage(const CNMEAParser& parser);

// The "Other " page's lines for one sentence button.
std::vector<std::string> RmcLines(const CNMEAParser& parser);
std::vector<std::string> GgaLines(const CNMEAParser& parser);
std::vector<std::string> GllLines(const CNMEAParser& parser);
std::vector<std::string> ZdaLines(const CNMEAParser& parser);

} // namespace timesync
