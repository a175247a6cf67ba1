// The FITS reader on any bytes: header blocks and cards, the size checks
// against the file, the conversion of the cards into the header lines and
// the pixel rows behind the header.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "imagefiles/file_info.h"
#include "imagefiles/fits_file_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static fuzz::ScratchFile scratch;
    static const bool silenced = (fuzz::Silence(), true);
    (void)silenced;
    const std::string& path = scratch.Hold(data, size);

    TFileInfo info;
    info.SetQuiet(0);
    if (info.FitsFileInfo.LoadFileInfo(path) != 0) return 0;
    info.FitsToSbig();

    // Whatever the reader accepted lies inside the file: convert the pixel
    // rows it promises, as the image display would.
    const long double bytes = info.GetDataSize();
    const std::size_t header = static_cast<std::size_t>(info.FitsFileInfo.GetHeaderSize());
    if (bytes > 0 && header <= size) {
        const std::size_t rows = std::min<std::size_t>(static_cast<std::size_t>(bytes), size - header);
        std::vector<std::uint8_t> pixels(data + header, data + header + rows);
        info.FitsFileInfo.DataFromFits(pixels.data(), pixels.size());
        info.FitsFileInfo.DataToFits(pixels.data(), pixels.size());
    }

    return 0;
}
