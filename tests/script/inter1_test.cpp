// The engine: how a program line reaches the evaluator, result codes, the
// number reader, the rule order of the evaluator, application commands,
// command files and the command table.

#include <gtest/gtest.h>

#include "core/number_format.h"
#include "script/command_table.h"
#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script_test::ScriptFixture;

class Inter1 : public ScriptFixture {};

std::vector<std::string> TokensOf(script::TInter1& engine, const std::string& text)
{
    engine.Tokens.clear();
    engine.Tokenize(text);
    return engine.Tokens;
}

TEST_F(Inter1, ProgramLinesReachTheEvaluatorNormalisedJoinedAndConverted)
{
    Program({"var x = 5", "var y=-3", "inf1 y = ( x + 1 )", "stringcat a \\ ", "b", "// comment", "", "end"});
    using V = std::vector<std::string>;
    struct Step {
        std::string current;
        V tokens;
        int code;
    };
    const Step steps[] = {
        {"var x = 5", {"var", "x", "=", "5", ""}, -0},
        {"var y = -3", {"var", "y", "=", "-3", ""}, 0},
        {"y = + x 1", {"y", "=", "+", "x", "1", ""}, 0},
        {"stringcat a b", {"stringcat", "a", "b", ""}, 0},
        {"// comment", {"//", "comment", ""}, 0},
        {"", {""}, 0},  // a blank line asks for nothing: no warning, no code
    };
    for (const Step& s : steps) {
        const int code = queued_line::Line(*engine);
        EXPECT_EQ(engine->CurrentLine, s.current);
        EXPECT_EQ(code, s.code) << s.current;
        EXPECT_EQ(TokensOf(*engine, engine->CurrentLine), s.tokens) << s.current;
    }
    EXPECT_EQ(engine->InfixMode, 1);  // stays on after the inf1 line
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(engine->EndReached, 1);
    EXPECT_EQ(engine->CurrentLine, "end");
}

TEST_F(Inter1, TokenizerKeepsQuotedTextsWhole)
{
    EXPECT_EQ(TokensOf(*engine, "stringcat \"a b\" c"),
              (std::vector<std::string>{"stringcat", "\"a b\"", "c", ""}));
    EXPECT_EQ(TokensOf(*engine, " a b"), (std::vector<std::string>{""}));
    EXPECT_EQ(TokensOf(*engine, "\"open"), (std::vector<std::string>{"\"open", ""}));
}

TEST_F(Inter1, EndOfFileAndEndLines)
{
    Program({"endless = 1", "nop"});
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(engine->EndReached, 1);
    EXPECT_EQ(engine->LineIndex, 0);  // an end line keeps its index

    Program({"nop", "nop"});
    queued_line::Line(*engine);
    queued_line::Line(*engine);
    EXPECT_EQ(queued_line::Line(*engine), -1);
    EXPECT_EQ(engine->LastError, "line 3 end of command file reached ");
    EXPECT_EQ(engine->CurrentLine, "");
}

TEST_F(Inter1, ContinuationOnTheLastLineRunsWithoutTheBackslash)
{
    Program({"stringcat a b\\"});
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(engine->CurrentLine, "stringcat a b");
    EXPECT_EQ(engine->LastResult, "ab");
    EXPECT_EQ(engine->Errors[0], "line 1 \\ at the end of the line and end of command file reached ");
}

TEST_F(Inter1, InfixSwitchesAndConversionErrors)
{
    Program({"inf1 var a = ( 2 * 3 )", "var b = ( a + 1", "inf0 var c = 1", "var d = 2"});
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(engine->VariableValue("a"), "6.0000000000");
    EXPECT_EQ(queued_line::Line(*engine), -128);
    EXPECT_EQ(engine->LastError, " check ()  ( missing: 1 \n  in line: 2");
    EXPECT_EQ(engine->VariableValue("b"), "7.0000000000");  // evaluated all the same
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(engine->InfixMode, 0);
}

TEST_F(Inter1, CodesAddUp)
{
    Program({"var x = \"\"", "x NameOf y"});
    queued_line::Line(*engine);
    // The name x holds is empty (-4, overwriting), and y is left over (-2).
    EXPECT_EQ(queued_line::Line(*engine), -6);
    // Every token left is listed, the empty end markers too.
    EXPECT_EQ(engine->LastError, "Parameter with no effect in Line 2  y" + std::string(8, ' '));
}

