#include "app/image_file_names.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/stat.h>

#include "app/drift_scan.h"
#include "app/growing_image.h"
#include "app/time_stamp_files.h"
#include "core/message_log.h"
#include "core/messages.h"
#include "core/numbered_file_name.h"
#include "core/whole_file.h"
#include "core/image_settings_file.h"
#include "core/settings.h"
#include "imagefiles/header_rewrite.h"
#include "imagefiles/file_info.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"
#include "platform/file_door.h"
#include "platform/paths.h"

namespace {

// Bounds the renumbering loops: a folder never holds that many images.
constexpr int kMaxTries = 1000000;

std::string Lower(std::string text)
{
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string::size_type NamePartStart(const std::string& name)
{
    const auto slash = name.find_last_of("/\\");
    return slash == std::string::npos ? 0 : slash + 1;
}

} // namespace

void SplitImageFileName(const std::string& name, std::string& base, std::string& ext)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot < NamePartStart(name)) {
        base = name;
        ext.clear();
        return;
    }
    base = name.substr(0, dot);
    ext = name.substr(dot);
}

std::string IncrementFileName(const std::string& name)
{
    std::string base, ext;
    SplitImageFileName(name, base, ext);
    auto digits = base.size();
    const auto start = NamePartStart(base);
    while (digits > start && std::isdigit(static_cast<unsigned char>(base[digits - 1]))) --digits;
    long long n = -1;
    if (digits < base.size()) {
        // A run too long for a number starts the count again rather than overflow.
        const std::string run = base.substr(digits);
        n = run.size() > 17 ? -1 : std::stoll(run);
    }
    std::string number = std::to_string(n + 1);
    if (number.size() < 3) number.insert(0, 3 - number.size(), '0');
    return base.substr(0, digits) + number + ext;
}

std::string ExtensionByCameraType(int cameraType)
{
    if (cameraType < 0) return "st7";
    return CameraModelExtension(static_cast<unsigned int>(cameraType));
}

bool IsImageExtension(const std::string& extension)
{
    const std::string ext = Lower(extension);
    if (ext.size() < 2 || ext[0] != '.') return false;
    if (TFileInfo::IsFitsFileName("image" + ext)) return true;
    return std::any_of(CameraModelExtensions.begin(), CameraModelExtensions.end(),
                       [&](const std::string& model) { return ext.compare(1, std::string::npos, Lower(model)) == 0; });
}

std::vector<std::string> ImageSideFileSuffixes()
{
    std::vector<std::string> suffixes = TimeStampFileSuffixes();
    for (const std::string& journal : JournalFileSuffixes()) suffixes.push_back(journal);
    suffixes.push_back(kImageIniExtension);
    suffixes.push_back(kOffsetFileExtension);
    return suffixes;
}

bool ImageNameTaken(const std::string& name, const std::string& own)
{
    if (FileExists(name)) return true;
    std::string base, ext;
    SplitImageFileName(name, base, ext);
    namespace fs = std::filesystem;
    const auto slash = NamePartStart(base);
    const std::string folder = slash == 0 ? std::string(".") : base.substr(0, slash);
    const std::string stem = base.substr(slash) + ".";
    std::vector<std::string> suffixes = ImageSideFileSuffixes();
    for (std::string& suffix : suffixes) suffix = Lower(suffix);
    const std::string ownName = own.substr(NamePartStart(own));
    // One look at the folder: every file of the image's name in any image
    // format (extensions in any case) or of its side files takes the name.
    std::error_code ec;
    for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const std::string other = it->path().filename().string();
        if (other.size() <= stem.size() || other.compare(0, stem.size(), stem) != 0) continue;
        if (!ownName.empty() && other == ownName) continue;
        const std::string rest = other.substr(stem.size() - 1);
        if (IsImageExtension(rest)) return true;
        // The side copy of a header being rewritten, or the file of an image
        // that grows before it takes its name, of any format.
        for (const std::string& side : {std::string(kHeaderRewriteSuffix), std::string(kGrowingFileSuffix)})
            if (rest.size() > side.size() && Lower(rest.substr(rest.size() - side.size())) == side &&
                IsImageExtension(rest.substr(0, rest.size() - side.size())))
                return true;
        if (std::find(suffixes.begin(), suffixes.end(), Lower(rest)) != suffixes.end()) return true;
    }
    return false;
}

