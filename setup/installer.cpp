#include "setup/installer.h"
#include "platform/file_door.h"
#include "core/whole_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <algorithm>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "core/messages.h"
#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"

TInstallTarvelo* Installer = nullptr;

const char* const kShortcutFailed = " Can not create a shortcut on the desktop ";
const char* const kDriverCheckerMissing = " The SBIG driver checker is not available on Linux ";

namespace fs = std::filesystem;

namespace {

constexpr const char* kDefaultShortcutName = "Tarvelo";

bool Exists(const std::string& path)
{
    std::error_code ec;
    return fs::exists(path, ec);
}

bool IsFolder(const std::string& path)
{
    std::error_code ec;
    return fs::is_directory(path, ec);
}

std::string Env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string HomeFolder()
{
    const std::string home = Env("HOME");
    return home.empty() ? "/" : home;
}

std::string WithoutTrailingSlash(std::string folder)
{
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// The user folder of XDG's user-dirs.dirs (XDG_DESKTOP_DIR="$HOME/Desktop"),
// the environment variable of that name first; `fallback` under the home
// folder when neither names one.
std::string UserDir(const char* key, const char* fallback)
{
    if (std::string fromEnv = Env(key); !fromEnv.empty())
        return WithoutTrailingSlash(fromEnv);
    std::string config = Env("XDG_CONFIG_HOME");
    if (config.empty())
        config = HomeFolder() + "/.config";
    std::string text;
    core::ReadWholeFile(config + "/user-dirs.dirs", text);
    if (auto folder = setup::UserDirEntry(text, key, HomeFolder()))
        return *folder;
    return HomeFolder() + "/" + fallback;
}

std::string DataHome()
{
    const std::string data = Env("XDG_DATA_HOME");
    return data.empty() ? HomeFolder() + "/.local/share" : WithoutTrailingSlash(data);
}

std::string ConfigHome()
{
    const std::string config = Env("XDG_CONFIG_HOME");
    return config.empty() ? HomeFolder() + "/.config" : WithoutTrailingSlash(config);
}

// "*.ini" and the like: a star, then the tail the name must end with.
bool MatchesPattern(const std::string& name, const std::string& pattern)
{
    if (pattern == "*" || pattern == "*.*")
        return true;
    if (!pattern.empty() && pattern.front() == '*') {
        const std::string tail = pattern.substr(1);
        return name.size() >= tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    }
    return name == pattern;
}

// True when the two files hold the same bytes.
bool SameContent(const fs::path& a, const fs::path& b)
{
    std::error_code ec;
    if (fs::file_size(a, ec) != fs::file_size(b, ec) || ec)
        return false;
    // Delivered pages are small; a larger file is taken as different.
    std::string x, y;
    return platform::ReadWholeFile(a.string(), x) == platform::FileRead::Read &&
           platform::ReadWholeFile(b.string(), y) == platform::FileRead::Read && x == y;
}

// Brings a delivered tree (the help pages) into the program folder: missing
// files are copied, and a file that differs from the delivered one is
// replaced, so the pages of a newer program reach a folder an older one set
// up. Each replacement is complete beside the old file before it takes its
// name. 1 when every file is in place.
int CopyTreeUpdate(const std::string& source, const std::string& target, std::string& failedFile)
{
    std::error_code ec;
    int ok = 1;
    for (fs::recursive_directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path relative = fs::relative(it->path(), source, ec);
        const fs::path to = fs::path(target) / relative;
        if (it->is_directory(ec)) {
            fs::create_directories(to, ec);
            continue;
        }
        if (fs::exists(to, ec) && SameContent(it->path(), to))
            continue;
        fs::create_directories(to.parent_path(), ec);
        const fs::path temp = to.string() + ".new";
        std::error_code copyError;
        fs::remove(temp, copyError);
        if (!platform::CopyRegularFile(it->path().string(), temp.string(), false) ||
            (fs::rename(temp, to, copyError), copyError)) {
            fs::remove(temp, ec);
            ec.clear();
            if (failedFile.empty())
                failedFile = it->path().string() + " to: " + to.string();
            ok = 0;
        }
    }
    return ec ? 0 : ok;
}

// ---- default settings --------------------------------------------------------

struct Key {
    const char* name;
    const char* value;
};

// The keys every settings file gets, in the order they are set.
constexpr Key kCommonKeys[] = {
    {"Aperture", "99.99"},
    {"RightAscensionBegin", "1000.0"},
    {"Object", "Object"},
    {"Telescope", "Telescope"},
    {"Comment6", "Comment"},
    {"ZoomH", "1.0"},
    {"ZoomV", "1.0"},
    {"SelectedLines_Time", "1"},
    {"UseEscBreak", "0"},
    {"MaxTimeStampData", "100000"},
    {"SaveAlwaysTimeStampData", "1"},
    {"SaveAlwaysIniFile", "1"},
    {"TestDisplay", "0"},
    {"NumberOfLinesToRead", "2000"},
    {"VerticalBinning", "1"},
    {"ReadOutMode", "0"},
    {"InitialDir", nullptr},  // the program folder's images/
    {"PathTo", nullptr},      // the network folder, which is the home folder here
    {"CreateNewDir", "1"},
    {"SideralRate", "1.0"},
    {"SetPoint", "5"},
    {"Observer", "Observers_name"},
    {"RightAscensionBegin", "1000"},
    {"ANote", "ANote"},
    {"Filter", "None"},
    {"FrequencyCPU", "233000001"},
    {"PortBaseAddress", "888"},
    {"PortBaseAddressNumber", "2"},
    {"MinutesAheadSystemTimer", "0"},
    {"MinutesAheadUT", "0"},
    {"IsAtUT", "1"},
    {"ViewControlImageNegative", "0"},
    {"DarkOrLight", "1"},
    {"HeightSubArray", "20"},
    {"ExposureTimePerSubArray", "0.0300"},
    {"NumberOfLinesToRead_SubArray", "3000"},
    {"ExposureTimeStandardImage", "1.0"},
    {"SelectedPageCongrolPage", "0"},
    {"SelectedSecPerLineFixed", "0"},
    {"StoreFirstLines", "1"},
    {"ReadLastLines", "0"},
    {"AutoGrabNumberOfImages", "1"},
    {"EnableBreak", "1"},
    {"ReadOutTimeSpeckle", "0.0015"},
    {"NumberOfLinesSpeckle", "3000"},
    {"MemStore", "1"},
    {"FreezeCooler", "0"},
    {"FanOff", "0"},
    {"Focus", "0"},
    {"UseFit", "1"},
    {"UseCommon", "1"},
    {"StrobeFastScan", "0"},
    {"StrobeAtLineNr", "1000"},
    {"StartDelay", "0"},
    {"StrobeWaitTimes", "1"},
    {"StrobeLastLine", "1000"},
    {"StrobeAgainLine", "1000000"},
    {"ExposureTimePerSubArray_Guiding", "0.100000"},
    {"Aggressiveness_Guiding", "50.000000"},
    {"MaxMove_Guiding", "1.000000"},
    {"xpFactor_Guiding", "1.000"},
    {"xmFactor_Guiding", "-1.0000"},
    {"ypFactor_Guiding", "1.0000"},
    {"ymFactor_Guiding", "-1.0000"},
    {"SlewSpeedGuiding", "1.0000"},
    {"VerticalBinning_Guiding", "1"},
    {"ReadOutMode_Guiding", "0"},
    {"ImagingOrTrackingCCD_Guiding", "1"},
    {"PlanetaryModePixelStart_Guiding", "40"},
    {"PlanetaryModePixelLength_Guiding", "40"},
    {"ViewImages_Guiding", "0"},
    {"SaveImages_Guiding", "0"},
    {"WriteLogFiles_Guiding", "0"},
    {"Regard_Back_Lash_Guiding", "0"},
    {"HeightSubArray_Guiding", "40"},
    {"Y_Start_Pos_Guiding", "50"},
    {"GuidingOnZivorOrod", "0"},
};

// The eleven files with their own keys, set after the common ones in the
// order given.
struct DefaultFile {
    const char* name;
    std::vector<Key> keys;
};

const std::vector<DefaultFile>& DefaultFiles()
{
    const std::vector<Key> main = {{"ImagingOrTrackingCCD", "0"}, {"PlanetaryModeYesNo", "0"},
                                   {"VerticalBinning", "1"}, {"ReadOutMode", "0"},
                                   {"SelectedPageCongrolPage", "0"}};
    const std::vector<Key> focus = {{"SelectedPageCongrolPage", "5"}, {"ImagingOrTrackingCCD", "0"},
                                    {"PlanetaryModeYesNo", "1"}, {"PlanetaryModePixelStart", "40"},
                                    {"PlanetaryModePixelLength", "40"}, {"ReadOutMode", "3"},
                                    {"VerticalBinning", "3"}};
    const std::vector<Key> search = {{"SelectedPageCongrolPage", "6"}, {"ImagingOrTrackingCCD", "0"},
                                     {"ReadOutMode", "5"}, {"VerticalBinning", "6"}};
    static const std::vector<DefaultFile> files = {
        {"set\\ZivorOrodDefaultSett.ini", main},
        {"set\\StandardDefaultSett.ini",
         {{"SelectedPageCongrolPage", "1"}, {"ImagingOrTrackingCCD", "0"}, {"PlanetaryModeYesNo", "0"},
          {"ReadOutMode", "0"}}},
        {"set\\SubArrayDefaultSett.ini",
         {{"SelectedPageCongrolPage", "2"}, {"ImagingOrTrackingCCD", "1"}, {"PlanetaryModeYesNo", "0"},
          {"ReadOutMode", "0"}}},
        {"set\\SpeckleDefaultSett.ini",
         {{"SelectedPageCongrolPage", "3"}, {"ImagingOrTrackingCCD", "1"}, {"PlanetaryModeYesNo", "1"},
          {"PlanetaryModePixelStart", "110"}, {"PlanetaryModePixelLength", "20"}, {"ReadOutMode", "0"}}},
        {"set\\FastScanDefaultSett.ini",
         {{"SelectedPageCongrolPage", "4"}, {"ImagingOrTrackingCCD", "1"}, {"PlanetaryModeYesNo", "1"},
          {"PlanetaryModePixelStart", "110"}, {"PlanetaryModePixelLength", "20"}, {"ReadOutMode", "0"}}},
        {"set\\FocusDefaultSett.ini", focus},
        {"set\\MainTempSett.ini", main},
        {"set\\FocusTempSett.ini", focus},
        {"set\\SearchTempSett.ini", search},
        {"set\\SearchDefaultSett.ini", search},
        {"set\\settings.ini", main},
    };
    return files;
}

} // namespace

// ---- TInstallTarvelo -----------------------------------------------------------

TInstallTarvelo::TInstallTarvelo()
{
    std::error_code ec;
    ExeName = fs::read_symlink("/proc/self/exe", ec).string();
    ExeDir = platform::ProgramFolder();
    // The folder as it was settled (absolute), however it was chosen
    // (--home, $TARVELO_HOME, the executable's folder, the default): the
    // desktop starts the shortcut with an environment and a working folder
    // of its own, so only --home brings it back to this folder.
    if (ExeDir.size() > 1)
        HomeFolderArgument = ExeDir.substr(0, ExeDir.size() - 1);
}

bool TInstallTarvelo::IsFirstStart() const { return !Exists(ExeDir + "t1.ini"); }

int TInstallTarvelo::Install()
{
    int failed = 0;
    std::error_code ec;
    // The flat delivery of old lies beside the executable only in a
    // portable layout; there its files are moved in, as they always were.
    const bool portable = !ExeName.empty() &&
                          fs::weakly_canonical(fs::path(ExeName).parent_path(), ec) ==
                              fs::weakly_canonical(fs::path(ExeDir), ec);
    const std::string source = portable ? ExeDir : platform::IncludeTrailingSeparator(DeliveredDir);

    const std::string set = ExeDir + "set";
    if (!IsFolder(set)) {
        if (!fs::create_directories(set, ec)) {
            core::ShowMessage(" Can not create " + set);
            failed = 1;
        }
        if (!source.empty() &&
            CopyOrMoveFiles(source, set + "/", "*.ini", portable) == 0) {
            core::ShowMessage(" Can not move files from: " + source + "*.ini" + " to: " + set + "/");
            failed = 1;
        }
    }

    const std::string help = ExeDir + "help";
    const std::string pages = source + "help";
    const bool newHelp = !IsFolder(help);
    if (newHelp && !fs::create_directories(help, ec)) {
        core::ShowMessage(" Can not create " + help);
        failed = 1;
    }
    // Every start brings the delivered pages in, not only the first: a
    // program folder keeps the help of the program that runs it. A portable
    // layout's pages are the delivered ones themselves.
    const bool delivered = !portable && !DeliveredDir.empty() && IsFolder(pages);
    if (newHelp || (delivered && !fs::equivalent(pages, help, ec))) {
        std::string failedFile;
        if (!IsFolder(pages) || CopyTreeUpdate(pages, help, failedFile) == 0) {
            core::ShowMessage(" Can not copy file from: " + (failedFile.empty() ? pages + " to: " + help : failedFile));
            failed = 1;
        }
    }

    const std::string images = ExeDir + "images";
    if (!IsFolder(images)) {
        if (!fs::create_directories(images, ec))
            core::ShowMessage(" Can not create " + images);
        const std::string from = source + "images.txt";
        const std::string to = images + "/images.txt";
        bool moved = false;
        if (Exists(from)) {
            if (portable) {
                moved = std::rename(from.c_str(), to.c_str()) == 0;
            } else {
                moved = platform::CopyRegularFile(from, to, false);
            }
        }
        if (!moved)
            core::ShowMessage(" Can not move file from: " + from + " to: " + to);
    }

    const std::string marker = ExeDir + "t1.ini";
    if (!Exists(marker)) {
        // The marker goes in place only after the defaults: a first start
        // cut short before them (a crash, the end of the session) is a
        // first start again next time. Whether it can be written at all is
        // known before anything is done.
        if (::access(ExeDir.c_str(), W_OK) != 0) {
            core::ShowMessage(" Can not create file: " + marker);
        } else {
            // A note to whoever starts the program, not an error of a
            // script: it goes to the notifier whatever the quiet flag says.
            platform::CurrentNotifier().Message(
                " Tarvelo is started the first time, the Settings will be set to default ", "",
                platform::DialogKind::Information);
            const int written = WriteDefaultSettings();
            // One key a line, as every settings file of the program.
            const std::string text = "Tarvelo=1\r\nOperationSystem=" + std::to_string(WindowsNT) + "\r\n";
            if (written == 0) {
                failed = 1;
            } else if (!core::SaveBytesAtomically(marker, text)) {
                core::ShowMessage(" Can  not write to file: " + marker);
            } else {
                CreateDesktopShortcut(true);
            }
        }
    }

    InstallOk = 1 - failed;
    return InstallOk;
}

void TInstallTarvelo::DetectWindowsNT()
{
    WindowsNT = 0;
    if (Sett1)
        Sett1->OpSys = 0;
}

int TInstallTarvelo::WriteDefaultSettings()
{
    // The first file starts from every key of the settings with its
    // default, so each later file that is missing inherits a complete set.
    const std::string first = platform::ProgramFile(DefaultFiles().front().name);
    if (!Exists(first)) {
        TSetting defaults;
        defaults.SaveToFile(first);
    }
    core::StringList list;
    int ok = 1;
    for (const DefaultFile& file : DefaultFiles()) {
        const std::string path = platform::ProgramFile(file.name);
        if (Exists(path) && !list.LoadFromFile(path)) {
            // A file that is there but cannot be read is the user's: leave
            // it as it is rather than fill it with another file's lines.
            core::ShowMessage(" Can not read " + path + ", it is left as it is ");
            continue;
        }
        for (const Key& key : kCommonKeys) {
            std::string value;
            if (key.value)
                value = key.value;
            else if (std::string(key.name) == "InitialDir")
                value = ExeDir + "images";
            else
                value = GetSpecialFolderPath(CSIDL_NETHOOD);
            list.SetValue(key.name, value);
        }
        for (const Key& key : file.keys)
            list.SetValue(key.name, key.value);
        // The settings files' own save rule: the old file stays as .bak,
        // the new one replaces it in one rename.
        if (!BackupSettingsFile(path) || !list.SaveToFile(path)) {
            core::ShowMessage(" Can not write to file: " + path);
            ok = 0;
            break;
        }
    }

    const std::string timeFile = core::SettingsTimeFileName();
    core::StringList clock;
    clock.LoadFromFile(timeFile);
    clock.SetValue("FrequencyCPU", "864458582.12345");
    // The clock keeps UT; the system clock shows this machine's local time.
    clock.SetValue("MinutesAheadSystemTimer", core::FormatFixed(core::MinutesUTAheadOfLocal(), 6, 0));
    clock.SetValue("MinutesAheadUT", "0");
    clock.SetValue("IsAtUT", "1");
    clock.SetValue("DifftimeWait", "0.1");
    clock.SetValue("DLSaving", "0.1");
    clock.SetValue("AlwaysSameFrequency", "0");
    clock.SaveToFile(timeFile);
    return ok;
}

void TInstallTarvelo::CreateDesktopShortcut(bool firstStart)
{
    const auto ask = [&](const std::string& text) {
        return firstStart ? platform::CurrentNotifier().Question(text, "", platform::DialogButtons::YesNo,
                                                                 platform::DialogKind::Confirmation)
                          : core::AskYesNo(text);
    };
    const auto input = [&](const std::string& caption, const std::string& prompt, const std::string& value) {
        if (!firstStart)
            return core::InputBox(caption, prompt, value);
        const platform::InputAnswer answer = platform::CurrentNotifier().Input(caption, prompt, value);
        return answer.ok ? answer.value : value;
    };
    if (ask(" Do you want to create a shortcut on the desktop ? ") != platform::IDYES)
        return;
    const std::string name = input(" Name of the shortcut", "Fill in the name of the shortcut", kDefaultShortcutName);
    const std::string description =
        input(" Description of the shortcut", "Fill in the description of the shortcut", "Tarvelo (CCD-control program)");
    // The question stands in the box, where it is read whole; a title bar
    // cuts a text that long.
    const std::string arguments =
        input("Fill in arguments", " Command-line arguments passed to program (default = no ) ", "");
    // The folder XDG's user dirs name may not exist yet (a fresh account, a
    // desktop that never made it): it is made, as the desktop would.
    const std::string desktop = setup::DesktopFolder();
    std::error_code ec;
    if (!IsFolder(desktop) && !fs::create_directories(desktop, ec) && !IsFolder(desktop)) {
        core::ShowMessage(std::string(kShortcutFailed) + "\n The desktop folder " + desktop +
                          " does not exist and can not be created: " +
                          (ec ? ec.message() : std::string("it is not a folder")) + " ");
        return;
    }
    const std::string file = desktop + "/" + setup::ShortcutFileName(name) + ".desktop";
    const std::string entry = setup::DesktopEntryText(name, description, ExeName, arguments, HomeFolderArgument);
    // A shortcut of that name may start another program folder (a second
    // folder's first start offers the same name): it is replaced only when
    // the person says so.
    std::string existing;
    if (Exists(file) && (core::ReadWholeFile(file, existing) != platform::FileRead::Read || existing != entry)) {
        const std::string starts = setup::DesktopEntryExec(existing);
        if (ask(" The shortcut " + file + " exists" + (starts.empty() ? "" : " (it starts " + starts + ")") +
                ", replace it ? ") != platform::IDYES) {
            const std::string kept = " The shortcut " + file + " is kept as it was, no shortcut was created ";
            if (firstStart)
                platform::CurrentNotifier().Message(kept, "", platform::DialogKind::Information);
            else
                core::ShowMessage(kept);
            return;
        }
    }
    if (!core::SaveBytesAtomically(file, entry)) {
        const int error = errno;
        core::ShowMessage(std::string(kShortcutFailed) + "\n " + file + " can not be written: " +
                          std::strerror(error) + " ");
        return;
    }
    // Desktops start only entries their owner marked executable.
    ::chmod(file.c_str(), 0755);
    LinkFile = file;
}

void TInstallTarvelo::RunDriverChecker() { core::ShowMessage(kDriverCheckerMissing); }

std::string TInstallTarvelo::FindDriverChecker() const { return ""; }

std::string TInstallTarvelo::GetSpecialFolderPath(int csidl)
{
    const std::string path = setup::SpecialFolderPath(csidl);
    return path.empty() ? HomeFolder() : path;
}

int TInstallTarvelo::CopyOrMoveFiles(const std::string& source, const std::string& destination,
                                     const std::string& pattern, bool move)
{
    int ok = 1;
    std::error_code ec;
    std::vector<fs::path> files;
    for (fs::directory_iterator it(source, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec) && MatchesPattern(it->path().filename().string(), pattern))
            files.push_back(it->path());
    for (const fs::path& file : files) {
        const std::string from = file.string();
        const std::string to = platform::IncludeTrailingSeparator(destination) + file.filename().string();
        bool done = false;
        if (move)
            done = std::rename(from.c_str(), to.c_str()) == 0;
        else
            done = Exists(to) || platform::CopyRegularFile(from, to, false);
        if (!done) {
            core::ShowMessage(std::string(move ? " Can not move files from: " : " Can not Copy files from: ") +
                              from + " to: " + to);
            ok = 0;
        }
    }
    return ok;
}

// ---- free functions ------------------------------------------------------------

namespace setup {

std::optional<std::string> UserDirEntry(const std::string& text, const std::string& key, const std::string& home)
{
    std::istringstream in(text);
    std::string line;
    const std::string prefix = key + "=";
    while (std::getline(in, line)) {
        if (line.rfind(prefix, 0) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.rfind("$HOME", 0) == 0)
            value = home + value.substr(5);
        if (!value.empty() && value.front() == '/')
            return WithoutTrailingSlash(value);
    }
    return std::nullopt;
}

std::string SpecialFolderPath(int csidl)
{
    switch (csidl) {
    case CSIDL_DESKTOP:
    case CSIDL_DESKTOPDIRECTORY:
        return DesktopFolder();
    case CSIDL_PERSONAL:
        return UserDir("XDG_DOCUMENTS_DIR", "Documents");
    case CSIDL_FONTS:
        return DataHome() + "/fonts";
    case CSIDL_PROGRAMS:
    case CSIDL_STARTMENU:
        return DataHome() + "/applications";
    case CSIDL_STARTUP:
        return ConfigHome() + "/autostart";
    case CSIDL_TEMPLATES:
        return UserDir("XDG_TEMPLATES_DIR", "Templates");
    default:
        return "";
    }
}

std::string DesktopFolder() { return UserDir("XDG_DESKTOP_DIR", "Desktop"); }

std::string ShortcutFileName(const std::string& name)
{
    std::string file = name;
    for (char& c : file)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    if (file.empty() || file == "." || file == "..")
        return kDefaultShortcutName;
    return file;
}

namespace {

// A string value of a desktop entry: a backslash and the line breaks are
// written as escapes, so a value stays on its own line.
std::string EscapeValue(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: out += c;
        }
    }
    return out;
}

// One Exec argument in double quotes: the characters the quoting rule
// reserves get a backslash, '%' is doubled so it is no field code.
std::string QuoteArgument(const std::string& argument)
{
    std::string out = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            out += '\\';
        if (c == '%')
            out += '%';
        out += c;
    }
    return out + "\"";
}