TEST_F(Inter1, NumberReaderTakesACommaAndReportsTheDefault)
{
    EXPECT_EQ(engine->StrToFloatDef("1,5", 0), 1.5L);
    const int before = engine->Errors.Count();
    EXPECT_EQ(engine->StrToFloatDef("abc", 0), 0.0L);
    EXPECT_EQ(engine->LastError, " Error at line number 1   abc is no floating point number, is set to default: 0.00000000");
    EXPECT_EQ(engine->StrToFloatDef("", 1), 1.0L);
    EXPECT_EQ(engine->LastError, " Error at line number 1    is no floating point number, is set to default: 1.00000000");
    for (const char* refused : {"inf", "nan", "0x1p3", "1e99999"})
        EXPECT_EQ(engine->StrToFloatDef(refused, 2), 2.0L) << refused;
    EXPECT_EQ(engine->Errors.Count(), before + 6);
    EXPECT_EQ(script::StrToFloatDefQuiet(" 2.5e1 ", 0), 25.0L);
}

TEST_F(Inter1, ParseAllStopsAProgramThatLoopsForEver)
{
    Program({"nop", "goto 1"});
    queued_line::ParseAll(*engine);
    EXPECT_EQ(engine->LastError, " Iterations > MAXPARSEALL in TInter1::ParseAll()");
}

TEST_F(Inter1, ParseAllStopsAtAnEndLine)
{
    Program({"var x = 1", "end", "var y = 2"});
    queued_line::ParseAll(*engine);
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_EQ(engine->VariableIndex("y"), -1);
}

struct RuleCase {
    std::vector<std::string> before;  // lines run first
    std::string line;
    int code;
    std::string result;
};

TEST_F(Inter1, EvaluatorRulesInTheirOrder)
{
    const RuleCase cases[] = {
        // A redeclared x fails its line (-16) and keeps its value.
        {{"var x = 1"}, "var x = 7", -16, "1"},
        // A word that names nothing is a literal as an argument.
        {{}, "nop1 hello", 0, "hello"},
        {{}, "nop1 (", -8, "("},
        {{}, "stringcat \"var\" \"NULL\"", 0, "varNULL"},
        {{}, "stringcat NULL b", 0, "b"},
        {{"var x = y", "var y = 7"}, "x NameOf", 0, "7"},
        {{"var x = 3"}, "x = \"\"", 0, "3"},
        {{}, "add 1", -4, "1.0000000000"},
        // The empty name lies outside the name's domain: the line fails
        // (-64, after the missing parameter's -4) and declares nothing.
        {{}, "var", -68, ""},
        {{}, "var 5x = 1", -32, "1"},
        {{}, "nop1 // add 1 2", 0, "//"},
    };
    for (const RuleCase& c : cases) {
        MakeEngine();
        for (const std::string& b : c.before)
            Line(b);
        EXPECT_EQ(Line(c.line), c.code) << c.line;
        EXPECT_EQ(engine->LastResult, c.result) << c.line;
    }
}

TEST_F(Inter1, RedeclarationFailsItsLineAndKeepsTheFirstValue)
{
    Line("var x = 1");
    Line("var x = 7");
    EXPECT_EQ(engine->VariableValue("x"), "1");
    EXPECT_EQ(engine->VariableIndex("7"), -1);
    EXPECT_EQ(engine->Variables.Count(), 1);
    EXPECT_NE(LastErrors(4).find(" Error , variable already declared x, it keeps its value  in line 2"),
              std::string::npos);
    EXPECT_EQ(LastErrors(4).find("strange name"), std::string::npos);
}

// A line's first word that names nothing (a misspelt command, an undeclared
// variable) stops the line: the error names the word and the line as an
// editor counts it, with the file.
TEST_F(Inter1, UnknownFirstWordStopsTheLine)
{
    const std::string file = folder + "command/unknown.txt";
    test_support::WriteBytes(file, "var x = 1\r\nFooBarBaz 1 2\r\ny = 5\r\nhello\r\n");
    ASSERT_EQ(engine->LoadComFile(file), 0);
    queued_line::Line(*engine);
    for (const char* word : {"FooBarBaz", "y", "hello"}) {
        const int line = engine->LineIndex + 1;
        try {
            queued_line::Line(*engine);
            ADD_FAILURE() << word << " ran";
        } catch (const script::ScriptError& error) {
            const std::string text =
                " Error, unknown command " + std::string(word) + " in line " + std::to_string(line) + " of " + file;
            EXPECT_EQ(std::string(error.what()), text);
            EXPECT_EQ(engine->LastError, text);
        }
        EXPECT_EQ(engine->LineIndex, line - 1);  // abandoned where it stood
        ++engine->LineIndex;
    }
    EXPECT_EQ(engine->VariableIndex("y"), -1);
    EXPECT_EQ(executor.calls.size(), 0u);
}

