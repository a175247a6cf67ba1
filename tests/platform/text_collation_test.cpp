// The system's text order for sorting Lists: without regard to case, in
// whatever language the environment names, and plain Latin-1 in "C".

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/text_collation.h"

namespace {

TEST(SystemTextCollation, CaseBlindInTheEnvironmentsOrder)
{
    const platform::SystemTextCollation collation;
    EXPECT_EQ(collation.CompareText("Abc", "aBC"), 0);
    EXPECT_LT(collation.CompareText("A", "b"), 0);
    EXPECT_GT(collation.CompareText("c", "B"), 0);
    EXPECT_LT(collation.CompareText("ab", "abc"), 0);
    // The bytes c9 and e9 are the capital and small e with acute accent in Latin-1. Written as
    // escapes, they do not depend on the source file's encoding.
    EXPECT_EQ(collation.CompareText("\xc9t\xc9", "\xe9t\xe9"), 0) << "Latin-1 capitals too";

    std::vector<std::string> lines{"b", "A", "c", "a1"};
    // Only the sign of the result counts; testing for below zero gives std::sort the strict order
    // it needs.
    std::sort(lines.begin(), lines.end(),
              [&](const std::string& x, const std::string& y) { return collation.CompareText(x, y) < 0; });
    EXPECT_EQ(lines, (std::vector<std::string>{"A", "a1", "b", "c"}));
}

TEST(SystemTextCollation, TheInstalledOneIsUsed)
{
    struct Reverse final : platform::TextCollation {
        // The swapped operands give "a" against "b" a positive result, the opposite of the
        // system's order, so the check can tell which one answered.
        int CompareText(const std::string& a, const std::string& b) const override { return b.compare(a); }
    } reverse;
    platform::InstallTextCollation(&reverse);
    EXPECT_GT(platform::CurrentTextCollation().CompareText("a", "b"), 0);
    // The installed object lives on this test's stack, so it must be taken out before the test
    // returns. Null brings the system's order back.
    platform::InstallTextCollation(nullptr);
    EXPECT_LT(platform::CurrentTextCollation().CompareText("a", "b"), 0);
}

} // namespace
