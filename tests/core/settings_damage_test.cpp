// Damaged settings files at start: each is named in one message with the keys
// that took their default values, its values are kept inside their ranges, a
// damaged file is copied aside before anything is saved over it, and the
// intact working file "set\MainTempSett.ini" comes out of a start and an exit
// as it went in.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "core/shared_globals.h"
#include "core/string_list.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadBytes;
using test_support::WriteBytes;

class SettingsDamageTest : public ::testing::Test {
protected:
    void SetUp() override { UseFolder(::testing::UnitTest::GetInstance()->current_test_info()->name()); }

    void TearDown() override
    {
        platform::InstallNotifier(nullptr);
        core::InterpreterErrors = nullptr;
        core::InterpreterActive = 0;
    }

    void UseFolder(const std::string& name)
    {
        folder = test_support::FreshOutputFolder("settings_damage_test/" + name);
        fs::create_directories(folder + "set");
        platform::SetProgramFolder(folder);
        core::InterpreterActive = 0;
        errors.Clear();
        core::InterpreterErrors = &errors;
        notifier.Clear();
        platform::InstallNotifier(&notifier);
    }

    std::string SetFile(const std::string& name) const { return folder + "set/" + name; }

    // The state an ordinary exit leaves: both files written from one object
    // whose values differ from every default.
    void WriteGoodFiles()
    {
        TSetting good;
        good.Observer = "Alice";
        good.InitialDir = "/data/scans";
        good.FocalLength = 1200;
        good.SecPerLine = 0.05;
        good.NumberOfLinesToRead = 4000;
        good.VerticalBinning = 2;
        ASSERT_EQ(good.SaveSettings(), 1);
        ASSERT_EQ(good.SaveToExeDirFile("set\\MainTempSett.ini"), 1);
    }

    // The main window's order: the three objects load the main file, then
    // their working files; then the one report.
    void Start()
    {
        Sett1 = std::make_unique<TSetting>();
        FastFocus = std::make_unique<TSetting>();
        FastSearch = std::make_unique<TSetting>();
        Sett1->LoadFromExeDirFile("set\\MainTempSett.ini");
        FastSearch->LoadFromExeDirFile("set\\SearchTempSett.ini");
        FastFocus->LoadFromExeDirFile("set\\FocusTempSett.ini");
        named = ReportSettingsLoadProblems({Sett1.get(), FastSearch.get(), FastFocus.get()});
    }

    void Exit()
    {
        Sett1->SaveSettings();
        Sett1->SaveToExeDirFile("set\\MainTempSett.ini");
    }

    std::vector<std::string> CopiesAside(const std::string& name) const
    {
        std::vector<std::string> copies;
        for (const auto& entry : fs::directory_iterator(folder + "set"))
            if (entry.path().filename().string().rfind(name + ".damaged-", 0) == 0)
                copies.push_back(entry.path().string());
        return copies;
    }

    std::string folder;
    core::StringList errors;
    platform::RecordingNotifier notifier;
    std::unique_ptr<TSetting> Sett1, FastFocus, FastSearch;
    int named = 0;
};

std::string WithLine(std::string file, const std::string& key, const std::string& value)
{
    const std::string start = "\r\n" + key + "=";
    const auto at = file.find(start);
    const auto end = file.find("\r\n", at + start.size());
    return file.replace(at + start.size(), end - at - start.size(), value);
}

