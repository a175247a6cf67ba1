/*
 * Holds the scripts' typed values and the named store that keeps them, and runs the part of a
 * script line that begins with a Variant's name. Conversions go through ConvertVariant, which
 * reads numbers with NumberOf and texts with VariantText and throws ScriptError when a value does
 * not fit. The store's setters and getters reach their entry through Find, which makes a helper
 * entry for an unknown name instead of failing, so a name must be added before it is set.
 * TVariantList::Evaluate takes tokens off the line, picks the method by its name and turns
 * conversion errors of the setters and of ChangeType into a failed line. TInter1's two functions
 * at the end give other code the same store.
 */
#include "script/variants.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <optional>

#include "core/number_format.h"
#include "platform/user_locale.h"
#include "script/automation_methods.h"
#include "script/builtins.h"
#include "script/command_table.h"
#include "script/inter1.h"

namespace script {
namespace {

struct TypeNameRow {
    int code;
    const char* text;
};

// Texts exact, trailing blanks included.
constexpr TypeNameRow kTypeNames[] = {
    {0, "Unassigned"},
    {1, "Null"},
    {2, "small int"},
    {3, "int 32 bit"},
    {4, "single"},
    {5, "double"},
    {6, "Currency"},
    {7, "TDateTime"},
    {8, "Reference to Unicode-String"},
    {9, "IDispatch"},
    {10, "OP system error code "},
    {11, "bool"},
    {12, "another Variant "},
    {13, "IUnknown"},
    {17, "char"},
    {256, "AnsiString"},
    {4095, "different array elements"},
    {8192, "Variante Array"},
    {16384, "reference, no value"},
};

// The codes whose `integer` field is the number itself. Bool and Currency use that field too but
// are left out, because their content has to be normalised or scaled before it is a number.
bool IsIntegerCode(int code)
{
    return code == kVtI2 || code == kVtI4 || code == kVtI1 || code == kVtUi1 || code == kVtUi2 ||
           code == kVtUi4 || code == kVtI8 || code == kVtUi8 || code == kVtError;
}

bool IsTextCode(int code) { return code == kVtBstr || code == kVtAnsiString; }

// A text is quoted in the message so the script's writer sees the offending value; other values
// are named by their type. The text abc sent to code 3 gives "cannot convert 'abc' into int 32
// bit".
[[noreturn]] void Mismatch(const Variant& v, int code)
{
    std::string what = TypeName(v.type);
    if (IsTextCode(v.type))
        what = "'" + v.text + "'";
    throw ScriptError("Type mismatch, cannot convert " + what + " into " + TypeName(code));
}

// For display to the user: with ',' as the separator, 11.5 comes out as "11,5". LocaleNumber is
// the way back.
std::string WithUserSeparator(std::string text)
{
    const char separator = platform::UserDecimalSeparator();
    if (separator != '.')
        std::replace(text.begin(), text.end(), '.', separator);
    return text;
}

// A number from a text as the automation conversion reads it: the user's
// separator (a '.' is taken too, never as a thousands separator: a slip
// must not turn 3.5 into 35).
std::optional<long double> LocaleNumber(const std::string& text)
{
    // With ',' as the user's separator, both "3,5" and "3.5" reach the parser as "3.5".
    std::string t = text;
    const char separator = platform::UserDecimalSeparator();
    if (separator != '.')
        std::replace(t.begin(), t.end(), separator, '.');
    return core::TextToFloat(t);
}

std::string Lower(std::string text)
{
    // The cast to unsigned char is needed: std::tolower is undefined for a negative char, which
    // bytes above 127 are where char is signed.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Reads the numeric value of a single Variant. `code` has no influence on the number; it only
// names the wanted type in the error. Arrays, references, Null and objects end in Mismatch, while
// an empty Variant counts as 0.
long double NumberOf(const Variant& v, int code)
{
    if (v.IsArray() || (v.type & kVtByRef) != 0)
        Mismatch(v, code);
    switch (v.type) {
    case kVtEmpty: return 0;
    case kVtR4:
    case kVtR8:
    case kVtDate: return v.real;
    // Currency is kept as a count of ten-thousandths: an `integer` of 12345 is 1.2345.
    case kVtCy: return static_cast<long double>(v.integer) / 10000;
    // True is -1 in automation, so any stored value other than 0 reads as -1 and not as 1.
    case kVtBool: return v.integer != 0 ? -1 : 0;
    case kVtBstr:
    case kVtAnsiString: {
        // The number is tried first, and only then the words true and false, in any mix of upper
        // and lower case. Other text is a mismatch, never a silent 0.
        if (const auto n = LocaleNumber(v.text))
            return *n;
        const std::string word = Lower(v.text);
        if (word == "true")
            return -1;
        if (word == "false")
            return 0;
        Mismatch(v, code);
    }
    default:
        if (IsIntegerCode(v.type))
            return static_cast<long double>(v.integer);
        Mismatch(v, code);
    }
}

// The automation conversions round halves to even.
long double RoundHalfEven(long double value)
{
    // Half to even is the default floating-point rounding mode, which nearbyint follows: 2.5 gives
    // 2 and 3.5 gives 4. Code that changes the mode changes these conversions too.
    return std::nearbyint(value);
}

// Both bounds belong to the range, and they are compared after rounding. For kVtI1, 127.4 rounds
// to 127 and is taken, while 127.5 rounds to 128 and overflows.
struct IntegerRange {
    int code;
    long double low;
    long double high;
};

// ConvertVariant takes a code as an integer target only if it has a row here; a code without one
// ends in a type mismatch.
constexpr IntegerRange kIntegerRanges[] = {
    {kVtI1, -128, 127},
    {kVtUi1, 0, 255},
    {kVtI2, -32768, 32767},
    {kVtUi2, 0, 65535},
    {kVtI4, -2147483648.0L, 2147483647.0L},
    {kVtUi4, 0, 4294967295.0L},
    {kVtI8, -9223372036854775808.0L, 9223372036854775807.0L},
    {kVtUi8, 0, 9223372036854775807.0L},  // the upper half is not reached from texts
    {kVtError, -2147483648.0L, 2147483647.0L},
};

} // namespace

// ---- Variant ------------------------------------------------------------------

Variant Variant::Int(std::int32_t value) { return Typed(kVtI4, value); }

Variant Variant::Real(double value)
{
    Variant v;
    v.type = kVtR8;
    v.real = value;
    return v;
}

// Stored as -1 for true, the automation form, which is also what VariantText prints.
Variant Variant::Bool(bool value) { return Typed(kVtBool, value ? -1 : 0); }

Variant Variant::Text(std::string value)
{
    Variant v;
    v.type = kVtAnsiString;
    v.text = std::move(value);
    return v;
}

// The bytes are stored just as for Text; only the type code differs, so VariantText returns both
// alike.
Variant Variant::WideText(std::string value)
{
    Variant v = Text(std::move(value));
    v.type = kVtBstr;
    return v;
}

Variant Variant::Object(std::shared_ptr<AutomationObject> object)
{
    Variant v;
    v.type = kVtDispatch;
    v.object = std::move(object);
    return v;
}

// Sets code and number without any check. The code must be one whose content lives in `integer`; a
// real or text code would leave its own field at the default.
Variant Variant::Typed(std::uint16_t code, std::int64_t value)
{
    Variant v;
    v.type = code;
    v.integer = value;
    return v;
}

// Matches the whole code, so a combined one such as 8192 + 3 is not split into its parts and gives
// "type code not found: 8195".
std::string TypeName(int code)
{
    for (const TypeNameRow& row : kTypeNames)
        if (row.code == code)
            return row.text;
    return "type code not found: " + std::to_string(code);
}

// The text of a value with the user's decimal separator. Empty, Null and object values give an
// empty text, so an empty result does not tell which of them it was; arrays and references throw.
std::string VariantText(const Variant& v)
{
    if (v.IsArray() || (v.type & kVtByRef) != 0)
        Mismatch(v, kVtAnsiString);
    switch (v.type) {
    case kVtEmpty:
    case kVtNull:
    case kVtDispatch:
    case kVtUnknown: return "";
    case kVtBstr:
    case kVtAnsiString: return v.text;
    // Seven digits are about what a single can hold; more would print the noise of its binary
    // form.
    case kVtR4: return WithUserSeparator(core::FormatGeneral(static_cast<float>(v.real), 7));
    case kVtR8:
    case kVtDate: return WithUserSeparator(core::FormatGeneral(v.real, 15));
    // Up to 18 digits, because a 64-bit count of ten-thousandths can have 15 digits before the
    // point and the four decimals should not be rounded off early.
    case kVtCy: return WithUserSeparator(core::FormatGeneral(static_cast<long double>(v.integer) / 10000, 18));
    case kVtBool: return v.integer != 0 ? "-1" : "0";
    default:
        if (IsIntegerCode(v.type))
            return std::to_string(v.integer);
        Mismatch(v, kVtAnsiString);
    }
}

// Builds a new Variant and leaves `v` alone, so a caller that assigns the result keeps its old
// value when this throws.
Variant ConvertVariant(const Variant& v, int code)
{
    // Comes before the checks below: a value already of the wanted type is copied as it is, even
    // an array, a reference or Null.
    if (code == v.type)
        return v;
    if ((code & (kVtArray | kVtByRef)) != 0 || v.IsArray() || (v.type & kVtByRef) != 0)
        Mismatch(v, code);
    // Null turns into nothing but Empty here. Without this check a text target would quietly
    // receive "".
    if (v.type == kVtNull && code != kVtEmpty)
        throw ScriptError("Invalid use of Null");
    Variant out;
    out.type = static_cast<std::uint16_t>(code);
    switch (code) {
    case kVtEmpty:
    case kVtNull: return out;
    case kVtBstr:
    case kVtAnsiString:
        // VariantText would give "" for an object; a conversion refuses it instead, so the object
        // is not replaced by an empty text.
        if (v.type == kVtDispatch)
            Mismatch(v, code);
        out.text = VariantText(v);
        return out;
    case kVtR4:
    case kVtR8:
    case kVtDate: {
        // The range is tested on the long double, before the narrowing cast could lose the value.
        const long double n = NumberOf(v, code);
        if (std::fabs(n) > (code == kVtR4 ? std::numeric_limits<float>::max() : std::numeric_limits<double>::max()))
            throw ScriptError("Overflow while converting into " + TypeName(code));
        // A single passes through float so that `real` holds what a single can hold: 0.1 becomes
        // about 0.100000001.
        out.real = code == kVtR4 ? static_cast<double>(static_cast<float>(n)) : static_cast<double>(n);
        return out;
    }
    case kVtCy: {
        // Scaled first, then rounded, so four decimals survive: 1.5 is stored as 15000.
        const long double n = RoundHalfEven(NumberOf(v, code) * 10000);
        // The bound lies a little under the 64-bit maximum of about 9.22e18, so amounts beyond
        // 9.2e14 count as overflow.
        if (std::fabs(n) > 9.2e18L)
            throw ScriptError("Overflow while converting into " + TypeName(code));
        out.integer = static_cast<std::int64_t>(n);
        return out;
    }
    case kVtBool:
        // Any number but 0 is true, without rounding: 0.4 gives -1, though it would become 0 as an
        // integer.
        out.integer = NumberOf(v, code) != 0 ? -1 : 0;
        return out;
    default:
        break;
    }
    for (const IntegerRange& range : kIntegerRanges) {
        if (range.code != code)
            continue;
        const long double n = RoundHalfEven(NumberOf(v, code));
        // Written as a negation so that NaN, for which both comparisons are false, is refused as
        // well and never reaches the cast.
        if (!(n >= range.low && n <= range.high))
            throw ScriptError("Overflow while converting into " + TypeName(code));
        out.integer = static_cast<std::int64_t>(n);
        return out;
    }
    Mismatch(v, code);
}

std::string CommaToPoint(std::string text)
{
    // Changes the first comma only: "3,5" becomes "3.5", but "1,234,5" becomes "1.234,5".
    const size_t comma = text.find(',');
    if (comma != std::string::npos)
        text[comma] = '.';
    return text;
}

// ---- the store -------------------------------------------------------------------

TVariantList::TVariantList()
{
    // The predefined Variants are entries and can be cleared; the automation methods are
    // registered here once for the life of the store.
    AddPredefined();
    AddAutomationMethods(*this);
}

TVariantList::~TVariantList() = default;

void TVariantList::Reset()
{
    // ClearAll drops the entries but not the added methods, so only the predefined Variants have
    // to be put back.
    ClearAll();
    AddPredefined();
}

namespace {
// VariantNameRefusal protects these names. Keep the list in step with AddPredefined: a name added
// only there could be overwritten through TInter1::SetVariant.
constexpr const char* kPredefinedVariants[] = {"TrueVariant", "FalseVariant", "PiVariant", "ForSomethingVariant"};
// Words the engine reads as statements before it looks for a Variant ("end"
// ends a line that starts with it).
constexpr const char* kStatementWords[] = {"var",  "List",  "Variant", "NULL", "goto", "extern_goto", "gosub",
                                           "returnfromgosub", "while", "for", "if", "else", "end"};

// The methods every Variant list answers (its own methods; AddMethod adds
// more) with the arguments they read and what they do beside their value
// (a row that gives none acts from its start), and the word that reads a
// variable's name. A value a setter cannot convert is refused by the Variant itself,
// which names the type it wanted.
constexpr ArgumentDomain kVariantValue = TextDomain("the value");
constexpr ArgumentDomain kObjectName = NameDomain("the object's name");
constexpr ArgumentDomain kMember = NameDomain("the member's name");
constexpr ArgumentDomain kObjectValue = TextDomain("a value");
constexpr ArgumentDomain kMemberOrValue = TextDomain("the member's name or a value");
constexpr ArgumentDomain kRightAscension = TextDomain("the right ascension (h, or a Variant holding it)");
constexpr ArgumentDomain kDeclination = TextDomain("the declination (degrees, or a Variant holding it)");
// A row gives a method its argument checks and reserves its name against use for a Variant. It
// does not make the method run: that takes a branch in TVariantList::Evaluate or an entry in
// extraMethods_.
constexpr StepEntry kVariantMethods[] = {
    {"=", 1, {{kVariantValue}}, StepAct::AfterValues},
    {"SetString", 1, {{kVariantValue}}, StepAct::AfterValues},
    {"SetUString", 1, {{kVariantValue}}, StepAct::AfterValues},
    {"SetDoubleValue", 1, {{kVariantValue}}, StepAct::AfterValues},
    {"SetIntValue", 1, {{kVariantValue}}, StepAct::AfterValues},
    {"SetBoolValue", 1, {{kVariantValue}}, StepAct::AfterValues},
    {"GetString", 0, {}, StepAct::Reads},
    // Files a warning and sets LastError when the value is no number.
    {"GetValue", 0},
    {"Clear", 0},
    {"ClearAll", 0},
    {"GetVariantCount", 0, {}, StepAct::Reads},
    {"Delete", 0},
    {"DeleteAllTempVariants", 0},
    {"DeleteAllExtraVariants", 0},
    {"Assign", 1, {{NameDomain("the Variant")}}, StepAct::AfterValues},
    {"GetVariant", 0, {}, StepAct::Reads},
    {"ChangeType", 1, {{ValueDomain("the type code")}}, StepAct::AfterValues},
    {"GetType", 0, {}, StepAct::Reads},
    {"GetTypeString", 0, {}, StepAct::Reads},
    {"IsDecimalSepartorDifferent", 0},
    {"VariantToAnsiString", 0, {}, StepAct::Reads},
    {"NameOf", 0},
    // The methods that reach an automation object (added to the program's
    // list by AddAutomationMethods): an object's name, a member's name, and
    // the values handed to it as they stand (a Variant's name gives its
    // value). A coordinate or a position the object would be sent is
    // checked by the method itself against the sky or the focuser.
    {"CreateObject", 1, {{kObjectName}}, StepAct::AfterValues},
    {"GetActiveObject", 1, {{kObjectName}}, StepAct::AfterValues},
    {"OleFunction0", 1, {{kMember}}, StepAct::AfterValues},
    {"OleProcedure0", 1, {{kMember}}, StepAct::AfterValues},
    {"Exec0", 1, {{kMember}}, StepAct::AfterValues},
    {"OleFunction1", 2, {{kMember, kObjectValue}}, StepAct::AfterValues},
    {"OleProcedure1", 2, {{kMember, kObjectValue}}, StepAct::AfterValues},
    {"Exec1", 2, {{kMember, kObjectValue}}, StepAct::AfterValues},
    {"OleFunction2", 3, {{kMember, kObjectValue, kObjectValue}}, StepAct::AfterValues},
    {"OleProcedure2", 3, {{kMember, kObjectValue, kObjectValue}}, StepAct::AfterValues},
    {"Exec2", 3, {{kMember, kObjectValue, kObjectValue}}, StepAct::AfterValues},
    {"OleFunction3", -1, {{kMemberOrValue}}, StepAct::AfterValues},
    {"OleProcedure3", -1, {{kMemberOrValue}}, StepAct::AfterValues},
    {"Exec3", -1, {{kMemberOrValue}}, StepAct::AfterValues},
    {"OleFunction2Double", 3, {{kMember, kObjectValue, kObjectValue}}, StepAct::AfterValues},
    {"OleProcedure2Double", 3, {{kMember, kObjectValue, kObjectValue}}, StepAct::AfterValues},
    {"OlePropertyGet0", 1, {{kMember}}, StepAct::AfterValues},
    {"OlePropertySet1", 2, {{kMember, kObjectValue}}, StepAct::AfterValues},
    {"OlePropertySet1Int", 2, {{kMember, NameDomain("the Variant holding the value")}}, StepAct::AfterValues},
    {"InitTelescopeFunctions0", 0},
    {"ChooseTelescope0", 0, {}, StepAct::AfterValues},
    {"ChooseATelescope0", 0, {}, StepAct::AfterValues},
    {"CreateTelescope1", 1, {{kObjectName}}, StepAct::AfterValues},
    {"CreateATelescope1", 1, {{kObjectName}}, StepAct::AfterValues},
    {"ConnectTelescope0", 0, {}, StepAct::AfterValues},
    {"ConnectATelescope0", 0, {}, StepAct::AfterValues},
    {"SlewTelescope2", 2, {{kRightAscension, kDeclination}}, StepAct::AfterValues},
    {"SlewATelescope2", 2, {{kRightAscension, kDeclination}}, StepAct::AfterValues},
    {"SetRaDecTimeDate0", 0},
    {"SetARaDecTimeDate0", 0},
    {"ChooseAFocuser0", 0, {}, StepAct::AfterValues},
    {"CreateAFocuser1", 1, {{kObjectName}}, StepAct::AfterValues},
    {"LinkAFocuser0", 0, {}, StepAct::AfterValues},
    {"MoveAFocuser1", 1, {{TextDomain("the position (steps, or a Variant holding it)")}}, StepAct::AfterValues},
};
} // namespace

std::span<const StepEntry> VariantMethodTable()
{
    return kVariantMethods;
}

// Returns an empty text when the name may be used, otherwise the reason for the message. `store`
// may be null; then the methods added to a store are not looked at, but those of the fixed table
// still are.
std::string VariantNameRefusal(const std::string& name, const TVariantList* store)
{
    // Spelled out as ASCII ranges so that the answer does not change with the locale, as
    // std::isalpha can.
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    const std::string rule = "a Variant's name is a word of letters, digits and '_' not starting with a digit, "
                             "and not a statement, built-in, command or predefined Variant";
    if (name.empty() || !letter(name.front()) ||
        !std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || digit(c); }))
        return "'" + name + "' can not be read back by a line: " + rule;
    // "end" is refused as a prefix, since a line starting with it ends there: "endpoint" is
    // refused, while "format" passes although it starts with "for".
    for (const char* w : kStatementWords)
        if (name == w || (std::string(w) == "end" && name.rfind("end", 0) == 0))
            return "'" + name + "' is read as a statement: " + rule;
    for (const char* p : kPredefinedVariants)
        if (name == p) return "'" + name + "' is predefined for every client and is not replaced: " + rule;
    if (FindCompiledCommand(name) != nullptr) return "'" + name + "' is a command: " + rule;
    if (ProgramBuiltins().Find(name) != nullptr) return "'" + name + "' is a built-in: " + rule;
    // Also a prefix test: "inf1x" is refused as well as "inf1".
    if (name.rfind("inf1", 0) == 0 || name.rfind("inf0", 0) == 0)
        return "'" + name + "' opens a line as the infix switch: " + rule;
    if (core::TextToInt(name) || core::TextToFloat(name))
        return "'" + name + "' is read as a number: " + rule;
    const bool listMethod = FindStep(kVariantMethods, name) != nullptr;
    if (listMethod || (store != nullptr && store->IsMethod(name)))
        return "'" + name + "' is a method of Variants: " + rule;
    return "";
}

