#pragma once
// NMEA sentences as a receiver sends them, for the GPS tests.

#include <cstdio>
#include <string>

namespace gps_test {

// "$" + body + "*" + checksum + CR LF.
inline std::string NmeaSentence(const std::string& body)
{
    unsigned sum = 0;
    for (char c : body)
        sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return "$" + body + tail;
}

} // namespace gps_test
