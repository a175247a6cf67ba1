/*
 * Implements the script language's built-in functions and the tables through which they are found
 * by name. Each function receives the interpreter with a position and a tree node, draws its
 * arguments as texts in order, converts them to numbers where needed and returns a text. Numeric
 * results mostly pass a check for NaN and infinity before they become text, and faults are
 * reported to the interpreter, not in the returned value. ProgramBuiltins joins the two tables
 * here with the message, file and time ones, and a lookup there leads from a token to its row.
 */
#include "script/builtins.h"

#include "script/builtins_files.h"
#include "script/builtins_time.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

#include "core/number_format.h"
#include "core/shared_globals.h"
#include "script/exe_com.h"
#include "script/inter1.h"

namespace script {

namespace {

// No script text grows beyond this; a loop that doubles a text stops with
// an error instead of eating the machine's memory during a night's run.
constexpr size_t kMaxTextLength = size_t{1} << 24;

// Each call with the same p and n yields the next argument, so the order of the calls decides
// which one is read. That is why callers store every argument in its own local: in a single
// expression such as Arg(...) + Arg(...) C++ leaves the order of evaluation open.
std::string Arg(TInter1& e, int p, TreeNode n)
{
    return e.Evaluate(p, n);
}

// A text that is no number does not stop the line; it becomes the fallback, which is 0 unless the
// caller names another.
long double Num(TInter1& e, const std::string& text, long double fallback = 0)
{
    return e.StrToFloatDef(text, fallback);
}

std::string Truth(bool value)
{
    return ScriptNumberText(value ? 1 : 0);
}

// A text that is no number counts as false, through the fallback of 0.
bool IsTrue(TInter1& e, const std::string& text)
{
    return Num(e, text) != 0;
}

// The arithmetic faults are checked here, never left to floating-point traps.
long double Checked(TInter1& e, long double result)
{
    // NaN and infinity are told apart only to give the right message. A finite result passes
    // unchanged, however small.
    if (std::isnan(result))
        e.Fail("Invalid floating point operation");
    if (std::isinf(result))
        e.Fail("Floating point overflow");
    return result;
}

// Truncation toward zero into 32 bits; beyond that the conversion has no
// sound result and the line is abandoned.
int ToInt32(TInter1& e, long double value)
{
    // Cutting the fraction first lets 2147483647.9 through as 2147483647, and -3.7 becomes -3. The
    // range test is written as a negated "inside" because comparisons with NaN are false, so NaN
    // fails it too. The cast below relies on Fail not coming back, as an out-of-range cast is
    // undefined.
    const long double t = std::trunc(value);
    if (!(t >= static_cast<long double>(INT_MIN) && t <= static_cast<long double>(INT_MAX)))
        e.Fail("Invalid floating point operation");
    return static_cast<int>(t);
}

std::string Limited(TInter1& e, std::string text)
{
    // The limit itself is allowed: 16777216 characters pass, one more fails.
    if (text.size() > kMaxTextLength)
        e.Fail(" Error, text longer than " + std::to_string(kMaxTextLength) + " characters");
    return text;
}

// ---- text -------------------------------------------------------------------

std::string StringCat(TInter1& e, int p, TreeNode n)
{
    std::string a = Arg(e, p, n);
    const std::string b = Arg(e, p, n);
    return Limited(e, a + b);
}

// Takes an open number of arguments and stops at a comment, at the value "null" or after an empty
// value. From "a", "b", "null", "c" it makes "ab", and "c" is never evaluated. NopAll ends by the
// same rules, so the two should change together.
std::string StringCatAll(TInter1& e, int p, TreeNode n)
{
    std::string result;
    for (;;) {
        if (e.AtComment(p))
            break;
        const std::string value = Arg(e, p, n);
        if (value == "null")
            break;
        result += value;
        // Called only for its failure: the size is already known to be too large, and the
        // moved-from `result` is not used again because Fail leaves the function. Testing inside
        // the loop stops a long list early.
        if (result.size() > kMaxTextLength)
            Limited(e, std::move(result));
        if (value.empty())
            break;
    }
    return result;
}

// Compares byte for byte and gives 1 for equal, unlike C's strcmp. "1" and "1.0" differ here,
// while the == builtin compares them as numbers and finds them equal.
std::string StringComp(TInter1& e, int p, TreeNode n)
{
    const std::string a = Arg(e, p, n);
    const std::string b = Arg(e, p, n);
    return a == b ? "1" : "0";
}

// A place or a count in a text takes any value: one beyond the text (or
// beyond 32 bits) lies past its end, one below 1 before its start.
int Place(TInter1& e, const std::string& text, long double fallback)
{
    // NaN must be caught before the clamp, which would hand it on to an undefined cast. A large
    // place such as 1e12 becomes INT_MAX and so lies past the end of the text.
    const long double v = std::trunc(Num(e, text, fallback));
    if (std::isnan(v))
        return static_cast<int>(fallback);
    return static_cast<int>(std::clamp(v, static_cast<long double>(INT_MIN), static_cast<long double>(INT_MAX)));
}

std::string StringSubstring(TInter1& e, int p, TreeNode n)
{
    const std::string text = Arg(e, p, n);
    const std::string startText = Arg(e, p, n);
    const std::string countText = Arg(e, p, n);
    // Places count from 1: "abcdef" with start 3 and count 2 calls substr(2, 2) and gives "cd". A
    // count that is no number becomes the full length, which substr cuts to what is left.
    int start = Place(e, startText, 1);
    const int count = Place(e, countText, static_cast<long double>(text.size()));
    // The start is moved without shortening the count, so start -5 and count 3 still give the
    // first three characters. StringDelete treats such a start differently and changes nothing.
    if (start < 1)
        start = 1;
    if (static_cast<size_t>(start) > text.size() || count <= 0)
        return "";
    return text.substr(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
}

std::string StringDelete(TInter1& e, int p, TreeNode n)
{
    std::string text = Arg(e, p, n);
    const std::string startText = Arg(e, p, n);
    const std::string countText = Arg(e, p, n);
    // "abcdef" with start 3 and count 2 leaves "abef". A count that is no number becomes 0 here
    // and deletes nothing, whereas StringSubstring then takes the rest of the text.
    const int start = Place(e, startText, 1);
    const int count = Place(e, countText, 0);
    if (start < 1 || static_cast<size_t>(start) > text.size() || count <= 0)
        return text;
    text.erase(static_cast<size_t>(start) - 1, static_cast<size_t>(count));
    return text;
}

// ---- arithmetic -------------------------------------------------------------

template <typename Op>
std::string Binary(TInter1& e, int p, TreeNode n, Op op)
{
    // Both arguments are evaluated before either is converted. The operation receives the
    // interpreter so that it can fail the line itself.
    const std::string a = Arg(e, p, n);
    const std::string b = Arg(e, p, n);
    const long double x = Num(e, a);
    const long double y = Num(e, b);
    return ScriptNumberText(op(e, x, y));
}

template <typename Op>
std::string Unary(TInter1& e, int p, TreeNode n, Op op)
{
    const std::string a = Arg(e, p, n);
    return ScriptNumberText(op(e, Num(e, a)));
}

std::string Add(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1& e, long double a, long double b) { return Checked(e, a + b); });
}

std::string Sub(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1& e, long double a, long double b) { return Checked(e, a - b); });
}

