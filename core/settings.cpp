#include "core/settings.h"

#include "core/caller.h"
#include "core/file_registry.h"
#include "platform/file_door.h"
#include "core/image_settings_file.h"

#include "core/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iterator>
#include <new>
#include <system_error>

#include "core/bcd.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/shared_globals.h"
#include "platform/os_text.h"
#include "platform/paths.h"

thread_local TSetting* Sett1 = nullptr;
TSetting* SettFastFocus = nullptr;
TSetting* SettFastSearch = nullptr;

namespace {

const TSettingInfoSource* InfoSource = nullptr;

// The marker of an image folder not chosen yet.
const char* const kNoImageFolder = "93721";

bool HasImageFolder(const std::string& folder)
{
    return !folder.empty() && folder != kNoImageFolder;
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

std::string ReadOutModeLines(const char* prefix, int index, const char* item)
{
    return std::string(prefix) + std::to_string(index) + item;
}

// Release numbers of the running kernel, as the run-time library's
// operating-system version.
void OperatingSystemVersion(int& major, int& minor)
{
    major = 0;
    minor = 0;
    struct utsname names;
    if (uname(&names) != 0)
        return;
    std::sscanf(names.release, "%d.%d", &major, &minor);
}

} // namespace

void SetSettingInfoSource(const TSettingInfoSource* source)
{
    InfoSource = source;
}

const TSettingInfoSource* CurrentSettingInfoSource() { return InfoSource; }

// ---- construction and copies ----------------------------------------------

TSetting::TSetting()
{
    ApplyBuiltInValues(*this);
    ApplyBuiltInValues(KeptCommon);
    try {
        List = std::make_unique<core::StringList>();
        Valid = 1234;
    } catch (const std::bad_alloc&) {
        core::ShowMessage("Error allocating memory in  TSetting::TSetting() ");
        Valid = 0;
    }
    SetFileNames();
    if (LoadSettings() == 0)
        SetDefaultList();
}

TSetting::TSetting(const TSetting& source)
    : TSettingValues(), TSettingWorkingValues()
{
    ApplyBuiltInValues(*this);
    ApplyBuiltInValues(KeptCommon);
    SetFileNames();
    bool sourceValid = source.Valid == 1234 && source.List;
    if (!sourceValid)
        core::ShowMessage("error  TSetting(const TSetting& Settings1), Settings1 not valid ");
    try {
        List = std::make_unique<core::StringList>();
        Valid = 1234;
    } catch (const std::bad_alloc&) {
        core::ShowMessage(" Error allocating Memory in TSetting::TSetting(TSetting& TSetting) / "
                          "copy constructor ");
        Valid = 0;
        return;
    }
    if (sourceValid) {
        *List = *source.List;
        CopyMembers(source);
    }
}

TSetting& TSetting::operator=(const TSetting& source)
{
    if (&source == this) {
        if (!core::Quiet())
            core::ShowMessage(" Self Assignment in TSetting& TSetting::operator=(TSetting& "
                              "Settings1)\n can be ignored    // ?");
        return *this;
    }
    if (source.Valid != 1234 || !source.List) {
        // An invalid source leaves this object as it was, still usable.
        core::ShowMessage("error  TSetting& TSetting::operator=(const TSetting& Settings1), "
                          "Settings1 not valid ");
        return *this;
    }
    std::unique_ptr<core::StringList> lines;
    try {
        lines = std::make_unique<core::StringList>(*source.List);
    } catch (const std::bad_alloc&) {
        core::ShowMessage(" Error allocating Memory in TSetting& TSetting::operator=(TSetting& TS)");
        return *this;
    }
    List = std::move(lines);
    Valid = 1234;
    CopyMembers(source);
    return *this;
}

TSetting::~TSetting()
{
    if (Valid != 1234)
        core::ShowMessage("error TSettings not valid, calling ~TSetting() ");
    Valid = 0;
}

int TSetting::IsValid() const
{
    if (Valid == 1234 && List)
        return 1;
    core::ShowMessage(" No valid object in TSetting ");
    return 0;
}

void TSetting::CopyMembers(const TSetting& source)
{
    static_cast<TSettingValues&>(*this) = source;
    static_cast<TSettingWorkingValues&>(*this) = source;
    if (VerticalBinning == 0)
        VerticalBinning = 1;
    if (VerticalBinning_Guiding == 0)
        VerticalBinning_Guiding = 1;
    SettingsFileName = source.SettingsFileName;
    ZivorOrodDefaultFile = source.ZivorOrodDefaultFile;
    PartialTDIDefaultFile = source.PartialTDIDefaultFile;
    StandardDefaultFile = source.StandardDefaultFile;
    SubArrayDefaultFile = source.SubArrayDefaultFile;
    SpeckleDefaultFile = source.SpeckleDefaultFile;
    FastScanDefaultFile = source.FastScanDefaultFile;
    FocusDefaultFile = source.FocusDefaultFile;
    SearchDefaultFile = source.SearchDefaultFile;
    MainTempFile = source.MainTempFile;
    FocusTempFile = source.FocusTempFile;
    SearchTempFile = source.SearchTempFile;
}

void TSetting::SetFileNames()
{
    SettingsFileName = "set\\settings.ini";
    ZivorOrodDefaultFile = "set\\ZivorOrodDefaultSett.ini";
    PartialTDIDefaultFile = "set\\PartialTDIDefaultSett.ini";
    StandardDefaultFile = "set\\StandardDefaultSett.ini";
    SubArrayDefaultFile = "set\\SubArrayDefaultSett.ini";
    SpeckleDefaultFile = "set\\SpeckleDefaultSett.ini";
    FastScanDefaultFile = "set\\FastScanDefaultSett.ini";
    FocusDefaultFile = "set\\FocusDefaultSett.ini";
    SearchDefaultFile = "set\\SearchDefaultSett.ini";
    MainTempFile = "set\\MainTempSett.ini";
    FocusTempFile = "set\\FocusTempSett.ini";
    SearchTempFile = "set\\SearchTempSett.ini";
}

// ---- list and members -----------------------------------------------------

void TSetting::SetLine(const std::string& key, const std::string& value)
{
    int index = List->IndexOfName(key);
    if (value.empty()) {
        if (index >= 0)
            List->Delete(index);
    } else if (index >= 0) {
        (*List)[index] = key + "=" + value;
    } else {
        List->Add(key + "=" + value);
    }
}

int TSetting::GetFromList()
{
    if (!IsValid())
        return 0;
    // Parse into a copy so that a bad value never leaves half the members
    // new and half old.
    TSettingValues parsed = *this;
    BadValues = 0;
    BadKeys.reset();
    for (int i = 0; i < kSettingKeyCount; ++i) {
        const TSettingKey& key = SettingKeys[i];
        std::string text = (key.flags & kNeverRead) ? std::string() : List->Values(key.key);
        const TSettingRead read = ReadSettingValue(key, text, parsed);
        if (read == TSettingRead::Taken)
            continue;
        ++BadValues;
        BadKeys.set(i);
        const std::string now = FormatSettingValue(key, parsed);
        if (read == TSettingRead::TooLong)
            core::AddInterpreterError(" Error in settings: " + std::string(key.key) + " is longer than " +
                                      std::to_string(kSettingTextMax) + " characters, " + key.key + " is " +
                                      (now.empty() ? "empty" : now) + " ");
        else
            core::AddInterpreterError(" Error in settings: " + std::string(key.key) + "=" + text +
                                      (read == TSettingRead::NotANumber
                                           ? " is not a number, "
                                           : " is out of range (" + SettingRangeText(key) + "), ") +
                                      key.key + " is " + now + " ");
    }
    static_cast<TSettingValues&>(*this) = parsed;
    return 1;
}

int TSetting::PutToList()
{
    if (!IsValid())
        return 0;
    for (int index : SettingWriteOrder()) {
        const TSettingKey& key = SettingKeys[index];
        SetLine(key.key, FormatSettingValue(key, *this));
    }
    PutCameraInfoToList();
    PutDriverInfoToList();
    PutVersionToList();
    PutTimeZoneToList();
    SetLine("StampOrigin", StampOrigin);
    SetLine("TimeSource", TimeSource);
    return 1;
}

int TSetting::SetDefaultList()
{
    if (!IsValid())
        return 0;
    List->Clear();
    for (const TSettingKey& key : SettingKeys)
        List->Add(std::string(key.key) + "=" + key.defaultText);
    return 1;
}

void TSetting::DeleteObsoleteKeys()
{
    if (!IsValid())
        return;
    int index = List->IndexOfName("DifftimeWait");
    if (index >= 0)
        List->Delete(index);
}

const core::StringList& TSetting::KeyList() const
{
    static const core::StringList empty;
    return List ? *List : empty;
}

int TSetting::SetKeyText(const std::string& key, const std::string& value)
{
    if (!IsValid())
        return 0;
    PutToList();
    SetLine(key, value);
    GetFromList();
    return BadValues == 0 ? 1 : 0;
}

bool TSetting::KeyTakes(const std::string& key, const std::string& value) const
{
    const TSettingKey* row = FindSettingKeyAnyCase(key);
    if (!row)
        return true;
    TSettingValues trial = *this;
    return ReadSettingValue(*row, value, trial) == TSettingRead::Taken;
}

std::string TSetting::GetKeyText(const std::string& key)
{
    if (!IsValid())
        return "";
    PutToList();
    return List->Values(key);
}

// ---- information lines ----------------------------------------------------

void TSetting::PutCameraInfoToList()
{
    if (!IsValid() || !InfoSource)
        return;
    const TSettingCameraInfo info = InfoSource->CameraInfo();
    auto number = [](std::int64_t v) { return core::FormatInt(v); };
    SetLine("cameraType", number(info.cameraType));
    SetLine("firmwareVersion", number(info.firmwareVersion));
    SetLine("CameraName", info.cameraName);
    SetLine("badColumns", number(info.badColumns));
    for (int i = 0; i < 4; ++i)
        SetLine("badColumns_" + std::to_string(i), number(info.columns[i]));
    SetLine("imagingABG", number(info.imagingABG));
    SetLine("serialNumber", info.serialNumber);

    auto modeLines = [&](const char* countKey, const char* numberKey, const char* prefix,
                         const std::vector<TSettingReadoutMode>& modes) {
        SetLine(countKey, number(static_cast<std::int64_t>(modes.size())));
        for (int i = 0; i < static_cast<int>(modes.size()); ++i) {
            const TSettingReadoutMode& m = modes[i];
            SetLine(numberKey + std::to_string(i), number(m.mode));
            SetLine(ReadOutModeLines(prefix, i, "_gain_"),
                    core::FormatGeneral(core::BcdToDouble(m.gain), 2));
            SetLine(ReadOutModeLines(prefix, i, "_width_"), number(m.width));
            SetLine(ReadOutModeLines(prefix, i, "_height_"), number(m.height));
            SetLine(ReadOutModeLines(prefix, i, "_pixelWidth_"),
                    core::FormatGeneral(core::BcdToDouble(m.pixelWidth), 10));
            SetLine(ReadOutModeLines(prefix, i, "_pixelHeight_"),
                    core::FormatGeneral(core::BcdToDouble(m.pixelHeight), 10));
        }
    };
    modeLines("readoutModesImgCCD", "ReadOutModeImgCCD_Nr_", "ReadOutModeNr_ImgCCD_",
              info.imagingModes);
    // Only the ST-7, ST-8, ST-9 and ST-10 get their tracking CCD described.
    int type = info.cameraType;
    if (type == 4 || type == 5 || type == 10 || type == 12)
        modeLines("readoutModesTraCCD", "ReadOutModeTraCCD_Nr_", "ReadOutModeNr_TraCCD_",
                  info.trackingModes);
    // The cameras with a filter vane or wheel of their own.
    if (type == 6 || type == 8) {
        SetLine("adSize", number(info.adSize));
        SetLine("filterType", number(info.filterType));
    }
    SetLine("EstablishLinkResults_cameraType", number(info.establishLinkCameraType));

    // The camera members follow the camera; their lines above carry the
    // values from before, the next PutToList writes the new ones.
    NumberOfReadOutModesImg = static_cast<std::uint16_t>(info.imagingModes.size());
    DualCCD = info.hasTrackingCCD;
    FrameTransfer = (info.imagingCapabilities & 1) != 0;
    Interline = (info.imagingCapabilities & 2) != 0;
    ColorCCD = info.cameraName.find("Color") != std::string::npos;
    FrameTransferTr = (info.trackingCapabilities & 1) != 0;
    DumpExtra = info.imagingDumpExtra;
    DumpExtraTr = info.trackingDumpExtra;
    NumberOfReadOutModesTra = static_cast<std::uint16_t>(info.trackingModes.size());
}

void TSetting::PutDriverInfoToList()
{
    if (!IsValid() || !InfoSource)
        return;
    const TSettingDriverInfo info = InfoSource->DriverInfo();
    SetLine("DriverInfo_version", core::FormatGeneral(core::BcdToDouble(info.version)));
    SetLine("DriverInfo_name", info.name);
    SetLine("DriverInfo_maxRequest", core::FormatInt(info.maxRequest));
}

void TSetting::PutVersionToList()
{
    if (!IsValid())
        return;
    SetLine("OperatingSystem", GetOperatingSystemText());
    SetLine("TarveloVersion", "_2.33");
}

void TSetting::PutTimeZoneToList()
{
    if (!IsValid())
        return;
    tzset();
    int major = 0;
    int minor = 0;
    OperatingSystemVersion(major, minor);
    // The floating-point unit is always the built-in one (a 387 or later).
    SetLine("_8087", "3");
    SetLine("_daylight", daylight ? "1" : "0");
    SetLine("_timezone", core::FormatInt(timezone));
    SetLine("_timezonename", tzname[0] ? tzname[0] : "");
    SetLine("_timezonenameST", tzname[1] ? tzname[1] : "");
    SetLine("_osmajor", core::FormatInt(major));
    SetLine("_osminor", core::FormatInt(minor));
}

// ---- loading ---------------------------------------------------------------

namespace {

// No settings file comes near this size (a full one is about 8 KB).
constexpr std::uintmax_t kMaxSettingsFileBytes = 16u << 20;

// A settings file is 8-bit text: any control byte but tab, CR and LF (above
// all NUL, which a crash can leave in place of a file's blocks) marks data of
// another kind.
bool HoldsBinaryData(const std::string& bytes)
{
    for (unsigned char c : bytes)
        if (c < 0x20 && c != '\t' && c != '\r' && c != '\n')
            return true;
    return false;
}

bool HoldsAKnownKey(const core::StringList& lines)
{
    for (const TSettingKey& key : SettingKeys)
        if (lines.IndexOfName(key.key) >= 0)
            return true;
    return false;
}

std::string DateStamp()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool SameBytes(const std::filesystem::path& file, const std::string& bytes)
{
    std::error_code ec;
    if (std::filesystem::file_size(file, ec) != bytes.size() || ec)
        return false;
    std::string held;
    return core::ReadWholeFile(file.string(), held) == core::FileRead::Read && held == bytes;
}

// Keeps the bytes of a damaged file beside it as "<name>.damaged-<date>",
// before a save can replace it. A copy with the same bytes already standing
// there is used again, so several loads of one damaged file (the three
// settings objects, or start after start) keep one copy. The copy's path, or
// "" when none could be made.
std::string CopyAside(const std::string& path, const std::string* bytes)
{
    namespace fs = std::filesystem;
    const std::string folder = platform::ExtractFilePath(path);
    const std::string prefix = platform::ExtractFileName(path) + ".damaged-";
    std::error_code ec;
    if (bytes) {
        for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
             it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.rfind(prefix, 0) == 0 && it->is_regular_file(ec) && SameBytes(it->path(), *bytes))
                return it->path().string();
        }
    }
    const std::string base = folder + prefix + DateStamp();
    std::string target = base;
    for (int n = 2; fs::exists(target, ec) && n < 100; ++n)
        target = base + "-" + std::to_string(n);
    if (fs::exists(target, ec))
        return "";
    if (bytes) {
        core::TemporaryFile copy(target, *bytes);
        return copy.Written() && copy.PutInPlace() ? target : "";
    }
    // A file too large to hold in memory is copied as it streams.
    core::TemporaryFile copy(target, [&path](int fd) { return platform::CopyRegularFileInto(path, fd); });
    return copy.Written() && copy.PutInPlace() ? target : "";
}

