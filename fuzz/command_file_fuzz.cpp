// A whole command file, any bytes and lines of any length, through the
// engine's loader (LoadComFile reads the file as the program does: every
// line end, a NUL byte in a line) and then run line by line with a bounded
// loop, as the run loop would. Commands go to a recording executor. A line
// may end with a ScriptError (the run stops there, as the program's run
// does); anything else - a crash, a hang, memory without bound, a file
// that is taken but ends early - is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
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

// The number of lines a reader that splits at CR LF, LF CR, LF or CR finds,
// reading to the end.
int LinesIn(const std::uint8_t* data, std::size_t size)
{
    int lines = 0;
    std::size_t i = 0;
    bool open = false;
    while (i < size) {
        const std::uint8_t c = data[i];
        if (c != '\r' && c != '\n') {
            open = true;
            ++i;
            continue;
        }
        ++lines;
        open = false;
        if (i + 1 < size && (data[i + 1] == '\r' || data[i + 1] == '\n') && data[i + 1] != c)
            i += 2;
        else
            i += 1;
    }
    return lines + (open ? 1 : 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile file;
    fuzz::Silence();
    // Random lines must not run shell lines, touch files or wait an hour.
    script::SetOutsideWorldAllowed(false);
    // No command.dat in this folder: the engine takes the compiled table.
    script::TInter1 engine(std::string("/nonexistent-tarvelo-fuzz/"));
    RecordingExecutor executor;
    engine.ExeCom = &executor;
    if (engine.LoadComFile(file.Hold(data, size)) != 0)
        std::abort();  // the file is there: it must be taken
    // Every line of the file is the program's, whatever bytes it holds.
    if (engine.ProgramLines.Count() != LinesIn(data, size))
        std::abort();

    for (int i = 0; i < 300; ++i) {
        try {
            int code = 0;
            fuzz::AsLine([&](const script::LineQueue::Step& step) { code = engine.ExecuteLine(step); });
            if (code == -1 || engine.EndReached)
                break;
        } catch (const script::ScriptError& error) {
            // A stopped line names where it stood, as an editor counts.
            if (std::string(error.what()).find(" in line ") == std::string::npos)
                std::abort();
            break;
        }
    }
    return 0;
}
