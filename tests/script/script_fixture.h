#pragma once
// A script engine on its own: a program folder under the test output tree
// holding the command table, a recording command executor and a recording
// parse tree.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/script_host.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "tests/test_support.h"
#include "tests/queued_line.h"

namespace script_test {

// Records every application command call; answers with a fixed text.
class RecordingExecutor : public script::CommandExecutor {
public:
    struct Call {
        std::string name;
        std::vector<std::string> args;
    };
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        calls.push_back({name, args});
        return answer.empty() ? name + "()" : answer;
    }
    std::vector<Call> calls;
    std::string answer;
};

// A run loop as the interpreter window has one: lines until the end.
class LoopHost : public core::ScriptHost {
public:
    bool IsPresent() const override { return true; }
    bool LoadAndRunCommandFile(const std::string&) override { return false; }
    void ContinueRunLoop() override
    {
        ++runs;
        for (int i = 0; i < 100 && engine && !engine->EndReached; ++i)
            if (queued_line::Line(*engine) == -1)
                break;
    }
    int EventEnabled(const std::string&) override { return 0; }
    std::string EvaluateToText(const std::string& line) override { return engine ? queued_line::Text(*engine, line) : ""; }
    void ShowInterpreterWindow() override {}

    script::TInter1* engine = nullptr;
    int runs = 0;
};

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = test_support::FreshOutputFolder(test_support::CurrentTestName());
        script::WriteCommandTableFileIfMissing(folder + "command/command.dat");
        MakeEngine();
    }

    void MakeEngine()
    {
        engine = std::make_unique<script::TInter1>(folder);
        engine->ExeCom = &executor;
        engine->ParseTree = &tree;
    }

    void Program(const std::vector<std::string>& lines)
    {
        engine->ProgramLines = core::StringList(lines);
        engine->LineIndex = 0;
    }

    // Runs the program until its end (or `limit` lines), returning the
    // indexes of the lines that ran.
    std::vector<int> RunToEnd(int limit = 1000)
    {
        std::vector<int> visited;
        for (int i = 0; i < limit; ++i) {
            const int code = queued_line::Line(*engine);
            if (code == -1)
                break;
            visited.push_back(engine->LineStarted);
            if (engine->EndReached)
                break;
        }
        return visited;
    }

    // Runs `line` as the only program line and returns its code.
    int Line(const std::string& line)
    {
        engine->ProgramLines.Add(line);
        engine->LineIndex = engine->ProgramLines.Count() - 1;
        return queued_line::Line(*engine);
    }

    std::string LastErrors(int n) const
    {
        std::string out;
        const auto& errors = engine->Errors;
        for (int i = std::max(0, errors.Count() - n); i < errors.Count(); ++i)
            out += errors[i] + "\n";
        return out;
    }

    std::string folder;
    RecordingExecutor executor;
    script::ParseTreeRecord tree;
    std::unique_ptr<script::TInter1> engine;
};

} // namespace script_test
