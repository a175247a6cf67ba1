// Built-ins and statements whose work did not happen fail their lines, as
// commands do: a file not deleted, a jump to no label, a List not loaded.
// The run goes on with the next line, and the failed line is counted, so a
// command file ends with status 1 and an automation client gets an
// exception.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "script/outside_world.h"
#include "tests/script/script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script_test::ScriptFixture;

class FailingLines : public ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        script::SetOutsideWorldAllowed(true);
    }
    static std::string Q(const std::string& text) { return "\"" + text + "\""; }
};

TEST_F(FailingLines, WorkThatDidNotHappenFailsItsLineAndTheRunGoesOn)
{
    const std::string d = folder;
    std::filesystem::create_directories(d + "sub");
    struct Case {
        std::vector<std::string> lines;  // the failing line comes last
        const char* reason;
    };
    const Case cases[] = {
        {{"DeleteFile " + Q(d + "none.txt")}, "Error DeleteFile: "},
        {{"RenameFile " + Q(d + "none.txt") + " " + Q(d + "b.txt")}, "Error RenameFile: "},
        {{"CopyFile " + Q(d + "sub") + " " + Q(d + "none.txt")}, "Error CopyFile: "},
        {{"ChangeDir " + Q(d + "nowhere")}, "Error ChangeDir: "},
        {{"system " + Q("no-such-command-of-tarvelo")}, "Error system: "},
        {{"goto nowhere:"}, "can not go to that position, proceed with next line"},
        {{"gosub nowhere:"}, "can not gosub to that position, proceed with next line"},
        {{"List l", "l LoadFromFile " + Q("no_such_list.txt")}, "LoadFromFile: "},
        {{"List l", "l SaveToFile " + Q(d + "nowhere/l.txt")}, "could not be written"},
        {{"List l", "l LoadFromFile " + Q(d + "sub")}, "LoadFromFile: "},
        {{"MessagesSaveToFile " + Q(d + "nowhere/m.txt")}, "could not be written: the folder "},
        {{"ErrorsSaveToFile " + Q(d + "nowhere/e.txt")}, "could not be written: the folder "},
        {{"ForceDirectories NULL"}, "ForceDirectories, line 1: argument 1, the folder \"\" lies outside its domain"},
        {{"LoadComFile " + Q(d + "none.txt")}, "command file not found"},
        {{"returnfromgosub"}, "returnfromgosub without gosub"},
        {{"extern_goto 0"}, "can not go to that position, proceed with next line"},
        {{"var " + Q("")}, "var, line 1: argument 1, the name \"\" lies outside its domain"},
        // Waits that cannot wait: no reference right ascension.
        {{"WaitRa_Sync1 10"}, "Error WaitRa_Sync1: "},
        {{"WaitRaMod_Sync2 15 0"}, "Error WaitRaMod_Sync2: "},
        // Places outside a List change nothing.
        {{"List l 2", "l GetString 99"}, "List index out of bounds (99), nothing was changed"},
        {{"List l 2", "l DeleteString -1"}, "List index out of bounds (-1), nothing was changed"},
        {{"List l 2", "l Insert 99 " + Q("x")}, "List index out of bounds (99), nothing was changed"},
        // A second declaration keeps the first value.
        {{"var i = 0", "var i = 100"}, "variable already declared i, it keeps its value"},
    };
    for (const Case& c : cases) {
        MakeEngine();
        std::vector<std::string> lines = c.lines;
        lines.push_back("var after = 1");
        lines.push_back("end");
        Program(lines);
        RunToEnd();
        const std::string what = c.lines.back();
        EXPECT_EQ(engine->FailedLines, 1) << what << "\n" << LastErrors(3);
        EXPECT_NE(engine->FirstLineFailure.find(c.reason), std::string::npos)
            << what << ": " << engine->FirstLineFailure;
        EXPECT_EQ(engine->VariableValue("after"), "1") << what;
        if (c.lines.front() == "var i = 0") {
            EXPECT_EQ(engine->VariableValue("i"), "0");
            int declared = 0;
            for (int v = 0; v < engine->Variables.Count(); ++v)
                declared += engine->Variables[v].rfind("i=", 0) == 0 || engine->Variables[v].rfind("100=", 0) == 0;
            EXPECT_EQ(declared, 1) << "i once, and no variable named after its value";
        }
        if (c.lines.front() == "List l 2")
            EXPECT_EQ(queued_line::Text(*engine, "l Count"), "2") << what;
    }
    EXPECT_TRUE(std::filesystem::is_directory(d + "sub"));
    EXPECT_FALSE(std::filesystem::exists(d + "nowhere"));
}

// A place in a text takes any value: one far beyond the text (or beyond
// 32 bits) lies past its end and gives nothing, and the line does not fail.
TEST_F(FailingLines, PlacesInATextTakeAnyValue)
{
    struct Case {
        const char* line;
        const char* result;
    };
    const Case cases[] = {
        {"stringsubstring \"abc\" 99999999999 5", ""},
        {"stringsubstring \"abc\" -99999999999 2", "ab"},
        {"stringsubstring \"abc\" 2 99999999999", "bc"},
        {"stringdelete \"abc\" 99999999999 5", "abc"},
        {"stringdelete \"abc\" 2 99999999999", "a"},
    };
    for (const Case& c : cases) {
        MakeEngine();
        Program({std::string("var r = ") + c.line, "var after = 1", "end"});
        RunToEnd();
        EXPECT_EQ(engine->FailedLines, 0) << c.line << "\n" << LastErrors(3);
        EXPECT_EQ(engine->VariableValue("r"), c.result) << c.line;
        EXPECT_EQ(engine->VariableValue("after"), "1") << c.line;
    }
}

// A label on a file's first line is a place to jump to like any other.
TEST_F(FailingLines, ALabelOnTheFirstLineCanBeJumpedTo)
{
    queued_line::Text(*engine, "var n = 0");
    Program({"top:", "inc n", "if < n 3", "goto top:", "end"});
    const std::vector<int> visited = RunToEnd(100);
    EXPECT_EQ(engine->FailedLines, 0) << LastErrors(3);
    EXPECT_EQ(std::count(visited.begin(), visited.end(), 0), 3);
    EXPECT_EQ(engine->VariableValue("n"), "3");
}

// Declaring a Variant is no warning.
TEST_F(FailingLines, APlainDeclarationIsNoFailureAndNoWarning)
{
    Program({"Variant t", "List l", "var v", "end"});
    RunToEnd();
    EXPECT_EQ(engine->FailedLines, 0);
    EXPECT_EQ(engine->Errors.Count(), 0) << LastErrors(3);
}

} // namespace
