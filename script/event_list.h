#pragma once
// The event list set/event_list.ini: one line "name=value" per script event,
// value 1 enabling the event. The main window raises the events at fixed
// points; an enabled event runs the routine after the label "name:" of the
// loaded command file.

#include <span>
#include <string>

namespace core {
class StringList;
}

namespace script {

// Every event the program raises, in the order the events window shows them.
std::span<const char* const> ScriptEventNames();

// Where the program folder keeps the list: set/event_list.ini.
std::string EventListFileName();

// Writes the list with every event at 0 at `path` (CR LF lines) unless a
// file is there. True when a file is in place afterwards.
bool WriteEventListIfMissing(const std::string& path);

// True when the value of `name` reads as the integer 1.
bool EventEnabledIn(const core::StringList& list, const std::string& name);

} // namespace script