// The lines of a settings file's `bytes` a load takes, into `lines`: those
// no save of the program writes are left out, as in every settings-like
// file (a last line cut off, a key again, a line too long), and `damage`
// says what they were ("" when none); `cut` tells whether the last line was
// cut off. Every line of the file is returned.
std::vector<std::string> SettingsFileLines(const std::string& bytes, core::StringList& lines, std::string& damage,
                                           bool& cut)
{
    std::vector<bool> damagedLines;
    std::vector<std::string> all = core::SplitDamagedLines(bytes, true, damagedLines, damage, true);
    cut = !bytes.empty() && bytes.back() != '\n' && bytes.back() != '\r';
    lines.Clear();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (!damagedLines[i])
            lines.Add(all[i]);
    return all;
}

// True when `path` is a regular file a load would find damaged (too large,
// empty, binary, without a settings key, or with a line no save writes:
// cut off, a key again, a line too long); `bytes` then
// holds what it read (nothing for a file too large).
bool DamagedSettingsFile(const std::string& path, std::string& bytes, bool& tooLarge)
{
    namespace fs = std::filesystem;
    bytes.clear();
    tooLarge = false;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec))
        return false;
    if (const std::uintmax_t size = fs::file_size(path, ec); !ec && size > kMaxSettingsFileBytes) {
        tooLarge = true;
        return true;
    }
    if (core::ReadWholeFile(path, bytes) != core::FileRead::Read)
        return false;  // what cannot be read cannot be judged: the backup rule stands
    if (bytes.empty() || HoldsBinaryData(bytes))
        return true;
    core::StringList lines;
    std::string damage;
    bool cut = false;
    SettingsFileLines(bytes, lines, damage, cut);
    if (!damage.empty() || !HoldsAKnownKey(lines))
        return true;
    // A value its key refuses makes the file damaged too: it must not
    // become the backup, where a later load would take it from.
    TSettingValues scratch;
    ApplyBuiltInValues(scratch);
    for (const TSettingKey& key : SettingKeys) {
        const int i = lines.IndexOfName(key.key);
        if (i >= 0 && ReadSettingValue(key, lines.ValueFromIndex(i), scratch) != TSettingRead::Taken)
            return true;
    }
    return false;
}

