/*
 * Binds the text keys of a settings file to the members of TSettingValues and converts between the
 * two. Each row of the table holds a member pointer next to its default, fallback, format, flags
 * and range, and the functions below visit that pointer, so the member's own type decides how a
 * value is stored, judged and written. ApplyBuiltInValues gives the starting values,
 * ReadSettingValue turns one text into a member and says whether it was taken, and
 * FormatSettingValue turns the member back into text. The table is constant, and the functions
 * change only the TSettingValues handed to them.
 */
#include "core/settings_keys.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

#include "core/file_registry.h"
#include "core/number_format.h"
#include "core/string_list.h"

namespace {

using V = TSettingValues;
using F = TSettingFormat;

// Stands for "no upper end" in the range columns, as for ExposureTimePerSubArray_Guiding. It does
// not let an infinite value in: InRange refuses anything that is not finite before it compares
// with the ends.
constexpr long double kInf = std::numeric_limits<long double>::infinity();
// The longest drift scan: 100 million lines are days of sky even at a
// millisecond per line; beyond it a line count is a damaged value, not a
// plan (two billion lines asked for a scan of six years).
constexpr long double kMaxLines = 1e8L;
// The counters a program clock runs on tick from some kHz (an old timer
// chip) to some GHz; a rate outside is a damaged value, not a counter.
constexpr long double kSlowestCounter = 1e3L;
// The built-in rate 233000001 and the fallback 233000009 both lie between these two ends. They
// have to, because built-in values and fallbacks are stored without a range test.
constexpr long double kFastestCounter = 1e12L;
// Minutes ahead of UT or of the system clock lie within a day either way.
constexpr long double kMinutesOfADay = 1440;

} // namespace

