#pragma once
// What a start needs in the program folder before the first-run installer
// exists: the folder set/ with the settings file, the clock's settings file,
// the files delivered with the program (data/, such as the hints of the
// guiding list) that set/ lacks and the interpreter's command table
// command/command.dat. The first-run installer (setup/installer.h) does the
// rest and writes the marker t1.ini that tells later starts from the first
// one. Files that exist are left as they are.

#include <string>

// Where the delivered files lie: the prefix's share/tarvelo beside the
// executable's bin/, else (a start from the build tree) the source's data/;
// with a trailing '/', "" when neither exists.
std::string DeliveredFolder();
// The marker file of a program folder set up once.
std::string FirstStartMarkerFile();
// True when the marker is missing.
bool IsFirstStart();
// Creates set/ and every missing file from the defaults; the clock's file
// takes `measuredFrequency` (Hz, when above 0) so the next start need not
// measure it from scratch. 1 when everything is in place, 0 when a folder or
// file could not be written; then `failure` (when given) names the first
// folder or file that could not be written and the system's reason.
int InstallProgramFolder(long double measuredFrequency, std::string* failure = nullptr);