std::string JoinKeys(const std::vector<std::string>& keys)
{
    constexpr std::size_t kNamed = 40;
    std::string text;
    for (std::size_t i = 0; i < keys.size() && i < kNamed; ++i)
        text += (i ? ", " : "") + keys[i];
    if (keys.size() > kNamed)
        text += " and " + std::to_string(keys.size() - kNamed) + " more";
    return text;
}

} // namespace

int TSetting::ReadFile(const std::string& path, LoadKind kind, core::StringList& lines, bool& truncated)
{
    namespace fs = std::filesystem;
    truncated = false;
    if (platform::IsNullDevice(path))
        return 0;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (!fs::exists(status))
        return 0;

    const bool keepAside = kind != LoadKind::User;
    auto damaged = [&](const std::string& damage, const std::string* bytes, bool copy) {
        TSettingLoadProblem problem;
        problem.path = path;
        problem.damage = damage + "; none of its values was used";
        if (copy && keepAside)
            problem.copiedTo = CopyAside(path, bytes);
        AddProblem(std::move(problem));
        return -1;
    };
    if (fs::is_directory(status))
        return damaged("is a directory, not a settings file", nullptr, false);
    if (!fs::is_regular_file(status))
        return damaged("is not a regular file", nullptr, false);
    if (const std::uintmax_t size = fs::file_size(path, ec); !ec && size > kMaxSettingsFileBytes)
        return damaged("is too large for a settings file", nullptr, true);

    std::string bytes;
    {
        std::string reason;
        const core::FileRead read = core::ReadWholeFile(path, bytes, &reason);
        if (read == core::FileRead::Missing)
            return 0;
        if (read == core::FileRead::Refused && errno == EFBIG)
            return damaged("is too large for a settings file", nullptr, true);
        if (read == core::FileRead::Refused && errno != EACCES && errno != EIO && errno != EPERM)
            return damaged(reason, nullptr, false);
        if (read != core::FileRead::Read) {
            const int error = errno;
            if (kind == LoadKind::Main) {
                if (!core::Quiet())
                    core::ShowMessage("Errror loading String List in SettU");
            } else {
                core::ShowMessage("Cannot open file \"" + path + "\". " + ErrorText(error));
            }
            return damaged("cannot be read: " + ErrorText(error), nullptr, false);
        }
    }
    if (bytes.size() > kMaxSettingsFileBytes)
        return damaged("is too large for a settings file", nullptr, true);
    if (bytes.empty())
        return damaged("is empty", &bytes, false);
    if (HoldsBinaryData(bytes))
        return damaged("holds binary data, not settings", &bytes, true);
    std::string damage;
    std::vector<std::string> all = SettingsFileLines(bytes, lines, damage, truncated);
    if (!HoldsAKnownKey(core::StringList(std::move(all))))
        return damaged("holds no settings", &bytes, true);
    LastReadBytes = std::move(bytes);
    LastReadDamage = std::move(damage);
    return 1;
}

