/*
 * Works out, without a widget, the rows of a folder list and the path a click on one leads to.
 * FolderListItems lays a path out as rows and SingleClickTarget walks the same rows back to a
 * path, so the two must agree on row order. No state is kept between calls, and the disk is read
 * through error codes, so an unreadable folder gives fewer rows instead of a filesystem exception.
 */
#include "setup/change_dir.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "core/string_list.h"

namespace fs = std::filesystem;

namespace setup {

// The folders Linux has for them (XDG user dirs and the XDG data and config
// homes); the names before '=' are the ones the list shows, the old Windows
// names still work when typed.
const char* const kSpecialFolderItems[kSpecialFolderCount] = {
    "DESKTOP=Desktop folder (XDG_DESKTOP_DIR)",
    "DOCUMENTS=Documents folder (XDG_DOCUMENTS_DIR)",
    "TEMPLATES=Document templates (XDG_TEMPLATES_DIR)",
    "FONTS=Fonts folder (~/.local/share/fonts)",
    "APPLICATIONS=Menu entries (~/.local/share/applications)",
    "AUTOSTART=Programs started at login (~/.config/autostart)",
};

namespace {
struct Csidl {
    const char* name;
    int value;
};
constexpr Csidl kCsidls[] = {
    {"CSIDL_BITBUCKET", 10}, {"CSIDL_CONTROLS", 3},  {"CSIDL_DESKTOP", 0},   {"CSIDL_DESKTOPDIRECTORY", 16},
    {"CSIDL_DRIVES", 17},    {"CSIDL_FONTS", 20},    {"CSIDL_NETHOOD", 19},  {"CSIDL_NETWORK", 18},
    {"CSIDL_PERSONAL", 5},   {"CSIDL_PRINTERS", 4},  {"CSIDL_PROGRAMS", 2},  {"CSIDL_RECENT", 8},
    {"CSIDL_SENDTO", 9},     {"CSIDL_STARTMENU", 11}, {"CSIDL_STARTUP", 7},  {"CSIDL_TEMPLATES", 21},
    {"DESKTOP", 16},         {"DOCUMENTS", 5},       {"TEMPLATES", 21},      {"FONTS", 20},
    {"APPLICATIONS", 2},     {"AUTOSTART", 7},
};
} // namespace

int CsidlFromName(const std::string& name)
{
    // The match is exact, capitals included; an unknown name ends in the same 0 as CSIDL_DESKTOP.
    for (const Csidl& c : kCsidls)
        if (name == c.name)
            return c.value;
    return 0;
}

std::string SpecialFolderName(const std::string& text)
{
    const std::size_t eq = text.find('=');
    return eq == std::string::npos || eq == 0 ? "" : text.substr(0, eq);
}

FolderItems FolderListItems(const std::string& current)
{
    // For "/a/b" holding c and d the rows are "/", "a", "b", "c", "d" and levels is 3. A trailing
    // slash gives an empty part, which is skipped.
    FolderItems list;
    list.items.push_back("/");
    for (const fs::path& part : fs::path(current).relative_path())
        if (!part.empty())
            list.items.push_back(part.string());
    // Counted before the subfolders join, so levels - 1 is the row of the current folder.
    list.levels = static_cast<int>(list.items.size());
    std::vector<std::string> subfolders;
    std::error_code ec;
    for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec))
            subfolders.push_back(it->path().filename().string());
    std::sort(subfolders.begin(), subfolders.end());
    list.items.insert(list.items.end(), subfolders.begin(), subfolders.end());
    return list;
}

std::string SingleClickTarget(const std::vector<std::string>& items, const std::string& current, int selected)
{
    std::string built;
    std::string found;
    int foundIndex = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        // The root keeps its own text, the first level follows it directly,
        // every later level after a separator.
        if (i == 0)
            built = items[0];
        else if (i == 1)
            built += items[i];
        else
            built += "/" + items[i];
        if (built == current) {
            found = current;
            foundIndex = i;
        }
        if (i == selected) {
            // With current "/a/b" and the rows "/", "a", "b", "c", "d", row 4 has built
            // "/a/b/c/d", but c and d are siblings; hanging the item on the found folder gives
            // "/a/b/d".
            if (!found.empty() && i != foundIndex)
                return (found == "/" ? "" : found) + "/" + items[i];
            return built;
        }
    }
    return "";
}

DirFormSizes SizesForPath(std::size_t length)
{
    if (length < 40)
        return {-1, 350, -1};
    if (length > 40 && length < 80)
        return {630, 400, -1};
    if (length > 80 && length < 120)
        return {630, 600, 10};
    if (length > 120)
        return {630, 600, 6};
    // Reached at exactly 40, 80 or 120: no size changes.
    return {};
}

bool RemoveEmptyFolder(const std::string& folder)
{
    std::error_code ec;
    // The directory test comes first because is_empty is also true for a file of zero bytes, which
    // remove would then delete.
    return fs::is_directory(folder, ec) && fs::is_empty(folder, ec) && fs::remove(folder, ec) && !ec;
}

} // namespace setup
