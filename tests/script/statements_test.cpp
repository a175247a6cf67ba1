// Labels, jumps, subroutines, loops, conditions and blocks: which program
// lines run, in which order.

#include <gtest/gtest.h>

#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script_test::ScriptFixture;

class Statements : public ScriptFixture {};

using Visits = std::vector<int>;

// visits lists indexes into program in running order; a loop's lines appear once per pass, and
// brace and label lines count as visits too.
struct RunCase {
    const char* what;
    std::vector<std::string> program;
    Visits visits;
};

TEST_F(Statements, LinesRunInTheOrderTheStatementsSay)
{
    const RunCase cases[] = {
        {"layout example",
         {"var i = 0", "while < i 3", "{", "++ i", "}", "if == i 3", "gosub report:", "else", "ShowMessage i",
          "end", "report:", "AddLineToProgram i", "returnfromgosub"},
         {0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 5, 6, 10, 11, 12, 7, 9}},
        {"one-line while body",
         {"var i = 0", "while < i 2", "++ i", "end"},
         {0, 1, 2, 1, 2, 1, 3}},
        {"false while passes over exactly one line, even a statement",
         {"while 0", "if 1", "nop", "end"},
         {0, 2, 3}},
        {"one-line body on the last line runs once",
         {"var i = 0", "while < i 5", "++ i"},
         {0, 1, 2}},
        {"for with a block; the first pass runs no third part",
         {"var i = 9", "var n = 0", "for i = 0 < i 3 ++ i", "{", "++ n", "}", "end"},
         {0, 1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 6}},
        {"for false at its first pass skips its body",
         {"var i = 0", "for i = 5 < i 3 ++ i", "nop", "end"},
         {0, 1, 3}},
        {"nested loops in braces",
         {"var i = 0", "var j = 0", "while < i 2", "{", "j = 0", "while < j 2", "{", "++ j", "}", "++ i", "}", "end"},
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 9, 10, 2, 3, 4, 5, 6, 7, 8, 5, 6, 7, 8, 5, 9, 10, 2, 11}},
        {"false if passes over its block and the else line",
         {"if 0", "{", "nop", "}", "else", "nop", "end"},
         {0, 5, 6}},
        {"true if runs its line; else skips the else part",
         {"if 1", "nop", "else", "nop", "end"},
         {0, 1, 2, 4}},
        {"an else with a leading blank is not seen by a false if",
         {"if 0", "nop", " else", "nop", "nop", "end"},
         {0, 2, 4, 5}},
        {"goto a label runs the label line next",
         {"goto skip:", "nop", "skip:", "end"},
         {0, 2, 3}},
        {"goto a number continues with that index",
         {"goto 3", "nop", "nop", "end"},
         {0, 3}},
        {"a label on line 0 is a place to jump to",
         {"top:", "if == n 1", "end", "var n = 1", "goto top:"},
         {0, 1, 3, 4, 0, 1, 2}},
        {"a target above the first line is no label",
         {"goto -5", "gosub -1", "extern_goto -3", "end"},
         {0, 1, 2, 3}},
        {"returnfromgosub without gosub goes on with the next line",
         {"returnfromgosub", "end"},
         {0, 1}},
        {"while on the last line has no body",
         {"var i = 0", "while < i 3"},
         {0, 1}},
        {"for on the last line has no body",
         {"var i = 0", "for i = 0 < i 3 ++ i"},
         {0, 1}},
    };
    for (const RunCase& c : cases) {
        // Several programs declare the same i, so each case needs an engine without the variables
        // of the one before.
        MakeEngine();
        Program(c.program);
        EXPECT_EQ(RunToEnd(), c.visits) << c.what;
    }
}

TEST_F(Statements, ForFirstPassLeavesNothingOverAndStartsAfreshOnTheNextArrival)
{
    Program({"var i = 0", "var k = 0", "for i = 0 < i 2 ++ i", "nop", "++ k", "if < k 2", "goto 2", "end"});
    EXPECT_EQ(RunToEnd(), (Visits{0, 1, 2, 3, 2, 3, 2, 4, 5, 6, 2, 3, 2, 3, 2, 4, 5, 7}));
    EXPECT_EQ(engine->Errors.Count(), 0) << engine->LastError;
    EXPECT_EQ(engine->VariableValue("i"), "2");
    EXPECT_EQ(engine->ForCounts.Count(), 0);
}

