// The start-up's look at an image a killed scan left: the header cards (FITS)
// or header lines (ST-x) and the length of the file decide how its line
// count is mended. The first byte chooses the kind and the journal's stamp
// count; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <unistd.h>

#include "app/growing_image.h"
#include "platform/notifier.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    static platform::RecordingNotifier notifier;
    static platform::ScopedNotifier quiet(notifier);
    const bool fits = (data[0] & 1) != 0;
    const int stamps = data[0] >> 1;
    const std::string path =
        "/tmp/unfinished_image_fuzz_" + std::to_string(::getpid()) + (fits ? ".fit" : ".st7");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    }
    MendUnfinishedImage(path, stamps);
    ::unlink(path.c_str());
    notifier.Clear();
    return 0;
}
