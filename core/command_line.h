#pragma once
// The program's command line, as the windows test it at their creation (the
// hidden-mode switch "vaxor", "LoadCommandFile" and its file).

#include <string>
#include <vector>

namespace core {

// main() hands over argv first thing. Until then the command line of the
// running process (/proc/self/cmdline) is used.
void SetCommandLine(int argc, const char* const argv[]);
void SetCommandLine(std::vector<std::string> arguments);

// The arguments, position 0 being the program path.
const std::vector<std::string>& CommandLine();
// Number of arguments after the program path.
int ParamCount();
// Argument `index` (0 the program path); "" outside 0..ParamCount().
std::string ParamStr(int index);

// 1 when `word` equals one of the arguments, the program path included,
// exactly and with regard to case; else 0.
int IsCommandLineParam(const std::string& word);

} // namespace core
