/*
 * Checks core::StringList, a list of byte strings used as plain lines, as name=value settings and
 * as the contents of a text file. The name=value tests share one prepared list; the others build
 * their own. SetText splits at several kinds of line end and Text writes one chosen kind, and the
 * file tests compare the exact bytes that SaveToFile leaves on disk. Bad indexes throw, while file
 * errors come back as false.
 */
#include "core/string_list.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/test_support.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

using Lines = std::vector<std::string>;

using test_support::OutputFolder;
using test_support::ReadBytes;
using test_support::WriteBytes;

// ---- name=value ---------------------------------------------------------

class NameValueList : public ::testing::Test {
protected:
    StringList list{Lines{"SBIG ST-7 Image", "Exposure=100", "FOCAL_LENGTH=30.000",
                          "User_4=Y2KYear=2002", "Note=", "exposure=200"}};
};

TEST_F(NameValueList, NamesAndValuesSplitAtTheFirstEquals)
{
    EXPECT_EQ(list.Names(0), "");
    EXPECT_EQ(list.ValueFromIndex(0), "");
    EXPECT_EQ(list.Names(3), "User_4");
    EXPECT_EQ(list.ValueFromIndex(3), "Y2KYear=2002");
    EXPECT_EQ(list.Values("User_4"), "Y2KYear=2002");
}

TEST_F(NameValueList, LookupTakesTheFirstMatchIgnoringCase)
{
    EXPECT_EQ(list.Values("exposure"), "100");
    EXPECT_EQ(list.IndexOfName("EXPOSURE"), 1);
    EXPECT_EQ(list.Values("Focal_length"), "30.000");
    EXPECT_EQ(list.Values("Note"), "");
    // Values gives an empty string both for Note and for a missing name; IndexOfName tells them
    // apart, 4 against -1.
    EXPECT_EQ(list.IndexOfName("Note"), 4);
    EXPECT_EQ(list.Values("Missing"), "");
    EXPECT_EQ(list.IndexOfName("Missing"), -1);
    // A line without '=' has no name, even when its text matches.
    EXPECT_EQ(list.IndexOfName("SBIG ST-7 Image"), -1);
    // Names are not trimmed.
    StringList spaced{Lines{"Key =1"}};
    EXPECT_EQ(spaced.IndexOfName("Key"), -1);
    EXPECT_EQ(spaced.Values("Key "), "1");
}

TEST_F(NameValueList, SetValueReplacesAppendsAndDeletes)
{
    list.SetValue("EXPOSURE", "300");   // first match only, in the given spelling
    list.SetValue("Aperture", "4.0000");
    list.SetValue("Focal_length", "");  // an empty value deletes the line
    list.SetValue("Absent", "");        // deleting what is not there changes nothing
    // The first Exposure is rewritten in place and keeps index 1, while exposure=200 stays as it
    // was; the new name goes to the end.
    EXPECT_EQ(list.Lines(), (Lines{"SBIG ST-7 Image", "EXPOSURE=300", "User_4=Y2KYear=2002",
                                   "Note=", "exposure=200", "Aperture=4.0000"}));
}

TEST(StringList, IndexOfIgnoresCase)
{
    StringList list{Lines{"End", "RampEnd", "END"}};
    EXPECT_EQ(list.IndexOf("end"), 0);
    EXPECT_EQ(list.IndexOf("rampend"), 1);
    EXPECT_EQ(list.IndexOf("En"), -1);
}

TEST(StringList, EditingLines)
{
    StringList list;
    EXPECT_EQ(list.Add("b"), 0);
    EXPECT_EQ(list.Add("d"), 1);
    list.Insert(0, "a");
    list.Insert(2, "c");
    // Index 4 equals the count here, which Insert accepts as an append. The list is now a b c d e,
    // so Delete(1) takes out b.
    list.Insert(4, "e");
    list.Delete(1);
    list[0] = "A";
    EXPECT_EQ(list.Lines(), (Lines{"A", "c", "d", "e"}));
    EXPECT_EQ(list.Count(), 4);
    // Four lines are left, so the last valid index for Delete and [] is 3.
    EXPECT_THROW(list.Delete(4), std::out_of_range);
    EXPECT_THROW(list.Delete(-1), std::out_of_range);
    EXPECT_THROW(list.Insert(6, "x"), std::out_of_range);
    EXPECT_THROW(static_cast<void>(list[4]), std::out_of_range);
}

