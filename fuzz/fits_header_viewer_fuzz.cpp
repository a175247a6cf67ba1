// The FITS header viewer on any file: reading its cards, both checks (with
// the shipped reference lists) and a save into a copy must neither crash
// nor read outside what the file holds.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "imagefiles/fits_header_viewer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string base = "/tmp/fits_header_viewer_fuzz_" + std::to_string(::getpid());
    {
        std::ofstream out(base + ".fit", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    imagefiles::FitsHeaderViewer viewer;
    if (viewer.Open(base + ".fit").empty()) {
        imagefiles::FitsHeaderViewer::CheckHeader(viewer.Lines(), [](const std::string& name) {
            return std::string(TARVELO_FUZZ_DATA_DIR) + "/" + name.substr(name.find('\\') + 1);
        });
        viewer.CheckFitsFile();
        viewer.Save(viewer.Lines(), base + ".copy.fit");
    }
    ::unlink((base + ".fit").c_str());
    ::unlink((base + ".copy.fit").c_str());
    return 0;
}
