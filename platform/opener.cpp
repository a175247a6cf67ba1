/*
 * Keeps the one installed opener in a slot and tells an address from a file path by its spelling
 * alone.
 */
#include "platform/opener.h"

#include <cctype>

#include "platform/current_slot.h"

namespace platform {

namespace {
CurrentSlot<Opener> installed;
}

Opener* InstalledOpener() { return installed.Get(); }

void InstallOpener(Opener* opener) { installed.Set(opener); }

bool HasAddressScheme(const std::string& target)
{
    const auto colon = target.find(':');
    // A colon at index 1 is a drive letter, so "c:\x" counts as a path and "ab:x" as an address.
    if (colon == std::string::npos || colon < 2)
        return false;
    if (!std::isalpha(static_cast<unsigned char>(target[0])))
        return false;
    for (std::size_t i = 1; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(target[i]);
        if (!std::isalnum(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

} // namespace platform
