#pragma once
// The application commands a script may call: name as scripts write it, the
// number of arguments the evaluator reads for it, and whether the command's
// work goes on under a timer (it sets InterpreterBusy so the run loop
// returns after its line).
//
// The compiled table is the program's own; each start writes it to
// command/command.dat of the program folder when that file is missing, and
// the engine reads the file, so a user can see (and adjust) the counts.

#include <array>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace core {
class StringList;
}

namespace script {

// What an argument may be. The engine checks every argument of a command
// against its domain at one place, before the command does anything: a
// refused value fails the line naming the argument, its value and the
// domain, and nothing is changed.
enum class ArgumentKind : unsigned char {
    Number,     // a real number ('.' or a single ',' as the decimal mark), lowest..highest
    Whole,      // a whole number (decimal or hexadecimal), lowest..highest
    Flag,       // 0 or 1, true or false
    Text,       // any text, the empty one included
    Value,      // any value, read as a number: a text that is none takes the step's default (0 in arithmetic);
                // with highest above lowest, a number above highest is refused
    Name,       // a text that is not empty (a file, a folder, a key, a command line)
    TimeOfDay,  // hh:mm:ss or hh:mm:ss.hh
    Date,       // mm/dd/yy or mm/dd/yyyy; "" is today
    Choice,     // one of the words of `unit`, separated by '|'
    Address,    // a dotted IPv4 address, or 0 for none
};

struct ArgumentDomain {
    const char* name = nullptr;  // what the argument is ("a focal length")
    ArgumentKind kind = ArgumentKind::Text;
    const char* unit = "";       // "mm", "s" ...; the words of a Choice
    long double lowest = 0;
    long double highest = 0;
    bool lowestRefused = false;  // the lowest value itself is no value (0 s, 0 mm)
    // The settings key the argument sets (core/settings_keys.h), nullptr
    // for none. Its range is the key's; `lowest` and `highest` may only
    // narrow it (see EffectiveDomain).
    const char* setting = nullptr;
    // The key of a file of the program (core/file_registry.h: its file,
    // section and key) the argument sets, nullptr for none: its range is
    // the key's, as for `setting`.
    const char* file = nullptr;
    const char* fileSection = nullptr;
    const char* fileKey = nullptr;
};

// The domain an argument is checked against: for one that sets a setting,
// its own ends narrowed to the key's range (a key that refuses 0 refuses
// it here too); any other domain as it is.
ArgumentDomain EffectiveDomain(const ArgumentDomain& domain);

// An argument as the one check read it: the value the command receives.
struct ArgumentValue {
    ArgumentKind kind = ArgumentKind::Text;
    // Number, Whole and Value (0 for a text that is no number); a Flag as
    // 0 or 1; a Choice whose chosen word is a number ("9600") as that
    // number, 0 for a word that is none.
    long double number = 0;
    bool flag = false;
    // A Date (year 0: "" for today) and a TimeOfDay.
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, hundredths = 0;
    // The value written as every part of the program reads it back: plain
    // decimals with '.', "1" or "0" for a flag, mm/dd/yy (mm/dd/yyyy
    // beyond 1960-2059) for a date, hh:mm:ss.hh for a time, the text
    // itself (trimmed for a Name, a Choice, an Address) otherwise.
    std::string text;
};

// The one reader of arguments: `text` as a value of `domain` (see
// EffectiveDomain); nullopt when it lies outside.
std::optional<ArgumentValue> ReadArgument(const ArgumentDomain& domain, const std::string& text);

// Domains the tables of built-ins, statements and methods share.
constexpr ArgumentDomain TextDomain(const char* name) { return {name, ArgumentKind::Text, "", 0, 0, false}; }
constexpr ArgumentDomain NameDomain(const char* name) { return {name, ArgumentKind::Name, "", 0, 0, false}; }
constexpr ArgumentDomain NumberDomain(const char* name, const char* unit, long double lowest, long double highest,
                                      bool lowestRefused = false)
{
    return {name, ArgumentKind::Number, unit, lowest, highest, lowestRefused};
}
// What arithmetic, comparisons, logic, conditions and places in a text or
// a List read: any value, a text that is no number taking the step's
// default (0 in arithmetic, with a note in the error list), as scripts have
// always used them.
constexpr ArgumentDomain ValueDomain(const char* name) { return {name, ArgumentKind::Value, "", 0, 0, false}; }
// The most lines a List holds (script/list_variables.h): sizes beyond it
// are more than the program can hold and fail their line.
inline constexpr int kMostListLines = 10000000;
// A number of lines a List is given or grows by: a value as ValueDomain
// reads it (none or below 1 adds no line), up to kMostListLines.
constexpr ArgumentDomain ListSizeDomain(const char* name)
{
    return {name, ArgumentKind::Value, "", -std::numeric_limits<long double>::infinity(), kMostListLines, false};
}

// The domain of the `index`-th argument (from 0) of a row of `count`
// arguments (-1: any number, each of the domain args[0]); nullptr beyond.
inline const ArgumentDomain* DomainOf(const std::array<ArgumentDomain, 3>& args, int count, int index)
{
    if (index < 0 || (count >= 0 && index >= count))
        return nullptr;
    return &args[static_cast<size_t>(count < 0 ? 0 : index)];
}

// A statement or an object's method: its word and the arguments it reads
// after it, each with its domain, in the same form as a built-in's row. The
// engine checks them at the one place a built-in's arguments pass.
// What a method does beside giving its value: only reads; acts once it has
// read its values (a device call among them may break its line off, and the
// line's record replays it once it has finished); or acts from its start,
// before its values (a device call among them waits where it stands).
enum class StepAct : unsigned char { Reads, AfterValues, FromStart };

struct StepEntry {
    const char* name;
    int count;  // the arguments it reads; -1 for any number, each of the domain args[0]
    std::array<ArgumentDomain, 3> args{};
    StepAct act = StepAct::FromStart;
    // The domain of its `index`-th argument (from 0); nullptr beyond them.
    const ArgumentDomain* Domain(int index) const { return DomainOf(args, count, index); }
};

// The statements (script/statements.cpp), the methods of a List
// (script/list_variables.cpp) and those of a Variant (script/variants.cpp).
std::span<const StepEntry> StatementTable();
std::span<const StepEntry> ListMethodTable();
std::span<const StepEntry> VariantMethodTable();
// The row of `name` in `table`; nullptr if none.
const StepEntry* FindStep(std::span<const StepEntry> table, const std::string& name);

// The longest wait the program takes: a wait, an exposure, a sleep, a line
// of a scan or a whole scan longer than this would hold the night (30 days).
inline constexpr long double kLongestWaitSeconds = 30.0L * 86400.0L;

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
    // The domain of each of the `count` arguments.
    std::array<ArgumentDomain, 7> args{};
    // A command that sets another value as well (the line time from a
    // declination or a binning, the lines from the time of a whole image):
    // the command whose first argument's domain that value must keep.
    const char* derived = nullptr;
    // A line that takes time although the command is not timed: it waits
    // for work outside the interpreter (a sleep, a child process, a time
    // acquisition) as its line's timed work.
    bool waitsForWork = false;
    // A command that answers at once but acts (a beep): a line broken off
    // after it and run again would do it twice.
    bool acts = false;
    // Whether a line of it takes time.
    bool TakesTime() const { return timed || waitsForWork; }
    // Whether asking it again does nothing twice: it answers at once and
    // does not act.
    bool OnlyReads() const { return answersDuringImage && !acts; }
};

