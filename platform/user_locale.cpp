#include "platform/user_locale.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

namespace platform {
namespace {

// 0: ask the environment.
char fixedSeparator = 0;

char EnvironmentSeparator()
{
    // newlocale with "" reads the environment's names without touching the
    // process locale, which stays "C" for every number the program writes.
    locale_t user = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(nullptr));
    if (user == static_cast<locale_t>(nullptr))
        return '.';
    const char* radix = nl_langinfo_l(RADIXCHAR, user);
    const char separator = (radix != nullptr && radix[0] != '\0' && radix[1] == '\0') ? radix[0] : '.';
    freelocale(user);
    return separator;
}

} // namespace

char UserDecimalSeparator()
{
    if (fixedSeparator != 0)
        return fixedSeparator;
    static const char separator = EnvironmentSeparator();
    return separator;
}

ScopedUserDecimalSeparator::ScopedUserDecimalSeparator(char separator) : kept_(fixedSeparator)
{
    fixedSeparator = separator;
}

ScopedUserDecimalSeparator::~ScopedUserDecimalSeparator()
{
    fixedSeparator = kept_;
}

} // namespace platform
