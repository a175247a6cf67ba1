/*
 * Checks TMyIniFile, whose ini file is shared with companion programs, and TStoreDateRA, which
 * appends fixed-width records to a data file. The fixture gives each test its own folder, points
 * the configuration there and records notices. The ini tests read results back through a separate
 * core::IniFile, so what they see came from disk. The record tests go through naming, opening,
 * adding and closing, and also try a null file and a file that cannot be created.
 */
#include "core/shared_ini_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/ini_file.h"
#include "core/shared_globals.h"
#include "platform/notifier.h"
#include "platform/paths.h"
#include "tests/test_support.h"

namespace fs = std::filesystem;

namespace {

using test_support::ReadBytes;

class SharedIniFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        folder = test_support::FreshOutputFolder(std::string("shared_ini_file_test/") + info->name());
        fs::create_directories(folder + "config");
        fs::create_directories(folder + "home");
        // Has to be set before a test creates its TMyIniFile, since the path in IniPath() lies
        // below this folder. The final 1 overwrites a value already in the environment.
        setenv("XDG_CONFIG_HOME", (folder + "config").c_str(), 1);
        platform::SetProgramFolder(folder + "home");
        platform::InstallNotifier(&notifier);
    }

    // The notifier is a member and dies with the test, so it is uninstalled here; otherwise the
    // platform layer would be left with a pointer to a destroyed object.
    void TearDown() override { platform::InstallNotifier(nullptr); }

    std::string IniPath() const { return folder + "config/TR_PM_V1.ini"; }

    std::string folder;
    platform::RecordingNotifier notifier;
};

TEST_F(SharedIniFileTest, RecordsProgramFolderAndLastImage)
{
    TMyIniFile ini;
    EXPECT_EQ(ini.FileName(), IniPath());
    ini.WriteProgramDir("Tarvelo");
    ini.WriteLastImageTarvelo("/data/img/image0001.fit");
    core::IniFile written(IniPath());
    EXPECT_EQ(written.ReadString("Dirs1", "Tarvelo", ""), folder + "home/");
    EXPECT_EQ(written.ReadString("Files1", "LastImageTarvelo", ""), "/data/img/image0001.fit");
    EXPECT_NE(ReadBytes(IniPath()).find("[Dirs1]\r\nTarvelo="), std::string::npos);
    EXPECT_TRUE(notifier.Calls().empty());
}

// A shared file found damaged (garbage of a crash, a NUL, a control byte):
// before the program writes its line it keeps the file's bytes once as a
// copy and names the file and the copy; the companions' lines, also those
// after the NUL, stay, the damaged ones go.
TEST_F(SharedIniFileTest, ADamagedSharedFileIsKeptAsACopyAndNamedBeforeItIsWritten)
{
    std::string garbage = "[Files1]\r\nDataFileVembra=/data/a.dat\r\n\x01\x7f\xfe junk";
    // Appended as a single char, because a NUL inside a literal would end the C string that +=
    // reads.
    garbage += '\0';
    garbage += "more\r\n";
    for (int i = 0; i < 200; ++i) garbage += std::string("\x02\x03 garbage ") + char('a' + i % 26) + "\r\n";
    garbage += "[Dirs1]\r\nVembra=/opt/vembra/\r\n";
    test_support::WriteBytes(IniPath(), garbage);
    TMyIniFile ini;
    ini.WriteLastImageTarvelo("/data/img/image0001.fit");
    std::vector<std::string> copies;
    // The copy's name ends in a part the test does not know, so the folder is searched; rfind with
    // position 0 matches only at the start of a name.
    for (const auto& entry : fs::directory_iterator(folder + "config"))
        if (entry.path().filename().string().rfind("TR_PM_V1.ini.damaged-", 0) == 0)
            copies.push_back(entry.path().string());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadBytes(copies[0]), garbage);
    bool named = false;
    for (const std::string& text : notifier.Texts())
        named = named || (text.find(IniPath()) != std::string::npos && text.find(copies[0]) != std::string::npos);
    EXPECT_TRUE(named) << "the damaged file and its copy are not named";
    core::IniFile written(IniPath());
    EXPECT_EQ(written.ReadString("Files1", "DataFileVembra", ""), "/data/a.dat");
    EXPECT_EQ(written.ReadString("Files1", "LastImageTarvelo", ""), "/data/img/image0001.fit");
    EXPECT_EQ(written.ReadString("Dirs1", "Vembra", ""), "/opt/vembra/");
    EXPECT_FALSE(written.HasProblem());
}

TEST_F(SharedIniFileTest, ReadsWhatTheCompanionWroteMeanwhile)
{
    TMyIniFile ini;
    EXPECT_EQ(ini.ReadDataFileVembra(), "nul.dat");
    ini.WriteProgramDir("Tarvelo");

    core::IniFile companion(IniPath());
    companion.WriteString("Files1", "DataFileVembra", "/data/DateRA2.dat");
    ASSERT_TRUE(companion.UpdateFile());
    // ini was created before the companion wrote, so a value remembered from the first read would
    // still give nul.dat.
    EXPECT_EQ(ini.ReadDataFileVembra(), "/data/DateRA2.dat");

    // Our own writes keep the companion's line.
    ini.WriteLastImageTarvelo("/data/img/image0002.fit");
    EXPECT_EQ(core::IniFile(IniPath()).ReadString("Files1", "DataFileVembra", ""),
              "/data/DateRA2.dat");
}

