/*
 * Keeps the names of the script events, writes a first list with all of them off, and tells
 * whether a loaded list enables one.
 */
#include "script/event_list.h"

#include <filesystem>

#include "core/number_format.h"
#include "core/string_list.h"
#include "platform/paths.h"

namespace script {

namespace {

// A name added here reaches newly written lists only, since an existing file is left untouched.
constexpr const char* kEventNames[] = {
    "StartProgram",        "EndProgram",          "StartImage",          "EndImage",
    "StartZivorOrodImage", "EndZivorOrodImage",   "StartPartTDIImage",   "EndPartTDIImage",
    "StartSubArrayImage",  "EndSubArrayImage",    "StartStandardImage",  "EndStandardImage",
    "StartSpeckleImage",   "EndSpeckleImage",     "StartFastScanImage",  "EndFastScanImage",
    "StartFastSearchImage", "EndFastSearchImage", "StartFastFocusImage", "EndFastFocusImage",
};

} // namespace

std::span<const char* const> ScriptEventNames() { return kEventNames; }

std::string EventListFileName() { return platform::ProgramFolder() + "set/event_list.ini"; }

bool WriteEventListIfMissing(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return true;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has an empty parent and needs no folder; a folder that could not be made
    // shows up as a failed save.
    if (!parent.empty()) std::filesystem::create_directories(parent, ec);
    core::StringList list;
    for (const char* name : kEventNames) list.Add(std::string(name) + "=0");
    return list.SaveToFile(path);
}

bool EventEnabledIn(const core::StringList& list, const std::string& name)
{
    if (list.IndexOfName(name) < 0) return false;
    const auto value = core::TextToInt(list.Values(name));
    // The number must be exactly 1: "0", "2" and text that is no number leave the event off.
    return value && *value == 1;
}

} // namespace script
