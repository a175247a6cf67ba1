// The start's look back at the last scan: set/lastfile.ini names the image,
// the stamp journal beside it counts the stamps stored, and the image's
// header is mended to the lines the file holds. All three come from the
// input, in a program folder of the target's own (in memory where /dev/shm
// is, removed at exit):
//   byte 0     bits 0-2 the image name's extension, bit 3 a tail after the
//              name's NUL in lastfile.ini, bit 4 no journal
//   bytes 1-2  the journal's length (little-endian, cut to what is left)
//   then       the journal, then the image file
// The image stays inside the folder whatever the input: the reader is
// given its own files, never the machine's.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "app/growing_image.h"
#include "platform/notifier.h"
#include "platform/paths.h"

namespace {

std::string& Folder()
{
    static std::string folder;
    return folder;
}

void RemoveFolder()
{
    std::error_code ec;
    if (!Folder().empty())
        std::filesystem::remove_all(Folder(), ec);
}

void Write(const std::string& path, const char* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data, static_cast<std::streamsize>(size));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3 || size > 1 << 20)
        return 0;
    static platform::RecordingNotifier notifier;
    static platform::ScopedNotifier quiet(notifier);
    if (Folder().empty()) {
        const bool shm = std::filesystem::is_directory("/dev/shm");
        std::string pattern = std::string(shm ? "/dev/shm" : "/tmp") + "/tarvelo-unfinished-scan-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            std::abort();
        Folder() = pattern + "/";
        std::filesystem::create_directories(Folder() + "set");
        std::atexit(RemoveFolder);
        platform::SetProgramFolder(Folder());
    }
    static const char* const kExtensions[] = {".fit", ".st7", ".fits", "", ".FIT", ".st8", ".fts", ".tsf"};
    const std::string image = Folder() + "image000" + kExtensions[data[0] & 7];
    std::string lastFile = image;
    if (data[0] & 8)
        lastFile += std::string("\0image999.fit", 13);
    Write(Folder() + "set/lastfile.ini", lastFile.data(), lastFile.size());

    std::size_t journalSize = data[1] | (static_cast<std::size_t>(data[2]) << 8);
    const char* rest = reinterpret_cast<const char*>(data + 3);
    const std::size_t restSize = size - 3;
    if (journalSize > restSize)
        journalSize = restSize;
    const std::string journal = StampJournalName(image);
    if (!(data[0] & 16))
        Write(journal, rest, journalSize);
    Write(image, rest + journalSize, restSize - journalSize);

    (void)ReportUnfinishedImage();

    std::error_code ec;
    std::filesystem::remove(journal, ec);
    std::filesystem::remove(image, ec);
    std::filesystem::remove(Folder() + "set/ProgramMessage.ini", ec);
    notifier.Clear();
    return 0;
}
