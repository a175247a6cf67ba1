/*
 * A pure rule decides from three values; its caller reads them from the environment and stores any
 * result there.
 */
#include "platform/display.h"

#include <cstdlib>

namespace platform {
namespace {

bool Set(const char* value) { return value != nullptr && *value != '\0'; }

} // namespace

const char* HeadlessPlatform(const char* display, const char* waylandDisplay, const char* chosen)
{
    if (Set(display) || Set(waylandDisplay) || Set(chosen))
        return nullptr;
    return "offscreen";
}

void ChooseHeadlessPlatform()
{
    // Overwrite is 1 because QT_QPA_PLATFORM may exist but be empty; 0 would leave it empty.
    if (const char* platform =
            HeadlessPlatform(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM")))
        setenv("QT_QPA_PLATFORM", platform, 1);
}

} // namespace platform
