// Image-file extensions for the save dialog and the camera-model tables.

#include <gtest/gtest.h>

#include "imagefiles/ext_list.h"
#include "platform/notifier.h"

namespace {

// The stored extension is cut, never padded: "abcd" becomes "abc" and "st" stays two characters
// long.
TEST(ExtList, CurrentExtensionIsCutToThreeCharactersOrFitInFitsMode) {
    TExtList list;
    EXPECT_EQ(list.GetExtension(), "stx");
    list.SetExtension("st");
    EXPECT_EQ(list.GetExtension(), "st");
    list.SetExtension("abcd");
    EXPECT_EQ(list.GetExtension(), "abc");
    // Seven entries are the current extension followed by six fixed ones, as the filter text in
    // the next test shows.
    EXPECT_EQ(list.Entries().Count(), 7);
    list.SetFitsMode(5);
    EXPECT_EQ(list.GetExtension(), "fit");
    // In FITS mode a newly set extension does not reach the front of the list; "fit" stands there
    // instead.
    list.SetExtension("abcd");
    EXPECT_EQ(list.Entries()[0], "fit");
}

TEST(ExtList, FilterAndSelectedItem) {
    TExtList list;
    list.SetExtension("st8");
    TSaveDialog dialog;
    dialog.FilterIndex = 4;
    list.SetSaveDialog(&dialog);
    // Each entry appears twice, as description and as pattern. "st8" comes up a second time
    // because the current extension is put in front without removing its fixed entry.
    EXPECT_EQ(dialog.Filter,
              "*.st8|*.st8|*.stx|*.stx|*.st7|*.st7|*.st8|*.st8|*.st9|*.st9|*.stK|*.stK|*.fit|*.fit");
    // FilterIndex counts from 1, and the 4 left in the dialog is overwritten.
    EXPECT_EQ(dialog.FilterIndex, 1);

    // FITS mode with an older current extension selects the "fit" entry.
    list.SetFitsMode(1);
    list.SetSaveDialog(&dialog);
    EXPECT_EQ(dialog.FilterIndex, 7);
    // Setting an extension in FITS mode puts "fit" in front, so the selection moves from entry 7
    // to entry 1.
    list.SetExtension("st7");
    list.SetSaveDialog(&dialog);
    EXPECT_EQ(dialog.FilterIndex, 1);
}

TEST(ExtList, MissingDialogIsReported) {
    platform::RecordingNotifier notifier;
    platform::ScopedNotifier scoped(notifier);
    TExtList list;
    list.SetSaveDialog(nullptr);
    EXPECT_EQ(notifier.Texts(), std::vector<std::string>{
                                    " Error in void TExtList::SetSaveDialog(TSaveDialog &Save1) &Save1==0 "});
}

TEST(ExtList, ExtensionIsAddedWhenTheNamePartHasNone) {
    TExtList list;
    list.SetExtension("st8");
    struct Case {
        const char* name;
        // One-based filter item. With "st8" current the list runs st8, stx, st7, st8, st9, stK,
        // fit, so 3 gives "st7" and 7 gives "fit".
        int item;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\data\\image0001", 3, "C:\\data\\image0001.st7"},
        {"/data/image0001", 7, "/data/image0001.fit"},
        {"/data/image0001.st8", 7, "/data/image0001.st8"},
        // A dot in a folder name is no extension: a FITS image must not be
        // created without ".fit".
        {"C:\\data.2009\\image0001", 7, "C:\\data.2009\\image0001.fit"},
        {"/data.2009/image0001", 1, "/data.2009/image0001.st8"},
    };
    for (const auto& c : cases) {
        TSaveDialog dialog;
        dialog.FileName = c.name;
        dialog.FilterIndex = c.item;
        EXPECT_EQ(list.GetFileNameWithExtension(dialog), c.result) << c.name;
    }
}

TEST(CameraModels, ExtensionAndNameOfEachCode) {
    struct Case {
        unsigned code;
        const char* ext;
        const char* name;
    };
    const Case cases[] = {
        {0, "stx", " ? 0"},  {4, "st7", "ST-7"},    {8, "237", "ST-237"},
        {9, "stk", "ST-K"},  {12, "s10", "ST-10"},  {13, "stk", "ST-1K"},
        {14, "st7", "ST-2K"}, {16, "st7", "ST-402"}, {18, "st7", "ST-no"},
        {65535, "st7", "ST-7"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CameraModelExtension(c.code), c.ext) << c.code;
        EXPECT_EQ(CameraModelName(c.code), c.name) << c.code;
    }
    // The table and the function differ here: entry 16 holds "st4", while code 16 gives "st7"
    // above.
    EXPECT_EQ(CameraModelExtensions[16], "st4");
}

TEST(ImageGlobals, EmptyUntilTheFirstImageEnds) {
    EXPECT_EQ(ImageFolder, "");
    EXPECT_EQ(TimeStampFileName, "");
}

} // namespace