TEST_F(SettingsDamageTest, EachDamagedMainFileIsNamedKeptAsideAndSparesTheWorkingFile)
{
    struct Case {
        const char* name;
        // Damages set/settings.ini (the good file's bytes given).
        std::function<void(const std::string& path, const std::string& good)> damage;
        std::vector<std::string> inMessage;   // besides the file's path
        bool copied;
        // A settings object loading only this file: its values stay in range.
        std::function<void(const TSetting&)> alone;
    };
    const std::string longText(10000, 'A');
    const Case cases[] = {
        {"truncated",
         [](const std::string& path, const std::string& good) {
             // Cut inside "NumberOfLinesToRead=4000": the cut value is not
             // taken, nor is anything after it.
             WriteBytes(path, good.substr(0, good.find("NumberOfLinesToRead=4000") + 21));
         },
         {"ends in the middle of a line", "NumberOfLinesToRead", "VerticalBinning", "Observer", " more"},
         true,
         [](const TSetting& s) {
             EXPECT_EQ(s.FocalLength, 1200);  // read before the cut
             EXPECT_EQ(s.NumberOfLinesToRead, 999);
         }},
        {"garbage",
         [](const std::string& path, const std::string&) {
             std::string bytes;
             for (int i = 0; i < 3000; ++i)
                 bytes += static_cast<char>((i * 7919 + 13) % 256);
             WriteBytes(path, bytes);
         },
         {"holds binary data", "none of its values was used"},
         true,
         [](const TSetting& s) {
             EXPECT_EQ(s.FocalLength, 750);  // built-in values
             EXPECT_EQ(s.KeyList().Count(), kSettingKeyCount);
         }},
        {"zeros a crash left",
         [](const std::string& path, const std::string& good) { WriteBytes(path, std::string(good.size(), '\0')); },
         {"holds binary data"},
         true,
         [](const TSetting& s) { EXPECT_EQ(s.Observer, "Observers_name"); }},
        {"not settings",
         [](const std::string& path, const std::string&) { WriteBytes(path, "<html>\nnothing here\n</html>\n"); },
         {"holds no settings"},
         true,
         [](const TSetting& s) { EXPECT_EQ(s.NumberOfLinesToRead, 1000); }},
        {"NaN",
         [](const std::string& path, const std::string& good) {
             WriteBytes(path, WithLine(WithLine(good, "SecPerLine", "nan"), "FocalLength", "inf"));
         },
         {"SecPerLine", "FocalLength"},
         true,
         [](const TSetting& s) {
             EXPECT_EQ(s.SecPerLine, 0.099);
             EXPECT_EQ(s.FocalLength, 999);
             EXPECT_EQ(s.Observer, "Alice");  // the rest of the file is taken
         }},
        {"real beyond its type",
         [](const std::string& path, const std::string& good) { WriteBytes(path, WithLine(good, "SecPerLine", "1e400")); },
         {"SecPerLine"},
         true,
         [](const TSetting& s) { EXPECT_TRUE(std::isfinite(s.SecPerLine)); }},
        {"negative binning",
         [](const std::string& path, const std::string& good) {
             WriteBytes(path, WithLine(good, "VerticalBinning", "-3"));
         },
         {"VerticalBinning"},
         true,
         [](const TSetting& s) { EXPECT_EQ(s.VerticalBinning, 1); }},
        {"huge line count",
         [](const std::string& path, const std::string& good) {
             WriteBytes(path, WithLine(good, "NumberOfLinesToRead", "2000000000"));
         },
         {"NumberOfLinesToRead"},
         true,
         [](const TSetting& s) { EXPECT_EQ(s.NumberOfLinesToRead, 999); }},
        {"line count beyond 32 bits",
         [](const std::string& path, const std::string& good) {
             WriteBytes(path, WithLine(good, "NumberOfLinesToRead", "99999999999"));
         },
         {"NumberOfLinesToRead"},
         true,
         [](const TSetting& s) { EXPECT_EQ(s.NumberOfLinesToRead, 999); }},
        {"negative line count",
         [](const std::string& path, const std::string& good) {
             WriteBytes(path, WithLine(good, "NumberOfLinesToRead", "-5"));
         },
         {"NumberOfLinesToRead"},
         true,
         [](const TSetting& s) { EXPECT_EQ(s.NumberOfLinesToRead, 999); }},
        {"very long strings",
         [&](const std::string& path, const std::string& good) {
             WriteBytes(path, WithLine(WithLine(good, "Observer", longText), "InitialDir", longText));
         },
         {"Observer", "InitialDir"},
         true,
         [](const TSetting& s) {
             EXPECT_EQ(s.Observer, "");
             EXPECT_EQ(s.InitialDir, "");
         }},
        {"directory in its place",
         [](const std::string& path, const std::string&) {
             fs::remove_all(path);
             fs::create_directory(path);
             WriteBytes(path + "/inside.txt", "kept");
         },
         {"is a directory"},
         false,
         [](const TSetting& s) { EXPECT_EQ(s.FocalLength, 750); }},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFolder(std::string("EachDamagedMainFile/") + c.name);
        WriteGoodFiles();
        const std::string mainFile = SetFile("settings.ini");
        const std::string workingBefore = ReadBytes(SetFile("MainTempSett.ini"));
        c.damage(mainFile, ReadBytes(mainFile));
        const std::string damaged = fs::is_regular_file(mainFile) ? ReadBytes(mainFile) : "";
        errors.Clear();

        Start();

        // One message names the file and what took defaults.
        ASSERT_EQ(named, 1);
        ASSERT_EQ(notifier.Texts().size(), 1u);
        const std::string message = notifier.Texts()[0];
        EXPECT_NE(message.find(mainFile), std::string::npos) << message;
        for (const std::string& word : c.inMessage)
            EXPECT_NE(message.find(word), std::string::npos) << word << " in " << message;

        // Kept aside once, however many objects loaded it.
        const auto copies = CopiesAside("settings.ini");
        if (c.copied) {
            ASSERT_EQ(copies.size(), 1u);
            EXPECT_EQ(ReadBytes(copies[0]), damaged);
            EXPECT_NE(message.find("kept as " + copies[0]), std::string::npos) << message;
        } else {
            EXPECT_TRUE(copies.empty());
        }

        // The intact working file supplies what the damaged file lost, the
        // common subset included.
        EXPECT_EQ(Sett1->Observer, "Alice");
        EXPECT_EQ(Sett1->InitialDir, "/data/scans");
        EXPECT_EQ(Sett1->NumberOfLinesToRead, 4000);
        EXPECT_EQ(Sett1->VerticalBinning, 2);
        EXPECT_EQ(Sett1->SecPerLine, 0.05);

        Exit();
        EXPECT_EQ(ReadBytes(SetFile("MainTempSett.ini")), workingBefore);
        if (c.copied) {
            // The next start finds a sound main file: nothing to report.
            EXPECT_EQ(ReadBytes(copies[0]), damaged);
            notifier.Clear();
            Start();
            EXPECT_EQ(named, 0);
            EXPECT_TRUE(notifier.Texts().empty());
            EXPECT_EQ(Sett1->Observer, "Alice");
        } else {
            EXPECT_TRUE(fs::is_regular_file(mainFile + "/inside.txt"));
        }

        // A settings object of this file alone keeps every value in range.
        c.damage(mainFile, ReadBytes(SetFile("MainTempSett.ini")));
        TSetting alone;
        c.alone(alone);
    }
}

