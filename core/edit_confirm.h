#pragma once
// EditConfirm: the one place where the program's forms check typed numbers.
//
// It turns the text of an edit control into a number of a chosen type and
// decides whether the number may be taken. The outcome is told three ways:
// the result (1 taken, 0 refused), the colour of the control (white taken,
// red refused, yellow taken but unusual) and an error text naming the
// reason of the last refusal. A refused text never changes the target or
// the value slot; nothing is shown, the caller decides what follows.
//
// Numbers use '.' as the decimal separator, the only one the program uses.
// The checker is model code: a control is anything with a text and a colour
// (EditControl); core/edit_confirm_qt.h adapts a QLineEdit.

#include <cstdint>
#include <limits>
#include <string>
#include <variant>

namespace core {

// The colours a checked control takes.
enum EditColor : int {
    clWhite,   // taken
    clRed,     // refused, not stored
    clYellow,  // taken, but outside the usual range
};

// A control the checker reads and colours.
class EditControl {
public:
    virtual ~EditControl() = default;
    virtual std::string GetText() const = 0;
    virtual void SetColor(EditColor color) = 0;
};

// Type codes of SetType.
enum EditConfirmType : int {
    ecFloat = 0,             // "float"
    ecInt = 1,               // "int"
    ecDouble = 2,            // "double"
    ecLongDouble = 3,        // "long double"
    ecUnsignedInt = 4,       // "unsigned int"
    ecShortInt = 5,          // "short int"
    ecUnsignedShortInt = 6,  // "unsigned short int"
    ecUnsignedChar = 7,      // "unsigned char"
    ecChar = 8,              // "char"
};

// Sign rules of SetSignRule.
enum EditConfirmSignRule : int {
    srNotZero = 0,      // " must not be 0 "
    srNotNegative = 1,  // " must be >=0 "
    srNotPositive = 2,  // " must be <=0 "
    srNone = 3,
};

class EditConfirm {
public:
    // The value slot, in the representation of the type code it was taken
    // with (index = type code).
    using Value = std::variant<float, std::int32_t, double, long double, std::uint32_t,
                               std::int16_t, std::uint16_t, std::uint8_t, std::int8_t>;

    // Type long double, no sign rule, limits minus and plus infinity.
    EditConfirm();
    // `mode` is kept for the forms that pass it; no check depends on it.
    explicit EditConfirm(int mode);

    void SetType(int code);  // 0..8; others are ignored
    int GetType() const { return type_; }
    void SetSignRule(int rule);  // 0..3; others are ignored
    int GetSignRule() const { return signRule_; }
    void SetMinimum(long double minimum) { minimum_ = minimum; }
    void SetMaximum(long double maximum) { maximum_ = maximum; }
    long double GetMinimum() const { return minimum_; }
    long double GetMaximum() const { return maximum_; }
    int GetMode() const { return mode_; }

    // Parses `text` with the type's parser and checks, in this order, the
    // hard maximum, the hard minimum, the sign rule and the range of the
    // type; a later failure replaces the text of an earlier one. Stores the
    // value and returns 1 when all pass; returns 0 otherwise.
    int Validate(const std::string& text);

    // Validate on the control's text; colours it white (1) or red (0).
    int CheckControl(EditControl& control);

    // The last accepted value.
    const Value& GetValue() const { return value_; }
    // The value slot converted to T, whatever type it was taken with.
    template <typename T>
    T GetValueAs() const
    {
        return std::visit([](auto v) { return static_cast<T>(v); }, value_);
    }

    // 1 after a check that passed, 0 after a refusal.
    int GetCheck() const { return check_; }
    // The reason of the last refusal; a success leaves it as it was.
    const std::string& GetErrorText() const { return errorText_; }

    // "float", "int", ... for the codes 0..8; "" for others.
    static const char* TypeName(int code);

    // The typed checks: set the type (short int, int, double, long double),
    // the sign rule (zero refused unless `zeroAllowed`) and the hard limits,
    // then CheckControl. On success the value goes to *target and the
    // control turns yellow when the value lies outside the soft range; the
    // result is 1 then. A refusal leaves *target and returns 0.
    int ConfirmShort(EditControl& control, std::int16_t* target, long double hardMinimum,
                     long double hardMaximum, int zeroAllowed, long double softMinimum,
                     long double softMaximum);
    int ConfirmInt(EditControl& control, std::int32_t* target, long double hardMinimum,
                   long double hardMaximum, int zeroAllowed, long double softMinimum,
                   long double softMaximum);
    int ConfirmDouble(EditControl& control, double* target, long double hardMinimum,
                      long double hardMaximum, int zeroAllowed, long double softMinimum,
                      long double softMaximum);
    int ConfirmLongDouble(EditControl& control, long double* target, long double hardMinimum,
                          long double hardMaximum, int zeroAllowed, long double softMinimum,
                          long double softMaximum);

    // Checks only the length of the control's text: white and 1 when
    // minimum <= length <= maximum, else red and 0. Nothing is parsed and
    // `target` is not written; the caller reads the text after a success.
    int ConfirmTextLength(EditControl& control, std::string* target, long double minimumLength,
                          long double maximumLength);

    // Calendar fields. A month outside 1..12 or a day outside the month is
    // refused (red), never taken for the date arithmetic to roll over into
    // another month or year. The day's limit is that of `month` in `year`
    // when the month is known (1..12; February of a year <= 0 has 29),
    // else 31.
    int ConfirmMonth(EditControl& control, std::int16_t* target);
    int ConfirmDay(EditControl& control, std::int16_t* target, int year = 0, int month = 0);

    // The parsers; each leaves its own error text on refusal.
    bool ParseReal(const std::string& text, long double& value);
    bool ParseInt(const std::string& text, std::int32_t& value);
    bool ParseUnsigned(const std::string& text, std::uint32_t& value);

private:
    template <typename T>
    int Confirm(EditControl& control, T* target, int type, long double hardMinimum,
                long double hardMaximum, int zeroAllowed, long double softMinimum,
                long double softMaximum);
    bool Refuse(std::string text);

    int type_ = ecLongDouble;
    int signRule_ = srNone;
    long double minimum_ = -std::numeric_limits<long double>::infinity();
    long double maximum_ = std::numeric_limits<long double>::infinity();
    int check_ = 0;
    Value value_{std::in_place_index<ecLongDouble>, 0.0L};
    std::string errorText_;
    int mode_ = 0;
};

// Days of `month` (1..12) in `year` of the Gregorian calendar; 0 for a month
// outside 1..12. February of a year <= 0 (not known) has 29.
int DaysInMonth(int year, int month);

} // namespace core
