// List variables: the store's operations and result codes, the method
// calls of scripts, List files, Assign and the copies of the interpreter's
// own lists.

#include <gtest/gtest.h>

#include <strings.h>
#include <unistd.h>

#include <filesystem>

#include "platform/notifier.h"
#include "platform/paths.h"
#include "platform/text_collation.h"
#include "script/list_variables.h"
#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script::TListList;
using script_test::ScriptFixture;

// Plain case-blind order, so the tests do not hang on the machine's locale.
class CaseBlindCollation final : public platform::TextCollation {
public:
    // Folding goes only as far as strcasecmp takes it, and a text is compared up to its first NUL
    // because both sides pass through c_str().
    int CompareText(const std::string& a, const std::string& b) const override
    {
        ++calls;
        return strcasecmp(a.c_str(), b.c_str());
    }
    // Mutable because CompareText is const. SortTextNamesAndAssign reads it to tell that a sort
    // really came through this object.
    mutable int calls = 0;
};

// Gives each test a lists folder and puts its own collation and notifier in the platform's place.
// Tests act through script lines with Eval and check the stored strings with Lines, so a wrong
// result text and a wrong list show up separately.
class Lists : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        platform::SetProgramFolder(folder);
        // The path is joined without a separator, so folder has to end in a slash. The folder must
        // exist before a save, which does not make it.
        std::filesystem::create_directories(folder + "command/lists");
        platform::InstallTextCollation(&collation);
        platform::InstallNotifier(&notifier);
    }
    // The installed pointers lead to members of this fixture object, which is destroyed after each
    // test. Without the reset the platform would keep dangling pointers.
    void TearDown() override
    {
        platform::InstallNotifier(nullptr);
        platform::InstallTextCollation(nullptr);
    }
    // Drops the code Immediate returns. A test that cares about a failed line calls Immediate
    // itself and looks at LineFailure or ExecutedFailure.
    std::string Eval(const std::string& text)
    {
        queued_line::Immediate(*engine, text);
        return engine->LastResult;
    }
    // Reads the store directly, so a check runs no script line and leaves LastResult alone. The
    // cast is unchecked and relies on engine->Lists being a ListVariables. "<no list>" keeps an
    // undeclared name apart from a declared but empty List.
    std::vector<std::string> Lines(const std::string& name)
    {
        auto& store = static_cast<script::ListVariables&>(*engine->Lists).Store();
        const auto* l = store.FindList(name);
        return l ? *l : std::vector<std::string>{"<no list>"};
    }
    using V = std::vector<std::string>;

    CaseBlindCollation collation;
    platform::RecordingNotifier notifier;
};

TEST(ListStore, OperationsGiveTheirResultCodes)
{
    TListList s;
    // On an undeclared name, the operations with a code answer kNoList and those giving a text
    // answer "".
    EXPECT_EQ(s.ClearList("L"), TListList::kNoList);
    EXPECT_EQ(s.Push("L", "x"), TListList::kNoList);
    EXPECT_EQ(s.SetValue("L", "k", "v"), TListList::kNoList);
    EXPECT_EQ(s.GetString("L", 0), "");
    EXPECT_EQ(s.Text("L"), "");
    EXPECT_EQ(s.Pop("L"), "");

    s.AddList("L");
    s.FillList("L", 2);
    // Two filled strings have the indexes 0 and 1, so 2 is already outside for SetString. Insert
    // also takes the index equal to the count and appends there, which makes 2 valid and 3
    // outside.
    EXPECT_EQ(s.SetString("L", 2, "x"), TListList::kOutside);
    EXPECT_EQ(s.DeleteString("L", 5), TListList::kOutside);
    EXPECT_EQ(s.Insert("L", 3, "x"), TListList::kOutside);
    EXPECT_EQ(s.Insert("L", 2, "end"), TListList::kDone);
    EXPECT_EQ(s.Assign("L", "none"), TListList::kNoList);
    // Two filled strings and the inserted "end"; the failed Assign from an unknown List took
    // nothing away.
    EXPECT_EQ(s.Count("L"), 3);

    // The same name again: a second, unreachable List.
    s.AddList("L");
    EXPECT_EQ(s.ListCount(), 2u);
    // Lookup by name stops at the first List: the new empty one would have given 0 here and ""
    // from Pop.
    EXPECT_EQ(s.Count("L"), 3);
    EXPECT_EQ(s.Pop("L"), "end");
}

