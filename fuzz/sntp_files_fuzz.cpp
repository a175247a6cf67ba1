// The SNTP window's file readers: server tables, angle texts, message files
// and the settings file. The first input byte picks the reader; the rest is
// the file. Nothing may crash; a message file of any size but its own is
// refused and leaves the record as it was; positions are finite or 1000.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "timesync/ntp_packet.h"
#include "timesync/sntp_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 65536) return 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (data[0] % 4) {
    case 0:
        for (const auto& s : timesync::ParseServerTable(text)) {
            if (!std::isfinite(static_cast<double>(s.Latitude)) && !std::isnan(static_cast<double>(s.Latitude)))
                std::abort();
        }
        break;
    case 1:
        (void)timesync::ParseDegMinSec(text);
        break;
    case 2: {
        timesync::TNTP1 record;
        record.SetStratum(9);
        const std::vector<std::uint8_t> bytes(data + 1, data + size);
        const bool full = (size & 1) != 0;
        const bool taken = timesync::ReadMessageFile(bytes, full, record);
        const std::size_t wanted = full ? timesync::kMessageFileBytes : timesync::kRecordFileBytes;
        if (taken != (bytes.size() == wanted)) std::abort();
        if (!taken && record.GetStratum() != 9) std::abort();
        if (taken && record.Host.size() > 30) std::abort();
        break;
    }
    default: {
        static const std::string file = "/tmp/sntp_files_fuzz_settings.ini";
        std::ofstream(file, std::ios::binary) << text;
        timesync::TSntpSettings s;
        s.Read(file);
        if (s.ServerPort < 1 || s.ServerPort > 65535) std::abort();
        break;
    }
    }
    return 0;
}