void TVariantList::AddPredefined()
{
    // Each Add must precede its setter. The setters go through Find, which for an unknown name
    // would store the value in a "VariantName_" entry and leave the predefined name missing.
    Add("TrueVariant");
    SetBoolValue("TrueVariant", "1");
    Add("FalseVariant");
    SetBoolValue("FalseVariant", "0");
    // pi written with 15 significant digits and read back.
    Add("PiVariant");
    SetDoubleValue("PiVariant", "3.14159265358979");
    Add("ForSomethingVariant");
    SetDoubleValue("ForSomethingVariant", "1.0");
}

// Appends without looking for the name. With two entries of one name, lookups meet the older one
// and the newer stays hidden until that is deleted. A reference from Find must not be kept across
// this call, since entries may move.
int TVariantList::Add(const std::string& name)
{
    entries_.push_back({name, Variant()});
    return 0;
}

bool TVariantList::Exists(const std::string& name) const
{
    return std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
}

// Never reports a missing name. It makes an entry holding the name itself as text, so plain text
// can serve as a value: Find("abc") may create "VariantName_abc42" with the text "abc". Even a
// mere read can therefore grow the store; use Exists to ask whether a name is there.
Variant& TVariantList::Find(const std::string& name)
{
    for (Entry& e : entries_)
        if (e.name == name)
            return e.value;
    const std::string extra =
        "VariantName_" + name + std::to_string(std::uniform_int_distribution<int>(0, 9999)(random_));
    // The entry must exist before SetString, which calls Find again: that inner call finds it and
    // stops, where a missing one would lead to yet another helper entry. If the random number hits
    // an existing entry, that one is used again.
    if (!Exists(extra))
        Add(extra);
    SetString(extra, name);
    for (Entry& e : entries_)
        if (e.name == extra)
            return e.value;
    return entries_.back().value;  // not reached: the name was just added
}