void TSetting::RecordLoad(const std::string& path, LoadKind kind, bool truncated)
{
    std::bitset<kSettingKeyCount> lost = BadKeys;
    if (truncated) {
        // A file the program wrote holds its keys in the writing order, with
        // only empty texts left out; the keys after the last one present were
        // lost with the cut.
        int last = -1;
        const auto& order = SettingWriteOrder();
        for (int i = 0; i < kSettingKeyCount; ++i)
            if (List->IndexOfName(SettingKeys[order[i]].key) >= 0)
                last = i;
        for (int i = last + 1; i < kSettingKeyCount; ++i)
            if (!(SettingKeys[order[i]].flags & kNeverRead))
                lost.set(order[i]);
    }
    StandIns = lost;
    if (lost.none() && LastReadDamage.empty()) {
        LastReadBytes.clear();
        return;
    }
    TSettingLoadProblem problem;
    problem.path = path;
    problem.damage = std::move(LastReadDamage);
    LastReadDamage.clear();
    for (int i = 0; i < kSettingKeyCount; ++i) {
        if (!lost.test(i))
            continue;
        const TSettingKey& key = SettingKeys[i];
        const std::string text = List->Values(key.key);
        // A refused value is named with the key: what the file held, and
        // what the key takes.
        if (BadKeys.test(i) && !text.empty())
            problem.keys.push_back(core::RefusalText(
                key.key, text,
                std::holds_alternative<std::string TSettingValues::*>(key.member) ? "is no valid " + std::string(key.key)
                                                                                  : "is not " + SettingRangeText(key)));
        else
            problem.keys.push_back(key.key);
    }
    if (kind != LoadKind::User)
        problem.copiedTo = CopyAside(path, &LastReadBytes);
    LastReadBytes.clear();
    AddProblem(std::move(problem));
}

