// The settings-file commands of scripts, in a program folder of their own:
// loads that fail, saves under a bare and a full name, a save that cannot
// be written, single keys changed and read, and the UseCommon option.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "core/settings.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "script/command_table.h"
#include "script/exe_com.h"
#include "script/inter1.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

class SettingsCommandsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        platform::SetProgramFolder(folder);
        platform::InstallNotifier(&notifier);
        fs::create_directories(folder + "set");
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        engine = std::make_unique<script::TInter1>(folder);
        settings = std::make_unique<TSetting>();
        script::ExeComPorts ports;
        ports.Settings = settings.get();
        exe = script::TExeCom(engine.get(), ports);
    }
    void TearDown() override { platform::InstallNotifier(nullptr); }

    std::string Run(const std::string& name, std::vector<std::string> args = {})
    {
        return exe.Execute(name, args);
    }

    std::string folder;
    platform::RecordingNotifier notifier;
    std::unique_ptr<script::TInter1> engine;
    std::unique_ptr<TSetting> settings;
    script::TExeCom exe;
};

TEST_F(SettingsCommandsTest, BareNameIsReplacedInSetWithoutBackup)
{
    const std::string path = folder + "set/night1.ini";
    test_support::WriteBytes(path, "old\r\n");
    EXPECT_EQ(Run("SettingsSaveToFile", {"night1.ini"}), path);
    EXPECT_NE(test_support::ReadBytes(path).find("FocalLength="), std::string::npos);
    EXPECT_FALSE(fs::exists(folder + "set/night1.bak.ini"));
    EXPECT_FALSE(fs::exists(path + ".saving"));
}

TEST_F(SettingsCommandsTest, FullNameKeepsTheOldFileAsBackup)
{
    fs::create_directories(folder + "data");
    const std::string path = folder + "data/night1.ini";
    test_support::WriteBytes(path, "FocalLength=1234\r\n");
    EXPECT_EQ(Run("SettingsSaveToFile", {path}), path);
    EXPECT_EQ(test_support::ReadBytes(folder + "data/night1.bak.ini"), "FocalLength=1234\r\n");
    EXPECT_NE(test_support::ReadBytes(path).find("FocalLength="), std::string::npos);
}

// A save that cannot be written abandons the line and leaves the old file.
TEST_F(SettingsCommandsTest, FailedSaveKeepsTheOldFile)
{
    const std::string path = folder + "set/night1.ini";
    test_support::WriteBytes(path, "old\r\n");
    if (geteuid() != 0) {
        fs::permissions(folder + "set", fs::perms::owner_read | fs::perms::owner_exec);
        engine->LineFailure.clear();
        EXPECT_NO_THROW(Run("SettingsSaveToFile", {"night1.ini"}));
        EXPECT_NE(engine->LineFailure.find("SettingsSaveToFile, line "), std::string::npos) << engine->LineFailure;
        EXPECT_NE(engine->LineFailure.find(": cannot write "), std::string::npos) << engine->LineFailure;
        fs::permissions(folder + "set", fs::perms::owner_all);
        EXPECT_EQ(test_support::ReadBytes(path), "old\r\n");
    }
    // A write that runs out of room fails the same way, also for a superuser.
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    engine->LineFailure.clear();
    bool threw = false;
    try {
        Run("SettingsSaveToFile", {"night1.ini"});
    } catch (const script::ScriptError&) {
        threw = true;
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    // The save's line fails; the file goes on.
    EXPECT_FALSE(threw);
    EXPECT_NE(engine->LineFailure.find(": cannot write "), std::string::npos) << engine->LineFailure;
    EXPECT_EQ(test_support::ReadBytes(path), "old\r\n");
    EXPECT_FALSE(fs::exists(path + ".saving"));
}

TEST_F(SettingsCommandsTest, ChangeAndReadOneKey)
{
    EXPECT_EQ(Run("SettingsChange", {"FocalLength", "1000"}), "1000");
    EXPECT_EQ(settings->FocalLength, 1000.0);
    const std::string text = Run("GetSettings1", {"focallength"});
    EXPECT_EQ(text.rfind("1000", 0), 0u) << text;
    // An empty value deletes the line: the field takes its reading fallback.
    Run("SettingsChange", {"FocalLength", ""});
    EXPECT_EQ(settings->FocalLength, 999.0);  // the reading fallback of the key
    EXPECT_EQ(Run("GetSettings1", {"NoSuchKey"}), "");
    EXPECT_EQ(engine->ResultCode, 0);
}

struct LoadCase {
    const char* command;
    const char* argument;
    const char* message;
    int resultCode;
};

TEST_F(SettingsCommandsTest, FailedLoadsReportAndKeepTheSettings)
{
    const LoadCase cases[] = {
        {"SettingsLoadFromDefaultFileName", "", "Error in: SettingsLoadFromDefaultFileName, in  line 4", 0},
        {"SettingsLoadFromEXEPath", "set/none.ini", "Error in: SettingsLoadFromEXEPath , FileName:set/none.ini line 4",
         -64},
        {"SettingsLoadFromFile", "/nowhere/none.ini", "Error in: SettingsLoadFromFile , FileName:/nowhere/none.ini line 4",
         -64},
    };
    // A file loaded before stays the answer.
    Run("SettingsSaveToFile", {"mode.ini"});
    ASSERT_EQ(Run("SettingsLoadFromEXEPath", {"set/mode.ini"}), folder + "set/mode.ini");
    settings->FocalLength = 1234;
    engine->LineIndex = 3;
    for (const auto& c : cases) {
        engine->ResultCode = 0;
        EXPECT_EQ(Run(c.command, {c.argument}), folder + "set/mode.ini") << c.command;
        EXPECT_EQ(engine->LastError, c.message);
        EXPECT_EQ(engine->ResultCode, c.resultCode) << c.command;
        EXPECT_EQ(settings->FocalLength, 1234.0);
    }
}

TEST_F(SettingsCommandsTest, UseCommonTakesFlagsOnly)
{
    settings->UseCommon = 1;
    engine->LineIndex = 5;
    EXPECT_EQ(Run("SettingsUseCommon", {"0"}), "0");
    EXPECT_EQ(settings->UseCommon, 0);
    // A text that is no flag is refused by the command's domain before
    // the option is touched.
    for (const char* text : {"2", "997"}) {
        EXPECT_EQ(Run("SettingsUseCommon", {text}), "");
        EXPECT_EQ(engine->LastError, std::string("SettingsUseCommon, line 6: argument 1, use the common settings \"") +
                                         text + "\" lies outside its domain: 0 or 1 (true or false), nothing was changed");
        EXPECT_EQ(settings->UseCommon, 0);
    }
    EXPECT_EQ(Run("SettingsUseCommon", {"true"}), "1");
    EXPECT_EQ(settings->UseCommon, 1);
    // "false" means off: the option is switched off, not on.
    EXPECT_EQ(Run("SettingsUseCommon", {"false"}), "0");
    EXPECT_EQ(settings->UseCommon, 0);
}

} // namespace