// key, member, default text, built-in, built-in text, fallback, written as, flags,
// and for number keys with a range of their own: lowest, highest value
const std::array<TSettingKey, kSettingKeyCount> SettingKeys = {{
    {"FocalLength", &V::FocalLength, "750", 750, nullptr, 999, F::F12, kZeroRefused, 0, 1e9},
    {"Declination", &V::Declination, "0", 0, nullptr, 9.99L, F::F12, 0, -89.9L, 89.9L},
    {"SideralRate", &V::SideralRate, "1.0", 1, nullptr, 1, F::F12, kZeroRefused, -500, 500},
    {"SlewSpeedGuiding", &V::SlewSpeedGuiding, "1.0", 1, nullptr, 1, F::F12, 0},
    {"GParam", &V::GParam, "1.0;0.0;0.0;1.0", 0, nullptr, 0, F::G, kKeepsWhenEmpty},
    {"SecPerLine", &V::SecPerLine, "0.1", 0.1L, nullptr, 0.099L, F::F12, 0, 0.00001L, 1000},
    {"NumberOfLinesToRead", &V::NumberOfLinesToRead, "1000", 1000, nullptr, 999, F::N, 0, 1, kMaxLines},
    {"NumberOfLines_AreRead", &V::NumberOfLines_AreRead, "0", 0, nullptr, 999, F::N, 0},
    {"NumberOfLines_AreRead_FirstLines", &V::NumberOfLines_AreRead_FirstLines, "0", 0, nullptr, 999, F::N, 0},
    {"VerticalBinning", &V::VerticalBinning, "1", 1, nullptr, 1, F::N, kZeroIsOne | kZeroWrittenAsOne, 1, 255},
    {"VerticalBinning_Guiding", &V::VerticalBinning_Guiding, "1", 1, nullptr, 1, F::N, kZeroIsOne, 1, 255},
    {"mirrorNorthSouth", &V::mirrorNorthSouth, "0", 0, nullptr, 0, F::N, 0},
    {"KindOfFilterWeel", &V::KindOfFilterWeel, "0", 0, nullptr, 0, F::N, 0},
    {"KindInternFilter", &V::KindInternFilter, "0", -1, nullptr, 0, F::N, 0},
    {"ReadOutMode", &V::ReadOutMode, "0", 0, nullptr, 0, F::N, 0, 0, 9},
    {"ReadOutMode_Guiding", &V::ReadOutMode_Guiding, "0", 0, nullptr, 0, F::N, 0, 0, 9},
    {"NumberOfReadOutModesImg", &V::NumberOfReadOutModesImg, "9", 9, nullptr, 0, F::N, kFromCamera},
    {"DualCCD", &V::DualCCD, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"RemoteHead", &V::RemoteHead, "0", 0, nullptr, 0, F::N, 0},
    {"FrameTransfer", &V::FrameTransfer, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"Interline", &V::Interline, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"ColorCCD", &V::ColorCCD, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"ColorImage", &V::ColorImage, "0", 0, nullptr, 0, F::N, 0},
    {"FrameTransferTr", &V::FrameTransferTr, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"DumpExtra", &V::DumpExtra, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"DumpExtraTr", &V::DumpExtraTr, "0", 0, nullptr, 0, F::N, kFromCamera},
    {"NumberOfReadOutModesTra", &V::NumberOfReadOutModesTra, "2", 2, nullptr, 0, F::N, kFromCamera},
    {"ImagingOrTrackingCCD", &V::ImagingOrTrackingCCD, "0", 0, nullptr, 0, F::N, 0, 0, 2},
    {"ImagingOrTrackingCCD_Guiding", &V::ImagingOrTrackingCCD_Guiding, "1", 1, nullptr, 1, F::N, 0, 0, 2},
    {"FModeSett_CCD", &V::FModeSett_CCD, "0", 0, nullptr, 0, F::N, 0},
    {"FModeSett_Binn", &V::FModeSett_Binn, "0", 0, nullptr, 0, F::N, 0},
    {"FModeSett_Mode", &V::FModeSett_Mode, "0", 0, nullptr, 0, F::N, 0},
    {"FModeSett_MarkPlanet", &V::FModeSett_MarkPlanet, "0", 0, nullptr, 0, F::N, 0},
    {"FModeSett_Mark_Vert_Binn", &V::FModeSett_Mark_Vert_Binn, "0", 0, nullptr, 0, F::N, 0},
    {"FModeSett_Mark_Vert_Binn_draw", &V::FModeSett_Mark_Vert_Binn_draw, "0", 0, nullptr, 0, F::N, 0},
    {"FModeSett_Mark_Vert_Binn_Same", &V::FModeSett_Mark_Vert_Binn_Same, "1", 1, nullptr, 1, F::N, 0},
    {"FModeSett_Exposure", &V::FModeSett_Exposure, "1.0", 1, nullptr, 0.99L, F::F12_4, 0},
    {"SetPoint", &V::SetPoint, "5", 5, nullptr, 9, F::F6, kCommon | kNanIsMissing, -100, 50},
    {"CCDTempIs", &V::CCDTempIs, "5", 9, nullptr, 9, F::F6, kNanIsMissing},
    {"Observer", &V::Observer, "Observers_name", 0, "Observers_name", 0, F::T, kCommon},
    {"CameraNumber", &V::CameraNumber, "", 0, "", 0, F::T, kCommon},
    {"PathGuide", &V::PathGuide, "PathGuide", 0, "c:\\Guide7", 0, F::T, kCommon},
    {"Aperture", &V::Aperture, "29.3", 29.3L, nullptr, 9, F::F12, kCommon, 0, 1e6},
    {"RightAscensionBegin", &V::RightAscensionBegin, "1000", 1000, nullptr, 999.99L, F::F12, kCommon, -360, 1000},
    {"RA_Stare", &V::RA_Stare, "1000", 1000, nullptr, 999.99L, F::F12, kCommon, -360, 1000},
    {"Rota", &V::Rota, "90.0", 90, nullptr, 90, F::F12, kCommon, -360, 360},
    {"RA_From", &V::RA_From, "2", 2, nullptr, 2, F::N, kCommon, 1, 3},
    {"RATime", &V::RATime, "09:09:09.999", 0, "09:09:09.999", 0, F::T, kCommon | kTimeOfDayText},
    {"RADate", &V::RADate, "09/09/89", 0, "09/09/89", 0, F::T, kCommon},
    {"ANote", &V::ANote, "ANote", 0, "ANote", 0, F::T, kCommon},
    {"Filter", &V::Filter, "None", 0, "None", 0, F::T, kCommon},
    {"FilterManual", &V::FilterManual, "None", 0, "None", 0, F::T, kCommon},
    {"FilterCFW", &V::FilterCFW, "None", 0, "None", 0, F::T, kCommon},
    {"FilterCFWL", &V::FilterCFWL, "None", 0, "None", 0, F::T, kCommon},
    {"FilterCFW10", &V::FilterCFW10, "None", 0, "None", 0, F::T, kCommon},
    {"NextFileName", &V::NextFileName, "image", 0, "image", 0, F::T, 0},
    {"Object", &V::Object, "Object", 0, "Object", 0, F::T, kCommon},
    {"Telescope", &V::Telescope, "Telescope", 0, "Telescope", 0, F::T, kCommon},
    {"Comment6", &V::Comment6, "Comment", 0, "Comment", 0, F::T, kCommon},
    {"PathTo", &V::PathTo, "", 0, "", 0, F::T, kCommon},
    {"DateTimeStartImage", &V::DateTimeStartImage, "12/31/00T00:00:00.00", 0, "12/31/00T00:00:00.00", 0, F::T, 0},
    {"DateTimeEndImage", &V::DateTimeEndImage, "12/31/00T00:00:00.00", 0, "12/31/00T00:00:00.00", 0, F::T, 0},
    {"FrequencyCPU", &V::FrequencyCPU, "233000001", 233000001, nullptr, 233000009, F::F14, kZeroRefused, kSlowestCounter, kFastestCounter},
    {"FrequencyCPU_Current", &V::FrequencyCPU_Current, "233000001", 233000001, nullptr, 233000009, F::F14, kZeroRefused, kSlowestCounter, kFastestCounter},
    {"PortBaseAddress", &V::PortBaseAddress, "0x378", 888, nullptr, 888, F::N, kCommon},
    {"PortBaseAddressNumber", &V::PortBaseAddressNumber, "2", 2, nullptr, 2, F::N, kCommon},
    {"CFW10_Controll", &V::CFW10_Controll, "1", 1, nullptr, 1, F::N, kCommon},
    {"CFW10_ComPort", &V::CFW10_ComPort, "1", 1, nullptr, 1, F::N, kCommon},
    {"MinutesAheadSystemTimer", &V::MinutesAheadSystemTimer, "0", 0, nullptr, 0, F::F12, 0, -kMinutesOfADay, kMinutesOfADay},
    {"MinutesAheadUT", &V::MinutesAheadUT, "0", 0, nullptr, 0, F::F12, 0, -kMinutesOfADay, kMinutesOfADay},
    {"IsAtUT", &V::IsAtUT, "1", 1, nullptr, 1, F::N, 0, 0, 1},
    {"NrOfDigitsSec", &V::NrOfDigitsSec, "2", 2, nullptr, 2, F::N, 0},
    {"ViewControlImageNegative", &V::ViewControlImageNegative, "0", 0, nullptr, 0, F::N, kCommon},
    {"ExtendedRangeControlImage", &V::ExtendedRangeControlImage, "1.0", 1, nullptr, 1, F::F8_4, kCommon},
    {"PlanetaryModePixelStart", &V::PlanetaryModePixelStart, "0", 0, nullptr, 0, F::N, 0, 0, 65535},
    {"PlanetaryModePixelStart_Guiding", &V::PlanetaryModePixelStart_Guiding, "0", 40, nullptr, 0, F::N, 0, 0, 65535},
    {"PlanetaryModePixelLength", &V::PlanetaryModePixelLength, "765", 765, nullptr, 0, F::N, 0, 0, 65535},
    {"PlanetaryModePixelLength_Guiding", &V::PlanetaryModePixelLength_Guiding, "765", 40, nullptr, 0, F::N, 0, 0, 65535},
    {"PlanetaryModeYesNo", &V::PlanetaryModeYesNo, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"KindOfImage", &V::KindOfImage, "1", 1, nullptr, 1, F::N, 0},
    {"KindOfSettingsFile", &V::KindOfSettingsFile, "1", 1, nullptr, 1, F::N, 0},
    {"DarkOrLight", &V::DarkOrLight, "1", 1, nullptr, 1, F::N, 0, 0, 1},
    {"ViewImages_Guiding", &V::ViewImages_Guiding, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"SaveImages_Guiding", &V::SaveImages_Guiding, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"WriteLogFiles_Guiding", &V::WriteLogFiles_Guiding, "0", 1, nullptr, 0, F::N, 0, 0, 1},
    {"Regard_Back_Lash_Guiding", &V::Regard_Back_Lash_Guiding, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"FModeTextOut", &V::FModeTextOut, "0", 0, nullptr, 0, F::N, 0},
    // A sub-array is read off the chip: no chip has more rows than a line
    // has pixels at most (0, the built-in value, is refused by an image).
    {"HeightSubArray", &V::HeightSubArray, "32", 0, nullptr, 9, F::N, 0, 0, 4096},
    {"HeightSubArray_Guiding", &V::HeightSubArray_Guiding, "32", 30, nullptr, 30, F::N, 0, 0, 1e9},
    {"Y_Start_Pos", &V::Y_Start_Pos, "100", 100, nullptr, 99, F::N, 0},
    {"Y_Start_Pos_Guiding", &V::Y_Start_Pos_Guiding, "30", 30, nullptr, 30, F::N, 0, 0, 1e9},
    {"NrOfFrames", &V::NrOfFrames, "1000", 1000, nullptr, 999, F::N, 0, 1, 1e9},
    {"SetBackRangeManually", &V::SetBackRangeManually, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"BackGround", &V::BackGround, "0", 0, nullptr, 0, F::N, 0},
    {"Range", &V::Range, "2000", 2000, nullptr, 2000, F::N, 0},
    {"KindControlImage", &V::KindControlImage, "-1", -1, nullptr, -1, F::N, 0},
    {"ExposureTimePerSubArray", &V::ExposureTimePerSubArray, "0.0300", 0.03L, nullptr, 0.1L, F::F12, 0, 0, 3600},
    {"ExposureTimePerSubArray_Guiding", &V::ExposureTimePerSubArray_Guiding, "0.1", 0.1L, nullptr, 0.1L, F::F12, 0, 0, kInf},
    {"Aggressiveness_Guiding", &V::Aggressiveness_Guiding, "50.0", 50, nullptr, 50, F::F12, 0},
    {"MaxMove_Guiding", &V::MaxMove_Guiding, "1.0", 1, nullptr, 1, F::F12, 0},
    {"xpFactor_Guiding", &V::xpFactor_Guiding, "1.0", 1, nullptr, 1, F::F12, 0},
    {"xmFactor_Guiding", &V::xmFactor_Guiding, "-1.0", -1, nullptr, -1, F::F12, 0},
    {"ypFactor_Guiding", &V::ypFactor_Guiding, "1.0", 1, nullptr, 1, F::F12, 0},
    {"ymFactor_Guiding", &V::ymFactor_Guiding, "-1.0", -1, nullptr, -1, F::F12, 0},
    {"NumberOfLinesToRead_SubArray", &V::NumberOfLinesToRead_SubArray, "160", 160, nullptr, 9, F::N, 0},
    {"NumberOfLines_AreRead_SubArray", &V::NumberOfLines_AreRead_SubArray, "0", 0, nullptr, 9, F::N, 0},
    {"ExposureTimeStandardImage", &V::ExposureTimeStandardImage, "0.11", 0.11L, nullptr, 0.11L, F::F12, 0, 0.001L, 86000},
    {"ExposureTimeStandardImage_Is", &V::ExposureTimeStandardImage_Is, "0.11", 0, nullptr, 0, F::F12, 0},
    {"ZoomH", &V::ZoomH, "1.0", 1, nullptr, 1, F::F9_6, kCommon | kZeroRefused, 0, 1000},
    {"ZoomV", &V::ZoomV, "1.0", 1, nullptr, 1, F::F9_6, kCommon | kZeroRefused, 0, 1000},
    {"FModeZoom", &V::FModeZoom, "1.0", 1, nullptr, 1, F::F9_6, 0},
    {"FModePerCentDarks", &V::FModePerCentDarks, "6.0", 6, nullptr, 6, F::F9_6, 0},
    {"FModePerCentLights", &V::FModePerCentLights, "3.0", 3, nullptr, 3, F::F9_6, 0},
    {"Auto1PerCentDarks", &V::Auto1PerCentDarks, "7.0", 7, nullptr, 7, F::F9_6, 0},
    {"Auto1PerCentLights", &V::Auto1PerCentLights, "1.0", 1, nullptr, 1, F::F9_6, 0},
    {"NumberOfLinesToRead_Standard", &V::NumberOfLinesToRead_Standard, "509", 510, nullptr, 509, F::N, 0},
    {"NumberOfLines_AreRead_Standard", &V::NumberOfLines_AreRead_Standard, "0", 0, nullptr, 509, F::N, 0},
    {"SelectedLines_Time", &V::SelectedLines_Time, "1", 1, nullptr, 1, F::N, 0},
    {"Auto1Algo", &V::Auto1Algo, "0", 0, nullptr, 0, F::N, 0},
    {"SelectedPageCongrolPage", &V::SelectedPageCongrolPage, "0", 0, nullptr, 0, F::N, 0},
    {"SelectedSecPerLineFixed", &V::SelectedSecPerLineFixed, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"StoreFirstLines", &V::StoreFirstLines, "1", 1, nullptr, 1, F::N, 0, 0, 1},
    {"ReadLastLines", &V::ReadLastLines, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"ReadExtraPixels", &V::ReadExtraPixels, "3000", 3000, nullptr, 3000, F::N, 0},
    {"NrOfLinesStored", &V::NrOfLinesStored, "0", 0, nullptr, 0, F::N, 0},
    {"AutoGrabNumberOfImages", &V::AutoGrabNumberOfImages, "1", 1, nullptr, 1, F::N, 0, 1, 99999},
    {"AutoGrabNumberOfImagesAreTaken", &V::AutoGrabNumberOfImagesAreTaken, "0", 0, nullptr, 0, F::N, 0},
    {"EnableBreak", &V::EnableBreak, "1", 1, nullptr, 1, F::N, 0},
    {"NoBreakAtFastScan", &V::NoBreakAtFastScan, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"NoErrorCompensationFastScan", &V::NoErrorCompensationFastScan, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"ReadOutTimeSpeckle", &V::ReadOutTimeSpeckle, "0.0015", 0.0015L, nullptr, 0, F::F12, kKeepsWhenEmpty, 0, 36},
    {"RAMinAheadUT", &V::RAMinAheadUT, "0.0", 0, nullptr, 0, F::F12, kKeepsWhenEmpty},
    {"NumberOfLinesSpeckle", &V::NumberOfLinesSpeckle, "3000", 3000, nullptr, 3000, F::N, 0, 1, 1e8},
    {"NumberOfLinesReadSpeckle", &V::NumberOfLinesReadSpeckle, "0", 0, nullptr, 0, F::N, 0},
    {"MemStore", &V::MemStore, "1", 1, nullptr, 1, F::N, 0, 0, 1},
    {"FreezeCooler", &V::FreezeCooler, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"FanOff", &V::FanOff, "0", 0, nullptr, 0, F::Zero, kNeverRead},
    {"Focus", &V::Focus, "0", 0, nullptr, 0, F::N, 0},
    {"AsFastScan", &V::AsFastScan, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"StrobeFastScan", &V::StrobeFastScan, "0", 0, nullptr, 0, F::N, 0, 0, 1},
    {"StrobeAtLineNr", &V::StrobeAtLineNr, "1000", 1000, nullptr, 1000, F::N, 0, 1, 1e9},
    {"StartDelay", &V::StartDelay, "0", 0, nullptr, 0, F::N, 0, 0, 1e9},
    {"StartIndicationPulse", &V::StartIndicationPulse, "0", 0, nullptr, 0, F::N, 0, 0, 65535},
    {"StrobeIndicationPulse", &V::StrobeIndicationPulse, "0", 0, nullptr, 0, F::N, 0, 0, 65535},
    {"StrobeWaitTimes", &V::StrobeWaitTimes, "1", 1, nullptr, 1, F::N, 0, 0, 1e9},
    {"StrobeLastLine", &V::StrobeLastLine, "1000", 1000, nullptr, 1000, F::N, 0, 1, 1e9},
    {"StrobeAgainLine", &V::StrobeAgainLine, "1000000", 1000000, nullptr, 1000000, F::N, 0, 1, 1e9},
    {"InitialDir", &V::InitialDir, "93721", 0, "93721", 0, F::T, kCommon | kFolderText},
    {"CreateNewDir", &V::CreateNewDir, "1", 1, nullptr, 1, F::N, kCommon, 0, 1},
    {"UseFit", &V::UseFit, "0", 0, nullptr, 0, F::N, kCommon, 0, 1},
    {"UseCommon", &V::UseCommon, "1", 1, nullptr, 1, F::N, 0, 0, 1},
    {"UseEscBreak", &V::UseEscBreak, "1", 1, nullptr, 1, F::N, 0, 0, 1},
    {"MaxTimeStampData", &V::MaxTimeStampData, "100000", 100000, nullptr, 100000, F::N, kCommon},
    {"SaveAlwaysTimeStampData", &V::SaveAlwaysTimeStampData, "1", 1, nullptr, 1, F::N, kCommon, 0, 1},
    {"SaveAlwaysIniFile", &V::SaveAlwaysIniFile, "1", 1, nullptr, 1, F::N, kCommon, 0, 1},
    {"TestDisplay", &V::TestDisplay, "0", 0, nullptr, 0, F::N, kCommon},
    {"DeviceType", &V::DeviceType, "1", 1, nullptr, 0, F::N, kCommon},
    {"MultiUSB", &V::MultiUSB, "0", 0, nullptr, 0, F::N, kCommon},
    {"IrqLevel", &V::IrqLevel, "30", 30, nullptr, 30, F::N, kCommon},
    {"UseThreadPriority", &V::UseThreadPriority, "0", 0, nullptr, 0, F::N, kCommon, 0, 1},
    {"UsePriorityClass", &V::UsePriorityClass, "0", 0, nullptr, 0, F::N, kCommon, 0, 1},
    {"ThreadPriority", &V::ThreadPriority, "THREAD_PRIORITY_NORMAL", 0, "THREAD_PRIORITY_NORMAL", 0, F::T, kCommon},
    {"PriorityClass", &V::PriorityClass, "NORMAL_PRIORITY_CLASS", 0, "NORMAL_PRIORITY_CLASS", 0, F::T, kCommon},
    {"OpSys", &V::OpSys, "0", 0, nullptr, 0, F::N, kCommon},
    {"CopyFiles", &V::CopyFiles, "0", 0, nullptr, 0, F::N, kCommon, 0, 1},
    // 0xC0A80001 (192.168.0.1) as the signed 32-bit member holds it
    {"EthAdr", &V::EthAdr, "0xC0A80001", -1062731775, nullptr, 0, F::N, kCommon},
}};