// A jump to no label fails its line (the jump did not happen) and the run
// goes on with the next line.
TEST_F(Statements, JumpErrorsFailTheirLinesAndTheRunGoesOn)
{
    // goto 0 is refused although a number such as 3 is accepted; a jump back to the first line
    // needs a label there.
    Program({"goto 0", "gosub nowhere", "nop", "end"});
    EXPECT_EQ(RunToEnd(), (Visits{0, 1, 2, 3}));
    EXPECT_EQ(engine->FailedLines, 2);
    EXPECT_EQ(engine->FirstLineFailure, " Error at line number 1   0 is not a label and not a line number , can not go "
                                        "to that position, proceed with next line");
    EXPECT_NE(engine->Errors[2].find("nowhere is not a label and not a line number , can not gosub to that position"),
              std::string::npos)
        << engine->Errors[2];
}

// A run that reaches a subroutine without its gosub failed that line: the
// line names the fault, the count of failed lines has it, the run goes on.
TEST_F(Statements, ReturnFromGosubWithoutGosubFailsItsLine)
{
    Program({"nop", "returnfromgosub", "nop", "end"});
    EXPECT_EQ(RunToEnd(), (Visits{0, 1, 2, 3}));
    EXPECT_EQ(engine->FailedLines, 1);
    EXPECT_EQ(engine->FirstLineFailure, " Error, returnfromgosub without gosub in line 2, proceed with next line");
}

// A subroutine that calls itself without end stops at the depth limit with
// an error that names its line, instead of growing without limit.
TEST_F(Statements, GosubRecursionStopsAtItsDepthLimit)
{
    Program({"nop", "again:", "gosub again:", "end"});
    int lines = 0;
    try {
        // After the nop, a level takes two lines, the label and the gosub: 5000 levels are open
        // after 1 + 2 * 5000 = 10001 lines, and the throw comes two lines later. The bound of
        // 15000 ends the test if there is no limit.
        for (; lines < 3 * script::kMaxGosubDepth; ++lines)
            queued_line::Line(*engine);
        FAIL() << "no limit";
    } catch (const script::ScriptError& error) {
        EXPECT_EQ(std::string(error.what()),
                  " Error, gosub nested deeper than 5000 levels (a subroutine that never returns?) in line 3");
    }
    // The refused gosub pushed nothing.
    EXPECT_EQ(engine->GosubStack.Count(), script::kMaxGosubDepth);
    // Nesting below the limit returns as it always did.
    MakeEngine();
    Program({"var n = 0", "gosub deeper:", "end", "deeper:", "++ n", "if < n 4000", "gosub deeper:",
             "returnfromgosub"});
    RunToEnd(100000);
    EXPECT_EQ(engine->VariableValue("n"), "4000");
    EXPECT_EQ(engine->GosubStack.Count(), 0);
    EXPECT_EQ(engine->FailedLines, 0);
}

TEST_F(Statements, IndentedLabelIsNeverFoundAndReportsWhenItRuns)
{
    // A label has to begin in the first column. The failed goto does not throw, so the run goes on
    // to the indented word, which is not taken as a label line either.
    Program({"goto  here:", " here:", "end"});
    EXPECT_EQ(queued_line::Line(*engine), 0);  // "here:" names no line: the goto reports it
    EXPECT_NE(engine->LastError.find("here: is not a label"), std::string::npos);
    EXPECT_THROW(queued_line::Line(*engine), script::ScriptError);  // a word that names nothing
}

TEST_F(Statements, GotoBeyondTheProgramEndsTheRun)
{
    Program({"goto 100", "nop"});
    queued_line::Line(*engine);
    // A step that finds no line to run gives -1.
    EXPECT_EQ(queued_line::Line(*engine), -1);
    EXPECT_EQ(engine->LastError, "line 101 end of command file reached ");
}

TEST_F(Statements, ExternGotoInImmediateModePlacesTheRunOnTheLabel)
{
    Program({"nop", "nop", "StartImage:", "nop"});
    queued_line::Immediate(*engine, "extern_goto StartImage:");
    EXPECT_EQ(engine->LineIndex, 2);
}

TEST_F(Statements, ParseTreeTagsStatements)
{
    Program({"nop", "if 0", "nop", "here:"});
    engine->LineIndex = 1;
    queued_line::Line(*engine);
    EXPECT_EQ(tree.Dump(), "line 1\n  (p1)if\n    0\n");
    queued_line::Line(*engine);
    EXPECT_EQ(tree.Dump(), "line 3\n  (l)here:\n");
}

} // namespace
