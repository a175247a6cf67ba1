/*
 * Builds one table of the program's files and their keys, then answers lookups and value checks
 * from it. The table is made on first use and never freed, so the entry and key pointers handed
 * out stay valid. A path or a name leads to a file entry, the entry and a section and key lead to
 * a key, and the key judges a text; the reason for a refusal then goes into the text of a message.
 * The settings files take their keys from the settings key table, while BuildRegistry spells out
 * the others.
 */
#include "core/file_registry.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>
#include <variant>

#include "core/number_format.h"
#include "core/settings_keys.h"
#include "core/string_list.h"
#include "platform/paths.h"

namespace core {

namespace {

using K = ValueKind;

// Held in long double, the type of the ranges, where each int32 value is exact.
constexpr long double kInt32Min = std::numeric_limits<std::int32_t>::min();
constexpr long double kInt32Max = std::numeric_limits<std::int32_t>::max();
// No time zone lies a day or more from UT.
constexpr long double kDayMinutes = 1440;

RegisteredKey Switch(std::string section, std::string key, std::string def = "0")
{
    return {std::move(section), std::move(key), K::Switch, 0, 1, std::move(def)};
}
RegisteredKey Int(std::string section, std::string key, long double low, long double high, std::string def)
{
    return {std::move(section), std::move(key), K::Integer, low, high, std::move(def)};
}
RegisteredKey Real(std::string section, std::string key, long double low, long double high, std::string def)
{
    return {std::move(section), std::move(key), K::Real, low, high, std::move(def)};
}
// The two zeros are no range: for a text only its length and its control bytes are checked.
RegisteredKey Text(std::string section, std::string key, std::string def = "")
{
    return {std::move(section), std::move(key), K::Text, 0, 0, std::move(def)};
}

// The settings files take their keys from the settings key table: its
// ranges are the ones the settings are read with.
std::vector<RegisteredKey> SettingsFileKeys()
{
    std::vector<RegisteredKey> keys;
    for (const TSettingKey& k : SettingKeys) {
        RegisteredKey r;
        r.key = k.key;
        r.defaultText = k.defaultText;
        // The member pointer is a variant, so the lambda is compiled once for each member type:
        // the type picks the branch at compile time, while the flags are tested as the table is
        // built.
        std::visit(
            [&](auto member) {
                using T = std::remove_cvref_t<decltype(std::declval<TSettingValues>().*member)>;
                if (k.flags & kNeverRead) {
                    r.kind = K::Text;  // never taken from a file: any text stands
                } else if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, TGParam>) {
                    // Both string types are treated alike; only the flag tells a time of day from
                    // free text, and neither gets a range.
                    r.kind = (k.flags & kTimeOfDayText) ? K::TimeOfDay : K::Text;
                } else if constexpr (std::is_floating_point_v<T>) {
                    r.kind = K::Real;
                    r.minimum = k.minimum;
                    r.maximum = k.maximum;
                } else {
                    r.kind = K::Integer;
                    // The table's range is cut to what the member can hold, so that an accepted
                    // value fits it: a maximum of 100000 on a 16-bit signed member becomes 32767.
                    // A bool is cut to the int32 limits instead, since its own limits would force
                    // 0 .. 1 whatever the table says.
                    r.minimum = std::max<long double>(k.minimum, std::is_same_v<T, bool> ? kInt32Min
                                                                  : std::numeric_limits<T>::min());
                    r.maximum = std::min<long double>(k.maximum, std::is_same_v<T, bool> ? kInt32Max
                                                                  : std::numeric_limits<T>::max());
                }
            },
            k.member);
        keys.push_back(std::move(r));
    }
    return keys;
}

std::vector<RegisteredFile> BuildRegistry()
{
    std::vector<RegisteredFile> files;
    // Built once and copied into each settings file's entry, so all of them judge a key alike.
    const std::vector<RegisteredKey> settingsKeys = SettingsFileKeys();
    for (const char* name :
         {"set/settings.ini", "set/settings.bak.ini", "set/MainTempSett.ini", "set/FocusTempSett.ini",
          "set/SearchTempSett.ini", "set/ZivorOrodDefaultSett.ini", "set/PartialTDIDefaultSett.ini",
          "set/StandardDefaultSett.ini", "set/SubArrayDefaultSett.ini", "set/SpeckleDefaultSett.ini",
          "set/FastScanDefaultSett.ini", "set/FocusDefaultSett.ini", "set/SearchDefaultSett.ini"})
        files.push_back({name, FileFolder::Program, FileFormat::Settings, true, settingsKeys});

    // The program clock: its counter's frequency has the one range of the
    // settings' key of that name (the clock judges a value inside it
    // against the rate it measures).
    const TSettingKey& frequency = *FindSettingKey("FrequencyCPU");
    // These keys stand under no section, so a lookup must pass "" as the section to find them.
    files.push_back({"set/SettingsTime.ini", FileFolder::Program, FileFormat::KeyValue, true,
                     {Real("", "FrequencyCPU", frequency.minimum, frequency.maximum, "1000000000"),
                      Real("", "MinutesAheadSystemTimer", -kDayMinutes, kDayMinutes, "-60"),
                      Real("", "MinutesAheadUT", -kDayMinutes, kDayMinutes, "0"),
                      Switch("", "IsAtUT", "1"),
                      // The interval of the clock's line test: as a line time.
                      Real("", "DifftimeWait", 0.00001L, 1000, "0.1"),
                      // Written as "0.1" by the oldest versions, which reads as 0.
                      Real("", "DLSaving", 0, 1, "0"),
                      Switch("", "AlwaysSameFrequency"),
                      Switch("", "SystemClockFollowsProgramClock")}});

    files.push_back({"setsntp/Settings1.ini", FileFolder::Program, FileFormat::Ini, true,
                     {Switch("SomeSettings", "UseRDTSC"), Int("SomeSettings", "PanelNr", 0, 20, "0"),
                      Switch("SomeSettings", "CalibrateFrq"), Switch("SomeSettings", "SetTimerI"),
                      Switch("SomeSettings", "CallEvery"),
                      // At most once a day... at least once every ten days.
                      Int("SomeSettings", "CallEverySec", 1, 864000, "600"),
                      Switch("SomeSettings", "WriteOffsetFile", "1"), Switch("SomeSettings", "CallAtStart"),
                      Switch("SomeSettings", "ExitAfterCalling"), Switch("SomeSettings", "ActAsServer"),
                      Switch("SomeSettings", "ConnectA"), Switch("SomeSettings", "HangUpA"),
                      Int("SomeSettings", "SecToDail", 0, 3600, "10"), Switch("SomeSettings", "NMUDP1Active"),
                      Switch("SomeSettings", "TarveloSetTimer"), Switch("SomeSettings", "TarveloCalibrateTimer"),
                      Switch("SomeSettings", "TarveloWriteOffsetFile"),
                      Int("SomeSettings", "TarveloWriteOffsetFileAtLine", 1, 1e9L, "10000"),
                      Int("SomeSettings", "ServerPort", 1, 65535, "123"), Text("SomeSettings", "DialCommand"),
                      Text("SomeSettings", "HangUpCommand")}});
    files.push_back({"setsntp/NTPSettings.ini", FileFolder::Program, FileFormat::Ini, true,
                     {Real("Settings", "North", -90, 90, "0"), Real("Settings", "East", -360, 360, "0"),
                      Switch("Settings", "StartedFirstTime", "0")}});
    // One section a server; a position not known is 1000.
    for (const char* name : {"setsntp/NTPServers.ini", "setsntp/NTPServersBak.ini"})
        files.push_back({name, FileFolder::Program, FileFormat::Ini, true,
                         {Text("*", "CC"), Text("*", "SC"), Text("*", "TO"), Int("*", "CA", 0, kInt32Max, "0"),
                          Int("*", "RE", 0, kInt32Max, "0"), Switch("*", "CH"), Int("*", "CT", 0, 1000, "1"),
                          Int("*", "ST", 0, 16, "1"), Int("*", "SV", 1, 7, "4"),
                          Real("*", "RT", 0, 3600, "0"), Real("*", "NO", -90, 1000, "1000"),
                          Real("*", "EA", -360, 1000, "1000")}});

    // Collected in a vector of its own because the loop below appends the keys that exist twice,
    // once for the frequency and once for the time.
    std::vector<RegisteredKey> gps = {
        Int("Items", "Port", 1, 256, "1"), Int("Items", "Baud", 50, 4000000, "4800"),
        // The PPS line: 0 the sentences alone, 1 to 4 a modem line, 5 the
        // kernel's PPS device; an acquisition lasts a second at least.
        Int("Items", "PPS_Kind", 0, 5, "1"), Int("Items", "WaitSeconds", 1, 3600, "9"),
        Int("Items", "MinutesAheadUT", -kDayMinutes, kDayMinutes, "0"),
        Real("Items", "AddOffset", -86400, 86400, "0"), Real("Items", "maxOffset", 0, 86400, "20"),
        Int("Items", "minSatUsedNumber", 0, 64, "3"), Switch("Items", "dataMustBeValid", "1"),
        Switch("Items", "setSystemTimer", "1"), Switch("Items", "setTarveloTimer", "1"),
        Switch("Items", "setFrequency", "1"), Text("Items", "PortDevicePattern", "/dev/ttyS{n-1}")};
    // Both groups share ranges and defaults, but their names follow no common pattern
    // (Calc_Mode_Frq1 has one underscore where Calc_Mode__Time1 has two), so each name is written
    // out in full and must stay as it is in the file.
    for (const char* group : {"Frq", "Time"}) {
        const std::string g = group;
        const bool frq = g == "Frq";
        gps.push_back(Real("Items", frq ? "CalcHerzWinsorizedMean_PerCent" : "CalcWinsorizedMean_PerCent_Time", 0,
                           100, "10"));
        gps.push_back(Real("Items", frq ? "SuspectStd_dev" : "SuspectStd_dev_Time", 0, 1000, "3"));
        gps.push_back(Switch("Items", frq ? "RemoveSuspectValues_Frq" : "RemoveSuspectValues_Time"));
        gps.push_back(Switch("Items", frq ? "Trace_Frq" : "Trace_Time"));
        gps.push_back(Int("Items", frq ? "Calc_Mode_Frq1" : "Calc_Mode__Time1", 0, 10, "0"));
    }
    files.push_back({"setGetGPSTime.ini", FileFolder::Program, FileFormat::Ini, true, gps});

    // Color spans all of int32, so each number TextToInt can return is accepted for it.
    files.push_back({"set/Font1Ini.ini", FileFolder::Program, FileFormat::Ini, true,
                     {Int("Font", "Charset", 0, 255, "0"), Int("Font", "Color", kInt32Min, kInt32Max, "0"),
                      Int("Font", "Height", -1000, 1000, "-13"), Text("Font", "Name", "Arial"),
                      Int("Font", "Pitch", 0, 2, "0"), Int("Font", "Size", -1000, 1000, "10"),
                      Switch("Font", "Style_fsBold"), Switch("Font", "Style_fsItalic"),
                      Switch("Font", "Style_fsUnderline"), Switch("Font", "Style_fsStrikeOut"),
                      Int("Position", "x", -100000, 100000, "100"), Int("Position", "y", -100000, 100000, "40")}});
    // The separators of the stamp files are judged by their reader, which
    // names a refused one with the byte it stands for.
    files.push_back({"set/TimeStamp.ini", FileFolder::Program, FileFormat::Ini, false, {}});
    // Binary: three colours and four views, 4 bytes each.
    files.push_back({"set/SettFocusForm.ini", FileFolder::Program, FileFormat::Binary, true, {}});
    // An entry with an empty key list is known by name and format only: FindRegisteredKey returns
    // nullptr for whatever is asked of it.
    files.push_back({"set/set_guide_hint.ini", FileFolder::Program, FileFormat::Lines, false, {}});
    files.push_back({"set/event_list.ini", FileFolder::Program, FileFormat::KeyValue, true, {}});
    for (const char* name : {"set/FilterCFW.ini", "set/FilterMan.ini", "set/FilterCFWL.ini", "set/FilterCFW10.ini",
                             "set/FilterCFWF.ini"})
        files.push_back({name, FileFolder::Program, FileFormat::Lines, true, {}});
    files.push_back({"set/lastfile.ini", FileFolder::Program, FileFormat::Lines, true, {}});
    files.push_back({"set/filest7.ini", FileFolder::Program, FileFormat::Lines, true, {}});
    files.push_back({"set/ProgramMessage.ini", FileFolder::Program, FileFormat::Lines, true, {}});
    files.push_back({"set/cameras.ini", FileFolder::Program, FileFormat::Ini, false, {}});
    files.push_back({"set/simcamera.ini", FileFolder::Program, FileFormat::Ini, false, {}});
    // Written by hand; its readers bound what they take themselves.
    files.push_back({"set/automation.ini", FileFolder::Program, FileFormat::Ini, false, {}});
    files.push_back({"t1.ini", FileFolder::Program, FileFormat::Ini, false, {}});
    files.push_back({"command/command.dat", FileFolder::Program, FileFormat::Lines, false, {}});
    files.push_back({"command/lists/*", FileFolder::Program, FileFormat::Lines, false, {}});
    files.push_back({"command/*", FileFolder::Program, FileFormat::Lines, false, {}});
    files.push_back({"GuidingImages/number.ini", FileFolder::Program, FileFormat::Ini, true, {}});
    // Shared with companion programs in the config folder.
    files.push_back({"TR_PM_V1.ini", FileFolder::Config, FileFormat::Ini, false, {}});
    files.push_back({"user-dirs.dirs", FileFolder::Config, FileFormat::KeyValue, false, {}});
    return files;
}

bool SameName(const std::string& pattern, const std::string& name)
{
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, "/*") == 0) {
        const std::string folder = pattern.substr(0, pattern.size() - 1);
        return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
               name.find('/', folder.size()) == std::string::npos;
    }
    return name == pattern;
}

