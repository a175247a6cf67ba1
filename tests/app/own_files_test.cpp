// Every file the program reads from its folders, damaged as disks, crashes
// and hands damage them, walked from the list of the program's files: the
// start and the exit of each file's owner end (no hang on a FIFO, no abort
// on a directory), a refused value is named with its file and key, the
// damaged file is kept once as "<name>.damaged-<date>", nothing is saved
// over it at exit, and the refused value spreads to no other file. And no
// file the program reads is missing from the list.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/main_window.h"
#include "app/time_stamp_files.h"
#include "camera/filters.h"
#include "core/file_registry.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/whole_file.h"
#include "driver/sim_driver.h"
#include "liveview/fast_focus.h"
#include "liveview/font_ini.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/system_clock.h"
#include "script/events_window.h"
#include "setup/guide_list.h"
#include "tests/app/program_fixture.h"
#include "tests/test_support.h"
#include "timesync/gps_time.h"
#include "timesync/sntp_settings.h"
#include "timesync/time_servers.h"

namespace fs = std::filesystem;

namespace {

using core::RegisteredFile;
using core::RegisteredKey;
using core::ValueKind;

// Ends the test program with a word when a start or an exit never returns:
// a hang is the fault, and nothing else would end it.
class Watchdog {
public:
    explicit Watchdog(std::string what) : what_(std::move(what))
    {
        thread_ = std::thread([this] {
            for (int i = 0; i < 1200 && !done_; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!done_) {
                std::fprintf(stderr, "hangs: %s\n", what_.c_str());
                std::_Exit(3);
            }
        });
    }
    ~Watchdog()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::string what_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// How the program's owner of a file reads it at start and writes it at exit.
struct Owner {
    std::function<void()> start;
    std::function<void()> exit;
};

// The section a key stands in ("*": a server's).
std::string SectionOf(const RegisteredKey& key) { return key.section == "*" ? "a.example.org" : key.section; }

// A sound file of every listed key at its default, `damaged` given `value`.
std::string FileText(const RegisteredFile& file, const RegisteredKey* damaged = nullptr, const std::string& value = "")
{
    std::string text;
    std::string section = "\x01";
    for (const RegisteredKey& key : file.keys) {
        if (file.format == core::FileFormat::Ini && SectionOf(key) != section) {
            section = SectionOf(key);
            text += "[" + section + "]\r\n";
        }
        text += key.key + "=" + (&key == damaged ? value : key.defaultText) + "\r\n";
    }
    return text;
}

class OwnFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        test_support::App();
        core::InterpreterActive = 0;
        platform::InstallNotifier(&notifier);
    }
    void TearDown() override { platform::InstallNotifier(nullptr); }

    // A fresh program folder for one case.
    void UseFolder(const std::string& name)
    {
        folder = test_support::FreshOutputFolder("own_files/" + name);
        for (const char* sub : {"config", "set", "setsntp", "command/lists", "GuidingImages"})
            fs::create_directories(folder + sub);
        setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
        platform::SetProgramFolder(folder);
        notifier.Clear();
    }

    std::string PathOf(const RegisteredFile& file) const
    {
        std::string name = file.name;
        if (name.back() == '*')
            name.replace(name.size() - 1, 1, "damaged.txt");
        return (file.folder == core::FileFolder::Program ? folder : folder + "config/") + name;
    }