bool SeriesFileExists(const std::string& name, int count)
{
    std::string base, ext;
    SplitImageFileName(name, base, ext);
    // The first image of a series of 1 to 1000000 images.
    std::string zeros;
    for (int k = 0; k <= 6; ++k, zeros += '0')
        if (ImageNameTaken(base + zeros + ext)) return true;
    for (int i = 0; i < count; ++i) {
        std::string member = name;
        core::MakeNumberedFileName(member, i, count);
        if (ImageNameTaken(member)) return true;
    }
    return false;
}

std::string AdvanceSeriesName(const std::string& name)
{
    std::string base, ext;
    SplitImageFileName(name, base, ext);
    if (!base.empty() && base.back() == '_' && base.size() > NamePartStart(base) + 1)
        return IncrementFileName(base.substr(0, base.size() - 1)) + "_" + ext;
    return IncrementFileName(name);
}

std::string NextFreeImageName(const std::string& name)
{
    std::string result = IncrementFileName(name);
    for (int i = 0; i < kMaxTries && ImageNameTaken(result); ++i) result = IncrementFileName(result);
    return result;
}

std::string NextFreeSeriesName(const std::string& name, int count)
{
    std::string result = name;
    for (int i = 0; i < kMaxTries && SeriesFileExists(result, count); ++i) result = AdvanceSeriesName(result);
    return result;
}

bool IsNightFolderName(const std::string& name)
{
    return name.size() == 7 && (name[6] == 'a' || name[6] == 'p') &&
           std::all_of(name.begin(), name.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
}

std::string InitialDirFromLastImage(const std::string& lastImage, int createNewDir)
{
    const std::size_t slash = lastImage.find_last_of("/\\");
    if (lastImage.empty() || slash == std::string::npos)
        return "";
    std::string folder = lastImage.substr(0, slash);
    if (folder.empty())
        return "/";
    if (createNewDir == 0)
        return folder;
    const std::size_t up = folder.find_last_of("/\\");
    const std::string last = up == std::string::npos ? folder : folder.substr(up + 1);
    if (!IsNightFolderName(last) || up == std::string::npos)
        return folder;
    return up == 0 ? "/" : folder.substr(0, up);
}

namespace {

std::string LastFilePath() { return platform::ProgramFile("set\\lastfile.ini"); }

} // namespace

namespace {

// Once a run for each file and reason (images of a night come by the
// hundred): in the program's log and as a message.
void NameLastFileOnce(const std::string& path, const std::string& text)
{
    static std::mutex namedMutex;
    static std::set<std::string> named;
    {
        std::lock_guard<std::mutex> lock(namedMutex);
        if (!named.insert(path + "\n" + text).second) return;
    }
    core::WriteProgramMessage(text);
    core::ShowMessage(text);
}

} // namespace

bool KeepLastFileName(const std::string& name)
{
    const std::string path = LastFilePath();
    const bool mayReplace = core::MayReplace(path);
    const int error = errno;
    struct stat there {};
    // Only what stands there is left as it is; a path that leads nowhere
    // (no set folder) is a file that cannot be written, named below.
    if (!mayReplace && ::lstat(path.c_str(), &there) == 0) {
        struct stat st {};
        const std::string why = ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)
                                    ? std::string(platform::NotAFileReason(st.st_mode))
                                    : "cannot be read: " + std::string(std::strerror(error));
        NameLastFileOnce(path, " The last image's name is not kept: " + path + " " + why +
                                   ", it is left as it is; images go on. Remove it to have it written again ");
        return true;
    }
    const std::string temp = path + ".tmp";
    errno = 0;
    if (core::WriteFileWhole(path, name + std::string(1, '\0'), ".tmp")) return true;
    // A folder that cannot be written (or something in the way of the
    // temporary file) costs the name only: the image goes on, and the
    // message says which file and why.
    const int failure = errno != 0 ? errno : EIO;
    struct stat st {};
    std::string why = std::strerror(failure);
    if (::lstat(temp.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        why += " (" + temp + " " + platform::NotAFileReason(st.st_mode) + ")";
    NameLastFileOnce(path, " The last image's name is not kept: " + path + " cannot be written: " + why +
                               "; images go on ");
    return false;
}

std::string ReadLastFileName()
{
    // Anything but a regular file there could hold the start: the one reader
    // reads nothing else.
    std::string bytes;
    if (core::ReadWholeFile(LastFilePath(), bytes) != core::FileRead::Read) return "";
    return bytes.substr(0, bytes.find('\0'));
}