// Removes the first entry of that name and returns -1 if there is none. An older duplicate's
// removal uncovers the next one.
int TVariantList::Delete(const std::string& name)
{
    const auto it = std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.name == name; });
    if (it == entries_.end())
        return -1;
    entries_.erase(it);
    return 0;
}

// Takes the predefined Variants too; Reset is the call that brings them back.
int TVariantList::ClearAll()
{
    entries_.clear();
    return 0;
}

int TVariantList::DeleteByPrefix(const std::string& prefix)
{
    size_t position = 0;
    int examined = 0;
    while (position < entries_.size()) {
        // Counts entries looked at, not entries removed. Once the count is over 10000, the next
        // removal ends the loop, so later matches can remain in a very large store.
        ++examined;
        if (entries_[position].name.compare(0, prefix.size(), prefix) == 0 &&
            entries_[position].name.size() >= prefix.size()) {
            // `position` stays put after an erase because the next entry has moved into its place;
            // advancing would skip it.
            entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(position));
            if (examined > 10000)
                break;
        } else {
            ++position;
        }
    }
    return 0;
}

// For an unknown name the result is the name itself, by way of Find's helper entry.
std::string TVariantList::GetString(const std::string& name) { return VariantText(Find(name)); }

int TVariantList::SetString(const std::string& name, const std::string& text)
{
    // Replaces type and value together, so a former number becomes text. For an unknown name the
    // text goes into the helper entry and `name` is still not created; SetVariant is the one that
    // creates it.
    Find(name) = Variant::Text(text);
    return 0;
}