// Gives table positions in the order in which lines are written: the table's own order with two
// entries exchanged. The result is a permutation, so a loop over it meets every key exactly once.
// Reading does not depend on it, since keys are found by name.
const std::array<int, kSettingKeyCount>& SettingWriteOrder()
{
    // Worked out on the first call and kept for the run. The language makes this first
    // initialisation safe when several threads arrive at once, and later calls return a reference
    // to the same array.
    static const std::array<int, kSettingKeyCount> order = [] {
        std::array<int, kSettingKeyCount> o{};
        for (int i = 0; i < kSettingKeyCount; ++i)
            o[i] = i;
        // Both keys must be in the table under exactly these names. A name not found would leave
        // its position at -1, and the swap below would then reach outside the array, so renaming
        // either key means changing it here too.
        int start = -1, end = -1;
        for (int i = 0; i < kSettingKeyCount; ++i) {
            if (std::string(SettingKeys[i].key) == "DateTimeStartImage")
                start = i;
            if (std::string(SettingKeys[i].key) == "DateTimeEndImage")
                end = i;
        }
        // The end of the last image is written before its start.
        std::swap(o[start], o[end]);
        return o;
    }();
    return order;
}

// Looks for the exact spelling, upper and lower case included, by walking the table from the top.
// The pointer leads into the constant table, so it stays valid for the whole run and is not to be
// freed. An unknown or empty key gives nullptr, which the caller has to test for.
const TSettingKey* FindSettingKey(const std::string& key)
{
    for (const TSettingKey& k : SettingKeys)
        if (key == k.key)
            return &k;
    return nullptr;
}

