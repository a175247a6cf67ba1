#pragma once
// The values of an argument's domain that the sweeps of the command table
// hand to the commands, and how a setting reads back: shared by the sweep
// over fake ports and the one over the program's own settings form.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/number_format.h"
#include "core/settings.h"
#include "script/command_table.h"

namespace argument_spellings {

// The spellings of one value of a domain the sweep takes: its ends, a
// middle value in the decimal-comma form (a whole number in hexadecimal),
// every flag spelling the check accepts.
inline std::vector<std::pair<std::string, long double>> Spellings(const script::ArgumentDomain& given)
{
    const script::ArgumentDomain d = script::EffectiveDomain(given);
    if (d.kind == script::ArgumentKind::Flag)
        return {{"0", 0}, {"1", 1}, {"false", 0}, {"true", 1}, {"FALSE", 0}, {"TRUE", 1}, {"False", 0}, {" 1 ", 1}};
    std::vector<std::pair<std::string, long double>> v;
    const long double lowest = d.lowestRefused ? d.lowest + std::max<long double>(std::fabs(d.lowest) * 1e-6L, 1e-6L)
                                               : d.lowest;
    const long double middle = std::floor((lowest + d.highest) / 2);
    if (d.kind == script::ArgumentKind::Whole) {
        v.push_back({core::FormatInt(static_cast<std::int64_t>(lowest)), lowest});
        v.push_back({core::FormatInt(static_cast<std::int64_t>(d.highest)), d.highest});
        v.push_back({"$" + core::FormatHex(static_cast<std::int64_t>(middle), 1), middle});
        return v;
    }
    v.push_back({core::FormatPlain(lowest), lowest});
    v.push_back({core::FormatPlain(d.highest), d.highest});
    v.push_back({core::FormatPlain(middle) + ",25", middle + (middle < 0 ? -0.25L : 0.25L)});
    return v;
}

// The value of `key` as the settings hold it, read back from their text.
inline long double Stored(TSetting& s, const char* key)
{
    return core::ReadNumber(s.GetKeyText(key)).value_or(std::nanl(""));
}

} // namespace argument_spellings
