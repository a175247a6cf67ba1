#pragma once
// A time server of setsntp/NTPServers.ini for tests that start the program
// on servers of their own.

#include <string>

namespace test_support {

// One checked time server, its entry whole as the program writes it (no
// place known).
inline std::string TimeServerEntry(const std::string& host)
{
    return "[" + host + "]\r\nCC=\r\nSC=\r\nTO=\r\nCA=0\r\nRE=0\r\nCH=1\r\nCT=1\r\nST=1\r\nSV=4\r\nRT=0\r\n"
           "NO=1000\r\nEA=1000\r\n";
}

} // namespace test_support