TEST_F(Inter1, VariableHidesACommandOfTheSameName)
{
    Line("GetCCDTemp");
    ASSERT_EQ(executor.calls.size(), 1u);
    Line("var \"GetCCDTemp\" = 5");
    Line("GetCCDTemp");
    EXPECT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(engine->LastResult, "5");
}

TEST_F(Inter1, CommandCalledInsideAnotherKeepsEachCallsNameAndArguments)
{
    executor.answer = "";
    Line("ShowTestMessage3 a b c");
    Line("SetNumberOfLines GetSettings1 NumberOfLinesToRead");
    ASSERT_EQ(executor.calls.size(), 3u);
    EXPECT_EQ(executor.calls[1].name, "GetSettings1");
    EXPECT_EQ(executor.calls[1].args, (std::vector<std::string>{"NumberOfLinesToRead"}));
    EXPECT_EQ(executor.calls[2].name, "SetNumberOfLines");
    EXPECT_EQ(executor.calls[2].args, (std::vector<std::string>{"GetSettings1()"}));
    EXPECT_EQ(engine->CommandName, "SetNumberOfLines");
    // Slots beyond the count hold nothing of the earlier three-text call.
    EXPECT_EQ(engine->CommandArgs[0], "GetSettings1()");
    EXPECT_EQ(engine->CommandArgs[1], "");
    EXPECT_EQ(engine->CommandArgs[2], "");
    EXPECT_NE(tree.Dump().find("(f1)SetNumberOfLines"), std::string::npos);
}

// Runs an immediate text while a command of the outer line is executed,
// as a script event raised inside an image command does.
class NestingExecutor : public script_test::RecordingExecutor {
public:
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        if (name == "TakeZivorOrodImage" && engine)
            inner = queued_line::Immediate(*engine, "stringcat inner text extra");
        return RecordingExecutor::Execute(name, args);
    }
    script::TInter1* engine = nullptr;
    int inner = 0;
};

TEST_F(Inter1, NestedLineLeavesTheOuterLineItsTokensAndCode)
{
    NestingExecutor nesting;
    nesting.engine = engine.get();
    engine->ExeCom = &nesting;
    Program({"ShowTestMessage2 TakeZivorOrodImage b"});
    EXPECT_EQ(queued_line::Line(*engine), 0);
    EXPECT_EQ(nesting.inner, -2);
    ASSERT_EQ(nesting.calls.size(), 2u);
    EXPECT_EQ(nesting.calls[1].args, (std::vector<std::string>{"TakeZivorOrodImage()", "b"}));
    EXPECT_EQ(engine->CurrentLine, "ShowTestMessage2 TakeZivorOrodImage b");
    EXPECT_EQ(engine->LineIndex, 1);
}

// "TakeZivorOrodImage" fails its line and runs a line inside it that
// begins with an unknown word.
class FailingExecutor : public script_test::RecordingExecutor {
public:
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        if (name == "TakeZivorOrodImage" && engine) {
            try {
                queued_line::Immediate(*engine, "Nowhere 1");
            } catch (const script::ScriptError& error) {
                innerFailure = error.what();
            }
            engine->FailLine("TakeZivorOrodImage: no image was taken");
        }
        return RecordingExecutor::Execute(name, args);
    }
    script::TInter1* engine = nullptr;
    std::string innerFailure;
};

TEST_F(Inter1, ALineThatDidNotDoWhatItAskedForSaysWhy)
{
    struct Case {
        const char* line;
        const char* failure;
    };
    const Case cases[] = {
        {"add 1 2", ""},
        {"5", ""},  // a line of no effect, but no unknown word
        {"var x = 1", ""},
        {"x", ""},
        {"stringcat FooBarBaz 1", ""},  // a word as an operand is a text
    };
    for (const Case& c : cases) {
        queued_line::Immediate(*engine, c.line);
        EXPECT_EQ(engine->ExecutedFailure, c.failure) << c.line;
    }

    FailingExecutor failing;
    failing.engine = engine.get();
    engine->ExeCom = &failing;
    const int errors = engine->Errors.Count();
    queued_line::Immediate(*engine, "stringcat TakeZivorOrodImage b");
    // The inner line keeps its own failure; the outer one fails, reported.
    EXPECT_EQ(failing.innerFailure, " Error, unknown command Nowhere in line 1");
    EXPECT_EQ(engine->ExecutedFailure, "TakeZivorOrodImage: no image was taken");
    EXPECT_EQ(engine->LastError, "TakeZivorOrodImage: no image was taken");
    EXPECT_GT(engine->Errors.Count(), errors);
    queued_line::Immediate(*engine, "add 1 2");
    EXPECT_EQ(engine->ExecutedFailure, "");
}

