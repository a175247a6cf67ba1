// Script text into the settings model: the first byte picks a setter (or a
// radio command, or a line of the guiding list), the rest is the text the
// command passes. Every value a script can hand over must leave the
// derived values computable: no division by zero, no count outside its type.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "camera/ccd_info.h"
#include "camera/dummy_cameras.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "imagefiles/file_info.h"
#include "platform/notifier.h"
#include "platform/paths.h"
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
    switch (data[0] % 32) {
    case 0: model.SetFocalLengthAndCalcSecPerLine(text); break;
    case 1: model.SetDeclinationAndCalcSecPerLine(text); break;
    case 2: model.SetSideralRate(text); break;
    case 3: model.SetSecPerLine(text); break;
    case 4: model.SetNumberOfLines(text); break;
    case 5: model.SetTimeWholeImage(text); break;
    case 6: model.SetVerticalBinningHeight(text); break;
    case 7: model.SetStoreFirstLines(text); break;
    case 8: model.SetStoreLastLines(text); break;
    case 9: model.SetStoreRampPartTDI(text); break;
    case 10: model.SetExpTimeSubArray(text); break;
    case 11: model.SetHeightSubArray(text); break;
    case 12: model.SetExpTimeLineSpeckle(text); break;
    case 13: model.SetNumberLinesSpeckle(text); break;
    case 14: model.SetImagingCCD(); break;
    case 15: model.SetTrackingCCD(); break;
    case 16: model.Set2Binning(); break;
    case 17: model.Set9Binning(); break;
    case 18: model.SetOffChipBinning(); break;
    case 19: model.SetVerticalBinning(); break;
    case 20: model.VerticalBinningTyped(text); break;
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