TEST(ListFiles, ReadAtEveryLineEndKeepingEveryByte)
{
    // "\r\n" is one line end, but "\n\r" is two, so "a\n\rb" has an empty line in the middle. An
    // end after the last line adds no empty line, and a last line without one still counts. The
    // text with the NUL is built with its length, 9, since a plain literal would stop at the NUL.
    const struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb\r", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {std::string("a\r\nb\0c\r\nd", 9), {"a", std::string("b\0c", 3), "d"}},
        {"", {}},
        {"\xe9t\xe9\r\n", {"\xe9t\xe9"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(script::SplitListFileText(c.bytes), c.lines) << c.bytes;
    // The last line gets its "\r\n" too, whatever the text it was read from had.
    EXPECT_EQ(script::ListFileText({"a", "", "b"}), "a\r\n\r\nb\r\n");
}

// The rows run in order on one engine, each starting from the List the row before left, so a row
// can't be moved or dropped without recalculating those after it.
TEST_F(Lists, MethodCallsOfTheEdgeCases)
{
    // SetValue finds its key without regard to case and replaces the whole entry, so "Speed=5"
    // becomes "speed=7"; the value NULL removes it. SetString, Insert and DeleteString give back
    // their last argument even when the index is past the end and nothing changes. Indexes may be
    // hexadecimal: $2 reaches the third string, and 0x1 deletes the "i" inserted at 1.
    const struct {
        std::string line;
        std::string result;
        std::vector<std::string> after;  // L afterwards
    } cases[] = {
        {"List L 3", "L", {"0", "0", "0"}},
        {"L Count", "3", {"0", "0", "0"}},
        {"L GetString 2", "0", {"0", "0", "0"}},
        {"L Push a", "a", {"0", "0", "0", "a"}},
        {"L Push b", "b", {"0", "0", "0", "a", "b"}},
        {"L Pop", "b", {"0", "0", "0", "a"}},
        {"L Count", "4", {"0", "0", "0", "a"}},
        {"L Put x", "x", {"x", "0", "0", "0", "a"}},
        {"L Clear", "L", {}},
        {"L SetValue Speed 5", "5", {"Speed=5"}},
        {"L SetValue speed 7", "7", {"speed=7"}},
        {"L GetValue SPEED", "7", {"speed=7"}},
        {"L SetValue speed NULL", "", {}},
        {"L FillList 4", "4", {"0", "0", "0", "0"}},
        {"L GetString -1", "", {"0", "0", "0", "0"}},
        {"L SetString 9 x", "x", {"0", "0", "0", "0"}},
        {"L SetString 4 x", "x", {"0", "0", "0", "0"}},
        {"L SetString $2 y", "y", {"0", "0", "y", "0"}},
        {"L Insert 1 i", "i", {"0", "i", "0", "y", "0"}},
        {"L DeleteString 9", "9", {"0", "i", "0", "y", "0"}},
        {"L DeleteString 0x1", "0x1", {"0", "0", "y", "0"}},
        {"L FillList -2", "-2", {"0", "0", "y", "0"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Eval(c.line), c.result) << c.line;
        EXPECT_EQ(Lines("L"), c.after) << c.line;
    }
}

TEST_F(Lists, SortTextNamesAndAssign)
{
    Eval("List L 0");
    Eval("L Push b");
    Eval("L Push A");
    Eval("L Push c");
    EXPECT_EQ(Eval("L Sort"), "L");
    EXPECT_EQ(Lines("L"), (V{"A", "b", "c"}));
    // Byte order would also give A, b, c, so the order alone does not show which comparison was
    // used; the count does.
    EXPECT_GT(collation.calls, 0) << "sorted through the platform's collation";
    EXPECT_EQ(Eval("L Text"), "A\r\nb\r\nc\r\n");

    // Names count with their case.
    Eval("List l 1");
    EXPECT_EQ(Lines("l"), V{"0"});
    EXPECT_EQ(Eval("l Count"), "1");
    EXPECT_EQ(Eval("L Count"), "3");

    // A second List L: the error, and L still names the first one.
    const int before = engine->Errors.Count();
    queued_line::Immediate(*engine, "List L 2");
    ASSERT_GT(engine->Errors.Count(), before);
    EXPECT_EQ(engine->Errors[before], " Error , List already declared L  in line 1");
    EXPECT_EQ(Eval("L Count"), "3");

    Eval("List M 1");
    EXPECT_EQ(Eval("M Assign L"), "M");
    // M began as one "0", so Assign replaces the contents instead of adding to them.
    EXPECT_EQ(Lines("M"), (V{"A", "b", "c"}));
    Eval("M Clear");
    Eval("M Push keep");
    // An unknown source still gives the target's name, so only the surviving "keep" shows that
    // nothing was copied.
    EXPECT_EQ(Eval("M Assign nosuchlist"), "M");
    EXPECT_EQ(Lines("M"), V{"keep"});
}

TEST_F(Lists, UnknownMethodLeavesAnErrorAndGivesTheName)
{
    Eval("List L 1");
    const int before = engine->Errors.Count();
    EXPECT_EQ(Eval("L Bogus"), "L");
    ASSERT_EQ(engine->Errors.Count(), before + 1);
    EXPECT_NE(engine->Errors[before].find("Bogus"), std::string::npos);
}

// These indexes fail the line, unlike the quiet ones in MethodCallsOfTheEdgeCases. With two
// strings, GetString 2 is just past the end and fails, while GetString -1 gives ""; DeleteString
// fails at -1 but not at 9.
TEST_F(Lists, IndexErrorsFailTheLineAndChangeNothing)
{
    Eval("List L 2");
    for (const char* line : {"L GetString 2", "L Insert 3 x", "L Insert -1 x", "L DeleteString -1"}) {
        // Cleared in each pass, or the text left by the previous line would satisfy the search
        // below.
        engine->LineFailure.clear();
        EXPECT_NO_THROW(queued_line::Immediate(*engine, line)) << line;
        EXPECT_NE(engine->LineFailure.find("List index out of bounds"), std::string::npos) << line;
        EXPECT_EQ(Lines("L"), (V{"0", "0"})) << line;
    }
}

TEST_F(Lists, FilesInTheListsFolderOrWhereNamed)
{
    Eval("List L 0");
    Eval("L Push a");
    Eval("L Push b");
    EXPECT_EQ(Eval("L SaveToFile data.txt"), "data.txt");
    EXPECT_EQ(test_support::ReadBytes(folder + "command/lists/data.txt"), "a\r\nb\r\n");

    Eval("List M 1");
    // A missing file gives its name back and leaves M alone; a successful load gives "". A script
    // can tell the two apart by the result.
    EXPECT_EQ(Eval("M LoadFromFile missing.txt"), "missing.txt");
    EXPECT_EQ(Lines("M"), V{"0"});
    EXPECT_EQ(Eval("M LoadFromFile data.txt"), "");
    EXPECT_EQ(Lines("M"), (V{"a", "b"}));

    // A name with a folder in it is used as given, '\' or '/'.
    std::filesystem::create_directories(folder + "elsewhere");
    const std::string windowsName = folder + "elsewhere\\w.txt";
    EXPECT_EQ(Eval("L SaveToFile \"" + windowsName + "\""), windowsName);
    EXPECT_EQ(test_support::ReadBytes(folder + "elsewhere/w.txt"), "a\r\nb\r\n");
    test_support::WriteBytes(folder + "elsewhere/mixed.txt", "x\ry\nz\r\n");
    EXPECT_EQ(Eval("M LoadFromFile \"" + folder + "elsewhere/mixed.txt\""), "");
    EXPECT_EQ(Lines("M"), (V{"x", "y", "z"}));
}

// A control byte (a NUL a crash left, say) fails the line and names where it
// stands, but every line of the file is read, so a save writes them all back.
TEST_F(Lists, AControlByteFailsTheLoadWithItsPositionAndNothingIsDropped)
{
    // The length, 30, carries the text past its NUL. That byte is the third of the fourth line,
    // and the message counts both from 1.
    const std::string bytes = std::string("one\r\ntwo\r\nthree\r\nfo\0ur\r\nfive\r\n", 30);
    for (const auto& [byte, hex] : {std::pair{'\0', "0x00"}, std::pair{'\x1b', "0x1B"}}) {
        std::string file = bytes;
        file[file.find('\0')] = byte;
        test_support::WriteBytes(folder + "command/lists/damaged.txt", file);
        Eval("List M 1");
        EXPECT_NO_THROW(queued_line::Immediate(*engine, "M LoadFromFile damaged.txt"));
        const std::string named = " Error, List file " + folder + "command/lists/damaged.txt holds a control byte (" +
                                  hex + ") in line 4 at position 3";
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test and more text may follow.
        EXPECT_EQ(engine->ExecutedFailure.rfind(named, 0), 0u) << engine->ExecutedFailure;
        ASSERT_EQ(Lines("M").size(), 5u);
        EXPECT_EQ(Lines("M")[4], "five");
        Eval("M SaveToFile copy.txt");
        // Equality holds because the file ends each line with "\r\n", as a save does. In the
        // second pass M is still declared from the first, and the 0x1B in the copy shows that the
        // load replaced its lines.
        EXPECT_EQ(test_support::ReadBytes(folder + "command/lists/copy.txt"), file);
    }
}

TEST_F(Lists, AFailedSaveKeepsTheOldFileAndFailsTheLine)
{
    Eval("List L 1");
    test_support::WriteBytes(folder + "command/lists/keep.txt", "old\r\n");
    // Without write permission on the folder no entry can be made or renamed in it, though
    // keep.txt has its own permissions. The expected failure rests on the save needing such an
    // entry.
    std::filesystem::permissions(folder + "command/lists", std::filesystem::perms::owner_read |
                                                               std::filesystem::perms::owner_exec);
    const bool writable = ::access((folder + "command/lists").c_str(), W_OK) == 0;  // root writes anyway
    if (!writable) {
        EXPECT_NO_THROW(queued_line::Immediate(*engine, "L SaveToFile keep.txt"));
        EXPECT_NE(engine->ExecutedFailure.find("could not be written"), std::string::npos) << engine->ExecutedFailure;
    }
    // Write permission has to come back before remove_all below can empty the folder.
    std::filesystem::permissions(folder + "command/lists", std::filesystem::perms::owner_all);
    if (!writable) {
        EXPECT_EQ(test_support::ReadBytes(folder + "command/lists/keep.txt"), "old\r\n");
    }

    // The folder belongs to the installed program: never made here.
    std::filesystem::remove_all(folder + "command/lists");
    EXPECT_NO_THROW(queued_line::Immediate(*engine, "L SaveToFile x.txt"));
    EXPECT_FALSE(std::filesystem::exists(folder + "command/lists"));
    EXPECT_NE(engine->ExecutedFailure.find("does not exist"), std::string::npos) << engine->ExecutedFailure;
}

TEST_F(Lists, CopiesOfMessagesErrorsAndProgram)
{
    engine->Messages.Add("m1");
    engine->Errors.Clear();
    engine->Errors.Add("e1");
    Eval("List L 0");
    Eval("L AssignMessages");
    EXPECT_EQ(Lines("L"), V{"m1"});
    Eval("L Push m2");
    Eval("L AssignBackToMessages");
    EXPECT_EQ(engine->Messages.Lines(), (V{"m1", "m2"}));
    Eval("L AssignErrors");
    EXPECT_EQ(Lines("L"), V{"e1"});
    Eval("L Clear");
    Eval("L AssignBackToErrors");
    EXPECT_EQ(engine->Errors.Count(), 0);

    Eval("L ShowStrings");
    ASSERT_EQ(notifier.Texts().size(), 1u) << "shown even while quiet";
}

TEST_F(Lists, ProgramCopiedOutAndBack)
{
    const std::string file = "List L 0\r\nL AssignProgram\r\nL Push \"AddMessage extra\"\r\nL AssignBackToProgram\r\n";
    test_support::WriteBytes(folder + "command/p.txt", file);
    ASSERT_EQ(engine->LoadComFile("p.txt"), 0);
    RunToEnd();
    // The four lines were copied to L and one was pushed. AssignBackToProgram, at index 3,
    // replaces the program while it runs, and the run goes on to the new line at index 4.
    EXPECT_EQ(engine->ProgramLines.Count(), 5);
    EXPECT_EQ(engine->Messages.Lines(), V{"extra"}) << "the added last line ran";
    EXPECT_EQ(test_support::ReadBytes(folder + "command/p.txt"), file) << "the file on disk stays";

    // Fewer lines than the index: the run ends at the end-of-file code.
    Program({"List K 0", "K Push nop", "K AssignBackToProgram", "nop", "nop"});
    // The three calls declare K, push "nop" and copy K back, leaving one program line. The fourth
    // call looks for index 3 and gets -1.
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(engine->ProgramLines.Count(), 1);
    EXPECT_EQ(queued_line::Line(*engine), -1);
    EXPECT_EQ(engine->EndReached, 1);
}

TEST_F(Lists, TheParseTreeShowsTheListAndItsResults)
{
    Eval("List L 0");
    Eval("List M 0");
    engine->ShowResults = 1;
    Eval("L Push x");
    // A dump holds just the latest line: the List with its type, the method and each argument with
    // its evaluated text below, and the line's result last.
    EXPECT_EQ(tree.Dump(), "line 0\n  (List)L\n    Push\n      Push\n    x\n      x\n    x\n");
    Eval("M Assign L");
    EXPECT_EQ(tree.Dump(), "line 0\n  (List)M\n    Assign\n      Assign\n    L\n      L\n    M\n");
}

TEST_F(Lists, InitAllForgetsEveryList)
{
    Eval("List L 2");
    engine->InitAll();
    EXPECT_FALSE(engine->Lists->Has("L"));
}

} // namespace
