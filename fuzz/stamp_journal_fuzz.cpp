// The start-up's recovery of a stamp journal a killed scan left beside its
// image: the input is the journal, beside a small ST-x image of two lines in
// the program's images folder. The journal is read, the time-stamp files
// are written from it and it is removed (or kept); nothing it holds may
// crash the start or make it write without bound.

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

// The program folder of this run, removed when the fuzzer ends normally.
const std::string& Folder()
{
    static const std::string folder = [] {
        char name[] = "/tmp/tarvelo-stamp-journal-XXXXXX";
        if (::mkdtemp(name) == nullptr) std::abort();
        std::filesystem::create_directories(std::string(name) + "/images");
        std::filesystem::create_directories(std::string(name) + "/set");
        platform::SetProgramFolder(std::string(name) + "/");
        std::atexit([] { std::filesystem::remove_all(Folder()); });
        return std::string(name);
    }();
    return folder;
}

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

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Silence();
    const std::string images = Folder() + "/images/";
    std::ofstream(images + "scan.st7", std::ios::binary | std::ios::trunc) << ImageBytes();
    {
        std::ofstream journal(images + "scan.tsf.journal", std::ios::binary | std::ios::trunc);
        journal.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    ReportUnfinishedImage();
    std::error_code ec;
    for (const char* name : {"scan.st7", "scan.tsf.journal", "scan.tsf", "scan.tsf.txt", "scan.ini"})
        std::filesystem::remove(images + name, ec);
    return 0;
}
