// A position list file (set/ra_time.dat) and a planetarium slew.dat as the
// RA forms read them: any bytes as the file, every line split into its
// parts and its date, time and numbers read; the same bytes as slew.dat.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/number_format.h"
#include "core/string_list.h"
#include "setup/ra_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    core::StringList list;
    list.SetText(bytes);
    std::size_t seen = 0;
    for (const auto& line : list.Lines()) {
        auto entry = setup::SplitListEntry(line);
        if (!entry) continue;
        setup::DateParts d;
        setup::TimeParts t;
        seen += setup::ParseIsoDate(entry->isoDate, d) ? 1 : 0;
        seen += setup::ParseTimeHMS(entry->time, t) ? 1 : 0;
        seen += setup::ParseDateMDY(entry->time, d) ? 1 : 0;
        seen += core::TextToFloat(setup::RepairListNumber(entry->declination)) ? 1 : 0;
        seen += setup::NormalizeListNumber(entry->rightAscension).size();
    }
    std::string ra, dec;
    setup::ParseSlewBytes(bytes, ra, dec);
    static volatile std::size_t sink = 0;
    sink = seen + ra.size() + dec.size();
    return 0;
}
