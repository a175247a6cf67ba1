#include "script/command_table.h"

#include <array>
#include <filesystem>

#include "core/string_list.h"
#include "script/builtins.h"
#include "script/inf_to_prae.h"
#include "platform/paths.h"

namespace script {

namespace {

constexpr bool T = true;   // timed: the work continues on a timer
constexpr bool N = false;
// Takes no time and changes nothing an image depends on: answers while an
// image is being taken.
constexpr bool kAnswersAtOnce = true;

constexpr std::array<CommandEntry, 146> kCommands{{
    // cooler
    {"StartCooling", 0, N},
    {"StopCooling", 0, N},
    {"ChangeTemperatureSetPoint", 1, N},
    {"CoolDownSlowly", 0, T},
    {"WarmUpSlowly", 0, T},
    {"GetCCDTemp", 0, N, kAnswersAtOnce},
    {"GetAmbientTemp", 0, N, kAnswersAtOnce},
    // settings files
    {"SettingsLoadFromDefaultFileName", 0, N},
    {"SettingsLoadFromEXEPath", 1, N},
    {"SettingsLoadFromFile", 1, N},
    {"SettingsSaveToFile", 1, N},
    {"SettingsChange", 2, N},
    {"GetSettings1", 1, N, kAnswersAtOnce},
    {"SettingsUseCommon", 1, N},
    // program clock
    {"SetTimeToUT", 0, N},
    {"SetMinutesAheadUT", 1, N},
    {"GetMinutesAheadUT", 0, N, kAnswersAtOnce},
    {"SetMinutesAheadLocalTime", 1, N},
    {"SetSystemTimerToTarveloTimer", 0, N},
    {"SetTarveloTimerToSystemTimer", 0, N},
    {"SetFrequencyCPU", 1, N},
    {"GetTimeNow", 0, N, kAnswersAtOnce},
    {"GetDateNow", 0, N, kAnswersAtOnce},
    // acquisition settings
    {"SetFocalLengthAndCalcSecPerLine", 1, N},
    {"SetDeclinationAndCalcSecPerLine", 1, N},
    {"SetNumberOfLines", 1, N},
    {"SetStoreRampPartTDI", 1, N},
    {"SetTimeWholeImage", 1, N},
    {"SetStoreFirstLines", 1, N},
    {"SetStoreLastLines", 1, N},
    {"SetSecPerLine", 1, N},
    {"SetAutoGrabNumberOfImages", 1, N},
    {"SetLightFrame", 0, N},
    {"SetDarkFrame", 0, N},
    {"SetImagingCCD", 0, N},
    {"SetTrackingCCD", 0, N},
    {"Set1Binning", 0, N},
    {"Set2Binning", 0, N},
    {"Set3Binning", 0, N},
    {"Set9Binning", 0, N},
    {"SetOnChipBinning", 0, N},
    {"SetOffChipBinning", 0, N},
    {"SetVerticalBinning", 0, N},
    {"SetVerticalBinningHeight", 1, N},
    {"SetPlanetaryModePixelStart", 1, N},
    {"SetPlanetaryModePixelLength", 1, N},
    {"SetExposureTimeStandardImage", 1, N},
    {"SetSideralRate", 1, N},
    {"SetExpTimeSubArray", 1, N},
    {"SetHeightSubArray", 1, N},
    {"SetExpTimeLineSpeckle", 1, N},
    {"SetNumberLinesSpeckle", 1, N},
    {"SetStoreSpeckleToMem", 1, N},
    {"SetFileNameNextImage", 1, N},
    {"SetInitialDir", 1, N},
    {"CreateNewDir", 1, N},
    // images
    {"TakeZivorOrodImage", 0, N},
    {"TakeFastScanImage", 0, N},
    {"TakeSpeckleImage", 0, N},
    {"TakeSubArrayImage", 0, N},
    {"TakePartialTDIImage", 0, N},
    {"TakeStandardImageSync", 0, N},
    {"TakeStandardImage", 0, T},
    {"TakeMultiCameraImage", 0, N},
    // filters
    {"SetFilterCFW_Red", 0, N},
    {"SetFilterCFW_Green", 0, N},
    {"SetFilterCFW_Blue", 0, N},
    {"SetFilterCFW_Clear", 0, N},
    {"SetFilterCFW_User", 0, N},
    {"SetFilterCFWL_Red", 0, N},
    {"SetFilterCFWL_Green", 0, N},
    {"SetFilterCFWL_Blue", 0, N},
    {"SetFilterCFWL_Clear", 0, N},
    {"SetFilterCFWL_User", 0, N},
    {"SetFilterCFWL_User2", 0, N},
    {"SetFilterCFW_10_1", 1, N},
    {"SetCFW_10_ControlledByCamera0", 0, N},
    {"SetCFW_10_ControlledByRS232_0", 0, N},
    {"OpenRS232_CFW10_0", 0, N},
    {"CloseRS232_CFW10_0", 0, N},
    {"SetCFW10_COMPort1", 1, N},
    {"SetFilterIntern_Clear", 0, N},
    {"SetFilterIntern_Opaque", 0, N},
    {"SetFilterIntern_Red", 0, N},
    {"SetFilterIntern_Green", 0, N},
    {"SetFilterIntern_Blue", 0, N},
    {"SetFilterVan_Clear", 0, N},
    {"SetFilterVan_Opaque", 0, N},
    {"SetFilterMan_Red", 0, N},
    {"SetFilterMan_Green", 0, N},
    {"SetFilterMan_Blue", 0, N},
    {"SetFilterMan_Clear", 0, N},
    {"SetFilterMan_User1", 0, N},
    {"SetFilterMan_User2", 0, N},
    {"SetFilterMan_User3", 0, N},
    // time synchronisation
    {"GetSNTPTime", 0, N},
    {"SettingsSNTP_SetTimerOn", 0, N},
    {"SettingsSNTP_SetTimerOff", 0, N},
    {"SettingsSNTP_CalibrateFrqOn", 0, N},
    {"SettingsSNTP_CalibrateFrqOff", 0, N},
    {"SettingsSNTP_TarveloSetTimerOn", 0, N},
    {"SettingsSNTP_TarveloSetTimerOff", 0, N},
    {"SettingsSNTP_TarveloCalibrateTimerOn", 0, N},
    {"SettingsSNTP_TarveloCalibrateTimerOff", 0, N},
    {"SettingsSNTP_TarveloWriteOffsetFileOn", 0, N},
    {"SettingsSNTP_TarveloWriteOffsetFileOff", 0, N},
    {"SettingsSNTP_TarveloWriteOffsetFileAtLine", 1, N},
    {"SettingsSNTP_LoadSettingsFromIntFile", 1, N},
    {"SettingsSNTP_LoadServersFromIniFile", 1, N},
    {"GetGPSTime", 0, N},
    {"SetTarveloTimerAndFRQToGPS", 0, N},
    {"SetTarveloTimerToGPS", 0, N},
    {"SetSystemTimerToGPS", 0, N},
    {"ChangeGPSSettings", 6, N},
    {"GetGPSOffsetTarvelo", 0, N, kAnswersAtOnce},
    // several cameras
    {"QuerryUSB", 0, N},
    {"GetHandels", 0, N},
    {"ChangeCamera", 1, N},
    {"SetTempRegMultiCameras", 2, N},
    {"AddCamera", 3, N},
    {"ShutDownAll", 0, N},
    // waits
    {"WaitUntilTimeReached", 1, T},
    {"WaitUntilDateTimeReached", 2, T},
    {"WaitForRA", 1, T},
    {"WaitForRAMode", 2, T},
    {"WaitForSec", 1, T},
    {"GetRaNow", 0, N, kAnswersAtOnce},
    // processes, messages, exit
    {"CreateProcess1", 1, N},
    {"CreateProcess2", 2, N},
    {"ShellExecute1", 4, N},
    {"Sleep1", 1, N},
    {"MessageBeep0", 0, N, kAnswersAtOnce},
    {"ShowTestMessage0", 0, N},
    {"ShowTestMessage1", 1, N},
    {"ShowTestMessage2", 2, N},
    {"ShowTestMessage3", 3, N},
    {"ShowTestMessage4", 4, N},
    {"ShowTestMessage5", 5, N},
    {"ExitProgram", 0, T},
    // dusk and dawn
    {"InitDuskDawn", 7, N},
    {"GetDusk", 0, N},
    {"GetDawn", 0, N},
    {"GetDuskNext", 0, N},
    {"GetDawnNext", 0, N},
    {"GetDuskToDawn", 0, N},
    {"GetDawnNextDate", 0, N},
}};

} // namespace

std::span<const CommandEntry> CompiledCommandTable()
{
    return kCommands;
}

const CommandEntry* FindCompiledCommand(const std::string& name)
{
    for (const CommandEntry& e : kCommands)
        if (name == e.name)
            return &e;
    return nullptr;
}

bool AnswersDuringImage(const std::string& name)
{
    const CommandEntry* e = FindCompiledCommand(name);
    return e != nullptr && e->answersDuringImage;
}

bool TextAnswersDuringImage(const std::string& text, const std::function<bool(const std::string&)>& readsAsValue)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return true;
    // The engine reads these at the head of a line before any token.
    for (const char* head : {"end", "inf1", "inf0"})
        if (text.compare(first, std::char_traits<char>::length(head), head) == 0) return false;
    static constexpr const char* kStatements[] = {"goto", "extern_goto", "gosub", "returnfromgosub", "while", "for",
                                                  "if", "else", "var", "List", "Variant", "NameOf"};
    const auto plainWord = [](const std::string& w) {
        for (const char c : w)
            if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                  c == '.' || c == '-' || c == '+'))
                return false;
        return true;
    };
    std::vector<std::string> tokens;
    SplitScriptTokens(text, tokens);
    for (const std::string& token : tokens) {
        if (token.empty()) continue;
        if (token == "//") break;
        if (token.front() == '"') continue;
        if (const CommandEntry* e = FindCompiledCommand(token)) {
            if (!e->answersDuringImage) return false;
            continue;
        }
        if (const Builtin* b = ProgramBuiltins().Find(token)) {
            if (!b->OnlyReads()) return false;
            continue;
        }
        for (const char* statement : kStatements)
            if (token == statement) return false;
        const bool number = (token[0] >= '0' && token[0] <= '9') || token[0] == '-' || token[0] == '+' ||
                            token[0] == '.';
        if (!plainWord(token)) return false;
        if (number) continue;
        if (!readsAsValue || !readsAsValue(token)) return false;
    }
    return true;
}

std::vector<std::string> CommandTableLines()
{
    std::vector<std::string> lines;
    lines.reserve(kCommands.size());
    for (const CommandEntry& e : kCommands)
        lines.push_back(std::string(e.name) + "=" + std::to_string(e.count));
    return lines;
}

std::string CommandTableFileName()
{
    return platform::ProgramFile("command\\command.dat");
}

bool WriteCommandTableFileIfMissing(const std::string& path)
{
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return true;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    core::StringList list(CommandTableLines());
    return list.SaveToFile(path);
}

} // namespace script
