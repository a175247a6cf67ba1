// Runs each command file of examples/scripts/ with a plain run loop and a
// recording command executor, and leaves a log per file under
// build/test-output/script_examples/: per line run the index of the program
// line, the code, the line as evaluated and its result (tab-separated),
// then "Errors:" and the error list.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script_test::ScriptFixture;

// visits and results run in parallel: the same position in both belongs to one executed line, and
// a line run three times has three entries. The step that returns -1 adds none.
struct ExampleRun {
    std::vector<int> visits;
    std::vector<std::string> results;  // per line run
    std::string log;
};

class ScriptExamples : public ScriptFixture {
protected:
    // Starts with a new engine, so variables and errors of an earlier example can't reach this
    // one. Afterwards the engine stays in its final state for the test to inspect.
    ExampleRun RunExample(const std::string& name)
    {
        MakeEngine();
        const std::string path = std::string(TARVELO_SOURCE_DIR) + "/examples/scripts/" + name;
        EXPECT_EQ(engine->LoadComFile(path), 0) << path;
        ExampleRun run;
        // The bound ends an example that would loop forever; its log is still written.
        for (int i = 0; i < 10000; ++i) {
            int code;
            try {
                code = queued_line::Line(*engine);
            } catch (const script::ScriptError& e) {
                // The run loop ends on an abandoned line, as the window's does.
                run.visits.push_back(engine->LineStarted);
                run.results.push_back(e.what());
                run.log += std::to_string(engine->LineStarted) + "\tabandoned\t" + engine->CurrentLine + "\t" +
                           e.what() + "\n";
                break;
            }
            // Checked before recording, as no line ran. EndReached is checked after recording, so
            // the line that set it is still among the visits.
            if (code == -1)
                break;
            run.visits.push_back(engine->LineStarted);
            run.results.push_back(engine->LastResult);
            run.log += std::to_string(engine->LineStarted) + "\t" + std::to_string(code) + "\t" +
                       engine->CurrentLine + "\t" + engine->LastResult + "\n";
            if (engine->EndReached)
                break;
        }
        // Written even with an empty error list, because EveryExampleLeavesItsLog searches for
        // this heading.
        run.log += "Errors:\n";
        for (const std::string& e : engine->Errors.Lines())
            run.log += e + "\n";
        // layout.txt becomes layout.log. The temporary stream closes at the end of the statement,
        // so the file is complete when a test reads it back.
        std::ofstream(outputFolder_ + name.substr(0, name.rfind('.')) + ".log", std::ios::binary) << run.log;
        return run;
    }

    void SetUp() override
    {
        ScriptFixture::SetUp();
        // File names are appended directly, so this path has to end in a slash.
        outputFolder_ = test_support::OutputFolder("script_examples");
    }

    std::string outputFolder_;
};

TEST_F(ScriptExamples, LayoutExampleVisitsItsLinesInTheStatementsOrder)
{
    const ExampleRun run = RunExample("layout.txt");
    EXPECT_EQ(run.visits, (std::vector<int>{0, 1, 2, 3, 4, 1, 2, 3, 4, 1, 2, 3, 4, 1, 5, 6, 10, 11, 12, 7, 9}));
    EXPECT_EQ(engine->VariableValue("i"), "3");
}

TEST_F(ScriptExamples, ArithmeticExampleGivesTheFixedNumberTexts)
{
    const ExampleRun run = RunExample("arithmetic.txt");
    // The first number is the zero-based index of the program line, as in visits. Lines not listed
    // here are not checked.
    const std::pair<int, std::string> expected[] = {
        {1, "0.3333333333"}, {2, "1E20"},          {3, "-1"},           {4, "0"},
        {5, "0.0000000000"}, {6, "-1.0000000000"}, {8, "3.1415926536"}, {10, "2.5000000000"},
        {14, "bcd"},         {20, "1.0000000000"}, {22, "1.0000000000"},
    };
    for (const auto& [line, result] : expected) {
        // Finds the first visit of the line; its position there is also the position of its
        // result.
        const auto at = std::find(run.visits.begin(), run.visits.end(), line);
        ASSERT_NE(at, run.visits.end()) << line;
        EXPECT_EQ(run.results[static_cast<size_t>(at - run.visits.begin())], result) << line;
    }
    // Named as an editor counts the lines, with the file.
    EXPECT_EQ(run.results.back(), "Floating point division by zero in line 30 of " + engine->FileName);
    // Zero-based, so 29 is the line that the message above calls 30.
    EXPECT_EQ(engine->LineIndex, 29);  // the run stands on the abandoned line
}

TEST_F(ScriptExamples, LanguageExampleRunsLoopsSubroutinesAndInfixLines)
{
    const ExampleRun run = RunExample("language.txt");
    EXPECT_EQ(engine->Errors.Count(), 0) << run.log;
    EXPECT_EQ(engine->VariableValue("reported"), "sum 15.0000000000");
    EXPECT_EQ(engine->VariableValue("half"), "7.5000000000");
    EXPECT_EQ(engine->VariableValue("check"), "1.0000000000");
    EXPECT_EQ(engine->VariableValue("diff"), "7.5000000000");
    EXPECT_EQ(engine->VariableValue("answer"), "yes");
    EXPECT_EQ(engine->VariableValue("sum"), "12.0000000000");
    EXPECT_EQ(engine->VariableValue("text"), "sum=12.0000000000 half=7.5000000000");
    EXPECT_EQ(engine->VariableValue("long"), "joined over two lines");
    ASSERT_EQ(executor.calls.size(), 1u);
    EXPECT_EQ(executor.calls[0].name, "SetExposureTimeStandardImage");
    // The executor receives the evaluated text, the same ten-decimal form that the variable half
    // holds.
    EXPECT_EQ(executor.calls[0].args, (std::vector<std::string>{"7.5000000000"}));
    EXPECT_EQ(engine->EndReached, 1);
}

TEST_F(ScriptExamples, EveryExampleLeavesItsLog)
{
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TARVELO_SOURCE_DIR) + "/examples/scripts")) {
        const std::string name = entry.path().filename().string();
        RunExample(name);
        const std::string log = test_support::ReadBytes(outputFolder_ + entry.path().stem().string() + ".log");
        // The leading line break means at least one executed line must come before the heading, so
        // a log with no lines run fails here.
        EXPECT_NE(log.find("\nErrors:\n"), std::string::npos) << name;
    }
}

} // namespace
