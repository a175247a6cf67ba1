// The built-in functions: texts, arithmetic, comparisons, logic, the nop
// family and the program-editing built-ins.

#include <gtest/gtest.h>

#include "core/number_format.h"
#include "core/program_clock.h"
#include "core/script_host.h"
#include "core/settings.h"
#include "core/shared_globals.h"
#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script_test::ScriptFixture;

class Builtins : public ScriptFixture {
protected:
    // Runs the text outside the program. A leftover token shows only in Immediate's return value
    // or in Errors, so tests that need the code call Immediate themselves. A ScriptError passes
    // through to the test.
    std::string Eval(const std::string& text)
    {
        queued_line::Immediate(*engine, text);
        return engine->LastResult;
    }
};

// One line with what it must give. A line can have a valid result and still add messages, so both
// are held.
struct Case {
    std::string text;
    std::string result;
    int messages;  // entries the line adds to Errors
};

// Numbers come out with ten decimals but at most sixteen significant digits, as in
// 123456789.1234568000, and 1E20 is already written with an exponent. A comma counts as the
// decimal point, so "1,5" is 1.5. A text that is no number counts as 0 and adds a message: "add
// 1,5,5 1" gives 0 + 1. The remainder takes the sign of the first number, and a remainder by 0 is
// 0 where div would fail. Results of floor and ceil carry no decimals.
TEST_F(Builtins, TextAndArithmetic)
{
    // Text positions start at 1, and a start of 0 acts like 1: "abcdef 0 2" gives "ab". A start
    // past the end gives an empty substring and deletes nothing, and a count that runs too far is
    // cut at the end. The result of stringcomp is 1 for equal texts and 0 otherwise; it compares
    // characters and not values, so 1 and 1.0 differ. For tern, whatever is not 0 picks the first
    // text, even 0.0001.
    const Case cases[] = {
        {"add 0.1 0.2", "0.3000000000", 0},
        {"add 1,5 1", "2.5000000000", 0},
        {"add 1,5,5 1", "1.0000000000", 1},
        {"add x 1", "1.0000000000", 1},
        {"+ 1 2", "3.0000000000", 0},
        {"sub 1 3", "-2.0000000000", 0},
        {"- 10 4", "6.0000000000", 0},
        {"div 1 3", "0.3333333333", 0},
        {"div 2 3", "0.6666666667", 0},
        {"/ 1 4", "0.2500000000", 0},
        {"mul 1e10 1e10", "1E20", 0},
        {"* 1.5e10 1e10", "1.5E20", 0},
        {"add 123456789.123456789 0", "123456789.1234568000", 0},
        {"% 7 3", "1.0000000000", 0},
        {"% -7 3", "-1.0000000000", 0},
        {"% 7.5 2", "1.5000000000", 0},
        {"% 5 0", "0.0000000000", 0},
        {"pow 2 10", "1024.0000000000", 0},
        {"^ 9 0.5", "3.0000000000", 0},
        {"int 3.7", "3.0000000000", 0},
        {"int -3.7", "-3.0000000000", 0},
        {"int -0.5", "0.0000000000", 0},
        {"floor 3.7", "3", 0},
        {"floor -3.2", "-4", 0},
        {"floor -0.5", "-1", 0},
        {"ceil 3.2", "4", 0},
        {"ceil -0.5", "0", 0},
        {"atan2 1 0", "1.5707963268", 0},
        {"atan2 0 -1", "3.1415926536", 0},
        {"sin 0", "0.0000000000", 0},
        {"cos 0", "1.0000000000", 0},
        {"asin 1", "1.5707963268", 0},
        {"acos 1", "0.0000000000", 0},
        {"atan 1", "0.7853981634", 0},
        {"tan 0", "0.0000000000", 0},
        {"tern 0 a b", "b", 0},
        {"tern 0.0001 a b", "a", 0},
        {"tern abc a b", "b", 1},
        {"?: 1 a b", "a", 0},
        {"stringcat ab cd", "abcd", 0},
        {"stringcatall a b c null", "abc", 0},
        {"stringcomp Abc abc", "0", 0},
        {"stringcomp 1 1.0", "0", 0},
        {"stringcomp abc abc", "1", 0},
        {"stringsubstring abcdef 2 3", "bcd", 0},
        {"stringsubstring abcdef 0 2", "ab", 0},
        {"stringsubstring abcdef 4", "def", 2},  // missing count: warning and number message
        {"stringsubstring abcdef 7 1", "", 0},
        {"stringsubstring abcdef 2 -1", "", 0},
        {"stringdelete abcdef 2 3", "aef", 0},
        {"stringdelete abcdef 9 1", "abcdef", 0},
        {"stringdelete abcdef 5 99", "abcd", 0},
        {"inc 5", "5.0000000000", 0},
    };
    for (const Case& c : cases) {
        // Taken anew for each case, because Errors keeps growing over the whole table.
        const int before = engine->Errors.Count();
        EXPECT_EQ(Eval(c.text), c.result) << c.text;
        EXPECT_EQ(engine->Errors.Count() - before, c.messages) << c.text << "\n" << engine->LastError;
    }
}