std::string Mul(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1& e, long double a, long double b) { return Checked(e, a * b); });
}

std::string Div(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1& e, long double a, long double b) {
        // Zero divisors are caught before the division; otherwise x / 0 would give infinity and
        // Checked would call it an overflow. 0 / 0 gets the message for an undefined result
        // instead.
        if (b == 0) {
            if (a == 0)
                e.Fail("Invalid floating point operation");
            e.Fail("Floating point division by zero");
        }
        return Checked(e, a / b);
    });
}

// A zero divisor gives 0 here, not an error as in Div. The result takes the dividend's sign, as
// fmod does: -7 % 3 is -1, not 2.
std::string Remainder(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1&, long double a, long double b) {
        return b == 0 ? 0.0L : std::fmod(a, b);
    });
}

// A negative base with a fractional exponent gives NaN and fails as invalid; 0 to the power -1
// gives infinity and is reported as an overflow.
std::string Pow(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1& e, long double a, long double b) { return Checked(e, std::pow(a, b)); });
}

// Adds nothing itself: it leaves the step's name in PendingStep for the interpreter to apply when
// the argument reads a variable, and returns the value that comes back. The name has to be set
// before Arg runs and cleared after it, or a later variable read would take the step.
std::string Step(TInter1& e, int p, TreeNode n, const char* step)
{
    e.PendingStep = step;
    const std::string value = Arg(e, p, n);
    e.PendingStep.clear();  // the argument read no variable
    return ScriptNumberText(Num(e, value));
}

