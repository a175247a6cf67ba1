#include "core/number_format.h"

#include "core/decimal_digits.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace core {

namespace {

// A finite value as decimal digits: value = 0.d1d2d3... x 10^exponent.
// No digits means zero. The digits sit in the object itself: the read-out
// loops write a number per line, and a number text costs no allocation
// before its result.
struct Decimal {
    bool negative = false;
    int count = 0;  // digits held, at most 18 (a carry makes no 19th: it rounds off one first)
    int exponent = 0;
    char digits[20];
};

constexpr int kExtendedDigits = 18;

void DropTrailingZeros(Decimal& d)
{
    while (d.count > 0 && d.digits[d.count - 1] == '0')
        --d.count;
}

constexpr char kPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// `value` (below 10^n, n up to 18) as n digits, leading zeros included.
void PutDigitsOf(std::uint64_t value, int n, char* out)
{
    int i = n;
    for (; i >= 2; i -= 2) {
        const auto pair = static_cast<unsigned>(value % 100);
        value /= 100;
        out[i - 2] = kPairs[2 * pair];
        out[i - 1] = kPairs[2 * pair + 1];
    }
    if (i == 1)
        out[0] = static_cast<char>('0' + value);
}

// `value` (below 1E9) as nine digits, leading zeros included.
void PutNineDigits(std::uint32_t value, char* out)
{
    for (int i = 7; i >= 1; i -= 2) {
        const std::uint32_t pair = value % 100;
        value /= 100;
        out[i] = kPairs[2 * pair];
        out[i + 1] = kPairs[2 * pair + 1];
    }
    out[0] = static_cast<char>('0' + value);
}

// The value to 18 significant digits, trailing zeros removed.
Decimal ToDecimal(long double value)
{
    Decimal d;
    if (value == 0.0L)
        return d;
    d.negative = std::signbit(value);
    std::uint64_t exact = 0;
    int exponent10 = 0;
    if (ExactDecimal18(std::fabs(value), exact, exponent10)) {
        // Always 18 digits: two halves of nine, two digits a step.
        PutNineDigits(static_cast<std::uint32_t>(exact / 1000000000u), d.digits);
        PutNineDigits(static_cast<std::uint32_t>(exact % 1000000000u), d.digits + 9);
        d.count = kExtendedDigits;
        d.exponent = exponent10;
        DropTrailingZeros(d);
        return d;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                             std::chars_format::scientific, kExtendedDigits - 1);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    // "d.ddddddddddddddddde+XX"
    std::size_t e = text.find('e');
    d.digits[d.count++] = text[0];
    for (std::size_t i = 2; i < e && d.count < kExtendedDigits; ++i)
        d.digits[d.count++] = text[i];
    int exponent = 0;
    std::string_view power = text.substr(e + 1);
    if (!power.empty() && power.front() == '+')
        power.remove_prefix(1);
    std::from_chars(power.data(), power.data() + power.size(), exponent);
    d.exponent = exponent + 1;
    DropTrailingZeros(d);
    return d;
}

// Keeps at most `count` leading digits, rounding half away from zero on the
// digits themselves (as the framework conversion did).
void RoundTo(Decimal& d, int count)
{
    if (d.count == 0 || count >= d.count)
        return;
    if (count < 0) {
        d.count = 0;
    } else {
        const bool up = d.digits[count] >= '5';
        d.count = count;
        if (up) {
            int i = count - 1;
            while (i >= 0 && d.digits[i] == '9') {
                d.digits[i] = '0';
                --i;
            }
            if (i >= 0) {
                ++d.digits[i];
            } else {
                std::memmove(d.digits + 1, d.digits, static_cast<std::size_t>(d.count));
                d.digits[0] = '1';
                ++d.count;
                ++d.exponent;
            }
        }
    }
    DropTrailingZeros(d);
    if (d.count == 0) {
        d.exponent = 0;
        d.negative = false;
    }
}

// Digit i of the mantissa, '0' beyond the stored digits.
char DigitAt(const Decimal& d, int i)
{
    return (i >= 0 && i < d.count) ? d.digits[i] : '0';
}

std::string NonFinite(long double value)
{
    if (std::isnan(value))
        return "NAN";
    return value < 0 ? "-INF" : "INF";
}

// A number text being written: room for the longest any writer below makes
// (sign, 18 integer digits, point, 18 decimals; or an exponent form).
struct NumberText {
    char chars[kFixedTextRoom];
    int size = 0;
    void Push(char c) { chars[size++] = c; }
    void Append(const char* from, int n)
    {
        std::memcpy(chars + size, from, static_cast<std::size_t>(n));
        size += n;
    }
    std::string String() const { return std::string(chars, static_cast<std::size_t>(size)); }
};

// Mantissa digits `from` to `from` + n - 1 (DigitAt's: '0' outside the
// stored ones), copied in pieces rather than digit by digit.
void PutDigits(const Decimal& d, int from, int n, NumberText& s)
{
    char* out = s.chars + s.size;
    s.size += n;
    const int before = std::clamp(-from, 0, n);
    std::memset(out, '0', static_cast<std::size_t>(before));
    const int first = from + before;
    const int held = std::clamp(d.count - first, 0, n - before);
    std::memcpy(out + before, d.digits + first, static_cast<std::size_t>(held));
    std::memset(out + before + held, '0', static_cast<std::size_t>(n - before - held));
}

// Integer part, then `decimals` digits after a point (none when 0).
void WritePositional(const Decimal& d, int decimals, NumberText& s)
{
    if (d.negative && d.count > 0)
        s.Push('-');
    if (d.exponent <= 0)
        s.Push('0');
    else
        PutDigits(d, 0, d.exponent, s);
    if (decimals > 0) {
        s.Push('.');
        PutDigits(d, d.exponent, decimals, s);
    }
}

// "d.dddE-x": the general form's exponent, without '+' and without padding.
void WriteGeneralExponent(const Decimal& d, NumberText& s)
{
    if (d.negative)
        s.Push('-');
    s.Push(d.digits[0]);
    if (d.count > 1) {
        s.Push('.');
        s.Append(d.digits + 1, d.count - 1);
    }
    s.Push('E');
    s.size = static_cast<int>(std::to_chars(s.chars + s.size, s.chars + sizeof s.chars, d.exponent - 1).ptr - s.chars);
}

void WriteGeneral(const Decimal& d, int precision, NumberText& s)
{
    if (d.count == 0) {
        s.Push('0');
        return;
    }
    if (d.exponent > precision || d.exponent < -3) {
        WriteGeneralExponent(d, s);
        return;
    }
    int decimals = std::max(0, d.count - d.exponent);
    WritePositional(d, decimals, s);
}

// WritePositional for digits held up to their 20th place (zeros after the
// last one) and an exponent from -2 to 18: the parts are moved in pieces
// of fixed size, which the compiler does without a library call.
void WritePositionalShort(const Decimal& d, int decimals, NumberText& s)
{
    // Mantissa place p stands at window[24 + p]: '0' before the digits and
    // after them, as DigitAt gives.
    char window[72];
    std::memset(window, '0', sizeof window);
    std::memcpy(window + 24, d.digits, sizeof d.digits);
    if (d.negative && d.count > 0)
        s.Push('-');
    if (d.exponent <= 0) {
        s.Push('0');
    } else {
        std::memcpy(s.chars + s.size, window + 24, 24);
        s.size += d.exponent;
    }
    if (decimals > 0) {
        s.Push('.');
        std::memcpy(s.chars + s.size, window + 24 + d.exponent, 24);
        s.size += decimals;
    }
}

// FormatFixed's text of a finite value.
void WriteFixed(long double value, int precision, int digits, NumberText& s)
{
    precision = std::clamp(precision, 1, kExtendedDigits);
    digits = std::clamp(digits, 0, kExtendedDigits);
    std::uint64_t exact = 0;
    int exponent10 = 0;
    if (ExactDecimal18(std::fabs(value), exact, exponent10) && std::min(precision, exponent10 + digits) >= 1) {
        // The 18 digits rounded to the ones kept (half away from zero on
        // the first one dropped) in integer arithmetic, and only the kept
        // ones written out: the digits ToDecimal and RoundTo give, with the
        // trailing zeros, which change no text written positionally.
        const int keep = std::min(precision, exponent10 + digits);
        const std::uint64_t unit = kPowersOf10[kExtendedDigits - keep];
        std::uint64_t kept = exact / unit;
        if (unit > 1 && exact % unit >= unit / 2)
            ++kept;
        Decimal d;
        d.negative = std::signbit(value);
        d.exponent = exponent10;
        if (kept == kPowersOf10[keep]) {
            kept = kPowersOf10[keep - 1];
            ++d.exponent;
        }
        std::memset(d.digits, '0', sizeof d.digits);
        PutDigitsOf(kept, keep, d.digits);
        d.count = keep;
        if (d.exponent > precision) {
            DropTrailingZeros(d);
            WriteGeneralExponent(d, s);
        } else {
            WritePositionalShort(d, digits, s);
        }
        return;
    }
    Decimal d = ToDecimal(value);
    RoundTo(d, std::min(precision, d.exponent + digits));
    if (d.exponent > precision)
        WriteGeneralExponent(d, s);
    else
        WritePositional(d, digits, s);
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Sign, digits and base of an integer text; the magnitude must not exceed
// `maxHex` (hex) or the signed range given by `maxPositive`.
std::optional<std::uint64_t> ParseIntegerBits(std::string_view text, std::uint64_t maxHex,
                                              std::uint64_t maxPositive, bool& negative)
{
    std::size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    if (i >= text.size())
        return std::nullopt;
    std::uint64_t value = 0;
    const std::uint64_t base = hex ? 16 : 10;
    const std::uint64_t limit = hex ? maxHex : maxPositive + (negative ? 1 : 0);
    for (; i < text.size(); ++i) {
        int digit = hex ? HexValue(text[i])
                        : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
        if (digit < 0)
            return std::nullopt;
        if (value > (limit - static_cast<std::uint64_t>(digit)) / base)
            return std::nullopt;
        value = value * base + static_cast<std::uint64_t>(digit);
    }
    return value;
}

} // namespace

std::string FormatFixed(long double value, int precision, int digits)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    NumberText s;
    WriteFixed(value, precision, digits, s);
    return s.String();
}