// A comment after a list of arguments ends the list: the comment mark stays
// in the line, so a list read on past it never came to its end.
TEST_F(Builtins, ArgumentListsEndAtAComment)
{
    // Hides the outer Case inside this test; these lines are checked for their result only.
    struct Case {
        const char* text;
        const char* result;
    };
    // None of these lines has a null, so the comment mark alone must end the list.
    const Case cases[] = {
        {"stringcatall a b // joined", "ab"},
        {"nopall a b // the first", "a"},
        {"AddMessageAll a b // noted", "ab"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.text), c.result) << c.text;
}

TEST_F(Builtins, StringCatAllStopsAtNullAndLeavesTheRest)
{
    // The list ends at null with the result "a", and b is left over. The code is -2, as for a
    // program line.
    EXPECT_EQ(queued_line::Immediate(*engine, "stringcatall a null b"), -2);
    EXPECT_EQ(engine->LastResult, "a");
    // Compared as a whole text, including the two spaces before b and the eight after it.
    EXPECT_EQ(engine->LastError, "Parameter with no effect in Line 1  b" + std::string(8, ' '));
}

TEST_F(Builtins, IncAndDecStepTheVariableTheyRead)
{
    Eval("var x = 5");
    // The result and the stored value are written differently: the line gives "6.0000000000",
    // while the variable receives the short form "6".
    EXPECT_EQ(Eval("inc x"), "6.0000000000");
    EXPECT_EQ(engine->VariableValue("x"), "6");
    Eval("x = 1.5");
    EXPECT_EQ(Eval("++ x"), "2.5000000000");
    EXPECT_EQ(engine->VariableValue("x"), "2.5");
    EXPECT_EQ(Eval("-- x"), "1.5000000000");
    // The argument joins to "1.5y", which is no number, yet x itself steps from 1.5 to 0.5.
    EXPECT_EQ(Eval("dec stringcat x y"), "0.0000000000");  // the first variable read steps
    EXPECT_EQ(engine->VariableValue("x"), "0.5");
    // The step is used up with its line; one left waiting could change a variable read by a later
    // line.
    EXPECT_EQ(engine->PendingStep, "");
}

TEST_F(Builtins, ArithmeticFaultsAbandonTheLine)
{
    // A number divided by 0 and 0 divided by 0 have different messages. For the overflow, each
    // 1e4000 must still fit the long double while the product, 1e8000, does not. The last two stay
    // within the number type but exceed the range of a 32-bit integer, about 2.1e9 either way,
    // which int and floor require.
    const char* faults[][2] = {
        {"div 1 0", "Floating point division by zero"},
        {"div 0 0", "Invalid floating point operation"},
        {"mul 1e4000 1e4000", "Floating point overflow"},
        {"asin 2", "Invalid floating point operation"},
        {"acos -1.5", "Invalid floating point operation"},
        {"pow -8 0.5", "Invalid floating point operation"},
        {"int 3e9", "Invalid floating point operation"},
        {"floor -3e9", "Invalid floating point operation"},
    };
    for (const auto& f : faults) {
        try {
            queued_line::Immediate(*engine, f[0]);
            // Reached only when the line did not throw, so a fault that passes silently fails the
            // test.
            ADD_FAILURE() << f[0] << " ran to its end";
        } catch (const script::ScriptError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(f[1]) + " in line 1") << f[0];
            // The message is stored in the engine as well as thrown, with the same text including
            // the line number.
            EXPECT_EQ(engine->LastError, e.what());
        }
        // Checked after the exception: a line broken off halfway must still have left immediate
        // mode, or the engine would carry it into the next line.
        EXPECT_EQ(engine->ImmediateMode, 0);
    }
}

