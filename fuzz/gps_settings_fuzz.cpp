// The GPS window's settings file on any bytes (every key with its default
// for what is missing or no number, reals with '.' or ','), written back and
// read again, and the receiver pages' texts of whatever a parser made of
// the same bytes taken as a receiver's stream.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ini_file.h"
#include "fuzz/fuzz_support.h"
#include "timesync/gps_receiver_pages.h"
#include "timesync/gps_time.h"
#include "timesync/nmea_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool silenced = [] {
        fuzz::Silence();
        return true;
    }();
    (void)silenced;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    // Read from a file, through the one reader the program reads it with.
    static fuzz::ScratchFile scratch;
    core::IniFile file(scratch.Hold(data, size));
    const timesync::GpsFormSettings read = timesync::ReadGpsSettings(file);
    timesync::WriteGpsSettings(file, read);
    const timesync::GpsFormSettings again = timesync::ReadGpsSettings(file);
    // What was written must read back as it was (reals round-trip through
    // 15 significant digits, so only the integers are compared).
    if (again.Port != read.Port || again.Baud != read.Baud || again.WaitSeconds != read.WaitSeconds ||
        again.dataMustBeValid != read.dataMustBeValid || again.Time.Method != read.Time.Method)
        __builtin_trap();
    timesync::NumberWithPointOrComma(std::string(text.substr(0, 64)));

    timesync::CNMEAParser parser;
    parser.FeedBuffer(text.data(), static_cast<int>(size));
    timesync::RmcLines(parser);
    timesync::GgaLines(parser);
    timesync::GllLines(parser);
    timesync::ZdaLines(parser);
    timesync::GsaPage(parser);
    for (const timesync::CNPSatInfo& s : parser.GSVSatInfo)
        timesync::SatelliteColumn(s);
    return 0;
}
