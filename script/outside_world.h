#pragma once
// Whether the script's built-ins may reach outside the program: delete,
// rename, copy and write files, make folders, change the working folder,
// run shell lines and hold a line for a wait. Always so in the program; a
// fuzz run of script lines turns it off, so random text cannot run a shell
// or replace a file and a random wait cannot hold it. While off, those
// built-ins leave a line in the error list and give the result of a
// failure; the waits return at once as if their moment had come.

namespace script {

bool OutsideWorldAllowed();
void SetOutsideWorldAllowed(bool allowed);

} // namespace script