TEST_F(Builtins, ComparisonsAndLogic)
{
    // The == here compares numbers: abc and xyz both count as 0, so they are equal and add one
    // message each, unlike stringcomp, which compares the texts. Logic results are 1 or 0 in the
    // ten-decimal form, whatever the size of the arguments. The nop family gives back its first
    // argument. DecSepToComma changes only the first point, so 1.5.2 becomes 1,5.2.
    const Case cases[] = {
        {"== abc xyz", "1.0000000000", 2},
        {"== 1 1.0", "1.0000000000", 0},
        {"!= 1 2", "1.0000000000", 0},
        {"< 2 10", "1.0000000000", 0},
        {"> 2 10", "0.0000000000", 0},
        {">= 2 2", "1.0000000000", 0},
        {"<= 3 2", "0.0000000000", 0},
        {"not 0", "1.0000000000", 0},
        {"not abc", "1.0000000000", 1},
        {"! 0.5", "0.0000000000", 0},
        {"and 1 2", "1.0000000000", 0},
        {"&& 1 0", "0.0000000000", 0},
        {"or 0 0", "0.0000000000", 0},
        {"|| 0 3", "1.0000000000", 0},
        {"xor 1 1", "0.0000000000", 0},
        {"xor 0 2", "1.0000000000", 0},
        {"nop", "", 0},
        {"nop1 a", "a", 0},
        {"nop2 a b", "a", 0},
        {"nopall a b null", "a", 0},
        {"nopall null", "", 0},
        {"DecSepToPoint 3,25", "3.25", 0},
        {"DecSepToComma 3", "3", 0},
        {"DecSepToComma 1.5.2", "1,5.2", 0},
    };
    for (const Case& c : cases) {
        const int before = engine->Errors.Count();
        EXPECT_EQ(Eval(c.text), c.result) << c.text;
        EXPECT_EQ(engine->Errors.Count() - before, c.messages) << c.text;
    }
}

TEST_F(Builtins, LogicEvaluatesEveryArgument)
{
    Eval("var x = 1");
    // The first argument already settles the result as 0, but inc still runs and x goes from 1 to
    // 2. A short cut here would skip the side effects scripts can have in their arguments.
    EXPECT_EQ(Eval("and 0 inc x"), "0.0000000000");
    EXPECT_EQ(engine->VariableValue("x"), "2");
}

TEST_F(Builtins, NoMessagesStoresAnIntegerSetting)
{
    EXPECT_EQ(Eval("NoMessages 1"), "1");
    EXPECT_EQ(core::NoMessagesSetting, 1);
    // A text that is no whole number is refused, the setting kept.
    EXPECT_EQ(Eval("NoMessages 1.0"), "");
    EXPECT_EQ(core::NoMessagesSetting, 1);
    // The dollar sign marks a hexadecimal number, so $10 is stored as 16.
    Eval("NoMessages $10");
    EXPECT_EQ(core::NoMessagesSetting, 16);
    // The setting is a global, so it is put back to 0 for the tests that follow.
    core::NoMessagesSetting = 0;
}