int TVariantList::SetUString(const std::string& name, const std::string& text)
{
    // Stored as plain text first, then converted, which leaves the same characters under the wide
    // text code.
    SetString(name, text);
    return ChangeType(name, kVtBstr);
}

int TVariantList::SetDoubleValue(const std::string& name, const std::string& text)
{
    // Parsed before Find is called, so a refused text neither changes the Variant nor adds a
    // helper entry. "3,5" and "3.5" both give 3.5, whatever the user's separator.
    const auto value = core::TextToFloat(CommaToPoint(text));
    if (!value)
        throw ScriptError("'" + text + "' is not a valid floating point value");
    Find(name) = Variant::Real(static_cast<double>(*value));
    return 0;
}

int TVariantList::SetIntValue(const std::string& name, const std::string& text)
{
    const auto value = core::TextToInt(text);
    if (!value)
        throw ScriptError("'" + text + "' is not a valid integer value");
    Find(name) = Variant::Int(*value);
    return 0;
}

int TVariantList::SetBoolValue(const std::string& name, const std::string& text)
{
    // Takes the text of an integer; any but 0 is true, so "2" is stored as -1.
    const auto value = core::TextToInt(text);
    if (!value)
        throw ScriptError("'" + text + "' is not a valid integer value");
    Find(name) = Variant::Bool(*value != 0);
    return 0;
}