    // The owners of the files whose values the program reads, by name.
    std::map<std::string, Owner> Owners()
    {
        std::map<std::string, Owner> owners;
        for (const RegisteredFile& file : core::FileRegistry()) {
            if (file.format != core::FileFormat::Settings)
                continue;
            const std::string name = file.name;
            owners[name] = {[this, name] {
                                settings = std::make_unique<TSetting>();
                                if (name != "set/settings.ini")
                                    settings->LoadFromExeDirFile(name);
                                ReportSettingsLoadProblems({settings.get()});
                            },
                            [this, name] {
                                if (name == "set/settings.ini")
                                    settings->SaveSettings();
                                else
                                    settings->SaveToExeDirFile(name);
                                settings.reset();
                            }};
        }
        owners["set/SettingsTime.ini"] = {[this] {
                                              clock = std::make_unique<core::TimeDate>(counter, system);
                                              clock->LoadSettings(folder + "set/SettingsTime.ini");
                                          },
                                          [this] {
                                              clock->SaveSettings(folder + "set/SettingsTime.ini");
                                              clock.reset();
                                          }};
        owners["setsntp/Settings1.ini"] = {[this] { sntp.Read(folder + "setsntp/Settings1.ini"); },
                                           [this] { sntp.Write(folder + "setsntp/Settings1.ini"); }};
        owners["setsntp/NTPSettings.ini"] = {[this] { timeServers = std::make_unique<timesync::TServers>(folder); },
                                             [this] { timeServers.reset(); }};
        owners["setsntp/NTPServers.ini"] = {[this] {
                                                test_support::WriteBytes(folder + "setsntp/NTPSettings.ini",
                                                                         "[Settings]\r\nStartedFirstTime=0\r\n");
                                                timeServers = std::make_unique<timesync::TServers>(folder);
                                            },
                                            [this] { timeServers.reset(); }};
        owners["setsntp/NTPServersBak.ini"] = {[this] {
                                                   test_support::WriteBytes(folder + "setsntp/NTPSettings.ini",
                                                                            "[Settings]\r\nStartedFirstTime=1\r\n");
                                                   timeServers = std::make_unique<timesync::TServers>(folder);
                                               },
                                               [this] { timeServers.reset(); }};
        owners["setGetGPSTime.ini"] = {[this] {
                                           gps = std::make_unique<timesync::GpsTime>();
                                           gps->ReadSettingsFile(folder + "setGetGPSTime.ini");
                                       },
                                       [this] {
                                           gps->WriteSettingsFile();
                                           gps.reset();
                                       }};
        owners["set/Font1Ini.ini"] = {[this] { font = ReadFontIni(folder + "set/Font1Ini.ini", TFontIni{}); },
                                      [this] { WriteFontIni(folder + "set/Font1Ini.ini", font); }};
        owners["set/SettFocusForm.ini"] = {[this] { focus = std::make_unique<TFastFocusDisplay>(nullptr); },
                                           [this] {
                                               focus->SaveSettings();
                                               focus.reset();
                                           }};
        owners["set/set_guide_hint.ini"] = {[this] { TGuideList().LoadHints(folder + "set/set_guide_hint.ini"); },
                                            [] {}};
        owners["set/TimeStamp.ini"] = {[] { ReadTimeStampSeparators(); }, [] {}};
        owners["set/event_list.ini"] = {[this] { events = std::make_unique<TEvent_Form2>(); },
                                        [this] { events.reset(); }};
        const Owner filters = {[this] { filterNames = std::make_unique<TFilters>(); },
                               [this] { filterNames.reset(); }};
        for (const char* name : {"set/FilterCFW.ini", "set/FilterMan.ini", "set/FilterCFWL.ini", "set/FilterCFW10.ini",
                                 "set/FilterCFWF.ini"})
            owners[name] = filters;
        return owners;
    }

    // The messages that name `path` (and `part`).
    std::vector<std::string> Naming(const std::string& path, const std::string& part = "") const
    {
        std::vector<std::string> found;
        for (const std::string& text : notifier.Texts())
            if (text.find(path) != std::string::npos && text.find(part) != std::string::npos)
                found.push_back(text);
        return found;
    }

