#include "app/first_start.h"

#include <filesystem>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/event_list.h"

namespace {

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The files delivered with the program, as the program folder's data/ or,
// for a start from the build tree, the source's data/.
std::string DeliveredFile(const std::string& name)
{
    const std::string beside = platform::ProgramFile("data\\" + name);
    if (Exists(beside))
        return beside;
#ifdef TARVELO_DATA_DIR
    const std::string source = std::string(TARVELO_DATA_DIR) + "/" + name;
    if (Exists(source))
        return source;
#endif
    return "";
}

} // namespace

std::string FirstStartMarkerFile()
{
    return platform::ProgramFile("t1.ini");
}

bool IsFirstStart()
{
    return !Exists(FirstStartMarkerFile());
}

int InstallProgramFolder(long double measuredFrequency)
{
    std::error_code ec;
    std::filesystem::create_directories(platform::ProgramFile("set"), ec);
    if (ec)
        return 0;
    int ok = 1;

    if (!Exists(platform::ProgramFile("set\\settings.ini"))) {
        TSetting defaults;
        ok &= defaults.SaveSettings();
    }

    const std::string timeFile = core::SettingsTimeFileName();
    if (!Exists(timeFile)) {
        core::StringList list;
        core::TimeDate::WriteDefaultSettings(list);
        if (measuredFrequency > 0)
            list.SetValue("FrequencyCPU", core::FormatFixed(measuredFrequency, 18, 3));
        // The clock keeps UT; the system clock shows this machine's local
        // time, not the zone the built-in default was written in.
        list.SetValue("MinutesAheadSystemTimer", core::FormatFixed(core::MinutesUTAheadOfLocal(), 6, 0));
        ok &= list.SaveToFile(timeFile) ? 1 : 0;
    }

    // Files delivered with the program that set/ lacks (until the installer
    // puts them there); a missing delivery is no reason to stop the start.
    for (const char* name : {"set_guide_hint.ini", "min.fit", "strings1.fit", "int1.fit", "float1.fit"}) {
        const std::string target = platform::ProgramFile(std::string("set\\") + name);
        const std::string source = DeliveredFile(name);
        if (!Exists(target) && !source.empty()) {
            std::filesystem::copy_file(source, target, ec);
            ok &= ec ? 0 : 1;
        }
    }

    // The command table scripts are checked against; a user's own file stays.
    ok &= script::WriteCommandTableFileIfMissing(script::CommandTableFileName()) ? 1 : 0;
    // The script events, every one disabled; the observer's choices stay.
    ok &= script::WriteEventListIfMissing(script::EventListFileName()) ? 1 : 0;

    if (!Exists(FirstStartMarkerFile())) {
        core::StringList marker;
        marker.Add("[Tarvelo]");
        marker.Add("Installed=1");
        ok &= marker.SaveToFile(FirstStartMarkerFile()) ? 1 : 0;
    }
    return ok;
}
