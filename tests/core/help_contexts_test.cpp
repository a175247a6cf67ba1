// Help contexts: which number shows which page or pop-up, and the delivered
// pages every topic needs, with links that lead somewhere.

#include "core/help_contexts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "core/help_topics.h"
#include "tests/test_support.h"

namespace {

TEST(HelpContexts, EachNumberShowsItsTopicOrPopup)
{
    struct Case {
        int context;
        bool popup;
        const char* text;
    };
    const Case cases[] = {
        {0, false, "help\\tarvl1.chm::/index.htm"},
        {9999, false, "help\\tarvl1.chm::/index.htm"},
        {1, false, "help\\tarvl1.chm::/index.htm"},
        {1019, false, "help\\tarvl1.chm::/setting.htm"},
        {1025, false, "help\\tarvl1.chm::/setcomp.htm"},
        {1029, false, "help\\tarvl1.chm::/setindir.htm"},
        {1026, true, "Click this Button to close the form"},
        {1530, true, "To switch fan on (after pressing Fan Off), Fan should run all the time! "},
        {1531, true,
         " If you have a second stage cooling which is active , and you do not use the water assistent, the fan "
         "must run all the time.  If you have no second stage cooling, you also should not shut off the fan for a "
         "long time."},
    };
    for (const Case& c : cases) {
        const core::HelpForContext help = core::HelpForContextNumber(c.context);
        EXPECT_EQ(help.popup, c.popup) << c.context;
        EXPECT_EQ(help.text, c.text) << c.context;
    }
}

// The delivered pages (data/help) hold every topic, and every link of a
// page leads to a page that is there.
TEST(HelpContexts, EveryTopicHasAPageAndItsLinksResolve)
{
    const std::string data = std::string(TARVELO_SOURCE_DIR) + "/data/";
    int count = 0;
    const char* const* topics = core::HelpTopics(count);
    ASSERT_GT(count, 15);
    for (int i = 0; i < count; ++i) {
        const std::string page = data + core::HelpTopicRelativeFile(topics[i]).file;
        EXPECT_TRUE(std::filesystem::is_regular_file(page)) << topics[i];
    }
    const std::regex href("href=\"([^\"#]+)");
    int links = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(data + "help")) {
        if (entry.path().extension() != ".htm")
            continue;
        const std::string text = test_support::ReadBytes(entry.path());
        for (std::sregex_iterator it(text.begin(), text.end(), href), end; it != end; ++it, ++links)
            EXPECT_TRUE(std::filesystem::is_regular_file(entry.path().parent_path() / (*it)[1].str()))
                << entry.path() << " -> " << (*it)[1];
    }
    EXPECT_GT(links, count);
}

// Every topic a window, button or menu item of the program opens (every
// ".chm" topic written in the sources) is one of the table's topics and has
// its page. The file-information window's topic lies outside the program
// folder, in a neighbouring program's help, and is not ours to deliver.
TEST(HelpContexts, EveryTopicTheSourcesOpenIsDelivered)
{
    const std::string source = std::string(TARVELO_SOURCE_DIR) + "/";
    int count = 0;
    const char* const* topics = core::HelpTopics(count);
    std::set<std::string> table(topics, topics + count);
    const std::regex topic("\"((\\.\\.\\\\)?[A-Za-z0-9_\\\\]+\\.chm[^\"]*)\"");
    int found = 0;
    for (const char* folder : {"app", "core", "camera", "imagefiles", "liveview", "timesync", "script", "setup"}) {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(source + folder)) {
            if (entry.path().extension() != ".cpp")
                continue;
            const std::string text = test_support::ReadBytes(entry.path());
            for (std::sregex_iterator it(text.begin(), text.end(), topic), end; it != end; ++it) {
                // The C++ literal holds doubled backslashes.
                std::string path = (*it)[1].str();
                for (std::size_t at = path.find("\\\\"); at != std::string::npos; at = path.find("\\\\", at + 1))
                    path.erase(at, 1);
                if (path.rfind("..", 0) == 0)
                    continue;
                ++found;
                EXPECT_TRUE(table.count(path)) << entry.path() << ": " << path << " is not in the table of topics";
                EXPECT_TRUE(std::filesystem::is_regular_file(source + "data/" + core::HelpTopicRelativeFile(path).file))
                    << entry.path() << ": " << path;
            }
        }
    }
    EXPECT_GT(found, 20);
}

// Every page but the contents says enough to help: over 1.5 KB of text
// once the markup is taken out.
TEST(HelpContexts, EveryPageHoldsRealContent)
{
    const std::regex style("<style>[\\s\\S]*?</style>");
    const std::regex tag("<[^>]+>");
    for (const auto& entry :
         std::filesystem::recursive_directory_iterator(std::string(TARVELO_SOURCE_DIR) + "/data/help")) {
        if (entry.path().extension() != ".htm" || entry.path().filename() == "index.htm")
            continue;
        const std::string html = test_support::ReadBytes(entry.path());
        const std::string text = std::regex_replace(std::regex_replace(html, style, ""), tag, "");
        EXPECT_GT(text.size(), 1536u) << entry.path();
    }
}

} // namespace
