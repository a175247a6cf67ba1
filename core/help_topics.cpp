/*
 * Turns help topic names into page paths and keeps pop-up positions away from the screen edges.
 * HelpTopicFile builds on HelpTopicRelativeFile, which cuts off the fragment, replaces the ".chm"
 * part with a folder and passes the result through platform::ProgramName.
 */
#include "core/help_topics.h"

#include <algorithm>

#include "platform/paths.h"

namespace core {

namespace {

// Position of ".chm" in `text` (any case), or npos.
std::size_t FindChm(const std::string& text)
{
    // Adding 4 to i, not subtracting it from the unsigned size, keeps texts shorter than four
    // characters from wrapping round. Setting bit 0x20 folds case: 'C' (0x43) becomes 'c' (0x63).
    for (std::size_t i = 0; i + 4 <= text.size(); ++i) {
        if (text[i] == '.' && (text[i + 1] | 0x20) == 'c' && (text[i + 2] | 0x20) == 'h' &&
            (text[i + 3] | 0x20) == 'm')
            return i;
    }
    return std::string::npos;
}

} // namespace

HelpTopicLocation HelpTopicRelativeFile(const std::string& topic)
{
    HelpTopicLocation location;
    std::string path = topic;
    // The fragment goes first, so a ".chm" or "::" behind the '#' cannot be taken for part of the
    // path.
    const std::size_t hash = path.find('#');
    if (hash != std::string::npos) {
        location.fragment = path.substr(hash + 1);
        path.resize(hash);
    }

    const std::size_t chm = FindChm(path);
    if (chm != std::string::npos) {
        std::string page;
        const std::size_t colons = path.find("::", chm);
        if (colons != std::string::npos) {
            page = path.substr(colons + 2);
            // A page of slashes alone gives npos here, which erases it all, and the index page
            // takes over.
            page.erase(0, page.find_first_not_of("/\\"));
        }
        if (page.empty())
            page = "index.htm";
        // For "help\tarvl1.chm::/sett1.htm" chm is 11, so path becomes "help\tarvl1/sett1.htm",
        // its backslash still in place for ProgramName.
        path = path.substr(0, chm) + "/" + page;
    }
    location.file = platform::ProgramName(path);
    return location;
}

HelpTopicLocation HelpTopicFile(const std::string& topic)
{
    HelpTopicLocation location = HelpTopicRelativeFile(topic);
    // No separator is added between the two, so the folder must end with its own.
    location.file = platform::ProgramFolder() + location.file;
    return location;
}

HelpPoint HelpPopupPoint(int x, int y, int screenWidth, int screenHeight)
{
    // Raise first, then lower: on a screen narrower than twice the margin
    // the upper limit wins, as it always did.
    x = std::min(std::max(x, HelpPopupMarginX), screenWidth - HelpPopupMarginX);
    // At height 300, y = 10 is raised to 200 and then lowered to 300 - 200 = 100.
    y = std::min(std::max(y, HelpPopupMarginY), screenHeight - HelpPopupMarginY);
    return {x, y};
}

} // namespace core