// The same walk with letter case ignored: "MirrorNorthSouth" is found here, while FindSettingKey
// knows only "mirrorNorthSouth". Should two keys ever differ in case alone, the one higher in the
// table would win, so new key names should differ in more than that.
const TSettingKey* FindSettingKeyAnyCase(const std::string& key)
{
    for (const TSettingKey& k : SettingKeys)
        if (core::SameTextAscii(k.key, key))
            return &k;
    return nullptr;
}

namespace {

// Stores a number in the member's width: 16- and 8-bit members keep the low
// bits, flags become 1 for anything but 0.
template <class T>
void StoreInteger(T& member, std::int64_t value)
{
    // A flag is compared with 0 instead of being narrowed, because keeping the low bits would turn
    // a value like 256 into 0 for a type of 8 bits. For the other types the step through an
    // unsigned number makes the narrowing plain modular arithmetic: -1 becomes 65535 in an
    // unsigned 16-bit member, and 70000 becomes 4464. Callers that must not lose bits have to test
    // the number first.
    if constexpr (std::is_same_v<T, bool>)
        member = value != 0;
    else
        member = static_cast<T>(static_cast<std::uint64_t>(value));
}

// Puts a number from the table into the member, whatever its numeric type. Whole-number members
// lose any fraction toward zero, and a double member rounds the extended value. Text and GParam
// members match neither branch and stay untouched, which is why ApplyBuiltInValues deals with
// those two itself. No range is tested here.
void StoreNumber(const TSettingKey& key, TSettingValues& values, long double number)
{
    std::visit(
        [&](auto member) {
            using T = std::remove_reference_t<decltype(values.*member)>;
            if constexpr (std::is_same_v<T, double> || std::is_same_v<T, long double>)
                values.*member = static_cast<T>(number);
            else if constexpr (std::is_integral_v<T>)
                StoreInteger(values.*member, static_cast<std::int64_t>(number));
        },
        key.member);
}

// Turns a real member into text by the format its row names. A new fixed format needs its own
// case: without one it falls through to the general form, and because of the default branch no
// compiler warning would point it out.
std::string FormatReal(TSettingFormat format, long double value)
{
    switch (format) {
    case F::F12: return core::FormatFixed(value, 12, 12);
    case F::F14: return core::FormatFixed(value, 14, 14);
    case F::F6: return core::FormatFixed(value, 6, 6);
    case F::F9_6: return core::FormatFixed(value, 9, 6);
    case F::F12_4: return core::FormatFixed(value, 12, 4);
    case F::F8_4: return core::FormatFixed(value, 8, 4);
    default: return core::FormatGeneral(value);
    }
}

} // namespace