    std::vector<std::string> Copies(const std::string& path) const
    {
        std::vector<std::string> copies;
        const std::string prefix = fs::path(path).filename().string() + ".damaged-";
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0)
                copies.push_back(entry.path().string());
        return copies;
    }

    // Files other than `path` and its kept copies that hold `line`.
    std::vector<std::string> SpreadTo(const std::string& path, const std::string& line) const
    {
        std::vector<std::string> spread;
        for (const auto& entry : fs::recursive_directory_iterator(folder)) {
            const std::string p = entry.path().string();
            if (!entry.is_regular_file() || p == path || p.find(".damaged-") != std::string::npos)
                continue;
            const std::string bytes = test_support::ReadBytes(p);
            if (bytes.find(line + "\r") != std::string::npos || bytes.find(line + "\n") != std::string::npos)
                spread.push_back(p);
        }
        return spread;
    }

    void Run(const Owner& owner, const std::string& what)
    {
        Watchdog watchdog(what);
        owner.start();
        owner.exit();
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    platform::VirtualCounter counter{1'000'000'000};
    platform::FakeSystemClock system;
    std::unique_ptr<TSetting> settings;
    std::unique_ptr<core::TimeDate> clock;
    timesync::TSntpSettings sntp;
    std::unique_ptr<timesync::TServers> timeServers;
    std::unique_ptr<timesync::GpsTime> gps;
    TFontIni font;
    std::unique_ptr<TFastFocusDisplay> focus;
    std::unique_ptr<TEvent_Form2> events;
    std::unique_ptr<TFilters> filterNames;
};

// Whatever stands in a file's place, the start and the exit end; what is no
// file is named by its owner and is still there after the exit; bytes no
// save writes are named, kept once and not saved over.
TEST_F(OwnFilesTest, EveryFileSurvivesEveryDamageOfTheFileItself)
{
    const std::map<std::string, Owner> owners = Owners();
    const struct Damage {
        const char* name;
        std::function<void(const std::string& path, const RegisteredFile& file)> make;
    } damages[] = {
        {"fifo", [](const std::string& path, const RegisteredFile&) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }},
        {"directory", [](const std::string& path, const RegisteredFile&) { fs::create_directories(path); }},
        {"nul",
         [](const std::string& path, const RegisteredFile& file) {
             std::string text = FileText(file);
             text.insert(text.find('=') + 1, std::string(1, '\0'));
             test_support::WriteBytes(path, text);
         }},
        {"cut",
         [](const std::string& path, const RegisteredFile& file) {
             const std::string text = FileText(file);
             test_support::WriteBytes(path, text.substr(0, text.size() - 3));
         }},
        {"read-only file",
         [](const std::string& path, const RegisteredFile& file) {
             test_support::WriteBytes(path, FileText(file));
             ::chmod(path.c_str(), 0444);
         }},
        {"read-only folder",
         [](const std::string& path, const RegisteredFile& file) {
             test_support::WriteBytes(path, FileText(file));
             ::chmod(fs::path(path).parent_path().c_str(), 0555);
         }},
    };
    for (const RegisteredFile& file : core::FileRegistry()) {
        const auto owner = owners.find(file.name);
        // A file whose values the program reads has its owner here.
        if (!file.keys.empty()) {
            ASSERT_NE(owner, owners.end()) << file.name << " has keys but no owner in this test";
        }
        for (const Damage& damage : damages) {
            const std::string what = file.name + " (" + damage.name + ")";
            SCOPED_TRACE(what);
            UseFolder(fs::path(file.name).filename().string() + "/" + damage.name);
            const std::string path = PathOf(file);
            fs::create_directories(fs::path(path).parent_path());
            damage.make(path, file);
            const std::string name = damage.name;
            if (owner == owners.end()) {
                // Read by the one reader: what is no file is never read.
                std::string bytes;
                Watchdog watchdog(what);
                const core::FileRead read = core::ReadWholeFile(path, bytes);
                if (name == "fifo" || name == "directory")
                    EXPECT_EQ(read, core::FileRead::Refused);
                ::chmod(fs::path(path).parent_path().c_str(), 0755);
                continue;
            }
            Run(owner->second, what);
            ::chmod(fs::path(path).parent_path().c_str(), 0755);
            if (name == "fifo" || name == "directory") {
                EXPECT_FALSE(Naming(path).empty()) << "not named";
                EXPECT_EQ(fs::is_directory(path), name == "directory");
                EXPECT_EQ(fs::is_fifo(path), name == "fifo");
            }
            const bool keyed = !file.keys.empty();
            if (keyed && (name == "nul" || (name == "cut" && file.writtenByProgram))) {
                // The settings files name bytes no text holds as binary data.
                const bool settings = file.format == core::FileFormat::Settings;
                EXPECT_FALSE(Naming(path, name == "nul" ? (settings ? "binary data" : "control byte") : "cut off").empty())
                    << "not named";
                ASSERT_EQ(Copies(path).size(), 1u);
                if (file.format == core::FileFormat::Ini)
                    EXPECT_TRUE(test_support::ReadBytes(path) == test_support::ReadBytes(Copies(path)[0]))
                        << "saved over";
            }
        }
    }
}

