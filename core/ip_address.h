#pragma once
// Dotted IPv4 addresses as the program stores them for Ethernet cameras: one
// 32-bit integer, the first octet in the highest byte. 0 stands for an
// address that cannot be read; nothing else is reported.

#include <cstdint>
#include <string>

namespace core {

// a * 2^24 + b * 2^16 + c * 2^8 + d kept in 32 bits: "192", "168", "0", "1"
// -> 0xC0A80001 (-1062731775 as a signed value). 0 when a text is not a
// decimal integer or lies outside 0..255.
std::int32_t IPOctetsToInt(const std::string& a, const std::string& b, const std::string& c,
                           const std::string& d);

// "192.168.0.1" -> 0xC0A80001; parts after the fourth are ignored; fewer
// than four parts give 0.
std::int32_t IPAddressToInt(const std::string& address);

} // namespace core