std::string Number(long double v) { return FormatGeneral(v, 15); }

} // namespace

// The first call builds the table, and the language makes that safe when several threads call at
// once. Since the vector is never deleted, its entries can still be read while static objects are
// destroyed at exit.
const std::vector<RegisteredFile>& FileRegistry()
{
    static const std::vector<RegisteredFile>* registry = new std::vector<RegisteredFile>(BuildRegistry());
    return *registry;
}

// The path is compared as it is written, without resolving "..", links or doubled slashes, so it
// has to begin with the folder exactly as the platform functions give it.
const RegisteredFile* FindRegisteredFile(const std::string& path)
{
    const std::string program = platform::ProgramFolder();
    const std::string config = platform::WindowsFolder();
    const RegisteredFile* found = nullptr;
    for (const RegisteredFile& file : FileRegistry()) {
        const std::string& folder = file.folder == FileFolder::Program ? program : config;
        // A path equal to the folder is passed over as well, since no name would be left. The
        // folder is expected to end in '/', because what follows it is compared with names such as
        // "set/settings.ini" that have no leading slash.
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0)
            continue;
        const std::string name = path.substr(folder.size());
        if (!SameName(file.name, name))
            continue;
        // A named entry wins over the "any name" entry of its folder.
        if (!found || (found->name.back() == '*' && file.name.back() != '*'))
            found = &file;
    }
    return found;
}

