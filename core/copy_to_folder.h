#pragma once
// The backup copy of an image in a second folder (the end of an image, the
// script's copy command, the multi-camera image).

#include <string>

// Copies the file into the folder under its own name. A file already there
// is first renamed to its first free backup name, name + ".b0" to ".b30"
// (image000.st7 -> image000.st7.b0). When all 31 backup names are taken
// nothing is overwritten and nothing is copied. The copy goes to a
// temporary file in the folder and is then renamed into place, so a failed
// copy leaves no half file under the image's name. 1 copied, 0 not; then
// `failure` (when given) says why, with the system's reason.
int CopyFileToFolder(const std::string& folder, const std::string& filePath, std::string* failure = nullptr);

// The backup names tried, in order: target + ".b0" ... ".b30".
constexpr int kCopyBackupNames = 31;