TEST_F(Builtins, ProgramEditing)
{
    Program({"nop", "nop", "nop", "InsertLineToProgram 0 \"var x = 1\"", "end"});
    // Starts at the inserting line and skips the three nops before it.
    engine->LineIndex = 3;
    queued_line::Line(*engine);
    EXPECT_EQ(engine->ProgramLines[0], "var x = 1");
    // The line stood at 3. Its insertion at 0 pushed it to 4, and the index then moved from 3 to
    // 4, so it points at the same line once more.
    EXPECT_EQ(engine->LineIndex, 4);
    EXPECT_EQ(engine->ProgramLines[4], "InsertLineToProgram 0 \"var x = 1\"");  // runs again next

    // A place past the program's end fails the line; the night goes on.
    EXPECT_EQ(Eval("InsertLineToProgram 99 x"), "");
    EXPECT_NE(engine->LineFailure.find("the line index \"99\" lies outside the program: a whole number from 0 to 6"),
              std::string::npos)
        << engine->LineFailure;
    // Neither the refused insertion nor the first one has left a partial change: five lines plus
    // one inserted make six.
    EXPECT_EQ(engine->ProgramLines.Count(), 6);
    // An index below 0 lies outside the argument's domain: the line fails.
    EXPECT_EQ(Eval("InsertLineToProgram -1 x"), "");
    EXPECT_NE(engine->LineFailure.find("argument 1, the line index \"-1\" lies outside its domain"), std::string::npos)
        << engine->LineFailure;
    EXPECT_EQ(Eval("InsertLineToProgram 6 last"), "6");  // the count appends
    EXPECT_EQ(engine->ProgramLines[6], "last");

    EXPECT_EQ(Eval("AddLineToProgram \"nop1 5\""), "nop1 5");
    EXPECT_EQ(engine->ProgramLines[7], "nop1 5");
    // The lines run through Eval are not program lines, so the position is still the 4 that the
    // one program line left.
    EXPECT_EQ(Eval("Position"), "4");

    Eval("ClearAllLinesOfProgram");
    EXPECT_EQ(engine->ProgramLines.Count(), 0);
    // With no lines left there is nothing to run, which the engine reports as -1.
    EXPECT_EQ(queued_line::Line(*engine), -1);
}

TEST_F(Builtins, InitAllProgramClearsTheStateAndTheRestOfTheLine)
{
    Program({"var a = 1", "nop2 InitAll_Program var b = 2", "nop"});
    queued_line::Line(*engine);
    // The second line runs InitAll_Program as the first argument of nop2. That clears a, and the
    // rest of the line is dropped, so b is never made and no variable is left.
    queued_line::Line(*engine);
    EXPECT_EQ(engine->Variables.Count(), 0);
    EXPECT_EQ(engine->LineIndex, 1);  // reset to 0, then past the line
    // Only the state is cleared; the program's own lines stay.
    EXPECT_EQ(engine->ProgramLines.Count(), 3);
    EXPECT_EQ(Eval("FileNameCom"), "");
}

TEST_F(Builtins, RunProgramAgainEntersTheRunLoopFromTheFirstLine)
{
    script_test::LoopHost host;
    host.engine = engine.get();
    // RunProgramAgain needs a host that can start the run loop, so one is installed that drives
    // this engine and counts its runs.
    core::InstallScriptHost(&host);
    // The last line puts an "end" in its own place before it runs the
    // program again, so the nested run stops there.
    Program({"var n = 0", "AddLineToProgram \"end\"", "nop", "nop2 InsertLineToProgram 3 end RunProgramAgain"});
    for (int i = 0; i < 4; ++i)
        queued_line::Line(*engine);
    // The host is a local of this test, so the installed pointer is cleared before the host goes
    // out of scope.
    core::InstallScriptHost(nullptr);
    EXPECT_EQ(host.runs, 1);
    EXPECT_EQ(engine->ProgramLines.Count(), 7);  // the nested run added its own "end" line too
    // The index of the "end" line where the nested run stopped.
    EXPECT_EQ(engine->LineStarted, 3);
    EXPECT_EQ(engine->VariableValue("n"), "0");
    EXPECT_EQ(engine->FileLoaded, 1);
}

// Takes the place of the declination form and keeps the angles it is given, so a test can tell
// whether the form was asked at all.
class FormRecorder : public script::DeclinationSetter {
public:
    void SetDeclinationAndCalcSecPerLine(long double degrees) override { calls.push_back(degrees); }
    std::vector<long double> calls;
};

