// The sunrise/sunset calculator's answer riseset.txt as the dusk and dawn
// commands read it: any bytes as the file, then every query. A value too
// short for its test abandons the query with a script error, nothing else.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "core/calc_time_date.h"
#include "core/string_list.h"
#include "script/dusk_dawn.h"
#include "script/script_error.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string folder =
        (std::filesystem::temp_directory_path() / ("riseset_fuzz_" + std::to_string(getpid())))
            .string() + "/";
    std::filesystem::create_directories(folder + "command/sun");
    {
        std::ofstream out(folder + "command/sun/riseset.txt", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    core::StringList riseSet;
    core::TCalcTimeDate calc{[](const std::string&) {}};
    script::TDuskDawn dd(folder, riseSet, calc, {});
    dd.DuskDate = "12/31/09";
    std::size_t seen = 0;
    auto query = [&](auto f) {
        try {
            seen += f().size();
        } catch (const script::ScriptError&) {
        }
    };
    query([&] { return dd.ReadRiseSet("riseset.txt"); });
    query([&] { return dd.GetDusk(); });
    query([&] { return dd.GetDawn(); });
    query([&] { return dd.GetDuskNext(); });
    query([&] { return dd.GetDawnNext(); });
    query([&] { return dd.GetDuskToDawn(); });
    static volatile std::size_t sink = 0;
    sink = seen;
    return 0;
}