std::string Inc(TInter1& e, int p, TreeNode n)
{
    return Step(e, p, n, "inc");
}

std::string Dec(TInter1& e, int p, TreeNode n)
{
    return Step(e, p, n, "dec");
}

// The detour through ToInt32 fails the line for values beyond 32 bits; turning the result back
// into long double only fits it to Unary.
std::string Int(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return static_cast<long double>(ToInt32(e, a)); });
}

// Rounds down before the conversion, whose own truncation then has nothing left to cut: -2.5 gives
// -3, where Int gives -2.
std::string Floor(TInter1& e, int p, TreeNode n)
{
    const std::string a = Arg(e, p, n);
    return std::to_string(ToInt32(e, std::floor(Num(e, a))));
}

// Rounds up: 2.1 gives 3 and -2.5 gives -2. For -0.5 std::ceil returns negative zero, and the way
// through int turns it into a plain "0".
std::string Ceil(TInter1& e, int p, TreeNode n)
{
    const std::string a = Arg(e, p, n);
    return std::to_string(ToInt32(e, std::ceil(Num(e, a))));
}

// Angles are radians, as in the standard library, for this and the other trigonometric functions;
// the inverse ones return radians.
std::string Sin(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return Checked(e, std::sin(a)); });
}

std::string Cos(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return Checked(e, std::cos(a)); });
}

std::string Tan(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return Checked(e, std::tan(a)); });
}

// An argument outside -1 to 1 gives NaN, which Checked turns into a failed line. The same holds
// for Acos.
std::string Asin(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return Checked(e, std::asin(a)); });
}

std::string Acos(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return Checked(e, std::acos(a)); });
}

std::string Atan(TInter1& e, int p, TreeNode n)
{
    return Unary(e, p, n, [](TInter1& e, long double a) { return Checked(e, std::atan(a)); });
}

// The y value comes first. Its sign and that of x choose the quadrant: (1, -1) gives about 2.356,
// while Atan of the quotient -1 gives about -0.785. A zero x is allowed, so no division check is
// needed.
std::string Atan2(TInter1& e, int p, TreeNode n)
{
    return Binary(e, p, n, [](TInter1& e, long double y, long double x) { return Checked(e, std::atan2(y, x)); });
}

// Both alternatives are evaluated whatever the condition says, so an inc in the one not chosen
// still takes effect. The condition is converted to a number only after all three have been read.
std::string Tern(TInter1& e, int p, TreeNode n)
{
    const std::string condition = Arg(e, p, n);
    std::string a = Arg(e, p, n);
    std::string b = Arg(e, p, n);
    return IsTrue(e, condition) ? a : b;
}

// ---- comparisons and logic ---------------------------------------------------