// Every listed key of every file, given a value outside its kind or range
// (a word, a number no key holds, a negative one, ten megabytes): the value
// is refused by file, key and value, the file kept once, not saved over at
// exit, and the value spreads to no other file.
TEST_F(OwnFilesTest, EveryKeyRefusesAValueOutsideItsRange)
{
    const std::map<std::string, Owner> owners = Owners();
    const std::string tenMegabytes(10u << 20, '7');
    for (const RegisteredFile& file : core::FileRegistry()) {
        if (file.keys.empty())
            continue;
        const Owner& owner = owners.at(file.name);
        // The settings files share one key table: settings.ini shows every
        // key, the others show theirs are read the same way.
        int keysLeft = file.format == core::FileFormat::Settings && file.name != "set/settings.ini" ? 2 : 1 << 30;
        bool tenMegabytesShown = false;
        for (const RegisteredKey& key : file.keys) {
            if (keysLeft <= 0)
                break;
            for (const std::string& value : {std::string("abc"), std::string("1e300"), std::string("-7"), tenMegabytes}) {
                std::string why;
                if (core::CheckRegisteredValue(key, value, why))
                    continue;  // a value the key holds
                // Ten megabytes once a file: each write of it takes a while.
                if (value.size() > 40 && tenMegabytesShown)
                    continue;
                tenMegabytesShown = tenMegabytesShown || value.size() > 40;
                const std::string shown = value.size() > 40 ? "10 MB" : value;
                const std::string what = file.name + " " + key.key + "=" + shown;
                SCOPED_TRACE(what);
                UseFolder(fs::path(file.name).filename().string() + "/" + key.key + "=" + shown);
                const std::string path = PathOf(file);
                const std::string text = FileText(file, &key, value);
                test_support::WriteBytes(path, text);
                Run(owner, what);

                const std::string refused = key.key + "=" + value.substr(0, 40);
                EXPECT_EQ(Naming(path, refused).size(), 1u) << (notifier.Texts().empty() ? "" : notifier.Texts()[0]);
                const std::vector<std::string> copies = Copies(path);
                ASSERT_EQ(copies.size(), 1u);
                EXPECT_TRUE(test_support::ReadBytes(copies[0]) == text);
                if (file.format == core::FileFormat::Ini)
                    EXPECT_TRUE(test_support::ReadBytes(path) == text) << "saved over";
                if (value.size() < 40)
                    EXPECT_EQ(SpreadTo(path, key.key + "=" + value), std::vector<std::string>{});

                // Start after start: the same copy, no second one.
                Run(owner, what);
                EXPECT_EQ(Copies(path).size(), 1u);
            }
            --keysLeft;
        }
    }
}

// The program's start and exit read no file of its folders that the list
// of its files does not know.
TEST_F(OwnFilesTest, EveryFileTheProgramReadsIsListed)
{
    const std::string home = test_support::PreparedProgramFolder();
    folder = home;
    driver::CameraConfig camera;
    camera.devices = {"USB"};
    driver::SimConfig config;
    config.timeMode = driver::TimeMode::Fast;
    config.cameras = {camera};
    driver::ConfigureSimulation(config);
    core::ClearFilesAskedFor();
    for (int run = 0; run < 2; ++run) {
        auto window = std::make_unique<TForm_CCD_control>();
        window->Timer1Timer();
        window.reset();
    }
    // The owners of the sweep read what the windows read later.
    for (const auto& [name, owner] : Owners()) {
        owner.start();
        owner.exit();
    }
    driver::ResetSimulation();
    int asked = 0;
    for (const std::string& path : core::FilesAskedFor()) {
        // Images are the observer's, and the kept copies of damaged files
        // are only compared with, never read for values.
        if (path.rfind(home, 0) != 0 || path.rfind(home + "images", 0) == 0 ||
            path.find(".damaged-") != std::string::npos)
            continue;
        ++asked;
        EXPECT_NE(core::FindRegisteredFile(path), nullptr) << path << " is read but not listed";
    }
    EXPECT_GT(asked, 5);
}

} // namespace
