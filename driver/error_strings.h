#pragma once
// The driver's own texts for its error numbers (CC_GET_ERROR_STRING).

#include <string>

namespace driver {

// The text of an error number; numbers the driver does not know give
// "Unknown error".
std::string DriverErrorText(unsigned errorNumber);

} // namespace driver
