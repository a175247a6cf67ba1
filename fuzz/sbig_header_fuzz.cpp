// The ST-x header reader on any bytes: the 2048-byte header text, its
// lines, the keys a header must have, the size checks against the file,
// the FITS cards built from the lines, the line times and positions the
// header gives, and the header written again.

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
    if (info.ReadFileInfo(path) != 0) return 0;
    try {
        std::string date, time;
        info.GetLineDateTime(date, time, info.GetHeight() - 1);
        info.GetRightAscensionOfLine(info.GetHeight());
        info.GetDeclinationOfColumn(info.GetWidth());
    } catch (const HeaderNumberError&) {
        // A key that holds no number is reported by the caller's handler.
    }
    FileHandle file = FileHandle::OpenReadWrite(path);
    info.WriteFileInfoToHandle(file);
    return 0;
}
