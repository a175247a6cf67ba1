// A List file as LoadFromFile reads it: any bytes split into lines, which
// must write back to bytes that read as the same lines; then the key
// lookups and the sort a script runs on such a List.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "script/list_variables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string> lines = script::SplitListFileText(bytes);
    if (script::SplitListFileText(script::ListFileText(lines)) != lines)
        std::abort();

    script::TListList store;
    store.AddList("L");
    *store.FindList("L") = lines;
    for (const std::string& line : lines) {
        const size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key = line.substr(0, eq);
        store.GetValue("L", key);
        store.SetValue("L", key, line.substr(eq + 1));
    }
    store.Sort("L");
    if (static_cast<size_t>(store.Count("L")) > lines.size())
        std::abort();
    return 0;
}
