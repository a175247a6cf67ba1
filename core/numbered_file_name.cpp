/*
 * Puts a zero-padded image number between a file name's base and its extension, changing the name
 * in place.
 */
#include "core/numbered_file_name.h"

#include "platform/paths.h"

namespace core {

void MakeNumberedFileName(std::string& name, int number, int model)
{
    const std::string folder = platform::ExtractFilePath(name);
    const std::string extension = platform::ExtractFileExt(name);
    std::string base = platform::ExtractFileName(name);
    // Cuts by length alone, so the extension must be the tail of the file name.
    base.resize(base.size() - extension.size());

    std::string digits = std::to_string(number);
    const std::size_t width = std::to_string(model).size();
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');

    name = folder + base + digits + extension;
}

} // namespace core
