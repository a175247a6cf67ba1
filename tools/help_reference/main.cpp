// help_reference: writes the application-command section of the script
// reference page from the program's compiled command table.
//   help_reference PAGE          rewrites PAGE in place
//   help_reference --check PAGE  exit 1 when PAGE differs from the table

#include <cstdio>
#include <string>

#include "script/command_reference.h"
#include "core/whole_file.h"

int main(int argc, char** argv)
{
    const bool check = argc == 3 && std::string(argv[1]) == "--check";
    if (argc != 2 && !check) {
        std::fprintf(stderr, "usage: help_reference [--check] PAGE\n");
        return 2;
    }
    const std::string path = argv[argc - 1];
    std::string page;
    if (core::ReadWholeFile(path, page) != core::FileRead::Read) {
        std::fprintf(stderr, "help_reference: cannot read %s\n", path.c_str());
        return 2;
    }
    const std::string section = script::CommandReferenceHtml();
    if (check) {
        const bool same = script::CommandReferenceInPage(page) == section;
        if (!same)
            std::fprintf(stderr, "help_reference: %s differs from the command table; build help_reference_update\n",
                         path.c_str());
        return same ? 0 : 1;
    }
    if (!script::ReplaceCommandReference(page, section)) {
        std::fprintf(stderr, "help_reference: %s has no command section markers\n", path.c_str());
        return 2;
    }
    if (!core::WriteFileWhole(path, page, ".new")) {
        std::fprintf(stderr, "help_reference: cannot replace %s\n", path.c_str());
        return 2;
    }
    return 0;
}