TEST_F(Inter1, ImmediateTextsUseTheProgramsVariablesAndKeepTheLineIndex)
{
    Program({"var x = 42", "nop", "nop"});
    queued_line::Line(*engine);
    EXPECT_EQ(queued_line::Text(*engine, "x"), "42");
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_EQ(engine->ImmediateMode, 0);
}

TEST_F(Inter1, ArithmeticFaultAbandonsTheLineAndReachesItsCaller)
{
    Program({"var x = 1", "x = add 1 div 1 0", "nop"});
    queued_line::Line(*engine);
    EXPECT_THROW(queued_line::Line(*engine), script::ScriptError);
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_EQ(engine->VariableValue("x"), "1");
    EXPECT_EQ(engine->LastError, "Floating point division by zero in line 2");
    EXPECT_EQ(engine->Errors.Lines().back(), engine->LastError);
}

TEST_F(Inter1, CommandFileIsFoundAsGivenOrInTheCommandFolder)
{
    test_support::WriteBytes(folder + "command/night.txt", "var a = 1\r\nend\r\n");
    std::filesystem::create_directories(folder + "command/sub");
    test_support::WriteBytes(folder + "command/sub/two.txt", "nop\n");
    EXPECT_EQ(engine->LoadComFile(folder + "command/night.txt"), 0);
    EXPECT_EQ(engine->ProgramLines.Count(), 2);
    EXPECT_EQ(engine->FileLoaded, 1);
    EXPECT_EQ(engine->LoadComFile("sub\\two.txt"), 0);
    EXPECT_EQ(engine->FileName, folder + "command/sub/two.txt");
    EXPECT_EQ(engine->ProgramLines.Count(), 1);
}

TEST_F(Inter1, MissingCommandFileKeepsTheRunningState)
{
    Program({"var kept = 1", "nop"});
    queued_line::Line(*engine);
    EXPECT_EQ(engine->LoadComFile("no_such_file.txt"), -1);
    EXPECT_EQ(engine->VariableValue("kept"), "1");
    EXPECT_EQ(engine->LineIndex, 1);
    EXPECT_EQ(engine->ProgramLines.Count(), 2);
    EXPECT_NE(engine->LastError.find("no_such_file.txt"), std::string::npos);
    // A whole path is shown as given, not joined to the command folder.
    EXPECT_EQ(engine->LoadComFile("/tmp/no/such/night.txt"), -1);
    EXPECT_EQ(engine->LastError, " Error, command file not found: /tmp/no/such/night.txt");
}

// Program lines that could not do their work are counted, the first one's
// failure kept; warnings and the normal end are no failures, nor are lines
// run in immediate mode (an automation client's call gets its own error).
TEST_F(Inter1, FailedProgramLinesAreCountedWithTheFirstFailure)
{
    Program({"nop", "", "LoadComFile no_such_file.txt", "returnfromgosub", "nop"});
    RunToEnd();
    EXPECT_EQ(queued_line::Line(*engine), -1);  // past the last line
    EXPECT_TRUE(script::IsEndOfCommandFileReport(engine->LastError)) << engine->LastError;
    EXPECT_EQ(engine->FailedLines, 2);
    EXPECT_EQ(engine->FirstLineFailure,
              " Error, command file not found: no_such_file.txt (nor " + folder +
                  "command/no_such_file.txt) in line 3");
    queued_line::Immediate(*engine, "LoadComFile no_such_file.txt");
    EXPECT_EQ(engine->FailedLines, 2);
    EXPECT_FALSE(script::IsEndOfCommandFileReport("line 1 \\ at the end of the line and end of command file reached "));
    EXPECT_TRUE(script::IsEndOfCommandFileReport("line 12 of /x/night.txt end of command file reached "));
}

