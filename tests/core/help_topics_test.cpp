/*
 * Checks how a help topic in the Windows form "file.chm::/page" is turned into the path of a plain
 * page, and where a help pop-up is placed on the screen. Both are plain calculations; only the
 * full path also depends on the program folder set beforehand.
 */
#include "core/help_topics.h"

#include <gtest/gtest.h>

#include "platform/paths.h"

namespace {

TEST(HelpTopicsTest, TopicsNamePagesInTheProgramFolder)
{
    // The .chm file becomes a folder of the same name, with its letter case kept, and the
    // extension is recognised in capitals too. A topic without a page leads to index.htm, and the
    // part after '#' is split off as the fragment.
    const struct {
        const char* topic;
        const char* file;
        const char* fragment;
    } cases[] = {
        {"help\\tarvl1.chm::/sett1.htm", "help/tarvl1/sett1.htm", ""},
        {"help\\script.chm::/TarveloScript.htm", "help/script/TarveloScript.htm", ""},
        {"..\\Rizav\\help\\tarvlh.chm::/fileinfo.htm", "../Rizav/help/tarvlh/fileinfo.htm", ""},
        {"help\\TARVL1.CHM::\\index.htm", "help/TARVL1/index.htm", ""},
        {"help\\tarvl1.chm", "help/tarvl1/index.htm", ""},
        {"help\\tarvl1.chm::/gps1.htm#pps", "help/tarvl1/gps1.htm", "pps"},
        {"help\\notes.htm", "help/notes.htm", ""},
    };
    for (const auto& c : cases) {
        const core::HelpTopicLocation location = core::HelpTopicRelativeFile(c.topic);
        EXPECT_EQ(location.file, c.file) << c.topic;
        EXPECT_EQ(location.fragment, c.fragment) << c.topic;
    }

    platform::SetProgramFolder("/opt/tarvelo");
    EXPECT_EQ(core::HelpTopicFile("help\\tarvl1.chm::/sett1.htm").file,
              "/opt/tarvelo/help/tarvl1/sett1.htm");
}

TEST(HelpTopicsTest, PopupPointStaysAwayFromScreenEdges)
{
    // The point is kept 250 from the left and right edges and 200 from the top and bottom: x 1900
    // on a width of 1920 becomes 1920 - 250 = 1670.
    const struct {
        int x, y, width, height;
        int px, py;
    } cases[] = {
        {10, 10, 1920, 1080, 250, 200},
        {960, 540, 1920, 1080, 960, 540},
        {1900, 1070, 1920, 1080, 1670, 880},
        {250, 200, 1920, 1080, 250, 200},
        {100, 100, 400, 300, 150, 100},  // too small a screen: the upper limit wins
    };
    for (const auto& c : cases) {
        const core::HelpPoint point = core::HelpPopupPoint(c.x, c.y, c.width, c.height);
        EXPECT_EQ(point.x, c.px) << c.x << "," << c.y;
        EXPECT_EQ(point.y, c.py) << c.x << "," << c.y;
    }
}

} // namespace