void AppendFixed(std::string& text, long double value, int precision, int digits)
{
    char room[kFixedTextRoom];
    text.append(room, PutFixed(room, value, precision, digits));
}

char* PutFixed(char* out, long double value, int precision, int digits)
{
    if (!std::isfinite(value)) {
        const std::string text = NonFinite(value);
        std::memcpy(out, text.data(), text.size());
        return out + text.size();
    }
    NumberText s;
    WriteFixed(value, precision, digits, s);
    std::memcpy(out, s.chars, static_cast<std::size_t>(s.size));
    return out + s.size;
}

std::string FormatScriptNumber(long double value)
{
    return FormatFixed(value, 16, 10);
}

std::string FormatScriptStep(long double value)
{
    return FormatGeneral(value, 15);
}

std::string FormatScriptDefault(long double value)
{
    return FormatFixed(value, 18, 8);
}

std::string FormatGeneral(long double value, int precision)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    precision = std::clamp(precision, 1, kExtendedDigits);
    Decimal d = ToDecimal(value);
    RoundTo(d, precision);
    NumberText s;
    WriteGeneral(d, precision, s);
    return s.String();
}

std::string FormatExponent(long double value, int precision, int exponentDigits)
{
    if (!std::isfinite(value))
        return NonFinite(value);
    precision = std::clamp(precision, 1, kExtendedDigits);
    exponentDigits = std::clamp(exponentDigits, 0, 4);
    Decimal d = ToDecimal(value);
    RoundTo(d, precision);
    std::string s;
    if (d.negative)
        s.push_back('-');
    s.push_back(DigitAt(d, 0));
    if (precision > 1) {
        s.push_back('.');
        for (int i = 1; i < precision; ++i)
            s.push_back(DigitAt(d, i));
    }
    int exponent = d.count == 0 ? 0 : d.exponent - 1;
    s.push_back('E');
    s.push_back(exponent < 0 ? '-' : '+');
    std::string e = std::to_string(std::abs(exponent));
    if (static_cast<int>(e.size()) < exponentDigits)
        s.append(static_cast<std::size_t>(exponentDigits) - e.size(), '0');
    return s + e;
}

