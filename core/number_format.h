#pragma once
// Every number text the program writes or reads, in one place.
//
// Texts always use '.' as the decimal separator, whatever the locale: the
// files the program writes are read by companion programs and by itself on
// other machines. All conversions go through std::to_chars/std::from_chars.
//
// Digits follow the framework conversion the program's files were written
// with: a value is first taken to 18 significant decimal digits (the extended
// type's precision) and those digits are then rounded half away from zero to
// the digits asked for. So 2.5 with no decimals is "3", and 0.1 with 12
// digits is "0.100000000000".
//
// Values that are not numbers are written "NAN", infinities "INF" / "-INF".
// A value that rounds to zero is written without a minus sign.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// ---- writing reals -------------------------------------------------------

// Fixed-point text: the value is rounded to at most `precision` significant
// digits and at most `digits` decimals, then written with exactly `digits`
// digits after the point, the places beyond the rounding written as 0
// (no point when `digits` is 0). When the integer part has more digits than
// `precision`, the general exponent form is written instead ("1.5E20").
//   FormatFixed(750, 12, 12)       -> "750.000000000000"
//   FormatFixed(233000001, 14, 14) -> "233000001.00000000000000"
//   FormatFixed(12.3456789012345, 10, 10) -> "12.3456789000"
// `precision` is taken into 1..18, `digits` into 0..18.
std::string FormatFixed(long double value, int precision, int digits);

// FormatFixed's text appended to `text`: for a loop that writes a number
// per line (a scan's stamp journal), without a string of its own per number.
void AppendFixed(std::string& text, long double value, int precision, int digits);
// FormatFixed's text written at `out` (room for kFixedTextRoom characters
// needed); returns the end of what was written. For a loop that writes a
// record per line into a buffer of its own.
constexpr int kFixedTextRoom = 64;
char* PutFixed(char* out, long double value, int precision, int digits);

// General text: at most `precision` significant digits, no trailing zeros,
// no point when there are no decimals; exponent form ("1E20", "1.5E-5") when
// the value needs more integer digits than `precision` or is below 1E-4.
// The default of 15 digits is the program's plain "number as text".
//   FormatGeneral(864458582.12345) -> "864458582.12345"
//   FormatGeneral(0.17140030555676) -> "0.17140030555676"
std::string FormatGeneral(long double value, int precision = 15);

// Exponent text: one digit, '.', precision-1 further digits, 'E', the sign
// of the exponent always, and at least `exponentDigits` exponent digits
// (0..4):  FormatExponent(1234.5, 5, 3) -> "1.2345E+003".
std::string FormatExponent(long double value, int precision, int exponentDigits);

// ---- the script interpreter's number texts ----------------------------------

// The fixed number text of every numeric script result: at most 16
// significant digits and 10 decimals, exactly 10 decimals written
// ("3.0000000000", "0.6666666667"), exponent form beyond 16 integer digits
// ("1E20", "1.5E20").
std::string FormatScriptNumber(long double value);

// The text a variable holds after inc/dec stepped it: the general form with
// up to 15 significant digits ("4", "2.5").
std::string FormatScriptStep(long double value);

// The default a failed script number reading reports, fixed with 8 decimals
// ("0.00000000", "1.00000000").
std::string FormatScriptDefault(long double value);

// ---- writing integers ----------------------------------------------------

// Plain decimal integer ("-1062731775").
std::string FormatInt(std::int64_t value);

// Upper-case hexadecimal digits without prefix, at least `minDigits` long,
// zero-padded; negative values show their 32-bit two's complement when they
// fit 32 bits, else their 64-bit one (FormatHex(956, 3) -> "3BC").
std::string FormatHex(std::int64_t value, int minDigits);

// ---- reading integers ----------------------------------------------------

// A signed 32-bit integer: optional leading blanks, optional sign, then
// decimal digits, or hexadecimal digits after "$", "x", "X", "0x" or "0X".
// Hexadecimal texts of up to 8 digits wrap into 32 bits ("$FFFFFFFF" is -1);
// a decimal text outside the 32-bit range, trailing characters (blanks
// included) or an empty text are no number: std::nullopt.
//   "$3BC" -> 956, "0x378" -> 888, "0x3BG" -> nullopt
std::optional<std::int32_t> TextToInt(std::string_view text);

// TextToInt, or `fallback` when the text is not wholly such a number.
std::int32_t TextToIntDef(std::string_view text, std::int32_t fallback);

// The same rules for 64-bit integers (hex up to 16 digits wraps into 64 bits).
std::optional<std::int64_t> TextToInt64(std::string_view text);

// ---- reading reals -------------------------------------------------------

// A decimal number with '.' as separator: blanks around it allowed,
// optional sign, digits with an optional point (".5" and "5." are numbers),
// optional exponent "E"/"e" with optional sign. A comma, "NAN", "INF", hex
// floats, an empty text or a value beyond the extended range are no number:
// std::nullopt (callers report that rather than guess a separator).
std::optional<long double> TextToFloat(std::string_view text);

// TextToFloat, or `fallback` when the text is no number.
long double TextToFloatDef(std::string_view text, long double fallback);

// ---- numbers and flags as people type them ----------------------------------

// A real number as a user, a script or a settings file gives it: the forms
// TextToFloat reads, and the same with one ',' as the decimal mark when no
// '.' is there ("1,5" is 1.5; "1,5.0" and "1,2,3" are no number). The one
// place the decimal-comma rule lives: every reader of typed numbers uses it.
std::optional<long double> ReadNumber(std::string_view text);

// A flag: "0" or "1", "true" or "false" in any case, blanks around it
// allowed; anything else is no flag.
std::optional<bool> ReadFlag(std::string_view text);

// A real number written so that every reader of numbers takes it back
// exactly as given: plain decimals with '.', no exponent, no trailing
// zeros ("0.05", "-10.5", "1000", "0.00001"); the general form only where
// the value has more than 18 integer digits or digits beyond 18 decimals.
std::string FormatPlain(long double value);

} // namespace core