// Lists each folder once, in the order in which the table first names it; entries of the config
// folder are left out.
std::vector<std::string> ProgramFileFolders()
{
    const std::string program = platform::ProgramFolder();
    std::vector<std::string> folders;
    for (const RegisteredFile& file : FileRegistry()) {
        if (file.folder != FileFolder::Program)
            continue;
        const std::size_t slash = file.name.rfind('/');
        const std::string folder = program + (slash == std::string::npos ? "" : file.name.substr(0, slash + 1));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
    }
    return folders;
}

// Takes the name literally and expands no pattern: "command/command.dat" is found, but another
// file of that folder is not, although FindRegisteredFile would find it by its path.
const RegisteredFile* RegisteredFileNamed(const std::string& name)
{
    for (const RegisteredFile& file : FileRegistry())
        if (file.name == name)
            return &file;
    return nullptr;
}

// The first match wins, so a key listed under "*" would hide a later one of the same name under a
// named section. "*" also accepts an empty section.
const RegisteredKey* FindRegisteredKey(const RegisteredFile& file, std::string_view section, std::string_view key)
{
    for (const RegisteredKey& k : file.keys)
        if ((k.section == "*" || SameTextAscii(k.section, section)) && SameTextAscii(k.key, key))
            return &k;
    return nullptr;
}

