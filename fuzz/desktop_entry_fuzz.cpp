// The desktop shortcut's typed texts (name, description, arguments, split
// at NUL bytes): whatever is typed, the entry keeps its eight keys, one per
// line, and the file name stays in the desktop folder.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "setup/installer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string parts[3];
    int part = 0;
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0 && part < 2)
            ++part;
        else
            parts[part] += static_cast<char>(data[i]);
    }
    const std::string text = setup::DesktopEntryText(parts[0], parts[1], "/usr/bin/tarvelo", parts[2]);
    int lines = 0;
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        ++lines;
        if (text.find('=', start) > end && start != 0)
            std::abort();  // a line without a key
        if (text.find('\r', start) < end)
            std::abort();
    }
    if (lines != 8 || text.back() != '\n')
        std::abort();
    const std::string file = setup::ShortcutFileName(parts[0]);
    if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..")
        std::abort();
    return 0;
}