template <typename Cmp>
std::string Compare(TInter1& e, int p, TreeNode n, Cmp cmp)
{
    // The comparison is numeric even for texts, and the logic functions below use it as well.
    // Since both arguments are read before `cmp` runs, there is no short circuit.
    const std::string a = Arg(e, p, n);
    const std::string b = Arg(e, p, n);
    const long double x = Num(e, a);
    const long double y = Num(e, b);
    return Truth(cmp(x, y));
}

std::string Less(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a < b; });
}

std::string Greater(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a > b; });
}

std::string GreaterEqual(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a >= b; });
}

std::string LessEqual(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a <= b; });
}

// Exact equality without a tolerance, so results of fractional arithmetic may differ in their last
// bits. Two texts that are no numbers both count as 0: "abc" and "xyz" are equal here, and
// StringComp is the one that tells them apart.
std::string Equal(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a == b; });
}

std::string NotEqual(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a != b; });
}

// The second argument is evaluated even when the first is 0, so its side effects happen
// regardless.
std::string And(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a != 0 && b != 0; });
}

std::string Or(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return a != 0 || b != 0; });
}

// Each side is reduced to true or false first; 2 and 5 are both true and give 0, though the
// numbers differ.
std::string Xor(TInter1& e, int p, TreeNode n)
{
    return Compare(e, p, n, [](long double a, long double b) { return (a != 0) != (b != 0); });
}

// A text that is no number counts as 0, so its negation is 1.
std::string Not(TInter1& e, int p, TreeNode n)
{
    const std::string a = Arg(e, p, n);
    return Truth(Num(e, a) == 0);
}

// ---- nop family, NoMessages ----------------------------------------------------

std::string Nop(TInter1&, int, TreeNode)
{
    return "";
}

std::string Nop1(TInter1& e, int p, TreeNode n)
{
    return Arg(e, p, n);
}

std::string Nop2(TInter1& e, int p, TreeNode n)
{
    std::string a = Arg(e, p, n);
    // Evaluated only for its side effects; the value is dropped.
    Arg(e, p, n);
    return a;
}

// Evaluates its arguments for their effects and returns the first value. If the list ends at once,
// or begins with "null", the result is empty.
std::string NopAll(TInter1& e, int p, TreeNode n)
{
    std::string first;
    bool haveFirst = false;
    for (;;) {
        if (e.AtComment(p))
            break;
        const std::string value = Arg(e, p, n);
        if (value == "null")
            break;
        if (!haveFirst) {
            first = value;
            haveFirst = true;
        }
        if (value.empty())
            break;
    }
    return first;
}

// The setting is a shared global and stays in force after the line. A text that is no whole number
// stores 0, yet the caller gets back the text as it was given, not the stored number.
std::string NoMessages(TInter1& e, int p, TreeNode n)
{
    std::string a = Arg(e, p, n);
    core::NoMessagesSetting = core::TextToIntDef(a, 0);
    return a;
}

// ---- program editing ------------------------------------------------------------

std::string ClearAllLinesOfProgram(TInter1& e, int, TreeNode)
{
    e.ProgramLines.Clear();
    return "";
}

std::string InitAllProgram(TInter1& e, int, TreeNode)
{
    e.InitAll();
    return "";
}

std::string RunProgramAgain(TInter1& e, int, TreeNode)
{
    e.ResetAndRun();
    return "";
}

std::string AddLineToProgram(TInter1& e, int p, TreeNode n)
{
    std::string text = Arg(e, p, n);
    e.ProgramLines.Add(text);
    return text;
}