TEST_F(Inter1, CommandTableFileHoldsTheCompiledCommands)
{
    core::StringList file;
    ASSERT_TRUE(file.LoadFromFile(folder + "command/command.dat"));
    EXPECT_EQ(file.Count(), 146);
    EXPECT_EQ(file.Values("InitDuskDawn"), "7");
    EXPECT_EQ(file.Values("ChangeGPSSettings"), "6");
    EXPECT_EQ(file.Values("TakeZivorOrodImage"), "0");
    int timed = 0;
    for (const auto& e : script::CompiledCommandTable())
        timed += e.timed ? 1 : 0;
    EXPECT_EQ(timed, 16);
    EXPECT_EQ(engine->CommandTable.Count(), 146);
    EXPECT_EQ(engine->Errors.Count(), 0);
    // An existing file is left as it is.
    test_support::WriteBytes(folder + "command/command.dat", "Mine=1\r\n");
    EXPECT_TRUE(script::WriteCommandTableFileIfMissing(folder + "command/command.dat"));
    EXPECT_EQ(test_support::ReadBytes(folder + "command/command.dat"), "Mine=1\r\n");
}

TEST_F(Inter1, BadCountsInTheCommandTableAreReportedAndTheFileWins)
{
    test_support::WriteBytes(folder + "command/command.dat",
                             "GetCCDTemp=x\r\nStartCooling=8\r\nSetNumberOfLines=2\r\nNoCount\r\n");
    MakeEngine();
    EXPECT_EQ(engine->CommandTable.Count(), 1);
    EXPECT_EQ(engine->Errors.Count(), 4);
    EXPECT_NE(engine->Errors[2].find("SetNumberOfLines reads 1 arguments, the file gives 2"), std::string::npos);
    Line("SetNumberOfLines 1 2");
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].args.size(), 2u);
    // Not a command now: the error names the file that leaves it out.
    try {
        Line("GetCCDTemp");
        ADD_FAILURE() << "GetCCDTemp ran";
    } catch (const script::ScriptError& e) {
        EXPECT_NE(std::string(e.what()).find("unknown command GetCCDTemp: the command table " + folder +
                                             "command/command.dat does not list it"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(executor.calls.size(), 1u);
}

TEST_F(Inter1, WithoutCommandTableFileTheCompiledTableIsUsed)
{
    std::filesystem::remove(folder + "command/command.dat");
    MakeEngine();
    EXPECT_EQ(engine->CommandTable.Count(), 146);
    ASSERT_EQ(engine->Errors.Count(), 1);
    EXPECT_NE(engine->Errors[0].find("command.dat not found, the built-in command table is used"), std::string::npos);
    engine->InitAll();
    EXPECT_EQ(engine->Errors.Count(), 1);  // said again after a reset
}

TEST_F(Inter1, ParseTreeTagsEachStep)
{
    engine->ShowResults = 1;
    Line("var y = add 1 \"2\"");
    EXPECT_EQ(tree.Dump(), "line 0\n"
                           "  (var)var\n"
                           "    y\n"
                           "      y\n"
                           "    =\n"
                           "      =\n"
                           "    (f2)add\n"
                           "      1\n"
                           "        1\n"
                           "      (String)2\n"
                           "        2\n"
                           "      3.0000000000\n"
                           "    3.0000000000\n");
}

} // namespace

// What a command file may hold that no line can run: each stops its line
// with a text that names the line (from 1) and the file, and the lines
// after a NUL byte are still the program's.
// What a line is, judged once on the line as the engine parses it: a step
// hidden behind an operator still counts, a word nothing names yet (another
// caller may declare it first) where a step stands waits its turn, and the
// caller's own infix mode decides how the line reads.
TEST_F(Inter1, WhatALineIsIsJudgedOnTheParsedLine)
{
    using K = script::LineKind;
    ASSERT_EQ(queued_line::Immediate(*engine, "var x = 5"), 0);
    ASSERT_EQ(queued_line::Immediate(*engine, "List l 0"), 0);
    ASSERT_EQ(queued_line::Immediate(*engine, "Variant v = 1"), 0);
    const struct {
        const char* text;
        int infix;
        K kind;
    } cases[] = {
        {"GetTimeNow", 0, K::OnlyReads},
        {"add 1 2", 0, K::OnlyReads},
        {"add x 1", 0, K::OnlyReads},
        {"v GetValue", 0, K::NeedsTurn},  // files a warning and sets LastError
        {"v GetString", 0, K::OnlyReads},
        {"GetJulianDay 01/01/05 00:00:00", 0, K::OnlyReads},  // a time holding ':' is an argument
        {"AddSecondsTime 12/31/08 23:59:59.50 1", 0, K::OnlyReads},
        {"MessageBeep0", 0, K::NeedsTurn},  // answers at once but acts
        {"there:", 0, K::NeedsTurn},        // a label moves the run
        {"there: // a comment", 0, K::NeedsTurn},
        {"v GetVariantCount", 0, K::OnlyReads},
        {"stringcat \"a b\" -7.25", 0, K::OnlyReads},
        {"add 1 +WaitForSec 2", 0, K::TakesTime},
        {"add 1 +Sleep1 1000", 0, K::TakesTime},
        {"add 1 -WaitSec_Sync1 2", 0, K::TakesTime},
        {"WaitForSec 3", 0, K::TakesTime},
        {"qq Push \"c2\"", 0, K::NeedsTurn},
        {"GetSettings1 FocalLength", 0, K::OnlyReads},  // a plain text where a value is read
        {"qq = 1", 0, K::NeedsTurn},
        {"l Push 1", 0, K::NeedsTurn},
        {"v = 2", 0, K::NeedsTurn},
        {"x = 2", 0, K::NeedsTurn},
        {"inc x", 0, K::NeedsTurn},
        {"LoadComFile other.txt", 0, K::NeedsTurn},
        {"inf1 nop", 0, K::NeedsTurn},
        {"end", 0, K::NeedsTurn},
        {"goto there:", 0, K::NeedsTurn},
        {"SetSecPerLine 0.2", 0, K::NeedsTurn},
        {"( 2 + x )", 1, K::OnlyReads},
        {"( 2 + WaitForSec 1 )", 1, K::TakesTime},
        {"x = ( x + 1 )", 1, K::NeedsTurn},
        {"+ 2 WaitForSec", 1, K::TakesTime},  // run as converted, faults and all
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine->KindOf(c.text, c.infix), c.kind) << c.text << " (infix " << c.infix << ")";
}

TEST_F(Inter1, UnrunnableLinesStopWithTheirLine)
{
    struct Case {
        std::string name;
        std::string bytes;
        int stopsAt;  // the line that stops, counted from 1
        std::string text;
    };
    const std::string longLine = "nop1 " + std::string(script::kMaxScriptLineLength, 'a');
    const Case cases[] = {
        {"nul", std::string("var a = 1\r\nvar b\0 = 2\r\nvar c = 3\r\n", 34), 2,
         " Error, the line holds the control character 0x00 (binary data?) and is not run"},
        {"escape", "var a = 1\r\nvar b = \x1b[2J\r\n", 2,
         " Error, the line holds the control character 0x1B (binary data?) and is not run"},
        {"long", "var a = 1\r\n" + longLine + "\r\n", 2,
         " Error, the line is " + std::to_string(longLine.size()) + " characters long, more than " +
             std::to_string(script::kMaxScriptLineLength) + " are not run"},
        {"while", "var i = 0\r\nwhile < i 3\r\n{\r\ninc i\r\n", 3, "no `}` closes the block opened"},
        {"if", "if 0\r\n{\r\n{\r\nnop\r\n}\r\nvar after = 1\r\n", 2, "no `}` closes the block opened"},
    };
    for (const Case& c : cases) {
        MakeEngine();
        const std::string file = folder + "command/" + c.name + ".txt";
        test_support::WriteBytes(file, c.bytes);
        ASSERT_EQ(engine->LoadComFile(file), 0) << c.name;
        std::string stop;
        try {
            for (int i = 0; i < 20 && !engine->EndReached; ++i)
                queued_line::Line(*engine);
        } catch (const script::ScriptError& error) {
            stop = error.what();
        }
        const std::string where = " in line " + std::to_string(c.stopsAt) + " of " + file;
        EXPECT_EQ(stop, c.text + where) << c.name;
        EXPECT_EQ(engine->LineIndex, c.stopsAt - 1) << c.name;
        EXPECT_EQ(engine->VariableIndex("i") >= 0 ? engine->VariableValue("i") : "0", "0") << c.name;
    }
    // The NUL byte ends no file: its last line is there to run.
    MakeEngine();
    const std::string file = folder + "command/nul.txt";
    ASSERT_EQ(engine->LoadComFile(file), 0);
    ASSERT_EQ(engine->ProgramLines.Count(), 3);
    EXPECT_EQ(engine->ProgramLines[2], "var c = 3");
}