void TSetting::AddProblem(TSettingLoadProblem problem)
{
    // Loads nobody reports (a script loading file after file) must not
    // pile up: the newest are the ones worth naming.
    constexpr std::size_t kKept = 32;
    if (Problems.size() >= kKept)
        Problems.erase(Problems.begin());
    Problems.push_back(std::move(problem));
}

int TSetting::LoadPath(const std::string& path, LoadKind kind)
{
    core::StringList lines;
    bool truncated = false;
    const int read = ReadFile(path, kind, lines, truncated);
    if (read <= 0) {
        // Nothing of a damaged main file was taken: every member of the
        // object stands in for a lost value.
        if (read < 0 && kind == LoadKind::Main)
            StandIns.set();
        return 0;
    }
    *List = std::move(lines);
    DeleteObsoleteKeys();
    LastLoadedFile = path;
    GetFromList();
    RecordLoad(path, kind, truncated);
    return 1;
}

int TSetting::LoadSettings()
{
    if (!IsValid())
        return 0;
    return LoadPath(platform::ProgramFile(SettingsFileName), LoadKind::Main);
}

int TSetting::LoadFromFile(const std::string& path)
{
    if (!IsValid())
        return 0;
    return LoadPath(platform::UserPath(path), LoadKind::User);
}

int TSetting::LoadFromExeDirFile(const std::string& name)
{
    if (!IsValid())
        return 0;
    const bool keepCommon = UseCommon != 0;
    if (keepCommon)
        KeepCommonSettings();
    // What stands in for a value a damaged file lost is not kept: the
    // working file has the real one. The stand-ins serve this one load; the
    // next load judges by what this file gave.
    const std::bitset<kSettingKeyCount> standIns = StandIns;
    StandIns.reset();
    auto standsIn = [&](const char* key) {
        return standIns.test(static_cast<std::size_t>(FindSettingKey(key) - SettingKeys.data()));
    };
    const std::int32_t keptUseCommon = UseCommon;
    const std::int8_t keptOpSys = OpSys;

    const std::string path = platform::ProgramFile(name);
    core::StringList lines;
    bool truncated = false;
    if (ReadFile(path, LoadKind::ExeDir, lines, truncated) <= 0)
        return 0;
    *List = std::move(lines);

    // A file that has no image folder yet does not take away the one this
    // object already has.
    if (HasImageFolder(InitialDir) && !HasImageFolder(List->Values("InitialDir")))
        SetLine("InitialDir", InitialDir);

    DeleteObsoleteKeys();
    GetFromList();
    if (keepCommon) {
        for (int i = 0; i < kSettingKeyCount; ++i)
            if ((SettingKeys[i].flags & kCommon) && !standIns.test(i))
                CopySettingMember(SettingKeys[i], KeptCommon, *this);
    }
    if (!standsIn("UseCommon"))
        UseCommon = keptUseCommon;
    if (!standsIn("OpSys"))
        OpSys = keptOpSys;
    LastLoadedFile = path;
    RecordLoad(path, LoadKind::ExeDir, truncated);
    if (!HasImageFolder(InitialDir))
        InitialDir = platform::ProgramFolder() + "images";
    return 1;
}