std::string InsertLineToProgram(TInter1& e, int p, TreeNode n)
{
    std::string indexText = Arg(e, p, n);
    const std::string text = Arg(e, p, n);
    const int index = core::TextToIntDef(indexText, 0);
    // A place past the program's end is a wrong line, not the end of the
    // night: the line fails and the program stays as it is.
    if (index < 0 || index > e.ProgramLines.Count()) {
        // FailLine, unlike Fail, is followed by a return of its own, which keeps Insert from
        // running with the bad index. An index equal to the line count is valid and appends the
        // line.
        e.FailLine("InsertLineToProgram, line " + e.N() + ": the line index \"" + indexText +
                   "\" lies outside the program: a whole number from 0 to " + std::to_string(e.ProgramLines.Count()) +
                   ", nothing was changed");
        return "";
    }
    e.ProgramLines.Insert(index, text);
    return indexText;
}

std::string SetRaDecTimeDate2(TInter1& e, int p, TreeNode n)
{
    std::string ra = Arg(e, p, n);
    const std::string dec = Arg(e, p, n);
    const long double raValue = Num(e, ra);
    const long double decValue = Num(e, dec);
    // The declination sets the seconds per line by the settings form's rule:
    // its command does both, after checking the line time it would give
    // against that setting's range. A refusal fails the line, and nothing
    // (the right ascension neither) is changed.
    if (auto* exe = dynamic_cast<TExeCom*>(e.ExeCom); exe && exe->Ports.Form && !e.DeclinationForm) {
        // Execute's refusal is recognised by a change in LineFailure. The text is copied
        // beforehand so that a failure already noted on this line is not taken for a refusal.
        const std::string failedBefore = e.LineFailure;
        exe->Execute("SetDeclinationAndCalcSecPerLine", {core::FormatPlain(decValue)});
        if (e.LineFailure != failedBefore)
            return ra;
    }
    // Reached after an accepted declination, and also when the command was skipped because there
    // is no TExeCom, no form, or DeclinationForm is set; then only this call applies the two
    // values.
    e.SetRaDecTimeDate(raValue, decValue);
    return ra;
}

std::string Position(TInter1& e, int, TreeNode)
{
    return std::to_string(e.LineIndex);
}

std::string FileNameCom(TInter1& e, int, TreeNode)
{
    return e.FileName;
}

// Changes the first match only: with '.' to ',' the text "1.234.5" becomes "1,234.5". A text
// without the character comes back unchanged.
std::string ReplaceFirst(std::string text, char from, char to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text[at] = to;
    return text;
}

std::string DecSepToComma(TInter1& e, int p, TreeNode n)
{
    return ReplaceFirst(Arg(e, p, n), '.', ',');
}

std::string DecSepToPoint(TInter1& e, int p, TreeNode n)
{
    return ReplaceFirst(Arg(e, p, n), ',', '.');
}

// A place in a text is read as a number; a text that is none takes the
// default place (the first character, the rest of the text). Any value is a
// place (see Place).
constexpr ArgumentDomain kCharacterIndex = ValueDomain("the first character");
constexpr ArgumentDomain kCharacterCount = ValueDomain("the number of characters");
constexpr ArgumentDomain kWholeRange = ValueDomain("the number");

