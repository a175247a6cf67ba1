#pragma once
// The application commands a script may call: name as scripts write it, the
// number of arguments the evaluator reads for it, and whether the command's
// work goes on under a timer (it sets InterpreterBusy so the run loop
// returns after its line).
//
// The compiled table is the program's own; each start writes it to
// command/command.dat of the program folder when that file is missing, and
// the engine reads the file, so a user can see (and adjust) the counts.

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace core {
class StringList;
}

namespace script {

struct CommandEntry {
    const char* name;
    int count;   // 0..7
    bool timed;
    // True for a command that takes no time and changes nothing an image
    // depends on (reading the time, a temperature, a setting): it answers
    // while an image is being taken. Every other command waits, asks,
    // measures or changes the image: inside an image's read-out it is
    // refused, and an automation call that names it waits until the image
    // has ended.
    bool answersDuringImage = false;
};

// The 146 commands, in the order of the command layer's groups.
std::span<const CommandEntry> CompiledCommandTable();

// The compiled entry of `name` (exact, case-sensitive); nullptr if none.
const CommandEntry* FindCompiledCommand(const std::string& name);

// Whether `name` (a compiled command) answers while an image is being
// taken; false for every other command.
bool AnswersDuringImage(const std::string& name);

// Whether a text (an automation call's line) may begin while an image is
// being taken, decided by what may answer, never by what must wait: every
// step it names is a command that answers at once or a built-in that only
// reads, every other token is a quoted text, a number, or a bare word the
// engine reads as a plain value. `readsAsValue` says the latter of a word
// (a literal or a variable, not a List, a Variant, an object or a label);
// without it every such word counts as one that may change something.
// Statements, jumps, assignments, declarations, `end` and the infix switch
// never answer at once.
bool TextAnswersDuringImage(const std::string& text,
                            const std::function<bool(const std::string&)>& readsAsValue = {});

// The lines of command.dat: name "=" count, one per command.
std::vector<std::string> CommandTableLines();

// Writes command.dat at `path` (CR LF lines) unless a file is there;
// creates its folder. True when the file is in place afterwards.
bool WriteCommandTableFileIfMissing(const std::string& path);

// Where the program folder keeps the table: command/command.dat.
std::string CommandTableFileName();

} // namespace script