// The 146 commands, in the order of the command layer's groups.
std::span<const CommandEntry> CompiledCommandTable();

// The compiled entry of `name` (exact, case-sensitive); nullptr if none.
const CommandEntry* FindCompiledCommand(const std::string& name);

// Whether `name` (a compiled command) answers while an image is being
// taken; false for every other command.
bool AnswersDuringImage(const std::string& name);
// Whether argument `index` (from 0) of the command `name` is the name of a
// setting (SettingsChange, GetSettings1): a name there is the setting's,
// taken as written even where a command has the same name.
bool ArgumentNamesASetting(const std::string& name, int index);

// What a line is, as the queue must know before it runs it: it only reads
// (it may be answered beside another caller's line or an image), it needs
// its turn (it changes something, or it cannot be told), or it takes time
// (its turn lasts until its timed work has ended).
enum class LineKind { OnlyReads, NeedsTurn, TakesTime };

// What the caller's engine makes of the word at `index` of a parsed line
// that names no step of the program's tables (a variable, a List, a
// Variant and its method, a command of the engine's own table): its kind
// and how many words it takes (a Variant and the method named after it);
// nullopt when the engine names nothing so (a word another caller may yet
// declare).
struct EngineWord {
    LineKind kind = LineKind::NeedsTurn;
    size_t words = 1;
};
using EngineWordKind =
    std::function<std::optional<EngineWord>(const std::vector<std::string>& tokens, size_t index)>;

