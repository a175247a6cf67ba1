// XDG's user-dirs.dirs as the installer reads it for the desktop and the
// other user folders: any bytes, any line ends, keys repeated, quotes
// unbalanced. A folder it gives is absolute and has no trailing '/';
// anything else (a crash, undefined behaviour) is a fault.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/installer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 65536)
        return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"XDG_DESKTOP_DIR", "XDG_DOCUMENTS_DIR", "XDG_TEMPLATES_DIR"}) {
        const auto folder = setup::UserDirEntry(text, key, "/home/user");
        if (folder && (folder->empty() || folder->front() != '/' || (folder->size() > 1 && folder->back() == '/')))
            std::abort();
    }
    return 0;
}
