/*
 * Runs typed texts through EditConfirm, from the bare text check up to the calls that read a
 * control, colour it and fill a target variable. Validate judges a text under the type, sign rule
 * and limits set beforehand and returns 1 or 0; the value, result and error text are then read
 * from the same object. The Confirm calls take type-specific targets and limits in one step and
 * leave the target alone on refusal. Red marks a refused text, white an accepted one, and yellow
 * an accepted number outside the soft range. Since a checker carries its state from one call to
 * the next, tests that reuse one depend on the order of their steps.
 */
#include "core/edit_confirm.h"

#include <limits>

#include <gtest/gtest.h>

namespace {

using core::EditConfirm;

// As a limit this means "no bound": every finite number lies between -Inf and Inf, so only the
// other rules can refuse it.
constexpr long double Inf = std::numeric_limits<long double>::infinity();

// An edit control as the checker sees it.
struct FakeControl final : core::EditControl {
    explicit FakeControl(std::string t = "") : text(std::move(t)) {}
    std::string GetText() const override { return text; }
    void SetColor(core::EditColor c) override { color = c; }
    // Tests overwrite the text and colour directly between checks, as a user's typing would,
    // without building a new control.
    std::string text;
    core::EditColor color = core::clWhite;
};

// One refused text and the exact message expected for it. The leading and trailing blanks of a
// message are part of the comparison.
struct Refusal {
    int type;
    const char* text;
    const char* error;
};

TEST(EditConfirmTest, RefusedTextsNameTheirReason)
{
    // 5000 nines make a number near 1E5000, beyond a long double that ends near 1.19E4932, so the
    // size is refused even without an exponent. The string is static and outlives the table, which
    // holds only its c_str() pointer.
    static const std::string manyDigits(5000, '9');
    // Positions count from 1: in "4 2" the inner blank is character 2. The exponent and the
    // finished number are judged separately: 1E5000 fails on its exponent, while 9E4932 has an
    // allowed exponent and fails on its size. The int range is symmetric, so -2147483648 is
    // refused although 32 bits could hold it.
    const Refusal cases[] = {
        {core::ecLongDouble, "", " String is empty "},
        {core::ecLongDouble, "   ", " String is empty "},
        {core::ecLongDouble, "4 2", "no valid char at pos 2"},
        {core::ecLongDouble, "1e5", "no valid char at pos 2"},
        {core::ecLongDouble, " -1x", "no valid char at pos 3"},  // counted in the trimmed text
        {core::ecLongDouble, "E5", " left E is no valid number "},
        {core::ecLongDouble, "-E5", " left E is no valid number "},
        {core::ecLongDouble, "-", "Only a sign "},
        {core::ecLongDouble, "1.2.3", " more then one DecimalSeparator"},
        {core::ecDouble, "1,5.0", " more then one DecimalSeparator"},
        {core::ecDouble, "1,2,3", " more then one DecimalSeparator"},
        {core::ecLongDouble, "1-2", "no valid char at pos 2"},
        {core::ecLongDouble, "1E", " The chars, follow to E are no number "},
        {core::ecLongDouble, "1E 5", " The chars, follow to E are no number "},
        {core::ecLongDouble, "1E5.0", " The chars, follow to E are no number "},
        {core::ecLongDouble, "1E5000", " The number follows to E is <4932 or >4932"},
        {core::ecLongDouble, "9E4932", " Number is > 1E4392"},
        {core::ecLongDouble, ".", " is no valid number "},
        {core::ecLongDouble, "-.", " is no valid number "},
        {core::ecLongDouble, ".E5", " is no valid number "},
        {core::ecLongDouble, manyDigits.c_str(), " Number is > 1E4392"},
        {core::ecInt, "2147483648", " bigger 2147483647 "},
        {core::ecInt, "-2147483648", " smaller -2147483647 "},
        {core::ecInt, "99999999999999999999999", " bigger 2147483647 "},
        {core::ecInt, "-", "Only a sign "},
        {core::ecInt, "+-5", "no valid char at pos 2"},
        {core::ecInt, "1.5", "no valid char at pos 2"},
        {core::ecUnsignedInt, "-", " only - or + rest of the string is empty "},
        {core::ecUnsignedInt, "4294967296", " bigger 2147483647 "},
        {core::ecUnsignedInt, "-1", " smaller 0 "},
        {core::ecShortInt, "40000", " must be >=-32768 and <=32767 "},
        {core::ecUnsignedShortInt, "-1", " must be >=0 and <=65535 "},
        {core::ecUnsignedChar, "256", " must be >=0 and <=255 "},
        {core::ecChar, "-129", " must be >=-128 and <=127"},
        {core::ecFloat, "3.5E38", " must be >=-3.4E38 and <=3.4E38"},
        {core::ecDouble, "-1.8E308", " must be >=-1.7E308 and <=1.7E308 "},
    };
    for (const auto& c : cases) {
        // A fresh checker for each row, because an error text outlives later calls and could
        // otherwise satisfy the wrong row.
        EditConfirm checker;
        checker.SetType(c.type);
        EXPECT_EQ(checker.Validate(c.text), 0) << c.text;
        EXPECT_EQ(checker.GetCheck(), 0) << c.text;
        // The type name goes into the failure output because texts such as "-" and "-1" stand in
        // the table under more than one type.
        EXPECT_EQ(checker.GetErrorText(), c.error) << EditConfirm::TypeName(c.type) << " " << c.text;
    }
}

TEST(EditConfirmTest, AcceptedTextsGiveTheirValues)
{
    // Many rows sit on the edge of a range: 4294967295 is the last unsigned int, -32768 the first
    // short and 1E4932 the highest power of ten taken. "-0" passes for the unsigned type because
    // its value is 0; the sign character alone does not refuse it.
    const struct {
        int type;
        const char* text;
        long double value;
    } cases[] = {
        {core::ecLongDouble, " 42 ", 42},
        {core::ecLongDouble, "1E5", 100000},
        {core::ecLongDouble, "1.5E-3", 0.0015L},
        {core::ecLongDouble, "-2.5E+2", -250},
        {core::ecLongDouble, "0E4000", 0},
        {core::ecLongDouble, "1E4932", 1E4932L},
        {core::ecLongDouble, "+.5", 0.5},
        {core::ecLongDouble, "5.", 5},
        {core::ecDouble, "0.1", 0.1},
        {core::ecDouble, "0,1", 0.1},  // the decimal comma, as every typed number takes it
        {core::ecLongDouble, "-2,5E+2", -250},
        {core::ecInt, "2147483647", 2147483647},
        {core::ecInt, "-2147483647", -2147483647},
        {core::ecInt, "+17", 17},
        {core::ecInt, "-0", 0},
        {core::ecUnsignedInt, "4294967295", 4294967295.0L},
        {core::ecUnsignedInt, "-0", 0},
        {core::ecShortInt, "-32768", -32768},
        {core::ecUnsignedChar, "255", 255},
        {core::ecChar, "-128", -128},
    };
    for (const auto& c : cases) {
        EditConfirm checker;
        checker.SetType(c.type);
        ASSERT_EQ(checker.Validate(c.text), 1) << c.text << ": " << checker.GetErrorText();
        // The index of the stored alternative must equal the type code. The alternatives of the
        // value and the ec constants therefore have to keep the same order; moving one without the
        // other breaks this line.
        EXPECT_EQ(checker.GetValue().index(), static_cast<std::size_t>(c.type)) << c.text;
        // The row's 0.1 is a double literal widened to long double, which is not the long double
        // nearest to 0.1. Comparing as double avoids that difference; the other rows must match
        // exactly in long double.
        if (c.type == core::ecDouble)
            EXPECT_EQ(checker.GetValueAs<double>(), static_cast<double>(c.value)) << c.text;
        else
            EXPECT_EQ(checker.GetValueAs<long double>(), c.value) << c.text;
    }
}

// A failed check does not end the validation, so a later failure replaces the message of an
// earlier one. The limits come before the type range and the sign rule: 300 breaks the maximum of
// 255, yet the type's message is reported. Reordering the checks would change what the user reads.
TEST(EditConfirmTest, LastFailingCheckNamesTheError)
{
    EditConfirm checker;
    checker.SetType(core::ecUnsignedChar);
    checker.SetSignRule(core::srNotZero);
    checker.SetMinimum(1);
    checker.SetMaximum(255);
    EXPECT_EQ(checker.Validate("300"), 0);  // above the maximum and outside the type
    EXPECT_EQ(checker.GetErrorText(), " must be >=0 and <=255 ");
    EXPECT_EQ(checker.Validate("0"), 0);  // below the minimum and zero
    EXPECT_EQ(checker.GetErrorText(), " must not be 0 ");

    // All rules are set again for the same checker, so that the minimum of 1 and the zero rule
    // from above cannot refuse the next texts.
    checker.SetType(core::ecLongDouble);
    checker.SetSignRule(core::srNone);
    checker.SetMinimum(-1440);
    checker.SetMaximum(1440.5L);
    EXPECT_EQ(checker.Validate("1441"), 0);
    EXPECT_EQ(checker.GetErrorText(), " must be <= 1440.5");
    EXPECT_EQ(checker.Validate("-1441"), 0);
    EXPECT_EQ(checker.GetErrorText(), " must be >= -1440");

    // Opening both limits leaves the sign rule as the only possible reason for a refusal.
    checker.SetMinimum(-Inf);
    checker.SetMaximum(Inf);
    checker.SetSignRule(core::srNotNegative);
    EXPECT_EQ(checker.Validate("-1"), 0);
    EXPECT_EQ(checker.GetErrorText(), " must be >=0 ");
    checker.SetSignRule(core::srNotPositive);
    EXPECT_EQ(checker.Validate("1"), 0);
    EXPECT_EQ(checker.GetErrorText(), " must be <=0 ");
}

TEST(EditConfirmTest, RefusalKeepsValueSlotAndSuccessKeepsErrorText)
{
    EditConfirm checker(1);
    checker.SetType(core::ecInt);
    ASSERT_EQ(checker.Validate("12"), 1);
    EXPECT_EQ(checker.Validate("x"), 0);
    // The refused "x" has not touched the stored 12. A caller therefore cannot tell from the value
    // alone whether the last text was accepted.
    EXPECT_EQ(checker.GetValueAs<int>(), 12);
    EXPECT_EQ(checker.Validate("13"), 1);
    EXPECT_EQ(checker.GetCheck(), 1);
    // This is still the message for "x", although 13 has been accepted since. The error text means
    // something only after a result of 0.
    EXPECT_EQ(checker.GetErrorText(), "no valid char at pos 1");
}

TEST(EditConfirmTest, CheckControlColoursWhiteOrRed)
{
    EditConfirm checker;
    checker.SetType(core::ecUnsignedChar);
    checker.SetSignRule(core::srNotZero);
    checker.SetMinimum(1);
    checker.SetMaximum(255);
    FakeControl control("7");
    // Starts from yellow, so that white afterwards proves the call set the colour; the control's
    // default is white already.
    control.color = core::clYellow;
    EXPECT_EQ(checker.CheckControl(control), 1);
    EXPECT_EQ(control.color, core::clWhite);
    EXPECT_EQ(checker.GetValue().index(), static_cast<std::size_t>(core::ecUnsignedChar));
    // The value is held as unsigned char, as the index above shows, and is converted to the type
    // asked for: 7 arrives as a number, not as a character.
    EXPECT_EQ(checker.GetValueAs<int>(), 7);
    control.text = "0";
    EXPECT_EQ(checker.CheckControl(control), 0);
    EXPECT_EQ(control.color, core::clRed);
}

TEST(EditConfirmTest, ConfirmWritesTargetAndMarksUnusualValuesYellow)
{
    EditConfirm checker(1);
    FakeControl control;
    // The rows run in order on one control and one variable. The target column is the variable
    // after the step, so a refused row repeats the number of the last accepted one.
    const struct {
        const char* text;
        int zeroAllowed;
        int result;
        core::EditColor color;
        int target;
    } steps[] = {
        {"1999", 1, 1, core::clWhite, 1999},
        {"2105", 1, 1, core::clYellow, 2105},  // outside the soft range: taken, yellow
        {"x", 1, 0, core::clRed, 2105},        // refused: target unchanged
        {"0", 0, 0, core::clRed, 2105},        // zero not allowed
        {"0", 1, 1, core::clYellow, 0},
        {"2000", 1, 1, core::clWhite, 2000},  // back in the soft range: white again
        {"5000000", 1, 0, core::clRed, 2000}, // above the hard maximum
    };
    std::int32_t year = -1;
    for (const auto& s : steps) {
        control.text = s.text;
        // After the target come the hard minimum and maximum, the zero switch and the soft range
        // 1998 to 2099. The hard limits refuse a number; the soft ones only turn the control
        // yellow.
        EXPECT_EQ(checker.ConfirmInt(control, &year, -Inf, 1000000, s.zeroAllowed, 1998, 2099),
                  s.result)
            << s.text;
        EXPECT_EQ(control.color, s.color) << s.text;
        EXPECT_EQ(year, s.target) << s.text;
    }
}

TEST(EditConfirmTest, TypedConfirmsUseTheirTypes)
{
    EditConfirm checker;
    FakeControl control("40000");
    std::int16_t shortTarget = 5;
    // 40000 would fit an int, so this refusal shows that the call applies the short range by
    // itself, with no SetType before it.
    EXPECT_EQ(checker.ConfirmShort(control, &shortTarget, -Inf, Inf, 1, -Inf, Inf), 0);
    EXPECT_EQ(checker.GetErrorText(), " must be >=-32768 and <=32767 ");
    EXPECT_EQ(shortTarget, 5);

    control.text = "1.5E-3";
    double doubleTarget = 0;
    EXPECT_EQ(checker.ConfirmDouble(control, &doubleTarget, -Inf, Inf, 0, -Inf, Inf), 1);
    EXPECT_EQ(doubleTarget, 0.0015);
    EXPECT_EQ(checker.GetType(), core::ecDouble);

    control.text = "3999999999.5";
    long double frequency = 0;
    // The hard range starts at 1 and has no upper end; the soft range runs from 40000000 to
    // 4000000000. 3999999999.5 lies just inside both, hence white. Its half is exact in binary, so
    // the equality below is fair.
    EXPECT_EQ(checker.ConfirmLongDouble(control, &frequency, 1, Inf, 0, 40000000, 4000000000.0L), 1);
    EXPECT_EQ(frequency, 3999999999.5L);
    EXPECT_EQ(control.color, core::clWhite);

    control.text = "1.5";
    std::int32_t intTarget = 3;
    // A fraction is refused for an int, not cut to 1, and the target keeps its 3.
    EXPECT_EQ(checker.ConfirmInt(control, &intTarget, -Inf, Inf, 1, -Inf, Inf), 0);
    EXPECT_EQ(intTarget, 3);
}

TEST(EditConfirmTest, TextLengthOnly)
{
    EditConfirm checker;
    const struct {
        std::string text;
        int result;
        core::EditColor color;
    } cases[] = {
        {"", 0, core::clRed},
        {std::string(20, 'a'), 1, core::clWhite},
        {std::string(21, 'a'), 0, core::clRed},
        {"not a number", 1, core::clWhite},
    };
    for (const auto& c : cases) {
        FakeControl control(c.text);
        // Only the number of characters counts, from 1 to 20 with both ends included. The target
        // may be null when the text itself is not wanted.
        EXPECT_EQ(checker.ConfirmTextLength(control, nullptr, 1, 20), c.result) << c.text;
        EXPECT_EQ(control.color, c.color) << c.text;
    }
}

TEST(EditConfirmTest, CalendarFieldsAreRefusedOutsideTheCalendar)
{
    EditConfirm checker(1);
    std::int16_t month = 4;
    FakeControl control("13");
    EXPECT_EQ(checker.ConfirmMonth(control, &month), 0);
    EXPECT_EQ(control.color, core::clRed);
    EXPECT_EQ(checker.GetErrorText(), " must be <= 12");
    EXPECT_EQ(month, 4);
    control.text = "0";
    EXPECT_EQ(checker.ConfirmMonth(control, &month), 0);
    control.text = "12";
    EXPECT_EQ(checker.ConfirmMonth(control, &month), 1);
    EXPECT_EQ(month, 12);

    // The last day follows the Gregorian rule: 1900 is no leap year, 2000 is. Month 0 allows up to
    // 31, and year 0 gives February 29 days, so a day can be checked before the rest of the date
    // is known.
    const struct {
        const char* text;
        int year, month;
        int result;
    } days[] = {
        {"31", 2024, 1, 1}, {"32", 2024, 1, 0}, {"31", 2024, 4, 0}, {"29", 2024, 2, 1},
        {"29", 2023, 2, 0}, {"29", 1900, 2, 0}, {"29", 2000, 2, 1}, {"0", 2024, 1, 0},
        {"31", 0, 0, 1},    {"32", 0, 0, 0},    {"29", 0, 2, 1},
    };
    for (const auto& d : days) {
        // 9 is the text of no row, so finding it afterwards proves that a refused day was not
        // written.
        std::int16_t day = 9;
        control.text = d.text;
        EXPECT_EQ(checker.ConfirmDay(control, &day, d.year, d.month), d.result)
            << d.text << " " << d.year << "-" << d.month;
        EXPECT_EQ(control.color, d.result ? core::clWhite : core::clRed);
        EXPECT_EQ(day, d.result ? std::atoi(d.text) : 9);
    }
}

TEST(EditConfirmTest, TypeNames)
{
    // The position in this list is the type code, from 0 for float to 8 for char. A code past the
    // end gives an empty name, not a null pointer.
    const char* names[] = {"float",     "int",                "double",        "long double",
                           "unsigned int", "short int", "unsigned short int", "unsigned char",
                           "char"};
    for (int code = 0; code < 9; ++code)
        EXPECT_STREQ(EditConfirm::TypeName(code), names[code]);
    EXPECT_STREQ(EditConfirm::TypeName(9), "");
}

} // namespace
