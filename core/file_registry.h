#pragma once
// The files the program reads from its program folder and its config
// folder, and what each of their keys may hold.
//
// Every such file is read through the one reader (core/whole_file.h); a
// file that is not listed here is one nobody has said the care of. For each
// listed file the table says its format and, for the files of keys, every
// key's kind and range, from what the key means. A value outside is refused
// by file, key and value: its reader takes the key's default, the file is
// kept once as "<name>.damaged-<date>", and the owner saves nothing over it
// unless the observer changed something.

#include <string>
#include <string_view>
#include <vector>

// What loading one file found wrong with it (the message of damaged settings
// files names it), and where its damaged bytes were kept.
struct TSettingLoadProblem {
    std::string path;               // the file
    std::string damage;             // why the file was not taken or was cut; "" when only values were bad
    std::vector<std::string> keys;  // keys that took their default values, in table order
    std::string copiedTo;           // full path of the copy kept aside, "" when none was made
};

namespace core {

enum class FileFolder {
    Program,  // the program folder
    Config,   // the config folder ($XDG_CONFIG_HOME)
};

enum class FileFormat {
    Settings,  // the settings files: key=value lines of the settings key table
    KeyValue,  // key=value lines without sections
    Ini,       // "[Section]" and key=value lines
    Lines,     // one entry a line
    Binary,    // fixed bytes
};

enum class ValueKind {
    Integer,    // a whole number (decimal, or hex after $, x, 0x) within the range
    Real,       // a finite number with '.' within the range
    Switch,     // 0 or 1
    Text,       // any text of at most kMaxValueText bytes without control bytes
    TimeOfDay,  // hh:mm:ss with an optional fraction, a time that exists
};

// The longest text a value may hold (the longest path the system takes).
inline constexpr std::size_t kMaxValueText = 4096;

struct RegisteredKey {
    std::string section;  // "" in files without sections; "*" any section
    std::string key;
    ValueKind kind = ValueKind::Text;
    long double minimum = 0;
    long double maximum = 0;
    std::string defaultText;  // a value inside the range (for the checks of the table)
};

struct RegisteredFile {
    std::string name;  // relative to its folder with '/'; a last element "*" stands for any name
    FileFolder folder = FileFolder::Program;
    FileFormat format = FileFormat::Ini;
    // Whether every save of the program ends each line: a last line without
    // its end was then cut off.
    bool writtenByProgram = true;
    std::vector<RegisteredKey> keys;
};

// Every file the program reads from its folders.
const std::vector<RegisteredFile>& FileRegistry();

// The folders of the program folder the listed files stand in (the program
// folder itself, "set/", "setsntp/", ...), as full paths ending in '/'.
std::vector<std::string> ProgramFileFolders();

// The entry of a path (under the program folder or the config folder as
// they are now), or nullptr.
const RegisteredFile* FindRegisteredFile(const std::string& path);
// The entry of the file of that name ("set/SettingsTime.ini"), wherever the
// file is read from, or nullptr.
const RegisteredFile* RegisteredFileNamed(const std::string& name);

// The key of a file (section and key compared ASCII case-insensitively), or
// nullptr.
const RegisteredKey* FindRegisteredKey(const RegisteredFile& file, std::string_view section, std::string_view key);

// Whether `text` is a value of the key; `why` gets the refusal
// ("lies outside -100 .. 50", "is not a whole number") otherwise.
bool CheckRegisteredValue(const RegisteredKey& key, std::string_view text, std::string& why);

// hh:mm:ss with an optional fraction, a time of day that exists.
bool IsTimeOfDayText(std::string_view text);

// "SetPoint=1e300 (lies outside -100 .. 50)": a refused value as the
// message of damaged settings files names it.
std::string RefusalText(std::string_view key, std::string_view text, const std::string& why);

// The key's range as the messages give it ("-100 .. 50", "0 or 1").
std::string RangeText(const RegisteredKey& key);

} // namespace core
