#include "app/image_file_names.h"

#include <algorithm>

#include <cctype>

#include "core/numbered_file_name.h"
#include "imagefiles/ext_list.h"
#include "imagefiles/file_handle.h"

namespace {

// Bounds the renumbering loops: a folder never holds that many images.
constexpr int kMaxTries = 1000000;

// The files that belong to an image beside the image itself: they are
// written, replaced or recovered under the image's base name.
const char* const kCompanionExtensions[] = {".ini", ".tsf", ".tsf.txt", ".off", ".tsf.journal", ".ini.journal"};

// The image's own formats: FITS and every ST-x extension a camera gives.
bool OwnImageFileExists(const std::string& base)
{
    if (FileExists(base + ".fit")) return true;
    for (const std::string& ext : CameraModelExtensions)
        if (FileExists(base + "." + ext)) return true;
    for (const char* ext : {"stx", "st7", "st8", "st9", "stK", "stk"})
        if (FileExists(base + "." + ext)) return true;
    return false;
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

bool ImageNameTaken(const std::string& name)
{
    if (FileExists(name)) return true;
    std::string base, ext;
    SplitImageFileName(name, base, ext);
    if (OwnImageFileExists(base)) return true;
    for (const char* companion : kCompanionExtensions)
        if (FileExists(base + companion)) return true;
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

std::string NextFreeSeriesName(const std::string& name, int count)
{
    std::string result = name;
    for (int i = 0; i < kMaxTries && SeriesFileExists(result, count); ++i) result = AdvanceSeriesName(result);
    return result;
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
    const bool night = last.size() == 7 && (last[6] == 'a' || last[6] == 'p') &&
                       std::all_of(last.begin(), last.begin() + 6, [](char c) { return c >= '0' && c <= '9'; });
    if (!night || up == std::string::npos)
        return folder;
    return up == 0 ? "/" : folder.substr(0, up);
}
