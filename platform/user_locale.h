#pragma once
// The user's number locale, as the automation conversions of Variants use
// it (the "user default locale"): only its decimal separator matters.
// The program itself reads and writes numbers with '.' whatever this says.
//
// Linux: LC_ALL, LC_NUMERIC or LANG of the environment, read without
// switching the process locale. Tests put in a fixed separator.

namespace platform {

char UserDecimalSeparator();

// A fixed separator while it lives (tests run ',' and '.').
class ScopedUserDecimalSeparator {
public:
    explicit ScopedUserDecimalSeparator(char separator);
    ~ScopedUserDecimalSeparator();
    ScopedUserDecimalSeparator(const ScopedUserDecimalSeparator&) = delete;
    ScopedUserDecimalSeparator& operator=(const ScopedUserDecimalSeparator&) = delete;

private:
    char kept_;
};

} // namespace platform
