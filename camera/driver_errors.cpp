#include "camera/driver_errors.h"

#include <array>
#include <cstring>

#include "core/caller.h"
#include "core/image_hold.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/shared_globals.h"
#include "driver/sbig_driver.h"

namespace {

// Indexed by the driver's error number; the blanks are the program's own.
constexpr std::array<const char*, 37> kErrorTexts = {
    "  No Error ",
    " Camera Not Found ",
    " Exposure Already in Progress ",
    " Exposure Not in Progress ",
    " Bad PC Command ",
    " Bad Cammera Commmand ",
    " Bad Parameter ",
    " Transmission Timeout ",
    " Receive Timeout ",
    " NAK resived ",
    " CAN resived ",
    " Unknown Response  ",
    " Bad Length         ",
    " A/D Timeout        ",
    " Keyboard Escape    ",
    " Eeprom Checksum Error ",
    " Eeprom Write/Read Error ",
    " Shutter Error         ",
    " Unknown Camera     ",
    " Driver Not Found  ",
    " Driver Not Open    ",
    " Driver Not Closed     ",
    " SHARE_ERROR ",
    " TCE_NOT_FOUND ",
    "  AO_ERROR ",
    "  ECP_ERROR ",
    "  MEMORY_ERROR ",
    "  DEVICE_NOT_FOUND ",
    "  DEVICE_NOT_OPEN ",
    "  DEVICE_NOT_CLOSED ",
    "  DEVICE_NOT_IMPLEMENTED ",
    "  DEVICE_DISABLED ",
    "  OS_ERROR ",
    "  SOCK_ERROR ",
    "  SERVER_NOT_FOUND ",
    " unknown error ",
    "  NEXT_ERROR ",
};

constexpr const char* kUnknownError = " unknown error ";

// Shows a message only while the quiet flag is clear; nothing is listed,
// because the report that follows lists the whole text anyway.
void ShowUnlessQuiet(const std::string& text)
{
    if (!core::Quiet())
        core::ShowMessage(text);
}

// A box while the quiet flag is clear, else one line of the error list.
void Report(const std::string& text)
{
    if (core::Quiet())
        core::AddInterpreterError(text);
    else
        core::ShowMessage(text);
}

std::string ReportText(short code)
{
    return " Error :  " + core::FormatInt(code) + " = " + ReadDriverErrorString(code) + " ";
}

} // namespace

std::string ErrorCodeToText(int code)
{
    if (code < 0 || code >= static_cast<int>(kErrorTexts.size()))
        return kUnknownError;
    return kErrorTexts[static_cast<size_t>(code)];
}

std::string ReadDriverErrorString(int code)
{
    sbig::GetErrorStringParams params{};
    params.errorNo = static_cast<uint16_t>(code);
    sbig::GetErrorStringResults results{};
    short result = 0;
    try {
        result = SBIGUnivDrvCommand(sbig::CC_GET_ERROR_STRING, &params, &results);
    } catch (...) {
        ShowUnlessQuiet(" Error when reading error string !!");
        return " can not read error string !! ";
    }
    if (result != 0) {
        ShowUnlessQuiet(" Error when reading error string " + core::FormatInt(result));
        return " can not read error string ";
    }
    // The driver's block need not end in a zero; never read past it.
    return std::string(results.errorString, strnlen(results.errorString, sizeof results.errorString));
}

namespace {

// A command refused because an image owns the camera: the entry point has
// shown the image's notice already, which says all there is to say.
bool RefusedForImage(short code) { return code == sbig::CE_SHARE_ERROR && core::ImageBeingTaken(); }

} // namespace

short ShowDriverError(short code)
{
    if (code > 0 && !RefusedForImage(code))
        Report(ReportText(code));
    return code;
}

short ShowDriverErrorContext(short code, const std::string& context)
{
    if (code > 0 && !RefusedForImage(code))
        Report(ReportText(code) + context);
    return code;
}

void ShowDriverErrorStringOfInput()
{
    const std::string typed = core::InputBox("Input error nr", " Input number", "1");
    const int code = core::TextToIntDef(typed, 0);
    core::ShowMessage(ReadDriverErrorString(code));
}

void ShowAllDriverErrorStrings()
{
    std::string text;
    for (int code = 0; code <= 35; ++code)
        text += ReadDriverErrorString(code) + "\n";
    core::ShowMessage(text);
}