// ---- text ---------------------------------------------------------------

TEST(StringList, SplitsAtEveryLineEnd)
{
    struct Case {
        std::string text;
        Lines lines;
    };
    // CR LF and LF CR each count as one line end, so LF CR LF CR between a and b gives one empty
    // line, not three. A line end closes a line without opening another: a lone CR LF is one empty
    // line, and empty text is none. The length 15 keeps the NUL and the 6 bytes after it in the
    // test string.
    const Case cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\n\rb\n\r", {"a", "b"}},             // camera header files end lines LF CR
        {"a\rb", {"a", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\n\nb", {"a", "", "b"}},
        {"a\n\r\n\rb", {"a", "", "b"}},
        {"a\r\r\nb", {"a", "", "b"}},
        {"", {}},
        {"\r\n", {""}},
        {"x=1\r\ny=2", {"x=1", "y=2"}},
        {std::string("name.fit\0junk\r\n", 15), {"name.fit"}},  // text ends at NUL
        {"K=\xE9t\xE9\xFF\r\n", {"K=\xE9t\xE9\xFF"}},          // Latin-1 kept as bytes
    };
    for (const auto& c : cases) {
        StringList list;
        list.SetText(c.text);
        EXPECT_EQ(list.Lines(), c.lines) << testing::PrintToString(c.text);
    }
}

TEST(StringList, TextEndsEveryLine)
{
    StringList list{Lines{"a", "", "b=1"}};
    EXPECT_EQ(list.Text(), "a\r\n\r\nb=1\r\n");
    list.SetLineBreak("\n\r");
    EXPECT_EQ(list.Text(), "a\n\r\n\rb=1\n\r");
    EXPECT_EQ(StringList().Text(), "");
}

// ---- files --------------------------------------------------------------

TEST(StringList, SavesGoldenBytesAndReadsThemBack)
{
    const std::string path = OutputFolder("StringListSave") + "settings.ini";
    StringList list{Lines{"FocalLength=750.000000000000", "Observer=M\xFCller", "", "End"}};
    ASSERT_TRUE(list.SaveToFile(path));
    // The byte FC goes out unchanged; a conversion to UTF-8 would turn it into two bytes.
    EXPECT_EQ(ReadBytes(path),
              "FocalLength=750.000000000000\r\nObserver=M\xFCller\r\n\r\nEnd\r\n");

    StringList back;
    ASSERT_TRUE(back.LoadFromFile(path));
    EXPECT_EQ(back.Lines(), list.Lines());
}

TEST(StringList, SavesWithAnotherLineEnd)
{
    const std::string path = OutputFolder("StringListSaveLfCr") + "header.txt";
    StringList list{Lines{"SBIG ST-7 Image", "End"}};
    list.SetLineBreak("\n\r");
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_EQ(ReadBytes(path), "SBIG ST-7 Image\n\rEnd\n\r");
}

TEST(StringList, SaveReplacesTheFileAndLeavesNoTemporaryFile)
{
    const std::string folder = OutputFolder("StringListReplace");
    const std::string path = folder + "list.txt";
    // With longer old contents, writing over the file without shortening it would leave a tail
    // behind the new line.
    WriteBytes(path, "old contents that are longer than the new ones\r\n");
    StringList list{Lines{"new"}};
    ASSERT_TRUE(list.SaveToFile(path));
    EXPECT_EQ(ReadBytes(path), "new\r\n");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++files;
    EXPECT_EQ(files, 1);
}

TEST(StringList, FailedSaveAndLoadReportFailure)
{
    const std::string folder = OutputFolder("StringListFailures");
    StringList list{Lines{"kept"}};
    EXPECT_FALSE(list.SaveToFile(folder + "no such folder/list.txt"));
    EXPECT_FALSE(list.SaveToFile(""));
    EXPECT_FALSE(list.LoadFromFile(folder + "missing.txt"));
    // A failed load must leave the lines already in the list.
    EXPECT_EQ(list.Lines(), Lines{"kept"});
}

} // namespace