// The one judgement of a line, for every caller and the automation server:
// `text` is parsed as the engine parses it (spacing, the infix switch at
// its head, the infix form when `infix`, as it runs even when that form
// has faults), and each step it names is looked up in the tables of
// built-ins, statements and commands, in the engine's order; the rest
// through `engineWord`: a word it names nothing is a plain text, except at
// the head of the line, where it cannot be decided (without `engineWord`
// no such word can). A line that cannot be decided needs its turn.
LineKind KindOfLine(const std::string& text, bool infix, const EngineWordKind& engineWord = {});

// Whether a text (an automation call's line) is the end asked and nothing
// else: "ExitProgram" alone (a comment after it aside). Such a line does not
// wait its turn behind another caller's timed work: the end breaks that
// work off.
bool LineAsksTheEnd(const std::string& text);

// Whether a text (an automation call's line) may begin while an image is
// being taken: KindOfLine gives OnlyReads. `readsAsValue` says of a bare
// word that the engine reads it as a plain value (a variable, not a List,
// a Variant, an object or a label) rather than as one that may change
// something; without it no bare word can be told.
bool TextAnswersDuringImage(const std::string& text,
                            const std::function<bool(const std::string&)>& readsAsValue = {});

// Why `text` lies outside `domain` ("" when it lies inside): the argument's
// name, its value and the domain.
std::string DomainRefusal(const ArgumentDomain& domain, const std::string& text);

// Why the arguments of `entry` are refused ("" when every one lies in its
// domain); arguments beyond those given count as "".
std::string ArgumentsRefusal(const CommandEntry& entry, const std::vector<std::string>& args);

// The same check, handing on what it read: `values` holds one value per
// argument of the entry when the result is "" (every one in its domain).
std::string ReadArguments(const CommandEntry& entry, const std::vector<std::string>& args,
                          std::vector<ArgumentValue>& values);

// The domain as the reference and the refusals state it: "a real number
// above 0 up to 1e+09 mm".
std::string DomainText(const ArgumentDomain& domain);

// The number a Number, Whole or Flag argument stands for; nullopt for none.
std::optional<long double> DomainNumber(const ArgumentDomain& domain, const std::string& text);

// Seconds from the date and time `fromDate` `fromTime` to those of `to`
// (dates with a year, as ReadArgument gives them).
long double SecondsBetween(const ArgumentValue& fromDate, const ArgumentValue& fromTime, const ArgumentValue& toDate,
                           const ArgumentValue& toTime);

// The lines of command.dat: name "=" count, one per command.
std::vector<std::string> CommandTableLines();

// Writes command.dat at `path` (CR LF lines) unless a file is there;
// creates its folder. True when the file is in place afterwards.
bool WriteCommandTableFileIfMissing(const std::string& path);

// Where the program folder keeps the table: command/command.dat.
std::string CommandTableFileName();

} // namespace script
