// The platform chosen when there is no screen to connect to.
#include "platform/display.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// A platform name comes back only when all three inputs are null or empty. One non-empty value is
// enough for null, even a choice that already says "offscreen".
TEST(HeadlessPlatform, OffscreenOnlyWithoutAnyDisplayAndWithoutAChoice)
{
    struct Case {
        const char* display;
        const char* wayland;
        const char* chosen;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "offscreen"},
        {"", "", "", "offscreen"},
        {":0", nullptr, nullptr, nullptr},
        {nullptr, "wayland-0", nullptr, nullptr},
        {nullptr, nullptr, "xcb", nullptr},
        {nullptr, nullptr, "offscreen", nullptr},
    };
    for (const Case& c : cases) {
        const char* got = platform::HeadlessPlatform(c.display, c.wayland, c.chosen);
        // Building a std::string from a null pointer is undefined, so null is labelled "-", which
        // also keeps it apart from an empty string.
        const std::string label = std::string(c.display ? c.display : "-") + " " + (c.wayland ? c.wayland : "-") +
                                  " " + (c.chosen ? c.chosen : "-");
        // Null is compared as a pointer, a name by its characters.
        if (c.expected == nullptr)
            EXPECT_EQ(got, nullptr) << label;
        else
            EXPECT_STREQ(got, c.expected) << label;
    }
}

} // namespace
