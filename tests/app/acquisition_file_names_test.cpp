// Names of new image files: the next numbered name, the camera's extension
// and the names of automatic series.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/image_file_names.h"
#include "tests/test_support.h"

namespace {

// The number is the run of digits at the end of the name, before the last extension. It is raised
// by one and padded to at least three digits, so 31 becomes 032 and 999 grows to 1000. A name that
// does not end in a digit gets 000 appended.
TEST(ImageFileNames, IncrementFileName)
{
    const struct {
        const char* name;
        const char* next;
    } cases[] = {
        {"image.st7", "image000.st7"},
        {"image000.st7", "image001.st7"},
        {"image999.st7", "image1000.st7"},
        {"image", "image000"},
        {"image000", "image001"},
        {"m31", "m032"},
        {"m31.st7", "m032.st7"},
        {"image000_", "image000_000"},
        {"/data/run.2009/m31", "/data/run.2009/m032"},          // a '.' in a folder is no extension
        {"/data/run.2009/m31.fit", "/data/run.2009/m032.fit"},
        {"/data/2009/image.tar.fit", "/data/2009/image.tar000.fit"},
        {"c:\\img.v2\\n7", "c:\\img.v2\\n008"},
    };
    for (const auto& c : cases) EXPECT_EQ(IncrementFileName(c.name), c.next) << c.name;
}

TEST(ImageFileNames, ExtensionByCameraType)
{
    // The index is the camera type, so the order of entries matters and the loop bound must match
    // their count.
    const char* expected[] = {"stx", "stx", "stx", "stx", "st7", "st8", "st5", "tce", "237", "stk",
                              "st9", "stv", "s10", "stk", "st7", "st7", "st7", "st7"};
    for (int type = 0; type < 18; ++type) EXPECT_EQ(ExtensionByCameraType(type), expected[type]) << type;
    EXPECT_EQ(ExtensionByCameraType(65535), "st7");
}

TEST(ImageFileNames, SeriesNamesAdvanceBeforeTheirUnderscore)
{
    // The digits before a closing underscore are raised here, where IncrementFileName would append
    // a new number.
    EXPECT_EQ(AdvanceSeriesName("/img/image000_.st7"), "/img/image001_.st7");
    EXPECT_EQ(AdvanceSeriesName("/img/m31_.fit"), "/img/m032_.fit");
    EXPECT_EQ(AdvanceSeriesName("/img/image000.st7"), "/img/image001.st7");

    const std::string folder = test_support::FreshOutputFolder("image_file_names");
    EXPECT_FALSE(SeriesFileExists(folder + "image000_.st7", 10));
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // next check.
    std::ofstream(folder + "image000_07.st7") << "x";
    EXPECT_TRUE(SeriesFileExists(folder + "image000_.st7", 10));
    EXPECT_EQ(NextFreeSeriesName(folder + "image000_.st7", 10), folder + "image001_.st7");
    // The first image of a series of another length counts too.
    std::ofstream(folder + "image001_000.st7") << "x";
    // image000_ is taken by member 07 and image001_ by the three-digit member 000, which leaves
    // 002.
    EXPECT_EQ(NextFreeSeriesName(folder + "image000_.st7", 10), folder + "image002_.st7");
}

} // namespace
