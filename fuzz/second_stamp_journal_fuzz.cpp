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
#include "imagefiles/file_info.h"
#include "imagefiles/sbig_header.h"
#include "platform/paths.h"

namespace {

// A valid ST-x header of two lines of two pixels, and its pixels.
const std::string& ImageBytes()
{
    static const std::string bytes = [] {
        std::vector<std::string> lines = TFileInfo().Lines().Lines();
        for (auto& line : lines) {
            if (line.rfind("Height=", 0) == 0) line = "Height=2";
            if (line.rfind("Width=", 0) == 0) line = "Width=2";
        }
        const SbigHeaderEncoding encoded = EncodeSbigHeader(lines);
        return std::string(encoded.bytes.begin(), encoded.bytes.end()) + std::string(8, '\1');
    }();
    return bytes;
}

// The program folder of this process; its files go after each input, the
// folder itself when the fuzzer ends normally (its name is never freed:
// the removal at exit still needs it).
const std::string& Folder()
{
    static const std::string* folder = [] {
        char name[] = "/tmp/tarvelo-pair-journal-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        auto* kept = new std::string(std::string(name) + "/");
        std::filesystem::create_directories(*kept + "images");
        std::filesystem::create_directories(*kept + "set");
        platform::SetProgramFolder(*kept);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Folder(), ec);
        });
        return kept;
    }();
    return *folder;
}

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