// The typed arguments split as a command line is: at blanks, with double
// quotes holding blanks together.
std::vector<std::string> SplitArguments(const std::string& text)
{
    std::vector<std::string> arguments;
    std::string current;
    bool quoted = false;
    bool any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\n' || c == '\r')) {
            if (any)
                arguments.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        arguments.push_back(current);
    return arguments;
}

} // namespace

std::string DesktopEntryText(const std::string& name, const std::string& description,
                             const std::string& exe, const std::string& arguments, const std::string& home)
{
    std::vector<std::string> typed = SplitArguments(arguments);
    std::vector<const char*> argv = {exe.c_str()};
    for (const std::string& argument : typed)
        argv.push_back(argument.c_str());
    if (!home.empty() && !platform::HomeArgument(static_cast<int>(argv.size()), argv.data()))
        typed.insert(typed.begin(), {"--home", home});
    std::string exec = QuoteArgument(exe);
    for (const std::string& argument : typed)
        exec += " " + QuoteArgument(argument);
    std::string text = "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Version=1.0\n";
    text += "Name=" + EscapeValue(name.empty() ? kDefaultShortcutName : name) + "\n";
    text += "Comment=" + EscapeValue(description) + "\n";
    text += "Exec=" + EscapeValue(exec) + "\n";
    text += "Terminal=false\n";
    text += "Categories=Science;Astronomy;\n";
    return text;
}

std::string DesktopEntryExec(const std::string& text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("Exec=", 0) == 0) return line.substr(5);
        at = end + 1;
    }
    return "";
}

} // namespace setup