int TVariantList::Clear(const std::string& name)
{
    // The entry stays, with the type Unassigned; Delete is what removes the name.
    Find(name) = Variant();
    return 0;
}

int TVariantList::Assign(const std::string& destination, const std::string& source)
{
    // Copy first: finding the destination may add an entry and move the source.
    const Variant copy = Find(source);
    // An object is held by a shared pointer, so after this both Variants refer to the same
    // automation object.
    Find(destination) = copy;
    return 0;
}

int TVariantList::ChangeType(const std::string& name, int code)
{
    Variant& v = Find(name);
    // The conversion finishes before the assignment, so a refused type leaves value and type as
    // they were.
    v = ConvertVariant(v, code);
    return 0;
}

int TVariantList::GetType(const std::string& name) { return Find(name).type; }

std::vector<std::string> TVariantList::AddedMethodNames() const
{
    std::vector<std::string> names;
    for (const ExtraMethod& m : extraMethods_)
        names.push_back(m.name);
    return names;
}

// Knows only the methods added to this store; the fixed ones are found in kVariantMethods.
bool TVariantList::IsMethod(const std::string& name) const
{
    return std::any_of(extraMethods_.begin(), extraMethods_.end(), [&](const ExtraMethod& m) { return m.name == name; });
}

int TVariantList::SetVariant(const std::string& name, const Variant& value)
{
    // Unlike the setters, this creates a missing name. Without the Add, Find would put the value
    // into a helper entry under another name.
    if (!Exists(name))
        Add(name);
    Find(name) = value;
    return 0;
}