void TSetting::KeepCommonSettings()
{
    for (const TSettingKey& key : SettingKeys)
        if (key.flags & kCommon)
            CopySettingMember(key, *this, KeptCommon);
    KeptCommon.UseCommon = UseCommon;
}

void TSetting::RestoreCommonSettings()
{
    for (const TSettingKey& key : SettingKeys)
        if (key.flags & kCommon)
            CopySettingMember(key, KeptCommon, *this);
    UseCommon = KeptCommon.UseCommon;
}

// ---- saving ----------------------------------------------------------------

int TSetting::SavePath(const std::string& path, bool createFolder)
{
    if (!IsValid())
        return 0;
    PutToList();
    // The null device takes anything: nothing to write, nothing to back up.
    if (platform::IsNullDevice(path) || path == "/dev/null")
        return 1;
    if (createFolder) {
        // The folder that could not be made is the cause, not the file
        // that then has no folder to go in.
        const std::string folder = platform::ExtractFilePath(path);
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) {
            core::ShowMessage("Cannot create file \"" + path + "\". " + ErrorText(ec.value()) + ": folder \"" +
                              folder + "\"");
            return 0;
        }
    }
    // Something that is no file (a FIFO, a device) stands where the file
    // belongs: it was put there on purpose and is not replaced.
    {
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
            core::ShowMessage("Cannot create file \"" + path + "\". " + ErrorText(S_ISDIR(st.st_mode) ? EISDIR : EINVAL));
            return 0;
        }
    }
    // The old file stays untouched until the new one is completely on disk.
    core::TemporaryFile temp(path, List->Text());
    if (!temp.Written()) {
        core::ShowMessage("Cannot create file \"" + path + "\". " + ErrorText(errno));
        return 0;
    }
    // The backup holds the last sound file. A damaged file in the way must
    // not take its place: its bytes are kept aside (once, as its load did;
    // an empty file has none) instead.
    std::string held;
    bool tooLarge = false;
    if (!DamagedSettingsFile(path, held, tooLarge))
        BackupSettingsFile(path);
    else if (tooLarge || !held.empty())
        CopyAside(path, tooLarge ? nullptr : &held);
    if (!temp.PutInPlace()) {
        core::ShowMessage("Cannot create file \"" + path + "\". " + ErrorText(errno));
        return 0;
    }
    return 1;
}