std::string FormatInt(std::int64_t value)
{
    return std::to_string(value);
}

std::string FormatHex(std::int64_t value, int minDigits)
{
    std::uint64_t bits = static_cast<std::uint64_t>(value);
    if (value < 0 && value >= INT32_MIN)
        bits &= 0xFFFFFFFFu;
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, bits, 16);
    std::string s(buf, res.ptr);
    for (char& c : s)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    if (static_cast<int>(s.size()) < minDigits)
        s.insert(0, static_cast<std::size_t>(minDigits) - s.size(), '0');
    return s;
}

std::optional<std::int32_t> TextToInt(std::string_view text)
{
    bool negative = false;
    auto bits = ParseIntegerBits(text, 0xFFFFFFFFu, 0x7FFFFFFFu, negative);
    if (!bits)
        return std::nullopt;
    std::uint32_t v = static_cast<std::uint32_t>(*bits);
    if (negative)
        v = 0u - v;
    return static_cast<std::int32_t>(v);
}

std::int32_t TextToIntDef(std::string_view text, std::int32_t fallback)
{
    return TextToInt(text).value_or(fallback);
}

std::optional<std::int64_t> TextToInt64(std::string_view text)
{
    bool negative = false;
    auto bits = ParseIntegerBits(text, UINT64_MAX, static_cast<std::uint64_t>(INT64_MAX), negative);
    if (!bits)
        return std::nullopt;
    std::uint64_t v = *bits;
    if (negative)
        v = 0u - v;
    return static_cast<std::int64_t>(v);
}

