// The settings-like files beside settings.ini (filter names, the event list,
// the time servers) get its care: read whole, so what follows a NUL or a
// damaged line is kept; the file is named in the message of damaged settings
// files and its bytes are kept once as "<name>.damaged-<date>"; and the owner
// does not save over it at exit values it never read.

#include <gtest/gtest.h>

#include <QApplication>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/image_file_names.h"
#include "camera/filters.h"
#include "core/program_clock.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "platform/counter.h"
#include "platform/notifier.h"
#include "platform/system_clock.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/events_window.h"
#include "script/inter1.h"
#include "tests/qt_application.h"
#include "tests/test_support.h"
#include "timesync/sntp_settings.h"
#include "timesync/time_servers.h"

namespace fs = std::filesystem;

namespace {

using test_support::App;

// The bytes of a literal, NULs included.
template <std::size_t N>
std::string Bytes(const char (&text)[N])
{
    return std::string(text, N - 1);
}

std::vector<std::string> DamagedCopies(const std::string& path)
{
    std::vector<std::string> copies;
    const fs::path p(path);
    const std::string prefix = p.filename().string() + ".damaged-";
    for (const auto& entry : fs::directory_iterator(p.parent_path()))
        if (entry.path().filename().string().rfind(prefix, 0) == 0)
            copies.push_back(entry.path().string());
    return copies;
}

TEST(DamagedSettingsLikeFiles, AreReadWholeNamedKeptAsideOnceAndNotSavedOver)
{
    App();
    // The SNTP settings read past their damage, then saved: the save must
    // not write over the damaged file before it was kept aside.
    const auto readAndSaveSntpSettings = [](const std::string& folder) {
        timesync::TSntpSettings settings;
        settings.Read(folder + "setsntp/Settings1.ini");
        EXPECT_EQ(settings.CallEverySec, 60);
        EXPECT_EQ(settings.UseRDTSC, 1);
        settings.Write(folder + "setsntp/Settings1.ini");
    };
    // The program's settings, loaded at a start, named, saved at its exit:
    // the save writes over the damaged file only once its bytes are kept.
    const auto startAndExitWithSettings = [](const std::string&) {
        TSetting settings;
        settings.LoadSettings();
        ReportSettingsLoadProblems({&settings});
        EXPECT_EQ(settings.FocalLength, 1200);
        EXPECT_EQ(settings.Observer, "Alice");
        settings.SaveSettings();
    };
    const struct Case {
        const char* file;
        std::string bytes;
        std::string damage;
        // Builds the owner, checks what it took from the file, frees it.
        std::function<void(const std::string& folder)> run;
        // Whether the owner saves its values over the file it read (once
        // the file's bytes were kept aside).
        bool savedOver = false;
    } cases[] = {
        {"set/FilterCFW10.ini", Bytes("Red\r\nGreen\r\nBlue\r\nClear\r\nL\0um\r\nHa\r\nOIII\r\nSII\r\nUV\r\nIR\r\n"),
         "holds a control byte (0x00) in line 5 at position 2",
         [](const std::string&) {
             TFilters filters;
             // The damaged line takes the built-in name of its place; the
             // names after it are the file's.
             EXPECT_EQ(filters.GetCFW10NamesText(), "Red;Green;Blue;Clear;Pos5;Ha;OIII;SII;UV;IR");
         }},
        {"set/FilterCFW.ini", "Luminance\r\nRed\r\nGreen\r\nBlue\r\nH-alpha\r\nOI",
         "ends in the middle of a line (cut off)",
         [](const std::string&) {
             TFilters filters;
             EXPECT_EQ(filters.GetCFWNamesText(), "Luminance;Red;Green;Blue;H-alpha;User");
         }},
        {"set/event_list.ini", Bytes("StartProgram=1\r\nEndProgram=0\r\nStart\0Image=1\r\nEndImage=1\r\n"),
         "holds a control byte (0x00) in line 3 at position 6",
         [](const std::string&) {
             TEvent_Form2 events;
             EXPECT_EQ(events.EventEnabled("StartProgram"), 1);
             EXPECT_EQ(events.EventEnabled("StartImage"), 0);
             EXPECT_EQ(events.EventEnabled("EndImage"), 1);
         }},
        {"setsntp/NTPServers.ini",
         Bytes("[a.example.org]\r\nCC=DE\r\nST=1\r\n[b.example.org]\r\nCC=\0AT\r\nST=2\r\n[c.example.org]\r\n"
               "CC=CH\r\nST=3\r\n"),
         "holds a control byte (0x00) in line 5 at position 4",
         [](const std::string& folder) {
             test_support::WriteBytes(folder + "setsntp/NTPSettings.ini", "[Settings]\r\nStartedFirstTime=0\r\n");
             timesync::TServers servers(folder);
             ASSERT_EQ(servers.Count(), 3);
             EXPECT_EQ(servers.At(1).StateCode, "");
             EXPECT_EQ(servers.At(1).CountryCode, "");
             EXPECT_EQ(servers.At(1).Stratum, 2);
             EXPECT_EQ(servers.At(2).HostName, "c.example.org");
             EXPECT_EQ(servers.At(2).CountryCode, "CH");
             EXPECT_EQ(servers.At(2).Stratum, 3);
         }},
        // A key again in its section: the first one counts, and the file
        // is kept before a save writes the key once.
        {"setsntp/Settings1.ini", "[SomeSettings]\r\nCallEverySec=60\r\nUseRDTSC=1\r\nCallEverySec=5\r\n",
         "line 4 repeats the key CallEverySec of line 2",
         readAndSaveSntpSettings},
        // A line no save writes, megabytes of junk: not taken, the rest is.
        {"setsntp/Settings1.ini",
         "[SomeSettings]\r\nCallEverySec=60\r\n" + std::string(10 << 20, 'x') + "\r\nUseRDTSC=1\r\n",
         "line 3 (" + std::string(80, 'x') + "...) is 10485760 bytes long, longer than any line a save writes",
         readAndSaveSntpSettings},
        // The last server cut off after a whole line: the defaults of what
        // it lost are named.
        {"setsntp/NTPServers.ini",
         "[a.example.org]\r\nCC=DE\r\nSC=NI\r\nTO=X\r\nCA=1\r\nRE=1\r\nCH=1\r\nCT=1\r\nST=1\r\nSV=4\r\n"
         "RT=0\r\nNO=52\r\nEA=10\r\n[b.example.org]\r\nCC=AT\r\nSC=W\r\nTO=Wien\r\nCA=3\r\n",
         "default values for [b.example.org] RE, CH, CT, ST, SV, RT, NO, EA (its entry is cut off after CA)",
         [](const std::string& folder) {
             test_support::WriteBytes(folder + "setsntp/NTPSettings.ini", "[Settings]\r\nStartedFirstTime=0\r\n");
             timesync::TServers servers(folder);
             ASSERT_EQ(servers.Count(), 2);
             EXPECT_EQ(servers.At(1).Calls, 3);
         }},
        // Entries written by hand with a few keys, and one with none: which
        // entry took defaults for which keys is named.
        {"setsntp/NTPServers.ini",
         "[a.example.org]\r\nCH=1\r\nST=2\r\n[b.example.org]\r\nCC=AT\r\nSC=W\r\nTO=Wien\r\nCA=3\r\nRE=1\r\n"
         "CH=1\r\nCT=1\r\nST=1\r\nSV=4\r\nRT=0\r\nNO=48\r\nEA=16\r\n[c.example.org]\r\n",
         "default values for [a.example.org] CC, SC, TO, CA, RE, CT, SV, RT, NO, EA (missing from its entry), "
         "[c.example.org] CC, SC, TO, CA, RE, CH, CT, ST, SV, RT, NO, EA (missing from its entry)",
         [](const std::string& folder) {
             test_support::WriteBytes(folder + "setsntp/NTPSettings.ini", "[Settings]\r\nStartedFirstTime=0\r\n");
             timesync::TServers servers(folder);
             ASSERT_EQ(servers.Count(), 3);
             EXPECT_EQ(servers.At(0).Checked, 1);
             EXPECT_EQ(servers.At(0).Stratum, 2);
             EXPECT_EQ(servers.At(0).Version, 4);
             EXPECT_EQ(servers.At(0).Latitude, 1000);
             EXPECT_EQ(servers.At(1).Calls, 3);
             EXPECT_EQ(servers.At(2).Checked, 0);
         }},
        // Lines outside any section belong to no server: named, kept, and
        // the list is not emptied over them.
        {"setsntp/NTPServers.ini", "Key=nan\r\nCC=DE\r\n",
         "line 1 (Key=nan) stands outside any section; 2 lines stand outside any section",
         [](const std::string& folder) {
             test_support::WriteBytes(folder + "setsntp/NTPSettings.ini", "[Settings]\r\nStartedFirstTime=0\r\n");
             timesync::TServers servers(folder);
             EXPECT_EQ(servers.Count(), 0);
         }},
        // The clock's settings read one way with the others: a key again is
        // named, the first one taken.
        {"set/SettingsTime.ini",
         "FrequencyCPU=1024000\r\nMinutesAheadSystemTimer=-60\r\nMinutesAheadUT=0\r\nIsAtUT=1\r\n"
         "DifftimeWait=0.1\r\nDLSaving=0\r\nAlwaysSameFrequency=0\r\nSystemClockFollowsProgramClock=0\r\n"
         "MinutesAheadUT=30\r\n",
         "line 9 repeats the key MinutesAheadUT of line 3",
         [](const std::string& folder) {
             platform::VirtualCounter counter{1'024'000};
             platform::FakeSystemClock system;
             core::TimeDate clock(counter, system);
             clock.LoadSettings(folder + "set/SettingsTime.ini");
             EXPECT_EQ(clock.GetMinutesAheadUT(), 0);
             EXPECT_EQ(clock.GetMinutesAheadSystemTimer(), -60);
         }},
        {"set/settings.ini", "FocalLength=1200\r\nObserver=Alice\r\nFocalLength=300\r\n",
         "line 3 repeats the key FocalLength of line 1", startAndExitWithSettings, true},
        {"set/settings.ini", "FocalLength=1200\r\n" + std::string(10 << 20, 'x') + "\r\nObserver=Alice\r\n",
         "line 2 (" + std::string(80, 'x') + "...) is 10485760 bytes long, longer than any line a save writes",
         startAndExitWithSettings, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string folder = test_support::FreshOutputFolder(std::string("damaged_settings_like_files/") +
                                                                   fs::path(c.file).stem().string() + "_" +
                                                                   std::to_string(&c - cases));
        fs::create_directories(folder + "set");
        fs::create_directories(folder + "setsntp");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        platform::RecordingNotifier notifier;
        platform::ScopedNotifier scope(notifier);
        const std::string path = folder + c.file;
        test_support::WriteBytes(path, c.bytes);

        c.run(folder);
        std::vector<std::string> named;
        for (const std::string& text : notifier.Texts())
            if (text.find(path) != std::string::npos)
                named.push_back(text);
        ASSERT_EQ(named.size(), 1u) << (notifier.Texts().empty() ? "" : notifier.Texts()[0]);
        EXPECT_EQ(named[0].rfind(" Damaged settings files, default values are used: \n " + path + ": " + c.damage, 0),
                  0u)
            << named[0];
        const std::vector<std::string> copies = DamagedCopies(path);
        ASSERT_EQ(copies.size(), 1u);
        EXPECT_NE(named[0].find("the file was kept as " + copies[0]), std::string::npos) << named[0];
        EXPECT_TRUE(test_support::ReadBytes(copies[0]) == c.bytes);
        // Not saved over at exit unless the owner saves what it took: the
        // file is as it was.
        EXPECT_EQ(test_support::ReadBytes(path) == c.bytes, !c.savedOver);

        // Start after start: one copy of the same bytes; a file saved over
        // holds what was taken and is sound.
        c.run(folder);
        EXPECT_EQ(DamagedCopies(path).size(), 1u);
        EXPECT_EQ(test_support::ReadBytes(path) == c.bytes, !c.savedOver);
        std::size_t namedAgain = 0;
        for (const std::string& text : notifier.Texts())
            namedAgain += text.find(path) != std::string::npos;
        EXPECT_EQ(namedAgain, c.savedOver ? 1u : 2u);
    }
}

// The states a file the program reads can be found in, other than sound.
enum class BadState { Folder, Fifo, DeviceLink, Unreadable, Empty, Garbage };
constexpr BadState kBadStates[] = {BadState::Folder,     BadState::Fifo,  BadState::DeviceLink,
                                   BadState::Unreadable, BadState::Empty, BadState::Garbage};
const char* BadStateName(BadState state)
{
    switch (state) {
    case BadState::Folder: return "folder";
    case BadState::Fifo: return "fifo";
    case BadState::DeviceLink: return "device_link";
    case BadState::Unreadable: return "unreadable";
    case BadState::Empty: return "empty";
    case BadState::Garbage: return "garbage";
    }
    return "";
}

// Puts `path` into `state`; false when this user cannot make it (a file
// that cannot be read is readable to root).
bool MakeBad(const std::string& path, BadState state)
{
    switch (state) {
    case BadState::Folder: return fs::create_directories(path);
    case BadState::Fifo: return ::mkfifo(path.c_str(), 0600) == 0;
    case BadState::DeviceLink: return ::symlink("/dev/zero", path.c_str()) == 0;
    case BadState::Unreadable:
        test_support::WriteBytes(path, "FocalLength=1200\r\nObserver=Alice\r\n");
        return ::chmod(path.c_str(), 0) == 0 && ::access(path.c_str(), R_OK) != 0;
    case BadState::Empty: test_support::WriteBytes(path, ""); return true;
    case BadState::Garbage: test_support::WriteBytes(path, Bytes("\x01\xfe\0garbage\x7f\r\n\xff")); return true;
    }
    return false;
}

// What stands at `path`: its type and bytes as far as they can be told
// without reading a FIFO or a device.
std::string StateOf(const std::string& path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return "missing";
    if (S_ISLNK(st.st_mode)) return "link to " + fs::read_symlink(path).string();
    if (!S_ISREG(st.st_mode)) return "type " + std::to_string(st.st_mode & S_IFMT);
    return "file of mode " + std::to_string(st.st_mode & 07777) + ": " + test_support::ReadBytes(path);
}

// The program's settings and its working settings, found in a state they
// cannot be read in: the program runs on the built-in values, names the
// file, and its exit keeps the file as it is; what it creates in their
// place gets the umask's mode, never a device's.
TEST(DamagedSettingsLikeFiles, ASettingsFileThatCannotBeReadIsNamedAndNeverSavedOver)
{
    App();
    const mode_t umask = ::umask(022);
    for (const char* file : {"set/settings.ini", "set/MainTempSett.ini"})
        for (const BadState state : {BadState::DeviceLink, BadState::Unreadable, BadState::Fifo}) {
            SCOPED_TRACE(std::string(file) + " " + BadStateName(state));
            const std::string folder = test_support::FreshOutputFolder(
                std::string("damaged_settings_like_files/unreadable_") + fs::path(file).stem().string() + "_" +
                BadStateName(state));
            fs::create_directories(folder + "set");
            platform::SetProgramFolder(folder);
            core::InterpreterActive = 0;
            platform::RecordingNotifier notifier;
            platform::ScopedNotifier scope(notifier);
            const std::string path = folder + file;
            if (!MakeBad(path, state)) continue;
            const std::string before = StateOf(path);
            {
                TSetting settings;
                settings.LoadFromExeDirFile(file);
                ReportSettingsLoadProblems({&settings});
                EXPECT_NE(settings.FocalLength, 1200);
                settings.SaveToExeDirFile(file);
            }
            bool named = false;
            for (const std::string& text : notifier.Texts()) named |= text.find(path) != std::string::npos;
            EXPECT_TRUE(named);
            EXPECT_EQ(StateOf(path), before);
            // A file the program makes new takes the umask.
            TSetting fresh;
            ASSERT_NE(fresh.SaveToExeDirFile("set/fresh.ini"), 0);
            struct stat st {};
            ASSERT_EQ(::stat((folder + "set/fresh.ini").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0644u);
            ::chmod(path.c_str(), 0600);
        }
    ::umask(umask);
}

// set/lastfile.ini in every bad state: the image's name is kept where the
// file can be written over (empty, garbage); a folder, FIFO, device link or
// unreadable file is named once and left as it is, and no image fails for it.
TEST(DamagedSettingsLikeFiles, ABadLastFileIsNamedOnceAndNoImageFails)
{
    App();
    for (const BadState state : kBadStates) {
        SCOPED_TRACE(BadStateName(state));
        const std::string folder = test_support::FreshOutputFolder(std::string("damaged_settings_like_files/lastfile_") +
                                                                   BadStateName(state));
        fs::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        platform::RecordingNotifier notifier;
        platform::ScopedNotifier scope(notifier);
        const std::string path = folder + "set/lastfile.ini";
        if (!MakeBad(path, state)) continue;
        const std::string before = StateOf(path);
        const bool kept = state == BadState::Empty || state == BadState::Garbage;
        EXPECT_TRUE(KeepLastFileName(folder + "images/a.fit"));
        EXPECT_TRUE(KeepLastFileName(folder + "images/b.fit"));
        if (kept) {
            EXPECT_EQ(ReadLastFileName(), folder + "images/b.fit");
            continue;
        }
        EXPECT_EQ(StateOf(path), before);
        EXPECT_EQ(ReadLastFileName(), "");
        std::size_t named = 0;
        for (const std::string& text : notifier.Texts()) named += text.find(path) != std::string::npos;
        EXPECT_EQ(named, 1u);
        ::chmod(path.c_str(), 0600);
    }
}

// command/command.dat in every bad state: the interpreter runs on its
// built-in command table and names the file, so no command file stops at
// its first line.
TEST(DamagedSettingsLikeFiles, ABadCommandTableIsNamedAndTheBuiltInOneRuns)
{
    App();
    for (const BadState state : kBadStates) {
        SCOPED_TRACE(BadStateName(state));
        const std::string folder = test_support::FreshOutputFolder(std::string("damaged_settings_like_files/command_") +
                                                                   BadStateName(state));
        fs::create_directories(folder + "command");
        const std::string path = folder + "command/command.dat";
        if (!MakeBad(path, state)) continue;
        const std::string before = StateOf(path);
        script::TInter1 engine(folder);
        EXPECT_EQ(engine.CommandCount("SettingsChange"), script::FindCompiledCommand("SettingsChange")->count);
        EXPECT_NE(engine.Errors.Text().find(path), std::string::npos) << engine.Errors.Text();
        EXPECT_NE(engine.Errors.Text().find("the built-in command table is used"), std::string::npos)
            << engine.Errors.Text();
        EXPECT_EQ(StateOf(path), before);
        ::chmod(path.c_str(), 0600);
    }
}

// What the observer changes is saved over the damaged file (its bytes are
// kept aside): a ticked event, an edited filter name.
TEST(DamagedSettingsLikeFiles, ChangesTheObserverMakesAreSaved)
{
    App();
    const std::string folder = test_support::FreshOutputFolder("damaged_settings_like_files/changes");
    fs::create_directories(folder + "set");
    platform::SetProgramFolder(folder);
    core::InterpreterActive = 0;
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scope(notifier);
    const std::string events = folder + "set/event_list.ini";
    test_support::WriteBytes(events, Bytes("StartProgram=1\r\nEnd\0Program=0\r\n"));
    {
        TEvent_Form2 form;
        form.CheckListBox1ClickCheck();
    }
    EXPECT_EQ(test_support::ReadBytes(events), "StartProgram=1\r\n");
    EXPECT_EQ(DamagedCopies(events).size(), 1u);

    const std::string names = folder + "set/FilterCFW10.ini";
    test_support::WriteBytes(names, Bytes("Red\r\nGr\0een\r\n"));
    {
        TFilters filters;
        notifier.QueueInput("L;G");
        filters.EditCFW10Names();
    }
    EXPECT_EQ(test_support::ReadBytes(names), "L\r\nG\r\n");
    EXPECT_EQ(DamagedCopies(names).size(), 1u);
}

} // namespace