int TSetting::SaveSettings()
{
    return SavePath(platform::ProgramFile(SettingsFileName), true);
}

int TSetting::SaveToExeDirFile(const std::string& name)
{
    return SavePath(platform::ProgramFile(name), true);
}

std::string TSetting::FileText()
{
    if (!IsValid() || PutToList() == 0) return "";
    return List->Text();
}

int TSetting::SaveToFile(const std::string& path)
{
    return SavePath(platform::UserPath(path), false);
}

int TSetting::SaveImageIniFile(const std::string& imageFileName)
{
    return SaveToFile(platform::ChangeFileExt(platform::UserPath(imageFileName), kImageIniExtension));
}

// ---- free functions --------------------------------------------------------

bool BackupSettingsFile(const std::string& path)
{
    if (platform::IsNullDevice(path) || path == "/dev/null")
        return true;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    if (std::filesystem::is_directory(path, ec))
        return false;
    std::string extension = platform::ExtractFileExt(path);
    std::string name = platform::ExtractFileName(path);
    std::string base = name.substr(0, name.size() - extension.size());
    std::string backup = platform::ExtractFilePath(path) + base + ".bak" + extension;
    // The file itself stays in place: the caller replaces it by a rename, so
    // a valid file stands under its name at every instant. The backup is a
    // copy, itself put in place by a rename.
    // Copied under a save's locked temporary name: a copy cut off by a kill
    // is cleared by the next start.
    core::TemporaryFile copy(backup, [&path](int fd) { return platform::CopyRegularFileInto(path, fd); });
    return copy.Written() && copy.PutInPlace();
}

namespace {

std::string LoadProblemsText(const std::vector<TSettingLoadProblem>& files)
{
    std::string text = " Damaged settings files, default values are used: ";
    for (const TSettingLoadProblem& file : files) {
        std::vector<std::string> parts;
        if (!file.damage.empty())
            parts.push_back(file.damage);
        if (!file.keys.empty())
            parts.push_back("default values for " + JoinKeys(file.keys));
        if (!file.copiedTo.empty())
            parts.push_back("the file was kept as " + file.copiedTo);
        text += "\n " + file.path + ":";
        for (std::size_t i = 0; i < parts.size(); ++i)
            text += (i ? "; " : " ") + parts[i];
        text += " ";
    }
    return text;
}

} // namespace

