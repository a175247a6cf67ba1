/*
 * Checks that MakeNumberedFileName rewrites a path in place, putting the number before the final
 * extension, or at the end when the file name has none.
 */
#include "core/numbered_file_name.h"

#include <gtest/gtest.h>

namespace {

TEST(NumberedFileNameTest, NumberGoesBetweenBaseNameAndExtension)
{
    const struct {
        const char* name;
        int number;
        // Its digit count is the least width, filled with zeros: 7 gives 0007 with 1000 and 07
        // with 10.
        int model;
        const char* result;
    } cases[] = {
        {"image.fit", 7, 1000, "image0007.fit"},
        {"image.fit", 7, 10, "image07.fit"},
        {"image.fit", 12345, 100, "image12345.fit"},  // never cut
        {"image.fit", 0, 5, "image0.fit"},
        {"/data/scan/m31.st8", 3, 20, "/data/scan/m3103.st8"},
        {"/data/scan/m31", 3, 20, "/data/scan/m3103"},            // no extension
        {"/data/v1.2/m31", 3, 20, "/data/v1.2/m3103"},            // dot in a folder
        {"C:\\images\\a.b.fit", 1, 10, "C:\\images\\a.b01.fit"},  // final extension only
    };
    for (const auto& c : cases) {
        std::string name = c.name;
        core::MakeNumberedFileName(name, c.number, c.model);
        EXPECT_EQ(name, c.result) << c.name << " " << c.number << " " << c.model;
    }
}

} // namespace
