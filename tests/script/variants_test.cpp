// Variant variables: the store, its conversions and the Variant branch of
// the evaluator, run through the engine as a script runs them.
#include "script/variants.h"

#include <gtest/gtest.h>

#include "platform/user_locale.h"
#include "tests/script/script_fixture.h"
#include "tests/queued_line.h"

namespace {

using script::Variant;

// Drives Variant variables with script lines and reads the store behind them to check what a line
// left there. queued_line::Text gives a line's result, ToVariant the Variant it evaluates to, and
// Immediate runs lines whose failure is then read from ExecutedFailure. The lines of a test share
// one engine, so their order matters: a later line works on the type and value an earlier one set.
// InitAll brings the store back to its four predefined Variants.
class Variants : public script_test::ScriptFixture {
protected:
    // The cast is to a reference, so a store of another type throws std::bad_cast instead of
    // giving a null pointer.
    script::TVariantList& Store() { return dynamic_cast<script::TVariantList&>(*engine->Variants); }

    // Runs the lines in turn; returns the result of each.
    std::vector<std::string> Results(const std::vector<std::string>& lines)
    {
        std::vector<std::string> out;
        for (const std::string& line : lines)
            out.push_back(queued_line::Text(*engine, line));
        return out;
    }

    // Counts the Variants the engine itself made to hold a value without a name. They are known by
    // their prefix; rfind with position 0 matches at the start of the name alone.
    int ExtraCount()
    {
        int n = 0;
        for (const std::string& name : Store().Names())
            n += name.rfind("VariantName_", 0) == 0 ? 1 : 0;
        return n;
    }
};

struct LineCase {
    const char* line;
    const char* result;
};

// A client stores a Variant only under a name a line reads back as that
// Variant: never a method (every client's "X GetVariant" would then read a
// text), a name the number reader reads, or the infix switch that opens a
// line. Nothing is stored under a refused name.
TEST_F(Variants, AClientStoresNoVariantUnderANameTheEngineReadsAsSomethingElse)
{
    // The second text is what the error says right after the quoted name. x10 and XFF are refused
    // because an x followed by hex digits reads as a number, inf1 and inf0x because inf is
    // followed by 1 or 0.
    const std::pair<const char*, const char*> refused[] = {
        {"GetVariant", "is a method of Variants"},   {"NameOf", "is a method of Variants"},
        {"SetIntValue", "is a method of Variants"},  {"CreateObject", "is a method of Variants"},
        {"OleFunction1", "is a method of Variants"}, {"OlePropertyGet0", "is a method of Variants"},
        {"inf1", "opens a line as the infix switch"}, {"inf0x", "opens a line as the infix switch"},
        {"x10", "is read as a number"},              {"XFF", "is read as a number"},
        {"WaitForSec", "is a command"},              {"goto", "is read as a statement"},
    };
    for (const auto& [name, why] : refused) {
        try {
            engine->SetVariant(name, Variant::Real(1));
            ADD_FAILURE() << name << " was stored";
        } catch (const script::ScriptError& error) {
            EXPECT_NE(std::string(error.what()).find(std::string("'") + name + "' " + why), std::string::npos)
                << error.what();
            EXPECT_NE(std::string(error.what()).find("nothing was stored"), std::string::npos) << error.what();
        }
        // The refusal has to come before the store is touched, so no empty entry may remain
        // either.
        EXPECT_FALSE(Store().Exists(name)) << name;
    }
    // Near misses that stay allowed: x has no digits after it, y and z are not hex digits, and inf
    // has no 0 or 1 behind it.
    for (const char* name : {"x", "info", "inf", "xyz", "Position2"}) {
        engine->SetVariant(name, Variant::Real(2));
        EXPECT_EQ(Store().GetString(name), "2") << name;
    }
}

// Each table runs in one engine, top to bottom, as a command file would.
TEST_F(Variants, StoreMethodsGiveTheirResults)
{
    // The setters give back their argument as typed, so GetString is needed to see what was
    // stored: $1F is kept as 1 * 16 + 15 = 31, and 3,5 as 3.5. True is stored as -1, which is why
    // SetBoolValue 7 and ChangeType 11 on the value 31 both read back as -1. The last line adds 1
    // to the text 3.14159265358979 and gives the sum with ten decimals, 4.1415926536.
    const LineCase cases[] = {
        {"Variant x = 5", "5"},
        {"x GetType", "256"},
        {"x GetTypeString", "AnsiString"},
        {"x SetIntValue 5", "5"},
        {"x GetType", "3"},
        {"x GetTypeString", "int 32 bit"},
        {"x SetIntValue $1F", "$1F"},
        {"x GetString", "31"},
        {"Variant y", ""},
        {"y GetTypeString", "Unassigned"},
        {"y GetString", ""},
        {"TrueVariant GetString", "-1"},
        {"FalseVariant GetString", "0"},
        {"TrueVariant GetTypeString", "bool"},
        {"PiVariant GetType", "5"},
        {"PiVariant GetString", "3.14159265358979"},
        {"ForSomethingVariant GetString", "1"},
        {"y SetDoubleValue 3,5", "3,5"},
        {"y GetString", "3.5"},
        {"y SetDoubleValue 3.5", "3.5"},
        {"y GetString", "3.5"},
        {"y GetTypeString", "double"},
        {"y SetBoolValue 7", "7"},
        {"y GetString", "-1"},
        {"y SetUString text", "text"},
        {"y GetTypeString", "Reference to Unicode-String"},
        {"y ChangeType 256", "256"},
        {"y GetTypeString", "AnsiString"},
        {"x ChangeType 5", "5"},
        {"x GetTypeString", "double"},
        {"x ChangeType 11", "11"},
        {"x GetString", "-1"},
        {"y Clear", "y"},
        {"y GetTypeString", "Unassigned"},
        {"PiVariant IsDecimalSepartorDifferent", "0"},
        // An operand of a built-in: the Variant's text.
        {"add PiVariant 1", "4.1415926536"},
    };
    for (const LineCase& c : cases)
        EXPECT_EQ(queued_line::Text(*engine, c.line), c.result) << c.line;
}

TEST_F(Variants, AssignmentCopiesAVariantNamedByTheValue)
{
    Results({"Variant y", "y SetIntValue 7", "Variant x = \"y\"", "Variant z", "z = x"});
    // x holds the text y, and y is a Variant: z becomes a copy of y.
    EXPECT_EQ(Store().GetType("z"), script::kVtI4);
    // The text 7 would read the same, so it is the integer type above that proves a copy of y.
    EXPECT_EQ(Store().GetString("z"), "7");
    // hello names no Variant, so it is stored as text, and z takes the new type along with the
    // value.
    EXPECT_EQ(queued_line::Text(*engine, "z = hello"), "hello");
    EXPECT_EQ(Store().GetType("z"), script::kVtAnsiString);
}

TEST_F(Variants, AssignFromNoVariantLeavesAnExtraThatDeleteAllExtraRemoves)
{
    Results({"Variant r"});
    EXPECT_EQ(queued_line::Text(*engine, "r Assign abc"), "r");
    EXPECT_EQ(Store().GetString("r"), "abc");
    // abc names no Variant, so Assign puts it into an extra first and copies from there; the extra
    // stays until it is deleted by the call below, which leaves r alone.
    EXPECT_EQ(ExtraCount(), 1);
    EXPECT_EQ(queued_line::Text(*engine, "r DeleteAllExtraVariants"), "r");
    EXPECT_EQ(ExtraCount(), 0);
    EXPECT_TRUE(Store().Exists("r"));
}

TEST_F(Variants, DeleteAllTempIsCaseSensitiveOnItsPrefix)
{
    // The prefix is Temp with a capital T, and it is the whole test: a variable called Temperature
    // is deleted along with Temp5.
    Results({"Variant Temperature", "Variant temp1", "Variant Temp5", "Variant keep"});
    EXPECT_EQ(queued_line::Text(*engine, "keep DeleteAllTempVariants"), "keep");
    EXPECT_FALSE(Store().Exists("Temperature"));
    EXPECT_FALSE(Store().Exists("Temp5"));
    EXPECT_TRUE(Store().Exists("temp1"));
}

TEST_F(Variants, ClearAllRemovesEverythingUntilAReset)
{
    EXPECT_EQ(queued_line::Text(*engine, "TrueVariant GetVariantCount"), "4");
    // ClearAll also takes the Variant it is called on and the predefined ones, so a script has no
    // TrueVariant afterwards until InitAll runs.
    Results({"Variant a", "a ClearAll"});
    EXPECT_EQ(Store().Count(), 0);
    EXPECT_FALSE(Store().Exists("TrueVariant"));
    engine->InitAll();
    EXPECT_EQ(queued_line::Text(*engine, "TrueVariant GetVariantCount"), "4");
}

TEST_F(Variants, RedeclarationAndDeleteReportTheirTexts)
{
    Results({"Variant x"});
    Line("Variant x");
    EXPECT_NE(LastErrors(engine->Errors.Count()).find(" Error , Variant already declared x  in line 1"),
              std::string::npos);
    EXPECT_NE(engine->ResultCode, 0);

    // Deleting an unknown name is answered with -1 and does not throw.
    EXPECT_EQ(Store().Delete("nothing"), -1);
    EXPECT_EQ(queued_line::Text(*engine, "x Delete"), "x");
    EXPECT_FALSE(Store().Exists("x"));
}

// A value or a type a Variant cannot take fails its line, naming the value;
// the Variant keeps its value and the run goes on.
TEST_F(Variants, ConversionFailuresFailTheLineAndKeepTheValue)
{
    Results({"Variant v", "v SetIntValue 12"});
    // 99999999999 is beyond the 32-bit maximum of 2147483647, and 1e99999 beyond the range of a
    // double. SetBoolValue takes integers, so 2.5 is refused there.
    const std::pair<const char*, const char*> failing[] = {
        {"v SetIntValue abc", "'abc' is not a valid integer value in line 1, the Variant keeps its value"},
        {"v SetBoolValue 2.5", "'2.5' is not a valid integer value"},
        {"v SetIntValue 99999999999", "'99999999999' is not a valid integer value"},
        {"v SetDoubleValue abc", "'abc' is not a valid floating point value"},
        {"v SetDoubleValue 1e99999", "'1e99999' is not a valid floating point value"},
    };
    for (const auto& [line, said] : failing) {
        // Cleared for each line, or the text of the line before could satisfy the check.
        engine->ExecutedFailure.clear();
        EXPECT_NO_THROW(queued_line::Immediate(*engine, line)) << line;
        EXPECT_NE(engine->ExecutedFailure.find(said), std::string::npos) << line << ": " << engine->ExecutedFailure;
        EXPECT_EQ(Store().GetType("v"), script::kVtI4) << line;
        EXPECT_EQ(Store().GetString("v"), "12") << line;
    }
    Results({"Variant t = abc"});
    engine->ExecutedFailure.clear();
    EXPECT_NO_THROW(queued_line::Immediate(*engine, "t ChangeType 3"));
    EXPECT_NE(engine->ExecutedFailure.find("the Variant keeps its value"), std::string::npos) << engine->ExecutedFailure;
    EXPECT_EQ(Store().GetString("t"), "abc");
}

TEST_F(Variants, GetValueReadsTheUsersSeparatorBack)
{
    for (const char separator : {'.', ','}) {
        platform::ScopedUserDecimalSeparator locale(separator);
        Results({"Variant h", "h SetDoubleValue 2.5"});
        // GetString writes the user's separator, while GetValue and VariantToAnsiString give a
        // point under both settings.
        EXPECT_EQ(Store().GetString("h"), separator == ',' ? "2,5" : "2.5");
        EXPECT_EQ(queued_line::Text(*engine, "h GetValue"), "2.5") << separator;
        EXPECT_EQ(queued_line::Text(*engine, "h VariantToAnsiString"), "2.5") << separator;
        EXPECT_EQ(queued_line::Text(*engine, "h IsDecimalSepartorDifferent"), separator == ',' ? "1" : "0");
        // Removes h, so that declaring it in the second pass is not a redeclaration.
        engine->InitAll();
    }
}

TEST_F(Variants, TypeNamesAreExactTrailingBlanksIncluded)
{
    // A name is looked up by the whole code, not by its bits: 8192 alone has one, but 8192 + 5 =
    // 8197, an array of doubles, has none and is reported by number.
    const std::pair<int, const char*> names[] = {
        {0, "Unassigned"}, {1, "Null"}, {2, "small int"}, {3, "int 32 bit"}, {4, "single"},
        {5, "double"}, {6, "Currency"}, {7, "TDateTime"}, {8, "Reference to Unicode-String"},
        {9, "IDispatch"}, {10, "OP system error code "}, {11, "bool"}, {12, "another Variant "},
        {13, "IUnknown"}, {17, "char"}, {256, "AnsiString"}, {4095, "different array elements"},
        {8192, "Variante Array"}, {16384, "reference, no value"}, {8197, "type code not found: 8197"},
        {16387, "type code not found: 16387"}, {14, "type code not found: 14"},
    };
    for (const auto& [code, text] : names)
        EXPECT_EQ(script::TypeName(code), text) << code;

    Variant reals;
    reals.type = script::kVtArray | script::kVtR8;
    reals.elements = {Variant::Real(1), Variant::Real(2)};
    engine->SetVariant("a", reals);
    EXPECT_EQ(queued_line::Text(*engine, "a GetTypeString"), "type code not found: 8197");
}

TEST_F(Variants, EvaluateToVariantGivesTheNamedVariantOrAnExtraText)
{
    const Variant pi = queued_line::ToVariant(*engine, "PiVariant GetVariant");
    EXPECT_EQ(pi.type, script::kVtR8);
    EXPECT_DOUBLE_EQ(pi.real, 3.14159265358979);
    EXPECT_EQ(queued_line::ToVariant(*engine, "TrueVariant GetVariant").integer, -1);

    // The next line's result comes back as text and stays in the store as an extra, so the count
    // is compared with the one taken here.
    const int before = ExtraCount();
    const Variant sum = queued_line::ToVariant(*engine, "add 1 2");
    EXPECT_EQ(sum.type, script::kVtAnsiString);
    EXPECT_EQ(sum.text, "3.0000000000");
    EXPECT_EQ(ExtraCount(), before + 1);

    EXPECT_EQ(engine->SetVariant("v1", Variant::Int(42)), 1);
    EXPECT_EQ(queued_line::Text(*engine, "v1 GetTypeString"), "int 32 bit");
    engine->SetVariant("v1", Variant::Real(1.5));  // the first of the name is overwritten
    EXPECT_EQ(Store().GetType("v1"), script::kVtR8);
}

TEST_F(Variants, ParseTreeLabelsTheStatementAndItsMethod)
{
    engine->ShowResults = 1;
    Results({"Variant x"});
    // Drops what the declaration of x put into the tree, since that line names x as well.
    tree.Clear();
    Line("x SetString abc");
    const std::string dump = tree.Dump();
    EXPECT_NE(dump.find("(Variant)x"), std::string::npos) << dump;
    EXPECT_NE(dump.find("(f1)SetString"), std::string::npos) << dump;
    tree.Clear();
    Line("x GetVariant");
    EXPECT_NE(tree.Dump().find("GetVariant"), std::string::npos);
    // GetVariant appears in the tree, but without the method label that SetString carries.
    EXPECT_EQ(tree.Dump().find("(f0)GetVariant"), std::string::npos);
}

} // namespace