int ReadSettingsLikeFile(const std::string& path, TSettingsLikeFile& file)
{
    namespace fs = std::filesystem;
    file = TSettingsLikeFile{};
    file.problem.path = path;
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (platform::IsNullDevice(path) || !fs::exists(status))
        return 0;
    auto unusable = [&](const std::string& damage, bool copy) {
        file.problem.damage = damage + "; none of its values was used";
        if (copy)
            file.problem.copiedTo = CopyAside(path, nullptr);
        return -1;
    };
    if (fs::is_directory(status))
        return unusable("is a directory, not a settings file", false);
    if (!fs::is_regular_file(status))
        return unusable("is not a regular file", false);
    if (const std::uintmax_t size = fs::file_size(path, ec); !ec && size > kMaxSettingsFileBytes)
        return unusable("is too large for a settings file", true);
    std::string bytes;
    errno = 0;
    if (!core::LoadBytes(path, bytes))
        return unusable("cannot be read: " + ErrorText(errno ? errno : EIO), false);
    if (bytes.size() > kMaxSettingsFileBytes)
        return unusable("is too large for a settings file", true);

    std::string damage;
    // A file of keys holds each key once, as settings.ini does: a key again
    // is named, the first one taken.
    const core::RegisteredFile* registered = core::FindRegisteredFile(path);
    const bool keyed = registered != nullptr && registered->format != core::FileFormat::Lines &&
                       registered->format != core::FileFormat::Binary;
    const std::vector<std::string> lines = core::SplitDamagedLines(bytes, true, file.damaged, damage, keyed);
    for (const std::string& line : lines)
        file.lines.Add(line);
    if (damage.empty())
        return 1;
    file.problem.damage = damage;
    file.problem.copiedTo = CopyAside(path, &bytes);
    return 1;
}

core::StringList TSettingsLikeFile::SoundLines()
{
    core::StringList sound;
    for (int i = 0; i < lines.Count(); ++i) {
        if (!LineDamaged(i))
            sound.Add(lines[i]);
        else
            problem.keys.push_back("line " + std::to_string(i + 1));
    }
    return sound;
}

std::string KeepDamagedSettingsFile(const std::string& path)
{
    std::string bytes;
    if (!core::LoadBytes(path, bytes))
        return "";
    return CopyAside(path, &bytes);
}

void ReportSettingsLikeFile(const TSettingLoadProblem& problem)
{
    if (problem.damage.empty() && problem.keys.empty())
        return;
    core::ShowMessage(LoadProblemsText({problem}));
}

int ReportSettingsLoadProblems(std::initializer_list<TSetting*> settings)
{
    // One entry per file, whichever objects loaded it.
    std::vector<TSettingLoadProblem> files;
    for (TSetting* object : settings) {
        if (!object)
            continue;
        for (const TSettingLoadProblem& problem : object->LoadProblems()) {
            auto same = std::find_if(files.begin(), files.end(),
                                     [&](const TSettingLoadProblem& p) { return p.path == problem.path; });
            if (same == files.end()) {
                files.push_back(problem);
                continue;
            }
            for (const std::string& key : problem.keys)
                if (std::find(same->keys.begin(), same->keys.end(), key) == same->keys.end())
                    same->keys.push_back(key);
            if (same->damage.empty())
                same->damage = problem.damage;
            if (same->copiedTo.empty())
                same->copiedTo = problem.copiedTo;
        }
        object->ClearLoadProblems();
    }
    if (files.empty())
        return 0;
    core::ShowMessage(LoadProblemsText(files));
    return static_cast<int>(files.size());
}

std::string FullImageFolder(const std::string& folder)
{
    if (!HasImageFolder(folder))
        return platform::ProgramFolder() + "images";
    const std::string path = platform::UserPath(folder);
    if (path.front() == '/')
        return path;
    return platform::ProgramFolder() + path;
}

std::string ShownImageFolder(const TSetting& settings)
{
    if (HasImageFolder(settings.InitialDir))
        return FullImageFolder(settings.InitialDir);
    return platform::ProgramFolder() + (settings.CreateNewDir != 0 ? "images/<date> (default)" : "images (default)");
}

std::string GetOperatingSystemText()
{
    return platform::OperatingSystemText();
}
