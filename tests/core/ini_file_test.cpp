/*
 * Checks reading and changing INI files that other programs write as well. An IniFile keeps the
 * lines of the text and changes only those a write concerns, so comments, blank lines and foreign
 * keys survive. By default changes stay in memory until UpdateFile saves them; in Direct mode each
 * write goes to the file at once and reads see what others have written. Section and key names are
 * matched without regard to case, and of two sections with the same name the first is read.
 */
#include "core/ini_file.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

using Names = std::vector<std::string>;

using test_support::OutputFolder;
using test_support::ReadBytes;
using test_support::WriteBytes;

// A shared file as the companion programs leave it: a comment, blank lines,
// blanks around '=', LF line ends.
const char* const kShared =
    "; written by Vembra\n"
    "[Dirs1]\n"
    "Tarvelo=C:\\tarvelo\\\n"
    "\n"
    "[Files1]\n"
    "DataFileVembra = /data/DateRA2.dat \n"
    "LastImageTarvelo=/img/a.fit\n"
    "Count=0x10\n"
    "Bad=12a\n"
    "North=48.8364\n"
    "Comma=48,8364\n"
    "\n"
    "[files1]\n"
    "DataFileVembra=second\n";

class SharedIni : public ::testing::Test {
protected:
    // The text is set directly, so these tests need no file on disk.
    void SetUp() override { ini.SetText(kShared); }
    IniFile ini;
};

TEST_F(SharedIni, ReadsSectionsAndKeysIgnoringCaseAndBlanks)
{
    // The blanks around '=' and at the end of the line are not part of the value. The later
    // [files1] holds the same key with "second", which must not win.
    EXPECT_EQ(ini.ReadString("Files1", "DataFileVembra", "nul.dat"), "/data/DateRA2.dat");
    EXPECT_EQ(ini.ReadString("FILES1", "datafilevembra", "nul.dat"), "/data/DateRA2.dat");
    EXPECT_EQ(ini.ReadString("Dirs1", "Tarvelo", ""), "C:\\tarvelo\\");
    EXPECT_EQ(ini.ReadString("Files1", "Missing", "nul.dat"), "nul.dat");
    EXPECT_EQ(ini.ReadString("Nowhere", "Tarvelo", "x"), "x");
    // A key of one section is not found in another.
    EXPECT_EQ(ini.ReadString("Dirs1", "LastImageTarvelo", "none"), "none");
}

TEST_F(SharedIni, ReadsNumbers)
{
    // "0x10" is read as hexadecimal, giving 16. "12a" gives the default 5 and not 12: a number
    // counts only if the whole value is one.
    EXPECT_EQ(ini.ReadInteger("Files1", "Count", 5), 16);
    EXPECT_EQ(ini.ReadInteger("Files1", "Bad", 5), 5);
    EXPECT_EQ(ini.ReadInteger("Files1", "Missing", 5), 5);
    EXPECT_EQ(ini.ReadFloat("Files1", "North", 0), 48.8364L);
    EXPECT_EQ(ini.ReadFloat("Files1", "Comma", 1000), 1000);   // no guessing
    // Count is 16, and any such nonzero number counts as true.
    EXPECT_TRUE(ini.ReadBool("Files1", "Count", false));
    EXPECT_FALSE(ini.ReadBool("Files1", "Missing", false));
    EXPECT_TRUE(ini.ReadBool("Files1", "Missing", true));
}

TEST_F(SharedIni, ListsSectionsAndKeys)
{
    // Both copies are listed with their own spelling, but the keys that follow come only from the
    // first copy, even when it is asked for as "files1".
    EXPECT_EQ(ini.ReadSections(), (Names{"Dirs1", "Files1", "files1"}));
    EXPECT_EQ(ini.ReadSection("files1"), (Names{"DataFileVembra", "LastImageTarvelo", "Count",
                                                "Bad", "North", "Comma"}));
    EXPECT_TRUE(ini.SectionExists("DIRS1"));
    // The whole name must match; the beginning of "Dirs1" is not enough.
    EXPECT_FALSE(ini.SectionExists("Dirs"));
    EXPECT_TRUE(ini.ValueExists("Files1", "north"));
    EXPECT_FALSE(ini.ValueExists("Dirs1", "North"));
}

