#pragma once
// The program's message log "set\ProgramMessage.ini" in the program folder:
// a text file that only grows, one entry per line, each followed by a single
// LF. The main window notes its start (" Started: "), the hidden-mode switch
// ("    vaxor "), a command file loaded at start-up and its end
// (" Exit   : ") there.

#include <string>

namespace core {

// The log's path in the program folder.
std::string ProgramMessageFile();

// Appends `text` and LF to the log, creating the file when it is missing.
// Fails silently when the log can be neither opened nor created: a log entry
// is never worth stopping the program for.
void WriteProgramMessage(const std::string& text);

} // namespace core
