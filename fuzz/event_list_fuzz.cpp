// The event list as the events window reads it: any bytes as the file, every
// event name looked up in it (the main window's question before each event).

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/string_list.h"
#include "script/event_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    core::StringList list;
    list.SetText(std::string(reinterpret_cast<const char*>(data), size));
    int enabled = 0;
    for (const char* name : script::ScriptEventNames()) enabled += script::EventEnabledIn(list, name) ? 1 : 0;
    for (int i = 0; i < list.Count(); ++i) enabled += script::EventEnabledIn(list, list.Names(i)) ? 1 : 0;
    static volatile int sink = 0;
    sink = enabled;
    return 0;
}
