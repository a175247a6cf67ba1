// The ST-x header reader on any bytes: the 2048-byte header text, its
// lines, the keys a header must have, the size checks against the file,
// and the FITS cards built from the lines.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "imagefiles/file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    static const bool silenced = (fuzz::Silence(), true);
    (void)silenced;

    const std::string& path = scratch.Hold(data, size);
    TFileInfo info;
    info.SetQuiet(0);
    info.ReadFileInfo(path);
    return 0;
}
