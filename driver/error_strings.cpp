/*
 * Turns a driver error number into its text by direct lookup in a constant table. The table's
 * order must stay that of sbig::Error, since the number itself is the index.
 */
#include "driver/error_strings.h"

#include <array>

namespace driver {

namespace {

// Indexed by the error number of sbig::Error.
constexpr std::array<const char*, 37> kErrorTexts = {
    "No error",
    "Camera not found",
    "Exposure already in progress",
    "No exposure in progress",
    "Unknown command",
    "Bad camera command",
    "Bad parameter",
    "Transmission timeout",
    "Receive timeout",
    "NAK received",
    "CAN received",
    "Unknown response",
    "Bad length",
    "A/D timeout",
    "Keyboard escape",
    "Checksum error",
    "EEPROM error",
    "Shutter error",
    "Unknown camera",
    "Driver not found",
    "Driver not open",
    "Driver not closed",
    "Share error",
    "TCE not found",
    "AO error",
    "ECP error",
    "Memory error",
    "Device not found",
    "Device not open",
    "Device not closed",
    "Device not implemented",
    "Device disabled",
    "OS error",
    "Socket error",
    "Server not found",
    "Filter wheel error",
    "Next error",
};

} // namespace

std::string DriverErrorText(unsigned errorNumber)
{
    // The last index is 36, so 6 gives "Bad parameter" and 37 falls through. A negative number
    // converted to unsigned becomes huge and falls through as well.
    if (errorNumber < kErrorTexts.size())
        return kErrorTexts[errorNumber];
    return "Unknown error";
}

} // namespace driver