// A row gives name, alias, argument tag, function, kind and argument domains. The tag must agree
// with the number of Arg calls in the function, since ArgumentCount reads it from there. The array
// size must match the rows: more rows do not compile, and fewer would leave blank ones at the end
// for Find to compare. inc and dec are marked as changing because their variable is altered.
constexpr std::array<Builtin, 24> kTextAndArithmetic{{
    {"stringcat", "", "(f2)", StringCat, kBuiltinOnlyReads, {{TextDomain("the first text"), TextDomain("the second text")}}},
    {"stringcatall", "", "(fx)", StringCatAll, kBuiltinOnlyReads, {{TextDomain("each text")}}},
    {"stringcomp", "", "(f2)", StringComp, kBuiltinOnlyReads, {{TextDomain("the first text"), TextDomain("the second text")}}},
    {"stringsubstring", "", "(f3)", StringSubstring, kBuiltinOnlyReads, {{TextDomain("the text"), kCharacterIndex, kCharacterCount}}},
    {"stringdelete", "", "(f3)", StringDelete, kBuiltinOnlyReads, {{TextDomain("the text"), kCharacterIndex, kCharacterCount}}},
    {"add", "+", "(f2)", Add, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"sub", "-", "(f2)", Sub, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"mul", "*", "(f2)", Mul, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"div", "/", "(f2)", Div, kBuiltinOnlyReads, {{ValueDomain("the dividend"), ValueDomain("the divisor")}}},
    {"%", "", "(f2)", Remainder, kBuiltinOnlyReads, {{ValueDomain("the dividend"), ValueDomain("the divisor")}}},
    {"pow", "^", "(f2)", Pow, kBuiltinOnlyReads, {{ValueDomain("the base"), ValueDomain("the exponent")}}},
    {"inc", "++", "(f1)", Inc, BuiltinKind::Changes, {{ValueDomain("the variable's value")}}},
    {"dec", "--", "(f1)", Dec, BuiltinKind::Changes, {{ValueDomain("the variable's value")}}},
    {"int", "", "(f1)", Int, kBuiltinOnlyReads, {{kWholeRange}}},
    {"floor", "", "(f1)", Floor, kBuiltinOnlyReads, {{kWholeRange}}},
    {"ceil", "", "(f1)", Ceil, kBuiltinOnlyReads, {{kWholeRange}}},
    {"sin", "", "(f1)", Sin, kBuiltinOnlyReads, {{ValueDomain("the angle")}}},
    {"cos", "", "(f1)", Cos, kBuiltinOnlyReads, {{ValueDomain("the angle")}}},
    {"tan", "", "(f1)", Tan, kBuiltinOnlyReads, {{ValueDomain("the angle")}}},
    {"asin", "", "(f1)", Asin, kBuiltinOnlyReads, {{ValueDomain("the sine")}}},
    {"acos", "", "(f1)", Acos, kBuiltinOnlyReads, {{ValueDomain("the cosine")}}},
    {"atan", "", "(f1)", Atan, kBuiltinOnlyReads, {{ValueDomain("the tangent")}}},
    {"atan2", "", "(f2)", Atan2, kBuiltinOnlyReads, {{ValueDomain("y"), ValueDomain("x")}}},
    {"tern", "?:", "(f3)", Tern, kBuiltinOnlyReads, {{ValueDomain("the condition"), TextDomain("the value when true"), TextDomain("the value when false")}}},
}};

