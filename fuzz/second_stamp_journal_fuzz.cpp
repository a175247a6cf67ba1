// The start-up's recovery of the second-stamp journal a killed fast scan
// left beside its image: the input is that journal, beside a small ST-x
// image of two lines, its stamp journal of two stamps and its start record
// in the program's images folder. The second-stamp file is written from it
// and it is removed (or kept); nothing it holds may crash the start or make
// it write without bound.

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/growing_image.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/unfinished_image_folder.h"
#include "platform/paths.h"

namespace {

const std::string& ImageBytes() { return fuzz::SmallStxImageBytes(); }
const std::string& Folder() { return fuzz::ScratchProgramFolder("tarvelo-pair-journal"); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Silence();
    const std::string images = Folder() + "images/";
    std::ofstream(images + "scan.st7", std::ios::binary | std::ios::trunc) << ImageBytes();
    std::ofstream(images + "scan.tsf.journal", std::ios::binary | std::ios::trunc)
        << "Shiftime=0.010000000000\r\nNumberOfLines=0000000002\r\nKindOfImage=6\r\n"
           "StampOrigin=2009-04-26T21:30:05.00\r\n0.010000000000\r\n0.020000000000\r\n";
    {
        std::ofstream journal(images + "scan" + kPairJournalSuffix, std::ios::binary | std::ios::trunc);
        journal.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ReportUnfinishedImage();
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(images, ec))
        std::filesystem::remove(entry.path(), ec);
    std::filesystem::remove(Folder() + "set/ProgramMessage.ini", ec);
    return 0;
}
