/*
 * Checks the functions that turn numbers into text and back: fixed, general, exponent, integer and
 * hex forms, and the readers for 32-bit and 64-bit integers and for reals. Most tests run a table
 * of inputs against exact texts or values, so a change of a single digit, blank or letter case
 * shows up. The readers return an empty optional for text that is no number, and the Def forms
 * return a fallback instead. The last tests tie the two directions together and make sure that the
 * locale has no influence.
 */
#include "core/number_format.h"

#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

using namespace core;

namespace {

// The precision limits the significant digits, while digits is the number of decimals written.
// Places beyond the precision are filled with zeros: 3600.123456789 at 12 and 12 has four integer
// digits, so eight decimals are rounded to 3600.12345679 and four zeros follow.
struct FixedCase {
    long double value;
    int precision;
    int digits;
    const char* text;
};

// The texts the program's files, headers and messages hold.
const FixedCase kFixed[] = {
    // settings file forms
    {750, 12, 12, "750.000000000000"},
    {0.1, 12, 12, "0.100000000000"},
    {233000001, 14, 14, "233000001.00000000000000"},
    {5, 6, 6, "5.000000"},
    {1.0, 16, 9, "1.000000000"},
    {0.0, 16, 9, "0.000000000"},
    // image header keys
    {30, 14, 3, "30.000"},
    {0.009, 14, 4, "0.0090"},
    {2.3, 14, 2, "2.30"},
    {-20.123, 14, 2, "-20.12"},
    {45.123456789012, 10, 10, "45.1234567900"},
    {12.3456789012345, 10, 10, "12.3456789000"},
    {-60, 12, 4, "-60.0000"},
    // time-stamp files, clock messages, record file
    {3600.123456789, 12, 12, "3600.123456790000"},
    {5.25, 6, 3, "5.250"},
    {2451545.0, 18, 9, "2451545.000000000"},
    // script results: 16 significant digits, 10 decimals
    {3, 16, 10, "3.0000000000"},
    {2.0L / 3.0L, 16, 10, "0.6666666667"},
    {123456789.123456789, 16, 10, "123456789.1234568000"},
    // integer part longer than the precision: exponent form
    {1e20, 16, 10, "1E20"},
    {1.5e20, 16, 10, "1.5E20"},
    {-1.5e20, 16, 10, "-1.5E20"},
    {123456, 5, 2, "1.2346E5"},
    {99999.5, 5, 2, "1E5"},       // rounding makes the sixth integer digit
    {99999.4, 5, 2, "99999.00"},  // precision limits the decimals to none
    // rounding: half away from zero, on the decimal digits
    {2.5, 15, 0, "3"},
    {-2.5, 15, 0, "-3"},
    {0.5, 15, 0, "1"},
    {0.125, 15, 2, "0.13"},
    {1.005, 15, 2, "1.00"},       // the double is 1.00499999...
    {9.9999, 15, 2, "10.00"},
    {0.006, 15, 2, "0.01"},
    {0.004, 15, 2, "0.00"},
    {-0.001, 15, 2, "0.00"},      // no "-0.00"
    {-0.0, 15, 2, "0.00"},
    {1e-30, 15, 3, "0.000"},
};

// The same texts whichever way they are written: as a string, appended to
// one, or put into a buffer that holds more after them.
TEST(NumberFormat, FixedTextsOfTheProgram)
{
    for (const auto& c : kFixed) {
        EXPECT_EQ(FormatFixed(c.value, c.precision, c.digits), c.text)
            << "value " << static_cast<double>(c.value) << " precision " << c.precision
            << " digits " << c.digits;
        // The "x" shows that appending keeps what the string already holds.
        std::string appended = "x";
        AppendFixed(appended, c.value, c.precision, c.digits);
        EXPECT_EQ(appended, std::string("x") + c.text) << static_cast<double>(c.value);
        // The extra place keeps end[0] inside the buffer even if a text fills the whole room. As
        // every byte starts as '#', a terminator or stray digit after the text would be noticed.
        char buffer[kFixedTextRoom + 1];
        std::memset(buffer, '#', sizeof buffer);
        const char* const end = PutFixed(buffer, c.value, c.precision, c.digits);
        // PutFixed returns the end of its text and writes no terminating zero, so the string must
        // be built from the two pointers. The cast gives both the same type, which the range
        // constructor requires.
        EXPECT_EQ(std::string(static_cast<const char*>(buffer), end), c.text) << static_cast<double>(c.value);
        EXPECT_EQ(end[0], '#') << "written past its text: " << static_cast<double>(c.value);
    }
}

TEST(NumberFormat, NonNumbersAreWrittenAsWords)
{
    // Precision and digits play no part for these values, and infinity keeps its sign.
    const long double nan = std::numeric_limits<long double>::quiet_NaN();
    const long double inf = std::numeric_limits<long double>::infinity();
    EXPECT_EQ(FormatFixed(nan, 14, 14), "NAN");
    EXPECT_EQ(FormatFixed(inf, 14, 14), "INF");
    EXPECT_EQ(FormatFixed(-inf, 14, 14), "-INF");
    EXPECT_EQ(FormatGeneral(nan), "NAN");
    EXPECT_EQ(FormatExponent(-inf, 5, 3), "-INF");
    char buffer[kFixedTextRoom];
    EXPECT_EQ(std::string(buffer, PutFixed(buffer, -inf, 12, 12)), "-INF");
    EXPECT_EQ(std::string(buffer, PutFixed(buffer, nan, 12, 12)), "NAN");
}

TEST(NumberFormat, GeneralTexts)
{
    struct Case {
        long double value;
        int precision;
        const char* text;
    };
    // The exponent form starts when the integer part has more digits than the precision:
    // 123456789012345 has 15 and stays plain, while 1e15 has 16. Small values change between
    // 0.0001 and 0.00001. Trailing zeros are dropped.
    const Case cases[] = {
        {864458582.12345, 15, "864458582.12345"},
        {0.17140030555676, 15, "0.17140030555676"},
        {5.123456789, 15, "5.123456789"},
        {233000001, 15, "233000001"},
        {0.1 + 0.2, 15, "0.3"},            // 15 digits, not the shortest round trip
        {1.0L / 3.0L, 15, "0.333333333333333"},
        {-1.5, 15, "-1.5"},
        {0, 15, "0"},
        {123456789012345.0, 15, "123456789012345"},
        {1e15, 15, "1E15"},
        {1234567890123456.0, 15, "1.23456789012346E15"},
        {0.0001, 15, "0.0001"},
        {0.00001, 15, "1E-5"},
        {-0.000012345, 15, "-1.2345E-5"},
        {4.4, 2, "4.4"},                   // BCD driver version 4.40
        {9.0, 10, "9"},                    // BCD pixel width
        {2.25, 2, "2.3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatGeneral(c.value, c.precision), c.text)
            << "value " << static_cast<double>(c.value) << " precision " << c.precision;
}

TEST(NumberFormat, ExponentTexts)
{
    // The second argument counts the significant digits, the third the least number of exponent
    // digits.
    EXPECT_EQ(FormatExponent(1234.5, 5, 3), "1.2345E+003");
    EXPECT_EQ(FormatExponent(0.00012, 3, 2), "1.20E-04");
    // Rounding to two digits turns 9.99 into 10, so the mantissa becomes 1.0 and the exponent
    // rises from 0 to 1.
    EXPECT_EQ(FormatExponent(-9.99, 2, 0), "-1.0E+1");
    EXPECT_EQ(FormatExponent(0, 5, 3), "0.0000E+000");
}

TEST(NumberFormat, IntegerTexts)
{
    EXPECT_EQ(FormatInt(-1062731775), "-1062731775");
    EXPECT_EQ(FormatInt(888), "888");
    EXPECT_EQ(FormatHex(956, 3), "3BC");
    EXPECT_EQ(FormatHex(0x378, 3), "378");
    // The width is a minimum: 10 is filled up to 00A, but -1 still shows all eight digits of its
    // 32-bit pattern at width 1.
    EXPECT_EQ(FormatHex(10, 3), "00A");
    EXPECT_EQ(FormatHex(-1, 1), "FFFFFFFF");
    EXPECT_EQ(FormatHex(0xC0A80001LL, 8), "C0A80001");
}

TEST(NumberFormat, ReadingIntegers)
{
    struct Case {
        const char* text;
        std::optional<std::int32_t> value;
    };
    // Hex and decimal have different ranges. Hex may use all 32 bits, so $FFFFFFFF is -1, while
    // decimal 2147483648 is refused because it does not fit a signed value.
    const Case cases[] = {
        {"$3BC", 956},
        {"0x3bc", 956},
        {"0X3BC", 956},
        {"x378", 888},
        {"X378", 888},
        {"0x378", 888},
        {"$FFFFFFFF", -1},                   // hex wraps into 32 bits
        {"$C0A80001", -1062731775},
        {"-$10", -16},
        {" 100", 100},                       // leading blanks skipped
        {"+7", 7},
        {"007", 7},
        {"0", 0},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"0x3BG", std::nullopt},
        {"100 ", std::nullopt},              // a trailing blank is no number
        {"", std::nullopt},
        {" ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"0x", std::nullopt},
        {"$100000000", std::nullopt},        // more than 32 bits
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"1e3", std::nullopt},
        {"12abc", std::nullopt},
        {"1.0", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(NumberFormat, IntegerOrFallback)
{
    EXPECT_EQ(TextToIntDef("0x3BG", 888), 888);
    // Text that can be read wins over the fallback: $3BC is 3 * 256 + 11 * 16 + 12 = 956.
    EXPECT_EQ(TextToIntDef("$3BC", 888), 956);
    EXPECT_EQ(TextToIntDef("", 50), 50);
    EXPECT_EQ(TextToIntDef("abc", 99), 99);
}

TEST(NumberFormat, ReadingSixtyFourBitIntegers)
{
    EXPECT_EQ(TextToInt64("9223372036854775807"), INT64_MAX);
    EXPECT_EQ(TextToInt64("-9223372036854775808"), INT64_MIN);
    EXPECT_EQ(TextToInt64("$FFFFFFFFFFFFFFFF"), -1);
    // Nine hex digits, which TextToInt refuses, fit here; the limit is now sixteen digits, as the
    // last line shows with seventeen.
    EXPECT_EQ(TextToInt64("$100000000"), 0x100000000LL);
    EXPECT_EQ(TextToInt64("9223372036854775808"), std::nullopt);
    EXPECT_EQ(TextToInt64("$10000000000000000"), std::nullopt);
}

TEST(NumberFormat, ReadingReals)
{
    struct Case {
        const char* text;
        std::optional<long double> value;
    };
    // Unlike the integers, reals may have a blank after them. The limits also differ: too small a
    // value becomes zero, too large a one gives no value.
    const Case cases[] = {
        {"1.5", 1.5L},
        {" 2.5E-4 ", 2.5E-4L},
        {"1e3", 1000.0L},
        {"1E5", 100000.0L},
        {"1.5E-3", 0.0015L},
        {"-2.5E+2", -250.0L},
        {".5", 0.5L},
        {"5.", 5.0L},
        {"+3", 3.0L},
        {"-0", 0.0L},
        {"1e-5000", 0.0L},       // below the smallest extended value
        {"1,5", std::nullopt},   // comma: reported, not guessed
        {"NAN", std::nullopt},
        {"nan", std::nullopt},
        {"INF", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {".", std::nullopt},
        {"-", std::nullopt},
        {"1e", std::nullopt},
        {"e5", std::nullopt},
        {"1.2.3", std::nullopt},
        {"0x10", std::nullopt},
        {"12abc", std::nullopt},
        {"1e5000", std::nullopt}, // beyond the extended range
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextToFloat(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(TextToFloatDef("abc", 9.0L), 9.0L);
}

TEST(NumberFormat, RealsAreReadInExtendedPrecision)
{
    // The extended value of 0.1, not the double one widened.
    EXPECT_EQ(TextToFloat("0.1"), 0.1L);
    // This needs a long double wider than double; with equal widths the two constants would be the
    // same number.
    EXPECT_NE(TextToFloat("0.1"), static_cast<long double>(0.1));
}

TEST(NumberFormat, WrittenTextsReadBack)
{
    const long double values[] = {233000001.0L, 0.1L, -20.125L, 2451545.123456789L, 1.5e20L};
    for (long double v : values) {
        auto back = TextToFloat(FormatGeneral(v, 18));
        // Must hold before the value is taken out of the optional below.
        ASSERT_TRUE(back.has_value());
        // The tolerance is smaller than the spacing of doubles at these values, so both sides have
        // to round to the same double.
        EXPECT_NEAR(static_cast<double>(*back), static_cast<double>(v),
                    std::fabs(static_cast<double>(v)) * 1e-17);
    }
}

TEST(NumberFormat, TextsIgnoreTheLocale)
{
    // A null name only asks for the current locale. The text is copied next because a later
    // setlocale call may overwrite it.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    std::string saved = previous ? previous : "C";
    // The locale goes by either name, depending on the system. If both calls fail nothing was
    // changed, so the skip has nothing to restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE"))
        GTEST_SKIP() << "no German locale on this machine";
    // The German locale has a decimal comma, which must neither appear in the texts nor be
    // accepted by the reader.
    EXPECT_EQ(FormatFixed(2.3, 14, 2), "2.30");
    EXPECT_EQ(FormatGeneral(0.5), "0.5");
    EXPECT_EQ(TextToFloat("0.5"), 0.5L);
    EXPECT_EQ(TextToFloat("0,5"), std::nullopt);
    // The locale belongs to the whole process, so it is put back for later tests. The checks above
    // are EXPECT and not ASSERT, so a failed one does not leave before this line.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

} // namespace