// The size rule of the table above holds here too. Rows that leave out the kind or the domains
// take the defaults of Builtin, so a new function that only reads has to say so explicitly.
constexpr std::array<Builtin, 25> kLogicAndProgram{{
    {"<", "", "(f2)", Less, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {">", "", "(f2)", Greater, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {">=", "", "(f2)", GreaterEqual, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"<=", "", "(f2)", LessEqual, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"==", "", "(f2)", Equal, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"!=", "", "(f2)", NotEqual, kBuiltinOnlyReads, {{ValueDomain("the first number"), ValueDomain("the second number")}}},
    {"!", "not", "(f1)", Not, kBuiltinOnlyReads, {{ValueDomain("the truth value")}}},
    {"and", "&&", "(f2)", And, kBuiltinOnlyReads, {{ValueDomain("the first truth value"), ValueDomain("the second truth value")}}},
    {"or", "||", "(f2)", Or, kBuiltinOnlyReads, {{ValueDomain("the first truth value"), ValueDomain("the second truth value")}}},
    {"xor", "", "(f2)", Xor, kBuiltinOnlyReads, {{ValueDomain("the first truth value"), ValueDomain("the second truth value")}}},
    {"nop", "", "(f)", Nop, kBuiltinOnlyReads},
    {"nop1", "", "(f1)", Nop1, kBuiltinOnlyReads, {{TextDomain("the value")}}},
    {"nop2", "", "(f2)", Nop2, kBuiltinOnlyReads, {{TextDomain("the first value"), TextDomain("the second value")}}},
    {"nopall", "", "(fx)", NopAll, kBuiltinOnlyReads, {{TextDomain("each value")}}},
    {"NoMessages", "", "(f1)", NoMessages, BuiltinKind::Changes, {{{"the setting", ArgumentKind::Whole, "", -2147483648.0L, 2147483647.0L, false}}}},
    {"ClearAllLinesOfProgram", "", "(f)", ClearAllLinesOfProgram},
    {"InitAll_Program", "", "(f)", InitAllProgram},
    {"RunProgramAgain", "", "(f)", RunProgramAgain, kBuiltinWaits},
    {"AddLineToProgram", "", "(f1)", AddLineToProgram, BuiltinKind::Changes, {{TextDomain("the line")}}},
    {"InsertLineToProgram", "", "(f2)", InsertLineToProgram, BuiltinKind::Changes, {{{"the line index", ArgumentKind::Whole, "", 0, 2147483647.0L, false}, TextDomain("the line")}}},
    {"SetRaDecTimeDate2", "", "(f2)", SetRaDecTimeDate2, BuiltinKind::Changes, {{NumberDomain("the right ascension", "degrees", 0, 360), NumberDomain("the declination", "degrees", -89.9L, 89.9L)}}},
    {"Position", "", "(f)", Position, kBuiltinOnlyReads},
    {"FileNameCom", "", "(f)", FileNameCom, kBuiltinOnlyReads},
    {"DecSepToComma", "", "(f1)", DecSepToComma, kBuiltinOnlyReads, {{TextDomain("the text")}}},
    {"DecSepToPoint", "", "(f1)", DecSepToPoint, kBuiltinOnlyReads, {{TextDomain("the text")}}},
}};

} // namespace

int Builtin::ArgumentCount() const
{
    // "(f2)" has four characters with the digit at index 2 and gives 2; "(f)" is shorter and gives
    // 0; "(fx)" gives -1 for an open number. The form has room for one digit, so "(f10)" would
    // count as 0.
    const std::string t = tag;
    if (t == "(fx)")
        return -1;
    return t.size() == 4 && t[2] >= '0' && t[2] <= '9' ? t[2] - '0' : 0;
}


const Builtin* BuiltinTable::Find(const std::string& token) const
{
    // Rows without an alias carry an empty one, so an empty token would otherwise match the first
    // such row.
    if (token.empty())
        return nullptr;
    // Matching is case-sensitive and the first hit wins, so for a name that occurs twice the order
    // of the Add calls in ProgramBuiltins decides. The result points into rows_ and holds only
    // while the table exists unchanged.
    for (const Builtin& b : rows_)
        if (token == b.name || token == b.alias)
            return &b;
    return nullptr;
}

// The span refers to a constant array with static lifetime, so callers may keep it. The same goes
// for LogicAndProgramBuiltins.
std::span<const Builtin> TextAndArithmeticBuiltins()
{
    return kTextAndArithmetic;
}

std::span<const Builtin> LogicAndProgramBuiltins()
{
    return kLogicAndProgram;
}

// The common way from a number to script text; Floor, Ceil and Position bypass it because they
// already hold an int.
std::string ScriptNumberText(long double value)
{
    return core::FormatScriptNumber(value);
}

const BuiltinTable& ProgramBuiltins()
{
    // Built once, at the first call, and thread-safe by the language's rule for local statics.
    // This also avoids depending on the order in which globals of different source files are
    // initialised. The table stays constant afterwards, so rows found in it can be kept.
    static const BuiltinTable table = [] {
        BuiltinTable t;
        t.Add(TextAndArithmeticBuiltins());
        t.Add(LogicAndProgramBuiltins());
        t.Add(MessageAndFileBuiltins());
        t.Add(TimeBuiltins());
        return t;
    }();
    return table;
}

} // namespace script