TEST(IniFile, WritingKeepsEverythingElseInPlace)
{
    const std::string path = OutputFolder("IniFileWrite") + "TR_PM_V1.ini";
    WriteBytes(path, kShared);
    IniFile ini(path);
    ASSERT_TRUE(ini.Loaded());
    ini.WriteString("files1", "lastimagetarvelo", "/img/b.fit");   // line keeps its key
    ini.WriteString("Dirs1", "Pelmoric", "C:\\pelmoric\\");        // after the last key
    ini.WriteInteger("Files1", "Count", -1062731775);
    // 0.1 must come out as "0.1", without the extra digits that the binary value would show at
    // long double precision.
    ini.WriteFloat("Position", "x", 0.1);                          // new section at the end
    ini.WriteBool("Position", "Shown", true);
    ini.DeleteKey("Files1", "Bad");
    ASSERT_TRUE(ini.UpdateFile());
    // The input had LF line ends; saving writes CRLF throughout. Untouched lines keep their inner
    // blanks, as the DataFileVembra line shows, and a new section is set off by a blank line.
    EXPECT_EQ(ReadBytes(path),
              "; written by Vembra\r\n"
              "[Dirs1]\r\n"
              "Tarvelo=C:\\tarvelo\\\r\n"
              "Pelmoric=C:\\pelmoric\\\r\n"
              "\r\n"
              "[Files1]\r\n"
              "DataFileVembra = /data/DateRA2.dat \r\n"
              "LastImageTarvelo=/img/b.fit\r\n"
              "Count=-1062731775\r\n"
              "North=48.8364\r\n"
              "Comma=48,8364\r\n"
              "\r\n"
              "[files1]\r\n"
              "DataFileVembra=second\r\n"
              "\r\n"
              "[Position]\r\n"
              "x=0.1\r\n"
              "Shown=1\r\n");
}

TEST(IniFile, EraseSectionRemovesEveryCopyOfIt)
{
    IniFile ini;
    ini.SetText(kShared);
    ini.EraseSection("FILES1");
    // The blank line before [Files1] belongs to [Dirs1] and therefore stays.
    EXPECT_EQ(ini.Lines().Text(), "; written by Vembra\r\n[Dirs1]\r\nTarvelo=C:\\tarvelo\\\r\n\r\n");
    EXPECT_FALSE(ini.UpdateFile());   // bound to no file
}

// The reads look a key up instead of walking the file, and the writes keep
// that lookup up to date: after every kind of change (a key replaced, added
// inside a section, added to the last one, a new section, a key deleted, a
// section erased) each read gives what a fresh reading of the same lines
// gives.
TEST(IniFile, ReadsAfterEveryChangeMatchAFreshReading)
{
    // Each step works on the lines the earlier ones left, so their order matters. Additions near
    // the top, such as "Third" and "Fourth" in Dirs1, move every line below them; a lookup that
    // kept old line positions would then read wrong values. Erasing files1 removes both copies,
    // and "Back" must then open the section anew at the end.
    const std::function<void(IniFile&)> steps[] = {
        [](IniFile& ini) { ini.WriteString("Dirs1", "Tarvelo", "/t/"); },
        [](IniFile& ini) { ini.WriteString("Dirs1", "Added", "1"); },
        [](IniFile& ini) { ini.WriteString("FILES1", "Added", "2"); },
        [](IniFile& ini) { ini.WriteString("files1", "Later", "3"); },
        [](IniFile& ini) { ini.WriteString("New", "a", "4"); },
        [](IniFile& ini) { ini.WriteString("New", "b", "5"); },
        [](IniFile& ini) { ini.WriteString("Dirs1", "Third", "6"); },
        [](IniFile& ini) { ini.WriteString("Newer", "a", "7"); },
        [](IniFile& ini) { ini.WriteString("new", "c", "8"); },
        [](IniFile& ini) { ini.DeleteKey("Files1", "North"); },
        [](IniFile& ini) { ini.WriteString("Files1", "North", "9"); },
        [](IniFile& ini) { ini.EraseSection("files1"); },
        [](IniFile& ini) { ini.WriteString("Files1", "Back", "10"); },
        [](IniFile& ini) { ini.WriteString("Dirs1", "Fourth", "11"); },
        [](IniFile& ini) { ini.WriteString("Newer", "b", "12"); },
    };
    IniFile ini;
    ini.SetText(kShared);
    int step = 0;
    for (const auto& change : steps) {
        // The text is taken before the change runs, so a failure shows the lines the step started
        // from.
        SCOPED_TRACE("step " + std::to_string(++step) + ":\n" + ini.Lines().Text());
        change(ini);
        IniFile fresh;
        // Parsing the same lines from scratch gives a lookup that no write has touched, against
        // which the maintained one is compared.
        fresh.SetText(ini.Lines().Text());
        ASSERT_EQ(ini.ReadSections(), fresh.ReadSections());
        for (const std::string& section : fresh.ReadSections()) {
            ASSERT_EQ(ini.ReadSection(section), fresh.ReadSection(section)) << section;
            for (const std::string& key : fresh.ReadSection(section))
                EXPECT_EQ(ini.ReadString(section, key, "?"), fresh.ReadString(section, key, "?"))
                    << section << "." << key;
        }
    }
}

