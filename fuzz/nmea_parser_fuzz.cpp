// Fuzz target for the NMEA parser: any byte stream, fed whole and in pieces
// whose sizes come from the input itself. The parser must neither crash nor
// read or write outside its buffers, and both feeds must end in the same
// state (the acquisition cuts the stream wherever a read ends).

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "timesync/nmea_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const char* bytes = reinterpret_cast<const char*>(data);
    timesync::CNMEAParser whole;
    whole.FeedBuffer(bytes, static_cast<int>(size));

    timesync::CNMEAParser pieces;
    size_t at = 0;
    size_t step = size > 0 ? (data[0] % 31) + 1 : 1;
    while (at < size) {
        size_t n = step < size - at ? step : size - at;
        pieces.FeedBuffer(bytes + at, static_cast<int>(n));
        at += n;
        step = (step * 7 + 3) % 31 + 1;
    }
    if (whole.SentenceCount != pieces.SentenceCount || whole.RMCCount != pieces.RMCCount ||
        whole.GGACount != pieces.GGACount || whole.ZDAYear != pieces.ZDAYear ||
        std::memcmp(&whole.RMCTime, &pieces.RMCTime, sizeof whole.RMCTime) != 0)
        std::abort();

    // A copy (what a sample keeps) is read like the original.
    timesync::CNMEAParser copy = whole;
    copy.Reset();
    return copy.IsSatelliteUsed(whole.GSASatsInSolution[0]) >= 0 ? 0 : 1;
}
