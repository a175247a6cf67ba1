// The settings-like files read as settings.ini is (the filter names, the
// event list, the time servers) on any bytes: every line is read (a NUL ends
// nothing), a line no save writes is marked damaged and nothing damaged is
// taken; the time-server list built from the same bytes must not crash.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/settings.h"
#include "fuzz/fuzz_support.h"
#include "script/event_list.h"
#include "timesync/time_servers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (!fuzz::SilencedAndSmall(size))
        return 0;
    static fuzz::ScratchFile scratch;
    const std::string& path = scratch.Hold(data, size);

    TSettingsLikeFile file;
    if (ReadSettingsLikeFile(path, file) != 1)
        std::abort();
    if (file.damaged.size() != static_cast<std::size_t>(file.lines.Count()))
        std::abort();
    std::size_t bytes = 0;
    core::StringList taken;
    for (int i = 0; i < file.lines.Count(); ++i) {
        bytes += file.lines[i].size();
        if (file.LineDamaged(i))
            continue;
        for (unsigned char c : file.lines[i])
            if (c < 0x20 && c != '\t')
                std::abort();
        taken.Add(file.lines[i]);
    }
    // Only line ends are left out.
    if (bytes > size)
        std::abort();
    for (const char* name : script::ScriptEventNames())
        script::EventEnabledIn(taken, name);

    // A folder nothing can be made in: the servers' own saves fail quietly.
    timesync::TServers servers("/dev/null/");
    servers.LoadFromFile(path);
    servers.SortByDistance();
    return 0;
}
