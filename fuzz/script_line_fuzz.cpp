// Script lines and whole command texts through the engine: each line is
// judged as the queue judges a caller's line, the input is split into
// program lines and run with a bounded plain loop, and its first line is
// run once more as an immediate text. Commands go to a recording
// executor. A line may end with a ScriptError; anything else (a crash, a
// hang, memory without bound) is a fault.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/string_list.h"
#include "fuzz/fuzz_support.h"
#include "script/command_table.h"
#include "script/inter1.h"
#include "script/outside_world.h"

namespace {

class RecordingExecutor : public script::CommandExecutor {
public:
    std::string Execute(const std::string& name, const std::vector<std::string>& args) override
    {
        ++calls;
        return args.empty() ? name : args.front();
    }
    int calls = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 8192)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    // Random lines must not run shell lines, touch files or wait an hour.
    script::SetOutsideWorldAllowed(false);
    // No command.dat in this folder: the engine takes the compiled table.
    script::TInter1 engine(std::string("/nonexistent-tarvelo-fuzz/"));
    RecordingExecutor executor;
    engine.ExeCom = &executor;
    core::StringList lines;
    lines.SetText(text);
    engine.ProgramLines = lines;

    // What each line is, judged as every caller and the server judge it
    // before it runs: with the engine's names in either infix mode, and
    // without them.
    for (int i = 0; i < lines.Count() && i < 300; ++i) {
        for (const int infix : {0, 1})
            (void)engine.KindOf(lines[i], infix);
        (void)script::TextAnswersDuringImage(lines[i]);
    }
    for (int i = 0; i < 300; ++i) {
        try {
            int code = 0;
            fuzz::AsLine([&](const script::LineQueue::Step& step) { code = engine.ExecuteLine(step); });
            if (code == -1 || engine.EndReached)
                break;
        } catch (const script::ScriptError&) {
            break;  // the run loop stops on an abandoned line
        }
    }
    try {
        fuzz::AsLine([&](const script::LineQueue::Step& step) {
            engine.EvaluateToText(step, lines.Count() > 0 ? lines[0] : text);
        });
    } catch (const script::ScriptError&) {
    }
    return 0;
}
