#include "core/settings.h"

#include <fcntl.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <system_error>

#include "core/bcd.h"
#include "core/messages.h"
#include "core/number_format.h"
#include "core/shared_globals.h"
#include "platform/os_text.h"
#include "platform/paths.h"

TSetting* Sett1 = nullptr;
TSetting* SettFastFocus = nullptr;
TSetting* SettFastSearch = nullptr;

namespace {

const TSettingInfoSource* InfoSource = nullptr;

// The marker of an image folder not chosen yet.
const char* const kNoImageFolder = "93721";

bool IsRegularFile(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

bool HasImageFolder(const std::string& folder)
{
    return !folder.empty() && folder != kNoImageFolder;
}

std::string ErrorText(int error)
{
    return std::strerror(error);
}

// Writes `bytes` to a new file beside `path` and flushes it to disk. The
// name of the written file, or "" (with errno set) when it failed; a failed
// file is removed.
std::string WriteTemporaryFile(const std::string& path, const std::string& bytes)
{
    static std::atomic<unsigned> counter{0};
    std::string folder = platform::ExtractFilePath(path);
    std::string name = platform::ExtractFileName(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string temp = folder + "." + name + ".tmp" + std::to_string(getpid()) + "_" +
                           std::to_string(counter++);
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return "";
        }
        size_t done = 0;
        bool ok = true;
        while (done < bytes.size()) {
            ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                ok = false;
                break;
            }
            done += static_cast<size_t>(n);
        }
        if (ok && ::fsync(fd) != 0)
            ok = false;
        int saved = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            saved = errno;
        }
        if (!ok) {
            ::unlink(temp.c_str());
            errno = saved;
            return "";
        }
        return temp;
    }
    errno = EEXIST;
    return "";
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
        if (!core::InterpreterActive)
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
    for (const TSettingKey& key : SettingKeys) {
        std::string text = (key.flags & kNeverRead) ? std::string() : List->Values(key.key);
        if (!ReadSettingValue(key, text, parsed)) {
            ++BadValues;
            core::AddInterpreterError(" Error in settings: " + std::string(key.key) + "=" + text +
                                      " is not a number, " + key.key + " is " +
                                      FormatSettingValue(key, parsed) + " ");
        }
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

int TSetting::LoadPath(const std::string& path, bool quietReadError)
{
    if (platform::IsNullDevice(path) || !IsRegularFile(path))
        return 0;
    core::StringList lines;
    if (!lines.LoadFromFile(path)) {
        if (quietReadError) {
            if (!core::InterpreterActive)
                core::ShowMessage("Errror loading String List in SettU");
        } else {
            core::ShowMessage("Cannot open file \"" + path + "\". " + ErrorText(errno));
        }
        return 0;
    }
    *List = std::move(lines);
    DeleteObsoleteKeys();
    LastLoadedFile = path;
    GetFromList();
    return 1;
}

int TSetting::LoadSettings()
{
    if (!IsValid())
        return 0;
    return LoadPath(platform::ProgramFile(SettingsFileName), true);
}

int TSetting::LoadFromFile(const std::string& path)
{
    if (!IsValid())
        return 0;
    return LoadPath(platform::UserPath(path), false);
}

int TSetting::LoadFromExeDirFile(const std::string& name)
{
    if (!IsValid())
        return 0;
    const bool keepCommon = UseCommon != 0;
    if (keepCommon)
        KeepCommonSettings();
    const std::int32_t keptUseCommon = UseCommon;
    const std::int8_t keptOpSys = OpSys;

    const std::string path = platform::ProgramFile(name);
    if (!IsRegularFile(path))
        return 0;
    core::StringList lines;
    if (!lines.LoadFromFile(path)) {
        core::ShowMessage("Cannot open file \"" + path + "\". " + ErrorText(errno));
        return 0;
    }
    *List = std::move(lines);

    // A file that has no image folder yet does not take away the one this
    // object already has.
    if (HasImageFolder(InitialDir) && !HasImageFolder(List->Values("InitialDir")))
        SetLine("InitialDir", InitialDir);

    DeleteObsoleteKeys();
    GetFromList();
    if (keepCommon)
        RestoreCommonSettings();
    UseCommon = keptUseCommon;
    OpSys = keptOpSys;
    LastLoadedFile = path;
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
    // The old file stays untouched until the new one is completely on disk.
    std::string temp = WriteTemporaryFile(path, List->Text());
    if (temp.empty()) {
        core::ShowMessage("Cannot create file \"" + path + "\". " + ErrorText(errno));
        return 0;
    }
    BackupSettingsFile(path);
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        core::ShowMessage("Cannot create file \"" + path + "\". " + ErrorText(error));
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

int TSetting::SaveToFile(const std::string& path)
{
    return SavePath(platform::UserPath(path), false);
}

int TSetting::SaveImageIniFile(const std::string& imageFileName)
{
    return SaveToFile(platform::ChangeFileExt(platform::UserPath(imageFileName), ".ini"));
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
    std::string backupTemp = backup + ".tmp";
    std::filesystem::copy_file(path, backupTemp, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        std::filesystem::remove(backupTemp, ec);
        return false;
    }
    if (std::rename(backupTemp.c_str(), backup.c_str()) != 0) {
        std::filesystem::remove(backupTemp, ec);
        return false;
    }
    return true;
}

std::string GetOperatingSystemText()
{
    return platform::OperatingSystemText();
}
