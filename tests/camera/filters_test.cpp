/*
 * Exercises filter-name lists through their whole life: read when a TFilters is constructed,
 * edited through one prompt and written out when it is deleted. A test that needs particular file
 * contents therefore deletes Filters1 first, prepares the folder and only then constructs a new
 * object. The editor tests instead work on the object the fixture already holds.
 */
#include "camera/filters.h"


#include "tests/camera/camera_fixture.h"

namespace {

using camera_test::CameraTest;
using core::StringList;

class Filters : public CameraTest {
protected:
    std::string Read(const std::string& path)
    {
        std::string bytes;
        core::LoadBytes(path, bytes);
        return bytes;
    }
    void Write(const char* name, const std::string& bytes)
    {
        test_support::WriteBytes(folder_ + "set/" + name, bytes);
    }
};

TEST_F(Filters, MissingFilesGiveBuiltInNamesThatAreWrittenAtTheEnd)
{
    delete Filters1;
    Filters1 = new TFilters;
    EXPECT_EQ(Filters1->CFW10Names().Count(), 10);
    EXPECT_EQ(Filters1->GetCFW10NamesText(), "Red;Green;Blue;Clear;Pos5;Pos6;Pos7;Pos8;Pos9;Pos10");
    EXPECT_EQ(Filters1->GetManualNamesText(), "Red;Green;Blue;Clear;Opaque;User;No");
    EXPECT_EQ(Filters1->InternNames().Lines(), (std::vector<std::string>{"Clear", "Opaque", "Red", "Green", "Blue"}));
    delete Filters1;
    // Cleared so that nothing can delete the freed object a second time through this pointer.
    Filters1 = nullptr;
    EXPECT_EQ(Read(folder_ + "set/FilterCFW10.ini"),
              "Red\r\nGreen\r\nBlue\r\nClear\r\nPos5\r\nPos6\r\nPos7\r\nPos8\r\nPos9\r\nPos10\r\n");
    EXPECT_EQ(Read(folder_ + "set/FilterCFWF.ini"), "Pos1\r\nPos2\r\nPos3\r\nPos4\r\n");
}

TEST_F(Filters, FilesAreReadAsTheyStand)
{
    // Must come before the writes below, since deleting the object writes name files into the same
    // folder.
    delete Filters1;
    Write("FilterMan.ini", "");
    Write("FilterCFW.ini", " H-alpha \n\nOIII\n");
    Filters1 = new TFilters;
    EXPECT_EQ(Filters1->ManualNames().Count(), 0);
    // The blank middle line stays as an empty name and the blanks around H-alpha survive, while
    // the final line break adds no fourth entry.
    EXPECT_EQ(Filters1->GetCFWNamesText(), " H-alpha ;;OIII");
}

struct EditCase {
    const char* answer;
    std::vector<std::string> expected;
};

class NamesEditor : public Filters, public ::testing::WithParamInterface<EditCase> {};

TEST_P(NamesEditor, ExternalWheelAnswer)
{
    notifier.QueueInput(GetParam().answer);
    Filters1->EditCFWNames();
    EXPECT_EQ(Filters1->CFWNames().Lines(), GetParam().expected);
    ASSERT_EQ(notifier.Calls().size(), 1u);
    EXPECT_EQ(notifier.Calls()[0].caption, "Fill in the names of the filters you are using");
    EXPECT_EQ(notifier.Calls()[0].text, "separated by \";\" ");
    EXPECT_EQ(notifier.Calls()[0].defaultValue, "Red;Green;Blue;Clear;User;User");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NamesEditor,
    ::testing::Values(
        EditCase{"a;b;;d;e;f;g", {"a", "b", "", "d", "e", "f", "User", "User", "User"}},
        EditCase{"default", {"default", "Green", "Blue", "Clear", "User", "User", "User", "User", "User"}},
        EditCase{"Default", {"Red", "Green", "Blue", "Clear", "User", "User2", "User", "User", "User"}},
        EditCase{"", {"Red", "Green", "Blue", "Clear", "User", "User", "User", "User", "User"}},
        EditCase{"x;", {"x", "", "Blue", "Clear", "User", "User", "User", "User", "User"}}));

TEST_F(Filters, CflDefaultLeavesEightNamesAndShortListsAreNeverLengthened)
{
    notifier.QueueInput("Default");
    Filters1->EditCFWLNames();
    EXPECT_EQ(Filters1->CFWLNames().Count(), 8);

    delete Filters1;
    Write("FilterCFW.ini", "A\r\nB\r\nC\r\n");
    Filters1 = new TFilters;
    EXPECT_EQ(Filters1->GetCFWNamesText(), "A;B;C");
    // Five names meet a list of three, so "4" and "5" are lost.
    notifier.QueueInput("1;2;3;4;5");
    Filters1->EditCFWNames();
    EXPECT_EQ(Filters1->CFWNames().Lines(), (std::vector<std::string>{"1", "2", "3"}));
}

} // namespace
