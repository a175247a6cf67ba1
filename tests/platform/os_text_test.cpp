/*
 * Compares the one-line system description with what uname() reports for the running kernel, its
 * fields joined by single blanks; the "Linux " prefix ties the test to that platform.
 */
#include "platform/os_text.h"

#include <sys/utsname.h>

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(OperatingSystemText, IsUnameInOneLine)
{
    utsname name{};
    ASSERT_EQ(uname(&name), 0);
    std::string text = OperatingSystemText();
    EXPECT_EQ(text, std::string(name.sysname) + " " + name.release + " " + name.version + " " +
                        name.machine);
    EXPECT_EQ(text.rfind("Linux ", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

} // namespace
} // namespace platform
