/*
 * Checks typed numbers in two stages: a parser turns the text into a number or refuses it, then
 * Validate compares that number with the limits, the sign rule and the type's range before it
 * fills the value slot. The Confirm functions set type, rule and limits, run this through
 * CheckControl and add the soft range as a colour. Refusals meet in Refuse, which sets the text
 * and clears the check flag. Type, rule and limits stay in the object between calls, so a later
 * plain Validate works with those set last.
 */
#include "core/edit_confirm.h"

#include <charconv>
#include <cmath>
#include <optional>

#include "core/number_format.h"

namespace core {

namespace {

// The decimal mark: '.', or one ',' where no '.' is (the rule of
// core::ReadNumber, the reader of every typed number).
bool IsDecimalMark(char c)
{
    return c == '.' || c == ',';
}

// Range of a type beyond the caller's limits, with the text of a failure.
struct TypeRange {
    const char* name;
    // When false the range is not compared at all, so the zeros given for "int" and "long double"
    // limit nothing.
    bool limited;
    long double minimum;
    long double maximum;
    const char* errorText;
};

// The position is the type code, so the order must match EditConfirmType and the alternatives of
// EditConfirm::Value. The open upper end of "unsigned int" is enough because ParseUnsigned has
// already refused anything above 4294967295; "int" likewise relies on ParseInt.
constexpr TypeRange TypeRanges[] = {
    {"float", true, -3.4E38L, 3.4E38L, " must be >=-3.4E38 and <=3.4E38"},
    {"int", false, 0, 0, ""},
    {"double", true, -1.7E308L, 1.7E308L, " must be >=-1.7E308 and <=1.7E308 "},
    {"long double", false, 0, 0, ""},
    {"unsigned int", true, 0, std::numeric_limits<long double>::infinity(), " must be >=0 "},
    {"short int", true, -32768, 32767, " must be >=-32768 and <=32767 "},
    {"unsigned short int", true, 0, 65535, " must be >=0 and <=65535 "},
    {"unsigned char", true, 0, 255, " must be >=0 and <=255 "},
    {"char", true, -128, 127, " must be >=-128 and <=127"},
};
constexpr int TypeCount = static_cast<int>(sizeof TypeRanges / sizeof TypeRanges[0]);

// Refusal texts of the parsers.
constexpr const char* TextEmpty = " String is empty ";
constexpr const char* TextOnlySign = "Only a sign ";
constexpr const char* TextUnsignedOnlySign = " only - or + rest of the string is empty ";
constexpr const char* TextInvalidChar = "no valid char at pos ";
constexpr const char* TextLeftE = " left E is no valid number ";
constexpr const char* TextSeparators = " more then one DecimalSeparator";
constexpr const char* TextExponentNoNumber = " The chars, follow to E are no number ";
constexpr const char* TextExponentRange = " The number follows to E is <4932 or >4932";
constexpr const char* TextTooBig = " Number is > 1E4392";
constexpr const char* TextBigger = " bigger 2147483647 ";
constexpr const char* TextSmaller = " smaller -2147483647 ";
constexpr const char* TextSmallerZero = " smaller 0 ";
// A text that passes every character rule and still is no number, such as
// a lone "." or "-.".
constexpr const char* TextNoNumber = " is no valid number ";

// The largest decimal exponent of the 80-bit extended type, whose maximum is about 1.19E4932.
constexpr int MaxExponent = 4932;

// Blanks and control characters at both ends go, as the forms' users
// expect a pasted " 42 " to count as 42.
std::string Trimmed(const std::string& text)
{
    // The cast to unsigned matters where char is signed: bytes from 128 up would be negative there
    // and be cut off as blanks. A text of blanks only ends with first == last and gives an empty
    // string.
    std::size_t first = 0;
    std::size_t last = text.size();
    while (first < last && static_cast<unsigned char>(text[first]) <= ' ')
        ++first;
    while (last > first && static_cast<unsigned char>(text[last - 1]) <= ' ')
        --last;
    return text.substr(first, last - first);
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Integers: the trimmed text, an optional sign and digits only; fills the
// value as a real for the range checks. Returns the refusal text, or
// nullptr when the text is such a number.
const char* ScanInteger(const std::string& text, const char* onlySignText, long double& value)
{
    // Callers tell three outcomes apart: a text with characters in it is the refusal to show,
    // nullptr means a character that is no digit, and the last return, reached with the value
    // filled, means a number.
    if (text.empty())
        return TextEmpty;
    std::size_t start = 0;
    if (text[0] == '-' || text[0] == '+') {
        if (text.size() == 1)
            return onlySignText;
        start = 1;
    }
    for (std::size_t i = start; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return nullptr;  // the caller reports the position
    // A digit string too long for the extended type becomes an infinity of its sign, so the
    // callers' ordinary limit comparisons refuse it as too big or too small.
    const std::optional<long double> real = ReadNumber(text);
    // Only digits: no number means beyond the extended range.
    if (real)
        value = *real;
    else
        value = text[0] == '-' ? -std::numeric_limits<long double>::infinity()
                               : std::numeric_limits<long double>::infinity();
    return "";
}

// Position (from 1) of the first character of an integer text that is
// neither a leading sign nor a digit; 0 when there is none.
std::size_t InvalidIntegerPosition(const std::string& text)
{
    // Needs a non-empty text, which holds because ScanInteger refuses an empty one before it
    // returns nullptr. Positions count in the trimmed text: "-12a4" gives 4, and so does "
    // -12a4".
    const std::size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    for (std::size_t i = start; i < text.size(); ++i)
        if (!IsDigit(text[i]))
            return i + 1;
    return 0;
}

template <typename T>
void StoreValue(EditConfirm::Value& slot, int type, T value)
{
    // The slot's index becomes the type code. The narrowing casts rely on Validate having checked
    // the type's range first, since converting a real that does not fit an integer type is
    // undefined.
    switch (type) {
    case ecFloat: slot.emplace<ecFloat>(static_cast<float>(value)); break;
    case ecInt: slot.emplace<ecInt>(static_cast<std::int32_t>(value)); break;
    case ecDouble: slot.emplace<ecDouble>(static_cast<double>(value)); break;
    case ecLongDouble: slot.emplace<ecLongDouble>(static_cast<long double>(value)); break;
    case ecUnsignedInt: slot.emplace<ecUnsignedInt>(static_cast<std::uint32_t>(value)); break;
    case ecShortInt: slot.emplace<ecShortInt>(static_cast<std::int16_t>(value)); break;
    case ecUnsignedShortInt:
        slot.emplace<ecUnsignedShortInt>(static_cast<std::uint16_t>(value));
        break;
    case ecUnsignedChar: slot.emplace<ecUnsignedChar>(static_cast<std::uint8_t>(value)); break;
    case ecChar: slot.emplace<ecChar>(static_cast<std::int8_t>(value)); break;
    }
}

} // namespace

EditConfirm::EditConfirm() = default;

EditConfirm::EditConfirm(int mode) : mode_(mode) {}

void EditConfirm::SetType(int code)
{
    if (code >= 0 && code < TypeCount)
        type_ = code;
}

void EditConfirm::SetSignRule(int rule)
{
    if (rule >= srNotZero && rule <= srNone)
        signRule_ = rule;
}

const char* EditConfirm::TypeName(int code)
{
    return code >= 0 && code < TypeCount ? TypeRanges[code].name : "";
}

bool EditConfirm::Refuse(std::string text)
{
    // The result is false in every case, so a parser can refuse and leave in one statement.
    // Validate ignores the result and looks at check_ after its last check.
    errorText_ = std::move(text);
    check_ = 0;
    return false;
}

bool EditConfirm::ParseInt(const std::string& input, std::int32_t& value)
{
    const std::string text = Trimmed(input);
    long double real = 0;
    const char* refusal = ScanInteger(text, TextOnlySign, real);
    if (!refusal)
        return Refuse(TextInvalidChar + std::to_string(InvalidIntegerPosition(text)));
    if (*refusal)
        return Refuse(refusal);
    if (real > 2147483647.0L)
        return Refuse(TextBigger);
    // The limits are symmetric: -2147483647 is taken, -2147483648 is refused.
    if (real < -2147483647.0L)
        return Refuse(TextSmaller);
    value = static_cast<std::int32_t>(real);
    return true;
}

bool EditConfirm::ParseUnsigned(const std::string& input, std::uint32_t& value)
{
    const std::string text = Trimmed(input);
    long double real = 0;
    const char* refusal = ScanInteger(text, TextUnsignedOnlySign, real);
    if (!refusal)
        return Refuse(TextInvalidChar + std::to_string(InvalidIntegerPosition(text)));
    if (*refusal)
        return Refuse(refusal);
    // The same text as the signed parser, though the limit is 4294967295:
    // users have always seen this one.
    if (real > 4294967295.0L)
        return Refuse(TextBigger);
    // "-5" is refused here, while "-0" passes and is stored as 0.
    if (real < 0)
        return Refuse(TextSmallerZero);
    value = static_cast<std::uint32_t>(real);
    return true;
}

bool EditConfirm::ParseReal(const std::string& input, long double& value)
{
    // The characters are checked first, then the exponent and the mantissa each on their own; only
    // a text that passes goes to ReadNumber as a whole.
    const std::string text = Trimmed(input);
    if (text.empty())
        return Refuse(TextEmpty);
    // Only the capital E marks an exponent. In "1e5" the small letter is refused as an invalid
    // character at position 2.
    if (text[0] == 'E')
        return Refuse(TextLeftE);

    std::size_t start = 0;
    if (text[0] == '-' || text[0] == '+') {
        if (text.size() == 1)
            return Refuse(TextOnlySign);
        // With this test and the one above, the mantissa cut out further down is never empty.
        if (text[1] == 'E')
            return Refuse(TextLeftE);
        start = 1;
    }

    std::size_t exponentAt = std::string::npos;
    int separators = 0;
    // Stops at the first E. What follows is left to ParseInt, so "1E2.5" is refused for its
    // exponent and not for its separator.
    for (std::size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (c == 'E') {
            exponentAt = i;
            break;
        }
        if (IsDecimalMark(c))
            ++separators;
        else if (!IsDigit(c))
            return Refuse(TextInvalidChar + std::to_string(i + 1));
    }
    if (separators > 1)
        return Refuse(TextSeparators);

    if (exponentAt != std::string::npos) {
        const std::string exponentText = text.substr(exponentAt + 1);
        // ParseInt leaves its own refusal text, which the exponent's text below replaces.
        std::int32_t exponent = 0;
        // A blank after the E would be trimmed away by ParseInt; inside the
        // number it is no part of it.
        if (Trimmed(exponentText) != exponentText || !ParseInt(exponentText, exponent))
            return Refuse(TextExponentNoNumber);
        if (exponent < -MaxExponent || exponent > MaxExponent)
            return Refuse(TextExponentRange);
        // The mantissa goes in without its sign, so the logarithm below never sees a negative
        // number. It holds no E, so the recursion is one level deep.
        long double mantissa = 0;
        if (!ParseReal(text.substr(start, exponentAt - start), mantissa))
            return false;
        // Zero has no finite logarithm; "0E4932" is simply 0.
        if (mantissa == 0) {
            value = 0;
            return true;
        }
        // Estimates the decimal size before the conversion: "12E4931" gives about 1.08 + 4931 =
        // 4932.08 and is refused, "9E4931" gives about 4931.95 and goes on. Values just below the
        // limit are left to ReadNumber.
        const long double magnitude = std::log10(mantissa) + exponent;
        if (magnitude > MaxExponent)
            return Refuse(TextTooBig);
    }

    const std::optional<long double> real = ReadNumber(text);
    if (!real) {
        // Only digits and one separator, yet no number: a lone separator,
        // or digits beyond the extended range.
        std::size_t digits = 0;
        for (char c : text)
            digits += IsDigit(c) ? 1 : 0;
        return Refuse(digits == 0 ? TextNoNumber : TextTooBig);
    }
    value = *real;
    return true;
}

int EditConfirm::Validate(const std::string& text)
{
    long double number = 0;
    switch (type_) {
    case ecFloat:
    case ecDouble:
    case ecLongDouble:
        if (!ParseReal(text, number))
            return 0;
        break;
    case ecUnsignedInt: {
        std::uint32_t parsed = 0;
        if (!ParseUnsigned(text, parsed))
            return 0;
        number = parsed;
        break;
    }
    // The small integer types share the int parser and are narrowed by the range table: 40000 as a
    // "short int" parses here and fails at the range check.
    default: {
        std::int32_t parsed = 0;
        if (!ParseInt(text, parsed))
            return 0;
        number = parsed;
        break;
    }
    }

    // Every failing check replaces the text, so it names the last one.
    check_ = 1;
    // Both limits are inclusive. With limits 1 to 12 and zero refused, the number 0 first fails
    // the minimum and then the sign rule, so the text left is " must not be 0 ".
    if (number > maximum_)
        Refuse(" must be <= " + FormatGeneral(maximum_, 15));
    if (number < minimum_)
        Refuse(" must be >= " + FormatGeneral(minimum_, 15));
    if (signRule_ == srNotZero && number == 0)
        Refuse(" must not be 0 ");
    if (signRule_ == srNotNegative && number < 0)
        Refuse(" must be >=0 ");
    if (signRule_ == srNotPositive && number > 0)
        Refuse(" must be <=0 ");
    // The index is within the table because SetType ignores unknown codes and the initial type is
    // a known one.
    const TypeRange& range = TypeRanges[type_];
    if (range.limited && (number < range.minimum || number > range.maximum))
        Refuse(range.errorText);
    if (!check_)
        return 0;

    // The only place that changes the slot, so after a refusal GetValue still gives the number
    // accepted before.
    StoreValue(value_, type_, number);
    return 1;
}

int EditConfirm::CheckControl(EditControl& control)
{
    const int ok = Validate(control.GetText());
    control.SetColor(ok ? clWhite : clRed);
    return ok;
}

template <typename T>
int EditConfirm::Confirm(EditControl& control, T* target, int type, long double hardMinimum,
                         long double hardMaximum, int zeroAllowed, long double softMinimum,
                         long double softMaximum)
{
    // All four settings must be in place before CheckControl, which reads them through Validate.
    SetType(type);
    SetSignRule(zeroAllowed ? srNone : srNotZero);
    SetMinimum(hardMinimum);
    SetMaximum(hardMaximum);
    if (!CheckControl(control))
        return 0;
    // Read back from the slot, so the value is already in the target's type and a null target just
    // skips the store.
    const T value = GetValueAs<T>();
    if (target)
        *target = value;
    // The soft range sees the value after its conversion to T, the hard limits saw it as parsed.
    // Yellow replaces the white that CheckControl has just set.
    const long double taken = value;
    if (taken < softMinimum || taken > softMaximum)
        control.SetColor(clYellow);
    return 1;
}

int EditConfirm::ConfirmShort(EditControl& control, std::int16_t* target, long double hardMinimum,
                              long double hardMaximum, int zeroAllowed, long double softMinimum,
                              long double softMaximum)
{
    // In each of these wrappers the type code has to match the target's type; otherwise the value
    // would be checked against one type's range and converted to another.
    return Confirm(control, target, ecShortInt, hardMinimum, hardMaximum, zeroAllowed,
                   softMinimum, softMaximum);
}

int EditConfirm::ConfirmInt(EditControl& control, std::int32_t* target, long double hardMinimum,
                            long double hardMaximum, int zeroAllowed, long double softMinimum,
                            long double softMaximum)
{
    return Confirm(control, target, ecInt, hardMinimum, hardMaximum, zeroAllowed, softMinimum,
                   softMaximum);
}

int EditConfirm::ConfirmDouble(EditControl& control, double* target, long double hardMinimum,
                               long double hardMaximum, int zeroAllowed, long double softMinimum,
                               long double softMaximum)
{
    return Confirm(control, target, ecDouble, hardMinimum, hardMaximum, zeroAllowed, softMinimum,
                   softMaximum);
}

int EditConfirm::ConfirmLongDouble(EditControl& control, long double* target,
                                   long double hardMinimum, long double hardMaximum,
                                   int zeroAllowed, long double softMinimum,
                                   long double softMaximum)
{
    return Confirm(control, target, ecLongDouble, hardMinimum, hardMaximum, zeroAllowed,
                   softMinimum, softMaximum);
}

int EditConfirm::ConfirmTextLength(EditControl& control, std::string* /*target*/,
                                   long double minimumLength, long double maximumLength)
{
    // Counts bytes, so a character that takes several, as in UTF-8, counts more than once. The
    // check flag, the error text and the slot stay as they were.
    const long double length = static_cast<long double>(control.GetText().size());
    const bool ok = minimumLength <= length && length <= maximumLength;
    control.SetColor(ok ? clWhite : clRed);
    return ok ? 1 : 0;
}

int EditConfirm::ConfirmMonth(EditControl& control, std::int16_t* target)
{
    // Hard and soft range are the same, so an accepted month is white, never yellow.
    return ConfirmShort(control, target, 1, 12, 0, 1, 12);
}

int EditConfirm::ConfirmDay(EditControl& control, std::int16_t* target, int year, int month)
{
    // DaysInMonth gives 0 for an unknown month, which as a maximum would refuse every day; 31
    // stands in for it. With month 4 the limit is 30 and "31" is refused.
    const int days = month >= 1 && month <= 12 ? DaysInMonth(year, month) : 31;
    return ConfirmShort(control, target, 1, days, 0, 1, days);
}

int DaysInMonth(int year, int month)
{
    // February's entry only keeps the positions right; month 2 is decided by the leap rule below.
    static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 0;
    if (month != 2)
        return Days[month - 1];
    // 2024 and 2000 have 29 days, 2023 and 1900 have 28. An unknown year counts as leap, so that a
    // valid 29 February is not refused.
    const bool leap = year <= 0 || (year % 4 == 0 && (year % 100 != 0 || year % 400 == 0));
    return leap ? 29 : 28;
}

} // namespace core
