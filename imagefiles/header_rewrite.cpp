#include "imagefiles/header_rewrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/whole_file.h"
#include "imagefiles/file_handle.h"
#include "platform/paths.h"

namespace {

constexpr const char* kMagic = "TarveloHeader ";
constexpr const char* kFolderKey = "ProgramFolder=";
// A header is some blocks of 2880 bytes (FITS) or 2048 bytes (ST-x); a side
// copy beyond this is no header of this program.
constexpr std::size_t kLargestHeader = 4u << 20;

std::string& WriterFolder()
{
    static std::string folder;
    return folder;
}

// True when `path` names the open file `st` describes.
bool Names(const std::string& path, const struct stat& st)
{
    struct stat named {};
    return !path.empty() && path[0] == '/' && ::stat(path.c_str(), &named) == 0 && named.st_dev == st.st_dev &&
           named.st_ino == st.st_ino;
}

// The name the open file has now; "" when it has none (made unnamed, or
// removed meanwhile). The name it was opened or linked under first; the
// system's record of it only when that names the same file (a file linked
// in after it was made unnamed keeps "#<inode> (deleted)" there).
std::string NameOfOpenFile(const FileHandle& file)
{
    struct stat st {};
    if (::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink == 0) return "";
    std::error_code ec;
    const std::string given =
        file.Path().empty() ? std::string() : std::filesystem::absolute(file.Path(), ec).lexically_normal().string();
    if (!ec && Names(given, st)) return given;
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(file.Fd());
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    if (n <= 0) return "";
    const std::string recorded(target, static_cast<std::size_t>(n));
    return Names(recorded, st) ? recorded : "";
}

bool IsFitsName(const std::string& path)
{
    const auto dot = path.rfind('.');
    if (dot == std::string::npos) return false;
    std::string ext = path.substr(dot);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".fit" || ext == ".fits" || ext == ".fts";
}

} // namespace

void SetHeaderRewriteFolder(const std::string& programFolder) { WriterFolder() = programFolder; }

std::string GrowingFileName(const std::string& name) { return name + kGrowingFileSuffix; }

bool IsGrowingFileName(const std::string& path)
{
    const std::string suffix = kGrowingFileSuffix;
    return path.size() > suffix.size() && path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
}

std::string HeaderSideCopyName(const FileHandle& file)
{
    const std::string path = NameOfOpenFile(file);
    return path.empty() || IsGrowingFileName(path) ? "" : path + kHeaderRewriteSuffix;
}

bool ReadHeaderSideCopy(const std::string& contents, std::string& programFolder, std::string& header)
{
    const std::string magic = kMagic;
    if (contents.compare(0, magic.size(), magic) != 0) return false;
    const auto first = contents.find('\n');
    if (first == std::string::npos) return false;
    const std::string count = contents.substr(magic.size(), first - magic.size());
    if (count.empty() || count.size() > 9 || count.find_first_not_of("0123456789") != std::string::npos) return false;
    const std::size_t bytes = static_cast<std::size_t>(std::strtoul(count.c_str(), nullptr, 10));
    const std::string key = kFolderKey;
    if (bytes == 0 || bytes > kLargestHeader || contents.compare(first + 1, key.size(), key) != 0) return false;
    const auto second = contents.find('\n', first + 1);
    if (second == std::string::npos) return false;
    // Whole only when every byte of the header is there, and no more.
    if (contents.size() - (second + 1) != bytes) return false;
    programFolder = contents.substr(first + 1 + key.size(), second - first - 1 - key.size());
    header = contents.substr(second + 1);
    return true;
}

bool RewriteHeader(FileHandle& file, const std::string& bytes)
{
    const std::string side = HeaderSideCopyName(file);
    if (side.empty()) {
        // A file without its name takes it only once its header is whole.
        return file.WriteAt(0, bytes.data(), bytes.size()) == bytes.size();
    }
    const std::string copy = kMagic + std::to_string(bytes.size()) + "\n" + kFolderKey + WriterFolder() + "\n" + bytes;
    {
        FileHandle sideFile = FileHandle::Create(side);
        const bool whole = sideFile.IsOpen() && sideFile.WriteAt(0, copy.data(), copy.size()) == copy.size();
        if (!sideFile.Close() || !whole) {
            // No side copy may stand for the image. A folder that takes no
            // new file (full, read-only for new names) still gets the header
            // in place, as it always did: the header needs no new room.
            std::remove(side.c_str());
            errno = 0;
            return file.WriteAt(0, bytes.data(), bytes.size()) == bytes.size();
        }
    }
    if (file.WriteAt(0, bytes.data(), bytes.size()) != bytes.size()) {
        // Part of the new header may be in the image: the side copy stays
        // for the next start to finish.
        if (errno == 0) errno = ENOSPC;
        return false;
    }
    std::remove(side.c_str());
    return true;
}

std::string FinishHeaderRewrite(const std::string& sideCopy, const std::string& programFolder)
{
    const std::string suffix = kHeaderRewriteSuffix;
    if (sideCopy.size() <= suffix.size() ||
        sideCopy.compare(sideCopy.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "";
    const std::string image = sideCopy.substr(0, sideCopy.size() - suffix.size());
    std::string contents, folder, header;
    if (core::ReadWholeFile(sideCopy, contents, nullptr, kLargestHeader + 8192) != core::FileRead::Read)
        return "";
    if (!ReadHeaderSideCopy(contents, folder, header)) {
        std::remove(sideCopy.c_str());
        return " Header of " + image + " not rewritten, the program ended before it began: " + sideCopy +
               " removed, the image keeps its previous header ";
    }
    if (!folder.empty() && !platform::SameFolder(folder, programFolder))
        return " Header of " + image + " may be cut, left alone: " + sideCopy +
               " belongs to the program folder " + folder + "; start the program there (--home " + folder +
               ") to finish it ";
    struct stat st {};
    FileHandle file;
    if (::stat(image.c_str(), &st) == 0 && S_ISREG(st.st_mode)) file = FileHandle::OpenReadWrite(image);
    bool done = file.IsOpen() && file.WriteAt(0, header.data(), header.size()) == header.size();
    if (done && IsFitsName(image)) {
        // As the header writer leaves it: whole blocks of 2880 bytes.
        const off_t size = ::lseek(file.Fd(), 0, SEEK_END);
        const off_t padding = size < 0 ? 0 : (2880 - size % 2880) % 2880;
        const std::string zeros(static_cast<std::size_t>(padding), '\0');
        done = size >= 0 && file.WriteAt(size, zeros.data(), zeros.size()) == zeros.size();
    }
    done = file.Close() && done;
    if (!done)
        return " Header of " + image + " may be cut and could not be rewritten: the new header stays in " +
               sideCopy + "; look at the image ";
    std::remove(sideCopy.c_str());
    return " Header of " + image + " rewritten whole, the program ended while it wrote it (" + sideCopy +
           " put in place and removed) ";
}