TEST(IniFile, MissingFileIsCreatedOnSave)
{
    const std::string folder = OutputFolder("IniFileCreate");
    const std::string path = folder + "Settings1.ini";
    // Removes what an earlier run left behind, so that the file is really missing.
    fs::remove(path);
    IniFile ini(path);
    EXPECT_FALSE(ini.Loaded());
    EXPECT_EQ(ini.ReadInteger("SomeSettings", "Port", 123), 123);
    // The value equals the default just returned, yet it must be written: reading a default does
    // not store it.
    ini.WriteInteger("SomeSettings", "Port", 123);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(ReadBytes(path), "[SomeSettings]\r\nPort=123\r\n");
    // Saving creates a missing file but not a missing folder; the failure is reported by the
    // return value.
    EXPECT_FALSE(IniFile(folder + "no such folder/x.ini").UpdateFile());
}

TEST(IniFile, DirectModeSharesEachChangeAtOnce)
{
    const std::string path = OutputFolder("IniFileDirect") + "TR_PM_V1.ini";
    WriteBytes(path, "[Files1]\r\nDataFileVembra=nul.dat\r\n");
    IniFile mainWindow(path, IniFile::Mode::Direct);
    // Both objects are opened before either writes. The second must still take in the first one's
    // change before saving its own, or [Dirs1] would be lost.
    IniFile camera2(path, IniFile::Mode::Direct);

    ASSERT_TRUE(mainWindow.WriteString("Dirs1", "Tarvelo", "/home/tarvelo/"));
    ASSERT_TRUE(camera2.WriteString("Files1", "LastImageTarvelo", "/img/c2.fit"));
    // The companion program changes the file behind our back.
    std::string text = ReadBytes(path);
    // 7 is the length of "nul.dat"; the replacement is longer, so the lines below it also move
    // within the file.
    text.replace(text.find("nul.dat"), 7, "/data/DateRA2.dat");
    WriteBytes(path, text);

    // The object that wrote first now sees both the outside change and the other object's key,
    // without being opened again.
    EXPECT_EQ(mainWindow.ReadString("Files1", "DataFileVembra", "nul.dat"), "/data/DateRA2.dat");
    EXPECT_EQ(mainWindow.ReadString("Files1", "LastImageTarvelo", ""), "/img/c2.fit");
    EXPECT_EQ(ReadBytes(path),
              "[Files1]\r\n"
              "DataFileVembra=/data/DateRA2.dat\r\n"
              "LastImageTarvelo=/img/c2.fit\r\n"
              "\r\n"
              "[Dirs1]\r\n"
              "Tarvelo=/home/tarvelo/\r\n");
}

} // namespace