// Sets all members that have a row in the table; the working values beside them are not touched.
// The numbers come from the built-in column, not from the default text, and the two can differ:
// HeightSubArray starts at 0 though its default line says "32", and CCDTempIs starts at 9 against
// "5". Applying these values is therefore not the same as reading the default list.
void ApplyBuiltInValues(TSettingValues& values)
{
    for (const TSettingKey& key : SettingKeys) {
        // A row without a built-in text gives an empty string, since a std::string must not be
        // assigned a null pointer. For GParam the number column is only a filler; its start is
        // what a default-constructed TGParam holds.
        if (auto text = std::get_if<std::string V::*>(&key.member))
            values.*(*text) = key.builtInText ? key.builtInText : "";
        else if (auto gparam = std::get_if<TGParam V::*>(&key.member))
            values.*(*gparam) = TGParam();
        else
            StoreNumber(key, values, key.builtIn);
    }
}

// The counterpart of ReadSettingValue. Text goes out as it is, GParam through its own GetText,
// reals by the row's format, and flags and whole numbers as integers. The member is only read, so
// a substitution made for the text, such as 1 for 0, does not change the object.
std::string FormatSettingValue(const TSettingKey& key, const TSettingValues& values)
{
    // Comes before the member is looked at: a key of this format, FanOff, is written as "0"
    // whatever its member holds. It pairs with kNeverRead, which ignores the key's text on the way
    // in.
    if (key.format == F::Zero)
        return "0";
    return std::visit(
        [&](auto member) -> std::string {
            using T = std::remove_cvref_t<decltype(values.*member)>;
            const T& value = values.*member;
            if constexpr (std::is_same_v<T, std::string>)
                return value;
            else if constexpr (std::is_same_v<T, TGParam>)
                return value.GetText();
            else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, long double>)
                return FormatReal(key.format, value);
            else {
                // Widened first so that flags and narrow members print as numbers, a set flag as
                // 1. With kZeroWrittenAsOne a VerticalBinning of 0 is written as "1".
                // VerticalBinning_Guiding lacks that flag and is written as 0, but kZeroIsOne
                // makes it 1 when the line is read again.
                std::int64_t number = static_cast<std::int64_t>(value);
                if ((key.flags & kZeroWrittenAsOne) && number == 0)
                    number = 1;
                return core::FormatInt(number);
            }
        },
        key.member);
}

