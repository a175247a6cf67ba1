#include "app/first_start.h"
#include "platform/file_door.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/string_list.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/exe_com.h"
#include "script/event_list.h"

namespace {

bool Exists(const std::string& path)
{
    std::error_code ec;
    return std::filesystem::exists(path, ec);
}

// The files delivered with the program, as the program folder's data/,
// the prefix's share/tarvelo or, for a start from the build tree, the
// source's data/.
std::string DeliveredFile(const std::string& name)
{
    const std::string beside = platform::ProgramFile("data\\" + name);
    if (Exists(beside))
        return beside;
    if (const std::string folder = DeliveredFolder(); !folder.empty() && Exists(folder + name))
        return folder + name;
    return "";
}

} // namespace

std::string DeliveredFolder()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path share = exe.parent_path().parent_path() / "share" / "tarvelo";
        if (std::filesystem::is_directory(share, ec))
            return share.string() + "/";
    }
#ifdef TARVELO_DATA_DIR
    if (Exists(TARVELO_DATA_DIR))
        return std::string(TARVELO_DATA_DIR) + "/";
#endif
    return "";
}

std::string FirstStartMarkerFile()
{
    return platform::ProgramFile("t1.ini");
}

bool IsFirstStart()
{
    return !Exists(FirstStartMarkerFile());
}

int InstallProgramFolder(long double measuredFrequency, std::string* failure)
{
    // Notes the first thing that failed, with the reason the system gives.
    const auto failed = [&](const std::string& path, int error) {
        if (failure != nullptr && failure->empty())
            *failure = path + ": " + std::strerror(error);
        return 0;
    };
    // Why a file could not be written: the folder it goes in, when that
    // is what refuses it, else the error the write left.
    const auto fileFailed = [&](const std::string& path, int error) {
        const std::string folder = platform::ExtractFilePath(path);
        if (::access(folder.c_str(), W_OK) != 0)
            return failed(folder, errno);
        return failed(path, error != 0 ? error : EIO);
    };

    const std::string setFolder = platform::ProgramFile("set");
    std::error_code ec;
    std::filesystem::create_directories(setFolder, ec);
    if (ec)
        return failed(setFolder, ec.value());
    int ok = 1;
    // Where scripts keep their List files and save their message and error
    // lists; the script built-ins never make these folders themselves.
    for (const char* folder : {"command\\lists", "command\\message", "command\\errors"}) {
        std::filesystem::create_directories(platform::ProgramFile(folder), ec);
        if (ec)
            ok = failed(platform::ProgramFile(folder), ec.value());
    }

    if (!Exists(platform::ProgramFile("set\\settings.ini"))) {
        TSetting defaults;
        errno = 0;
        if (!defaults.SaveSettings())
            ok = fileFailed(platform::ProgramFile("set\\settings.ini"), errno);
    }

    const std::string timeFile = core::SettingsTimeFileName();
    if (!Exists(timeFile)) {
        core::StringList list;
        core::TimeDate::WriteDefaultSettings(list);
        if (measuredFrequency > 0)
            list.SetValue("FrequencyCPU", core::FormatFixed(measuredFrequency, 18, 3));
        // The clock keeps UT; the system clock shows this machine's local
        // time, not the zone the built-in default was written in.
        list.SetValue("MinutesAheadSystemTimer", core::FormatFixed(core::MinutesUTAheadOfLocal(), 6, 0));
        errno = 0;
        if (!list.SaveToFile(timeFile))
            ok = fileFailed(timeFile, errno);
    }

    // Files delivered with the program that the program folder lacks (until
    // the installer puts them there), by their names below data/ and in the
    // program folder; a missing delivery is no reason to stop the start.
    struct Delivery {
        const char* delivered;
        const char* target;
    };
    for (const Delivery& d : {Delivery{"set_guide_hint.ini", "set\\set_guide_hint.ini"},
                              Delivery{"setsntp/NTPServersBak.ini", "setsntp\\NTPServersBak.ini"},
                              Delivery{"min.fit", "set\\min.fit"}, Delivery{"strings1.fit", "set\\strings1.fit"},
                              Delivery{"int1.fit", "set\\int1.fit"}, Delivery{"float1.fit", "set\\float1.fit"},
                              Delivery{"FileNamesImagesGuiding.txt", "FileNamesImagesGuiding.txt"},
                              Delivery{"ori1.bmp", "set\\ori1.bmp"},
                              Delivery{"Guiding/CalcParamGuidingHelp1.txt", "Guiding\\CalcParamGuidingHelp1.txt"}}) {
        const std::string target = platform::ProgramFile(d.target);
        const std::string source = DeliveredFile(d.delivered);
        if (!Exists(target) && !source.empty()) {
            std::filesystem::create_directories(std::filesystem::path(target).parent_path(), ec);
            ok &= platform::CopyRegularFile(source, target, false) ? 1 : 0;
        }
    }

    // The command table scripts are checked against; a user's own file stays.
    ok &= script::WriteCommandTableFileIfMissing(script::CommandTableFileName()) ? 1 : 0;
    // What each command takes and gives, for whoever writes a script.
    ok &= script::WriteCommandHelpFileIfMissing(script::CommandHelpFileName()) ? 1 : 0;
    // The script events, every one disabled; the observer's choices stay.
    ok &= script::WriteEventListIfMissing(script::EventListFileName()) ? 1 : 0;
    // The marker t1.ini is the installer's (setup/installer.h): it goes in
    // place after the defaults.
    return ok;
}
