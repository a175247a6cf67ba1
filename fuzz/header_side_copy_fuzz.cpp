// The reader of a header's side copy (left beside an image when a kill may
// have cut its header rewrite) on any bytes: its two lines and the header's
// length that says whether the copy is whole.

#include <cstddef>
#include <cstdint>
#include <string>

#include "imagefiles/header_rewrite.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string contents(reinterpret_cast<const char*>(data), size);
    std::string folder, header;
    if (ReadHeaderSideCopy(contents, folder, header) && header.size() + folder.size() > size) __builtin_trap();
    return 0;
}
