/*
 * Maps help context numbers to what they show and lists the topic pages the program can open. Both
 * come from constant tables: HelpForContextNumber searches the first, and HelpTopics hands out the
 * second. The two are separate, so a page added to the context table reaches HelpTopics only when
 * it is added to the topic list as well.
 */
#include "core/help_contexts.h"

#include <iterator>

namespace core {

namespace {

// The popup flag decides how text is read: as the words to show when true, as a topic path when
// false.
struct ContextRow {
    int context;
    bool popup;
    const char* text;
};

// The search takes the first match, so each number may appear once only and the order of the rows
// is free.
constexpr ContextRow kContexts[] = {
    {1, false, "help\\tarvl1.chm::/index.htm"},
    {1019, false, "help\\tarvl1.chm::/setting.htm"},
    {1021, false, "help\\tarvl1.chm::/estebll.htm"},
    {1022, false, "help\\tarvl1.chm::/sett1.htm"},
    {1023, false, "help\\tarvl1.chm::/settemp.htm"},
    {1024, false, "help\\tarvl1.chm::/settinf.htm"},
    {1025, false, "help\\tarvl1.chm::/setcomp.htm"},
    {1026, true, "Click this Button to close the form"},
    {1029, false, "help\\tarvl1.chm::/setindir.htm"},
    {1055, true, "You can click with the right mouse button in this edit field and copy the text"},
    {1530, true, "To switch fan on (after pressing Fan Off), Fan should run all the time! "},
    {1531, true,
     " If you have a second stage cooling which is active , and you do not use the water assistent, the fan "
     "must run all the time.  If you have no second stage cooling, you also should not shut off the fan for a "
     "long time."},
};

// The topics the windows open with their own Help buttons and menu items,
// besides those of the context table.
constexpr const char* kTopics[] = {
    "help\\tarvl1.chm::/index.htm",
    "help\\tarvl1.chm::/setting.htm",
    "help\\tarvl1.chm::/estebll.htm",
    "help\\tarvl1.chm::/sett1.htm",
    "help\\tarvl1.chm::/settemp.htm",
    "help\\tarvl1.chm::/settinf.htm",
    "help\\tarvl1.chm::/setcomp.htm",
    "help\\tarvl1.chm::/setindir.htm",
    "help\\tarvl1.chm::/imageC.htm",
    "help\\tarvl1.chm::/timestamp.htm",
    "help\\tarvl1.chm::/chtida1.htm",
    "help\\tarvl1.chm::/ratime.htm",
    "help\\tarvl1.chm::/cratime.htm",
    "help\\tarvl1.chm::/priority.htm",
    "help\\tarvl1.chm::/sntp1.htm",
    "help\\tarvl1.chm::/gps1.htm",
    "help\\tarvl1.chm::/gps_settings.htm",
    "help\\tarvl1.chm::/gps_alg.htm",
    "help\\tarvl1.chm::/focus_mode.htm",
    "help\\tarvl1.chm::/multi_camera_mode.htm",
    "help\\script.chm::/TarveloScript.htm",
};

} // namespace

HelpForContext HelpForContextNumber(int context)
{
    // Number 1026 returns its pop-up sentence with popup true; 1000 matches no row and falls
    // through to the index topic.
    for (const ContextRow& row : kContexts)
        if (row.context == context)
            return {row.popup, row.text};
    return {false, kHelpIndexTopic};
}

const char* const* HelpTopics(int& count)
{
    // The table lives as long as the program, so the caller may keep the pointer and must not free
    // it. There is no terminating null entry; count is the only bound.
    count = static_cast<int>(std::size(kTopics));
    return kTopics;
}

} // namespace core
