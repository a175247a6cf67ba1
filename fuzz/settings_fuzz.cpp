// The settings loader on any bytes: the ini reader every settings-like file
// goes through (sections, keys, numbers in decimal and hex), and a settings
// file loaded into the members over the built-in values.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/ini_file.h"
#include "core/messages.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "fuzz/fuzz_support.h"
#include "platform/paths.h"

namespace {

void ReadEveryKey(std::string_view text) {
    core::IniFile ini;
    ini.SetText(text);
    const auto sections = ini.ReadSections();
    // Every lookup scans the lines, so reading every key of a long input
    // costs the square of its length; the same readers run for each key, so
    // a bounded number of them covers what reading all would (the loader
    // below still reads every key it knows).
    constexpr int kKeysPerSection = 32;
    constexpr int kLookups = 256;
    int lookups = 0;
    for (const std::string& section : sections) {
        int keys = 0;
        for (const std::string& key : ini.ReadSection(section)) {
            if (++keys > kKeysPerSection || ++lookups > kLookups)
                break;
            // The two number readers cover the string one too.
            ini.ReadInteger(section, key, 0);
            ini.ReadFloat(section, key, 0);
        }
        if (lookups > kLookups)
            break;
    }
    ini.WriteInteger("Items", "DecimalSeparatorCharNr", 44);
    if (!sections.empty()) {
        ini.DeleteKey(sections.back(), "ColumnSeparatorCharNr");
        ini.EraseSection(sections.front());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    static const TSetting* started = [] {
        fuzz::Silence();
        // No program folder: the constructor finds no settings file and
        // nothing is ever written beside the program.
        platform::SetProgramFolder("/nonexistent/tarvelo-fuzz");
        return new TSetting();
    }();
    // Every input loads into a copy of the object as it started, built-in
    // values and key list, and leaves nothing behind: what an input keeps
    // (load problems, a longer key list) made the fuzzer look for leaks
    // after most inputs, which cost more than the load itself.
    TSetting settings(*started);
    core::StringList errors;
    core::InterpreterErrors = &errors;

    ReadEveryKey(std::string_view(reinterpret_cast<const char*>(data), size));
    settings.LoadFromFile(scratch.Hold(data, size));

    core::InterpreterErrors = nullptr;
    return 0;
}
