#pragma once
// Help contexts: the numbers menu items, controls and dialogs carry, and
// what each one shows (a topic page or a short pop-up text). The windows
// that show them are in core/help_contexts_qt.h.

#include <string>

namespace core {

// The index topic, where every number the table does not know leads.
inline constexpr const char* kHelpIndexTopic = "help\\tarvl1.chm::/index.htm";

struct HelpForContext {
    bool popup = false;  // true: `text` is a pop-up text; false: a topic
    std::string text;
};

// The row of the context table for `context`; an unknown number opens the
// index topic.
HelpForContext HelpForContextNumber(int context);

// Every topic the program opens, by its path ("help\tarvl1.chm::/sett1.htm"):
// the pages the delivered help must hold.
const char* const* HelpTopics(int& count);

} // namespace core