// Kinds without a numeric range are answered first, because their minimum and maximum say nothing
// a message could use.
std::string RangeText(const RegisteredKey& key)
{
    switch (key.kind) {
    case K::Switch:
        return "0 or 1";
    case K::Text:
        return "a text of at most " + std::to_string(kMaxValueText) + " bytes";
    case K::TimeOfDay:
        return "a time of day hh:mm:ss";
    default:
        break;
    }
    // An infinite bound means that side is open. Only real keys can have one: the integer bounds
    // taken from the settings table are cut to finite limits when the table is built.
    if (std::isinf(key.minimum) && std::isinf(key.maximum))
        return "a finite number";
    if (std::isinf(key.maximum))
        return Number(key.minimum) + " or more";
    if (std::isinf(key.minimum))
        return Number(key.maximum) + " or less";
    return Number(key.minimum) + " .. " + Number(key.maximum);
}

bool IsTimeOfDayText(std::string_view text)
{
    // The length is tested first, so the two colons and the digit pairs at 0, 3 and 6 can be read
    // without passing the end. "7:05:00" has seven characters and fails here: the hour needs two
    // digits.
    if (text.size() < 8 || text[2] != ':' || text[5] != ':')
        return false;
    // Reads the two digits at `at` and holds them against the highest value allowed. In "23:59:60"
    // the seconds give 6 * 10 + 0 = 60, above 59, so a leap second is refused.
    auto two = [&](std::size_t at, int limit) {
        if (text[at] < '0' || text[at] > '9' || text[at + 1] < '0' || text[at + 1] > '9')
            return false;
        return (text[at] - '0') * 10 + (text[at + 1] - '0') <= limit;
    };
    if (!two(0, 23) || !two(3, 59) || !two(6, 59))
        return false;
    if (text.size() == 8)
        return true;
    // A point needs at least one digit after it: "12:00:00." has nine characters and is refused,
    // "12:00:00.5" goes on to the loop. The number of digits is not limited here.
    if (text[8] != '.' || text.size() == 9)
        return false;
    for (std::size_t i = 9; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// The limits on length and control bytes come first and hold for each kind; then the kind decides.
// `why` is written only on refusal, so after a true result it still holds what the caller left in
// it.
bool CheckRegisteredValue(const RegisteredKey& key, std::string_view text, std::string& why)
{
    if (text.size() > kMaxValueText) {
        why = "is longer than " + std::to_string(kMaxValueText) + " bytes";
        return false;
    }
    // The byte has to be unsigned: as a signed char, a Latin-1 letter from 0x80 up would be
    // negative and count as a control byte. A tab is let through.
    for (unsigned char c : text)
        if (c < 0x20 && c != '\t') {
            why = "holds a control byte";
            return false;
        }
    switch (key.kind) {
    case K::Text:
        return true;
    case K::TimeOfDay:
        if (IsTimeOfDayText(text))
            return true;
        why = "is no time of day (hh:mm:ss)";
        return false;
    case K::Real: {
        // The comma is replaced in this copy only: "1,5" is judged as 1.5 but the caller's text
        // keeps its comma, so a reader of such a value has to handle the comma too. "1,234.5" and
        // "1,2,3" go to TextToFloat unchanged.
        std::string number(text);
        // One comma alone is the decimal mark of many locales (the GPS
        // settings are read with it).
        if (std::count(number.begin(), number.end(), ',') == 1 && number.find('.') == std::string::npos)
            number[number.find(',')] = '.';
        const std::optional<long double> v = TextToFloat(number);
        // This has to come before the range test: a NaN is neither below the minimum nor above the
        // maximum and would pass it, as infinity would on an open side.
        if (!v || !std::isfinite(*v)) {
            why = "is not a finite number";
            return false;
        }
        if (*v < key.minimum || *v > key.maximum) {
            why = "lies outside " + RangeText(key);
            return false;
        }
        return true;
    }
    case K::Integer:
    case K::Switch: {
        const std::optional<std::int32_t> v = TextToInt(std::string(text));
        if (!v) {
            why = "is not a whole number";
            return false;
        }
        // Both bounds belong to the range. A switch goes the same way with 0 and 1 as its bounds
        // and differs only in the wording, so "2" is refused with "is neither 0 nor 1".
        if (*v < key.minimum || *v > key.maximum) {
            why = key.kind == K::Switch ? "is neither 0 nor 1" : "lies outside " + RangeText(key);
            return false;
        }
        return true;
    }
    }
    // Each kind returns inside the switch, so this is reached only by a value that is none of the
    // listed kinds.
    return true;
}

std::string RefusalText(std::string_view key, std::string_view text, const std::string& why)
{
    // A value of ten megabytes is not repeated in a message.
    std::string shown(text.substr(0, 40));
    // Tabs and line breaks become '?' as well, so the shown value stays on one line. The length in
    // the next test is that of the full text: 40 bytes are shown whole, 41 are cut to 40 and get
    // the dots.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20)
            c = '?';
    if (text.size() > 40)
        shown += "...";
    return std::string(key) + "=" + shown + " (" + why + ")";
}

} // namespace core