std::string TVariantList::NewTempName()
{
    // The counter is read here but not advanced: while it stands still, repeated calls return the
    // same name, and an entry already there keeps its value.
    const std::string name = "Temp" + std::to_string(tempCounter_);
    if (!Exists(name))
        Add(name);
    lastTempName_ = name;
    return name;
}

int TVariantList::IsDecimalSepartorDifferent() const
{
    // Compares the user's form of 11.5 with the program's: "11,5" against "11.5" gives 1, equal
    // texts give 0.
    return VariantText(Variant::Real(11.5)) != core::FormatGeneral(11.5L, 15) ? 1 : 0;
}

std::string TVariantList::VariantToAnsiString(const Variant& v)
{
    // If the text is the name of a Variant, that Variant's text takes its place, one step deep: a
    // value that is again a name is not followed.
    std::string t = VariantText(v);
    if (Exists(t))
        t = GetString(t);
    if (IsDecimalSepartorDifferent() == 0)
        return t;
    // Only a text without a point has its comma turned: "3,5" becomes "3.5", while "1.234,5" is
    // left as it is.
    if (t.find('.') == std::string::npos)
        return CommaToPoint(t);
    return t;  // the program's own separator is always '.'
}

std::vector<std::string> TVariantList::Names() const
{
    std::vector<std::string> names;
    for (const Entry& e : entries_)
        names.push_back(e.name);
    return names;
}

