/*
 * Declares the application commands as constant data and measures script text against it. An
 * argument's declared domain is cut down by EffectiveDomain to what the settings key behind it
 * allows; reading an argument and describing its domain both go through that, so the range checked
 * and the range told to the user agree. ReadArguments does this for a whole call and stops at the
 * first refusal. KindOfLine combines the same table with the built-ins and the engine's own names
 * to tell whether a line only reads, needs its turn or takes time. The table can also be written
 * out as a list of names and counts.
 */
#include "script/command_table.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string_view>

#include "core/calc_time_date.h"
#include "core/file_registry.h"
#include "core/number_format.h"
#include "core/settings_keys.h"

#include "core/string_list.h"
#include "script/builtins.h"
#include "script/inf_to_prae.h"
#include "platform/paths.h"

namespace script {

namespace {

constexpr bool T = true;   // timed: the work goes on after the line (a timer, an image's read-out)
constexpr bool N = false;
// Takes no time and changes nothing an image depends on: answers while an
// image is being taken.
constexpr bool kAnswersAtOnce = true;
// Waits for work outside the interpreter as its line's timed work.
constexpr bool kWaitsForWork = true;
// Answers at once but acts (a sound): not to be done twice.
constexpr bool kActs = true;
// Changes an input of the seconds per line (the optics, the declination,
// the rate, the binning, the CCD and so its pixels): the line time it
// gives keeps SetSecPerLine's domain.
constexpr const char* kSetsLineTime = "SetSecPerLine";


using K = ArgumentKind;

// With lowestRefused the lower end itself is outside the range: 0 to 360 then takes 0.01 but not
// 0.
constexpr ArgumentDomain Real(const char* name, const char* unit, long double lowest, long double highest,
                              bool lowestRefused = false)
{
    return {name, K::Number, unit, lowest, highest, lowestRefused};
}
constexpr ArgumentDomain Whole(const char* name, const char* unit, long double lowest, long double highest)
{
    return {name, K::Whole, unit, lowest, highest, false};
}
// For kinds without a numeric range. `words` goes into the unit's place, where a Choice keeps its
// words separated by '|'; the two zeros are no limits for the kinds declared this way here.
constexpr ArgumentDomain Of(const char* name, ArgumentKind kind, const char* words = "")
{
    return {name, kind, words, 0, 0, false};
}
// An argument that sets the setting `key`: its range is the key's, which
// `narrowed` (a domain of its own) may only narrow.
constexpr ArgumentDomain Sets(const char* key, ArgumentDomain narrowed)
{
    // Only the key's name is noted here. The range is looked up by EffectiveDomain when the domain
    // is used, so a changed key needs no change in this table.
    narrowed.setting = key;
    return narrowed;
}
// Stands for "no limit of its own": in EffectiveDomain the larger lower end and the smaller upper
// end win, so the key's finite limits replace the infinite ones.
constexpr long double kAny = std::numeric_limits<long double>::infinity();
// A real or whole number with the range of `key` alone.
constexpr ArgumentDomain RealOf(const char* key, const char* name, const char* unit)
{
    return Sets(key, {name, K::Number, unit, -kAny, kAny, false});
}
constexpr ArgumentDomain WholeOf(const char* key, const char* name, const char* unit)
{
    return Sets(key, {name, K::Whole, unit, -kAny, kAny, false});
}

// Times: nothing waits, exposes or reads longer than the longest wait.
constexpr long double kLongestWaitMs = 2147483647;  // the whole milliseconds a wait takes (some 24.8 days)
// Lines of one image: as many as a scan's line count holds and a night
// reads.
constexpr long double kMostLines = 1e8L;

constexpr ArgumentDomain kSetPoint = RealOf("SetPoint", "the set point", "degrees C");
constexpr ArgumentDomain kSettingsFile = Of("the settings file", K::Name);
constexpr ArgumentDomain kSettingKey = Of("the setting", K::Name);
constexpr ArgumentDomain kSettingValue = Of("the value", K::Text);
constexpr ArgumentDomain kUseCommon = Sets("UseCommon", Of("use the common settings", K::Flag));
constexpr ArgumentDomain kMinutesAheadUT = RealOf("MinutesAheadUT", "minutes ahead UT", "min");
constexpr ArgumentDomain kMinutesAheadLocal = RealOf("MinutesAheadSystemTimer", "minutes ahead of the local time", "min");
constexpr ArgumentDomain kCounterFrequency = RealOf("FrequencyCPU", "the counter frequency", "Hz");
// The limits given here hold together with those of the key, and the stricter one wins at each
// end; 0 is refused even if the key would take it.
constexpr ArgumentDomain kFocalLength = Sets("FocalLength", Real("the focal length", "mm", 0, 1e6L, true));
// As the Declination setting: at a pole the sky does not drift.
constexpr ArgumentDomain kDeclination = RealOf("Declination", "the declination", "degrees");
constexpr ArgumentDomain kLinesToRead = WholeOf("NumberOfLinesToRead", "the number of lines to read", "");
constexpr ArgumentDomain kStoreRamp = Of("store the ramp part", K::Flag);
constexpr ArgumentDomain kTimeWholeImage = Real("the time of the whole image", "s", 0, kLongestWaitSeconds, true);
constexpr ArgumentDomain kStoreFirstLines = Sets("StoreFirstLines", Of("store the first lines", K::Flag));
constexpr ArgumentDomain kStoreLastLines = Sets("ReadLastLines", Of("store the last lines", K::Flag));
constexpr ArgumentDomain kSecPerLine = RealOf("SecPerLine", "the seconds per line", "s");
constexpr ArgumentDomain kImages = WholeOf("AutoGrabNumberOfImages", "the number of images", "");
constexpr ArgumentDomain kBinningHeight = WholeOf("VerticalBinning", "the rows binned into one", "");
// The first pixel counts from 0 and the length from 1, so the last pixel of a line of 4100 is
// 4099.
constexpr ArgumentDomain kPixelStart = Sets("PlanetaryModePixelStart", Whole("the first pixel of a line", "", 0, 4099));
constexpr ArgumentDomain kPixelLength = Sets("PlanetaryModePixelLength", Whole("the pixels of a line", "", 1, 4100));
constexpr ArgumentDomain kExposure = RealOf("ExposureTimeStandardImage", "the exposure time", "s");
// Only the lower end is set here, above 0; the upper end is left to the key.
constexpr ArgumentDomain kSubArrayExposure =
    Sets("ExposureTimePerSubArray", Real("the exposure time", "s", 0, kAny, true));
constexpr ArgumentDomain kSiderealRate = Sets("SideralRate", Real("the rate factor", "", 0, 500, true));
// A sub-array is read off the chip: no chip the program drives has more rows
// than a line has pixels at most.
constexpr ArgumentDomain kSubArrayHeight = Sets("HeightSubArray", Whole("the rows of a sub-array", "", 1, 4096));
constexpr ArgumentDomain kSpeckleLineTime = Sets("ReadOutTimeSpeckle", Real("the seconds per line", "s", 0, kAny, true));
constexpr ArgumentDomain kSpeckleLines = WholeOf("NumberOfLinesSpeckle", "the number of lines", "");
constexpr ArgumentDomain kSpeckleToMemory = Sets("MemStore", Of("store to memory", K::Flag));
constexpr ArgumentDomain kNextFileName = Of("the file name", K::Name);
constexpr ArgumentDomain kImageFolder = Of("the folder", K::Text);
constexpr ArgumentDomain kNewFolder = Of("the folder", K::Name);
constexpr ArgumentDomain kCFW10Slot = Whole("the filter slot", "", 1, 10);
constexpr ArgumentDomain kCFW10Port = Sets("CFW10_ComPort", Whole("the serial port", "", 1, 4));
constexpr ArgumentDomain kOffsetFileLine = Whole("the line step", "lines", 1, kMostLines);
constexpr ArgumentDomain kSntpSettingsFile = Of("the settings file", K::Name);
constexpr ArgumentDomain kSntpServerFile = Of("the server list", K::Name);
// What the GPS settings window offers and the settings file keeps.
// An argument that sets the key `key` of the GPS settings file: its range
// is the key's.
constexpr ArgumentDomain GpsKey(const char* key, ArgumentDomain d)
{
    // Whatever range `d` came with is widened to no limit, so the zeros in the declarations below
    // are placeholders. Without this, a range of 0 to 0 would refuse nearly all that the file's
    // key allows.
    d.lowest = -kAny;
    d.highest = kAny;
    d.file = "setGetGPSTime.ini";
    d.fileSection = "Items";
    d.fileKey = key;
    return d;
}
constexpr ArgumentDomain kGpsPort = GpsKey("Port", Whole("the serial port", "", 0, 0));
// A fixed list instead of a range, since the rates between the words are no valid answers.
// ReadArgument still gives the chosen word's number.
constexpr ArgumentDomain kGpsBaud = Of("the baud rate", K::Choice, "4800|9600|19200|38400|115200");
constexpr ArgumentDomain kGpsPulse = GpsKey("PPS_Kind", Whole("the PPS line", "", 0, 0));
constexpr ArgumentDomain kGpsSeconds = GpsKey("WaitSeconds", Whole("the seconds of an acquisition", "s", 0, 0));
constexpr ArgumentDomain kGpsMinutesAheadUT = GpsKey("MinutesAheadUT", Whole("minutes ahead UT", "min", 0, 0));
constexpr ArgumentDomain kGpsOffset = GpsKey("AddOffset", Real("the offset", "s", 0, 0));
constexpr ArgumentDomain kCameraNumber = Whole("the camera", "", 0, 99);
constexpr ArgumentDomain kRegulation = Of("the regulation", K::Choice, "on|off");
constexpr ArgumentDomain kCameraDevice = Of("the device", K::Choice, "lpt1|lpt2|lpt3|usb|eth|usb1|usb2|usb3|usb4");
constexpr ArgumentDomain kLptAddress = Whole("the LPT address", "", 0, 0xFFFF);
constexpr ArgumentDomain kCameraAddress = Of("the IP address", K::Address);
constexpr ArgumentDomain kTimeOfDay = Of("the time", K::TimeOfDay);
constexpr ArgumentDomain kDate = Of("the date", K::Date);
constexpr ArgumentDomain kRightAscension = Real("the right ascension", "degrees", 0, 360);
constexpr ArgumentDomain kRaStep = Real("the step", "degrees", 0, 360, true);
constexpr ArgumentDomain kRaOffset = Real("the offset", "degrees", 0, 360);
constexpr ArgumentDomain kWaitSeconds = Real("the seconds to wait", "s", 0, kLongestWaitSeconds);
constexpr ArgumentDomain kCommandLine = Of("the command line", K::Name);
constexpr ArgumentDomain kProcessWait = Whole("the milliseconds to wait", "ms", 0, kLongestWaitMs);
constexpr ArgumentDomain kShellOperation = Of("the operation", K::Text);
constexpr ArgumentDomain kShellFile = Of("the file", K::Name);
constexpr ArgumentDomain kShellParameters = Of("the parameters", K::Text);
constexpr ArgumentDomain kShellFolder = Of("the folder", K::Text);
constexpr ArgumentDomain kSleep = Whole("the milliseconds to sleep", "ms", 0, kLongestWaitMs);
constexpr ArgumentDomain kMessage = Of("the text", K::Text);
// What the sunrise/sunset calculator takes.
constexpr ArgumentDomain kLongitude = Real("the longitude", "degrees", -360, 360);
constexpr ArgumentDomain kLatitude = Real("the latitude", "degrees", -90, 90);
constexpr ArgumentDomain kSunMinutesAheadUT = Real("minutes ahead UT", "min", -1440, 1440);
constexpr ArgumentDomain kSunAltitude = Real("the Sun's altitude", "degrees", -90, 90);
constexpr ArgumentDomain kSunSpare = Of("the text", K::Text);

// Rows are filled by position: name, argument count, timed, answers during an image, domains, the
// command whose domain the result must keep, waits for work, acts. The count must match the
// domains given, as ReadArguments refuses an argument that has none. The array's size must be
// raised with each new row; if it were larger than the rows, blank entries would stand at the end
// and the name searches would run into them.
constexpr std::array<CommandEntry, 146> kCommands{{
    // cooler
    {"StartCooling", 0, N},
    {"StopCooling", 0, N},
    {"ChangeTemperatureSetPoint", 1, N, false, {{kSetPoint}}},
    {"CoolDownSlowly", 0, T},
    {"WarmUpSlowly", 0, T},
    {"GetCCDTemp", 0, N, kAnswersAtOnce},
    {"GetAmbientTemp", 0, N, kAnswersAtOnce},
    // settings files
    {"SettingsLoadFromDefaultFileName", 0, N},
    {"SettingsLoadFromEXEPath", 1, N, false, {{kSettingsFile}}},
    {"SettingsLoadFromFile", 1, N, false, {{kSettingsFile}}},
    {"SettingsSaveToFile", 1, N, false, {{kSettingsFile}}},
    {"SettingsChange", 2, N, false, {{kSettingKey, kSettingValue}}},
    {"GetSettings1", 1, N, kAnswersAtOnce, {{kSettingKey}}},
    {"SettingsUseCommon", 1, N, false, {{kUseCommon}}},
    // program clock
    {"SetTimeToUT", 0, N},
    {"SetMinutesAheadUT", 1, N, false, {{kMinutesAheadUT}}},
    {"GetMinutesAheadUT", 0, N, kAnswersAtOnce},
    {"SetMinutesAheadLocalTime", 1, N, false, {{kMinutesAheadLocal}}},
    {"SetSystemTimerToTarveloTimer", 0, N},
    {"SetTarveloTimerToSystemTimer", 0, N},
    {"SetFrequencyCPU", 1, N, false, {{kCounterFrequency}}},
    {"GetTimeNow", 0, N, kAnswersAtOnce},
    {"GetDateNow", 0, N, kAnswersAtOnce},
    // acquisition settings
    {"SetFocalLengthAndCalcSecPerLine", 1, N, false, {{kFocalLength}}, kSetsLineTime},
    {"SetDeclinationAndCalcSecPerLine", 1, N, false, {{kDeclination}}, kSetsLineTime},
    {"SetNumberOfLines", 1, N, false, {{kLinesToRead}}},
    {"SetStoreRampPartTDI", 1, N, false, {{kStoreRamp}}},
    {"SetTimeWholeImage", 1, N, false, {{kTimeWholeImage}}, "SetNumberOfLines"},
    {"SetStoreFirstLines", 1, N, false, {{kStoreFirstLines}}},
    {"SetStoreLastLines", 1, N, false, {{kStoreLastLines}}},
    {"SetSecPerLine", 1, N, false, {{kSecPerLine}}},
    {"SetAutoGrabNumberOfImages", 1, N, false, {{kImages}}},
    {"SetLightFrame", 0, N},
    {"SetDarkFrame", 0, N},
    {"SetImagingCCD", 0, N, false, {}, kSetsLineTime},
    {"SetTrackingCCD", 0, N, false, {}, kSetsLineTime},
    {"Set1Binning", 0, N, false, {}, kSetsLineTime},
    {"Set2Binning", 0, N, false, {}, kSetsLineTime},
    {"Set3Binning", 0, N, false, {}, kSetsLineTime},
    {"Set9Binning", 0, N, false, {}, kSetsLineTime},
    {"SetOnChipBinning", 0, N, false, {}, kSetsLineTime},
    {"SetOffChipBinning", 0, N, false, {}, kSetsLineTime},
    {"SetVerticalBinning", 0, N, false, {}, kSetsLineTime},
    {"SetVerticalBinningHeight", 1, N, false, {{kBinningHeight}}, kSetsLineTime},
    {"SetPlanetaryModePixelStart", 1, N, false, {{kPixelStart}}},
    {"SetPlanetaryModePixelLength", 1, N, false, {{kPixelLength}}},
    {"SetExposureTimeStandardImage", 1, N, false, {{kExposure}}},
    {"SetSideralRate", 1, N, false, {{kSiderealRate}}, kSetsLineTime},
    {"SetExpTimeSubArray", 1, N, false, {{kSubArrayExposure}}},
    {"SetHeightSubArray", 1, N, false, {{kSubArrayHeight}}},
    {"SetExpTimeLineSpeckle", 1, N, false, {{kSpeckleLineTime}}},
    {"SetNumberLinesSpeckle", 1, N, false, {{kSpeckleLines}}},
    {"SetStoreSpeckleToMem", 1, N, false, {{kSpeckleToMemory}}},
    {"SetFileNameNextImage", 1, N, false, {{kNextFileName}}},
    {"SetInitialDir", 1, N, false, {{kImageFolder}}},
    {"CreateNewDir", 1, N, false, {{kNewFolder}}},
    // images
    {"TakeZivorOrodImage", 0, T},
    {"TakeFastScanImage", 0, T},
    {"TakeSpeckleImage", 0, T},
    {"TakeSubArrayImage", 0, T},
    {"TakePartialTDIImage", 0, T},
    {"TakeStandardImageSync", 0, T},
    {"TakeStandardImage", 0, T},
    {"TakeMultiCameraImage", 0, T},
    // filters
    {"SetFilterCFW_Red", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFW_Green", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFW_Blue", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFW_Clear", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFW_User", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFWL_Red", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFWL_Green", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFWL_Blue", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFWL_Clear", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFWL_User", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFWL_User2", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterCFW_10_1", 1, N, false, {{kCFW10Slot}}, nullptr, kWaitsForWork},
    {"SetCFW_10_ControlledByCamera0", 0, N},
    {"SetCFW_10_ControlledByRS232_0", 0, N},
    {"OpenRS232_CFW10_0", 0, N},
    {"CloseRS232_CFW10_0", 0, N},
    {"SetCFW10_COMPort1", 1, N, false, {{kCFW10Port}}},
    {"SetFilterIntern_Clear", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterIntern_Opaque", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterIntern_Red", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterIntern_Green", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterIntern_Blue", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterVan_Clear", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterVan_Opaque", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetFilterMan_Red", 0, N},
    {"SetFilterMan_Green", 0, N},
    {"SetFilterMan_Blue", 0, N},
    {"SetFilterMan_Clear", 0, N},
    {"SetFilterMan_User1", 0, N},
    {"SetFilterMan_User2", 0, N},
    {"SetFilterMan_User3", 0, N},
    // time synchronisation
    {"GetSNTPTime", 0, N, false, {}, nullptr, kWaitsForWork},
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
    {"SettingsSNTP_TarveloWriteOffsetFileAtLine", 1, N, false, {{kOffsetFileLine}}},
    {"SettingsSNTP_LoadSettingsFromIntFile", 1, N, false, {{kSntpSettingsFile}}},
    {"SettingsSNTP_LoadServersFromIniFile", 1, N, false, {{kSntpServerFile}}},
    {"GetGPSTime", 0, N, false, {}, nullptr, kWaitsForWork},
    {"SetTarveloTimerAndFRQToGPS", 0, N},
    {"SetTarveloTimerToGPS", 0, N},
    {"SetSystemTimerToGPS", 0, N},
    {"ChangeGPSSettings", 6, N, false, {{kGpsPort, kGpsBaud, kGpsPulse, kGpsSeconds, kGpsMinutesAheadUT, kGpsOffset}}},
    {"GetGPSOffsetTarvelo", 0, N, kAnswersAtOnce},
    // several cameras
    {"QuerryUSB", 0, N},
    {"GetHandels", 0, N},
    {"ChangeCamera", 1, N, false, {{kCameraNumber}}},
    {"SetTempRegMultiCameras", 2, N, false, {{kRegulation, kSetPoint}}},
    {"AddCamera", 3, N, false, {{kCameraDevice, kLptAddress, kCameraAddress}}},
    {"ShutDownAll", 0, N},
    // waits
    {"WaitUntilTimeReached", 1, T, false, {{kTimeOfDay}}},
    {"WaitUntilDateTimeReached", 2, T, false, {{kDate, kTimeOfDay}}},
    {"WaitForRA", 1, T, false, {{kRightAscension}}},
    {"WaitForRAMode", 2, T, false, {{kRaStep, kRaOffset}}},
    {"WaitForSec", 1, T, false, {{kWaitSeconds}}},
    {"GetRaNow", 0, N, kAnswersAtOnce},
    // processes, messages, exit
    {"CreateProcess1", 1, N, false, {{kCommandLine}}, nullptr, kWaitsForWork},
    {"CreateProcess2", 2, N, false, {{kCommandLine, kProcessWait}}, nullptr, kWaitsForWork},
    {"ShellExecute1", 4, N, false, {{kShellOperation, kShellFile, kShellParameters, kShellFolder}}},
    {"Sleep1", 1, N, false, {{kSleep}}, nullptr, kWaitsForWork},
    {"MessageBeep0", 0, N, kAnswersAtOnce, {}, nullptr, false, kActs},
    {"ShowTestMessage0", 0, N},
    {"ShowTestMessage1", 1, N, false, {{kMessage}}},
    {"ShowTestMessage2", 2, N, false, {{kMessage, kMessage}}},
    {"ShowTestMessage3", 3, N, false, {{kMessage, kMessage, kMessage}}},
    {"ShowTestMessage4", 4, N, false, {{kMessage, kMessage, kMessage, kMessage}}},
    {"ShowTestMessage5", 5, N, false, {{kMessage, kMessage, kMessage, kMessage, kMessage}}},
    {"ExitProgram", 0, T},
    // dusk and dawn
    {"InitDuskDawn", 7, N, false, {{kDate, kLongitude, kLatitude, kSunMinutesAheadUT, kSunAltitude, kSunSpare, kSunSpare}}},
    {"GetDusk", 0, N},
    {"GetDawn", 0, N},
    {"GetDuskNext", 0, N},
    {"GetDawnNext", 0, N},
    {"GetDuskToDawn", 0, N},
    {"GetDawnNextDate", 0, N},
}};


// ---- argument domains ---------------------------------------------------------

std::string Trimmed(const std::string& text)
{
    // Blanks alone are removed; a tab or another control character stays and makes the stricter
    // readers below refuse the text.
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Two digits at `at` of `text`, or -1.
int TwoDigitsAt(const std::string& text, size_t at)
{
    // The digits are tested one by one, so a sign or a blank is refused, as is a text that ends
    // too early: "7:" and "+7" both give -1.
    if (at + 2 > text.size() || text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
        return -1;
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

// A time of day the waits can reach: hours 0 to 23, minutes and seconds 0
// to 59, hundredths optional.
std::optional<ArgumentValue> ReadTime(const std::string& given)
{
    const std::string t = Trimmed(given);
    // The two lengths fix the place of each field, so the positions read below exist. "7:05:00" is
    // refused for its missing zero.
    if (t.size() != 8 && t.size() != 11)
        return std::nullopt;
    if (t[2] != ':' || t[5] != ':' || (t.size() == 11 && t[8] != '.'))
        return std::nullopt;
    const int h = TwoDigitsAt(t, 0), m = TwoDigitsAt(t, 3), sec = TwoDigitsAt(t, 6);
    const int hundredths = t.size() == 8 ? 0 : TwoDigitsAt(t, 9);
    // TwoDigitsAt gives -1 for anything but two digits, so the tests for below zero also catch
    // letters. "24:00:00" is refused; midnight is "00:00:00".
    if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59 || hundredths < 0)
        return std::nullopt;
    ArgumentValue v;
    v.kind = ArgumentKind::TimeOfDay;
    v.hour = h;
    v.minute = m;
    v.second = sec;
    v.hundredths = hundredths;
    // The text leaves in one form, with hundredths: "20:15:00" becomes "20:15:00.00".
    v.text = t.size() == 8 ? t + ".00" : t;
    return v;
}

// A date of the calendar, mm/dd/yy or mm/dd/yyyy; "" is today (year 0).
std::optional<ArgumentValue> ReadDate(const std::string& given)
{
    const std::string d = Trimmed(given);
    ArgumentValue v;
    v.kind = ArgumentKind::Date;
    // Year, month and day keep their defaults and the text stays empty. SecondsBetween takes the
    // fields as they stand, so a caller has to put in the actual date before it reckons with the
    // value.
    if (d.empty())
        return v;
    if ((d.size() != 8 && d.size() != 10) || d[2] != '/' || d[5] != '/')
        return std::nullopt;
    // The year's digits are tested before it is converted, so std::stoi below can neither throw
    // nor stop halfway.
    for (size_t i = 6; i < d.size(); ++i)
        if (d[i] < '0' || d[i] > '9')
            return std::nullopt;
    const int month = TwoDigitsAt(d, 0), day = TwoDigitsAt(d, 3);
    if (month < 1 || month > 12 || day < 1)
        return std::nullopt;
    // Ten characters carry the year in full, and it is taken as written; eight characters carry
    // two digits, which need the program's rule for the century.
    const int year = d.size() == 10 ? std::stoi(d.substr(6)) : core::FullYearOfTwoDigits(TwoDigitsAt(d, 6));
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // Year 0 marks today, so a written "0000" must not get through. The extra day is granted to
    // February alone: 02/29/2000 passes, 02/29/1900 does not.
    if (year < 1 || day > kDays[month - 1] + (month == 2 && leap ? 1 : 0))
        return std::nullopt;
    v.year = year;
    v.month = month;
    v.day = day;
    // Two digits where they name the year unambiguously, as every reader
    // of dates takes them; four beyond.
    const bool twoDigits = core::FullYearOfTwoDigits(year % 100) == year;
    v.text = d.substr(0, 6) + (twoDigits ? d.substr(d.size() - 2) : std::to_string(year));
    // A year below 1000 loses its leading zeros in std::to_string: "03/01/0987" would become
    // "03/01/987", nine characters that this reader itself would refuse.
    if (!twoDigits && v.text.size() < 10)
        return std::nullopt;
    return v;
}

// Days from 1 March of year 0 to a date of the Gregorian calendar.
long double DayNumber(int year, int month, int day)
{
    // The year is counted from March, so January and February belong to the year before and a leap
    // day is the last day of its year. No later month has to be corrected for it.
    const int y = year - (month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    // March is month 0 here and April month 1; the integer division yields the days before the
    // month, such as (153 * 1 + 2) / 5 = 31 for April.
    const int doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 Gregorian years have 146097 days. 03/01/2000 gives 5 * 146097 + 0 = 730485, and
    // 02/29/2000 gives 4 * 146097 + 146096 = 730484, one day less.
    return static_cast<long double>(era) * 146097 + doe;
}

// Whole words are compared, with upper and lower case distinct and blanks counted, so "usb" does
// not pass as the beginning of "usb1".
bool IsChoice(const char* words, const std::string& text)
{
    std::string_view all(words);
    while (true) {
        // For the last word no bar is found, and substr then takes all that remains.
        const size_t bar = all.find('|');
        if (all.substr(0, bar) == text)
            return true;
        if (bar == std::string_view::npos)
            return false;
        all.remove_prefix(bar + 1);
    }
}

// A dotted IPv4 address of four decimal octets, or "0" for none.
bool IsAddress(const std::string& given)
{
    const std::string t = Trimmed(given);
    if (t == "0")
        return true;
    int parts = 0;
    size_t at = 0;
    while (true) {
        size_t end = at;
        while (end < t.size() && t[end] >= '0' && t[end] <= '9') ++end;
        // An empty part fails, and the limit of three digits comes before std::stoi, so the
        // conversion cannot overflow.
        if (end == at || end - at > 3 || std::stoi(t.substr(at, end - at)) > 255)
            return false;
        ++parts;
        // The text may end only after a number, and only the fourth one: "10.0.0" ends with three
        // parts and is refused, as is "10.0.0.1." for its last dot.
        if (end == t.size())
            return parts == 4;
        if (t[end] != '.' || parts == 4)
            return false;
        at = end + 1;
    }
}

// Whether the engine reads `token` as a label: its text, a comment after
// it aside, ends in ':'.
bool IsLabelWord(const std::string& token)
{
    std::string label = token;
    const size_t comment = label.find("//");
    if (comment != std::string::npos) label.erase(comment);
    label = Trimmed(label);
    return !label.empty() && label.back() == ':';
}

bool InRange(const ArgumentDomain& d, long double v)
{
    // Infinity has to be refused here, because a domain without an upper limit would let it
    // through the comparison below. NaN goes the same way.
    if (!std::isfinite(v))
        return false;
    const bool aboveLowest = d.lowestRefused ? v > d.lowest : v >= d.lowest;
    return aboveLowest && v <= d.highest;
}

} // namespace

// The span looks into a constant of this file, so it stays valid as long as the program runs, and
// its order is that of the rows above.
std::span<const CommandEntry> CompiledCommandTable()
{
    return kCommands;
}

// The name must match exactly, including upper and lower case. The pointer leads into the constant
// table: the caller need not copy the entry and must not delete it.
const CommandEntry* FindCompiledCommand(const std::string& name)
{
    for (const CommandEntry& e : kCommands)
        if (name == e.name)
            return &e;
    return nullptr;
}

bool ArgumentNamesASetting(const std::string& name, int index)
{
    const CommandEntry* e = FindCompiledCommand(name);
    if (e == nullptr || index < 0 || index >= e->count || index >= static_cast<int>(e->args.size()))
        return false;
    const ArgumentDomain& d = e->args[static_cast<size_t>(index)];
    // The name is compared as a pointer, which the table's copies of kSettingKey share. This holds
    // for the first argument of "SettingsChange" and of "GetSettings1"; the value that follows in
    // "SettingsChange" has another name and kind.
    return d.name == kSettingKey.name && d.kind == kSettingKey.kind;
}

// An unknown name counts as one that does not answer, so it is held back while an image is taken.
bool AnswersDuringImage(const std::string& name)
{
    const CommandEntry* e = FindCompiledCommand(name);
    return e != nullptr && e->answersDuringImage;
}

// Looks at the line word by word and keeps the most demanding kind found: TakesTime outranks
// NeedsTurn, and NeedsTurn outranks OnlyReads. One word that changes something is thus enough to
// keep the whole line from counting as reading only. The order of the tests matters, since a name
// may fit more than one of them and the first that fits decides.
LineKind KindOfLine(const std::string& text, bool infix, const EngineWordKind& engineWord)
{
    // Parsed as the engine parses a line (a line it refuses to run fails
    // without an effect, wherever it runs).
    std::string line = text;
    TInfToPrae::NormaliseSpacing(line);
    // The infix switch and the end change the caller's own state.
    for (const char* head : {"end", "inf1", "inf0"})
        if (line.rfind(head, 0) == 0) return LineKind::NeedsTurn;
    // The conversion comes before the split, so the words and the head of the line are judged in
    // prefix order.
    if (infix) {
        TInfToPrae converter;
        converter.InfixToPraeFix(line);
    }
    std::vector<std::string> tokens;
    SplitScriptTokens(line, tokens);
    static constexpr const char* kStatements[] = {"goto", "extern_goto", "gosub", "returnfromgosub", "while", "for",
                                                  "if", "else", "var", "List", "Variant", "{", "}"};
    // Empty words may come first, so the head is the first word that has text; the test at the end
    // of the loop depends on it.
    size_t head = 0;
    while (head < tokens.size() && tokens[head].empty()) ++head;
    LineKind kind = LineKind::OnlyReads;
    // The kind can only rise: once a word takes time, no later word brings the line back to a
    // milder kind.
    const auto worst = [&kind](LineKind k) {
        if (k == LineKind::TakesTime || (k == LineKind::NeedsTurn && kind == LineKind::OnlyReads)) kind = k;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        const std::string& token = tokens[i];
        // Quoted text is a value whatever it says: "ExitProgram" in quotes asks for nothing.
        if (token.empty() || token.front() == '"' || token == "NULL") continue;
        // What follows is a comment, so a command named there has no influence.
        if (token == "//") break;
        bool statement = false;
        for (const char* s : kStatements) statement = statement || token == s;
        if (statement) {
            worst(LineKind::NeedsTurn);
            continue;
        }
        // A built-in is judged by its own flags and ends the tests for this word, so a command of
        // the same name would not be asked.
        if (const Builtin* b = ProgramBuiltins().Find(token)) {
            worst(b->TakesTime() ? LineKind::TakesTime : b->OnlyReads() ? LineKind::OnlyReads : LineKind::NeedsTurn);
            continue;
        }
        // An assignment or a declaration's value.
        if (token == "=") {
            worst(LineKind::NeedsTurn);
            continue;
        }
        // A label (a jump): the engine reads a word as one only when it
        // ends in ':' (a comment after it aside). A time of day or another
        // value holding ':' is an argument.
        if (IsLabelWord(token)) {
            worst(LineKind::NeedsTurn);
            continue;
        }
        // The engine's own names come before the commands, as it reads them.
        if (const std::optional<EngineWord> own = engineWord ? engineWord(tokens, i) : std::nullopt) {
            worst(own->kind);
            // A name of the engine may span several words. The loop's own step passes the first,
            // so three words add 2 here; a count of 0 is treated like 1.
            i += own->words > 0 ? own->words - 1 : 0;
            continue;
        }
        if (const CommandEntry* e = FindCompiledCommand(token)) {
            // A command that answers at once but acts (a beep) is done
            // again when its line is asked again: it needs its turn.
            worst(e->TakesTime() ? LineKind::TakesTime
                                 : e->OnlyReads() ? LineKind::OnlyReads : LineKind::NeedsTurn);
            continue;
        }
        const char c0 = token[0];
        const char c1 = token.size() > 1 ? token[1] : '\0';
        // The first characters must look like a number before the readers are asked, so a word
        // that starts with a letter is not taken for one. The same test guards ReadDate below,
        // which would take a blank text as today.
        const bool number = (c0 >= '0' && c0 <= '9') ||
                            ((c0 == '-' || c0 == '+' || c0 == '.') && ((c1 >= '0' && c1 <= '9') || c1 == '.'));
        if (number && core::ReadNumber(token)) continue;
        // A date or a time of day as the argument domains read them is a
        // value, as a number is.
        if (ReadTime(token) || (number && ReadDate(token))) continue;
        // A word the engine names nothing reads as a plain text where a
        // value is read; at the head of the line, where a step or the
        // receiver of a method stands, it cannot be decided: another
        // caller may declare it before this line's turn. Without the
        // engine's names no word can be told.
        if (!engineWord || i == head) worst(LineKind::NeedsTurn);
    }
    return kind;
}

// True only for a line whose single word is "ExitProgram"; a comment after it does not matter. No
// infix conversion is made here, since one word alone has no order to change.
bool LineAsksTheEnd(const std::string& text)
{
    std::string line = text;
    TInfToPrae::NormaliseSpacing(line);
    std::vector<std::string> tokens;
    SplitScriptTokens(line, tokens);
    int steps = 0;
    bool exits = false;
    for (const std::string& token : tokens) {
        if (token.empty())
            continue;
        if (token == "//")
            break;
        ++steps;
        // Holds the answer for the last word seen. Together with the count of one below, this
        // means that the only word is the command.
        exits = token == "ExitProgram";
    }
    return steps == 1 && exits;
}

bool TextAnswersDuringImage(const std::string& text, const std::function<bool(const std::string&)>& readsAsValue)
{
    // Left empty when no test for values is given; KindOfLine then cannot place an unknown word
    // and lets the line wait for its turn.
    EngineWordKind engineWord;
    if (readsAsValue)
        engineWord = [&readsAsValue](const std::vector<std::string>& tokens, size_t i) -> std::optional<EngineWord> {
            // Commands are handed back undecided, so their own row in the table settles them.
            // Without this the caller's test would judge a command's name as if it were a value.
            if (FindCompiledCommand(tokens[i])) return std::nullopt;
            return EngineWord{readsAsValue(tokens[i]) ? LineKind::OnlyReads : LineKind::NeedsTurn};
        };
    return KindOfLine(text, false, engineWord) == LineKind::OnlyReads;
}

// Gives the range that really applies, the overlap of the declared range with that of the key
// behind it. It is worked out anew at each call and `domain` itself is not changed. Kinds other
// than numbers come back as they were.
ArgumentDomain EffectiveDomain(const ArgumentDomain& domain)
{
    ArgumentDomain d = domain;
    // A domain tied to a key of a settings file is settled in this branch, and its `setting` is
    // not looked at. If the key is not registered, the declared range stands as it is.
    if (domain.file != nullptr && (d.kind == ArgumentKind::Number || d.kind == ArgumentKind::Whole)) {
        const core::RegisteredFile* file = core::RegisteredFileNamed(domain.file);
        const core::RegisteredKey* key = file ? core::FindRegisteredKey(*file, domain.fileSection, domain.fileKey) : nullptr;
        if (key != nullptr) {
            d.lowest = std::max(d.lowest, key->minimum);
            d.highest = std::min(d.highest, key->maximum);
        }
        return d;
    }
    const TSettingKey* key = domain.setting ? FindSettingKey(domain.setting) : nullptr;
    if (key == nullptr || (d.kind != ArgumentKind::Number && d.kind != ArgumentKind::Whole))
        return d;
    long double lowest = key->minimum, highest = key->maximum;
    // The key's limits are also held to what its member can store: a 16-bit signed member takes no
    // more than 32767, even if the key names a higher maximum. Without this a number could pass
    // the check and change its value on being stored.
    std::visit(
        [&](auto member) {
            using T = std::remove_cvref_t<decltype(std::declval<TSettingValues>().*member)>;
            // T is the type of the setting's member here and hides the constant T of the table. A
            // bool has no range to narrow, and floating-point members are limited by the key
            // alone.
            if constexpr (std::is_integral_v<T> && !std::is_same_v<T, bool>) {
                lowest = std::max<long double>(lowest, std::numeric_limits<T>::min());
                highest = std::min<long double>(highest, std::numeric_limits<T>::max());
            }
        },
        key->member);
    // The key's lower end wins when it is higher, and the mark for a refused end is then set anew:
    // above 0 joined with a minimum of 10 becomes from 10 on, with 10 allowed. At an equal 0 the
    // key can only tighten: from 0 on becomes above 0 if the key refuses zero, while a domain that
    // already refuses 0 keeps doing so.
    if (lowest > d.lowest || (lowest == d.lowest && (key->flags & kZeroRefused) && lowest == 0)) {
        d.lowestRefused = (key->flags & kZeroRefused) && lowest == 0;
        d.lowest = lowest;
    }
    d.highest = std::min(d.highest, highest);
    return d;
}

// Besides the value itself, the result carries a text for the steps that follow. Flags, numbers,
// times, dates and addresses are brought into one form, while free texts, names and choices are
// kept as given. An empty result means the text is refused; the reason is put into words by
// DomainRefusal.
std::optional<ArgumentValue> ReadArgument(const ArgumentDomain& given, const std::string& text)
{
    const ArgumentDomain d = EffectiveDomain(given);
    ArgumentValue v;
    v.kind = d.kind;
    switch (d.kind) {
    case ArgumentKind::Flag: {
        const auto flag = core::ReadFlag(text);
        if (!flag)
            return std::nullopt;
        v.flag = *flag;
        // The flag is given as a number and as text too, so a caller can use whichever form it
        // needs without converting.
        v.number = *flag ? 1 : 0;
        v.text = *flag ? "1" : "0";
        return v;
    }
    case ArgumentKind::Whole: {
        // Text that is no whole number is refused, not rounded; the range is tested only after the
        // reading has worked.
        const auto whole = core::TextToInt(Trimmed(text));
        if (!whole || !InRange(d, *whole))
            return std::nullopt;
        v.number = *whole;
        v.text = core::FormatInt(*whole);
        return v;
    }
    case ArgumentKind::Number: {
        const auto number = core::ReadNumber(text);
        if (!number || !InRange(d, *number))
            return std::nullopt;
        v.number = *number;
        v.text = core::FormatPlain(*number);
        return v;
    }
    case ArgumentKind::Value:
        // This kind is lenient: a text that is no number counts as 0 and is kept unchanged in
        // `text`.
        v.number = core::ReadNumber(text).value_or(0);
        // Only an upper limit is checked, and only if the domain has one, which shows in its
        // highest lying above its lowest. A number below the lowest passes.
        if (d.highest > d.lowest && v.number > d.highest)
            return std::nullopt;
        v.text = text;
        return v;
    case ArgumentKind::Text:
        v.text = text;
        return v;
    case ArgumentKind::Name:
        // Blanks alone count as empty, but a text that passes is kept with its outer blanks.
        if (Trimmed(text).empty())
            return std::nullopt;
        v.text = text;
        return v;
    case ArgumentKind::TimeOfDay: return ReadTime(text);
    case ArgumentKind::Date: return ReadDate(text);
    case ArgumentKind::Choice:
        if (!IsChoice(d.unit, text))
            return std::nullopt;
        // A chosen word that is a number (a baud rate) is that number.
        v.number = core::ReadNumber(text).value_or(0);
        v.text = text;
        return v;
    case ArgumentKind::Address:
        if (!IsAddress(text))
            return std::nullopt;
        v.text = Trimmed(text);
        return v;
    }
    return std::nullopt;
}

// Reads a number the way ReadArgument does but leaves the range out, so a number outside its
// domain can be told from a text that is none: "11" for the filter slot gives 11 here and is
// refused there. Kinds that hold no plain number give no result.
std::optional<long double> DomainNumber(const ArgumentDomain& domain, const std::string& given)
{
    switch (domain.kind) {
    case ArgumentKind::Flag:
        if (auto flag = core::ReadFlag(given))
            return *flag ? 1 : 0;
        return std::nullopt;
    case ArgumentKind::Whole:
        if (auto v = core::TextToInt(Trimmed(given)))
            return *v;
        return std::nullopt;
    case ArgumentKind::Number: return core::ReadNumber(given);
    default: return std::nullopt;
    }
}

// Negative when the second moment lies before the first. Each day counts 86400 seconds, so a clock
// change between the two is not considered.
long double SecondsBetween(const ArgumentValue& fromDate, const ArgumentValue& fromTime, const ArgumentValue& toDate,
                           const ArgumentValue& toTime)
{
    auto seconds = [](const ArgumentValue& date, const ArgumentValue& time) {
        // Both moments are counted from the same far day, so month and year ends need no special
        // case: 12/31/2023 23:59:59 to 01/01/2024 00:00:01 gives 2.
        return DayNumber(date.year, date.month, date.day) * 86400.0L + time.hour * 3600.0L + time.minute * 60.0L +
               time.second + time.hundredths / 100.0L;
    };
    return seconds(toDate, toTime) - seconds(fromDate, fromTime);
}

std::string DomainText(const ArgumentDomain& domain)
{
    // The narrowed range is described, not the declared one, so the text names the limits that
    // ReadArgument applies.
    const ArgumentDomain d = EffectiveDomain(domain);
    // A Choice keeps its words in the unit's place, so they must not be added as a unit.
    const std::string unit = d.unit[0] != '\0' && d.kind != ArgumentKind::Choice ? std::string(" ") + d.unit : "";
    const std::string lowest = core::FormatGeneral(d.lowest), highest = core::FormatGeneral(d.highest);
    switch (d.kind) {
    case ArgumentKind::Number:
        // The wording shows whether the lower end belongs to the range: the RA step reads "a real
        // number above 0 up to 360 degrees", the RA offset "a real number from 0 to 360 degrees".
        return std::string("a real number ") + (d.lowestRefused ? "above " + lowest + " up to " : "from " + lowest + " to ") +
               highest + unit;
    case ArgumentKind::Whole:
        return "a whole number from " + lowest + " to " + highest + unit;
    case ArgumentKind::Flag:
        return "0 or 1 (true or false)";
    case ArgumentKind::Text:
        return "any text";
    case ArgumentKind::Value:
        if (d.highest > d.lowest)
            return "any value up to " + highest + " (read as a number: a text that is none counts as 0)";
        return "any value (read as a number: a text that is none takes the step's default, 0 in arithmetic)";
    case ArgumentKind::Name:
        return "a text that is not empty";
    case ArgumentKind::TimeOfDay:
        return "a time of day hh:mm:ss or hh:mm:ss.hh";
    case ArgumentKind::Date:
        return "a date mm/dd/yy or mm/dd/yyyy, or \"\" for today";
    case ArgumentKind::Choice: {
        std::string words = d.unit;
        // Each bar becomes a comma and a blank, so "on|off" reads "on, off". The replacement holds
        // no bar, so the loop comes to an end.
        for (size_t bar = words.find('|'); bar != std::string::npos; bar = words.find('|'))
            words.replace(bar, 1, ", ");
        return "one of " + words;
    }
    case ArgumentKind::Address:
        return "a dotted IPv4 address, or 0 for none";
    }
    return "";
}

// The name must match exactly; a null pointer tells the caller that the table has no such step.
const StepEntry* FindStep(std::span<const StepEntry> table, const std::string& name)
{
    for (const StepEntry& row : table)
        if (name == row.name)
            return &row;
    return nullptr;
}

// An empty text means the argument is accepted. Otherwise the message names argument, text and
// domain: the filter slot "11" lies outside its domain: a whole number from 1 to 10.
std::string DomainRefusal(const ArgumentDomain& d, const std::string& text)
{
    if (ReadArgument(d, text))
        return "";
    return std::string(d.name) + " \"" + text + "\" lies outside its domain: " + DomainText(d);
}

// Fills `values` in the order of the arguments and returns an empty text on success. At a refusal
// it stops, and `values` holds just the arguments read before it, so it must not be used then.
// Arguments beyond the command's count are not looked at here.
std::string ReadArguments(const CommandEntry& entry, const std::vector<std::string>& args,
                          std::vector<ArgumentValue>& values)
{
    // Stands in for an argument that was not given. Being static it outlives the loop, and `text`
    // can refer to it without a copy.
    static const std::string none;
    values.clear();
    for (int i = 0; i < entry.count; ++i) {
        const ArgumentDomain& d = entry.args[static_cast<size_t>(i)];
        // A missing argument is read as an empty text, and its kind decides: a date becomes today
        // and a free text stays empty, while a name or a number is refused.
        const std::string& text = static_cast<size_t>(i) < args.size() ? args[static_cast<size_t>(i)] : none;
        if (d.name == nullptr)
            return "argument " + std::to_string(i + 1) + " has no declared domain";
        auto value = ReadArgument(d, text);
        if (!value)
            return "argument " + std::to_string(i + 1) + ", " + DomainRefusal(d, text);
        values.push_back(std::move(*value));
    }
    return "";
}

// Runs the same reading as ReadArguments and drops the values, so a check made ahead cannot differ
// from the reading at the call.
std::string ArgumentsRefusal(const CommandEntry& entry, const std::vector<std::string>& args)
{
    std::vector<ArgumentValue> values;
    return ReadArguments(entry, args, values);
}

// One line per command in the table's order, such as "InitDuskDawn=7"; domains and timing marks
// are not written.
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

// A file that is already there is left alone and counts as success, even if its lines differ from
// the compiled table.
bool WriteCommandTableFileIfMissing(const std::string& path)
{
    // With an error code the file calls do not throw. A check that fails counts as a missing file,
    // and the function goes on to write it.
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        return true;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    // A bare file name has no folder to create. An error in creating one is not looked at here; it
    // shows when the file cannot be saved, and that result is returned.
    if (!parent.empty())
        std::filesystem::create_directories(parent, ec);
    core::StringList list(CommandTableLines());
    return list.SaveToFile(path);
}

} // namespace script