TEST_F(Builtins, SetRaDecTimeDate2RecordsThePositionWithTheClockTime)
{
    TSetting settings;
    Sett1 = &settings;
    FormRecorder form;
    engine->DeclinationForm = &form;
    // Lies 0.05 degrees from the 30 set next, which is near enough for the form to be left alone,
    // though the setting itself still takes the new value.
    settings.Declination = 30.05;
    EXPECT_EQ(Eval("SetRaDecTimeDate2 12.5 30"), "12.5");
    EXPECT_TRUE(form.calls.empty());  // 0.05 apart: the form is not asked
    EXPECT_EQ(settings.Declination, 30.0);
    EXPECT_EQ(settings.RightAscensionBegin, 12.5);
    Eval("SetRaDecTimeDate2 1 45");
    // The step from 30 to 45 is large enough for the form to be asked, and this is its only call
    // in the test.
    EXPECT_EQ(form.calls, (std::vector<long double>{45}));
    EXPECT_EQ(settings.Declination, 45.0);
    // The global points to a local of this test and must not outlive it.
    Sett1 = nullptr;
}

TEST_F(Builtins, RightAscensionTimeKeepsHundredths)
{
    TSetting settings;
    Sett1 = &settings;
    core::TimeDate clock;
    // The built-in takes the time and date from this global clock; like Sett1, it points to a
    // local and is cleared below.
    core::MainTimeDate = &clock;
    Eval("SetRaDecTimeDate2 100 20");
    core::MainTimeDate = nullptr;
    Sett1 = nullptr;
    // A time with hundredths has eleven characters, as in 21:30:00.00, with the point at index 8.
    // The test must stop on another length, since that index is read next.
    ASSERT_EQ(settings.RATime.size(), 11u) << settings.RATime;
    EXPECT_EQ(settings.RATime[8], '.');
    EXPECT_EQ(settings.RADate.size(), 8u);
}

// The three forms differ for the same value: a script number has ten decimals, or an exponent from
// 1E20 on; a step has only the digits it needs; a default has eight decimals.
TEST(ScriptNumberTexts, FixedStepAndDefaultForms)
{
    EXPECT_EQ(core::FormatScriptNumber(3), "3.0000000000");
    EXPECT_EQ(core::FormatScriptNumber(1e20L), "1E20");
    EXPECT_EQ(core::FormatScriptNumber(-1.5e20L), "-1.5E20");
    EXPECT_EQ(core::FormatScriptNumber(1234567890123456.0L), "1234567890123456.0000000000");
    EXPECT_EQ(core::FormatScriptStep(4), "4");
    EXPECT_EQ(core::FormatScriptStep(2.5L), "2.5");
    EXPECT_EQ(core::FormatScriptDefault(0), "0.00000000");
    EXPECT_EQ(core::FormatScriptDefault(9.87L), "9.87000000");
}

} // namespace

namespace {

using script_test::ScriptFixture;

class Limits : public ScriptFixture {};

TEST_F(Limits, HostileLinesEndWithAnErrorNotACrash)
{
    std::string deep;
    // Each nop1 takes the next one as its argument, so this makes 5000 levels, well over the limit
    // of 1000.
    for (int i = 0; i < 5000; ++i)
        deep += "nop1 ";
    deep += "x";
    EXPECT_THROW(queued_line::Immediate(*engine, deep), script::ScriptError);
    EXPECT_NE(engine->LastError.find("nested deeper than 1000"), std::string::npos);
    EXPECT_EQ(queued_line::Text(*engine, "nop1 nop1 x"), "x");  // the engine goes on

    queued_line::Immediate(*engine, "var t = a");
    int doublings = 0;
    try {
        // The bound of 40 only makes sure the loop ends; the length limit is expected to stop it
        // much earlier.
        for (; doublings < 40; ++doublings)
            queued_line::Immediate(*engine, "t = stringcat t t");
    } catch (const script::ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("text longer than 16777216 characters"), std::string::npos);
    }
    // The text starts with one character and doubles each time, so after 24 rounds it has 2 to the
    // power 24, or 16777216, characters, exactly the limit. The next round throws before the
    // counter moves.
    EXPECT_EQ(doublings, 24);
    // The failed assignment leaves the variable with its last valid text.
    EXPECT_EQ(engine->VariableValue("t").size(), 16777216u);
}

} // namespace
