/*
 * Turns dotted IPv4 text into one 32-bit number with the first octet in the highest byte; one part
 * that is no decimal from 0 to 255 makes the whole result 0.
 */
#include "core/ip_address.h"

#include <charconv>
#include <optional>

namespace core {

namespace {

// A whole decimal integer, sign allowed; nothing else.
std::optional<long long> DecimalInt(const std::string& text)
{
    const char* first = text.data();
    const char* last = first + text.size();
    // std::from_chars accepts a minus sign but no plus, so the plus is stepped over here.
    if (first != last && *first == '+')
        ++first;
    long long value = 0;
    const auto [end, error] = std::from_chars(first, last, value);
    // Parsing stops at the first non-digit, so "12a" is refused because end falls short of last.
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

} // namespace

std::int32_t IPOctetsToInt(const std::string& a, const std::string& b, const std::string& c,
                           const std::string& d)
{
    std::uint32_t address = 0;
    for (const std::string* text : {&a, &b, &c, &d}) {
        const std::optional<long long> octet = DecimalInt(*text);
        // A negative octet is as unreadable as one of 256 or more: either
        // would give an address nobody typed.
        if (!octet || *octet < 0 || *octet > 255)
            return 0;
        address = (address << 8) | static_cast<std::uint32_t>(*octet);
    }
    return static_cast<std::int32_t>(address);
}

std::int32_t IPAddressToInt(const std::string& address)
{
    const std::string text = address + ".";
    std::string parts[4];
    std::size_t start = 0;
    for (std::string& part : parts) {
        // With "1.2.3" the fourth part stays empty, which DecimalInt refuses, so the result is 0.
        if (start > text.size())
            break;
        std::size_t dot = text.find('.', start);
        if (dot == std::string::npos)
            dot = text.size();
        part = text.substr(start, dot - start);
        start = dot + 1;
    }
    return IPOctetsToInt(parts[0], parts[1], parts[2], parts[3]);
}

} // namespace core
