// Every row of the built-in, command and method tables that is classed as a
// read is run, and leaves the engine as it found it: its variables, its
// error list and last error, its failed lines and the Variant store. A row
// that changes any of them is classed wrong (a client's read answered
// beside another caller's line would change what that line sees).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "script/builtins.h"
#include "script/command_table.h"
#include "script/variants.h"
#include "tests/queued_line.h"
#include "tests/script/script_fixture.h"

namespace {

// A value the argument's domain takes, "" when none of the tried ones is.
std::string SampleFor(const script::ArgumentDomain* domain)
{
    if (domain == nullptr) return "1";
    std::vector<std::string> tried = {"1", "0", "0.5", "01/01/05", "00:00:00", "x", "0.0.0.0"};
    if (domain->kind == script::ArgumentKind::Choice) {
        const std::string words = domain->unit;
        tried.insert(tried.begin(), words.substr(0, words.find('|')));
    }
    for (const std::string& t : tried)
        if (script::ReadArgument(*domain, t)) return t;
    return "";
}

class ReadRows : public script_test::ScriptFixture {
protected:
    struct State {
        std::string variables;
        int errors = 0;
        std::string lastError;
        int failedLines = 0;
        int variants = 0;
        bool operator==(const State&) const = default;
    };
    State Now()
    {
        auto& store = dynamic_cast<script::TVariantList&>(*engine->Variants);
        return {engine->Variables.Text(), engine->Errors.Count(), engine->LastError, engine->FailedLines, store.Count()};
    }
    // Runs `line` (its step named `row`) and checks nothing changed.
    void ExpectReads(const std::string& row, const std::string& line)
    {
        const State before = Now();
        try {
            queued_line::Text(*engine, line);
        } catch (const std::exception& error) {
            ADD_FAILURE() << row << ": `" << line << "` failed: " << error.what();
        }
        EXPECT_TRUE(Now() == before) << row << ": `" << line << "` changed the engine (errors " << before.errors
                                     << " -> " << Now().errors << ", variants " << before.variants << " -> "
                                     << Now().variants << ", last error \"" << Now().lastError << "\")";
    }
};

TEST_F(ReadRows, EveryRowClassedAsAReadChangesNothing)
{
    // A text that is no number: a read of it as a number must still change nothing.
    ASSERT_EQ(queued_line::Immediate(*engine, "Variant v = \"abc\""), 0);
    int rows = 0;
    for (const script::Builtin& b : script::ProgramBuiltins().Rows()) {
        if (!b.OnlyReads()) continue;
        const int count = b.ArgumentCount();
        std::string line = b.name;
        for (int i = 0; i < (count < 0 ? 2 : count); ++i) line += " " + SampleFor(b.Domain(count < 0 ? 0 : i));
        // A built-in of any number of arguments reads them up to "null".
        if (count < 0) line += " null";
        ExpectReads(std::string("built-in ") + b.name, line);
        ++rows;
    }
    for (const script::CommandEntry& c : script::CompiledCommandTable()) {
        if (!c.OnlyReads() || c.TakesTime()) continue;
        std::string line = c.name;
        for (int i = 0; i < c.count; ++i) line += " " + SampleFor(&c.args[static_cast<size_t>(i)]);
        ExpectReads(std::string("command ") + c.name, line);
        ++rows;
    }
    for (const script::StepEntry& m : script::VariantMethodTable()) {
        if (m.act != script::StepAct::Reads) continue;
        std::string line = std::string("v ") + m.name;
        for (int i = 0; i < (m.count < 0 ? 2 : m.count); ++i) line += " " + SampleFor(m.Domain(i));
        ExpectReads(std::string("Variant method ") + m.name, line);
        ++rows;
    }
    EXPECT_GT(rows, 20);
}

} // namespace