std::optional<long double> TextToFloat(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Check the shape ourselves: from_chars would also take "nan", "inf"
    // and stop quietly at a comma.
    std::size_t i = 0;
    int mantissaDigits = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++mantissaDigits; }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++mantissaDigits; }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    bool negativeExponent = false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        int exponentDigits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') { ++i; ++exponentDigits; }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;

    long double value = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), value);
    if (res.ec == std::errc::result_out_of_range) {
        if (!negativeExponent)
            return std::nullopt;   // beyond the extended range
        value = 0;                 // below the smallest extended value
    } else if (res.ec != std::errc() || res.ptr != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

long double TextToFloatDef(std::string_view text, long double fallback)
{
    return TextToFloat(text).value_or(fallback);
}

std::optional<long double> ReadNumber(std::string_view text)
{
    if (auto value = TextToFloat(text))
        return value;
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || text.find(',', comma + 1) != std::string_view::npos ||
        text.find('.') != std::string_view::npos)
        return std::nullopt;
    std::string withPoint(text);
    withPoint[comma] = '.';
    return TextToFloat(withPoint);
}

std::optional<bool> ReadFlag(std::string_view text)
{
    const size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos)
        return std::nullopt;
    text = text.substr(first, text.find_last_not_of(' ') - first + 1);
    if (text == "1")
        return true;
    if (text == "0")
        return false;
    auto same = [&](std::string_view word) {
        if (text.size() != word.size())
            return false;
        for (size_t i = 0; i < word.size(); ++i) {
            char c = text[i];
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
            if (c != word[i])
                return false;
        }
        return true;
    };
    if (same("true"))
        return true;
    if (same("false"))
        return false;
    return std::nullopt;
}

std::string FormatPlain(long double value)
{
    if (!std::isfinite(value) || std::fabs(value) >= 1e18L)
        return FormatGeneral(value, 18);
    std::string text = FormatFixed(value, 18, 18);
    if (text.find('E') != std::string::npos)
        return FormatGeneral(value, 18);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0')
            text.pop_back();
        if (text.back() == '.')
            text.pop_back();
    }
    // A value whose digits lie beyond the 18th decimal would lose them (a
    // tiny one would read back as 0): the general form keeps them.
    if (value != 0) {
        const std::optional<long double> back = TextToFloat(text);
        if (!back || std::fabs(*back - value) > std::fabs(value) * 1e-15L)
            return FormatGeneral(value, 18);
    }
    if (text == "-0")
        text = "0";
    return text;
}

} // namespace core
