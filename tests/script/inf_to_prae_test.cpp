// Infix lines become the prefix lines the evaluator reads; every line's
// spacing is normalised first.

#include <gtest/gtest.h>

#include "script/inf_to_prae.h"

namespace {

using script::TInfToPrae;

// Compared whole with ErrorText, so the spelling, the spaces and the newline are part of the
// expected value.
const std::string kEmptyStack = " empty Stack in infix to praefix , to many ( or missing *,+ ... \n ";

// In the rows that expect a count of 1, one operator has no bracket pair of its own: "( a + b + c
// )" has two plus signs but one pair, so one plus is missing from the prefix line.
std::string StackCount(int n)
{
    return " Stack Count: " + std::to_string(n) + " in InfixToPraeFix , ( missing or extra +,*...  \n";
}

// The prefix is checked even where an error is expected, because a faulty line is still rewritten.
// An empty error means the conversion reported nothing.
struct Conversion {
    std::string infix;
    std::string prefix;
    std::string error;
};

TEST(InfToPrae, ConvertsLinesAndReportsWhatWentWrong)
{
    const Conversion cases[] = {
        {"x = ( a + b )", "x = + a b", ""},
        {"( ( a + b ) * c )", "* + a b c", ""},
        {"( a + ( b * c ) )", "+ a * b c", ""},
        {"if ( x < 5 )", "if < x 5", ""},
        {"! ( x == 1 )", "! == x 1", ""},
        {"( a + b + c )", "+ a b c", StackCount(1)},
        {"ShowMessage ( x )", "ShowMessage x", kEmptyStack},
        {"( a + b", "+ a b", " check ()  ( missing: 1 \n "},
        // The minus sign is an operator like "+".
        {"x = ( a - b )", "x = - a b", ""},
        {"( a + b ) )", "+ a b", " check ()  ) missing: 1 \n "},
        // Without operators the line only gets its spacing.
        {"ShowMessage x", "ShowMessage x", ""},
        {"+ a b", "a b", StackCount(1)},
        {"a+b", "a b", StackCount(1)},
        // Brackets inside quotes count for nothing.
        {"x = \"(\"", "x = \"(\"", ""},
        {"( x <= 5 )", "<= x 5", ""},
        {"x = ( a % b )", "x = % a b", ""},
    };
    // One converter serves all rows, so an error text left over from one row would fail the next
    // row that expects none.
    TInfToPrae converter;
    for (const Conversion& c : cases) {
        std::string line = c.infix;
        converter.InfixToPraeFix(line);
        EXPECT_EQ(line, c.prefix) << c.infix;
        EXPECT_EQ(converter.ErrorText, c.error) << c.infix;
    }
}

TEST(InfToPrae, NormalisesSpacingOutsideQuotes)
{
    // A sign directly before a digit stays attached to it, so "a+5" gives "a +5" while "a+b" gives
    // "a + b".
    const std::pair<std::string, std::string> cases[] = {
        {"y=-3", "y = -3"},
        {"x<=5", "x<= 5"},
        {"a==b", "a == b"},
        {"x=y", "x = y"},
        {"a%b", "a % b"},
        {"a/b", "a/b"},
        {"a<b", "a<b"},
        {"a+5", "a +5"},
        {"a+b", "a + b"},
        {"(a*b)", "( a * b )"},
        {"a&&b||c", "a && b || c"},
        {"x++", "x ++"},
        {"  var   x  =  5  ", "var x = 5"},
        {"stringcat \"a  (b)\"  c", "stringcat \"a  (b)\" c"},
        {"a!=b", "a!= b"},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string text = in;
        TInfToPrae::NormaliseSpacing(text);
        EXPECT_EQ(text, out) << in;
    }
}

TEST(InfToPrae, BracketBalanceIgnoresQuotedText)
{
    // Two opening brackets less one closing gives 1; the three inside the quotes are skipped.
    EXPECT_EQ(TInfToPrae::BracketBalance("((a) \"(((\""), 1);
    // A negative balance means surplus closing brackets, here 0 - 2.
    EXPECT_EQ(TInfToPrae::BracketBalance("a ) )"), -2);
}

TEST(InfToPrae, EachConversionStartsAfresh)
{
    TInfToPrae converter;
    std::string bad = "( a + b";
    converter.InfixToPraeFix(bad);
    std::string good = "( a * b )";
    converter.InfixToPraeFix(good);
    EXPECT_EQ(good, "* a b");
    EXPECT_EQ(converter.ErrorText, "");
}

} // namespace