void TVariantList::Declare(TInter1&, const std::string& name, const std::string& value)
{
    // Adds without a check for an earlier entry of that name. An empty `value` leaves the Variant
    // Unassigned instead of holding an empty text.
    Add(name);
    if (!value.empty())
        SetString(name, value);
}

// ---- the Variant branch of the evaluator -------------------------------------

std::string TVariantList::Evaluate(TInter1& e, int position, TreeNode node)
{
    ErrorList = &e.Errors;
    // Tokens are consumed by erasing them at `position`, so the next unread one is always found at
    // the same index. The name goes first, then the method, then the method's arguments.
    const std::string name = e.Tokens[static_cast<size_t>(position)];
    e.Tokens.erase(e.Tokens.begin() + position);
    e.Tree().SetText(node, "(Variant)" + name);
    // Set by the Assign branch below while it reads its source: there the Variant's name is
    // wanted, not its value.
    if (e.DeclMode == "Assign")
        return name;
    // A declaration that meets an existing Variant is reported and lowers the result code, but the
    // rest of the statement is still carried out on that Variant.
    if (e.DeclMode == "Variant") {
        e.Report(" Error , Variant already declared " + name + "  in line " + e.N());
        e.ResultCode -= 16;
    }
    // What follows the name is evaluated before it is known to be a method. If no branch below
    // knows it, it was an ordinary operand and is put back at the end.
    const std::string method = e.Evaluate(position, node);
    const TreeNode methodNode = e.Tree().LastChild(node);
    auto label = [&](const char* prefix) {
        try {
            if (methodNode != kNoNode)
                e.Tree().SetText(methodNode, prefix + method);
        } catch (...) {
            // A tree that cannot be labelled changes nothing of the statement.
        }
    };
    auto arg = [&] { return e.Evaluate(position, node); };
    // A method of the store reads its arguments against its row's domains.
    std::optional<TInter1::CheckedArguments> checked;
    // Held in an optional outside this `if` so that the checking object lives until the function
    // returns and covers the arguments the branches read later.
    if (const StepEntry* row = FindStep(kVariantMethods, method))
        checked.emplace(e, "Variant " + name + " " + method, *row, node);
    auto done = [&](std::string result) {
        e.ShowResult(node, result);
        return result;
    };
    // A value or a type the Variant cannot take: it keeps its value, the
    // line fails and the run goes on, as every failed line does.
    auto notTaken = [&](const ScriptError& error) {
        e.FailLine(std::string(error.what()) + " in line " + e.N() + ", the Variant keeps its value");
    };

    if (method == "=") {
        const std::string value = arg();
        // A result that names a Variant is copied with its type; anything else is stored as text.
        // So after "=" with 5 the Variant holds the text "5", not an integer, unless a Variant is
        // named 5.
        if (Exists(value)) {
            Assign(name, value);
            return done(GetString(value));
        }
        SetString(name, value);
        return done(value);
    }
    // The five setters share one signature, so a table of member pointers gives them the same
    // argument reading and error handling.
    struct Setter {
        const char* method;
        int (TVariantList::*set)(const std::string&, const std::string&);
    };
    static constexpr Setter kSetters[] = {
        {"SetString", &TVariantList::SetString},         {"SetUString", &TVariantList::SetUString},
        {"SetDoubleValue", &TVariantList::SetDoubleValue}, {"SetIntValue", &TVariantList::SetIntValue},
        {"SetBoolValue", &TVariantList::SetBoolValue},
    };
    for (const Setter& s : kSetters) {
        if (method != s.method)
            continue;
        label("(f1)");
        const std::string text = arg();
        try {
            (this->*s.set)(name, text);
        } catch (const ScriptError& error) {
            // The setters throw before they change the entry, which makes the message's "keeps its
            // value" true. The statement's result is still the argument's text.
            notTaken(error);
        }
        return done(text);
    }
    if (method == "GetString") {
        label("(f0)");
        return done(GetString(name));
    }
    if (method == "GetValue") {
        label("(f0)");
        std::string t;
        try {
            // Read here first so that the warning can show the text if the step after it throws;
            // if this read itself throws, `t` is still empty.
            t = GetString(name);
            e.LastError.clear();
            // The name is passed as text on purpose: VariantToAnsiString finds the Variant of that
            // name and returns its value with a decimal point.
            t = VariantToAnsiString(Variant::Text(name));
        } catch (const ScriptError&) {
            e.Report(" Warning, no floting point value  " + t + "  in line " + e.N());
            e.LastError = "// no number ? ";
            return done("");
        }
        return done(core::FormatGeneral(e.StrToFloatDef(t, 0), 15));
    }
    if (method == "Clear") {
        label("(f0)");
        Clear(name);
        return done(name);
    }
    if (method == "ClearAll") {
        label("(f0)");
        // This clears the predefined Variants and the one the line started with as well; the
        // returned name no longer has an entry.
        ClearAll();
        return done(name);
    }
    if (method == "GetVariantCount") {
        label("(f0)");
        return done(std::to_string(Count()));
    }
    if (method == "Delete") {
        label("(f0)");
        if (Delete(name) != 0)
            e.Report(" Error at line number " + e.N() + "   " + name + " is no Variant");
        return done(name);
    }
    if (method == "DeleteAllTempVariants") {
        label("(f0)");
        DeleteAllTempVariants();
        return done(name);
    }
    if (method == "DeleteAllExtraVariants") {
        label("(f0)");
        DeleteAllExtraVariants();
        return done(name);
    }
    if (method == "Assign") {
        label("(f1)");
        // Must be set before the argument is read. Otherwise the source would come back as its
        // value, and Assign would look for a Variant named after that value.
        e.DeclMode = "Assign";
        const std::string source = arg();
        Assign(name, source);
        return done(name);
    }
    if (method == "GetVariant")
        return done(name);
    if (method == "ChangeType") {
        label("(f1)");
        const std::string code = arg();
        try {
            // A text that is no integer counts as code 0, Unassigned, which empties the Variant
            // rather than failing the line.
            ChangeType(name, core::TextToIntDef(code, 0));
        } catch (const ScriptError& error) {
            notTaken(error);
        }
        return done(code);
    }
    if (method == "GetType") {
        label("(f0)");
        return done(std::to_string(GetType(name)));
    }
    if (method == "GetTypeString") {
        label("(f0)");
        return done(TypeName(GetType(name)));
    }
    if (method == "IsDecimalSepartorDifferent")
        return done(std::to_string(IsDecimalSepartorDifferent()));
    if (method == "VariantToAnsiString") {
        label("(f0)");
        return done(VariantToAnsiString(Variant::Text(name)));
    }
    // Reached after the fixed methods, so an added method with the name of one handled above is
    // never run. It reads its own arguments from `position`.
    for (const ExtraMethod& extra : extraMethods_)
        if (method == extra.name)
            return done(extra.run(e, position, node, name));

    // No method: it was the next operand, which the caller evaluates again.
    std::string result = e.VariantByName ? name : GetString(name);
    // The operand goes back in its evaluated form at the same index, where the caller reads it
    // next. An empty text means there was nothing to put back.
    if (!method.empty())
        e.Tokens.insert(e.Tokens.begin() + position, method);
    return result;
}

// ---- the engine's Variant operations -------------------------------------------

Variant TInter1::EvaluateToVariant(const LineQueue::Step& step, const std::string& text)
{
    // Leaves its answer in LastResult as text. If that names a Variant, a copy of it with its type
    // is returned; otherwise Find wraps the text, so a result of 5 comes back as the text "5" and
    // leaves a helper entry in the store.
    EvaluateImmediate(step, text);
    if (auto* store = dynamic_cast<TVariantList*>(Variants.get()))
        return store->Find(LastResult);
    return Variant::Text(LastResult);
}

int TInter1::SetVariant(const std::string& name, const Variant& value)
{
    // With another kind of store, or none, nothing is saved and the result is still 1. A refused
    // name throws before the store is touched.
    if (auto* store = dynamic_cast<TVariantList*>(Variants.get())) {
        // A name the engine reads as something else stores a Variant no line
        // reads back (and hides the method from every client).
        if (const std::string refusal = VariantNameRefusal(name, store); !refusal.empty())
            throw ScriptError(refusal + "; nothing was stored");
        store->SetVariant(name, value);
    }
    return 1;
}

} // namespace script