namespace {

// The range is judged in the precision `T` the member keeps: a double
// member takes its range's ends as a double holds them (-89.9 as a double
// lies a hair below -89.9 as an extended real).
template <class T = long double>
bool InRange(const TSettingKey& key, long double number)
{
    // Has to come first: where the highest value is infinite, the comparison below would let
    // infinity through.
    if (!std::isfinite(number))
        return false;
    if ((key.flags & kZeroRefused) && number == 0)
        return false;
    // Both ends belong to the range. RightAscensionBegin runs from -360 to 1000, so its built-in
    // 1000 is itself a valid value. Whole-number keys call this with the default precision, which
    // holds any 32-bit number exactly.
    return number >= static_cast<T>(key.minimum) && number <= static_cast<T>(key.maximum);
}

// The numbers a member type holds; flags take any number (0 or not 0).
template <class T>
bool FitsType(std::int64_t number)
{
    // Guards StoreInteger, which would silently keep only the low bits: 70000 for an unsigned
    // 16-bit member has to be refused here, or it would be stored as 4464. A flag passes with any
    // number at this point, but the key's own range is still tested afterwards, so a 2 is refused
    // where the row allows only 0 to 1.
    if constexpr (std::is_same_v<T, bool>)
        return true;
    else
        return number >= std::numeric_limits<T>::min() && number <= std::numeric_limits<T>::max();
}

// Whether `text` reads wholly as a number ("NaN", "inf", "1e300", "-2",
// "0.5") and is not plain digits.
bool NumberOtherThanDigits(const std::string& text)
{
    // Plain digits are let through because a folder can be named by digits alone, as the built-in
    // "93721" is.
    if (text.empty() || std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // The text counts as a number only when the conversion used at least one character and stopped
    // at the very end. "1e300" is consumed whole and gives true; "12abc" stops at the "a" and
    // "images" does not start at all, so both remain usable folder names.
    const char* begin = text.c_str();
    char* end = nullptr;
    std::strtold(begin, &end);
    return end != begin && *end == '\0';
}

} // namespace

// Reads one text into one member by the rules of its row and reports the outcome. Taken does not
// mean the text held a value: an empty number text takes the fallback, or leaves the member alone,
// and still counts as Taken, so a missing value is no error. With the other results the member
// holds a substitute, or its earlier value, and the caller is expected to report the key. Only
// `values` is written, so a text can be tried out on a copy.
TSettingRead ReadSettingValue(const TSettingKey& key, const std::string& text, TSettingValues& values)
{
    // The text is not looked at, so even "1" leaves the member at 0 and is reported as Taken.
    if (key.flags & kNeverRead) {
        StoreNumber(key, values, 0);
        return TSettingRead::Taken;
    }
    return std::visit(
        [&](auto member) -> TSettingRead {
            using T = std::remove_cvref_t<decltype(values.*member)>;
            T& value = values.*member;
            if constexpr (std::is_same_v<T, std::string>) {
                // A text that is too long is dropped whole instead of being cut, so no half of a
                // path or name is mistaken for the real one. The size is counted in bytes, and a
                // text of exactly kSettingTextMax still passes.
                if (text.size() > kSettingTextMax) {
                    value.clear();
                    return TSettingRead::TooLong;
                }
                // A time that does not exist is no reference time: the
                // built-in one stands in.
                if ((key.flags & kTimeOfDayText) && !text.empty() && !core::IsTimeOfDayText(text)) {
                    // A row with kTimeOfDayText or kFolderText must have a built-in text, because
                    // it is assigned here without a null test. An empty text does not come this
                    // way: it is stored as empty.
                    value = key.builtInText;
                    return TSettingRead::OutOfRange;
                }
                // A number where a folder's name stands (a value written
                // into the wrong key, a damaged file) names no folder.
                if ((key.flags & kFolderText) && NumberOtherThanDigits(text)) {
                    value = key.builtInText;
                    return TSettingRead::OutOfRange;
                }
                value = text;
                return TSettingRead::Taken;
            } else if constexpr (std::is_same_v<T, TGParam>) {
                // An empty text leaves the constants as they are whether or not the row carries
                // kKeepsWhenEmpty, for the flag is tested only in the branch for reals.
                if (text.empty())
                    return TSettingRead::Taken;  // the constants stay
                return value.SetText(text) != -1 ? TSettingRead::Taken : TSettingRead::NotANumber;
            } else if constexpr (std::is_same_v<T, double> || std::is_same_v<T, long double>) {
                // The common way out for a real that cannot be taken. The flag kKeepsWhenEmpty
                // covers more than empty text: a bad or out-of-range number also leaves the
                // earlier value standing. So "50" for ReadOutTimeSpeckle, whose highest value is
                // 36, changes nothing, while "95" for Declination lies beyond 89.9 and puts 9.99
                // in its place. Both give OutOfRange.
                auto fallBack = [&](TSettingRead result) {
                    if (!(key.flags & kKeepsWhenEmpty))
                        value = static_cast<T>(key.fallback);
                    return result;
                };
                // SetPoint and CCDTempIs treat "NaN" like an empty text: they take their fallback
                // 9 and count as Taken, so no bad value is reported. For other real keys a NaN is
                // never stored, as InRange refuses it.
                bool missing = text.empty() ||
                               ((key.flags & kNanIsMissing) && core::SameTextAscii(text, "NAN"));
                if (missing)
                    return fallBack(TSettingRead::Taken);
                std::optional<long double> number = core::ReadNumber(text);
                if (!number)
                    return fallBack(TSettingRead::NotANumber);
                // The range is judged in the member's own precision: a double
                // member takes no value that turns infinite in it.
                if (!InRange<T>(key, static_cast<T>(*number)))
                    return fallBack(TSettingRead::OutOfRange);
                value = static_cast<T>(*number);
                return TSettingRead::Taken;
            } else {
                // Whole-number keys take this fallback for empty, unreadable and out-of-range text
                // alike; kKeepsWhenEmpty has no effect on them. The fallback itself passes through
                // no range test, so the table must give one that the member's type can hold.
                const auto fallback = static_cast<std::int32_t>(key.fallback);
                if (text.empty()) {
                    StoreInteger(value, fallback);
                    return TSettingRead::Taken;
                }
                // The number reading goes first, and the flag spellings are tried only when it
                // fails and the row's range is exactly 0 to 1. A "2" for UseFit is therefore a
                // number, not a flag: it reaches the range test, is refused there, and the member
                // gets 0.
                std::optional<std::int32_t> parsed = core::TextToInt(text);
                // A key that is a switch (0 or 1) takes a flag in every
                // spelling the program reads flags in.
                if (!parsed && key.minimum == 0 && key.maximum == 1)
                    if (const auto flag = core::ReadFlag(text))
                        parsed = *flag ? 1 : 0;
                if (!parsed) {
                    StoreInteger(value, fallback);
                    return TSettingRead::NotANumber;
                }
                // Done before the range test, because a binning key starts at 1 and would refuse
                // 0. The member would end up as 1 either way, the fallback being 1 too, but the
                // result would be OutOfRange and the key would count as a bad value.
                std::int32_t number = *parsed;
                if ((key.flags & kZeroIsOne) && number == 0)
                    number = 1;
                // The type is tested along with the row's range, so the store below never loses
                // bits of an accepted number. A VerticalBinning of 300 exceeds 255, gets the
                // fallback 1 and is reported as OutOfRange.
                if (!FitsType<T>(number) || !InRange(key, number)) {
                    StoreInteger(value, fallback);
                    return TSettingRead::OutOfRange;
                }
                StoreInteger(value, number);
                return TSettingRead::Taken;
            }
        },
        key.member);
}

// Describes in words the values ReadSettingValue accepts for a number key, for use in a message.
// It has to follow the same tests as InRange and FitsType; a rule changed there needs the same
// change here, or the message would promise values that are refused.
std::string SettingRangeText(const TSettingKey& key)
{
    long double low = key.minimum;
    long double high = key.maximum;
    // Only the member's type is needed, so no TSettingValues is created. A whole-number member
    // narrows the row's range to what it can hold: for an unsigned 16-bit one the lower end
    // becomes at least 0 and the upper end at most 65535. Flags are left out, since FitsType
    // accepts any number for them.
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(std::declval<TSettingValues>().*member)>;
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                low = std::max<long double>(low, std::numeric_limits<T>::min());
                high = std::min<long double>(high, std::numeric_limits<T>::max());
            }
        },
        key.member);
    auto number = [](long double v) { return core::FormatGeneral(v); };
    std::string text;
    // An infinite end is put into words instead of being printed: ExposureTimePerSubArray_Guiding
    // reads "0 or more". With two finite ends both are named, as in "1 to 255" for
    // VerticalBinning.
    if (std::isinf(low) && std::isinf(high))
        text = "a finite number";
    else if (std::isinf(high))
        text = number(low) + " or more";
    else if (std::isinf(low))
        text = number(high) + " or less";
    else
        text = number(low) + " to " + number(high);
    // Needed where 0 lies inside the printed range but is refused all the same, as for ZoomH with
    // its range from 0 to 1000.
    if (key.flags & kZeroRefused)
        text += ", not 0";
    return text;
}

// Copies one key's member directly, without going through text. A real therefore keeps the digits
// its written format would round away, and no range, fallback or zero rule is applied on the way.
// The other members of `to` stay as they are, which lets a caller carry over a chosen subset key
// by key.
void CopySettingMember(const TSettingKey& key, const TSettingValues& from, TSettingValues& to)
{
    std::visit([&](auto member) { to.*member = from.*member; }, key.member);
}