TEST_F(SettingsDamageTest, QuietStartPutsTheMessageIntoTheErrorList)
{
    WriteGoodFiles();
    WriteBytes(SetFile("settings.ini"), WithLine(ReadBytes(SetFile("settings.ini")), "VerticalBinning", "-3"));
    core::InterpreterActive = 1;
    Start();
    EXPECT_EQ(named, 1);
    EXPECT_TRUE(notifier.Texts().empty());
    bool listed = false;
    for (int i = 0; i < errors.Count(); ++i)
        listed = listed || (errors[i].find(SetFile("settings.ini")) != std::string::npos &&
                            errors[i].find("VerticalBinning") != std::string::npos);
    EXPECT_TRUE(listed);
}

TEST_F(SettingsDamageTest, DamagedWorkingFileIsKeptAsideAndTheMainFileCounts)
{
    WriteGoodFiles();
    WriteBytes(SetFile("MainTempSett.ini"), std::string("\x7f" "ELF\x02\x01\x01\0\0\0", 10) + "garbage");
    const std::string damaged = ReadBytes(SetFile("MainTempSett.ini"));
    Start();
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_NE(notifier.Texts()[0].find(SetFile("MainTempSett.ini")), std::string::npos);
    const auto copies = CopiesAside("MainTempSett.ini");
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadBytes(copies[0]), damaged);
    // Nothing of the damaged working file was taken.
    EXPECT_EQ(Sett1->Observer, "Alice");
    EXPECT_EQ(Sett1->NumberOfLinesToRead, 4000);
    Exit();
    TSetting reread;
    ASSERT_EQ(reread.LoadFromExeDirFile("set\\MainTempSett.ini"), 1);
    EXPECT_EQ(reread.NumberOfLinesToRead, 4000);
}

