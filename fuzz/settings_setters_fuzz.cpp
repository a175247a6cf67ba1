// Script arguments into the settings model: the first byte picks a setter
// (or a radio command, or a line of the guiding list), the rest is the
// argument's text, read by the command layer's one check against the
// command's domain and handed on as the value it read; a text the check
// refuses is handed on as the raw bytes of a number instead, so the
// setters meet values no check would let through as well. Every value must
// leave the derived values computable: no division by zero, no count
// outside its type.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <cstring>
#include <string>

#include "camera/ccd_info.h"
#include "camera/dummy_cameras.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "setup/drift_geometry.h"
#include "setup/settings_model.h"

namespace {

struct World {
    World()
    {
        const auto folder = std::filesystem::temp_directory_path() / "tarvelo_settings_setters_fuzz/";
        std::filesystem::create_directories(folder / "set");
        platform::SetProgramFolder(folder.string());
        platform::InstallNotifier(&notifier);
        core::InterpreterActive = 1;  // boxes give their safe answer
        SelectDummyCamera("ST-7");
    }
    platform::StderrNotifier notifier;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static World world;
    if (size == 0)
        return 0;
    static TSetting main, focus, search;
    static TFileInfo header;
    main.NumberOfReadOutModesImg = 10;
    main.DualCCD = true;
    TSettingsModel model(main, focus, search, &header);
    model.ReadCameraInfo = [] { return 1; };
    model.StartupTicks = 0;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    static const char* const kSetters[] = {
        "SetFocalLengthAndCalcSecPerLine", "SetDeclinationAndCalcSecPerLine", "SetSideralRate", "SetSecPerLine",
        "SetNumberOfLines", "SetTimeWholeImage", "SetVerticalBinningHeight", "SetStoreFirstLines",
        "SetStoreLastLines", "SetStoreRampPartTDI", "SetExpTimeSubArray", "SetHeightSubArray",
        "SetExpTimeLineSpeckle", "SetNumberLinesSpeckle"};
    unsigned pick = data[0] % 32;
    script::ArgumentValue v;
    if (pick < std::size(kSetters)) {
        const script::CommandEntry* entry = script::FindCompiledCommand(kSetters[pick]);
        if (auto read = entry ? script::ReadArgument(entry->args[0], text) : std::nullopt) {
            v = *read;
        } else {
            long double raw = 0;
            std::memcpy(&raw, text.data(), std::min(text.size(), sizeof raw));
            v.number = raw;
            v.flag = (text.size() & 1) != 0;
        }
    }
    // From 0xC0 on: SettingsChange's one setter, the text "key=value" (a
    // key of the table, or any text), and the planetary columns.
    if (data[0] >= 0xC0) {
        const std::size_t eq = text.find('=');
        const std::string key = text.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : text.substr(eq + 1);
        long double raw = 0;
        std::memcpy(&raw, text.data(), std::min(text.size(), sizeof raw));
        switch (data[0] % 4) {
        case 0: main.PlanetaryModeYesNo = 1; model.SetPlanetaryModePixelStart(raw); break;
        case 1: main.PlanetaryModeYesNo = 1; model.SetPlanetaryModePixelLength(raw); break;
        default: model.SetKey(key, value); break;
        }
        pick = 32;
    }
    switch (pick) {
    case 0: model.SetFocalLengthAndCalcSecPerLine(v.number); break;
    case 1: model.SetDeclinationAndCalcSecPerLine(v.number); break;
    case 2: model.SetSideralRate(v.number); break;
    case 3: model.SetSecPerLine(v.number); break;
    case 4: model.SetNumberOfLines(v.number); break;
    case 5: model.SetTimeWholeImage(v.number); break;
    case 6: model.SetVerticalBinningHeight(v.number); break;
    case 7: model.SetStoreFirstLines(v.flag); break;
    case 8: model.SetStoreLastLines(v.flag); break;
    case 9: model.SetStoreRampPartTDI(v.flag); break;
    case 10: model.SetExpTimeSubArray(v.number); break;
    case 11: model.SetHeightSubArray(v.number); break;
    case 12: model.SetExpTimeLineSpeckle(v.number); break;
    case 13: model.SetNumberLinesSpeckle(v.number); break;
    case 14: model.SetImagingCCD(); break;
    case 15: model.SetTrackingCCD(); break;
    case 16: model.Set2Binning(); break;
    case 17: model.Set9Binning(); break;
    case 18: model.SetOffChipBinning(); break;
    case 19: model.SetVerticalBinning(); break;
    case 20: model.VerticalBinningTyped(text); break;
    case 32: break;
    default:
        model.GuideList.RefreshAndApply(main);
        model.GuideList.Select(data[0] % 32 - 21);
        model.GuideList.Apply(text, main);
        break;
    }
    model.ActivateModel();
    model.ShowSpeckleTimes();
    TTrailParams trail = model.TrailParamsForSimulation(DefaultTrailParams());
    if (CheckTrailParams(trail).empty())
        ComputeTrail(trail, 0, 0);
    return 0;
}