TEST_F(SharedIniFileTest, EachObjectAnswersForItsOwnValidity)
{
    auto first = std::make_unique<TMyIniFile>();
    TMyIniFile second;
    first.reset();
    EXPECT_TRUE(second.IsValid());
    second.WriteLastImageTarvelo("/x.fit");
    EXPECT_TRUE(notifier.Calls().empty());

    second.Valid = 0;
    // An invalid object answers with nul.dat and reports once, the text ending in the 0 just
    // stored in Valid.
    EXPECT_EQ(second.ReadDataFileVembra(), "nul.dat");
    ASSERT_EQ(notifier.Texts().size(), 1u);
    EXPECT_EQ(notifier.Texts()[0], "TMyIniFile is not valid 0");
    second.Valid = 123;
}

TEST_F(SharedIniFileTest, RecordGoldenBytesAndAppending)
{
    const std::string golden = ReadBytes(std::string(TARVELO_SOURCE_DIR) +
                                        "/tests/core/data/settings/date_ra_record.dat");
    // 142 bytes are four numbers of 20, a name of 40, 20 blanks and CR LF.
    ASSERT_EQ(golden.size(), 142u);
    EXPECT_EQ(TStoreDateRA::FormatLine(2454000.5L, 123.456L, -5.25L, 60.0L,
                                       "c:\\img\\image0001.fit"),
              golden);

    TStoreDateRA store;
    store.SetFileName(folder + "DateRA2.dat");
    // The second round reopens an existing file, so opening must append; truncating would leave
    // one record instead of two.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(store.OpenDateRAFile(), 0);
        EXPECT_EQ(store.AddDateRAToFile(2454000.5L, 123.456L, -5.25L, 60.0L,
                                        "c:\\img\\image0001.fit"),
                  0);
        store.CloseDateRAFile();
        EXPECT_FALSE(store.IsOpen());
    }
    EXPECT_EQ(ReadBytes(folder + "DateRA2.dat"), golden + golden);

    // Opening on demand works too.
    EXPECT_EQ(store.AddDateRAToFile(1, 2, 3, 4, "x"), 0);
    store.CloseDateRAFile();
    EXPECT_EQ(fs::file_size(folder + "DateRA2.dat"), 3 * 142u);
}

TEST_F(SharedIniFileTest, FieldsKeepTheirWidth)
{
    const std::string fifty(50, 'n');
    const std::string line = TStoreDateRA::FormatLine(0, 0, 0, 0, fifty);
    ASSERT_EQ(line.size(), 142u);
    // The 50 letters are cut to the 40 of the name field, which starts at 80, after four numbers
    // of 20.
    EXPECT_EQ(line.substr(80, 40), std::string(40, 'n'));
    EXPECT_EQ(line.substr(120, 22), std::string(20, ' ') + "\r\n");

    // Values too wide for fixed notation still fill exactly one field.
    for (long double v : {1e25L, -1.5e300L, -1234567890.123L, 1234567890.5L, 1e-12L}) {
        // In fixed notation with nine decimals -1234567890.123 would take 21 characters, and one
        // character too many would shift every field after it in the record.
        const std::string field = TStoreDateRA::FormatNumber(v);
        EXPECT_EQ(field.size(), 20u) << field;
        EXPECT_EQ(TStoreDateRA::FormatLine(v, v, v, v, "a").size(), 142u);
    }
    // This value needs all 20 characters, so the blank that ends the -5.25 field is missing here.
    EXPECT_EQ(TStoreDateRA::FormatNumber(1234567890.5L), "1234567890.500000000");
    EXPECT_EQ(TStoreDateRA::FormatNumber(-5.25L), "       -5.250000000 ");
}

TEST_F(SharedIniFileTest, NullRecordFileTouchesNoFile)
{
    const fs::path before = fs::current_path();
    fs::create_directories(folder + "cwd");
    // The tests run in an empty folder, so a file created under one of these names would show up.
    // On Linux a backslash is an ordinary character in a file name, so even the last name would
    // land here.
    fs::current_path(folder + "cwd");
    for (const char* name : {"nul.dat", "NUL", "c:\\data\\nul.dat"}) {
        TStoreDateRA store;
        store.SetFileName(name);
        EXPECT_EQ(store.OpenDateRAFile(), 0) << name;
        EXPECT_EQ(store.AddDateRAToFile(1, 2, 3, 4, "image.fit"), 0) << name;
        store.CloseDateRAFile();
    }
    // The working directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(before);
    EXPECT_TRUE(fs::is_empty(folder + "cwd"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    EXPECT_TRUE(notifier.Calls().empty());
}

TEST_F(SharedIniFileTest, UnwritableRecordFileFailsWithAMessage)
{
    TStoreDateRA store;
    store.SetFileName(folder + "missing/DateRA2.dat");
    EXPECT_EQ(store.AddDateRAToFile(1, 2, 3, 4, "image.fit"), -1);
    const auto texts = notifier.Texts();
    // The add opens the file on demand: creating it fails first, then opening it, each with its
    // own message.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "TStoreDateRA::OpenDateRAFile() : Can not open File (FileCreate) " +
                            folder + "missing/DateRA2.dat");
    EXPECT_EQ(texts[1], "TStoreDateRA::OpenDateRAFile() : Can not open File (FileOpen) " +
                            folder + "missing/DateRA2.dat");
}

TEST_F(SharedIniFileTest, CopyTakesTheNameAndStartsClosed)
{
    TStoreDateRA a;
    a.SetFileName(folder + "r.dat");
    ASSERT_EQ(a.OpenDateRAFile(), 0);
    TStoreDateRA b;
    b.SetFileName(folder + "other.dat");
    ASSERT_EQ(b.OpenDateRAFile(), 0);
    // b is open on another file at this point: the assignment has to let go of it and must not
    // take over a's open file.
    b = a;
    EXPECT_EQ(b.GetFileName(), folder + "r.dat");
    EXPECT_FALSE(b.IsOpen());
    EXPECT_TRUE(a.IsOpen());
}

} // namespace
