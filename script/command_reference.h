#pragma once
// The application-command section of the script reference page
// (help/script/TarveloScript.htm), made from the compiled command table and
// the lines of command_help.txt, so the page lists exactly the commands the
// program has. The tool tools/help_reference writes it into the page; a
// test compares the page with it.

#include <string>

namespace script {

// Marker lines that enclose the section in the page.
inline constexpr const char* kCommandReferenceBegin = "<!-- commands begin";
inline constexpr const char* kCommandReferenceEnd = "<!-- commands end -->";

// The section: one table row per command, in the table's order.
std::string CommandReferenceHtml();

// `page` with the text between the begin marker's line and the end marker
// replaced by `section`. False (page untouched) when a marker is missing.
bool ReplaceCommandReference(std::string& page, const std::string& section);

// The text between the markers as it stands in `page` ("" without them).
std::string CommandReferenceInPage(const std::string& page);

} // namespace script
