// The peak-value font file (set/Font1Ini.ini) on any bytes: reading never
// fails and never crashes; keys that do not read keep their defaults.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "liveview/font_ini.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static fuzz::ScratchFile scratch;
    TFontIni defaults;
    defaults.Name = "DejaVu Sans";
    const TFontIni read = ReadFontIni(scratch.Hold(data, size), defaults);
    if (read.Name.size() > size + defaults.Name.size()) std::abort();
    return 0;
}