TEST_F(SettingsDamageTest, ASaveOverADamagedFileLeavesTheBackupAndKeepsTheDamagedBytesAside)
{
    // A sound file goes to the backup; a damaged one, whatever its damage,
    // never takes its place.
    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case cases[] = {
        {"binary", std::string("\0\0\0\x01garbage", 11)},
        {"empty", ""},
        {"no settings", "just some words\r\n"},
        {"cut off", "Observer=Carol\r\nNumberOfLinesToR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UseFolder(std::string("ASaveOverADamagedFile/") + c.name);
        const std::string backup = "Observer=Bob\r\nNumberOfLinesToRead=300\r\n";
        WriteBytes(SetFile("settings.bak.ini"), backup);
        WriteBytes(SetFile("settings.ini"), c.bytes);
        TSetting inUse;
        inUse.Observer = "Alice";
        ASSERT_EQ(inUse.SaveSettings(), 1);
        EXPECT_EQ(ReadBytes(SetFile("settings.bak.ini")), backup);
        EXPECT_NE(ReadBytes(SetFile("settings.ini")).find("Observer=Alice"), std::string::npos);
        // An empty file has no bytes to keep.
        const auto copies = CopiesAside("settings.ini");
        ASSERT_EQ(copies.size(), c.bytes.empty() ? 0u : 1u);
        if (!copies.empty())
            EXPECT_EQ(ReadBytes(copies[0]), c.bytes);
    }
    // The next save finds a sound file and backs it up as always.
    TSetting next;
    ASSERT_EQ(next.SaveSettings(), 1);
    EXPECT_NE(ReadBytes(SetFile("settings.bak.ini")).find("Observer=Alice"), std::string::npos);
}

TEST_F(SettingsDamageTest, ShortHandWrittenFileIsNotDamaged)
{
    // Missing keys of a file that ends properly take their fallbacks
    // without a word, and nothing is copied.
    WriteBytes(SetFile("settings.ini"), "FocalLength=500\r\n");
    Start();
    EXPECT_EQ(named, 0);
    EXPECT_TRUE(notifier.Texts().empty());
    EXPECT_TRUE(CopiesAside("settings.ini").empty());
    EXPECT_EQ(Sett1->FocalLength, 500);
}

TEST_F(SettingsDamageTest, EveryKeysOwnValuesLieInsideItsRange)
{
    // The default text, the built-in value and the fallback of every key are
    // read back as they are, so no load or script access of a sound value is
    // ever refused.
    TSettingValues values;
    ApplyBuiltInValues(values);
    for (const TSettingKey& key : SettingKeys) {
        SCOPED_TRACE(key.key);
        TSettingValues scratch = values;
        EXPECT_EQ(ReadSettingValue(key, key.defaultText, scratch), TSettingRead::Taken);
        EXPECT_EQ(ReadSettingValue(key, FormatSettingValue(key, values), scratch), TSettingRead::Taken);
        ReadSettingValue(key, "", scratch);
        EXPECT_EQ(ReadSettingValue(key, FormatSettingValue(key, scratch), scratch), TSettingRead::Taken);
    }
    // And a refused value is named with the range it missed.
    TSetting s;
    errors.Clear();
    EXPECT_EQ(s.SetKeyText("Declination", "95"), 0);
    EXPECT_EQ(s.Declination, 9.99);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_NE(errors[0].find("Declination=95 is out of range (-89.9 to 89.9)"), std::string::npos) << errors[0];
}

} // namespace
