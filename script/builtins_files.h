#pragma once
// The script's built-ins for evaluation, messages and errors, files and
// processes, and input boxes: "Eval", "LoadComFile", the "ShowMessage" and
// "AddMessage" families, the message and error lists with their files,
// "DeleteFile", "RenameFile", "ForceDirectories", "CopyFile", "ChangeDir",
// "GetAppExeDir", "system" and "InputBox0" to "InputBox3".
//
// The script's own boxes go straight to the platform notifier: a script
// that asks for a box gets it, quiet or not. File built-ins hand the path
// to the system as one argument, never through a shell; what fails leaves a
// line in the error list that names the file and the system's reason (the
// results stay as scripts know them: the empty text, or the argument).
// A bare name given to "MessagesSaveToFile" or "ErrorsSaveToFile" lies in
// the program folder's command/message/ or command/errors/; the lists are
// written to a temporary file there and renamed into place.

#include <span>
#include <string>

#include "script/builtins.h"

namespace script {

std::span<const Builtin> MessageAndFileBuiltins();

// Where "MessagesSaveToFile" ("command\\message\\") and "ErrorsSaveToFile"
// ("command\\errors\\") put a list: a name with '/' or '\' as given (Linux
// form), else the program folder's `folder` + name.
std::string ListSavePath(const std::string& fileName, const char* folder);

// The rename of "RenameFile": never replaces an existing file, also across
// file systems (there: a copy linked into place, then the old name
// removed). True when done; else `failure` says why.
bool RenameWithoutReplace(const std::string& from, const std::string& to, std::string& failure);

} // namespace script
